#!/usr/bin/env python3
"""cgiserver.py DIR: Python's http.server with CGI scripts under
DIR/cgi-bin, on 127.0.0.1 (a free port, written to DIR/port).  Scripts run as a subprocess of this server
(not forked under the "nobody" user), so they may write to DIR when the
tests run as root."""
import http.server
import os
import sys


class Handler(http.server.CGIHTTPRequestHandler):
    have_fork = False


os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
with open('port.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename('port.tmp', 'port')
server.serve_forever()
