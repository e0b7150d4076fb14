#!/usr/bin/python3
"""A web server that misbehaves in one way per first path segment, in front of a published
patch set (ROOT); every other path serves ROOT as it is.

hostile_server.py ROOT LOG [CERT KEY]: prints its port, logs each request's path to LOG, serves
until killed; with CERT and KEY it speaks HTTPS."""
import gzip
import os
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT, LOG = sys.argv[1:3]
PAGE = b"<!DOCTYPE html><html><body><h1>Not here</h1><p>Try the home page.</p></body></html>\n"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stream(self, chunks, headers=()):
        self.send_response(200)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            for chunk in chunks:
                self.wfile.write(chunk)
                self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    def do_GET(self):
        with open(LOG, "a") as log:
            log.write(self.path + "\n")
        mode, _, rest = self.path.lstrip("/").partition("/")
        path = os.path.join(ROOT, rest)
        is_index = rest == "patchlist.xml"
        if mode == "loop":
            return self.send(302, b"", [("Location", self.path)])
        if mode == "file":
            return self.send(302, b"", [("Location", "file:///etc/passwd")])
        if mode == "html" and is_index:
            return self.send(200, b"<html><body>Oops</body></html>", [("Content-Type", "text/html")])
        if mode == "otherxml" and is_index:
            return self.send(200, b'<?xml version="1.0"?><rss><channel/></rss>',
                             [("Content-Type", "application/xml")])
        if mode == "bigindex" and is_index:
            return self.stream(iter(lambda: b"<list>" + b" " * 65530, None))
        if mode == "hang":
            return self.stream(iter(lambda: time.sleep(1) or b"", None))
        if mode == "trickle":
            return self.stream(iter(lambda: time.sleep(0.5) or b"<", None))
        if not os.path.isfile(path):
            return self.send(404, b"missing")
        with open(path, "rb") as f:
            data = f.read()
        if is_index:
            if mode == "gzindex":
                return self.send(200, gzip.compress(data), [("Content-Encoding", "gzip")])
            return self.send(200, data, [("Content-Type", "text/xml")])
        if mode == "soft404":
            return self.send(200, PAGE, [("Content-Type", "text/html; charset=utf-8")])
        if mode == "gzarchive":
            return self.send(200, gzip.compress(data), [("Content-Encoding", "gzip")])
        if mode == "endless":
            return self.stream(iter([data] + [b"\0" * 65536] * 100000))
        return self.send(200, data)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 4:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
