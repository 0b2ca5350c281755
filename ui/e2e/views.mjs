// End-to-end cases of parts of app windows that come and go: blocks that are not shown let their data
// sleep, long repeats and option lists draw only the rows in view, tree items move by drag and drop.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";

async function until(check, what, timeout = 10_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function core(shell, request) {
  const r = await fetch(shell.base.replace(/\/$/, "") + "/core", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(request) });
  return r.json();
}

async function openApp(page, shell, app) {
  await page.goto(shell.pageUrl);
  await page.locator(".qv-shell-bar .qv-desktop-tab").first().waitFor();
  const imported = await core(shell, { op: "app.import", definition_json: JSON.stringify(app) });
  assert.equal(imported.op, "app.import", JSON.stringify(imported));
  await page.getByRole("button", { name: /^앱 열기/ }).click();
  await page.getByRole("dialog", { name: "앱 열기" }).getByRole("button", { name: app.name }).click();
  const win = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: app.name }) }).first();
  await win.waitFor();
  const windowId = await win.locator("[data-window-id]").first().getAttribute("data-window-id");
  return { win, windowId };
}

// one tool call on the local server's MCP endpoint
async function mcpCall(server, token, tool, args) {
  const headers = { authorization: "Bearer " + token, accept: "application/json, text/event-stream", "content-type": "application/json" };
  const init = await fetch(server + "/mcp", {
    method: "POST",
    headers,
    body: JSON.stringify({ jsonrpc: "2.0", id: 0, method: "initialize", params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "e2e", version: "1" } } }),
  });
  const session = init.headers.get("mcp-session-id");
  await init.text();
  const r = await fetch(server + "/mcp", {
    method: "POST",
    headers: session ? { ...headers, "mcp-session-id": session } : headers,
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "tools/call", params: { name: tool, arguments: args } }),
  });
  const text = await r.text();
  assert.ok(!text.includes('"isError":true') && text !== "", tool + ": " + text);
}

const TOKEN = "tok-e2e-views";

// a connection's server on a loopback port that counts how often it is asked, and the connection's login
async function prepareCounter(dir) {
  const counter = { hits: 0 };
  const server = createServer((req, res) => {
    if (req.url?.startsWith("/tick")) counter.hits++;
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({ n: counter.hits }));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  writeFileSync(
    join(dir, "logins.json"),
    JSON.stringify({ tickconn: { issuer: "http://127.0.0.1:9", client_id: null, redirect_port: null, access_token: TOKEN, refresh_token: null, expires_at: null } }),
  );
  return { counter, url: "http://127.0.0.1:" + server.address().port, cleanup: () => server.close() };
}

// A request read again every ten seconds, shown only on the first tab.
const TICK_APP = {
  id: "e2e-sleeping-tab",
  name: "쉬는 탭",
  requires: { blocks: 26, modules: { connection: 2 } },
  permissions: [{ module: "connection", id: "c", connection: "tickconn", access: "read", label: "세는 곳" }],
  sources: { tick: { kind: "request", permission: "c", path: "/tick", refresh_secs: 10 } },
  ui: {
    type: "tabs",
    tabs: [
      { label: "읽기", child: { type: "text", value: { expr: "$string($data.tick.n)" } } },
      { label: "다른 일", child: { type: "text", value: "여기는 아무것도 읽지 않습니다" } },
    ],
  },
};

export const tests = [
  {
    name: "a source read only by a hidden tab stops reloading until the tab shows again",
    modes: ["browser"],
    prepare: prepareCounter,
    async run({ page, shell, prepared, shot }) {
      const reports = [];
      page.on("request", (r) => {
        const body = r.postData();
        if (body && body.includes('"data.dormant"')) reports.push(JSON.parse(body));
      });
      await page.goto(shell.pageUrl);
      const state = await until(async () => {
        const s = await core(shell, { op: "state.get" });
        return s.snapshot?.link?.state === "connected" && s;
      }, "a connected link");
      const token = readFileSync(join(shell.dir, "local-orchestrator.token"), "utf8").trim();
      await mcpCall(state.snapshot.link.server_url, token, "set_connection", { name: "tickconn", kind: "oauth", base_url: prepared.url, writable: true, issuer: "http://127.0.0.1:9" });
      const { win, windowId } = await openApp(page, shell, TICK_APP);
      const shown = win.locator('[data-qv-block="/ui/tabs/0/child"]');
      // the connection may reach the core a moment after the server stored it
      await until(async () => {
        if (/^\d+$/.test((await shown.textContent()) ?? "")) return true;
        await core(shell, { op: "data.refresh", window_id: windowId, sources: ["tick"] });
        return false;
      }, "the first answer", 20_000);
      // while shown, the source is asked again on its own
      const first = prepared.counter.hits;
      await until(async () => (await shown.textContent()) === String(first + 1), "the timed reload of a shown source", 15_000);

      await win.getByRole("tab", { name: "다른 일" }).click();
      await until(() => reports.length > 0, "the page's report of the hidden tab");
      assert.deepEqual(reports.at(-1), { op: "data.dormant", window_id: windowId, dormant: ["/ui/tabs/0"] });
      const asleep = prepared.counter.hits;
      // more than one reload period passes without a call
      await new Promise((r) => setTimeout(r, 13_000));
      assert.equal(prepared.counter.hits, asleep, "a source only a hidden tab reads was asked again");
      await shot("sleeping-tab");

      // showing the tab again wakes the overdue source at once
      await win.getByRole("tab", { name: "읽기" }).click();
      await until(async () => (await shown.textContent()) === String(asleep + 1), "the overdue reload after waking", 5_000);
      assert.deepEqual(reports.at(-1).dormant, ["/ui/tabs/1"]);
    },
  },
];
