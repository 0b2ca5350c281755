// What the end-to-end cases share: waiting for a condition, asking the core, booting the page, putting an app
// in the catalogue (imported through the core, or uploaded by an agent with the MCP client) and opening its
// window from the launcher as a person would.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

/**
 * Polls `check` every 100 ms until it gives a truthy value, which it returns. An error thrown by the check
 * fails at once, unless `retryErrors` is set: then it counts as "not yet" and the last one is reported when
 * the time is up.
 */
export async function until(check, what, timeout = 15_000, { retryErrors = false } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      if (!retryErrors) throw e;
      last = e;
    }
    if (Date.now() > end) throw new Error("timed out waiting for " + what + (last ? ": " + last.message : ""));
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** One request to the core's HTTP transport; the parsed answer. */
export async function core(shell, request) {
  const r = await fetch(shell.base.replace(/\/$/, "") + "/core", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(request) });
  return r.json();
}

export const snapshot = async (shell) => (await core(shell, { op: "state.get" })).snapshot;

/** The shared state of the window of an app, or {} while there is none. */
export async function windowState(shell, appId) {
  const state = await core(shell, { op: "state.get" });
  const windows = (state.snapshot ?? state).shared?.windows ?? [];
  return windows.find((w) => w.app_id === appId)?.state ?? {};
}

/** Opens the page and waits for the desktop. */
export async function boot(page, shell) {
  await page.goto(shell.pageUrl);
  await page.locator(".qv-shell-bar .qv-desktop-tab").first().waitFor();
}

/** Opens the app named `name` from the launcher; its window. */
export async function openFromLauncher(page, name) {
  await page.getByRole("button", { name: /^앱 열기/ }).click();
  await page.getByRole("dialog", { name: "앱 열기" }).getByRole("button", { name }).click();
  const win = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: name }) }).first();
  await win.waitFor();
  return win;
}

// the id of the app window's content
const windowIdOf = (win) => win.locator("[data-window-id]").first().getAttribute("data-window-id");

/** Puts an app definition in the catalogue through the core. */
export async function importApp(shell, definition) {
  const imported = await core(shell, { op: "app.import", definition_json: JSON.stringify(definition) });
  assert.equal(imported.op, "app.import", JSON.stringify(imported));
}

/** Imports the app through the core and opens it from the launcher; its window and the window's id. */
export async function importAndOpen(page, shell, definition) {
  await importApp(shell, definition);
  const win = await openFromLauncher(page, definition.name);
  return { win, windowId: await windowIdOf(win) };
}

/**
 * Maximizes the window and waits until it is drawn maximised: the press only asks the core, and the window
 * takes its new size once the core's answer comes back.
 */
export async function maximize(win) {
  await win.getByRole("button", { name: "창 최대화" }).click();
  await until(async () => (await win.getAttribute("data-maximized")) === "true", "the window drawn maximised");
}

/** Maximizes the window and shares it with agents. */
export async function shareWindow(win) {
  await maximize(win);
  await win.getByRole("button", { name: "같이 보기", exact: true }).click();
  await win.getByRole("button", { name: "같이 보기 끄기" }).waitFor();
}

const orchestratorToken = (shell) => readFileSync(join(shell.dir, "local-orchestrator.token"), "utf8").trim();

/**
 * An agent on the local server's MCP endpoint, through the official MCP client. `call` answers
 * { error, body, reply }: whether the tool failed, its text parsed as JSON where it is JSON, and the reply.
 */
export async function connectAgent(shell, name = "page-e2e-agent") {
  const { Client } = await import("@modelcontextprotocol/sdk/client/index.js");
  const { StreamableHTTPClientTransport } = await import("@modelcontextprotocol/sdk/client/streamableHttp.js");
  const { snapshot } = await core(shell, { op: "state.get" });
  const client = new Client({ name, version: "1.0.0" });
  await client.connect(new StreamableHTTPClientTransport(new URL(snapshot.link.server_url + "/mcp"), { requestInit: { headers: { Authorization: `Bearer ${orchestratorToken(shell)}` } } }));
  const call = async (tool, args) => {
    const reply = await client.callTool({ name: tool, arguments: args });
    const text = reply.content?.find((c) => c.type === "text")?.text ?? "";
    let body;
    try {
      body = JSON.parse(text);
    } catch {
      body = text;
    }
    return { error: reply.isError === true, body, reply };
  };
  return { client, call, close: () => client.close() };
}

/** The agent uploads the assets and then the app, without opening it. */
export async function agentUpload(agent, definition, assets = []) {
  for (const a of assets) {
    const r = await agent.call("upload_asset", a);
    assert.equal(r.error, false, "upload_asset: " + JSON.stringify(r.body));
  }
  const uploaded = await agent.call("upload_app", { definition, open: false });
  assert.equal(uploaded.error, false, "upload_app: " + JSON.stringify(uploaded.body));
}

/** Uploads the assets and then the app as an agent that leaves afterwards. */
export async function uploadApp(shell, definition, assets = []) {
  const agent = await connectAgent(shell, "page-e2e");
  try {
    await agentUpload(agent, definition, assets);
  } finally {
    await agent.close();
  }
}

/** An asset of text to upload with `upload_asset`. */
export const asset = (id, format, text) => ({
  id,
  version: 1,
  format,
  sha256: createHash("sha256").update(text, "utf8").digest("hex"),
  source: "e2e",
  license: "CC0",
  data_base64: Buffer.from(text, "utf8").toString("base64"),
});

/** One tool call on the local server's MCP endpoint in plain HTTP requests. */
export async function mcpCall(server, token, tool, args) {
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

/** Writes a stored login with an access token for the connection `name` into a data folder before the shell starts. */
export function writeLogin(dir, name, accessToken) {
  writeFileSync(
    join(dir, "logins.json"),
    JSON.stringify({ [name]: { issuer: "http://127.0.0.1:9", client_id: null, redirect_port: null, access_token: accessToken, refresh_token: null, expires_at: null } }),
  );
}

/** Once the link is connected, stores the connection `name` to `baseUrl` on the local server; the state then. */
export async function setConnection(shell, name, baseUrl) {
  const state = await until(
    async () => {
      const s = await core(shell, { op: "state.get" });
      return s.snapshot?.link?.state === "connected" && s;
    },
    "a connected link",
    15_000,
  );
  await mcpCall(state.snapshot.link.server_url, orchestratorToken(shell), "set_connection", { name, kind: "oauth", base_url: baseUrl, writable: true, issuer: "http://127.0.0.1:9" });
  return state;
}

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

/** A PNG of width × height; `colour` is an [r, g, b] or gives one for a column x. */
export function png(width, height, colour) {
  const at = typeof colour === "function" ? colour : () => colour;
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set(at(x), 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr), chunk("IDAT", deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]);
}

/** A computed colour ("rgb(r, g, b)", "rgba(...)" or "color(srgb r g b / a)") as its channels from 0 to 1 and its alpha. */
export function channels(text) {
  const n = text.match(/[\d.]+/g).map(Number);
  const srgb = text.startsWith("color(");
  const [r, g, b] = n.slice(0, 3).map((v) => (srgb ? v : v / 255));
  return { rgb: [r, g, b], alpha: n.length > 3 ? n[3] : 1 };
}

/** The contrast ratio of two opaque colours. */
export function contrast(a, b) {
  const lum = (text) => {
    const [r, g, b] = channels(text).rgb.map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}
