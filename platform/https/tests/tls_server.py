# A small HTTPS server for the client tests. Usage: tls_server.py CERT KEY
# Binds 127.0.0.1 on a port the system chooses, prints "PORT PID" and serves until killed (the test
# starts it as a child that dies with the test).
import json
import os
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

served = 0
lock = threading.Lock()
# Event streams: "/fire" sends one "changed" event to every open "/events" stream.
fires = 0
open_streams = 0
fired = threading.Condition()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        global served, fires
        with lock:
            served += 1
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        path = self.path
        if path.startswith("/events"):
            return self.stream_events()
        if path.startswith("/fired"):
            if self.headers.get("Authorization") != "Bearer tok":
                return self.send_raw(401, [("Content-Type", "application/json")], b'{"error":"no login"}')
            with fired:
                n = fires
            return self.send_raw(200, [("Content-Type", "application/json")], json.dumps({"fired": n}).encode())
        if path.startswith("/fire"):
            with fired:
                fires += 1
                fired.notify_all()
            return self.send_raw(200, [("Content-Type", "text/plain")], b"ok")
        if path.startswith("/streams"):
            with fired:
                n = open_streams
            return self.send_raw(200, [("Content-Type", "text/plain")], str(n).encode())
        if path.startswith("/count"):
            with lock:
                n = served - 1
            return self.send_raw(200, [("Content-Type", "text/plain")], str(n).encode())
        if path.startswith("/redirect"):
            return self.send_raw(302, [("Location", "https://elsewhere.test/")], b"moved")
        if path.startswith("/rate"):
            return self.send_raw(429, [("Retry-After", "120")], b"slow down")
        if path.startswith("/latin"):
            return self.send_raw(200, [("Content-Type", "text/plain")], b"ab\xffcd")
        if path.startswith("/size/"):
            n = int(path[len("/size/"):])
            return self.send_raw(200, [("Content-Type", "application/octet-stream")], b"x" * n)
        if path.startswith("/pages"):
            # Three pages of two items; "cursor" names the page, the last one gives no next cursor.
            query = urllib.parse.parse_qs(urllib.parse.urlparse(path).query)
            page = int(query.get("cursor", ["1"])[0])
            reply = {"items": [str(page * 2 - 1), str(page * 2)], "next": str(page + 1) if page < 3 else None}
            return self.send_raw(200, [("Content-Type", "application/json")], json.dumps(reply).encode())
        if path.startswith("/headers"):
            headers = [("Vary", "a"), ("Vary", "b"), ("Set-Cookie", "s=1"),
                       ("Content-Type", "text/plain; name=\u00e9"), ("X-Latin", b"\xff".decode("latin-1"))]
            return self.send_raw(200, headers, b"ok")
        echo = {"method": self.command, "path": path, "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("latin-1")}
        return self.send_raw(200, [("Content-Type", "application/json")], json.dumps(echo).encode())

    def stream_events(self):
        global open_streams
        if self.headers.get("Authorization") != "Bearer tok":
            return self.send_raw(401, [("Content-Type", "application/json")], b"{}")
        self.close_connection = True
        try:
            self.wfile.write(b"HTTP/1.1 200 X\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n")
            self.wfile.flush()
            with fired:
                seen = fires
                open_streams += 1
            try:
                while True:
                    with fired:
                        fired.wait_for(lambda: fires != seen, timeout=1.0)
                        now = fires
                    if now != seen:
                        seen = now
                        self.wfile.write(b'event: changed\ndata: {"fired": %d}\n\n' % now)
                    else:
                        self.wfile.write(b": keep\n\n")
                    self.wfile.flush()
            finally:
                with fired:
                    open_streams -= 1
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass

    def send_raw(self, status, headers, body):
        out = ("HTTP/1.1 %d X\r\n" % status).encode()
        for k, v in headers:
            out += k.encode() + b": " + (v.encode("utf-8") if k != "X-Latin" else v.encode("latin-1")) + b"\r\n"
        out += b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body
        try:
            self.wfile.write(out)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
