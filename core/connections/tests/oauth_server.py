#!/usr/bin/env python3
"""An OAuth 2.0 authorization server and a protected API on 127.0.0.1, for the tests.

It speaks what the shell's login expects: metadata at /.well-known/oauth-authorization-server, dynamic
client registration at /register, the authorization endpoint /authorize (answered with a redirect to the
client's loopback address, as a consenting user would), the token endpoint /token (authorization code
with PKCE S256, and the refresh-token grant), an API under /api that wants a bearer token, and
/introspect?token=T ({"active": true|false}) for other test servers that take its tokens.

Tests steer it through POST /control (a JSON object of settings, below) and read what happened from
GET /log. The first line on standard output is the port.

Settings (all optional):
  methods               code_challenge_methods_supported (default ["S256"])
  drop_metadata_member  a member left out of the metadata
  metadata_status       the status of the metadata answer (default 200)
  expires_in            the lifetime of issued access tokens (default 3600; null: none sent)
  refresh_status/refresh_body  a fixed answer of the refresh grant
  exchange_status/exchange_body a fixed answer of the code exchange
  register_status       the status of the registration answer
  redirect_error        the error the authorization endpoint sends back instead of a code
  send_refresh_token    whether tokens come with a refresh token (default true)
  expire_all            makes every issued access token refused from now on
  revoke_all            forgets every token (access and refresh)
"""

import base64
import hashlib
import json
import secrets
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
SETTINGS = {}
CLIENTS = {}        # client_id -> registration
CODES = {}          # code -> {client_id, redirect_uri, challenge, scope}
ACCESS = {}         # access token -> client_id
REFRESH = {}        # refresh token -> client_id
LOG = {"metadata": 0, "register": 0, "authorize": 0, "token_code": 0, "token_refresh": 0, "api": 0,
       "api_refused": 0, "bodies": [], "registrations": [], "authorize_queries": [], "api_auth": []}


def setting(name, default=None):
    with LOCK:
        return SETTINGS.get(name, default)


def issue(client_id):
    access = "at-" + secrets.token_urlsafe(16)
    refresh = "rt-" + secrets.token_urlsafe(16)
    with LOCK:
        ACCESS[access] = client_id
        if SETTINGS.get("send_refresh_token", True):
            REFRESH[refresh] = client_id
    answer = {"access_token": access, "token_type": "Bearer"}
    expires = setting("expires_in", 3600)
    if expires is not None:
        answer["expires_in"] = expires
    if setting("send_refresh_token", True):
        answer["refresh_token"] = refresh
    return answer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=None, headers=None, raw=None):
        data = raw if raw is not None else (b"" if body is None else json.dumps(body).encode())
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if raw is None and body is not None:
            self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def base(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        if url.path == "/.well-known/oauth-authorization-server":
            with LOCK:
                LOG["metadata"] += 1
            doc = {"issuer": self.base(), "authorization_endpoint": self.base() + "/authorize?tenant=t1",
                   "token_endpoint": self.base() + "/token", "registration_endpoint": self.base() + "/register",
                   "code_challenge_methods_supported": setting("methods", ["S256"])}
            drop = setting("drop_metadata_member")
            if drop:
                doc.pop(drop, None)
            doc.update(setting("metadata_extra", {}))
            return self.reply(setting("metadata_status", 200), doc)
        if url.path == "/authorize":
            with LOCK:
                LOG["authorize"] += 1
                LOG["authorize_queries"].append(url.query)
            client = CLIENTS.get(query.get("client_id"))
            redirect = query.get("redirect_uri", "")
            if client is None or redirect not in client["redirect_uris"]:
                return self.reply(400, {"error": "invalid_request"})
            target = {"state": query.get("state", "")}
            error = setting("redirect_error")
            if error:
                target["error"] = error
            else:
                code = secrets.token_urlsafe(12)
                with LOCK:
                    CODES[code] = {"client_id": query["client_id"], "redirect_uri": redirect,
                                   "challenge": query.get("code_challenge"), "method": query.get("code_challenge_method"),
                                   "resource": query.get("resource")}
                target["code"] = code
            return self.reply(302, None, {"Location": redirect + "?" + urllib.parse.urlencode(target)})
        if url.path == "/introspect":
            with LOCK:
                active = query.get("token", "") in ACCESS and not SETTINGS.get("expire_all")
            return self.reply(200, {"active": active})
        if url.path == "/log":
            with LOCK:
                return self.reply(200, LOG)
        if url.path.startswith("/api/"):
            auth = self.headers.get("Authorization", "")
            with LOCK:
                LOG["api"] += 1
                LOG["api_auth"].append(auth)
                known = auth.startswith("Bearer ") and auth[7:] in ACCESS and not SETTINGS.get("expire_all")
                if not known:
                    LOG["api_refused"] += 1
            if not known:
                return self.reply(401, {"error": "invalid_token"})
            return self.reply(200, {"path": url.path, "query": query})
        return self.reply(404, {"error": "not_found"})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        raw = self.body()
        if url.path == "/control":
            change = json.loads(raw or b"{}")
            with LOCK:
                SETTINGS.update(change)
                if change.get("revoke_all"):
                    ACCESS.clear()
                    REFRESH.clear()
                    SETTINGS.pop("revoke_all", None)
            return self.reply(200, {})
        if url.path == "/register":
            with LOCK:
                LOG["register"] += 1
                LOG["registrations"].append(raw.decode())
            status = setting("register_status", 201)
            if status >= 300:
                return self.reply(status, {"error": "invalid_client_metadata"})
            reg = json.loads(raw)
            client_id = "client-" + secrets.token_hex(4)
            with LOCK:
                CLIENTS[client_id] = reg
            return self.reply(status, {"client_id": client_id, "client_secret": "never-used"})
        if url.path == "/token":
            form = dict(urllib.parse.parse_qsl(raw.decode()))
            grant = form.get("grant_type")
            with LOCK:
                LOG["bodies"].append(raw.decode())
            if grant == "authorization_code":
                with LOCK:
                    LOG["token_code"] += 1
                fixed = setting("exchange_status")
                if fixed:
                    return self.reply(fixed, setting("exchange_body", {}))
                with LOCK:
                    code = CODES.pop(form.get("code", ""), None)  # single use
                if code is None or code["client_id"] != form.get("client_id") or \
                        code["redirect_uri"] != form.get("redirect_uri"):
                    return self.reply(400, {"error": "invalid_grant"})
                verifier = form.get("code_verifier", "")
                digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
                if code["method"] != "S256" or digest != code["challenge"] or len(verifier) < 43:
                    return self.reply(400, {"error": "invalid_grant"})
                return self.reply(200, issue(form["client_id"]))
            if grant == "refresh_token":
                with LOCK:
                    LOG["token_refresh"] += 1
                fixed = setting("refresh_status")
                if fixed:
                    return self.reply(fixed, setting("refresh_body", {}))
                with LOCK:
                    owner = REFRESH.pop(form.get("refresh_token", ""), None)
                if owner is None or owner != form.get("client_id"):
                    return self.reply(400, {"error": "invalid_grant"})
                with LOCK:
                    SETTINGS.pop("expire_all", None)
                return self.reply(200, issue(owner))
            return self.reply(400, {"error": "unsupported_grant_type"})
        return self.reply(404, {"error": "not_found"})


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
