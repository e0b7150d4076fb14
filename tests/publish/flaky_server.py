#!/usr/bin/env python3
"""A web server that answers 503 to the first request for each path, then serves the file from
DIR: a busy origin that clients must retry.

Usage: flaky_server.py DIR PORT"""
import functools
import http.server
import sys
import threading

seen = set()
lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with lock:
            first = self.path not in seen
            seen.add(self.path)
        if first:
            self.send_error(503, "busy")
            return
        super().do_GET()

    def log_message(self, *args):
        pass


directory, port = sys.argv[1], int(sys.argv[2])
server = http.server.ThreadingHTTPServer(
    ("127.0.0.1", port), functools.partial(Handler, directory=directory))
server.serve_forever()
