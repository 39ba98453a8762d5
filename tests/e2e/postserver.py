#!/usr/bin/env python3
"""A raw HTTP server on loopback for poster's end-to-end test.

postserver.py DIR: listens on 127.0.0.1 (a free port, written to DIR/port;
DIR/closedport names a port that was free and is closed again),
and for each connection in turn saves the exact request bytes (head and
Content-Length bytes of body) to DIR/req-N.bin, appends a line to
DIR/accepted, and answers:
  path /chunked: HTTP/1.1 with a chunked body (binary bytes, a chunk over
                 1023 bytes, a chunk extension and a trailer); the body
                 itself goes to DIR/chunked.body;
  /cut-close, /cut-reset: HTTP/1.1, a chunk announcing 256 bytes, cut
                 after 40 of them by a close or by a reset;
  /cut-length:   HTTP/1.1 with a Content-Length of 256 and 40 bytes, closed;
  /length:       HTTP/1.1 with a Content-Length and the whole body;
  any other:     HTTP/1.0 with a plain body (DIR/plain.body), no length.
Runs until killed.
"""
import os
import socket
import struct
import sys
import time

d = sys.argv[1]
body1 = bytes((i * 131 + 7) & 255 for i in range(3000))
body2 = b'\r\n0\r\n\x00\xff'
chunked_body = body1 + body2
plain_body = b'plain answer\r\n\x00\xff0\r\n\r\n'
with open(os.path.join(d, 'chunked.body'), 'wb') as f:
    f.write(chunked_body)
with open(os.path.join(d, 'plain.body'), 'wb') as f:
    f.write(plain_body)


def answer(path):
    if path == b'/chunked':
        return (b'HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n'
                b'Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n'
                + b'%x\r\n' % len(body1) + body1 + b'\r\n'
                + b'%X;note=x\r\n' % len(body2) + body2 + b'\r\n'
                + b'0\r\nX-Trailer: ab\r\n\r\n')
    if path in (b'/cut-close', b'/cut-reset'):
        return (b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n'
                b'100\r\n' + body1[:40])
    if path == b'/cut-length':
        return b'HTTP/1.1 200 OK\r\nContent-Length: 256\r\nConnection: close\r\n\r\n' + body1[:40]
    if path == b'/length':
        return (b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n'
                % len(plain_body) + plain_body)
    return b'HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n' + plain_body


def readrequest(conn):
    data = b''
    while b'\r\n\r\n' not in data:
        got = conn.recv(65536)
        if not got:
            return data
        data += got
    head, _, rest = data.partition(b'\r\n\r\n')
    length = 0
    for line in head.split(b'\r\n')[1:]:
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'content-length':
            length = int(value.strip())
    while len(rest) < length:
        got = conn.recv(65536)
        if not got:
            break
        rest += got
    return head + b'\r\n\r\n' + rest


srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(8)
spare = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
spare.bind(('127.0.0.1', 0))
with open(os.path.join(d, 'closedport'), 'w') as f:
    f.write(str(spare.getsockname()[1]))
spare.close()
with open(os.path.join(d, 'port.tmp'), 'w') as f:
    f.write(str(srv.getsockname()[1]))
os.rename(os.path.join(d, 'port.tmp'), os.path.join(d, 'port'))
n = 0
while True:
    conn, _ = srv.accept()
    n += 1
    with open(os.path.join(d, 'accepted'), 'a') as f:
        f.write('%d\n' % n)
    conn.settimeout(20)
    try:
        req = readrequest(conn)
        with open(os.path.join(d, 'req-%d.bin' % n), 'wb') as f:
            f.write(req)
        parts = req.split(b' ')
        path = parts[1] if len(parts) > 1 else b''
        conn.sendall(answer(path))
        if path == b'/cut-reset':
            # A close with linger 0 sends a reset instead of the orderly end;
            # the pause lets the client wait in its receive when it comes
            # (Wine reads a reset that is already there as the end).
            time.sleep(0.5)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    except OSError:
        pass
    conn.close()
