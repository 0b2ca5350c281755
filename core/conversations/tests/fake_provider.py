#!/usr/bin/env python3
"""A conversation provider for the tests, on the loopback address: the endpoints of "conversation-v1"
under /agent, threads kept in memory, each thread's events served as server-sent events that resume after
the id given in Last-Event-ID. Requests must carry "Authorization: Bearer <token>" with the token given on
the command line. A control API without login (/control/...) lets the tests shape its answers and read
what it was asked. Usage: fake_provider.py PORT_FILE TOKEN; writes the chosen port to PORT_FILE and, as
its first output line, to its standard output. A TOKEN
that is an http:// address instead names an authorization server's introspection endpoint: a bearer
token is taken while GET ADDRESS?token=<token> answers {"active": true}."""
import json
import sys
import urllib.request
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, urlsplit, unquote

LOCK = threading.Condition()
STATE = {
    "threads": {},        # id -> thread record
    "by_key": {},         # "namespace\nkey" -> thread id
    "items": {},          # thread id -> list of items
    "events": {},         # thread id -> list of (id, data text)
    "messages": {},       # thread id -> {request_id: receipt}
    "log": [],            # {"method", "path", "query", "last_event_id", "auth", "peer_port"}
    "post_mode": "accept",  # accept | store_then_503 | 503
    "drop_after": None,   # close an event stream after this many events
    "stream_connections": 0,
    "bursts": {},         # thread id -> how many bursts were posted (threads titled "bench")
    "burst_text": b"",
    "adoptable": [],
    "overrides": {},      # "METHOD /path" -> list of [status, body text(, headers)] answered first, in order
    "posts": [],          # the bodies of posted messages, in order
    "hold_events": False,  # take event stream requests and answer none of them while set
}
TOKEN = "token"
BASE = "/agent"


def new_thread(ns, key, title, model, profile):
    n = len(STATE["threads"]) + 1
    tid = "t%d" % n
    t = {"id": tid, "external": {"namespace": ns, "key": key}, "title": title,
         "model": {"id": model, "label": model.upper(), "group": {"id": "g1", "label": "G1"}},
         "profile": {"id": profile, "label": profile}, "execution_id": "e%d" % n,
         "created_at": "2026-01-01T00:00:0%dZ" % (n % 10), "archived": False}
    STATE["threads"][tid] = t
    STATE["items"][tid] = []
    STATE["events"][tid] = []
    STATE["messages"][tid] = {}
    return t


def push_event(tid, event):
    events = STATE["events"][tid]
    eid = "%s-%d" % (tid, len(events) + 1)
    events.append((eid, json.dumps(event, ensure_ascii=False)))
    LOCK.notify_all()


def add_item(tid, kind, text):
    items = STATE["items"][tid]
    item = {"id": "%s-i%d" % (tid, len(items) + 1), "kind": kind, "text": text, "at": "2026-01-01T00:00:00Z"}
    items.append(item)
    push_event(tid, {"kind": "item", "item": item})
    return item


def snapshot(tid):
    events = STATE["events"][tid]
    cursor = events[-1][0] if events else ""
    return {"kind": "snapshot", "snapshot": {"cursor": cursor, "busy": False, "items": STATE["items"][tid]}}


def authorized(header):
    if not TOKEN.startswith("http://"):
        return header == "Bearer " + TOKEN
    if not header or not header.startswith("Bearer "):
        return False
    try:
        with urllib.request.urlopen(TOKEN + "?token=" + quote(header[7:], safe=""), timeout=10) as r:
            return json.loads(r.read()).get("active") is True
    except Exception:
        return False


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_json(self, status, value):
        body = json.dumps(value, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def error(self, status, code, message):
        self.send_json(status, {"error": {"code": code, "message": message}})

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return json.loads(self.rfile.read(n) or b"null") if n else None

    def handle_any(self, method):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        path = url.path
        if path.startswith("/control/"):
            return self.control(method, path, query)
        with LOCK:
            STATE["log"].append({"method": method, "path": path, "query": query,
                                 "last_event_id": self.headers.get("Last-Event-ID"),
                                 "auth": self.headers.get("Authorization"),
                                 "peer_port": self.client_address[1]})
        if not authorized(self.headers.get("Authorization")):
            return self.error(401, "login_required", "no login")
        with LOCK:
            queue = STATE["overrides"].get(method + " " + path)
            answer = queue.pop(0) if queue else None
        if answer is not None:
            if method in ("PUT", "POST", "PATCH"):
                self.body()
            data = answer[1].encode()
            self.send_response(answer[0])
            # A third member names the headers of the answer instead of the JSON content type.
            headers = answer[2] if len(answer) > 2 else {"Content-Type": "application/json"}
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        if not path.startswith(BASE + "/"):
            return self.error(404, "not_found", "no such path")
        parts = [unquote(p) for p in path[len(BASE) + 1:].split("/")]
        body = self.body() if method in ("PUT", "POST", "PATCH") else None
        with LOCK:
            return self.route(method, parts, query, body)

    def route(self, method, parts, query, body):
        if parts == ["models"] and method == "GET":
            p = query.get("profile", "")
            return self.send_json(200, {"models": [
                {"id": "m1", "label": "M1 " + p, "available": True, "group": {"id": "g1", "label": "G1"}},
                {"id": "m2", "label": "M2", "available": True, "group": {"id": "g1", "label": "G1"}},
                {"id": "m3", "label": "M3", "available": False, "reason": "busy"}]})
        if parts == ["profiles"] and method == "GET":
            return self.send_json(200, {"profiles": [{"id": "default", "label": "Default", "available": True},
                                                     {"id": "deep", "label": "Deep", "available": True}]})
        if parts == ["threads"] and method == "GET":
            ns = query.get("namespace")
            refs = [{"id": t["id"], "title": t["title"], "created_at": t["created_at"], "archived": t["archived"]}
                    for t in STATE["threads"].values() if t["external"]["namespace"] == ns]
            return self.send_json(200, {"refs": refs})
        if parts == ["threads", "by-key"]:
            k = query.get("namespace", "") + "\n" + query.get("key", "")
            if method == "GET":
                tid = STATE["by_key"].get(k)
                if tid is None:
                    return self.error(404, "not_found", "no thread")
                return self.send_json(200, {"thread": STATE["threads"][tid]})
            if method == "PUT":
                tid = STATE["by_key"].get(k)
                created = tid is None
                if created:
                    t = new_thread(query["namespace"], query["key"], body["title"], body["selected_model"], body["profile"])
                    t["request"] = body
                    STATE["by_key"][k] = t["id"]
                    tid = t["id"]
                return self.send_json(200, {"thread": STATE["threads"][tid], "created": created})
        if parts == ["threads", "by-key", "adoption"] and method == "PUT":
            sid = body["session_id"]
            if sid not in STATE["threads"]:
                return self.error(404, "not_found", "no conversation")
            return self.send_json(200, {"thread": STATE["threads"][sid], "created": False})
        if parts == ["threads", "adoptable"] and method == "GET":
            return self.send_json(200, {"candidates": STATE["adoptable"]})
        if len(parts) >= 2 and parts[0] == "threads":
            tid = parts[1]
            if tid not in STATE["threads"]:
                return self.error(404, "not_found", "no thread")
            t = STATE["threads"][tid]
            rest = parts[2:]
            if rest == [] and method == "GET":
                return self.send_json(200, {"thread": t, "busy": False})
            if rest == [] and method == "PATCH":
                t.setdefault("patches", []).append(body)
                for k in ("title", "archived", "collection", "instructions", "model_order"):
                    if k in body:
                        t[k] = body[k]
                if "model" in body:
                    t["model"] = dict(t["model"], id=body["model"], label=body["model"].upper())
                return self.send_json(200, {"thread": t})
            if rest == ["execution"] and method == "PUT":
                t["model"] = {"id": body["selected_model"], "label": body["selected_model"].upper()}
                t["profile"] = {"id": body["profile"], "label": body["profile"]}
                t["execution_id"] = t["execution_id"] + "x"
                notices = STATE.get("execution_notices", ["새 실행을 시작했습니다"])
                return self.send_json(200, {"thread": t, "created": False, "notices": notices})
            if rest == ["messages"] and method == "POST":
                rid = body["request_id"]
                STATE["posts"].append(body)
                mode = STATE["post_mode"]
                if mode == "503":
                    return self.error(503, "unavailable", "later")
                if rid not in STATE["messages"][tid]:
                    STATE["messages"][tid][rid] = {"request_id": rid, "status": "accepted"}
                    add_item(tid, "user", body["text"])
                    push_event(tid, {"kind": "text", "stream_id": "s1", "text": "답"})
                    add_item(tid, "assistant", "답: " + body["text"])
                if mode == "store_then_503":
                    return self.error(503, "unavailable", "later")
                return self.send_json(200, STATE["messages"][tid][rid])
            if len(rest) == 2 and rest[0] == "messages" and method == "GET":
                r = STATE["messages"][tid].get(rest[1])
                if r is None:
                    return self.error(404, "not_found", "no message")
                return self.send_json(200, r)
            if rest == ["items"] and method == "GET":
                events = STATE["events"][tid]
                return self.send_json(200, {"items": STATE["items"][tid][-200:],
                                            "cursor": events[-1][0] if events else ""})
            if rest == ["events"] and method == "GET":
                return self.events(tid)
        return self.error(404, "not_found", "no route")

    def events(self, tid):
        if STATE["hold_events"]:
            while STATE["hold_events"]:
                LOCK.wait(0.2)
            return
        STATE["stream_connections"] += 1
        last = self.headers.get("Last-Event-ID")
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        events = STATE["events"][tid]
        if STATE["threads"][tid]["title"] == "bench":
            return self.bench_events(tid)
        ids = [e[0] for e in events]
        if last and last in ids:
            start = ids.index(last) + 1
        else:
            snap = snapshot(tid)
            start = len(events)
            self.write_event(snap["snapshot"]["cursor"], json.dumps(snap, ensure_ascii=False))
        sent = 0
        while True:
            while start < len(STATE["events"][tid]):
                eid, data = STATE["events"][tid][start]
                start += 1
                if not self.write_event(eid, data):
                    return
                sent += 1
                if STATE["drop_after"] is not None and sent >= STATE["drop_after"]:
                    STATE["drop_after"] = None
                    self.close_connection = True
                    return
            LOCK.wait(timeout=0.5)
            if not self.write_raw(b": keep\n\n"):
                return

    def bench_events(self, tid):
        # Each burst posted for the thread goes out as one write of its events.
        seen = STATE["bursts"].get(tid, 0)
        self.write_event("b-start", '{"kind":"activity","busy":false}')
        while True:
            while STATE["bursts"].get(tid, 0) == seen:
                LOCK.wait(timeout=0.5)
                if not self.write_raw(b": keep\n\n"):
                    return
            seen = STATE["bursts"][tid]
            if not self.write_raw(STATE["burst_text"]):
                return

    def write_raw(self, data):
        try:
            LOCK.release()
            try:
                self.wfile.write(data)
                self.wfile.flush()
            finally:
                LOCK.acquire()
            return True
        except (BrokenPipeError, ConnectionResetError):
            return False

    def write_event(self, eid, data):
        return self.write_raw(("id: %s\ndata: %s\n\n" % (eid, data)).encode())

    def control(self, method, path, query):
        body = self.body() if method == "POST" else None
        with LOCK:
            if path == "/control/state":
                return self.send_json(200, {k: STATE[k] for k in ("threads", "messages", "log", "stream_connections", "items", "posts")})
            if path == "/control/config":
                for k, v in (body or {}).items():
                    STATE[k] = v
                LOCK.notify_all()
                return self.send_json(200, {})
            if path == "/control/thread":
                t = new_thread(body["namespace"], body["key"], body.get("title", "bench"), "m1", "default")
                return self.send_json(200, t)
            if path == "/control/burst":
                n = body["count"]
                chunks = ['id: b%d\ndata: {"kind":"text","stream_id":"s","text":"%d"}\n\n' % (i, i) for i in range(n)]
                STATE["burst_text"] = "".join(chunks).encode()
                STATE["bursts"][body["thread"]] = STATE["bursts"].get(body["thread"], 0) + 1
                LOCK.notify_all()
                return self.send_json(200, {})
            if path == "/control/event":
                push_event(body["thread"], body["event"])
                return self.send_json(200, {})
            if path == "/control/say":
                add_item(body["thread"], body.get("kind", "assistant"), body["text"])
                return self.send_json(200, {})
        return self.send_json(404, {})

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_PATCH(self):
        self.handle_any("PATCH")


def main():
    global TOKEN
    port_file, TOKEN = sys.argv[1], sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
    os.replace(port_file + ".tmp", port_file)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
