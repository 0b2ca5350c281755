// End-to-end cases of documents: a Markdown document of app storage and a file of a granted folder, edited
// in the live Markdown editor, saved automatically, with conflicts and a failing save on close.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { boot, connectAgent, core, importAndOpen, shareWindow, until } from "./helpers.mjs";

const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-docs-"));
process.on("exit", () => rmSync(FOLDER, { recursive: true, force: true }));

const STORAGE_APP = {
  id: "e2e-page",
  name: "문서 한 장",
  requires: { blocks: 26, modules: { storage: 1 } },
  permissions: [],
  storage: { entries: [{ id: "page", key: "page", kind: "md", default: "# 처음\n", label: "문서", presentation: "hidden" }] },
  ui: { type: "markdown", document: { entry: "page" } },
};

const FILE_APP = {
  id: "e2e-notes-file",
  name: "메모 파일",
  requires: { blocks: 26, modules: { files: 1 } },
  permissions: [{ module: "files", id: "docs", access: "readwrite", label: "문서 폴더", scope: "folder" }],
  ui: { type: "markdown", file: { permission: "docs", path: "note.md" } },
};

const CODE_APP = {
  id: "e2e-code-file",
  name: "코드 파일",
  requires: { blocks: 26, modules: { files: 1 } },
  permissions: [{ module: "files", id: "src", access: "readwrite", label: "코드 폴더", scope: "folder" }],
  ui: {
    type: "split",
    direction: "row",
    children: [
      { type: "code", file: { permission: "src", path: "main.ts" } },
      { type: "markdown", read_only: true, value: "```python\ndef f():\n    return 1  # one\n```" },
    ],
  },
};

// A Markdown text with a table of long words, too wide for a small window.
const WIDE_TABLE_APP = {
  id: "e2e-wide-table",
  name: "넓은 표",
  requires: { blocks: 26 },
  permissions: [],
  state: {
    text:
      "| " + Array.from({ length: 6 }, (_, i) => "Column" + i + "Heading").join(" | ") + " |\n|" + "---|".repeat(6) + "\n| " +
      Array.from({ length: 6 }, () => "값").join(" | ") + " |",
  },
  ui: { type: "markdown", value: { state: "text" } },
};

// A stored Markdown document with a table, and below it a link whose label is defined and one whose is not.
const LIVE_TABLE_APP = {
  id: "e2e-live-table",
  name: "표 아래",
  requires: { blocks: 26, modules: { storage: 1 } },
  permissions: [],
  storage: {
    entries: [{ id: "page", key: "page", kind: "md", default: "# 위\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n\n**굵게** [보기] [없음]\n\n[보기]: https://example.invalid/\n", label: "문서", presentation: "hidden" }],
  },
  ui: { type: "markdown", document: { entry: "page" } },
};

async function typeAtEnd(page, editor, text) {
  await editor.locator(".cm-content").click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}

const saved = (editor) => editor.locator(".qv-editor-save-indicator").waitFor({ state: "detached" });

export const tests = [
  {
    name: "Shift+F10 in a long document opens the editing menu at the caret; its cut and paste change the text",
    async run({ page, context, shell }) {
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(shell.pageUrl).origin });
      await boot(page, shell);
      const lines = Array.from({ length: 80 }, (_, i) => "줄 " + (i + 1)).join("\n");
      const app = { ...STORAGE_APP, id: "e2e-long-page", name: "긴 문서", storage: { entries: [{ ...STORAGE_APP.storage.entries[0], default: lines }] } };
      const { win } = await importAndOpen(page, shell, app);
      const content = win.locator(".cm-content");
      const third = content.locator(".cm-line").nth(2);
      await third.click();
      await page.keyboard.press("End");
      await page.keyboard.press("Shift+Home");
      await page.keyboard.press("Shift+F10");
      const menu = page.getByRole("menu");
      await menu.getByRole("menuitem", { name: "붙여넣기" }).waitFor();
      const items = await menu.getByRole("menuitem").allTextContents();
      assert.deepEqual(items.map((t) => t.replace(/Ctrl\+.$/, "")).slice(0, 4), ["잘라내기", "복사", "붙여넣기", "모두 선택"]);
      // at the caret, not below (or above) the whole editor
      const line = await third.boundingBox();
      const box = await menu.boundingBox();
      assert.ok(Math.abs(box.y - (line.y + line.height)) < 24 || Math.abs(box.y + box.height - line.y) < 24, `menu at ${box.y}..${box.y + box.height}, line at ${line.y}..${line.y + line.height}`);
      await menu.getByRole("menuitem", { name: /잘라내기/ }).click();
      await until(async () => (await third.textContent()) === "", "the cut line to be empty");
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "줄 3");
      await page.keyboard.press("Shift+F10");
      await menu.getByRole("menuitem", { name: /붙여넣기/ }).click();
      await until(async () => (await third.textContent()) === "줄 3", "the pasted line");
    },
  },
  {
    name: "a Markdown document of app storage is edited, saved automatically and overwritten after a conflict",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, STORAGE_APP);
      const editor = win.locator('[data-qv-block="/ui"][data-qv-block-type="markdown"]');
      await editor.locator(".cm-content").waitFor();
      // the heading is drawn without its marks while the cursor is elsewhere
      await editor.locator(".qv-live-heading-1", { hasText: "처음" }).waitFor();
      await typeAtEnd(page, editor, "\n**굵게** 쓴 줄");
      await editor.locator(".qv-editor-save-indicator").waitFor();
      await saved(editor);
      const stored = await core(shell, { op: "storage.get", window_id: windowId, entry: "page" });
      assert.equal(stored.result.content, "# 처음\n\n**굵게** 쓴 줄", JSON.stringify(stored));

      // a change made elsewhere while the editor has unsaved text: conflict, then overwrite
      await typeAtEnd(page, editor, " 추가");
      const other = await core(shell, { op: "storage.write", window_id: windowId, entry: "page", content: "다른 곳", expected_revision: stored.result.revision });
      assert.equal(other.op, "storage.write", JSON.stringify(other));
      const notice = editor.getByRole("alert").filter({ hasText: "다른 곳에서 바뀌었습니다" });
      await notice.waitFor();
      await shot("markdown-storage-conflict");
      await notice.getByRole("button", { name: "덮어쓰기" }).click();
      await notice.waitFor({ state: "detached" });
      await until(async () => (await core(shell, { op: "storage.get", window_id: windowId, entry: "page" })).result.content.endsWith("쓴 줄 추가"), "the overwritten document");
      await page.keyboard.press("Control+End");
      await page.keyboard.press("ArrowUp");
      await shot("markdown-storage");
    },
  },
  {
    name: "a document file of a granted folder saves with its revision, reloads after a change on disk and keeps CRLF",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      rmSync(FOLDER, { recursive: true, force: true });
      mkdirSync(FOLDER, { recursive: true });
      writeFileSync(join(FOLDER, "note.md"), "# 메모\r\n\r\n| 이름 | 값 |\r\n|---|--:|\r\n| 하나 | 1 |\r\n");
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, FILE_APP);
      // no grant yet: the block draws nothing
      await page.waitForTimeout(300);
      assert.equal(await win.locator('[data-qv-block-type="markdown"]').count(), 0);
      const picked = await core(shell, { op: "files.pick_folder", window_id: windowId, permission: "docs" });
      assert.equal(picked.op, "files.pick_folder", JSON.stringify(picked));
      const editor = win.locator('[data-qv-block="/ui"][data-qv-block-type="markdown"]');
      await editor.locator("table.qv-live-table").waitFor();
      await typeAtEnd(page, editor, "| 둘 | 2 |");
      await saved(editor);
      assert.equal(readFileSync(join(FOLDER, "note.md"), "utf8"), "# 메모\r\n\r\n| 이름 | 값 |\r\n|---|--:|\r\n| 하나 | 1 |\r\n| 둘 | 2 |");

      // changed on disk while unsaved: the conflict, then reload takes the disk's text
      await page.keyboard.type("\n끝");
      writeFileSync(join(FOLDER, "note.md"), "디스크에서 쓴 글\n");
      const notice = editor.getByRole("alert").filter({ hasText: "디스크에서 바뀌었습니다" });
      await notice.waitFor();
      await notice.getByRole("button", { name: "다시 불러오기" }).click();
      await editor.locator(".cm-content", { hasText: "디스크에서 쓴 글" }).waitFor();
      await notice.waitFor({ state: "detached" });
      // the reloaded text is the saved state: nothing is written back
      await page.waitForTimeout(1300);
      assert.equal(await editor.locator(".qv-editor-save-indicator").count(), 0);
      assert.equal(readFileSync(join(FOLDER, "note.md"), "utf8"), "디스크에서 쓴 글\n");
      await shot("markdown-file");
    },
  },
  {
    name: "closing a window whose document cannot be saved keeps it open with the typed text",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    modes: ["browser"],
    async run({ page, shell, shot }) {
      rmSync(FOLDER, { recursive: true, force: true });
      mkdirSync(FOLDER, { recursive: true });
      writeFileSync(join(FOLDER, "note.md"), "처음\n");
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, FILE_APP);
      await core(shell, { op: "files.pick_folder", window_id: windowId, permission: "docs" });
      const editor = win.locator('[data-qv-block="/ui"][data-qv-block-type="markdown"]');
      await editor.locator(".cm-content", { hasText: "처음" }).waitFor();
      await page.route("**/core", async (route) => {
        const body = route.request().postDataJSON();
        if (body?.op !== "files.write") return route.continue();
        return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ id: "FILE_WRITE_IO", code: "io", message: "파일을 쓰지 못했습니다.", details: [] }) });
      });
      await typeAtEnd(page, editor, "잃으면 안 되는 글");
      await win.getByRole("button", { name: "창 닫기" }).click();
      await page.getByText("창을 닫지 않았습니다", { exact: false }).or(page.locator('[role="alert"]', { hasText: "저장" })).first().waitFor();
      await page.waitForTimeout(300);
      assert.equal(await win.count(), 1, "the window stays open");
      await editor.locator(".cm-content", { hasText: "잃으면 안 되는 글" }).waitFor();
      assert.equal(readFileSync(join(FOLDER, "note.md"), "utf8"), "처음\n");
      await shot("markdown-close-unsaved");
      // once saving works again the window closes
      await page.unroute("**/core");
      await win.getByRole("button", { name: "창 닫기" }).click();
      await win.waitFor({ state: "detached" });
      assert.equal(readFileSync(join(FOLDER, "note.md"), "utf8"), "처음\n잃으면 안 되는 글");
    },
  },
  {
    name: "a code file of a granted folder is highlighted by its language and saved at once with Ctrl+S",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      rmSync(FOLDER, { recursive: true, force: true });
      mkdirSync(FOLDER, { recursive: true });
      writeFileSync(join(FOLDER, "main.ts"), "const answer: number = 42; // the answer\r\n");
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, CODE_APP);
      await win.getByRole("button", { name: "폴더 고르기" }).waitFor();
      await core(shell, { op: "files.pick_folder", window_id: windowId, permission: "src" });
      const editor = win.locator('[data-qv-block-type="code"]');
      const content = editor.getByRole("textbox", { name: "코드 편집기" });
      await content.getByText("the answer", { exact: false }).waitFor();
      assert.ok((await editor.locator(".cm-gutters").innerText()).includes("1"), "line numbers");
      // keywords, literals and comments each in their own colour, names in the text colour
      const colours = await content.evaluate((el) => {
        const of = (text) => {
          const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.textContent.includes(text)) return getComputedStyle(n.parentElement).color;
          return null;
        };
        return { keyword: of("const"), number: of("42"), comment: of("// the answer"), name: of("answer:"), line: getComputedStyle(el.querySelector(".cm-line")).color };
      });
      assert.ok(colours.keyword && colours.number && colours.comment, JSON.stringify(colours));
      assert.equal(new Set([colours.keyword, colours.number, colours.comment]).size, 3, JSON.stringify(colours));
      assert.notEqual(colours.keyword, colours.line, JSON.stringify(colours));
      // fenced code of the Markdown view next to it gets the same colours
      const fence = win.locator('[data-qv-block-type="markdown"] pre');
      await fence.locator(".qv-tok-keyword", { hasText: "def" }).waitFor();
      assert.equal(await fence.locator(".qv-tok-comment").innerText(), "# one");

      await content.click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("let more = 1;");
      await page.keyboard.press("Control+s");
      await until(() => readFileSync(join(FOLDER, "main.ts"), "utf8").includes("let more"), "the save");
      assert.equal(readFileSync(join(FOLDER, "main.ts"), "utf8"), "const answer: number = 42; // the answer\r\nlet more = 1;");
      await editor.locator(".qv-editor-save-indicator").waitFor({ state: "detached" });
      // changed on disk: the editor takes the new text when the page regains focus
      writeFileSync(join(FOLDER, "main.ts"), "export {};\n");
      await page.evaluate(() => window.dispatchEvent(new Event("focus")));
      await content.getByText("export", { exact: false }).waitFor();
      await shot("code-editor");
    },
  },
  {
    name: "a Markdown table too wide for its window keeps its words whole and tightens its cells until the window grows",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, WIDE_TABLE_APP);
      const fit = win.locator("article.qv-markdown-view .qv-table-fit");
      await fit.waitFor();
      const measure = () =>
        fit.evaluate((el) => {
          const cell = el.querySelector("th");
          return { tight: el.classList.contains("is-tight"), lines: Math.round(cell.getBoundingClientRect().height / parseFloat(getComputedStyle(cell).lineHeight)), padding: getComputedStyle(cell).paddingLeft };
        });
      const setWidth = async (width) => assert.equal((await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 20, y: 60, width, height: 500 } })).op, "window.set_rect");
      await setWidth(420);
      await until(async () => (await measure()).tight, "a tight table");
      const narrow = await measure();
      // each heading stays one word on one line
      assert.equal(narrow.lines, 1, JSON.stringify(narrow));
      await shot("markdown-wide-table");
      await setWidth(1240);
      await until(async () => !(await measure()).tight, "the table at ease again");
      assert.notEqual((await measure()).padding, narrow.padding);
      // at that width, a new text whose table is wider tightens it, and a narrow one loosens it again
      const table = (columns) => "| " + Array.from({ length: columns }, (_, i) => "Column" + i + "Heading").join(" | ") + " |\n|" + "---|".repeat(columns) + "\n| " + Array.from({ length: columns }, () => "값").join(" | ") + " |";
      for (const [columns, tight] of [[16, true], [2, false]]) {
        await core(shell, { op: "window.patch_state", window_id: windowId, patch: { text: table(columns) } });
        await until(async () => (await fit.locator("th").count()) === columns, columns + " columns");
        const wide = await fit.evaluate((el) => el.querySelector("table").scrollWidth > el.clientWidth);
        assert.equal((await measure()).tight, tight, `${columns} columns, wider than the window: ${wide}`);
      }
    },
  },
  {
    name: "the live Markdown editor draws the text below a table: emphasis, a defined link as a link and an undefined one as plain text",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, LIVE_TABLE_APP);
      const editor = win.locator(".qv-editor-view");
      await editor.locator(".qv-live-table").waitFor();
      const line = editor.locator(".cm-line", { hasText: "굵게" });
      await line.locator(".qv-live-strongemphasis").waitFor();
      const looks = await line.evaluate((el) => {
        const colorOf = (n) => getComputedStyle(n).color;
        const textOf = (selector) => [...el.querySelectorAll(selector)].map((n) => n.textContent);
        const plain = [...el.querySelectorAll(".qv-live-unresolved, .qv-live-unresolved *")].map((n) => [colorOf(n), getComputedStyle(n).textDecorationLine]);
        const link = el.querySelector(".qv-live-link");
        return { line: colorOf(el), links: textOf(".qv-live-link"), unresolved: textOf(".qv-live-unresolved"), plain, link: [colorOf(link), getComputedStyle(link).textDecorationLine] };
      });
      assert.deepEqual(looks.links, ["보기"]);
      assert.deepEqual(looks.unresolved, ["[없음]"]);
      for (const [color, decoration] of looks.plain) assert.deepEqual([color, decoration], [looks.line, "none"], JSON.stringify(looks));
      assert.notEqual(looks.link[0], looks.line);
      assert.equal(looks.link[1], "underline");
      await shot("live-markdown-below-table");
      // an agent reads the lines the drawn table stands for, every one of them
      await shareWindow(win);
      const agent = await connectAgent(shell);
      try {
        const read = await agent.call("read_window", { window_id: windowId });
        assert.equal(read.error, false, JSON.stringify(read.body));
        assert.match(read.body.text, /\| a \| b \|\n\|---\|--:\|\n\| 1 \| 2 \|/, read.body.text);
      } finally {
        await agent.close();
      }
    },
  },

  {
    name: "a double click on a word of a drawn table selects that word, a triple click its cell",
    async run({ page, shell }) {
      await boot(page, shell);
      const app = { ...LIVE_TABLE_APP, id: "e2e-table-clicks", name: "표 누르기", storage: { entries: [{ ...LIVE_TABLE_APP.storage.entries[0], default: "위 줄\n\n| 이름 | 메모 |\n|---|---|\n| 첫째 칸 | 둘째 칸 |\n\n끝 줄\n" }] } };
      const { win } = await importAndOpen(page, shell, app);
      const editor = win.locator(".qv-editor-view");
      const selected = () => page.evaluate(() => getSelection()?.toString() ?? "");
      // [the cell, how many clicks, what ends up selected]
      for (const [cell, clicks, want] of [
        ["첫째 칸", 2, "첫째"],
        ["이름", 3, "이름"],
        ["둘째 칸", 3, "둘째 칸"],
      ]) {
        await editor.locator(".cm-line", { hasText: "끝 줄" }).click();
        await editor.locator(".qv-live-table").waitFor();
        const box = await editor.locator(".qv-live-table :is(td, th)", { hasText: cell }).boundingBox();
        await page.mouse.click(box.x + 8, box.y + box.height / 2, { clickCount: clicks });
        await until(async () => (await selected()) === want, `${clicks} clicks on ${cell} selecting ${want}`, 5_000);
      }
    },
  },
  {
    name: "a Markdown document moved while it is still loading shows under its new name, in the view and the editor",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      // the window's reads of draft.md wait until the end
      let release;
      const moved = new Promise((r) => (release = r));
      await page.route((url) => url.pathname.endsWith("/core"), async (route) => {
        const body = route.request().postDataJSON();
        if (body?.op === "storage.get" && body.doc === "draft.md") await moved;
        await route.continue();
      });
      const app = {
        id: "e2e-moved-doc",
        name: "옮긴 문서",
        requires: { blocks: 26, modules: { storage: 3 } },
        permissions: [],
        storage: { entries: [{ id: "notes", key: "notes", collection: true, kind: "md", default: "", label: "메모", presentation: "hidden" }] },
        ui: {
          type: "split",
          direction: "row",
          children: [
            { type: "markdown", read_only: true, document: { entry: "notes", doc: "draft.md" } },
            { type: "markdown", document: { entry: "notes", doc: "draft.md" } },
          ],
        },
      };
      const { win, windowId } = await importAndOpen(page, shell, app);
      await win.locator(".qv-markdown-loading").waitFor();
      const written = await core(shell, { op: "storage.write", window_id: windowId, entry: "notes", doc: "draft.md", content: "# 옮겨진 초안\n", expected_revision: null });
      assert.equal(written.op, "storage.write", JSON.stringify(written));
      const move = await core(shell, { op: "storage.move", window_id: windowId, entry: "notes", from: "draft.md", to: "final.md", expected_revision: written.revision });
      assert.equal(move.op, "storage.move", JSON.stringify(move));
      // the reads of the old name still wait: what shows now is read under the new one
      const view = win.locator('[data-qv-block="/ui/children/0"]');
      await view.getByRole("heading", { name: "옮겨진 초안" }).waitFor();
      const editor = win.locator('[data-qv-block="/ui/children/1"]');
      await editor.locator(".qv-live-heading-1", { hasText: "옮겨진 초안" }).waitFor();
      assert.equal(await win.locator(".qv-markdown-loading, .qv-editor-loading").count(), 0);
      await shot("markdown-moved-while-loading");
      release();
    },
  },
];
