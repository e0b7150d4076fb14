#!/usr/bin/python3
"""An S3-like server that misbehaves in one way per bucket name.

hostile_s3.py: prints its port, serves until killed."""
import itertools
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOKENS = itertools.count()


def page(keys, token):
    contents = "".join("<Contents><Key>k%d-%d</Key><Size>1</Size><ETag>\"e\"</ETag></Contents>"
                       % (token, i) for i in range(keys))
    return ("<ListBucketResult><IsTruncated>true</IsTruncated>%s"
            "<NextContinuationToken>%s</NextContinuationToken></ListBucketResult>"
            % (contents, token)).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        bucket = self.path.lstrip("/").split("/")[0].split("?")[0]
        if bucket == "endless":  # always cut off, always a new token
            return self.answer(200, page(1000, next(TOKENS)))
        if bucket == "emptypages":
            return self.answer(200, page(0, next(TOKENS)))
        if bucket == "cycle":  # tokens 0, 1, 0, 1...
            return self.answer(200, page(1, next(TOKENS) % 2))
        if bucket == "echo":  # the request, credentials and all, in a long error message
            echoed = "".join("%s: %s; " % item for item in self.headers.items()) + "x" * 100000
            body = "<Error><Code>AccessDenied</Code><Message>%s</Message></Error>" % echoed
            return self.answer(403, body.encode())
        if bucket == "huge":  # an answer that never ends
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"<a>" * 20000)
            except OSError:
                return
        return self.answer(404, b"")

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
