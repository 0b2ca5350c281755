# A small HTTP service for the relay tests. Binds 127.0.0.1 on a port the system chooses, prints
# "PORT PID" and serves until killed.
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        path = self.path
        if "/size/" in path:
            n = int(path.split("/size/")[1])
            return self.send_raw(200, [("Content-Type", "application/octet-stream")], b"x" * n)
        if "/redirect" in path:
            return self.send_raw(302, [("Location", "http://127.0.0.1:1/")], b"moved")
        if "/missing" in path:
            return self.send_raw(404, [("Content-Type", "text/plain")], b"no such thing")
        if "/rate" in path:
            return self.send_raw(429, [("Retry-After", "120")], b"slow down")
        if "/plain" in path:
            return self.send_raw(200, [("Content-Type", "text/plain")], b"not json \xff")
        if "/empty" in path:
            return self.send_raw(200, [], b"")
        if "/slow" in path:
            time.sleep(3)
            return self.send_raw(200, [], b"late")
        echo = {"method": self.command, "path": path, "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("latin-1")}
        status = 500 if "/fail" in path else 200
        return self.send_raw(status, [("Content-Type", "application/json")], json.dumps(echo).encode())

    def send_raw(self, status, headers, body):
        out = ("HTTP/1.1 %d X\r\n" % status).encode()
        for k, v in headers:
            out += k.encode() + b": " + v.encode() + b"\r\n"
        out += b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body
        try:
            self.wfile.write(out)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
