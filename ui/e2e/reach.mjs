// End-to-end cases of what a person and an agent can reach in a window: notices and scrolling seen through
// the agent's window view, popups placed inside the screen and known to their window, blocks that keep their
// room in a stack, and controls readable on any ground.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { agentUpload, asset, boot, channels, connectAgent, contrast, core, openFromLauncher, png, shareWindow, until, uploadApp, windowState } from "./helpers.mjs";
import { numberOf } from "./control.mjs";

/** Uploads the app as an agent, opens it from the launcher; its window and the window's id. */
async function openApp(page, shell, app) {
  await boot(page, shell);
  await uploadApp(shell, app);
  const win = await openFromLauncher(page, app.name);
  return { win, windowId: await win.getAttribute("data-window-id") };
}

/** The box of a locator's first element. */
const boxOf = (loc) => loc.evaluate((el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; });


// A button whose link the page refuses (not https), and a long column that makes the window's body scroll.
const AGENT_APP = {
  id: "e2e-reach-agent",
  name: "에이전트가 읽는 창",
  requires: { blocks: 71 },
  permissions: [],
  state: { n: 0 },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "button", label: "http 열기", on_click: { open_url: "http://example.com/" } },
      ...Array.from({ length: 60 }, (_, i) => ({ type: "text", value: "줄 " + (i + 1) })),
      { type: "button", label: "맨 끝 단추", on_click: [{ set_state: "n", value: 1 }] },
    ],
  },
};

// Tables longer than the window followed by a repeat of buttons: with buttons after them, and as the last child
// (the repeat then fills the stack).
const tableRows = Array.from({ length: 30 }, (_, i) => ({ key: "k" + i, name: "줄 " + i }));
const pickButton = (label, n) => ({ type: "button", label, on_click: [{ set_state: "n", value: n }] });
const stackedApp = (id, name, tail) => ({
  id,
  name,
  requires: { blocks: 71 },
  permissions: [],
  state: { n: 0 },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "table", columns: [{ field: "name", label: "이름" }], rows: tableRows },
      { type: "repeat", key: "id", items: [{ id: "1", t: "하나" }, { id: "2", t: "둘" }], template: { type: "button", label: { item: "t" }, on_click: [{ set_state: "n", value: { expr: "$number($item.id)" } }] } },
      ...tail,
    ],
  },
});
const STACKED_APPS = [
  { app: stackedApp("e2e-reach-stack-tail", "표와 반복과 단추", [pickButton("뒤 단추", 3), { type: "stack", direction: "row", children: [pickButton("왼쪽", 4), pickButton("오른쪽", 5)] }]), buttons: ["하나", "둘", "뒤 단추", "왼쪽", "오른쪽"] },
  { app: stackedApp("e2e-reach-stack-fill", "표 다음 채우는 반복", []), buttons: ["하나", "둘"] },
];

// A canvas without a ratio that fills its stack; the client says how large it was given.
const FILL_CANVAS_SCRIPT = `
const q = window.quorvellanta;
q.surfaces.on("pad", (s) => {
  if (!s) return;
  const draw = () => q.publish({ size: Math.round(s.cssWidth) + "x" + Math.round(s.cssHeight) });
  draw();
  s.resize.addEventListener("resize", draw);
});
`;
const FILL_CANVAS_APP = {
  id: "e2e-reach-canvas",
  name: "채우는 판",
  requires: { blocks: 71, modules: { client: 7, assets: 1 } },
  permissions: [],
  assets: [{ id: "fill-canvas-client", version: 1 }],
  client: { runtime: "javascript", entry: { id: "fill-canvas-client", version: 1 }, outputs: { size: { default: "없음" } }, actions: [] },
  ui: { type: "stack", direction: "column", children: [{ type: "text", value: { client: "size" } }, { type: "canvas", surface: "pad", description: "채우는 판" }] },
};

// A dialog with a field whose Enter confirms it, unless the typed word turns confirming off.
const CONFIRM_APP = {
  id: "e2e-reach-confirm",
  name: "이름 확인",
  requires: { blocks: 71 },
  permissions: [],
  state: { open: false, draft: "", confirmed: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "button", label: "이름 정하기", on_click: [{ set_state: "open", value: true }] },
      { type: "text", value: { expr: "'정한 이름: ' & $state.confirmed" } },
      {
        type: "dialog",
        open: { state: "open" },
        title: "새 이름",
        close_label: "정하기",
        confirm_disabled: { expr: "$state.draft = '막기'" },
        on_confirm: [{ set_state: "confirmed", value: { expr: "$state.draft" } }, { set_state: "open", value: false }],
        on_close: [{ set_state: "open", value: false }],
        child: { type: "input", label: "이름", value: { state: "draft" }, on_change: [{ set_state: "draft", value: { expr: "$event" } }] },
      },
    ],
  },
};

// A field and a button that explains itself in a tooltip.
const TOOLTIP_APP = {
  id: "e2e-reach-tooltip",
  name: "설명 단추",
  requires: { blocks: 71 },
  permissions: [],
  state: { draft: "", n: 0 },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "input", label: "메모", value: { state: "draft" }, on_change: [{ set_state: "draft", value: { expr: "$event" } }] },
      { type: "button", label: "보내기", description: "메모를 보냅니다", on_click: [{ set_state: "n", value: 1 }] },
    ],
  },
};

// A folder of Markdown files shown by the folder block; the tests' folder picker answers with it.
const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-reach-"));
process.on("exit", () => rmSync(FOLDER, { recursive: true, force: true }));
const FOLDER_APP = {
  id: "e2e-reach-folder",
  name: "이름 바꾸는 폴더",
  requires: { blocks: 26, modules: { files: 1 } },
  permissions: [{ module: "files", id: "docs", access: "readwrite", label: "문서 폴더", scope: "folder" }],
  state: { file: null },
  ui: { type: "folder", root: { permission: "docs" }, extensions: ["md"], selected: { state: "file" } },
};

// A dark portrait picture that can be zoomed, from a folder the tests' picker gives.
const PICTURE_FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-reach-pictures-"));
process.on("exit", () => rmSync(PICTURE_FOLDER, { recursive: true, force: true }));
writeFileSync(join(PICTURE_FOLDER, "밤.png"), png(60, 160, (x) => (x % 2 ? [8, 8, 12] : [20, 18, 30])));
const DARK_PICTURE_APP = {
  id: "e2e-reach-dark-picture",
  name: "밤 그림",
  requires: { blocks: 40, modules: { files: 1 } },
  permissions: [{ module: "files", id: "pics", access: "read", label: "그림 폴더", scope: "folder" }],
  ui: { type: "image", src: { permission: "pics", path: "밤.png" }, zoom: true },
};

/** The picture's zoom controls are readable on a dark picture: their own opaque ground, icons that stand out on it. */
async function zoomControlsReadable(page, shell, shot, scheme) {
  await boot(page, shell);
  await uploadApp(shell, DARK_PICTURE_APP);
  const win = await openFromLauncher(page, DARK_PICTURE_APP.name);
  const view = win.locator('[data-qv-block-type="image"]');
  await view.getByRole("button", { name: "폴더 선택" }).click();
  const img = view.locator(".qv-image-frame img");
  await img.waitFor();
  await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await img.elementHandle());
  const controls = view.locator(".qv-image-zoom-controls");
  const ground = await controls.evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.equal(channels(ground).alpha, 1, scheme + ": the controls stand on a ground of their own, not on the picture: " + ground);
  for (const name of ["축소", "확대", "맞춤"]) {
    const button = view.getByRole("button", { name });
    const ink = await button.evaluate((el) => getComputedStyle(el).color);
    assert.ok(contrast(ink, ground) >= 4.5, `${scheme}: ${name} ${ink} on ${ground}`);
    assert.equal(await hitAtCentre(button), true, scheme + ": " + name + " takes presses where it is drawn");
  }
  await shot("zoom-controls-" + scheme);
  await view.getByRole("button", { name: "확대" }).click();
  await until(() => view.evaluate((el) => el.classList.contains("is-zoomed")), "the zoomed picture");
  assert.equal(await controls.evaluate((el) => getComputedStyle(el).backgroundColor), ground);
}

// Logs of 80 entries that follow the newest one from the start: virtual and plain; the virtual one pauses
// briefly after the person's own scrolling.
const logEntries = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => ({ id: "r" + (from + i), name: "기록 " + (from + i) }));
const followApp = (id, name, virtual, extra = {}) => ({
  id,
  name,
  requires: { blocks: 71 },
  permissions: [],
  state: { rows: logEntries(1, 80), newest: "r80" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { expr: "$count($state.rows) & '개'" } },
      { type: "repeat", key: "id", virtual, items: { state: "rows" }, follow_key: { state: "newest" }, template: { type: "text", value: { item: "name" } }, ...extra },
    ],
  },
});

/** Whether the repeat's copy of `key` lies inside the window's body. */
const copyInView = (win, key) =>
  win.locator(".qv-data-window-body").evaluate((el, k) => {
    const row = el.querySelector(`[data-repeat-key="${k}"]`);
    if (!row) return false;
    const r = row.getBoundingClientRect(), b = el.getBoundingClientRect();
    return r.top >= b.top - 1 && r.bottom <= b.bottom + 1;
  }, key);

// A date field and a field with options at the foot of a window full of lines.
const POPUP_APP = {
  id: "e2e-reach-popups",
  name: "날짜와 과일",
  requires: { blocks: 71 },
  permissions: [],
  state: { day: "2026-03-10", fruit: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      ...Array.from({ length: 9 }, (_, i) => ({ type: "text", value: "위쪽 줄 " + (i + 1) })),
      { type: "input", kind: "date", label: "날짜", value: { state: "day" }, on_change: [{ set_state: "day", value: { expr: "$event" } }] },
      { type: "input", label: "과일", options: ["사과", "배", "감"], value: { state: "fruit" }, on_change: [{ set_state: "fruit", value: { expr: "$event" } }] },
    ],
  },
};

/** Whether a box lies inside the page's viewport. */
const insideViewport = (b, v) => b.left >= -0.5 && b.top >= -0.5 && b.right <= v.width + 0.5 && b.bottom <= v.height + 0.5;

/** Whether the element at the middle of the locator's box is the locator's element or inside it. */
const hitAtCentre = (loc) =>
  loc.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!hit && (hit === el || el.contains(hit));
  });

export const tests = [
  {
    name: "an agent reads the window's error notice and scrolls the window's body without a target",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        await boot(page, shell);
        await agentUpload(agent, AGENT_APP);
        const win = await openFromLauncher(page, AGENT_APP.name);
        await shareWindow(win);
        const windowId = await win.getAttribute("data-window-id");
        const view = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return r.error ? null : r.body;
        }, "a first read of the shared window");
        const clicked = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "click", target: numberOf(view.text, "단추", "http 열기") } });
        assert.equal(clicked.error, false, JSON.stringify(clicked.body));
        // the person reads the notice; the agent's view holds the same words
        const notice = win.locator(".qv-data-window-notice .qv-notice");
        await notice.waitFor();
        const message = (await notice.locator(".qv-notice-message").innerText()).replace(/\s+/g, " ").trim();
        assert.match(message, /https/);
        const read = await agent.call("read_window", { window_id: windowId });
        assert.equal(read.error, false);
        const flat = read.body.text.replace(/\s+/g, " ");
        assert.ok(flat.includes(message), "the notice in the agent's view: " + read.body.text);
        assert.match(read.body.text, /SHELL_APP_LINK_NOT_HTTPS/);
        await shot("agent-notice");

        // a scroll without a target moves the window's scrolling body, and the answer says the view changed
        const body = win.locator(".qv-data-window-body");
        assert.equal(await body.evaluate((el) => el.scrollTop), 0);
        const down = await agent.call("act_window", { window_id: windowId, view_id: read.body.view_id, action: { kind: "scroll", direction: "down", amount: 500 } });
        assert.equal(down.error, false, JSON.stringify(down.body));
        assert.equal(await body.evaluate((el) => el.scrollTop), 500);
        assert.notEqual(down.body.mode, "unchanged");
        const up = await agent.call("act_window", { window_id: windowId, view_id: down.body.view_id, action: { kind: "scroll", direction: "up", amount: 200 } });
        assert.equal(up.error, false, JSON.stringify(up.body));
        assert.equal(await body.evaluate((el) => el.scrollTop), 300);
        await shot("agent-scrolled");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "a long table yields room in its stack: the repeat and the buttons after it stay in the window and take presses",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      for (const { app, buttons } of STACKED_APPS) {
        await uploadApp(shell, app);
        const win = await openFromLauncher(page, app.name);
        const body = await boxOf(win.locator(".qv-data-window-body"));
        const table = win.locator(".qv-table-scroll");
        await table.waitFor();
        const tableBox = await boxOf(table);
        // the table keeps at least five rows and scrolls inside itself
        assert.ok(tableBox.height >= 5 * 32, app.id + ": the table's height " + tableBox.height);
        assert.ok(await table.evaluate((el) => el.scrollHeight > el.clientHeight), app.id + ": the table scrolls itself");
        const repeat = win.locator(".qv-repeat");
        const repeatBox = await boxOf(repeat);
        const content = await repeat.evaluate((el) => el.scrollHeight);
        assert.ok(repeatBox.height >= content, app.id + ": the repeat shows all its " + content + " px, not " + repeatBox.height);
        for (const [i, name] of buttons.entries()) {
          const button = win.getByRole("button", { name, exact: true });
          const b = await boxOf(button);
          assert.ok(b.top >= tableBox.bottom && b.bottom <= body.bottom + 0.5, `${app.id}: ${name} at ${b.top}-${b.bottom} below the table (${tableBox.bottom}) inside the body (${body.bottom})`);
          assert.equal(await hitAtCentre(button), true, app.id + ": " + name + " is on top where it is drawn");
          await button.click();
          await until(async () => (await windowState(shell, app.id)).n === i + 1, app.id + ": the press of " + name);
        }
        await shot(app.id);
        await win.getByRole("button", { name: "창 닫기" }).click();
        await win.waitFor({ state: "detached" });
      }
    },
  },
  {
    name: "Enter in a dialog's field confirms the dialog with the typed text, unless confirming is off",
    async run({ page, shell, shot }) {
      const { win } = await openApp(page, shell, CONFIRM_APP);
      for (const { typed, confirms } of [
        { typed: "막기", confirms: false },
        { typed: "사과나무", confirms: true },
      ]) {
        if (!(await win.getByRole("dialog", { name: "새 이름" }).isVisible())) await win.getByRole("button", { name: "이름 정하기" }).click();
        const dialog = page.getByRole("dialog", { name: "새 이름" });
        await dialog.waitFor();
        const field = dialog.getByRole("textbox", { name: "이름" });
        await field.fill(typed);
        await until(async () => (await windowState(shell, CONFIRM_APP.id)).draft === typed, "the typed text in the app");
        await field.press("Enter");
        if (confirms) {
          await until(async () => (await windowState(shell, CONFIRM_APP.id)).confirmed === typed, "the confirmed name");
          await dialog.waitFor({ state: "hidden" });
          await win.getByText("정한 이름: " + typed).waitFor();
        } else {
          // give a confirmation that would come the time to land: the dialog stays open with the field in it
          await page.waitForTimeout(500);
          assert.equal(await dialog.isVisible(), true, "the dialog stays open while confirming is off");
          assert.equal((await windowState(shell, CONFIRM_APP.id)).confirmed, "");
          assert.equal(await field.inputValue(), typed);
          await shot("dialog-confirm-off");
        }
      }
    },
  },
  {
    name: "Escape dismisses the tooltip that shows, and no other: after Escape in a field the button's tooltip still opens",
    async run({ page, shell, shot }) {
      const { win } = await openApp(page, shell, TOOLTIP_APP);
      const field = win.getByRole("textbox", { name: "메모" });
      const button = win.getByRole("button", { name: "보내기" });
      const tooltip = page.getByRole("tooltip").filter({ hasText: "메모를 보냅니다" });
      const away = async () => {
        const b = await boxOf(win.locator(".qv-window-title"));
        await page.mouse.move(b.left + 10, b.top + 5);
        await tooltip.waitFor({ state: "hidden" });
      };
      // Escape in the field, the pointer elsewhere: the button's tooltip opens when the pointer comes to it
      await field.click();
      await field.press("Escape");
      await button.hover();
      await tooltip.waitFor();
      const tip = await boxOf(tooltip);
      const anchor = await boxOf(button);
      assert.ok(tip.bottom <= anchor.top + 0.5 || tip.top >= anchor.bottom - 0.5, "the tooltip stands beside its button");
      await shot("tooltip-after-escape");
      // Escape while it shows closes it, and it stays closed while the pointer rests there
      await page.keyboard.press("Escape");
      await tooltip.waitFor({ state: "hidden" });
      await page.waitForTimeout(800);
      assert.equal(await tooltip.count(), 0, "a dismissed tooltip stays away while the pointer rests");
      // leaving and coming back shows it again
      await away();
      await button.hover();
      await tooltip.waitFor();
      assert.equal(await field.inputValue(), "");
    },
  },
  {
    name: "the inline rename row keeps its field whole and shows its error below it, clear of the next row",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      rmSync(FOLDER, { recursive: true, force: true });
      mkdirSync(FOLDER, { recursive: true });
      writeFileSync(join(FOLDER, "가.md"), "가\n");
      writeFileSync(join(FOLDER, "나.md"), "나\n");
      await boot(page, shell);
      await uploadApp(shell, FOLDER_APP);
      const win = await openFromLauncher(page, FOLDER_APP.name);
      const windowId = await win.getAttribute("data-window-id");
      const picked = await core(shell, { op: "files.pick_folder", window_id: windowId, permission: "docs" });
      assert.equal(picked.op, "files.pick_folder", JSON.stringify(picked));
      const tree = win.getByRole("tree");
      const row = (name) => tree.getByRole("treeitem", { name, exact: true });
      await row("가.md").click();
      const before = await boxOf(row("가.md"));
      await row("가.md").press("F2");
      const field = win.getByLabel("이름 바꾸기");
      await field.fill("이름이 아주 긴 한국어 파일.txt");
      await field.press("Enter");
      const error = win.locator(".qv-inline-error");
      await error.waitFor();
      const [f, e, next] = [await boxOf(field), await boxOf(error), await boxOf(row("나.md"))];
      // the field keeps the row's width beside the icons and its own height
      assert.ok(f.width >= before.width * 0.6, "the field's width " + f.width + " of a row " + before.width);
      assert.ok(f.height >= 28, "the field's height " + f.height);
      // the error stands below the field, inside the tree's width, and the next row moved down to make room
      assert.ok(e.top >= f.bottom - 0.5, `the error (${e.top}) below the field (${f.bottom})`);
      assert.ok(e.right <= (await boxOf(tree)).right + 0.5, "the error inside the tree");
      assert.ok(next.top >= e.bottom - 0.5, `the next row (${next.top}) below the error (${e.bottom})`);
      assert.equal(await error.evaluate((el) => el.scrollWidth <= el.clientWidth + 1), true, "the error's text wraps inside it");
      await shot("rename-error");
      // the person can still see and fix the name: nothing on disk changed until then
      assert.equal(await field.inputValue(), "이름이 아주 긴 한국어 파일.txt");
      assert.deepEqual(readdirSync(FOLDER).sort(), ["가.md", "나.md"]);
      await field.fill("이름이 아주 긴 한국어 파일.md");
      await field.press("Enter");
      await until(() => existsSync(join(FOLDER, "이름이 아주 긴 한국어 파일.md")) && !existsSync(join(FOLDER, "가.md")), "the renamed file");
    },
  },
  {
    name: "the image view's zoom controls are readable on a dark picture in the light scheme",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: PICTURE_FOLDER },
    run: ({ page, shell, shot }) => zoomControlsReadable(page, shell, shot, "light"),
  },
  {
    name: "the image view's zoom controls are readable on a dark picture in the dark scheme",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: PICTURE_FOLDER },
    colorScheme: "dark",
    run: ({ page, shell, shot }) => zoomControlsReadable(page, shell, shot, "dark"),
  },
  {
    name: "a repeat that follows its newest item shows it when its window opens, virtual or not",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      for (const virtual of [false, true]) {
        const app = followApp("e2e-reach-follow-" + (virtual ? "virtual" : "plain"), virtual ? "가상 기록" : "보통 기록", virtual);
        await uploadApp(shell, app);
        const win = await openFromLauncher(page, app.name);
        await win.getByText("80개").waitFor();
        await until(() => copyInView(win, "r80"), app.name + ": the newest entry in view when the window opens", 5000).catch(async (e) => {
          const dump = await win.evaluate((w) => [...w.querySelectorAll(".qv-data-window-body, .qv-data-window-body *")].filter((el) => el.scrollHeight > el.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(el).overflowY)).map((el) => el.className + " top " + el.scrollTop + " h " + el.clientHeight + "/" + el.scrollHeight).join("; ") + " | rows " + [...w.querySelectorAll("[data-index]")].map((r) => r.getAttribute("data-index")).join(","));
          throw new Error(e.message + ": " + dump);
        });
        await shot("follow-open-" + (virtual ? "virtual" : "plain"));
        await win.getByRole("button", { name: "창 닫기" }).click();
        await win.waitFor({ state: "detached" });
      }
    },
  },
  {
    name: "a press held on a following repeat pauses following while it is held, and for the pause after it is let go",
    async run({ page, shell, shot }) {
      const app = followApp("e2e-reach-follow-hold", "붙잡은 기록", true, { follow_pause_ms: 300 });
      await boot(page, shell);
      await uploadApp(shell, app);
      const win = await openFromLauncher(page, app.name);
      const windowId = await win.getAttribute("data-window-id");
      await until(() => copyInView(win, "r80"), "the newest entry in view when the window opens", 5000);
      // the press lands on the block's own element (its scrollbar), which then drags the view back to the start
      const repeat = win.locator(".qv-repeat");
      const box = await boxOf(repeat);
      await repeat.dispatchEvent("pointerdown", { button: 0, buttons: 1, pointerId: 1, pointerType: "mouse", isPrimary: true, clientX: box.right - 2, clientY: box.top + 10 });
      const scroller = win.locator(".qv-data-stack-item.is-fill");
      await scroller.evaluate((el) => (el.scrollTop = 0));
      await core(shell, { op: "window.patch_state", window_id: windowId, patch: { rows: logEntries(1, 81), newest: "r81" } });
      await win.getByText("81개").waitFor();
      // three pauses' time while the press is held: the view stays where the person holds it
      await page.waitForTimeout(900);
      assert.equal(await copyInView(win, "r81"), false, "following waits while the press is held");
      assert.ok((await scroller.evaluate((el) => el.scrollTop)) < 1, "the view stays at the start");
      await shot("follow-held");
      // let go: after the pause the newest entry is brought into view
      await page.evaluate(() => window.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, pointerId: 1, pointerType: "mouse", isPrimary: true })));
      await until(() => copyInView(win, "r81"), "the newest entry in view after the press ended", 5000);
    },
  },
  {
    name: "the date field's calendar and the option list are placed inside the screen and are part of their window",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        await page.setViewportSize({ width: 1280, height: 572 });
        await boot(page, shell);
        await agentUpload(agent, POPUP_APP);
        const win = await openFromLauncher(page, POPUP_APP.name);
        await shareWindow(win);
        const windowId = await win.getAttribute("data-window-id");
        const field = win.getByRole("textbox", { name: "날짜" });
        const popup = page.locator(".qv-calendar-popup");
        const open = async () => {
          if (!(await popup.isVisible())) await win.getByRole("button", { name: "날짜 선택" }).click();
          await popup.getByRole("grid").waitFor();
        };
        // a field low in the window: the calendar goes above it rather than below the screen's edge
        await open();
        let viewport = page.viewportSize();
        const [f, c] = [await boxOf(field), await boxOf(popup)];
        assert.ok(f.bottom > viewport.height / 2, "the field stands in the lower half: " + f.bottom);
        assert.ok(insideViewport(c, viewport), "the calendar inside the screen: " + JSON.stringify(c));
        assert.ok(c.bottom <= f.top + 0.5, `the calendar (${c.bottom}) above the field (${f.top})`);
        await shot("calendar-above");
        // the agent reading the window sees the calendar as part of it
        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return r.error ? null : r.body;
        }, "a read of the window");
        assert.match(read.text, /다음 달/, "the calendar in the agent's view: " + read.text);
        // a narrow, low screen: every day, the Saturday column and the month arrows stay in reach
        await page.setViewportSize({ width: 520, height: 400 });
        viewport = page.viewportSize();
        await until(async () => insideViewport(await boxOf(popup), viewport), "the calendar placed again inside the smaller screen", 5000).catch(async (e) => {
          throw new Error(e.message + ": " + JSON.stringify(await boxOf(popup)));
        });
        const days = popup.locator(".qv-calendar-day");
        for (const b of await days.evaluateAll((els) => els.map((el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; }))) {
          assert.ok(insideViewport(b, viewport), "a day outside the screen: " + JSON.stringify(b));
        }
        const next = popup.getByRole("button", { name: "다음 달" });
        assert.ok(insideViewport(await boxOf(next), viewport));
        assert.equal(await hitAtCentre(next), true, "the next-month arrow takes presses");
        const heading = popup.locator(".qv-calendar-heading");
        const month = await heading.textContent();
        await next.click();
        await until(async () => (await heading.textContent()) !== month, "the next month shown");
        await shot("calendar-narrow");
        const day = popup.locator('[data-date="2026-04-18"]');
        assert.equal(await hitAtCentre(day), true, "a Saturday takes presses");
        await day.click();
        await until(async () => (await windowState(shell, POPUP_APP.id)).day === "2026-04-18", "the chosen day in the app");
        await popup.waitFor({ state: "detached" });

        // the option list is part of the window too
        await page.setViewportSize({ width: 1280, height: 572 });
        const fruit = win.getByRole("combobox", { name: "과일" });
        await fruit.click();
        const list = page.locator(".qv-combobox-popup");
        await list.getByText("사과").waitFor();
        assert.ok(insideViewport(await boxOf(list), page.viewportSize()), "the option list inside the screen");
        const again = await agent.call("read_window", { window_id: windowId });
        assert.equal(again.error, false);
        assert.match(again.body.text, /사과/, "the option list in the agent's view: " + again.body.text);
        // leaving the field closes it
        await win.getByText("위쪽 줄 1", { exact: true }).click();
        await list.waitFor({ state: "detached" });
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "a canvas without a ratio takes the whole slot it fills",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await uploadApp(shell, FILL_CANVAS_APP, [asset("fill-canvas-client", "javascript", FILL_CANVAS_SCRIPT)]);
      const win = await openFromLauncher(page, FILL_CANVAS_APP.name);
      const canvas = win.getByRole("img", { name: "채우는 판" });
      await canvas.waitFor();
      const item = canvas.locator("xpath=..");
      await until(async () => {
        const [c, s] = [await boxOf(canvas), await boxOf(item)];
        return Math.abs(c.height - s.height) < 1 && s.height > 300;
      }, "the canvas as high as its slot", 5000).catch(async (e) => {
        throw new Error(e.message + ": canvas " + JSON.stringify(await boxOf(canvas)) + " slot " + JSON.stringify(await boxOf(item)));
      });
      const c = await boxOf(canvas);
      const stack = await boxOf(win.locator(".qv-data-stack").first());
      assert.ok(Math.abs(c.bottom - stack.bottom) < 1, "the canvas reaches the foot of its stack: " + c.bottom + " / " + stack.bottom);
      // the client is given the drawn box
      const size = win.locator('[data-qv-block="/ui/children/0"]');
      await until(async () => (await size.textContent()) === Math.round(c.width) + "x" + Math.round(c.height), "the client's size of the filled canvas");
      await shot("canvas-fills");
    },
  },
];
