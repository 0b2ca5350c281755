// End-to-end cases of agents on shared windows: the official MCP client reads a shared window's numbered
// view, acts on its elements through the local server and the core, and the page visibly changes.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { agentUpload, asset, boot, connectAgent, core, openFromLauncher, setConnection, shareWindow, until, windowState, writeLogin } from "./helpers.mjs";

// A small list app: an input, a button that appends the typed text to a list kept in window state.
export const CONTROL_APP = {
  id: "e2e-control",
  name: "에이전트 목록",
  requires: { blocks: 26 },
  permissions: [],
  state: { draft: "", items: [] },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "input", label: "할 일", value: { state: "draft" }, on_change: [{ set_state: "draft", value: { expr: "$event" } }] },
      {
        type: "button",
        label: "추가",
        on_click: [
          { set_state: "items", value: { expr: "$append($state.items, [{'key': $string($count($state.items)), 'title': $state.draft}])" } },
          { set_state: "draft", value: "" },
        ],
      },
      { type: "list", items: { state: "items" } },
    ],
  },
};

// A table whose rows are chosen: the chosen row's key is kept in window state.
const TABLE_APP = {
  id: "e2e-control-table",
  name: "에이전트 표",
  requires: { blocks: 26 },
  permissions: [],
  state: { row: "" },
  ui: {
    type: "table",
    selected: { state: "row" },
    on_select: [{ set_state: "row", value: { expr: "$event" } }],
    columns: [
      { field: "name", label: "이름" },
      { field: "count", label: "수량", format: "number", width: "narrow" },
    ],
    rows: [
      { key: "b", name: "배", count: 20 },
      { key: "a", name: "사과", count: 3 },
      { key: "c", name: "감", count: 100 },
    ],
  },
};

// A table with a trend column and a property list of colour chips: pictures that name what they show.
const PICTURES_APP = {
  id: "e2e-control-pictures",
  name: "그림 읽기",
  requires: { blocks: 70 },
  permissions: [],
  state: { row: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "table",
        selected: { state: "row" },
        on_select: [{ set_state: "row", value: { expr: "$event" } }],
        columns: [
          { field: "name", label: "도시" },
          { field: "trend", label: "추이", format: "sparkline" },
        ],
        rows: [
          { key: "a", name: "서울", trend: [1, 3, 2] },
          { key: "b", name: "부산", trend: [5, 4, 1] },
          { key: "c", name: "대구", trend: [7] },
        ],
      },
      { type: "properties", fields: [{ label: "색", value: ["#ff0000", "#00aa00"], format: "swatches" }] },
      { type: "progress", value: 95, max: 100, label: "내려받기", warning_at: 70 },
      { type: "progress", value: "모름", max: 100, label: "올리기" },
    ],
  },
};

// A tree whose folder starts open: five rows in all, two of them inside the folder.
const TREE_APP = {
  id: "e2e-control-tree",
  name: "에이전트 트리",
  requires: { blocks: 70 },
  permissions: [],
  state: { sel: "" },
  ui: {
    type: "tree",
    default_expanded: true,
    selected: { state: "sel" },
    on_select: [{ set_state: "sel", value: { expr: "$event" } }],
    items: [
      { key: "f", title: "폴더", children: [{ key: "f1", title: "파일 하나" }, { key: "f2", title: "파일 둘" }] },
      { key: "g", title: "다른" },
      { key: "h", title: "셋째" },
    ],
  },
};

/** Uploads and opens the app as a person would, maximises it and turns sharing on; returns its window. */
export async function openSharedApp(page, shell, agent, definition = CONTROL_APP) {
  await boot(page, shell);
  await agentUpload(agent, definition);
  const win = await openFromLauncher(page, definition.name);
  await shareWindow(win);
  const windowId = await win.getAttribute("data-window-id");
  assert.ok(windowId, "the window has an id");
  return { win, windowId };
}

// A connection's server that holds every request until it is told to answer.
async function prepareHeld(dir) {
  const held = [];
  const server = createServer((req, res) => held.push(res));
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  writeLogin(dir, "heldconn", "tok-e2e-held");
  const answer = (body) => {
    for (const res of held.splice(0)) {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(body));
    }
  };
  return { held, answer, url: "http://127.0.0.1:" + server.address().port, cleanup: () => (answer({}), server.close()) };
}

// A list and a line of text waiting for the answer of one request.
const WAITING_APP = {
  id: "e2e-control-waiting",
  name: "기다리는 목록",
  requires: { blocks: 60, modules: { connection: 2 } },
  permissions: [{ module: "connection", id: "c", connection: "heldconn", access: "read", label: "기다리는 곳" }],
  sources: { feed: { kind: "request", permission: "c", path: "/items" } },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { expr: "$string($count($data.feed.items)) & '개'" } },
      { type: "list", items: { expr: "$data.feed.items" } },
    ],
  },
};

/** The number of the element line "[n] role label" of a view. */
export function numberOf(text, role, label) {
  for (const line of text.split("\n")) {
    const m = /^\[(\d+)\] (\S+(?: \S+)?)(?: (.*))?$/.exec(line);
    if (!m) continue;
    const [, n, r, rest = ""] = m;
    if ((r === role || (r + " " + rest).startsWith(role + " ")) && (r + " " + rest).includes(label)) return Number(n);
  }
  throw new Error(`no element ${role} ${label} in:\n${text}`);
}

// A table and a list whose rows are chosen, and a window of the person's own with a field.
const ROWS_APP = {
  id: "e2e-control-rows",
  name: "에이전트 행",
  requires: { blocks: 71 },
  permissions: [],
  state: { row: "", item: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "table", selected: { state: "row" }, on_select: [{ set_state: "row", value: { expr: "$event" } }], columns: [{ field: "name", label: "이름" }], rows: [{ key: "a", name: "사과" }, { key: "b", name: "배" }] },
      { type: "list", selected: { state: "item" }, on_select: [{ set_state: "item", value: { expr: "$event" } }], items: [{ key: "x", title: "목록 하나" }, { key: "y", title: "목록 둘" }] },
    ],
  },
};
// Tabs and a tree that arrow keys move through.
const KEYS_APP = {
  id: "e2e-control-keys",
  name: "에이전트 키",
  requires: { blocks: 71 },
  permissions: [],
  state: { tab: 0, sel: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "tabs", selected: { state: "tab" }, on_change: { set_state: "tab" }, tabs: [{ label: "첫 탭", child: { type: "text", value: "첫 패널" } }, { label: "둘째 탭", child: { type: "text", value: "둘째 패널" } }] },
      { type: "tree", selected: { state: "sel" }, on_select: [{ set_state: "sel", value: { expr: "$event" } }], items: [{ key: "f", title: "폴더", children: [{ key: "f1", title: "파일" }] }, { key: "g", title: "다른" }] },
    ],
  },
};
// A chat fed by client code that takes every message it is sent.
const CHAT_SCRIPT = `
const q = window.quorvellanta;
q.chat.publish("talk", { kind: "snapshot", items: [{ id: "hello", kind: "assistant", text: "무엇이든 보내세요", attachments: [] }], busy: false, queued: [] });
q.handle("send", () => undefined);
`;
const CHAT_APP = {
  id: "e2e-control-chat",
  name: "에이전트 대화",
  requires: { blocks: 71, modules: { client: 7, assets: 1 } },
  permissions: [],
  assets: [{ id: "control-chat-client", version: 1 }],
  client: { runtime: "javascript", entry: { id: "control-chat-client", version: 1 }, channels: ["talk"], actions: ["send", "cancel", "attach"] },
  ui: { type: "chat", client: { channel: "talk", on_send: "send", on_cancel: "cancel", on_attachment: "attach" } },
};
// A folder block over a folder that the tests' folder picker hands out.
const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-control-"));
process.on("exit", () => rmSync(FOLDER, { recursive: true, force: true }));
const FOLDER_APP = {
  id: "e2e-control-folder",
  name: "에이전트 폴더",
  requires: { blocks: 26, modules: { files: 1 } },
  permissions: [{ module: "files", id: "docs", access: "readwrite", label: "문서 폴더", scope: "folder" }],
  state: { file: null },
  ui: { type: "folder", root: { permission: "docs" }, extensions: ["md"], selected: { state: "file" } },
};
// The same chat while its client is still answering: a stop button stands in for sending.
const BUSY_CHAT_SCRIPT = CHAT_SCRIPT.replace("busy: false", "busy: true");
const BUSY_CHAT_APP = { ...CHAT_APP, id: "e2e-control-busy-chat", name: "답하는 대화", assets: [{ id: "control-busy-chat-client", version: 1 }], client: { ...CHAT_APP.client, entry: { id: "control-busy-chat-client", version: 1 } } };
const NOTE_APP = {
  id: "e2e-control-note",
  name: "사람 메모",
  requires: { blocks: 26 },
  permissions: [],
  state: { text: "" },
  ui: { type: "input", label: "사람 글", value: { state: "text" }, on_change: [{ set_state: "text", value: { expr: "$event" } }] },
};

export const tests = [
  {
    name: "agent reads a shared window, types, clicks and sees the list change",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openSharedApp(page, shell, agent);
        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return r.error ? null : r;
        }, "a first read of the shared window");
        const view = read.body;
        assert.equal(view.window_id, windowId);
        assert.equal(view.window_title, CONTROL_APP.name);
        assert.match(view.view_id, /^[0-9a-f-]{36}:\d+$/);
        const input = numberOf(view.text, "입력칸", "할 일");
        const button = numberOf(view.text, "단추", "추가");

        const typed = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "type", target: input, text: "우유 사기", mode: "replace" } });
        assert.equal(typed.error, false, JSON.stringify(typed.body));
        await until(async () => (await win.getByRole("textbox", { name: "할 일" }).inputValue()) === "우유 사기", "the typed text in the field");

        // the view id of the type action moved on: acting on the first view again is refused and does nothing
        const stale = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "click", target: button } });
        assert.equal(stale.error, true);
        assert.match(JSON.stringify(stale.body), /MCP_WINDOW_CONTROL_VIEW_UNKNOWN|SHELL_WINDOW_CONTROL_REFERENCE_STALE/);
        assert.equal(await win.getByText("우유 사기").count(), 0);

        const clicked = await agent.call("act_window", { window_id: windowId, view_id: typed.body.view_id, action: { kind: "click", target: button } });
        assert.equal(clicked.error, false, JSON.stringify(clicked.body));
        await win.getByText("우유 사기").first().waitFor();
        await until(async () => (await win.getByRole("textbox", { name: "할 일" }).inputValue()) === "", "the field emptied by the action");

        const again = await agent.call("read_window", { window_id: windowId });
        assert.equal(again.error, false);
        assert.match(again.body.text, /우유 사기/);
        // numbers stay with their elements across reads
        assert.equal(numberOf(again.body.text, "단추", "추가"), button);

        const badKey = await agent.call("act_window", { window_id: windowId, view_id: again.body.view_id, action: { kind: "key", target: input, key: "Ctrl+Enter" } });
        assert.equal(badKey.error, true);
        assert.match(JSON.stringify(badKey.body), /SHELL_WINDOW_CONTROL_KEY_INVALID/);
        await shot("agent-acted");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent never sees a password or a consent area of a shared window",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openSharedApp(page, shell, agent);
        // a password field and a consent area inside the window's content
        await win.locator(".qv-window-content").evaluate((content) => {
          const box = document.createElement("div");
          box.innerHTML =
            '<label>비밀번호 <input type="password" value="hunter2-secret"></label>' +
            '<div data-qv-user-consent=""><p>허용 안내 글</p><button type="button">허용</button></div>';
          content.prepend(box);
        });
        await shot("agent-password");
        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && /비밀번호/.test(r.body.text) ? r : null;
        }, "a read that shows the password field");
        assert.match(read.body.text, /비밀번호: ••••/);
        assert.doesNotMatch(read.body.text, /hunter2/);
        assert.doesNotMatch(read.body.text, /허용/);
        const field = numberOf(read.body.text, "입력칸", "비밀번호");

        // the published view the core keeps for conversations and agents is masked the same way
        const workspaceId = (await core(shell, { op: "state.get" })).snapshot.device.active_workspace_id;
        const shared = await until(async () => {
          const r = await agent.call("get_shared_view", { workspace_id: workspaceId });
          const text = JSON.stringify(r.body);
          return !r.error && text.includes("비밀번호") ? text : null;
        }, "a shared view with the password field");
        assert.match(shared, /비밀번호: ••••/);
        assert.match(shared, /할 일/);
        assert.doesNotMatch(shared, /hunter2|허용 안내/);

        // typing into the password field works, and its value still never leaves the page
        const typed = await agent.call("act_window", { window_id: windowId, view_id: read.body.view_id, action: { kind: "type", target: field, text: "another-secret", mode: "replace" } });
        assert.equal(typed.error, false, JSON.stringify(typed.body));
        assert.equal(await win.locator("input[type=password]").inputValue(), "another-secret");
        assert.doesNotMatch(JSON.stringify(typed.body), /another-secret/);
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent asking for a picture of a window where none can be had is told so",
    modes: ["browser"],
    async run({ page, shell }) {
      const agent = await connectAgent(shell);
      try {
        const { windowId } = await openSharedApp(page, shell, agent);
        const r = await until(async () => {
          const answer = await agent.call("read_window", { window_id: windowId, image: true });
          return answer.error && /SHARE_CONTROL_IMAGE_UNAVAILABLE|SHELL_CALL_UNEXPECTED_FAILURE/.test(JSON.stringify(answer.body)) ? answer : null;
        }, "an answer to the read with a picture");
        const body = JSON.stringify(r.body);
        assert.match(body, /SHARE_CONTROL_IMAGE_UNAVAILABLE/);
        assert.match(body, /격리 그림을 얻지 못했습니다/);
        assert.doesNotMatch(body, /다시 시도하세요/);
        // the text alone still reads
        const text = await agent.call("read_window", { window_id: windowId });
        assert.equal(text.error, false, JSON.stringify(text.body));
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent picks any row of a table, not only the chosen one",
    async run({ page, shell }) {
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openSharedApp(page, shell, agent, TABLE_APP);
        await win.getByRole("row", { name: /사과/ }).waitFor();
        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && /사과/.test(r.body.text) ? r : null;
        }, "a read of the table window");
        // every row that can be chosen has a number before any of them is chosen
        const rows = ["배", "사과", "감"].map((name) => numberOf(read.body.text, "목록 행", name));
        assert.equal(new Set(rows).size, 3, read.body.text);
        const clicked = await agent.call("act_window", { window_id: windowId, view_id: read.body.view_id, action: { kind: "click", target: rows[1] } });
        assert.equal(clicked.error, false, JSON.stringify(clicked.body));
        await until(async () => (await windowState(shell, TABLE_APP.id)).row === "a", "the row the agent chose");
        // the chosen row keeps its number, and so do the others
        const again = await agent.call("read_window", { window_id: windowId });
        assert.deepEqual(["배", "사과", "감"].map((name) => numberOf(again.body.text, "목록 행", name)), rows);
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent reads the pictures a table and a property list draw by their names, and how far a progress bar is",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openSharedApp(page, shell, agent, PICTURES_APP);
        await win.locator(".qv-table-sparkline").first().waitFor();
        // the person sees a trend line and colour chips, named for assistive technology
        assert.deepEqual(await win.locator(".qv-table-sparkline").evaluateAll((all) => all.map((e) => e.getAttribute("aria-label"))), ["추이 1 → 2", "추이 5 → 1"]);
        assert.equal(await win.locator(".qv-property-swatch").count(), 2);
        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && /서울/.test(r.body.text) ? r : null;
        }, "a read of the window");
        const text = read.body.text;
        // a row's line and its label carry the trend as the person's picture shows it; a row without one does not
        assert.match(text, /서울 \| \[이미지: 추이 1 → 2\]/, text);
        assert.match(text, /부산 \| \[이미지: 추이 5 → 1\]/, text);
        assert.match(text, /대구 \| —/, text);
        assert.ok(numberOf(text, "목록 행", "서울 | [이미지: 추이 1 → 2]") > 0);
        assert.match(text, /\[이미지: #ff0000\]\s*\[이미지: #00aa00\]/, text);
        // a progress bar's fill, and one that cannot tell how far it is
        assert.match(text, /내려받기\s*\[진행: 95 \/ 100\]/, text);
        assert.match(text, /올리기\s*\[진행: 미정\]/, text);
        await shot("agent-read-pictures");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent is told which parts of a window are still loading, as the person sees their skeletons",
    prepare: prepareHeld,
    async run({ page, shell, prepared, shot }) {
      await setConnection(shell, "heldconn", prepared.url);
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openSharedApp(page, shell, agent, WAITING_APP);
        await until(() => prepared.held.length > 0, "the held request");
        const list = win.locator('[data-qv-block="/ui/children/1"]');
        await list.getByRole("status", { name: "불러오는 중" }).waitFor();
        await win.locator('[data-qv-block="/ui/children/0"]').getByRole("status", { name: "불러오는 중" }).waitFor();
        await shot("agent-read-loading");
        const read = await agent.call("read_window", { window_id: windowId });
        assert.equal(read.error, false, JSON.stringify(read.body));
        // both skeletons, the line's and the list's
        assert.equal(read.body.text.match(/\[불러오는 중\]/g)?.length, 2, read.body.text);
        prepared.answer({ items: [{ key: "a", title: "첫 항목" }] });
        await list.getByRole("option", { name: "첫 항목" }).waitFor();
        const after = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && /첫 항목/.test(r.body.text) ? r : null;
        }, "a read of the answered window");
        assert.doesNotMatch(after.body.text, /불러오는 중/, after.body.text);
        assert.match(after.body.text, /1개/, after.body.text);
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent counts the rows of a tree as the person sees them, after a click folds a folder",
    async run({ page, shell }) {
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openSharedApp(page, shell, agent, TREE_APP);
        const tree = win.getByRole("tree");
        await tree.getByRole("treeitem", { name: /파일 둘/ }).waitFor();
        assert.equal(await tree.getByRole("treeitem").count(), 5);
        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && /파일 둘/.test(r.body.text) ? r : null;
        }, "a read of the tree window");
        assert.match(read.body.text, /\[트리, 전체 5개 중 1~5번째\]/, read.body.text);
        // a click folds the open folder and chooses it; the choice coming back from the core does not open
        // it again, and the agent then reads the three rows left
        const folder = tree.getByRole("treeitem", { name: /폴더/ });
        await folder.click();
        await until(async () => (await windowState(shell, TREE_APP.id)).sel === "f", "the folder chosen in the core");
        await until(async () => (await folder.getAttribute("aria-selected")) === "true", "the choice shown in the page");
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        assert.equal(await folder.getAttribute("aria-expanded"), "false");
        assert.equal(await tree.getByRole("treeitem").count(), 3);
        const again = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && !/파일 둘/.test(r.body.text) ? r : null;
        }, "a read of the folded tree");
        assert.match(again.body.text, /\[트리, 전체 3개 중 1~3번째\]/, again.body.text);
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent acting on a window that is not shared is refused",
    modes: ["browser"],
    async run({ page, shell }) {
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openSharedApp(page, shell, agent);
        await win.getByRole("button", { name: "같이 보기 끄기" }).click();
        await win.getByRole("button", { name: "같이 보기", exact: true }).waitFor();
        const r = await agent.call("read_window", { window_id: windowId });
        assert.equal(r.error, true);
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent choosing rows of a table and a list leaves the person's keys in the person's window",
    async run({ page, shell }) {
      const agent = await connectAgent(shell);
      try {
        const { windowId } = await openSharedApp(page, shell, agent, ROWS_APP);
        await agentUpload(agent, NOTE_APP);
        const note = await openFromLauncher(page, NOTE_APP.name);
        const field = note.getByRole("textbox", { name: "사람 글" });
        await field.click();
        await page.keyboard.type("쓰는 중");
        const focusInNote = () => field.evaluate((el) => document.activeElement === el);
        let view = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && /목록 둘/.test(r.body.text) ? r.body : null;
        }, "a read of the rows window");
        const picks = [
          ["목록 행", "배", async () => (await windowState(shell, ROWS_APP.id)).row === "b"],
          ["목록 항목", "목록 둘", async () => (await windowState(shell, ROWS_APP.id)).item === "y"],
        ];
        for (const [role, label, chosen] of picks) {
          const acted = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "click", target: numberOf(view.text, role, label) } });
          assert.equal(acted.error, false, JSON.stringify(acted.body));
          await until(chosen, "the choice of " + label + " stored");
          assert.equal(await focusInNote(), true, "the person's field keeps the keys after the agent chose " + label);
          view = (await agent.call("read_window", { window_id: windowId })).body;
        }
        // the person goes on typing where they were
        await page.keyboard.type("!");
        await until(async () => (await windowState(shell, NOTE_APP.id)).text === "쓰는 중!", "the person's text stored");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent's arrow keys in tabs and a tree leave the person's keys in the person's window",
    async run({ page, shell }) {
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openSharedApp(page, shell, agent, KEYS_APP);
        await agentUpload(agent, NOTE_APP);
        const note = await openFromLauncher(page, NOTE_APP.name);
        const field = note.getByRole("textbox", { name: "사람 글" });
        await field.click();
        await page.keyboard.type("쓰는 중");
        const read = async () => (await agent.call("read_window", { window_id: windowId })).body;
        let view = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && /다른/.test(r.body.text) ? r.body : null;
        }, "a read of the keys window");
        const keys = [
          ["탭", "첫 탭", "ArrowRight", async () => (await windowState(shell, KEYS_APP.id)).tab === 1],
          ["트리 항목", "폴더", "ArrowDown", async () => (await win.locator('[role="treeitem"][tabindex="0"]').textContent())?.includes("다른")],
        ];
        for (const [role, label, key, moved] of keys) {
          const acted = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "key", target: numberOf(view.text, role, label), key } });
          assert.equal(acted.error, false, JSON.stringify(acted.body));
          await until(moved, key + " from " + label + " taken by the window");
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          assert.equal(await field.evaluate((el) => document.activeElement === el), true, "the person's field keeps the keys after the agent pressed " + key + " on " + label);
          view = await read();
        }
        await page.keyboard.type("!");
        await until(async () => (await windowState(shell, NOTE_APP.id)).text === "쓰는 중!", "the person's text stored");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent sending a chat message with Enter leaves the person's keys in the person's window",
    async run({ page, shell }) {
      const agent = await connectAgent(shell);
      try {
        const r = await agent.call("upload_asset", asset("control-chat-client", "javascript", CHAT_SCRIPT));
        assert.equal(r.error, false, JSON.stringify(r.body));
        const { win, windowId } = await openSharedApp(page, shell, agent, CHAT_APP);
        await win.getByText("무엇이든 보내세요").waitFor();
        await agentUpload(agent, NOTE_APP);
        const note = await openFromLauncher(page, NOTE_APP.name);
        const field = note.getByRole("textbox", { name: "사람 글" });
        await field.click();
        await page.keyboard.type("쓰는 중");
        let view = await until(async () => {
          const read = await agent.call("read_window", { window_id: windowId });
          return !read.error && /입력칸/.test(read.body.text) ? read.body : null;
        }, "a read of the chat window");
        const input = numberOf(view.text, "입력칸", "메시지");
        const typed = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "type", target: input, text: "에이전트가 보냄", mode: "replace" } });
        assert.equal(typed.error, false, JSON.stringify(typed.body));
        view = (await agent.call("read_window", { window_id: windowId })).body;
        const sent = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "key", target: input, key: "Enter" } });
        assert.equal(sent.error, false, JSON.stringify(sent.body));
        await win.locator(".qv-agent-chat-user", { hasText: "에이전트가 보냄" }).waitFor();
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        assert.equal(await field.evaluate((el) => document.activeElement === el), true, "the person's field keeps the keys after the agent sent the message");
        await page.keyboard.type("!");
        await until(async () => (await windowState(shell, NOTE_APP.id)).text === "쓰는 중!", "the person's text stored");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent starting a new file in a folder leaves the person's keys in the person's window, and names it without them",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell }) {
      rmSync(FOLDER, { recursive: true, force: true });
      mkdirSync(FOLDER, { recursive: true });
      writeFileSync(join(FOLDER, "a.md"), "a\n");
      const agent = await connectAgent(shell);
      try {
        await boot(page, shell);
        await agentUpload(agent, FOLDER_APP);
        const win = await openFromLauncher(page, FOLDER_APP.name);
        const windowId = await win.getAttribute("data-window-id");
        const picked = await core(shell, { op: "files.pick_folder", window_id: windowId, permission: "docs" });
        assert.equal(picked.op, "files.pick_folder", JSON.stringify(picked));
        await win.getByRole("treeitem", { name: "a.md" }).waitFor();
        await shareWindow(win);
        await agentUpload(agent, NOTE_APP);
        const note = await openFromLauncher(page, NOTE_APP.name);
        const field = note.getByRole("textbox", { name: "사람 글" });
        await field.click();
        await page.keyboard.type("쓰는 중");
        const keysInNote = () => field.evaluate((el) => document.activeElement === el);
        let view = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && /새 파일/.test(r.body.text) ? r.body : null;
        }, "a read of the folder window");
        const started = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "click", target: numberOf(view.text, "단추", "새 파일") } });
        assert.equal(started.error, false, JSON.stringify(started.body));
        const name = win.getByRole("textbox", { name: "새 파일 이름" });
        await name.waitFor();
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
        assert.equal(await keysInNote(), true, "the person's field keeps the keys after the agent started a new file");
        view = (await agent.call("read_window", { window_id: windowId })).body;
        const input = numberOf(view.text, "입력칸", "새 파일 이름");
        const typed = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "type", target: input, text: "에이전트", mode: "replace" } });
        assert.equal(typed.error, false, JSON.stringify(typed.body));
        // the new file is written only after the agent's step has ended: the row it then moves to is the
        // agent's doing all the same
        await page.route("**/core", async (route) => {
          if (!(route.request().postData() ?? "").includes('"files.write"')) return route.continue();
          await new Promise((r) => setTimeout(r, 2500));
          return route.continue();
        });
        view = (await agent.call("read_window", { window_id: windowId })).body;
        const entered = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "key", target: input, key: "Enter" } });
        assert.equal(entered.error, false, JSON.stringify(entered.body));
        assert.equal(existsSync(join(FOLDER, "에이전트.md")), false, "the step ended before the file was written");
        await win.getByRole("treeitem", { name: "에이전트.md" }).waitFor();
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
        assert.equal(await keysInNote(), true, "the person's field keeps the keys after the agent named the file");
        await page.keyboard.type("!");
        await until(async () => (await windowState(shell, NOTE_APP.id)).text === "쓰는 중!", "the person's text stored");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "agent stopping a chat's answer with Enter leaves the person's keys in the person's window",
    async run({ page, shell }) {
      const agent = await connectAgent(shell);
      try {
        const r = await agent.call("upload_asset", asset("control-busy-chat-client", "javascript", BUSY_CHAT_SCRIPT));
        assert.equal(r.error, false, JSON.stringify(r.body));
        const { win, windowId } = await openSharedApp(page, shell, agent, BUSY_CHAT_APP);
        await win.getByRole("button", { name: "멈춤" }).waitFor();
        await agentUpload(agent, NOTE_APP);
        const note = await openFromLauncher(page, NOTE_APP.name);
        const field = note.getByRole("textbox", { name: "사람 글" });
        await field.click();
        await page.keyboard.type("쓰는 중");
        const view = await until(async () => {
          const read = await agent.call("read_window", { window_id: windowId });
          return !read.error && /단추 멈춤/.test(read.body.text) ? read.body : null;
        }, "a read of the answering chat");
        const stopped = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "key", target: numberOf(view.text, "단추", "멈춤"), key: "Enter" } });
        assert.equal(stopped.error, false, JSON.stringify(stopped.body));
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        assert.equal(await field.evaluate((el) => document.activeElement === el), true, "the person's field keeps the keys after the agent stopped the answer");
        await page.keyboard.type("!");
        await until(async () => (await windowState(shell, NOTE_APP.id)).text === "쓰는 중!", "the person's text stored");
      } finally {
        await agent.close();
      }
    },
  },
];
