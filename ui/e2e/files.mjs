// End-to-end cases of the file tree and the explorer over a folder granted to the window: browsing,
// creating, renaming, moving by drag and drop and deleting, each confirmed on disk.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { boot, core, importAndOpen, openFromLauncher, until } from "./helpers.mjs";

const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-files-"));
process.on("exit", () => rmSync(FOLDER, { recursive: true, force: true }));

function freshFolder() {
  rmSync(FOLDER, { recursive: true, force: true });
  mkdirSync(join(FOLDER, "notes"), { recursive: true });
  mkdirSync(join(FOLDER, "archive"), { recursive: true });
  writeFileSync(join(FOLDER, "notes", "a.md"), "# a\n");
  writeFileSync(join(FOLDER, "b.md"), "b\n");
  writeFileSync(join(FOLDER, "picture.png"), "not really");
}

async function openApp(page, shell, app) {
  await boot(page, shell);
  const { win, windowId } = await importAndOpen(page, shell, app);
  const picked = await core(shell, { op: "files.pick_folder", window_id: windowId, permission: "docs" });
  assert.equal(picked.op, "files.pick_folder", JSON.stringify(picked));
  return { win, windowId };
}

const PERMISSION = { module: "files", id: "docs", access: "readwrite", label: "문서 폴더", scope: "folder" };

const TREE_APP = {
  id: "e2e-tree",
  name: "폴더 정리",
  requires: { blocks: 26, modules: { files: 1 } },
  permissions: [PERMISSION],
  state: { file: null },
  ui: { type: "folder", root: { permission: "docs" }, extensions: ["md"], selected: { state: "file" } },
};

// The tree in the first pane of a split, beside a note
const SPLIT_APP = {
  id: "e2e-split-tree",
  name: "폴더 옆 메모",
  requires: { blocks: 26, modules: { files: 1 } },
  permissions: [PERMISSION],
  ui: { type: "split", direction: "row", children: [{ type: "folder", root: { permission: "docs" } }, { type: "text", value: "메모" }] },
};

const EXPLORER_APP = {
  id: "e2e-explorer",
  name: "파일 탐색",
  requires: { blocks: 26, modules: { files: 1 } },
  permissions: [PERMISSION],
  ui: { type: "explorer", root: { permission: "docs" } },
};

// Opens Markdown files from the explorer; its wish for a size larger than any screen is cut to the work area
// by the page's proposal for a new window.
const VIEWER_APP = {
  id: "e2e-md-viewer",
  name: "문서 보기",
  requires: { blocks: 42, modules: { files: 1 } },
  permissions: [PERMISSION],
  window_size: { width: 3000, height: 2000 },
  opens: { extensions: ["md"], permission: "docs", state: "opened" },
  state: { opened: null },
  ui: { type: "text", value: "문서 보기" },
};

// A tree over the documents folder of the PC, offered once and then given to every window of the app
const HOME_DOCS = mkdtempSync(join(tmpdir(), "qv-e2e-home-"));
process.on("exit", () => rmSync(HOME_DOCS, { recursive: true, force: true }));
mkdirSync(join(HOME_DOCS, "config"), { recursive: true });
mkdirSync(join(HOME_DOCS, "Documents"), { recursive: true });
writeFileSync(join(HOME_DOCS, "Documents", "plan.md"), "# plan\n");
writeFileSync(join(HOME_DOCS, "config", "user-dirs.dirs"), `XDG_DOCUMENTS_DIR="${join(HOME_DOCS, "Documents")}"\n`);

const DOCS_TREE_APP = {
  id: "e2e-docs-tree",
  name: "문서 둘러보기",
  requires: { blocks: 47, modules: { files: 4 } },
  permissions: [{ module: "files", id: "docs", access: "read", label: "문서", scope: "folder", default_folder: "documents" }],
  ui: { type: "folder", root: { permission: "docs" }, extensions: ["md"] },
};

export const tests = [
  {
    name: "a default folder is offered first, and once allowed every later window of the app gets it without asking",
    env: { XDG_CONFIG_HOME: join(HOME_DOCS, "config") },
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, DOCS_TREE_APP);
      const allow = win.getByRole("button", { name: "문서 폴더 읽기 허용" });
      await allow.waitFor();
      const buttons = win.locator(".qv-file-grant-actions button");
      assert.deepEqual(await buttons.allTextContents(), ["문서 폴더 읽기 허용", "다른 폴더 선택"]);
      await shot("default-folder-consent");
      await allow.click();
      const tree = win.getByRole("tree", { name: "파일 목록" });
      await tree.getByRole("treeitem", { name: "plan.md", exact: true }).waitFor();
      await win.getByRole("button", { name: "창 닫기" }).click();
      await win.waitFor({ state: "detached" });
      const again = await openFromLauncher(page, DOCS_TREE_APP.name);
      await again.getByRole("tree", { name: "파일 목록" }).getByRole("treeitem", { name: "plan.md", exact: true }).waitFor();
      assert.equal(await again.getByRole("button", { name: /허용$/ }).count(), 0);
    },
  },
  {
    name: "a refused change of folder is shown below the tree, and the tree keeps its folder",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell }) {
      freshFolder();
      const { win } = await openApp(page, shell, TREE_APP);
      const tree = win.getByRole("tree", { name: "파일 목록" });
      await tree.getByRole("treeitem", { name: "notes", exact: true }).waitFor();
      const toCore = (url) => url.pathname.endsWith("/core");
      await page.route(toCore, async (route) => {
        if (route.request().postDataJSON()?.op !== "files.pick_folder") return route.continue();
        return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ id: "FILE_PICK_FOLDER_FAILED", code: "io", message: "폴더를 고르지 못했습니다.", details: [] }) });
      });
      await win.getByRole("button", { name: "폴더 바꾸기" }).click();
      const refusal = win.locator('[data-qv-block="/ui"] .qv-inline-error[role="alert"]');
      await refusal.getByText("폴더를 고르지 못했습니다.").waitFor();
      assert.equal(await refusal.locator(".qv-error-id").textContent(), "FILE_PICK_FOLDER_FAILED");
      await tree.getByRole("treeitem", { name: "notes", exact: true }).waitFor();
      // a change that goes through clears it
      await page.unroute(toCore);
      await win.getByRole("button", { name: "폴더 바꾸기" }).click();
      await refusal.waitFor({ state: "detached" });
    },
  },
  {
    name: "the file tree browses, creates, renames, moves by drag and drop and deletes in a granted folder",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      freshFolder();
      const { win } = await openApp(page, shell, TREE_APP);
      const tree = win.getByRole("tree", { name: "파일 목록" });
      const row = (name) => tree.getByRole("treeitem", { name, exact: true });
      await row("notes").waitFor();
      // only Markdown files are shown; folders open lazily
      assert.equal(await row("picture.png").count(), 0);
      assert.equal(await row("a.md").count(), 0);
      await row("notes").click();
      await row("a.md").waitFor();

      // a new file gets the allowed extension
      await win.getByRole("button", { name: "새 파일" }).first().click();
      const name = win.getByLabel("새 파일 이름");
      await name.fill("할 일");
      await name.press("Enter");
      await until(() => existsSync(join(FOLDER, "할 일.md")), "the new file on disk");
      await row("할 일.md").waitFor();

      // rename with F2
      await row("할 일.md").click();
      await row("할 일.md").press("F2");
      const rename = win.getByLabel("이름 바꾸기");
      await rename.fill("끝낸 일.md");
      await rename.press("Enter");
      await until(() => existsSync(join(FOLDER, "끝낸 일.md")) && !existsSync(join(FOLDER, "할 일.md")), "the renamed file");
      await row("끝낸 일.md").waitFor();

      // drag b.md onto the archive folder
      await row("b.md").dragTo(row("archive"));
      await until(() => existsSync(join(FOLDER, "archive", "b.md")) && !existsSync(join(FOLDER, "b.md")), "the moved file");
      await row("b.md").waitFor({ state: "detached" });
      await shot("file-tree");

      // Escape during a drag ends it and drops the selection the drag made; a release where nothing may land keeps
      // the selection; nothing moves either way
      for (const { onto, state, escape, selected } of [
        { onto: "끝낸 일.md", state: "invalid", escape: false, selected: 1 },
        { onto: "archive", state: "valid", escape: true, selected: 0 },
      ]) {
        const [from, to] = [await row("끝낸 일.md").boundingBox(), await row(onto).boundingBox()];
        await page.mouse.move(from.x + 12, from.y + from.height / 2);
        await page.mouse.down();
        await page.mouse.move(to.x + 40, to.y + to.height / 2 + 8, { steps: 4 });
        await page.mouse.move(to.x + 12, to.y + to.height / 2, { steps: 4 });
        await tree.locator(`[data-drop-state="${state}"]`).waitFor();
        assert.equal(await row("끝낸 일.md").getAttribute("aria-selected"), "true");
        if (escape) await page.keyboard.press("Escape");
        await page.mouse.up();
        await until(async () => (await tree.locator("[data-drop-state]").count()) === 0, "the drag's end onto " + onto);
        await until(async () => (await tree.locator('[aria-selected="true"]').count()) === selected, selected + " selected after the drag onto " + onto);
      }
      assert.ok(existsSync(join(FOLDER, "끝낸 일.md")) && !existsSync(join(FOLDER, "archive", "끝낸 일.md")));

      // delete for good with Shift+Delete and the confirmation
      await row("끝낸 일.md").click();
      await row("끝낸 일.md").press("Shift+Delete");
      const dialog = page.getByRole("dialog", { name: "끝낸 일.md" });
      await dialog.getByText("되돌릴 수 없습니다.").waitFor();
      await dialog.getByRole("button", { name: "영구 삭제" }).click();
      await until(() => !existsSync(join(FOLDER, "끝낸 일.md")), "the deleted file");
      await row("끝낸 일.md").waitFor({ state: "detached" });

      // a change made outside shows up
      writeFileSync(join(FOLDER, "notes", "밖에서.md"), "x");
      await core(shell, { op: "files.write", window_id: await win.locator("[data-window-id]").first().getAttribute("data-window-id"), permission: "docs", path: "notes/안에서.md", text: "" });
      await row("안에서.md").waitFor();
    },
  },
  {
    name: "a file tree in a split pane folds its pane to one button and opens it again, the focus on the button that took the pressed one's place",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      freshFolder();
      const { win } = await openApp(page, shell, SPLIT_APP);
      const pane = win.locator(".qv-split-pane").first();
      await win.getByRole("tree", { name: "파일 목록" }).getByRole("treeitem", { name: "notes", exact: true }).waitFor();
      await win.getByRole("treeitem", { name: "notes", exact: true }).click();
      await win.getByRole("treeitem", { name: "a.md", exact: true }).waitFor();
      await shot("file-tree-pane");
      // a cut row is drawn faded until the cut is dropped with Escape
      const cut = win.getByRole("treeitem", { name: "a.md", exact: true });
      const opacity = () => cut.evaluate((el) => getComputedStyle(el).opacity);
      await cut.click();
      await cut.press("Control+x");
      await until(async () => (await opacity()) === "0.56", "the cut row faded");
      await cut.press("Escape");
      await until(async () => (await opacity()) === "1", "the row drawn again");
      const open = (await pane.boundingBox()).width;
      await win.getByRole("button", { name: "목록 접기" }).click();
      const unfold = win.getByRole("button", { name: "목록 펼치기" });
      await until(async () => await unfold.evaluate((b) => b === document.activeElement), "the focus on 목록 펼치기");
      assert.equal(await win.getByRole("tree").count(), 0);
      const folded = (await pane.boundingBox()).width;
      assert.ok(folded < open / 2 && folded <= 48, JSON.stringify({ open, folded }));
      await shot("file-tree-folded");
      await unfold.click();
      const fold = win.getByRole("button", { name: "목록 접기" });
      await until(async () => await fold.evaluate((b) => b === document.activeElement), "the focus on 목록 접기");
      await win.getByRole("tree", { name: "파일 목록" }).getByRole("treeitem", { name: "notes", exact: true }).waitFor();
      assert.ok((await pane.boundingBox()).width > open / 2);
    },
  },
  {
    name: "the explorer shows a folder as icons and details and navigates through folders and the breadcrumb",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      freshFolder();
      const { win } = await openApp(page, shell, EXPLORER_APP);
      const contents = win.getByRole("listbox", { name: "폴더 내용" });
      await contents.getByRole("option", { name: "notes" }).waitFor();
      assert.deepEqual(await contents.getByRole("option").allInnerTexts(), ["archive", "notes", "b.md", "picture.png"]);
      // the folder tree and the contents are two panes of a split whose boundary the keyboard moves
      const treeWidth = () => win.locator(".qv-explorer-tree").evaluate((el) => el.getBoundingClientRect().width);
      const paneWidth = () => win.locator(".qv-explorer-pane").evaluate((el) => el.getBoundingClientRect().width);
      const narrow = await treeWidth();
      assert.ok(narrow < (await paneWidth()), "the tree is the narrower pane: " + narrow);
      const handle = win.getByRole("separator", { name: "분할 크기 조절" });
      await handle.focus();
      for (let i = 0; i < 5; i++) await handle.press("ArrowRight");
      await until(async () => (await treeWidth()) > narrow, "a wider tree pane");
      await contents.getByRole("option", { name: "notes" }).dblclick();
      await contents.getByRole("option", { name: "a.md" }).waitFor();
      const crumbs = win.getByRole("navigation", { name: "경로" });
      await crumbs.locator(".qv-explorer-crumb-current", { hasText: "notes" }).waitFor();
      // a narrow breadcrumb gives up the root's name first and keeps the current folder readable
      await crumbs.evaluate((el) => (el.style.maxWidth = "90px"));
      await until(async () => crumbs.evaluate((el) => el.classList.contains("has-collapsed")), "the breadcrumb collapsed");
      assert.deepEqual(await crumbs.locator(".qv-explorer-crumb").evaluateAll((els) => els.map((e) => e.classList.contains("is-collapsed"))), [true, false]);
      const current = crumbs.locator(".qv-explorer-crumb-text");
      assert.ok(await current.evaluate((el) => el.scrollWidth <= el.clientWidth && el.clientWidth > 0), "the current folder's name shown whole");
      await crumbs.evaluate((el) => (el.style.maxWidth = ""));
      await until(async () => crumbs.evaluate((el) => !el.classList.contains("has-collapsed")), "the breadcrumb whole again");
      // the folder tree follows the current folder
      await win.getByRole("tree", { name: "폴더 목록" }).locator('[aria-selected="true"]', { hasText: "notes" }).waitFor();
      await win.getByRole("button", { name: "위 폴더" }).click();
      await contents.getByRole("option", { name: "archive" }).waitFor();
      await win.getByRole("button", { name: "자세히 보기" }).click();
      const table = win.getByRole("table", { name: "폴더 내용" });
      await table.getByRole("row", { name: /b\.md/ }).waitFor();
      assert.equal(await table.getByRole("row", { name: /b\.md/ }).getByRole("cell").nth(2).innerText(), "MD 파일");
      assert.equal(await table.getByRole("row", { name: /b\.md/ }).getByRole("cell").nth(3).innerText(), "2 B");
      await shot("explorer");

      // a file opens in the app chosen for its extension, in a new window where the page proposes it: the next
      // place of the cascade, its size cut to the work area
      const imported = await core(shell, { op: "app.import", definition_json: JSON.stringify(VIEWER_APP) });
      assert.equal(imported.op, "app.import", JSON.stringify(imported));
      await table.getByRole("row", { name: /b\.md/ }).dblclick();
      // the built-in Markdown editor opens it too: the menu names both
      await page.getByRole("menuitem", { name: VIEWER_APP.name }).click();
      const viewer = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: VIEWER_APP.name }) }).first();
      await viewer.waitFor();
      const state = await core(shell, { op: "state.get" });
      const opened = state.snapshot.shared.windows.find((w) => w.app_id === VIEWER_APP.id);
      const area = await page.locator(".qv-desktop-area").boundingBox();
      assert.equal(opened.rect.x, 80, JSON.stringify(opened.rect));
      assert.equal(opened.rect.y, 80, JSON.stringify(opened.rect));
      assert.ok(opened.rect.width <= area.width - 80 && opened.rect.height <= area.height - 80, JSON.stringify({ rect: opened.rect, area }));
      assert.equal(opened.state.opened, "b.md", JSON.stringify(opened.state));
    },
  },
];
