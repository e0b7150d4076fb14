#!/usr/bin/python3
"""An HTTP server that checks every request's SigV4 signature with botocore, the AWS SDK's own
signer, since s3rver does not check signatures. It answers like S3 where the client needs an
answer, and 403 SignatureDoesNotMatch (with the canonical request) where the signature, the
payload hash or Content-MD5 is wrong, or an x-amz-* header is not signed.

sigv4_server.py ACCESS_KEY SECRET_KEY REGION: prints its port, serves until killed."""
import base64
import hashlib
import re
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

ACCESS, SECRET, REGION = sys.argv[1:4]
AUTH = re.compile(r"AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/s3/aws4_request, ?"
                  r"SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})$")


def problem(handler, body):
    auth = AUTH.match(handler.headers.get("Authorization", ""))
    if not auth:
        return "no SigV4 Authorization header"
    access, _, region, signed, signature = auth.groups()
    if access != ACCESS or region != REGION:
        return "wrong key or region"
    signed = signed.split(";")
    for name in handler.headers.keys():
        if name.lower().startswith("x-amz-") and name.lower() not in signed:
            return "unsigned header " + name
    if "host" not in signed:
        return "host not signed"
    sha = handler.headers.get("x-amz-content-sha256", "")
    if sha != "UNSIGNED-PAYLOAD" and sha != hashlib.sha256(body).hexdigest():
        return "x-amz-content-sha256 is not the body's"
    md5 = handler.headers.get("Content-MD5")
    if md5 is not None and md5 != base64.b64encode(hashlib.md5(body).digest()).decode():
        return "Content-MD5 is not the body's"
    request = AWSRequest(method=handler.command, url="http://" + handler.headers["Host"] + handler.path,
                         headers={h: handler.headers[h] for h in signed}, data=body)
    request.context["timestamp"] = handler.headers["x-amz-date"]
    signer = S3SigV4Auth(Credentials(ACCESS, SECRET), "s3", REGION)
    canonical = signer.canonical_request(request)
    expected = signer.signature(signer.string_to_sign(request, canonical), request)
    if expected != signature:
        return "signature mismatch; canonical request:\n" + canonical
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        why = problem(self, body)
        if why:
            xml = "<Error><Code>SignatureDoesNotMatch</Code><Message>%s</Message></Error>" % why
            sys.stderr.write(why + "\n")
            return self.answer(403, xml.encode())
        query = parse_qs(urlsplit(self.path).query, keep_blank_values=True)
        etag = ("ETag", '"%s"' % hashlib.md5(body).hexdigest())
        if self.command == "GET" and "list-type" in query:
            return self.answer(200, b"<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>")
        if self.command == "POST" and "uploads" in query:
            return self.answer(200, b"<InitiateMultipartUploadResult><UploadId>u1</UploadId>"
                                    b"</InitiateMultipartUploadResult>")
        if self.command == "POST":
            return self.answer(200, b"<CompleteMultipartUploadResult/>")
        if self.command == "DELETE":
            return self.answer(204)
        if self.command == "HEAD":
            return self.answer(200, b"", [etag])
        return self.answer(200, b"ok" if self.command == "GET" else b"", [etag])

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
