#!/usr/bin/env python3
"""A loopback HTTP sink for the poster benchmark: reads each request's head
and Content-Length bytes of body, answers 200 with the body's length, and
writes the port to the file named by its argument.  Runs until killed."""
import socket
import sys

srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(4)
with open(sys.argv[1], 'w') as f:
    f.write(str(srv.getsockname()[1]))
while True:
    conn, _ = srv.accept()
    data = b''
    while b'\r\n\r\n' not in data:
        got = conn.recv(1 << 20)
        if not got:
            break
        data += got
    head, _, rest = data.partition(b'\r\n\r\n')
    length = 0
    for line in head.split(b'\r\n'):
        if line.lower().startswith(b'content-length:'):
            length = int(line.split(b':')[1])
    got = len(rest)
    while got < length:
        piece = conn.recv(1 << 20)
        if not piece:
            break
        got += len(piece)
    conn.sendall(b'HTTP/1.0 200 OK\r\n\r\n%d\r\n' % got)
    conn.close()
