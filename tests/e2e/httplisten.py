#!/usr/bin/env python3
"""A one-address HTTP listener for the update-check tests.

httplisten.py ADDRESS MODE DIR [BODY]
  Listens on ADDRESS port 80 (root only) and serves every connection in
  MODE: "answer" reads the request up to its blank line, writes it to
  DIR/request.N (N counts from 1), sends an HTTP 200 reply with BODY and
  closes; "silent" reads the request and never answers; "stream" sends
  reply bytes without end; "trickle" sends a reply head and then one byte
  every half second without end, so a reader's receive time-out never
  ends the reply and its length limit is weeks away.  Each connection is also counted in
  DIR/connections.  DIR/ready appears once the socket listens.
"""
import os
import socket
import sys
import threading
import time


def readrequest(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def serve(conn, mode, folder, number, body):
    try:
        request = readrequest(conn)
        with open(os.path.join(folder, "request.%d" % number), "wb") as f:
            f.write(request)
        if mode == "answer":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                         b"Connection: close\r\n\r\n" + body)
            conn.close()
        elif mode == "silent":
            threading.Event().wait()
        elif mode == "trickle":
            conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
            while True:
                time.sleep(0.5)
                conn.sendall(b"x")
        else:
            conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
            while True:
                conn.sendall(b"x" * 4096)
    except OSError:
        pass


def main():
    address, mode, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    body = sys.argv[4].encode().decode("unicode_escape").encode("latin-1") if len(sys.argv) > 4 else b""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 80))
    listener.listen(8)
    open(os.path.join(folder, "ready"), "w").close()
    number = 0
    while True:
        conn, _ = listener.accept()
        number += 1
        with open(os.path.join(folder, "connections"), "w") as f:
            f.write("%d\n" % number)
        threading.Thread(target=serve, args=(conn, mode, folder, number, body),
                         daemon=True).start()


if __name__ == "__main__":
    main()
