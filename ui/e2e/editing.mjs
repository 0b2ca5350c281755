// End-to-end cases of what a person's edits leave in the core: a field changed from the context menu, and
// the app settings dialog's fields after a reset and after text that is not a value of the entry.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { boot, core, importAndOpen, until, windowState } from "./helpers.mjs";

const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-editing-"));

// a Markdown file of a granted folder, named by the window's state
const FILE_APP = {
  id: "e2e-moved-note",
  name: "옮기는 메모",
  requires: { blocks: 26, modules: { files: 1 } },
  permissions: [{ module: "files", id: "docs", access: "readwrite", label: "문서 폴더", scope: "folder" }],
  state: { file: "note.md" },
  ui: { type: "markdown", file: { permission: "docs", path: { state: "file" } } },
};

// one field whose every change goes to the window's state
const MEMO_APP = {
  id: "e2e-cut-memo",
  name: "한 줄 메모",
  requires: { blocks: 26 },
  permissions: [],
  state: { memo: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "input", label: "메모", value: { state: "memo" }, on_change: [{ set_state: "memo", value: { expr: "$event" } }] },
      { type: "text", value: "아래 글" },
    ],
  },
};

const NICK_APP = {
  id: "e2e-nick-settings",
  name: "별명 설정",
  requires: { blocks: 49, modules: { storage: 1 } },
  permissions: [],
  storage: {
    entries: [
      { id: "nick", key: "nick", kind: "json", schema: { type: "string" }, default: "기본 별명", label: "별명", presentation: "settings" },
      { id: "count", key: "count", kind: "json", schema: { type: "number" }, default: 42, label: "개수", presentation: "settings" },
    ],
  },
  ui: { type: "text", value: "본문" },
};

export const tests = [
  {
    name: "a cut and a paste from a field's context menu reach the app as typing does, and stay after a reload",
    async run({ page, context, shell, shot }) {
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(shell.pageUrl).origin });
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, MEMO_APP);
      const field = win.getByRole("textbox", { name: "메모" });
      await field.fill("잘라 낼 글");
      await until(async () => (await windowState(shell, MEMO_APP.id)).memo === "잘라 낼 글", "the typed text in the state");
      const menu = page.getByRole("menu");
      const fromMenu = async (item) => {
        await field.click({ button: "right" });
        await menu.getByRole("menuitem", { name: item }).click();
        await menu.waitFor({ state: "detached" });
      };
      await field.selectText();
      await fromMenu(/잘라내기/);
      // the menu's cut and paste wait for the clipboard
      await until(async () => (await field.inputValue()) === "", "the field emptied by the cut");
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "잘라 낼 글");
      await win.getByText("아래 글").click();
      await until(async () => (await windowState(shell, MEMO_APP.id)).memo === "", "the cut text gone from the state");
      await page.reload();
      await field.waitFor();
      assert.equal(await field.inputValue(), "", "the cut stays after a reload");
      await fromMenu(/붙여넣기/);
      await until(async () => (await field.inputValue()) === "잘라 낼 글", "the pasted text in the field");
      await until(async () => (await windowState(shell, MEMO_APP.id)).memo === "잘라 낼 글", "the pasted text in the state");
      await shot("menu-cut-paste");
    },
  },
  {
    name: "after a reset the settings field shows the default and leaving it writes nothing; a text that is no number returns to the stored value; a saved value keeps \"저장됨\" when read again",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, NICK_APP);
      await win.getByRole("button", { name: "앱 설정" }).click();
      const dialog = win.locator(".qv-app-settings");
      await dialog.getByRole("heading", { name: "앱 설정" }).waitFor();
      const stored = async (entry) => {
        const r = await core(shell, { op: "storage.get", window_id: windowId, entry });
        return r.result?.exists ? r.result.content : undefined;
      };
      const nick = dialog.getByRole("textbox", { name: "별명" });
      const count = dialog.getByRole("textbox", { name: "개수" });
      await nick.fill("사용자 별명");
      await nick.press("Tab");
      await until(async () => (await stored("nick")) === "사용자 별명", "the nickname stored");

      await dialog.getByRole("button", { name: "별명 기본값으로 되돌리기" }).click();
      await until(async () => (await stored("nick")) === undefined, "the nickname reset");
      // the reset puts the keyboard in the field, which shows the default
      await until(async () => nick.evaluate((el) => document.activeElement === el), "the focus in the field");
      await until(async () => (await nick.inputValue()) === "기본 별명", "the default in the focused field");
      await page.keyboard.press("Tab");
      assert.equal(await nick.inputValue(), "기본 별명");

      // a number field: "abc" is no number; the field shows the stored value again and nothing is written
      await count.fill("abc");
      await count.press("Enter");
      assert.equal(await count.inputValue(), "42", "the stored value after Enter");
      await count.press("Tab");
      assert.equal(await count.inputValue(), "42", "the stored value after leaving the field");
      // a later write of the count lands after anything the earlier steps sent; the read its own change report
      // asks for (seen on the page's requests to the core) leaves "저장됨" beside it
      const asked = (r) => r.url().endsWith("/core") && r.request().postDataJSON()?.op === "storage.get" && r.request().postDataJSON()?.entry === "count";
      const reread = page.waitForResponse(asked);
      await count.fill("7");
      await count.press("Enter");
      await until(async () => (await stored("count")) === 7, "the count stored");
      const status = dialog.locator(".qv-settings-entry", { has: page.getByText("개수", { exact: true }) }).locator(".qv-status-text");
      await reread;
      await until(async () => (await status.count()) === 1 && (await status.textContent()) === "저장됨", "the saved mark after the entry was read again");
      assert.equal(await stored("nick"), undefined, "leaving the reset field wrote nothing");
      assert.equal(await nick.inputValue(), "기본 별명");
      await shot("settings-after-reset");
    },
  },
  {
    name: "a value typed while a reset is on its way is not marked saved until it is written",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, NICK_APP);
      await win.getByRole("button", { name: "앱 설정" }).click();
      const dialog = win.locator(".qv-app-settings");
      const stored = async () => {
        const r = await core(shell, { op: "storage.get", window_id: windowId, entry: "nick" });
        return r.result?.exists ? r.result.content : undefined;
      };
      const nick = dialog.getByRole("textbox", { name: "별명" });
      const status = dialog.locator(".qv-settings-entry", { has: page.getByText("별명", { exact: true }) }).locator(".qv-status-text");
      const statusText = async () => ((await status.count()) ? await status.textContent() : null);
      await nick.fill("사용자 별명");
      await nick.press("Tab");
      await until(async () => (await stored()) === "사용자 별명", "the nickname stored");
      // the reset's reply waits until the person typed a new name
      let release;
      const typed = new Promise((r) => (release = r));
      let answered = false;
      await page.route("**/core", async (route) => {
        if (route.request().postDataJSON()?.op !== "storage.reset") return route.continue();
        const response = await route.fetch();
        await typed;
        await route.fulfill({ response });
        answered = true;
      });
      await dialog.getByRole("button", { name: "별명 기본값으로 되돌리기" }).click();
      await until(async () => nick.evaluate((el) => document.activeElement === el), "the focus in the field");
      await nick.press("Control+a");
      await page.keyboard.type("새 별명");
      release();
      await until(() => answered, "the reset answered");
      await until(async () => (await statusText()) !== "저장 중", "the reset settled");
      assert.equal(await stored(), undefined, "the core holds the default");
      assert.notEqual(await statusText(), "저장됨", "a value the core does not hold is not marked saved");
      assert.equal(await nick.inputValue(), "새 별명");
      await shot("settings-typed-during-reset");
      // leaving the field writes it, and then it is saved
      await nick.press("Tab");
      await until(async () => (await stored()) === "새 별명", "the typed name stored");
      await until(async () => (await statusText()) === "저장됨", "the saved mark once written");
    },
  },
  {
    name: "a file moved while its save is on its way keeps saving at its new place without a conflict",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    // the save's reply is held back over the page's own transport
    modes: ["browser"],
    async run({ page, shell, shot }) {
      rmSync(FOLDER, { recursive: true, force: true });
      mkdirSync(join(FOLDER, "sub"), { recursive: true });
      writeFileSync(join(FOLDER, "note.md"), "처음\n");
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, FILE_APP);
      await core(shell, { op: "files.pick_folder", window_id: windowId, permission: "docs" });
      const editor = win.locator('[data-qv-block="/ui"][data-qv-block-type="markdown"]');
      const content = editor.locator(".cm-content");
      await content.filter({ hasText: "처음" }).waitFor();
      // the first save lands, then the file moves into sub/ before the page reads the save's reply
      let held = false;
      await page.route("**/core", async (route) => {
        const body = route.request().postDataJSON();
        if (body?.op !== "files.write" || held) return route.continue();
        held = true;
        const response = await route.fetch();
        const moved = await core(shell, { op: "files.move", window_id: windowId, permission: "docs", paths: ["note.md"], destination: "sub" });
        assert.equal(moved.op, "files.move", JSON.stringify(moved));
        await until(async () => (await windowState(shell, FILE_APP.id)).file === "sub/note.md", "the page following the move");
        await route.fulfill({ response });
      });
      await content.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("둘째 줄");
      await page.keyboard.press("Control+s");
      await until(() => held && readFileSync(join(FOLDER, "sub", "note.md"), "utf8").includes("둘째 줄"), "the first save at the moved file", 15_000, { retryErrors: true });
      await editor.locator(".qv-editor-save-indicator").waitFor({ state: "detached" });
      await page.keyboard.type(" 그리고 셋째");
      await page.keyboard.press("Control+s");
      await until(() => readFileSync(join(FOLDER, "sub", "note.md"), "utf8").includes("그리고 셋째"), "the next save at the new place");
      assert.equal(await editor.getByRole("alert").filter({ hasText: "디스크에서 바뀌었습니다" }).count(), 0, "no conflict");
      assert.equal(readFileSync(join(FOLDER, "sub", "note.md"), "utf8"), "처음\n둘째 줄 그리고 셋째");
      await shot("moved-while-saving");
    },
  },
];
