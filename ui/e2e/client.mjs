// End-to-end cases of apps' own code: a client script in its hidden frame publishing outputs, a frame that
// stops answering and is started again, and an HTML page in a sandbox block talking to its window. The apps
// and their assets are uploaded with the official MCP client, as an agent does.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { asset, boot, core, openFromLauncher, setConnection, until, uploadApp, writeLogin } from "./helpers.mjs";

async function openApp(page, shell, definition, assets) {
  await boot(page, shell);
  await uploadApp(shell, definition, assets);
  return openFromLauncher(page, definition.name);
}

const block = (win, pointer) => win.locator(`[data-qv-block="${pointer}"]`);

// The client keeps a count; "멈추기" keeps its frame busy for twelve seconds, so that it answers nothing.
const COUNTER_SCRIPT = `
const q = window.quorvellanta;
let n = 0;
q.publish({ count: "시작함" });
q.handle("bump", () => { n += 1; q.publish({ count: "눌림 " + n }); });
q.handle("freeze", () => { const end = Date.now() + 12000; while (Date.now() < end) {} });
`;

const COUNTER = {
  id: "e2e-client-counter",
  name: "클라이언트 셈",
  requires: { blocks: 71, modules: { client: 7, assets: 1 } },
  permissions: [],
  assets: [{ id: "counter-client", version: 1 }],
  client: { runtime: "javascript", entry: { id: "counter-client", version: 1 }, outputs: { count: { default: "준비 중" } }, actions: ["bump", "freeze"] },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { client: "count" } },
      { type: "button", label: "하나 더", on_click: { client: "bump" } },
      { type: "button", label: "멈추기", on_click: { client: "freeze" } },
    ],
  },
};

const SANDBOX_HTML = `<!doctype html><html><body>
<p>샌드박스 안 <span id="n">1</span></p>
<button id="hello" onclick="window.quorvellanta.setState('greeting', '안녕 ' + document.getElementById('n').textContent)">인사하기</button>
<a id="away" href="https://example.com/">밖으로</a>
<p id="seen">상태 없음</p>
<input id="note" aria-label="메모" value="바꿀 글">
<svg width="160" height="32"><a id="drawn" href="#seen"><text x="4" y="22">그림 속 고리</text></a></svg>
<p id="link">고리 그대로</p>
<script>
window.addEventListener("click", function (e) { if (e.target.closest && e.target.closest("#drawn")) document.getElementById("link").textContent = e.defaultPrevented ? "고리 막힘" : "고리 열림"; });
window.quorvellanta.onStateChange(function (s) { document.getElementById("seen").textContent = "상태: " + (s.greeting || ""); });
</script>
</body></html>`;

const SANDBOX = {
  id: "e2e-sandbox",
  name: "샌드박스 인사",
  requires: { blocks: 71, modules: { assets: 1 } },
  permissions: [],
  state: { greeting: "" },
  assets: [{ id: "hello-page", version: 1 }],
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { state: "greeting" } },
      { type: "sandbox", asset: "hello-page", state_keys: ["greeting"], title: "인사 페이지", height: 240 },
    ],
  },
};

// The client opens a socket through its realtime permission; the connection "feed" is not set up on this
// machine, so the open travels frame -> page -> core and its refusal comes back as the socket's error and
// close events. Addresses that are not paths are refused in the frame itself.
const REALTIME_SCRIPT = `
const q = window.quorvellanta;
const Socket = q.connection.webSocketConstructor("live");
let bad = "";
try { new Socket("https://elsewhere.example/x?token=1"); } catch (e) { bad = e.name + " " + e.id; }
q.publish({ bad });
const s = new Socket("/updates");
s.onerror = (e) => q.publish({ error: (e.error && e.error.id) || "error" });
s.onclose = (e) => q.publish({ closed: "닫힘 " + e.code });
`;

const REALTIME = {
  id: "e2e-client-realtime",
  name: "실시간 연결",
  requires: { blocks: 71, modules: { client: 7, assets: 1, connection: 4 } },
  permissions: [{ module: "connection", id: "live", connection: "feed", access: "readwrite", label: "소식" }],
  assets: [{ id: "realtime-client", version: 1 }],
  client: {
    runtime: "javascript",
    entry: { id: "realtime-client", version: 1 },
    realtime_permissions: ["live"],
    outputs: { bad: { default: "" }, error: { default: "" }, closed: { default: "" } },
  },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { client: "bad" } },
      { type: "text", value: { client: "error" } },
      { type: "text", value: { client: "closed" } },
    ],
  },
};

const ECHO_TOKEN = "tok-e2e-realtime";

// One WebSocket frame from the server (never masked, never fragmented).
function socketFrame(opcode, payload) {
  const n = payload.length;
  const head = n < 126 ? Buffer.from([0x80 | opcode, n]) : n < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
  if (n >= 126 && n < 65536) {
    head[0] = 0x80 | opcode;
    head[1] = 126;
    head.writeUInt16BE(n, 2);
  } else if (n >= 65536) {
    head[0] = 0x80 | opcode;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(n), 2);
  }
  return Buffer.concat([head, payload]);
}

// A WebSocket server on a loopback port that answers every text or binary message with the same message,
// a ping with a pong and a close with the same close; it keeps the path and the Authorization header of
// every upgrade. The connection "feed" gets a stored login with the token the server expects.
async function prepareEcho(dir) {
  const upgrades = [];
  const server = createServer((req, res) => {
    res.writeHead(404);
    res.end();
  });
  server.on("upgrade", (req, socket) => {
    upgrades.push({ path: req.url, authorization: req.headers.authorization });
    if (req.headers.authorization !== "Bearer " + ECHO_TOKEN) {
      socket.end("HTTP/1.1 401 Unauthorized\r\ncontent-length: 0\r\n\r\n");
      return;
    }
    const accept = createHash("sha1")
      .update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
      .digest("base64");
    socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
    let buffered = Buffer.alloc(0);
    socket.on("error", () => undefined);
    socket.on("data", (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      while (buffered.length >= 2) {
        const opcode = buffered[0] & 0x0f;
        let length = buffered[1] & 0x7f;
        let at = 2;
        if (length === 126) {
          if (buffered.length < 4) return;
          length = buffered.readUInt16BE(2);
          at = 4;
        } else if (length === 127) {
          if (buffered.length < 10) return;
          length = Number(buffered.readBigUInt64BE(2));
          at = 10;
        }
        const masked = (buffered[1] & 0x80) !== 0;
        if (buffered.length < at + (masked ? 4 : 0) + length) return;
        const mask = masked ? buffered.subarray(at, at + 4) : null;
        if (masked) at += 4;
        const payload = Buffer.from(buffered.subarray(at, at + length));
        if (mask) for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
        buffered = buffered.subarray(at + length);
        if (opcode === 0x8) {
          socket.end(socketFrame(0x8, payload.subarray(0, 2)));
          return;
        }
        if (opcode === 0x9) socket.write(socketFrame(0xa, payload));
        else if (opcode === 0x1 || opcode === 0x2) socket.write(socketFrame(opcode, payload));
      }
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  writeLogin(dir, "feed", ECHO_TOKEN);
  return {
    url: "http://127.0.0.1:" + server.address().port,
    upgrades,
    cleanup: () => {
      server.closeAllConnections?.();
      server.close();
    },
  };
}

// The client sends a text over its socket, then three bytes, and shows what comes back; after both echoes
// it closes the socket. A socket that closes before it opened is tried again a little later: the
// connection may reach the core a moment after the local server stored it.
const ECHO_SCRIPT = `
const q = window.quorvellanta;
const Socket = q.connection.webSocketConstructor("live");
let opened = false;
function connect(tries) {
  const s = new Socket("/echo");
  s.onopen = () => {
    opened = true;
    s.send("안녕, 메아리");
  };
  s.onmessage = (e) => {
    if (typeof e.data === "string") {
      q.publish({ echo: "받음: " + e.data });
      s.send(new Uint8Array([1, 2, 250]));
    } else {
      q.publish({ bytes: "바이트 " + Array.from(new Uint8Array(e.data)).join(",") });
      s.close(1000, "다 받음");
    }
  };
  s.onerror = (e) => q.publish({ error: (e.error && e.error.id) || "error" });
  s.onclose = (e) => {
    q.publish({ closed: "닫힘 " + e.code + (e.wasClean ? " 정상" : "") });
    if (!opened && tries > 0) setTimeout(() => connect(tries - 1), 500);
  };
}
connect(40);
`;

const ECHO = {
  ...REALTIME,
  id: "e2e-client-echo",
  name: "메아리 연결",
  assets: [{ id: "echo-client", version: 1 }],
  client: { ...REALTIME.client, entry: { id: "echo-client", version: 1 }, outputs: { echo: { default: "" }, bytes: { default: "" }, error: { default: "" }, closed: { default: "" } } },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { client: "echo" } },
      { type: "text", value: { client: "bytes" } },
      { type: "text", value: { client: "error" } },
      { type: "text", value: { client: "closed" } },
    ],
  },
};

async function openEcho(page, shell, prepared) {
  await boot(page, shell);
  await setConnection(shell, "feed", prepared.url);
  return openApp(page, shell, ECHO, [asset("echo-client", "javascript", ECHO_SCRIPT)]);
}

// Client code and a sandbox page that keep their data in app storage, written for the first time by a press.
// The sandbox page is told of changes made elsewhere but never takes them in.
const KEEPER_SCRIPT = `
const q = window.quorvellanta;
q.handle("keep", async () => {
  try {
    await q.setStorage("log", ["첫 기록"]);
    await q.setStorage("log", ["첫 기록", "둘째 기록"]);
    q.publish({ kept: "저장함" });
  } catch (e) {
    q.publish({ kept: "실패 " + e.id });
  }
});
`;

const KEEPER_HTML = `<!doctype html><html><body>
<button id="write" onclick="write1()">적기</button>
<p id="said">아직</p>
<script>
window.quorvellanta.onStorageChange("memo", function () { return false; });
function write1() {
  window.quorvellanta.setStorage("memo", ["샌드박스 " + Date.now()]).then(
    function () { document.getElementById("said").textContent = "적음"; },
    function (e) { document.getElementById("said").textContent = "실패 " + e.id; });
}
</script>
</body></html>`;

const KEEPER = {
  id: "e2e-client-keeper",
  name: "기록 보관",
  requires: { blocks: 71, modules: { client: 7, assets: 1, storage: 1 } },
  permissions: [],
  storage: {
    entries: [
      { id: "log", key: "log", kind: "json", schema: { type: "array", items: { type: "string" } }, default: [], label: "기록", presentation: "hidden" },
      { id: "memo", key: "memo", kind: "json", schema: { type: "array", items: { type: "string" } }, default: [], label: "메모", presentation: "hidden" },
    ],
  },
  assets: [
    { id: "keeper-client", version: 1 },
    { id: "keeper-page", version: 1 },
  ],
  client: { runtime: "javascript", entry: { id: "keeper-client", version: 1 }, storage_entries: ["log"], outputs: { kept: { default: "없음" } }, actions: ["keep"] },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { client: "kept" } },
      { type: "button", label: "보관하기", on_click: { client: "keep" } },
      { type: "sandbox", asset: "keeper-page", storage_entries: ["memo"], title: "메모 페이지", height: 120 },
    ],
  },
};

// The client answers on a chat channel: what it publishes there shows in the window's chat.
const TALK_SCRIPT = `
const q = window.quorvellanta;
q.chat.publish("talk", { kind: "snapshot", items: [{ id: "hello", kind: "assistant", text: "클라이언트가 인사합니다", attachments: [] }], busy: false, queued: [] });
q.handle("send", () => undefined);
`;

const TALK = {
  id: "e2e-client-talk",
  name: "클라이언트 대화",
  requires: { blocks: 71, modules: { client: 7, assets: 1 } },
  permissions: [],
  assets: [{ id: "talk-client", version: 1 }],
  client: { runtime: "javascript", entry: { id: "talk-client", version: 1 }, channels: ["talk"], actions: ["send", "cancel", "attach"] },
  ui: { type: "chat", client: { channel: "talk", on_send: "send", on_cancel: "cancel", on_attachment: "attach" } },
};

export const tests = [
  {
    name: "client code publishes outputs, stops answering, and starts again",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, COUNTER, [asset("counter-client", "javascript", COUNTER_SCRIPT)]);
      const text = block(win, "/ui/children/0");
      await text.getByText("시작함").waitFor();
      await win.getByRole("button", { name: "하나 더" }).click();
      await text.getByText("눌림 1").waitFor();
      assert.equal(await page.locator(".qv-client-frames iframe[sandbox='allow-scripts']").count(), 1);
      await shot("client-output");

      await win.getByRole("button", { name: "멈추기" }).click();
      const notice = win.getByRole("alert").filter({ hasText: "앱이 응답하지 않아 실행을 멈췄습니다" });
      await notice.waitFor({ timeout: 20_000 });
      assert.equal(await page.locator(".qv-client-frames iframe").count(), 0, "the stopped frame is removed");
      await shot("client-unresponsive");
      await notice.getByRole("button", { name: "다시 시작" }).click();
      await text.getByText("시작함").waitFor();
      await win.getByRole("button", { name: "하나 더" }).click();
      await text.getByText("눌림 1").waitFor();
      assert.equal(await win.getByRole("alert").count(), 0);
    },
  },
  {
    name: "what client code publishes on its chat channel shows in the window's chat",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, TALK, [asset("talk-client", "javascript", TALK_SCRIPT)]);
      await win.getByText("클라이언트가 인사합니다").waitFor();
      await shot("client-chat");
    },
  },
  {
    name: "a sandbox block runs its page and talks to its window",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, SANDBOX, [asset("hello-page", "html", SANDBOX_HTML)]);
      const frame = page.frameLocator('iframe[title="인사 페이지"]');
      await frame.getByText("샌드박스 안").waitFor();
      assert.equal(await frame.locator("#away").getAttribute("href"), null, "outside addresses are removed");
      await frame.getByRole("button", { name: "인사하기" }).click();
      await block(win, "/ui/children/0").getByText("안녕 1").waitFor();
      await frame.getByText("상태: 안녕 1").waitFor();
      // a link of a drawing does not lead away either
      await frame.getByText("그림 속 고리").click();
      await frame.getByText(/^고리 (막힘|열림)$/).waitFor();
      assert.equal(await frame.locator("#link").textContent(), "고리 막힘");
      const sandbox = win.locator('[data-qv-block-type="sandbox"]');
      assert.equal(await sandbox.locator("iframe").getAttribute("sandbox"), "allow-scripts allow-downloads allow-modals");
      // a right click on a field inside the frame opens the page's menu, whose commands the frame carries out.
      // Over a frame inside the window's rounded clip the browser asks the page what lies under a press; when the
      // page answers too late (a busy machine) the browser hands the press to the page itself, which offers its
      // own menu of the frame block, the comment entry alone. A person closes that menu and presses again.
      const menu = page.getByRole("menu");
      const labels = () => menu.getByRole("menuitem").evaluateAll((items) => items.map((i) => i.querySelector(".qv-menu-item-label")?.textContent));
      const entries = await until(async () => {
        await frame.locator("#note").click({ button: "right" });
        await menu.waitFor();
        const shown = await labels();
        if (shown.length !== 1 || shown[0] !== "커멘트 달기…") return shown;
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "hidden" });
        return null;
      }, "the frame's menu for its field", 60_000);
      assert.deepEqual(entries, ["잘라내기", "복사", "붙여넣기", "모두 선택"]);
      const selected = () => frame.locator("#note").evaluate((el) => [el.selectionStart, el.selectionEnd].join());
      assert.notEqual(await selected(), "0,4");
      await menu.getByRole("menuitem", { name: "모두 선택" }).click();
      for (let i = 0; i < 50 && (await selected()) !== "0,4"; i++) await new Promise((r) => setTimeout(r, 100));
      assert.equal(await selected(), "0,4", "the frame selected the whole field");
      await shot("sandbox-block");
    },
  },
  {
    name: "client code and a sandbox page save an entry never stored, and a sandbox page does not write over a change it never took in",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, KEEPER, [asset("keeper-client", "javascript", KEEPER_SCRIPT), asset("keeper-page", "html", KEEPER_HTML)]);
      const windowId = await win.locator("[data-window-id]").first().getAttribute("data-window-id");
      const stored = async (entry) => (await core(shell, { op: "storage.get", window_id: windowId, entry })).result;
      // the client's first writes: the entry was never stored
      await block(win, "/ui/children/0").getByText("없음").waitFor();
      await win.getByRole("button", { name: "보관하기" }).click();
      await block(win, "/ui/children/0").getByText(/저장함|실패/).waitFor();
      assert.equal(await block(win, "/ui/children/0").textContent(), "저장함");
      assert.deepEqual((await stored("log")).content, ["첫 기록", "둘째 기록"]);
      // the sandbox page's first write
      const frame = page.frameLocator('iframe[title="메모 페이지"]');
      await frame.getByRole("button", { name: "적기" }).click();
      await frame.getByText(/^(적음|실패.*)$/).waitFor();
      assert.equal(await frame.locator("#said").textContent(), "적음");
      // someone else writes the memo; the page hears of it but keeps its own copy, so its next write is refused
      const before = await stored("memo");
      const other = await core(shell, { op: "storage.write", window_id: windowId, entry: "memo", content: ["다른 곳"], expected_revision: before.revision });
      assert.equal(other.op, "storage.write", JSON.stringify(other));
      await frame.getByRole("button", { name: "적기" }).click();
      await frame.getByText(/^실패/).waitFor();
      assert.equal(await frame.locator("#said").textContent(), "실패 STORAGE_ITEM_WRITE_CONFLICT");
      assert.deepEqual((await stored("memo")).content, ["다른 곳"]);
      await shot("client-storage");
    },
  },
  {
    name: "a client's socket goes through the core and reports its refusal",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, REALTIME, [asset("realtime-client", "javascript", REALTIME_SCRIPT)]);
      await block(win, "/ui/children/0").getByText("SyntaxError SHELL_REALTIME_URL_INVALID").waitFor();
      await block(win, "/ui/children/2").getByText("닫힘 1006").waitFor();
      const error = await block(win, "/ui/children/1").innerText();
      assert.match(error, /^[A-Z_]+$/, "the core's refusal reaches the socket as an error id");
      await shot("client-realtime");
    },
  },
  {
    name: "a client's socket exchanges text and bytes with a WebSocket server on this machine through the core",
    prepare: prepareEcho,
    async run({ page, shell, prepared, shot }) {
      const win = await openEcho(page, shell, prepared);
      await block(win, "/ui/children/0").getByText("받음: 안녕, 메아리").waitFor({ timeout: 30_000 });
      await block(win, "/ui/children/1").getByText("바이트 1,2,250").waitFor();
      await block(win, "/ui/children/3").getByText("닫힘 1000 정상").waitFor();
      assert.equal(await block(win, "/ui/children/2").innerText(), "", "no error on the way");
      const opened = prepared.upgrades.filter((u) => u.authorization === "Bearer " + ECHO_TOKEN);
      assert.deepEqual(
        opened.map((u) => u.path),
        ["/echo"],
        "one upgrade to the socket's path with the stored login's token: " + JSON.stringify(prepared.upgrades),
      );
      await shot("client-realtime-echo");
    },
  },
  {
    name: "a client's socket to a port on this machine where nothing listens is tried and reported unreachable",
    async prepare(dir) {
      // A port that was just free: the connection's address is tried as registered, not refused by a rule.
      const probe = createServer();
      await new Promise((r) => probe.listen(0, "127.0.0.1", r));
      const port = probe.address().port;
      await new Promise((r) => probe.close(r));
      writeLogin(dir, "feed", ECHO_TOKEN);
      return { url: "http://127.0.0.1:" + port, upgrades: [], cleanup: () => undefined };
    },
    async run({ page, shell, prepared }) {
      const win = await openEcho(page, shell, prepared);
      await until(async () => (await block(win, "/ui/children/2").innerText()) === "CONN_REALTIME_OPEN_UNREACHABLE", "the connection's failure to reach the port", 30_000);
      assert.equal(await block(win, "/ui/children/0").innerText(), "");
    },
  },
];
