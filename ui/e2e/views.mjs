// End-to-end cases of parts of app windows that come and go: blocks that are not shown let their data
// sleep, long repeats and option lists draw only the rows in view, tree items move by drag and drop.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { agentUpload, asset, boot, connectAgent, core, importAndOpen, openFromLauncher, setConnection, until, uploadApp, writeLogin } from "./helpers.mjs";

async function openApp(page, shell, app) {
  await boot(page, shell);
  return importAndOpen(page, shell, app);
}

const TOKEN = "tok-e2e-views";

// a connection's server on a loopback port that counts how often it is asked, and the connection's login
async function prepareCounter(dir) {
  const counter = { hits: 0, pages: [] };
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    let body;
    if (url.pathname === "/items") {
      // three pages of forty items, the next page named by a cursor
      const page = Number(url.searchParams.get("cursor") ?? 0);
      counter.pages.push(page);
      body = { items: Array.from({ length: 40 }, (_, i) => ({ key: `p${page}-${i}`, title: `${page * 40 + i + 1}번째` })), next: page < 2 ? String(page + 1) : null };
    } else {
      counter.hits++;
      body = { n: counter.hits };
    }
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify(body));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  writeLogin(dir, "tickconn", TOKEN);
  return { counter, url: "http://127.0.0.1:" + server.address().port, cleanup: () => server.close() };
}

// A connection's server that answers with a count, or with the error status it is told to fail with.
async function prepareFlaky(dir) {
  const flaky = { failing: 0, hits: 0 };
  const server = createServer((req, res) => {
    flaky.hits++;
    if (flaky.failing) {
      res.writeHead(flaky.failing, { "content-type": "application/json" });
      res.end("{}");
      return;
    }
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({ n: flaky.hits }));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  writeLogin(dir, "tickconn", TOKEN);
  return { flaky, url: "http://127.0.0.1:" + server.address().port, cleanup: () => server.close() };
}

// One request source whose value the window shows.
const FLAKY_APP = {
  id: "e2e-flaky-source",
  name: "끊기는 곳",
  requires: { blocks: 26, modules: { connection: 2 } },
  permissions: [{ module: "connection", id: "c", connection: "tickconn", access: "read", label: "세는 곳" }],
  sources: { tick: { kind: "request", permission: "c", path: "/tick" } },
  ui: { type: "text", value: { expr: "$string($data.tick.n)" } },
};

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


// the connection may reach the core a moment after the server stored it
async function firstValue(shell, windowId, check, source) {
  await until(async () => {
    if (await check()) return true;
    await core(shell, { op: "data.refresh", window_id: windowId, sources: [source] });
    return false;
  }, "the first answer of " + source, 20_000);
}

// A thousand choices in an input's option list, and a virtual repeat over a paged source.
const LONG_CHOICES_APP = {
  id: "e2e-long-choices",
  name: "긴 고르기",
  requires: { blocks: 60, modules: { connection: 2 } },
  permissions: [{ module: "connection", id: "c", connection: "tickconn", access: "read", label: "세는 곳" }],
  state: { item: "" },
  sources: { feed: { kind: "request", permission: "c", path: "/items", page: { param: "cursor", next: "next", items: "items" } } },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "input",
        label: "품목",
        options_only: true,
        options: { expr: "$map([1..1000], function($i) { {'value': 'v' & $i, 'label': '품목 ' & $i} })" },
        value: { state: "item" },
        on_change: [{ set_state: "item", value: { expr: "$event" } }],
      },
      { type: "repeat", virtual: true, key: "key", items: { expr: "$data.feed.items" }, template: { type: "text", value: { item: "title" } } },
    ],
  },
};

// A tree whose items move by drag and drop; the move is written to the window state.
const MOVING_TREE_APP = {
  id: "e2e-moving-tree",
  name: "옮기는 나무",
  requires: { blocks: 60 },
  permissions: [],
  state: { moved: null },
  ui: {
    type: "tree",
    default_expanded: true,
    on_move: [{ set_state: "moved", value: { expr: "$event" } }],
    items: [
      { key: "a", title: "집안일", children: [{ key: "a1", title: "빨래" }] },
      { key: "b", title: "장보기" },
      { key: "c", title: "운동" },
    ],
  },
};

// The client paints its surface red, says how large it is, and echoes presses on the canvas.
const PAINTER_SCRIPT = `
const q = window.quorvellanta;
q.surfaces.on("pad", (s) => {
  if (!s) return;
  const draw = () => {
    s.canvas.width = Math.max(1, Math.round(s.cssWidth * s.dpr));
    s.canvas.height = Math.max(1, Math.round(s.cssHeight * s.dpr));
    const g = s.canvas.getContext("2d");
    g.fillStyle = "#ff0000";
    g.fillRect(0, 0, s.canvas.width, s.canvas.height);
    q.publish({ size: Math.round(s.cssWidth) + "x" + Math.round(s.cssHeight) });
  };
  draw();
  s.resize.addEventListener("resize", draw);
});
q.handle("press", (c) => { if (c.event.phase !== "move") q.publish({ press: c.event.phase + " " + c.event.x.toFixed(2) + " " + c.event.y.toFixed(2) }); });
`;

const PAINTER = {
  id: "e2e-painter",
  name: "그림판",
  requires: { blocks: 71, modules: { client: 7, assets: 1 } },
  permissions: [],
  assets: [{ id: "painter-client", version: 1 }],
  client: { runtime: "javascript", entry: { id: "painter-client", version: 1 }, outputs: { size: { default: "없음" }, press: { default: "없음" } }, actions: ["press"] },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { client: "size" } },
      { type: "text", value: { client: "press" } },
      { type: "canvas", surface: "pad", aspect_ratio: 2, description: "빨간 판", on_pointer: { client: "press" } },
    ],
  },
};

// Settings with a Markdown entry beside a plain one; the body reads the stored memo.
const DOC_SETTINGS_APP = {
  id: "e2e-doc-settings",
  name: "글 설정",
  requires: { blocks: 49, modules: { storage: 1 } },
  permissions: [],
  storage: {
    entries: [
      { id: "guide", key: "guide", kind: "md", default: "# 안내\n", label: "안내 글", presentation: "settings" },
      { id: "loud", key: "loud", kind: "json", schema: { type: "boolean" }, default: false, label: "크게", presentation: "settings" },
    ],
  },
  ui: { type: "text", value: "본문" },
};

// Opens the painter as the user would and checks what its client drew and heard.
async function paint(page, shell) {
  await boot(page, shell);
  await uploadApp(shell, PAINTER, [asset("painter-client", "javascript", PAINTER_SCRIPT)]);
  const win = await openFromLauncher(page, PAINTER.name);
  const canvas = win.getByRole("img", { name: "빨간 판" });
  await canvas.waitFor();
  const size = win.locator('[data-qv-block="/ui/children/0"]');
  await until(async () => /^\d+x\d+$/.test((await size.textContent()) ?? ""), "the client's drawing");
  const [w, h] = (await size.textContent()).split("x").map(Number);
  assert.ok(Math.abs(w / h - 2) < 0.05, "the drawn box keeps the ratio: " + w + "x" + h);
  // the page shows what the client drew
  const surface = win.locator("canvas.qv-canvas-surface");
  const box = await surface.boundingBox();
  const png = await page.screenshot({ clip: { x: box.x + box.width / 2, y: box.y + box.height / 2, width: 1, height: 1 } });
  const pixel = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = c.height = 1;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    return [...g.getImageData(0, 0, 1, 1).data];
  }, png.toString("base64"));
  assert.ok(pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60, "a red pixel: " + pixel);
  // a press at the middle reaches the client's action as fractions of the drawn box
  await page.mouse.move(box.x + box.width * 0.25, box.y + box.height * 0.75);
  await page.mouse.down();
  await page.mouse.up();
  const press = win.locator('[data-qv-block="/ui/children/1"]');
  await until(async () => {
    const m = /^up ([\d.]+) ([\d.]+)$/.exec((await press.textContent()) ?? "");
    return m && Math.abs(Number(m[1]) - 0.25) < 0.03 && Math.abs(Number(m[2]) - 0.75) < 0.03;
  }, "the press in the client");
}

// The authoring guide's client example as an agent takes it from the guide: the code goes up as an asset, then the
// app; a person rolls the die and sees the face drawn and published, and the roll kept in the app's storage.
async function rollTheGuidesDie(page, shell) {
  await boot(page, shell);
  const agent = await connectAgent(shell, "guide-reader");
  let definition;
  try {
    const lines = (agent.client.getInstructions() ?? "").split("\r\n");
    const codeLine = lines.find((l) => l.startsWith("client 코드 예(자산 dice-client 1판"));
    assert.ok(codeLine, "the guide's client code");
    const example = lines.find((l) => l.startsWith("정의 예") && l.includes('"dice-client"'));
    assert.ok(example, "the guide's client example");
    definition = JSON.parse(example.slice(example.indexOf("{")));
    await agentUpload(agent, definition, [asset("dice-client", "javascript", codeLine.slice(codeLine.indexOf(". ") + 2))]);
  } finally {
    await agent.close();
  }
  const win = await openFromLauncher(page, definition.name);
  const face = win.locator('[data-qv-block="/ui/children/1"]');
  await until(async () => ((await face.textContent()) ?? "").includes("아직 굴리지 않았습니다"), "the published default");
  await win.getByRole("button", { name: "굴리기" }).click();
  await until(async () => /^나온 눈: [1-6]$/.test(((await face.textContent()) ?? "").trim()), "the face the code published");
  const rolled = Number(((await face.textContent()) ?? "").trim().slice(-1));
  await until(async () => ((await win.locator('[data-qv-block="/ui/children/3"]').textContent()) ?? "").includes("1번 굴렸습니다"), "the stored roll");
  const windowId = (await core(shell, { op: "state.get" })).snapshot.shared.windows.find((w) => w.app_id === definition.id).id;
  const stored = await core(shell, { op: "storage.get", window_id: windowId, entry: "rolls" });
  assert.deepEqual(stored.result.content, [rolled]);
  // the button is free again once the action has ended, and a second roll is kept after the first
  const roll = win.getByRole("button", { name: "굴리기" });
  await until(async () => await roll.isEnabled(), "the button free again");
  await roll.click();
  await until(async () => ((await win.locator('[data-qv-block="/ui/children/3"]').textContent()) ?? "").includes("2번 굴렸습니다"), "the second stored roll");
  // the face is drawn dark on the surface, the code sizing the canvas to the block
  const surface = win.locator("canvas.qv-canvas-surface");
  await until(async () => {
    const size = await surface.evaluate((c) => [c.width, c.height]);
    return size[0] > 1 && size[1] > 1;
  }, "a canvas the code sized");
}

// A log of entries shown by a virtual repeat that follows the newest one.
const entries = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => ({ id: "r" + (from + i), name: "기록 " + (from + i) }));
const FOLLOW_APP = {
  id: "e2e-follow",
  name: "따라가는 기록",
  requires: { blocks: 71 },
  permissions: [],
  state: { rows: entries(1, 30), newest: "r30" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { expr: "$count($state.rows) & '개'" } },
      { type: "repeat", key: "id", virtual: true, items: { state: "rows" }, follow_key: { state: "newest" }, follow_pause_ms: 600000, template: { type: "text", value: { item: "name" } } },
    ],
  },
};

export const tests = [
  {
    name: "the authoring guide's client example draws, publishes and stores what a person rolls",
    async run({ page, shell, shot }) {
      await rollTheGuidesDie(page, shell);
      await shot("guide-dice");
    },
  },
  {
    name: "a Markdown settings entry opens its document in the editor, saves it and goes back to the default",
    async run({ page, shell, shot }) {
      const { win, windowId } = await openApp(page, shell, DOC_SETTINGS_APP);
      const stored = async () => {
        const r = await core(shell, { op: "storage.get", window_id: windowId, entry: "guide" });
        return r.result?.exists ? r.result.content : undefined;
      };
      await win.getByRole("button", { name: "앱 설정" }).click();
      const dialog = win.locator(".qv-app-settings");
      const toggle = dialog.getByRole("button", { name: "안내 글", exact: true });
      await toggle.waitFor();
      const entry = dialog.locator(".qv-settings-entry.is-document");
      await entry.getByText("기본값").waitFor();
      assert.equal(await toggle.getAttribute("aria-expanded"), "false");
      assert.equal(await entry.locator(".qv-settings-document").isVisible(), false);
      // expanding shows the document and puts the caret in it
      await toggle.click();
      const editor = entry.locator(".cm-content");
      await editor.waitFor();
      await until(() => editor.evaluate((el) => el.contains(document.activeElement)), "the focus in the editor");
      await entry.getByText("안내").first().waitFor();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("새 줄");
      await until(async () => (await stored()) === "# 안내\n새 줄", "the saved document", 10_000);
      await entry.getByText("저장됨").waitFor();
      await dialog.getByRole("button", { name: "안내 글 기본값으로 되돌리기" }).waitFor();
      await shot("settings-document");
      // back to the default: the stored text goes and the editor shows the default again
      await dialog.getByRole("button", { name: "안내 글 기본값으로 되돌리기" }).click();
      await until(async () => (await stored()) === undefined, "the reset document");
      await until(async () => !((await editor.textContent()) ?? "").includes("새 줄"), "the default text in the editor");
      // collapsing hides the editor and gives the focus back to the toggle
      await toggle.click();
      assert.equal(await entry.locator(".qv-settings-document").isVisible(), false);
      assert.equal(await toggle.evaluate((el) => el === document.activeElement), true);
    },
  },
  {
    name: "a canvas hands its surface to the app's client code, which draws on it and hears presses",
    async run({ page, shell, shot }) {
      // chromium as users run it: the app's client frame may live in a process of its own
      await paint(page, shell);
      await shot("canvas");
    },
  },
  {
    name: "tree items move by drag and drop, never into themselves",
    async run({ page, shell, shot }) {
      const { win, windowId } = await openApp(page, shell, MOVING_TREE_APP);
      const tree = win.getByRole("tree", { name: "항목" });
      const row = (name) => tree.getByRole("treeitem", { name, exact: true });
      await row("빨래").waitFor();
      const moved = async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.find((w) => w.id === windowId)?.state?.moved ?? null;
      // onto its own child: refused, nothing runs
      await row("집안일").dragTo(row("빨래"));
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await moved(), null);
      await row("운동").dragTo(row("집안일"));
      await until(async () => JSON.stringify(await moved()) === JSON.stringify({ key: "c", target: "a", position: "inside" }), "the move into another item");
      // onto the upper edge of a row: before it
      const box = await row("장보기").boundingBox();
      await row("빨래").dragTo(row("장보기"), { targetPosition: { x: box.width / 2, y: 2 } });
      await until(async () => JSON.stringify(await moved()) === JSON.stringify({ key: "a1", target: "b", position: "before" }), "the move before an item");
      assert.equal(await tree.locator("[data-drop-state]").count(), 0, "the drop state is cleared after the drop");
      // Escape during a drag ends it: no move, no drop state left
      const [from, onto] = [await row("장보기").boundingBox(), await row("운동").boundingBox()];
      await page.mouse.move(from.x + 20, from.y + from.height / 2);
      await page.mouse.down();
      await page.mouse.move(onto.x + 20, onto.y + onto.height / 2, { steps: 8 });
      await tree.locator('[data-drop-state="valid"]').waitFor();
      await page.keyboard.press("Escape");
      await page.mouse.up();
      await until(async () => (await tree.locator("[data-drop-state]").count()) === 0, "no drop state after Escape");
      assert.deepEqual(await moved(), { key: "a1", target: "b", position: "before" });
      await shot("tree-moves");
    },
  },
  {
    name: "a long option list and a long repeat keep only the rows in view, and the repeat fetches its next pages",
    prepare: prepareCounter,
    async run({ page, shell, prepared, shot }) {
      await setConnection(shell, "tickconn", prepared.url);
      const { win, windowId } = await openApp(page, shell, LONG_CHOICES_APP);
      const copies = win.locator(".qv-repeat-item");
      await firstValue(shell, windowId, async () => (await copies.count()) > 0, "feed");

      // the option list: a thousand options, a screenful of them in the page
      const field = win.getByRole("combobox", { name: "품목" });
      await field.click();
      const listbox = page.getByRole("listbox");
      await listbox.getByRole("option").first().waitFor();
      const shown = await listbox.getByRole("option").count();
      assert.ok(shown > 3 && shown < 40, "options in the page: " + shown);
      assert.equal(await listbox.getByRole("option").first().getAttribute("aria-setsize"), "1000");
      // from no active option ArrowUp goes to the last one, which is drawn and announced at its place
      await field.press("ArrowUp");
      const last = listbox.getByRole("option", { name: /품목 1000/ });
      await last.waitFor();
      assert.equal(await last.getAttribute("aria-posinset"), "1000");
      assert.equal(await field.getAttribute("aria-activedescendant"), await last.getAttribute("id"));
      await shot("long-options");
      await field.press("Enter");
      await until(async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.find((w) => w.id === windowId)?.state?.item === "v1000", "the chosen last option");

      // the repeat: forty copies at first, far fewer in the page; scrolling to the end fetches the next pages
      assert.deepEqual(prepared.counter.pages.slice(0, 1), [0]);
      assert.ok((await copies.count()) < 40, "copies in the page: " + (await copies.count()));
      // the repeat scrolls with the pane that holds it
      const toEnd = () =>
        win.locator(".qv-repeat").evaluate((el) => {
          let s = el;
          while (s && !(s.scrollHeight > s.clientHeight + 1 && /(auto|scroll)/.test(getComputedStyle(s).overflowY))) s = s.parentElement;
          s?.scrollTo(0, s.scrollHeight);
          return !!s;
        });
      for (let i = 0; i < 40 && !prepared.counter.pages.includes(2); i++) {
        assert.ok(await toEnd(), "the repeat's scroller");
        await new Promise((r) => setTimeout(r, 150));
      }
      await until(() => prepared.counter.pages.includes(2), "the third page");
      await toEnd();
      await win.getByText("120번째", { exact: true }).waitFor();
      assert.ok((await copies.count()) < 40, "copies in the page at the end: " + (await copies.count()));
      assert.deepEqual([...new Set(prepared.counter.pages)], [0, 1, 2]);
      await shot("virtual-repeat-end");
    },
  },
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
      await setConnection(shell, "tickconn", prepared.url);
      const { win, windowId } = await openApp(page, shell, TICK_APP);
      const shown = win.locator('[data-qv-block="/ui/tabs/0/child"]');
      await firstValue(shell, windowId, async () => /^\d+$/.test((await shown.textContent()) ?? ""), "tick");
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
  {
    name: "a source that fails after a first answer keeps its value and tells of it in the window, until a retry succeeds",
    prepare: prepareFlaky,
    async run({ page, shell, prepared, shot }) {
      await setConnection(shell, "tickconn", prepared.url);
      const { win, windowId } = await openApp(page, shell, FLAKY_APP);
      const shown = win.locator('[data-qv-block="/ui"]');
      await firstValue(shell, windowId, async () => /^\d+$/.test((await shown.textContent()) ?? ""), "tick");
      const value = await shown.textContent();

      prepared.flaky.failing = 503;
      await core(shell, { op: "data.refresh", window_id: windowId, sources: ["tick"] });
      const notice = win.locator(".qv-data-window-notice .qv-notice[data-qv-flow]");
      await notice.waitFor();
      assert.equal(await notice.getAttribute("role"), "alert");
      assert.equal(await shown.textContent(), value, "the earlier value stays in the block");
      // a notice in the window's flow takes no room over the body
      assert.equal(await win.locator(".qv-data-window-body").evaluate((el) => el.style.getPropertyValue("--qv-notice-space")), "0px");
      await notice.getByRole("button", { name: "자세히" }).click();
      await notice.locator(".qv-notice-expansion:not([hidden]) .qv-error-id").waitFor();
      await shot("soft-source-failure");

      // dismissed, it stays away while the failure is the same one, and comes back for another
      await notice.getByRole("button", { name: "닫기" }).click();
      await notice.waitFor({ state: "detached" });
      let hits = prepared.flaky.hits;
      await core(shell, { op: "data.refresh", window_id: windowId, sources: ["tick"] });
      await until(() => prepared.flaky.hits > hits, "the second failed read");
      await page.waitForTimeout(300);
      assert.equal(await notice.count(), 0, "a dismissed notice came back for the same failure");
      prepared.flaky.failing = 500;
      await core(shell, { op: "data.refresh", window_id: windowId, sources: ["tick"] });
      await notice.waitFor();

      // its retry reads the source again and the notice goes once the source answered
      prepared.flaky.failing = 0;
      hits = prepared.flaky.hits;
      await notice.getByRole("button", { name: "다시 받기" }).click();
      await notice.waitFor({ state: "detached" });
      assert.ok(prepared.flaky.hits > hits, "the retry read the source");
      await until(async () => (await shown.textContent()) !== value, "the new value");
    },
  },
  {
    name: "a repeat following its newest item brings it into view when both change at once, and leaves the view where the wheel put it",
    async run({ page, shell, shot }) {
      const { win, windowId } = await openApp(page, shell, FOLLOW_APP);
      const repeat = win.locator('[data-qv-block="/ui/children/1"]');
      // the window opens on the newest entry
      await repeat.getByText("기록 30", { exact: true }).waitFor();
      const body = win.locator(".qv-data-window-body");
      const inView = (key) =>
        body.evaluate((el, k) => {
          const row = el.querySelector(`[data-repeat-key="${k}"]`);
          if (!row) return false;
          const r = row.getBoundingClientRect(), b = el.getBoundingClientRect();
          return r.top >= b.top - 1 && r.bottom <= b.bottom + 1;
        }, key);
      // the app's data brings 400 more entries and names the last one newest in the same change
      await core(shell, { op: "window.patch_state", window_id: windowId, patch: { rows: entries(1, 430), newest: "r430" } });
      await win.getByText("430개").waitFor({ state: "attached" });
      await until(() => inView("r430"), "the newest entry in view");
      await shot("follow-newest");

      // the person scrolls back with the wheel: new entries do not take the view away from there
      await repeat.hover();
      await page.mouse.wheel(0, -3000);
      await until(async () => !(await inView("r430")), "the view scrolled back");
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const top = await body.evaluate((el) => el.scrollTop);
      await core(shell, { op: "window.patch_state", window_id: windowId, patch: { rows: entries(1, 431), newest: "r431" } });
      await win.getByText("431개").waitFor({ state: "attached" });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.equal(await inView("r431"), false, "the view went to the newest entry");
      assert.ok(Math.abs((await body.evaluate((el) => el.scrollTop)) - top) <= 1, "the view moved from where the wheel left it");
    },
  }
];
