#!/usr/bin/env python3
"""An OAuth connection end to end through qv-core and its local server.

The connection is set on the local server as an agent would (MCP "set_connection"); the authorization
server and the API behind the connection are oauth_server.py on loopback. The login page that qv-core
opens reaches a "browser" of this test (through $BROWSER), which follows the authorization page back to
the core's loopback address. Then: a window's source reads the API with the token, an expired token is
refreshed once and the request retried, and a revoked login asks for a login again. No token ever shows
in qv-core's output. A window's conversation on such a connection (the fake conversation provider, which
takes the authorization server's tokens) waits for the login, refreshes once, and after a revocation
resumes its event stream when the person logs in again.

Every server a test starts dies with the test, also when the test itself is killed.
"""

import ctypes
import json
import os
import signal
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
FAKE_PROVIDER = os.path.join(HERE, "..", "..", "conversations", "tests", "fake_provider.py")
PR_SET_PDEATHSIG = 1
PRCTL = ctypes.CDLL(None).prctl  # looked up here: the child between fork and exec only calls it


def die_with_parent(parent=os.getpid()):
    """Runs in the child before it starts: the kernel kills it when the test process ends."""
    PRCTL(PR_SET_PDEATHSIG, int(signal.SIGKILL), 0, 0, 0)
    if os.getppid() != parent:  # the test ended before the line above
        os._exit(1)


def spawn(args, **kwargs):
    return subprocess.Popen(args, preexec_fn=die_with_parent, **kwargs)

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


# An app whose agent section talks to the provider over the connection permission "ai"; its thread is
# bound in app storage.
CHAT_APP = {
    "id": "chat", "name": "대화", "requires": {"blocks": 40, "modules": {"storage": 1, "agent": 3, "connection": 2}},
    "permissions": [{"module": "connection", "id": "ai", "connection": "agentconn", "access": "readwrite",
                     "label": "AI"}],
    "storage": {"entries": [
        {"id": "thread", "key": "thread/{workspace_id}", "collection": False, "kind": "json", "label": "대화",
         "presentation": "hidden",
         "schema": {"type": "object", "properties": {
             "connection": {"type": "string"}, "namespace": {"type": "string"}, "external_key": {"type": "string"},
             "thread_id": {"type": "string"}, "created_at": {"type": "string"}, "attached": {"type": "boolean"}}},
         "default": {}}]},
    "agent": {"protocol": "conversation-v1", "permission": "ai", "base_path": "/agent", "namespace": "chat",
              "profile": "default", "collection": None, "model_order": ["m1", "m2"], "selected_model": None,
              "thread_entry": "thread",
              "title_template": "대화 {workspace.name}", "initial_instruction_template": "돕습니다",
              "instructions_template": "짧게 답하세요"},
    "ui": {"type": "text", "value": "x"}}


def http(method, url, body=None, headers=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    if data is not None:
        req.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(req, timeout=15) as r:
        return r.status, dict(r.headers), r.read()


class Core:
    def __init__(self, data_dir, env):
        self.proc = spawn([QV_CORE, "--data-dir", data_dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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

    def mark(self):
        return len(self.all)

    def seen(self, match, since=0, timeout=30):
        """The first output line from `since` on that `match` accepts, whether a wait took it or not."""
        end = time.time() + timeout
        i = since
        while True:
            while i < len(self.all):
                try:
                    v = json.loads(self.all[i])
                except ValueError:
                    v = None
                i += 1
                if v is not None and match(v):
                    return v
            if time.time() >= end:
                return None
            time.sleep(0.05)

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
        self.peer = spawn([sys.executable, os.path.join(HERE, "oauth_server.py")], stdout=subprocess.PIPE, text=True)
        self.base = "http://127.0.0.1:%s" % self.peer.stdout.readline().strip()
        browser = os.path.join(self.tmp.name, "browser.sh")
        self.browser = browser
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

    def settled(self, quiet=1.5, limit=30):
        """Waits until the login server has seen no request for `quiet` seconds, so that passes the core
        started on its own (a reconcile after a layout sync) are over before a step counts requests."""
        end = time.time() + limit
        last = self.log()
        while time.time() < end:
            time.sleep(quiet)
            now = self.log()
            if now == last:
                return
            last = now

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

    def provider(self):
        """The fake conversation provider, taking the tokens that the authorization server issued."""
        port_file = os.path.join(self.tmp.name, "provider.port")
        proc = spawn([sys.executable, FAKE_PROVIDER, port_file, self.base + "/introspect"], stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        end = time.time() + 10
        while not os.path.exists(port_file) and time.time() < end:
            time.sleep(0.02)
        with open(port_file) as f:
            return "http://127.0.0.1:" + f.read().strip()

    def connected(self):
        connected = self.core.wait(lambda v: v.get("event", {}).get("event") == "state.changed" and
                                   v["event"]["snapshot"]["link"].get("state") == "connected")
        self.assertIsNotNone(connected, "the link never turned connected")

    def open_window(self, app):
        imported = self.core.call({"op": "app.import", "definition_json": json.dumps(app)})
        self.assertIn("reply", imported, imported)
        state = self.core.call({"op": "state.get"})
        desktop = state["reply"]["snapshot"]["shared"]["desktops"][0]["id"]
        opened = self.core.call({"op": "window.open", "desktop_id": desktop, "app_id": app["id"]})
        self.assertIn("reply", opened, opened)
        return opened["reply"]["window"]["id"]

    def assert_no_token_in_output(self):
        output = "".join(self.core.all)
        for auth in self.log()["api_auth"]:
            if auth.startswith("Bearer "):
                self.assertNotIn(auth[7:], output)
        for body in self.log()["bodies"]:
            for part in body.split("&"):
                if part.startswith("refresh_token=") or part.startswith("code="):
                    self.assertNotIn(part.split("=", 1)[1], output)

    def test_login_request_refresh_and_revocation(self):
        core = self.core
        self.connected()
        answer = self.mcp("set_connection", {"name": "mail", "kind": "oauth", "base_url": self.base,
                                             "issuer": self.base, "scopes": "read", "paths": ["/api/"]})
        self.assertNotIn("error", answer, answer)
        self.assertFalse(answer.get("result", {}).get("isError"), answer)

        app = {"id": "inbox", "name": "편지함", "requires": {"blocks": 36, "modules": {"connection": 1}},
               "permissions": [{"module": "connection", "id": "mailbox", "connection": "mail", "access": "read",
                                "label": "메일"}],
               "sources": {"items": {"kind": "request", "permission": "mailbox", "path": "/api/items"}},
               "ui": {"type": "text", "value": {"expr": "$string($data.items.path)"}}}
        window = self.open_window(app)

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
        # The stored logins are protected as a whole: neither a token nor the connection's name shows.
        with open(os.path.join(self.data, "logins.json")) as f:
            stored = f.read()
        self.assertTrue(stored.startswith("qvprot1:"), stored[:40])
        self.assertNotIn("mail", stored)
        for auth in self.log()["api_auth"]:
            self.assertNotIn(auth[7:], stored)
        # The registered client stayed: the next login registers no new one.
        login = core.call({"op": "connection.login", "window_id": window, "permission": "mailbox"}, timeout=60)
        self.assertIn("reply", login, login)
        self.assertEqual((self.log()["register"], self.log()["token_code"]), (1, 2))
        items_state("ready")

        # A connection permission that names no OAuth connection cannot log in.
        wrong = core.call({"op": "connection.login", "window_id": window, "permission": "nothing"})
        self.assertEqual(wrong["error"]["id"], "CONN_LOGIN_PERMISSION_MISSING")

        # No token ever reached the output (replies, events, errors).
        self.assert_no_token_in_output()


    def test_end_of_input_ends_a_login_the_browser_never_finishes(self):
        """A login waiting for a browser that never comes back when qv-core's input ends: qv-core answers
        the login as not finished in time and exits, instead of waiting out the browser's time."""
        core = self.core
        self.connected()
        answer = self.mcp("set_connection", {"name": "mail", "kind": "oauth", "base_url": self.base,
                                             "issuer": self.base, "scopes": "read", "paths": ["/api/"]})
        self.assertFalse(answer.get("result", {}).get("isError"), answer)
        app = {"id": "inbox", "name": "편지함", "requires": {"blocks": 36, "modules": {"connection": 1}},
               "permissions": [{"module": "connection", "id": "mailbox", "connection": "mail", "access": "read",
                                "label": "메일"}],
               "ui": {"type": "text", "value": "x"}}
        window = self.open_window(app)
        # A browser that opens the page and never follows it.
        opened = os.path.join(self.tmp.name, "opened")
        with open(self.browser, "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\nexit 0\n" % opened)
        since = core.mark()
        core.send({"op": "connection.login", "window_id": window, "permission": "mailbox"})
        end = time.time() + 30
        while not os.path.exists(opened) and time.time() < end:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(opened), "the login never opened the browser")
        core.proc.stdin.close()
        try:
            code = core.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            core.proc.kill()
            self.fail("qv-core still waited for the browser after its input ended")
        self.assertEqual(code, 0)
        told = core.seen(lambda v: "error" in v or "reply" in v and v["reply"].get("op") == "connection.login",
                         since, timeout=5)
        self.assertIsNotNone(told, "the login was never answered")
        self.assertEqual(told.get("error", {}).get("id"), "CONN_LOGIN_CALLBACK_TIMEOUT", told)

    def test_a_conversation_waits_for_its_login(self):
        core = self.core
        provider = self.provider()
        self.connected()
        answer = self.mcp("set_connection", {"name": "agentconn", "kind": "oauth", "base_url": provider,
                                             "writable": True, "issuer": self.base, "scopes": "chat"})
        self.assertFalse(answer.get("result", {}).get("isError"), answer)
        window = self.open_window(CHAT_APP)

        def ask(request, retry="CONV_HTTP_PROVIDER_UNAVAILABLE"):
            # The connection list reaches the core through the server's event stream, a moment later.
            for _ in range(100):
                got = core.call(request)
                if got and "error" in got and got["error"].get("id") == retry:
                    time.sleep(0.1)
                    continue
                return got
            self.fail("no answer to %s" % request["op"])

        def wait_item(text, since, timeout=30):
            return core.seen(lambda v: v.get("event", {}).get("event") == "conversation.update" and
                             v["event"]["update"].get("kind") == "item" and
                             v["event"]["update"]["item"].get("text") == text, since, timeout)

        # Without a login the provider is never asked.
        before_login = ask({"op": "conversation.get", "window_id": window})
        self.assertIn("error", before_login, before_login)
        self.assertEqual(before_login["error"]["code"], "login_required", before_login)
        self.assertEqual(self.log()["metadata"], 0)

        login = core.call({"op": "connection.login", "window_id": window, "permission": "ai"}, timeout=60)
        self.assertIn("reply", login, login)
        mark = core.mark()
        created = core.call({"op": "conversation.create", "window_id": window, "model": "m1"})
        self.assertIn("reply", created, created)
        thread = created["reply"]["thread"]["id"]
        snapshot = core.seen(lambda v: v.get("event", {}).get("event") == "conversation.update" and
                             v["event"]["update"].get("kind") == "snapshot", mark)
        self.assertIsNotNone(snapshot, "the thread's event stream never opened")

        # The access token expires: the send is refused once, the login refreshed once, the send retried.
        http("POST", self.base + "/control", {"expire_all": True})
        before = self.log()
        mark = core.mark()
        sent = core.call({"op": "conversation.send", "window_id": window, "request_id": "r1", "text": "안녕",
                          "attachments": []})
        self.assertIn("reply", sent, sent)
        self.assertIsNotNone(wait_item("답: 안녕", mark), "the answer did not come through the stream")
        self.assertEqual(self.log()["token_refresh"] - before["token_refresh"], 1)

        # Revoked: the stream's next connection is refused, so is the refresh; the stream waits for a login.
        http("POST", provider + "/control/config", {"drop_after": 1})
        http("POST", self.base + "/control", {"revoke_all": True})
        mark = core.mark()
        http("POST", provider + "/control/say", {"thread": thread, "text": "하나"})
        self.assertIsNotNone(wait_item("하나", mark))
        stopped = core.seen(lambda v: v.get("event", {}).get("event") == "conversation.error", mark)
        self.assertIsNotNone(stopped, "the refused stream did not report it")
        self.assertIn("login_required", json.dumps(stopped), stopped)
        http("POST", provider + "/control/say", {"thread": thread, "text": "둘"})
        mark = core.mark()

        # Logging in again (the registered client reused) starts the stream from where it stopped.
        login = core.call({"op": "connection.login", "window_id": window, "permission": "ai"}, timeout=60)
        self.assertIn("reply", login, login)
        self.assertEqual(self.log()["register"], 1)
        self.assertIsNotNone(wait_item("둘", mark), "the stream did not resume after the login")
        items = []
        for line in core.all:
            try:
                v = json.loads(line)
            except ValueError:
                continue
            update = v.get("event", {}).get("update", {}) if v.get("event", {}).get("event") == "conversation.update" else {}
            if update.get("kind") == "item":
                items.append(update["item"]["text"])
        self.assertEqual(items.count("하나"), 1, items)
        self.assert_no_token_in_output()
        output = "".join(core.all)
        for entry in json.loads(http("GET", provider + "/control/state")[2])["log"]:
            if (entry.get("auth") or "").startswith("Bearer "):
                self.assertNotIn(entry["auth"][7:], output)

    def test_a_stream_refused_again_after_its_refresh_asks_for_a_login(self):
        core = self.core
        provider = self.provider()
        self.connected()
        answer = self.mcp("set_connection", {"name": "agentconn", "kind": "oauth", "base_url": provider,
                                             "writable": True, "issuer": self.base, "scopes": "chat"})
        self.assertFalse(answer.get("result", {}).get("isError"), answer)
        window = self.open_window(CHAT_APP)
        login = core.call({"op": "connection.login", "window_id": window, "permission": "ai"}, timeout=60)
        self.assertIn("reply", login, login)
        mark = core.mark()
        for _ in range(100):  # the connection list reaches the core a moment after set_connection
            created = core.call({"op": "conversation.create", "window_id": window, "model": "m1"})
            if created.get("error", {}).get("id") != "CONV_HTTP_PROVIDER_UNAVAILABLE":
                break
            time.sleep(0.1)
        self.assertIn("reply", created, created)
        thread = created["reply"]["thread"]["id"]
        self.assertIsNotNone(core.seen(lambda v: v.get("event", {}).get("event") == "conversation.update", mark),
                             "the thread's event stream never opened")

        # The stream reconnects; its token is refused, the refresh succeeds with a token that is refused too.
        self.settled()
        self.control({"expire_all": True, "refresh_status": 200,
                      "refresh_body": {"access_token": "at-never-accepted", "expires_in": 3600}})
        before = self.log()
        http("POST", provider + "/control/config", {"drop_after": 1})
        mark = core.mark()
        http("POST", provider + "/control/say", {"thread": thread, "text": "하나"})
        stopped = core.seen(lambda v: v.get("event", {}).get("event") == "conversation.error", mark, 60)
        self.assertIsNotNone(stopped, "the stream refused twice did not report it")
        self.assertIn("CONV_STREAM_LOGIN_REQUIRED", json.dumps(stopped), stopped)
        self.assertIn("login_required", json.dumps(stopped), stopped)
        self.assertEqual(self.log()["token_refresh"] - before["token_refresh"], 1)
        # The refused tokens are gone: nothing is sent without a new login.
        asked = core.call({"op": "conversation.get", "window_id": window})
        self.assertEqual(asked.get("error", {}).get("code"), "login_required", asked)
        self.assertEqual(self.log()["token_refresh"] - before["token_refresh"], 1)

        # A new login (the registered client reused) starts the stream again.
        self.control({"expire_all": False, "refresh_status": None})
        http("POST", provider + "/control/say", {"thread": thread, "text": "둘"})
        mark = core.mark()
        login = core.call({"op": "connection.login", "window_id": window, "permission": "ai"}, timeout=60)
        self.assertIn("reply", login, login)
        self.assertEqual(self.log()["register"], 1)
        resumed = core.seen(lambda v: v.get("event", {}).get("event") == "conversation.update" and
                            v["event"]["update"].get("kind") == "item" and
                            v["event"]["update"]["item"].get("text") == "둘", mark, 30)
        self.assertIsNotNone(resumed, "the stream did not start again after the login")
        self.assert_no_token_in_output()

    def chat_thread(self, app):
        """A chat window of `app` logged in through the fake provider, with the thread it created."""
        core = self.core
        provider = self.provider()
        self.connected()
        answer = self.mcp("set_connection", {"name": "agentconn", "kind": "oauth", "base_url": provider,
                                             "writable": True, "issuer": self.base, "scopes": "chat"})
        self.assertFalse(answer.get("result", {}).get("isError"), answer)
        window = self.open_window(app)
        login = core.call({"op": "connection.login", "window_id": window, "permission": "ai"}, timeout=60)
        self.assertIn("reply", login, login)
        for _ in range(100):  # the connection list reaches the core a moment after set_connection
            created = core.call({"op": "conversation.create", "window_id": window, "model": "m1"})
            if created.get("error", {}).get("id") != "CONV_HTTP_PROVIDER_UNAVAILABLE":
                break
            time.sleep(0.1)
        self.assertIn("reply", created, created)
        thread = created["reply"]["thread"]["id"]
        return provider, window, thread

    def test_a_saved_thread_binding_is_checked_against_the_settings(self):
        core = self.core
        provider, window, thread = self.chat_thread(CHAT_APP)
        stored = core.call({"op": "storage.get", "window_id": window, "entry": "thread"})
        self.assertIn("reply", stored, stored)
        saved = stored["reply"]["result"]["content"]
        self.assertEqual(saved["thread_id"], thread, saved)
        self.assertNotIn("attached", saved, saved)

        def with_binding(change, drop=()):
            binding = dict(saved)
            binding.update(change)
            for key in drop:
                binding.pop(key, None)
            now = core.call({"op": "storage.get", "window_id": window, "entry": "thread"})["reply"]["result"]
            written = core.call({"op": "storage.write", "window_id": window, "entry": "thread", "content": binding,
                                 "expected_revision": now["revision"]})
            self.assertIn("reply", written, written)
            got = core.call({"op": "conversation.get", "window_id": window})
            return got.get("error", {}).get("id", "reply" if "reply" in got else "?"), got

        mismatch = "CONV_CONTEXT_SAVED_BINDING_MISMATCH"
        cases = [
            ("by key, another namespace", {"namespace": "other"}, (), mismatch),
            ("by key, another workspace", {"external_key": "ws-elsewhere"}, (), mismatch),
            ("by key, another connection", {"connection": "otherconn"}, (), mismatch),
            ("by key, no connection", {}, ("connection",), mismatch),
            ("attached, another connection", {"attached": True, "connection": "otherconn"}, (), mismatch),
            # An attached binding is checked by its connection only.
            ("attached, any namespace and key", {"attached": True, "namespace": "x/attached", "external_key": thread},
             (), "reply"),
            ("attached, a thread the provider does not know", {"attached": True, "thread_id": "t-unknown"}, (),
             "CONV_CONTEXT_ATTACHED_NOT_FOUND"),
            ("by key, the key's thread is another", {"thread_id": "t-other"}, (),
             "CONV_CONTEXT_ADOPTED_THREAD_MISMATCH"),
            ("no thread id", {}, ("thread_id",), "CONV_CONTEXT_THREAD_ENTRY_INVALID"),
            ("not attached when attached is false", {"attached": False, "namespace": "other"}, (), mismatch),
            ("as it was saved", {}, (), "reply"),
        ]
        for name, change, drop, want in cases:
            got, reply = with_binding(change, drop)
            self.assertEqual(got, want, "%s: %s" % (name, reply))
            if got == mismatch:
                self.assertEqual(reply["error"]["code"], "binding_conflict", reply)
            if want == "CONV_CONTEXT_ADOPTED_THREAD_MISMATCH":
                self.assertEqual(reply["error"]["details"], ["saved_thread: t-other", "returned_thread: " + thread])

    def test_a_by_key_thread_the_provider_lost_is_adopted_again(self):
        core = self.core
        app = json.loads(json.dumps(CHAT_APP))  # "attached" may be stored as text in this app
        app["storage"]["entries"][0]["schema"]["properties"]["attached"] = {"type": "string"}
        provider, window, thread = self.chat_thread(app)
        saved = core.call({"op": "storage.get", "window_id": window, "entry": "thread"})["reply"]["result"]

        def calls():
            log = json.loads(http("GET", provider + "/control/state")[2])["log"]
            return [(e["method"], e["path"], e["query"]) for e in log]

        def config(settings):
            http("POST", provider + "/control/config", settings)

        not_found = [404, json.dumps({"error": {"code": "not_found", "message": "gone"}})]
        adoption = ("PUT", "/agent/threads/by-key/adoption", {"key": saved["content"]["external_key"],
                                                              "namespace": "chat"})
        # The key no longer finds the thread: it is adopted once by its saved id, and the binding stays.
        config({"overrides": {"GET /agent/threads/by-key": [not_found]}})
        before = len(calls())
        got = core.call({"op": "conversation.get", "window_id": window})
        self.assertIn("reply", got, got)
        self.assertEqual(got["reply"]["thread"]["id"], thread, got)
        self.assertEqual([c for c in calls()[before:] if c[1].endswith("/adoption")], [adoption])
        after = core.call({"op": "storage.get", "window_id": window, "entry": "thread"})["reply"]["result"]
        self.assertEqual(after, saved)
        # Neither the key nor the adoption finds it.
        config({"overrides": {"GET /agent/threads/by-key": [not_found],
                              "PUT /agent/threads/by-key/adoption": [not_found]}})
        before = len(calls())
        got = core.call({"op": "conversation.get", "window_id": window})
        self.assertEqual(got.get("error", {}).get("id"), "CONV_CONTEXT_ADOPTION_NOT_FOUND", got)
        self.assertEqual(got["error"]["code"], "not_found", got)
        self.assertEqual([c for c in calls()[before:] if c[1].endswith("/adoption")], [adoption])
        config({"overrides": {}})
        # A model list the provider does not give is reported as such.
        config({"overrides": {"GET /agent/models": [not_found]}})
        switched = core.call({"op": "conversation.switch", "window_id": window, "model": "m2"})
        self.assertEqual(switched.get("error", {}).get("id"), "CONV_CONTEXT_MODELS_MISSING", switched)
        self.assertEqual(switched["error"]["code"], "not_found", switched)
        config({"overrides": {}})
        self.assertEqual([c for c in calls() if c[1] == "/agent/models"][-1], ("GET", "/agent/models",
                                                                              {"profile": "default"}))
        # "attached" given as text is a by-key binding, checked against the namespace like any other.
        binding = dict(saved["content"], attached="true", namespace="other")
        written = core.call({"op": "storage.write", "window_id": window, "entry": "thread", "content": binding,
                             "expected_revision": saved["revision"]})
        self.assertIn("reply", written, written)
        before = len(calls())
        got = core.call({"op": "conversation.get", "window_id": window})
        self.assertEqual(got.get("error", {}).get("id"), "CONV_CONTEXT_SAVED_BINDING_MISMATCH", got)
        self.assertEqual([c for c in calls()[before:] if "/threads" in c[1]], [])

if __name__ == "__main__":
    if not (QV_CORE and os.path.exists(QV_CORE)):
        print("qv-core is not built", file=sys.stderr)
        sys.exit(77)
    unittest.main(verbosity=2)
