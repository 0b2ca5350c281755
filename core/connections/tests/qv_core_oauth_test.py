#!/usr/bin/env python3
"""An OAuth connection end to end through qv-core and its local server.

The connection is set on the local server as an agent would (MCP "set_connection"); the authorization
server and the API behind the connection are oauth_server.py on loopback. The login page that qv-core
opens reaches a "browser" of this test (through $BROWSER), which follows the authorization page back to
the core's loopback address. Then: a window's source reads the API with the token, an expired token is
refreshed once and the request retried, and a revoked login asks for a login again. No token ever shows
in qv-core's output.
"""

import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
QV_CORE = os.environ.get("QV_CORE_BIN", "")

BROWSER = r'''#!/bin/sh
# Follows the page in the background, as a browser does, so the opener returns at once.
( python3 - "$1" <<'EOF' >/dev/null 2>&1 & )
import sys, urllib.request, urllib.error
class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *a, **k):
        return None
opener = urllib.request.build_opener(NoRedirect)
try:
    opener.open(sys.argv[1], timeout=10)
except urllib.error.HTTPError as e:
    location = e.headers.get("Location")
    if location:
        try:
            urllib.request.urlopen(location, timeout=10).read()
        except Exception:
            pass
EOF
exit 0
'''


def http(method, url, body=None, headers=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    if data is not None:
        req.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(req, timeout=15) as r:
        return r.status, dict(r.headers), r.read()


class Core:
    def __init__(self, data_dir, env):
        self.proc = subprocess.Popen([QV_CORE, "--data-dir", data_dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.all = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.all.append(line)
            try:
                self.lines.put(json.loads(line))
            except ValueError:
                pass

    def send(self, request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()

    def wait(self, match, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            try:
                v = self.lines.get(timeout=max(0.05, end - time.time()))
            except queue.Empty:
                break
            if match(v):
                return v
        return None

    def call(self, request, timeout=30):
        self.send(request)
        op = request["op"]
        return self.wait(lambda v: ("reply" in v and v["reply"].get("op") == op) or "error" in v, timeout)

    def close(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(timeout=20)
            self.proc.stdout.close()
        except Exception:
            self.proc.kill()


def source_state(view, name):
    return view.get("sources", {}).get(name, {}).get("state")


class OauthConnectionThroughQvCore(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.peer = subprocess.Popen([sys.executable, os.path.join(HERE, "oauth_server.py")], stdout=subprocess.PIPE,
                                     text=True)
        self.base = "http://127.0.0.1:%s" % self.peer.stdout.readline().strip()
        browser = os.path.join(self.tmp.name, "browser.sh")
        with open(browser, "w") as f:
            f.write(BROWSER)
        os.chmod(browser, 0o700)
        env = dict(os.environ)
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"):
            env.pop(k, None)
        for k in ("XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"):
            d = os.path.join(self.tmp.name, k.lower())
            os.makedirs(d)
            env[k] = d
        env["BROWSER"] = browser
        self.data = os.path.join(self.tmp.name, "data")
        self.core = Core(self.data, env)

    def tearDown(self):
        self.core.close()
        self.peer.terminate()
        self.peer.wait()
        self.peer.stdout.close()
        self.tmp.cleanup()

    def log(self):
        return json.loads(http("GET", self.base + "/log")[2])

    def control(self, settings):
        http("POST", self.base + "/control", settings)

    def mcp(self, tool, arguments):
        with open(os.path.join(self.data, "link.json")) as f:
            server = json.load(f)["server_url"].rstrip("/")
        with open(os.path.join(self.data, "local-orchestrator.token")) as f:
            token = f.read().strip()
        headers = {"Authorization": "Bearer " + token, "Accept": "application/json, text/event-stream"}
        status, h, _ = http("POST", server + "/mcp", {"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {
            "protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}},
            headers)
        session = {k.lower(): v for k, v in h.items()}.get("mcp-session-id")
        if session:
            headers["Mcp-Session-Id"] = session
        status, _, body = http("POST", server + "/mcp", {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                                                         "params": {"name": tool, "arguments": arguments}}, headers)
        text = body.decode()
        if text.startswith("event:") or text.startswith("data:"):
            text = [l[5:] for l in text.splitlines() if l.startswith("data:")][-1]
        return json.loads(text)

    def test_login_request_refresh_and_revocation(self):
        core = self.core
        connected = core.wait(lambda v: v.get("event", {}).get("event") == "state.changed" and
                              v["event"]["snapshot"]["link"].get("state") == "connected")
        self.assertIsNotNone(connected, "the link never turned connected")
        answer = self.mcp("set_connection", {"name": "mail", "kind": "oauth", "base_url": self.base,
                                             "issuer": self.base, "scopes": "read", "paths": ["/api/"]})
        self.assertNotIn("error", answer, answer)
        self.assertFalse(answer.get("result", {}).get("isError"), answer)

        app = {"id": "inbox", "name": "편지함", "requires": {"blocks": 36, "modules": {"connection": 1}},
               "permissions": [{"module": "connection", "id": "mailbox", "connection": "mail", "access": "read",
                                "label": "메일"}],
               "sources": {"items": {"kind": "request", "permission": "mailbox", "path": "/api/items"}},
               "ui": {"type": "text", "value": {"expr": "$string($data.items.path)"}}}
        imported = core.call({"op": "app.import", "definition_json": json.dumps(app)})
        self.assertIn("reply", imported, imported)
        state = core.call({"op": "state.get"})
        desktop = state["reply"]["snapshot"]["shared"]["desktops"][0]["id"]
        opened = core.call({"op": "window.open", "desktop_id": desktop, "app_id": "inbox"})
        self.assertIn("reply", opened, opened)
        window = opened["reply"]["window"]["id"]

        def items_state(want, timeout=20):
            end = time.time() + timeout
            last = None
            while time.time() < end:
                read = core.call({"op": "data.read", "window_id": window})
                if read and "reply" in read:
                    last = read["reply"]["view"]
                    if source_state(last, "items") == want:
                        return last
                time.sleep(0.2)
            self.fail("the source never became %s: %s" % (want, json.dumps(last)[:600]))

        # The connection list reaches the core through the server's event stream.
        attached = core.call({"op": "data.attach", "window_id": window})
        self.assertIn("reply", attached, attached)
        items_state("login_required")
        self.assertEqual(self.log()["api"], 0, "no request without a login")

        # The login: the page opens in the "browser", which comes back to the core's loopback address.
        login = core.call({"op": "connection.login", "window_id": window, "permission": "mailbox"}, timeout=60)
        self.assertIn("reply", login, login)
        log = self.log()
        self.assertEqual((log["register"], log["token_code"]), (1, 1))
        view = items_state("ready")
        self.assertIn('"/api/items"', json.dumps(view), "the window shows what the API answered")
        first_token = self.log()["api_auth"][-1]
        self.assertTrue(first_token.startswith("Bearer at-"), first_token)

        # A second login while none runs is accepted again; a relay-free "already running" needs a wait,
        # so here: the token expires at the server, the refresh happens once and the request is retried.
        self.control({"expire_all": True})
        before = self.log()
        refreshed = core.call({"op": "data.refresh", "window_id": window, "sources": ["items"]})
        self.assertIn("reply", refreshed, refreshed)
        time.sleep(0.5)
        items_state("ready")
        after = self.log()
        self.assertEqual(after["token_refresh"] - before["token_refresh"], 1)
        self.assertEqual(after["api_refused"] - before["api_refused"], 1)
        self.assertNotEqual(after["api_auth"][-1], first_token)

        # Revoked at the server: the refused refresh drops the stored tokens and asks for a login again.
        self.control({"revoke_all": True})
        core.call({"op": "data.refresh", "window_id": window, "sources": ["items"]})
        items_state("login_required")
        with open(os.path.join(self.data, "logins.json")) as f:
            stored = json.load(f)["mail"]
        self.assertIsNone(stored["access_token"])
        self.assertIsNone(stored["refresh_token"])
        self.assertTrue(stored["client_id"])

        # A connection permission that names no OAuth connection cannot log in.
        wrong = core.call({"op": "connection.login", "window_id": window, "permission": "nothing"})
        self.assertEqual(wrong["error"]["id"], "CONN_LOGIN_PERMISSION_MISSING")

        # No token ever reached the output (replies, events, errors).
        output = "".join(core.all)
        for auth in self.log()["api_auth"]:
            if auth.startswith("Bearer "):
                self.assertNotIn(auth[7:], output)
        for body in self.log()["bodies"]:
            for part in body.split("&"):
                if part.startswith("refresh_token=") or part.startswith("code="):
                    self.assertNotIn(part.split("=", 1)[1], output)


if __name__ == "__main__":
    if not (QV_CORE and os.path.exists(QV_CORE)):
        print("qv-core is not built", file=sys.stderr)
        sys.exit(77)
    unittest.main(verbosity=2)
