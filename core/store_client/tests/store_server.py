# A store served from a folder for the store client's tests. Usage: store_server.py ROOT [CERT KEY]
# Binds 127.0.0.1 on a port the system chooses, prints "PORT PID" and serves until killed.
# GET PATH answers the file ROOT/PATH (404 when there is none). ROOT/routes.json may map a request path
# to {"status": N, "headers": [[name, value], ...], "body": text, "length": N} instead ("length", when
# given, is the Content-Length sent, whatever the body's own length). Every request is appended to
# ROOT/requests.log as "PATH<TAB>INVITE" (INVITE "-" without the invite header).
import json
import os
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

root = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        invite = self.headers.get("x-quorvellanta-invite", "-")
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write(self.path + "\t" + invite + "\n")
        routes = {}
        try:
            with open(os.path.join(root, "routes.json")) as f:
                routes = json.load(f)
        except OSError:
            pass
        if self.path in routes:
            r = routes[self.path]
            return self.send(r.get("status", 200), r.get("headers", []), r.get("body", "").encode(), r.get("length"))
        full = os.path.normpath(os.path.join(root, self.path.lstrip("/")))
        if not full.startswith(os.path.normpath(root) + os.sep) or not os.path.isfile(full):
            return self.send(404, [], b"not found")
        with open(full, "rb") as f:
            return self.send(200, [("Content-Type", "application/octet-stream")], f.read())

    def send(self, status, headers, body, length=None):
        out = ("HTTP/1.1 %d X\r\n" % status).encode()
        for k, v in headers:
            out += k.encode() + b": " + v.encode() + b"\r\n"
        out += b"Content-Length: " + str(len(body) if length is None else length).encode() + b"\r\n\r\n" + body
        try:
            self.wfile.write(out)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
