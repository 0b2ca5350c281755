// End-to-end cases of the file tree and the explorer over a folder granted to the window: browsing,
// creating, renaming, moving by drag and drop and deleting, each confirmed on disk.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { boot, core, importAndOpen, openFromLauncher, until, windowState } from "./helpers.mjs";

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

// A folder's files written as the older folder tree and as a tree with a root, each writing the chosen path
const FOLDER_TREES_APP = {
  id: "e2e-folder-trees",
  name: "폴더 나무",
  requires: { blocks: 26, modules: { files: 1 } },
  permissions: [PERMISSION],
  state: { file: null, other: null },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "file_tree", root: { permission: "docs" }, extensions: ["md"], selected: { state: "file" }, on_select: { set_state: "file" } },
      { type: "tree", root: { permission: "docs" }, selected: { state: "other" }, on_select: { set_state: "other" } },
    ],
  },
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
mkdirSync(join(HOME_DOCS, "Documents", "projects"), { recursive: true });
writeFileSync(join(HOME_DOCS, "Documents", "projects", "todo.md"), "- [ ] x\n");

const DOCS_TREE_APP = {
  id: "e2e-docs-tree",
  name: "문서 둘러보기",
  requires: { blocks: 47, modules: { files: 4 } },
  permissions: [{ module: "files", id: "docs", access: "read", label: "문서", scope: "folder", default_folder: "documents" }],
  ui: { type: "folder", root: { permission: "docs" }, extensions: ["md"] },
};

// A home folder with the usual folders and no user folders file: its Pictures are the pictures folder
const BARE_HOME = mkdtempSync(join(tmpdir(), "qv-e2e-bare-home-"));
process.on("exit", () => rmSync(BARE_HOME, { recursive: true, force: true }));
mkdirSync(join(BARE_HOME, "config"), { recursive: true });
for (const name of ["Desktop", "Documents", "Downloads", "Pictures"]) mkdirSync(join(BARE_HOME, name), { recursive: true });
writeFileSync(join(BARE_HOME, "Pictures", "trip.md"), "# trip\n");

const defaultFolderTree = (id, folder) => ({
  id,
  name: id,
  requires: { blocks: 47, modules: { files: 4 } },
  permissions: [{ module: "files", id: "place", access: "read", label: "폴더", scope: "folder", default_folder: folder }],
  ui: { type: "folder", root: { permission: "place" }, extensions: ["md"] },
});

/** Mount points of this machine's drives as the shell offers them (the file systems that hold a person's files). */
function driveMounts() {
  const kinds = new Set(["ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "exfat", "ntfs", "ntfs3", "fuseblk", "f2fs", "zfs"]);
  return readFileSync("/proc/self/mounts", "utf8")
    .split("\n")
    .map((l) => l.split(" "))
    .filter((f) => f.length > 2 && kinds.has(f[2]))
    .map((f) => f[1]);
}

/** The names of the rows drawn selected. */
const selectedRows = (tree) => tree.locator('[role="treeitem"][aria-selected="true"]').allInnerTexts();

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
    name: "without a user folders file the home's usual folders are the default folders, and one that is missing is said to be",
    env: { HOME: BARE_HOME, XDG_CONFIG_HOME: join(BARE_HOME, "config") },
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, defaultFolderTree("e2e-pictures-tree", "pictures"));
      await win.getByRole("button", { name: "사진 폴더 읽기 허용" }).click();
      await win.getByRole("tree", { name: "파일 목록" }).getByRole("treeitem", { name: "trip.md", exact: true }).waitFor();
      const grant = (await core(shell, { op: "state.get" })).snapshot.device.grants.find((g) => g.window_id === windowId);
      assert.equal(grant.root_path, join(BARE_HOME, "Pictures"));
      assert.equal(grant.root_name, "사진");

      const music = await importAndOpen(page, shell, defaultFolderTree("e2e-music-tree", "music"));
      const said = music.win.getByText("음악 폴더가 이 PC에 없습니다. 폴더를 선택해 주세요", { exact: true });
      await said.waitFor();
      assert.ok(await said.isVisible());
      assert.equal(await music.win.getByRole("button", { name: /허용$/ }).count(), 0);
      await music.win.getByRole("button", { name: "폴더 고르기" }).waitFor();
      await shot("default-folder-missing");
    },
  },
  {
    name: "an older folder tree and a tree with a root are drawn as trees of the folder's files that write the chosen path",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell }) {
      freshFolder();
      const { win } = await openApp(page, shell, FOLDER_TREES_APP);
      // [pointer, the state key its choice writes, the files it shows]
      for (const [pointer, key, shown, hidden] of [
        ["/ui/children/0", "file", "b.md", "picture.png"],
        ["/ui/children/1", "other", "picture.png", null],
      ]) {
        const block = win.locator(`[data-qv-block="${pointer}"]`);
        assert.equal(await block.getAttribute("data-qv-block-type"), "tree", pointer);
        const tree = block.getByRole("tree", { name: "파일 목록" });
        await tree.getByRole("treeitem", { name: shown, exact: true }).waitFor();
        if (hidden) assert.equal(await tree.getByRole("treeitem", { name: hidden, exact: true }).count(), 0, pointer);
        // creating a file is all such a tree offers
        assert.equal(await block.getByRole("button", { name: "새 파일" }).count(), 1, pointer);
        assert.equal(await block.getByRole("button", { name: "새 폴더" }).count(), 0, pointer);
        await tree.getByRole("treeitem", { name: shown, exact: true }).click();
        await until(async () => (await windowState(shell, FOLDER_TREES_APP.id))[key] === shown, shown + " in " + key);
      }
      assert.equal(await win.locator(".qv-unknown-block").count(), 0);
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
    name: "a Ctrl- or Shift-click on a folder keeps the chosen files and leaves the folder open",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell }) {
      freshFolder();
      const { win } = await openApp(page, shell, TREE_APP);
      const tree = win.getByRole("tree", { name: "파일 목록" });
      const row = (name) => tree.getByRole("treeitem", { name, exact: true });
      await row("notes").click();
      await row("a.md").click();
      await row("b.md").click({ modifiers: ["Control"] });
      for (const modifiers of [["Control"], ["Shift"]]) {
        await row("notes").click({ modifiers });
        assert.equal(await row("notes").getAttribute("aria-expanded"), "true", modifiers.join());
        assert.deepEqual(await selectedRows(tree), ["a.md", "b.md"], modifiers.join());
      }
    },
  },
  {
    name: "a file's confirmation keeps the keys of its window after the person was in another window and clicked its text",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      freshFolder();
      const { win, windowId } = await openApp(page, shell, TREE_APP);
      const other = await importAndOpen(page, shell, { id: "e2e-tree-neighbour", name: "옆 창", requires: { blocks: 26 }, permissions: [], state: { t: "" }, ui: { type: "input", label: "메모", value: { state: "t" }, on_change: [{ set_state: "t", value: { expr: "$event" } }] } });
      await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 20, y: 60, width: 560, height: 480 } });
      await core(shell, { op: "window.set_rect", window_id: other.windowId, rect: { x: 620, y: 60, width: 400, height: 300 } });
      const tree = win.getByRole("tree", { name: "파일 목록" });
      const row = tree.getByRole("treeitem", { name: "b.md", exact: true });
      await row.click();
      await row.press("Delete");
      const dialog = page.getByRole("dialog", { name: "b.md" });
      await dialog.waitFor();
      // Escape in the other window leaves this window's dialog open
      await other.win.getByRole("textbox", { name: "메모" }).click();
      await page.keyboard.press("Escape");
      assert.equal(await dialog.count(), 1);
      // back in the dialog by a click on its title: Tab and Shift+Tab stay among its buttons, Escape closes it
      await dialog.locator(".qv-dialog-title").click();
      // the click raises the window, which takes the focus from the other one
      await until(() => win.evaluate((el) => el.contains(document.activeElement)), "the focus in the dialog's window");
      const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focused(), "휴지통으로 이동");
      await page.keyboard.press("Tab");
      assert.equal(await focused(), "취소");
      await dialog.locator(".qv-dialog-title").click();
      await shot("confirmation-after-other-window");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.ok(existsSync(join(FOLDER, "b.md")), "the file is kept");
      await until(() => page.evaluate(() => document.activeElement?.getAttribute("data-tree-id") === "b.md"), "the focus back on the file's row");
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
      // the tiles are the page's icon tiles, drawn like a list's icons
      assert.deepEqual(await contents.locator(".qv-icon-tile .qv-icon-tile-name").allInnerTexts(), ["archive", "notes", "b.md", "picture.png"]);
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
      // narrower than the current folder's name: it is cut short, never folded away
      await crumbs.evaluate((el) => (el.style.maxWidth = "46px"));
      await until(async () => current.evaluate((el) => el.scrollWidth > el.clientWidth), "the current folder cut short");
      assert.deepEqual(await crumbs.locator(".qv-explorer-crumb").evaluateAll((els) => els.map((e) => e.classList.contains("is-collapsed"))), [true, false]);
      assert.ok(await current.evaluate((el) => el.clientWidth > 0 && el.getBoundingClientRect().right <= el.closest("nav").getBoundingClientRect().right + 0.5));
      assert.equal(await crumbs.evaluate((el) => el.classList.contains("has-collapsed-all")), false);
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
      // the details are the page's data table: its sort cycle and marks (folders always first), its keys and its
      // date style
      const order = () => table.locator("[data-row-key]").evaluateAll((rows) => rows.sort((a, b) => +a.dataset.index - +b.dataset.index).map((r) => r.dataset.rowKey));
      const header = (label) => table.getByRole("columnheader", { name: label });
      const marks = () => table.getByRole("columnheader").evaluateAll((hs) => hs.map((h) => h.getAttribute("aria-sort") + (h.querySelector("svg") ? "+mark" : "")));
      for (const { press, sorted, rows } of [
        { press: null, sorted: ["ascending+mark", "none", "none", "none"], rows: ["archive", "notes", "b.md", "picture.png"] },
        { press: "이름", sorted: ["descending+mark", "none", "none", "none"], rows: ["notes", "archive", "picture.png", "b.md"] },
        { press: "이름", sorted: ["none", "none", "none", "none"], rows: ["archive", "notes", "b.md", "picture.png"] },
        { press: "크기", sorted: ["none", "none", "none", "ascending+mark"], rows: ["archive", "notes", "b.md", "picture.png"] },
        { press: "크기", sorted: ["none", "none", "none", "descending+mark"], rows: ["archive", "notes", "picture.png", "b.md"] },
      ]) {
        if (press) await header(press).getByRole("button").click();
        await until(async () => JSON.stringify(await marks()) === JSON.stringify(sorted), "the marks " + sorted);
        assert.deepEqual(await order(), rows);
      }
      const focusedKey = () => page.evaluate(() => document.activeElement?.getAttribute("data-row-key"));
      await table.locator('[data-row-key="archive"]').click();
      for (const [key, expected] of [["End", "b.md"], ["Home", "archive"], ["ArrowDown", "notes"]]) {
        await page.keyboard.press(key);
        await until(async () => (await focusedKey()) === expected, key + " to " + expected);
      }
      const shownDate = await table.locator('[data-row-key="b.md"] [role="cell"]').nth(1).innerText();
      const mtime = statSync(join(FOLDER, "b.md")).mtime.toISOString();
      assert.equal(shownDate, await page.evaluate((t) => new Intl.DateTimeFormat(undefined, { dateStyle: "short", timeStyle: "short" }).format(new Date(t)), mtime));
      await header("크기").getByRole("button").click();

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
  {
    name: "the tree highlights the file its window names, and files made elsewhere show when the page gets the focus back and when their desktop is shown again",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, context, shell, shot }) {
      freshFolder();
      const { win } = await openApp(page, shell, TREE_APP);
      const tree = win.getByRole("tree", { name: "파일 목록" });
      const row = (name) => tree.getByRole("treeitem", { name, exact: true });
      await row("b.md").click();
      await until(async () => (await windowState(shell, TREE_APP.id)).file === "b.md", "b.md in the window state");
      assert.deepEqual(await selectedRows(tree), ["b.md"]);
      // a file made with the tree's own button is chosen: the window names it, and only its row is drawn chosen
      await win.getByRole("button", { name: "새 파일" }).first().click();
      const name = win.getByLabel("새 파일 이름");
      await name.fill("새 메모");
      await name.press("Enter");
      await until(async () => (await windowState(shell, TREE_APP.id)).file === "새 메모.md", "the new file in the window state");
      await until(async () => JSON.stringify(await selectedRows(tree)) === JSON.stringify(["새 메모.md"]), "only the new file drawn chosen");
      const chosen = row("새 메모.md");
      const plain = row("b.md");
      const background = (l) => l.evaluate((el) => getComputedStyle(el).backgroundColor);
      assert.notEqual(await background(chosen), await background(plain));
      // the page opened again draws the window's choice
      await page.reload();
      await row("새 메모.md").waitFor();
      await until(async () => JSON.stringify(await selectedRows(tree)) === JSON.stringify(["새 메모.md"]), "the chosen file after a reload");
      await shot("file-tree-chosen");

      // the person switches to another program, a file is made there, and the person comes back (the browser
      // tells the page of its focus as a desktop browser does, not the test browser's stand-in)
      const cdp = await context.newCDPSession(page);
      await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: false });
      const other = await context.newPage();
      await other.goto("about:blank");
      await other.bringToFront();
      await until(() => page.evaluate(() => !document.hasFocus()), "the page in the background");
      writeFileSync(join(FOLDER, "다른 프로그램에서.md"), "x");
      assert.equal(await row("다른 프로그램에서.md").count(), 0);
      await page.bringToFront();
      await row("다른 프로그램에서.md").waitFor();
      await other.close();

      // another desktop and back: a file made meanwhile shows once the window is shown again
      await page.getByRole("button", { name: "데스크톱 추가" }).click();
      await page.getByRole("button", { name: "데스크톱 2", pressed: true }).waitFor();
      await win.waitFor({ state: "hidden" });
      writeFileSync(join(FOLDER, "다른 데스크톱에서.md"), "x");
      await page.getByRole("button", { name: "데스크톱 1" }).click();
      await page.getByRole("button", { name: "데스크톱 1", pressed: true }).waitFor();
      await row("다른 데스크톱에서.md").waitFor();
      assert.deepEqual(await selectedRows(tree), ["새 메모.md"]);
    },
  },
  {
    name: "the built-in explorer opens the PC's known folders and drives from its details, its icons and its tree",
    env: { XDG_CONFIG_HOME: join(HOME_DOCS, "config") },
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const win = await openFromLauncher(page, "탐색기");
      await win.getByRole("button", { name: "이 PC의 파일 읽기 허용" }).click();
      const crumbs = win.getByRole("navigation", { name: "경로" });
      const tree = win.getByRole("tree", { name: "폴더 목록" });
      const shown = win.locator(".qv-explorer-body [data-entry-path]");
      const exactly = (text) => new RegExp("^" + text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "$");
      const drives = driveMounts().map((m) => (m === "/" ? "로컬 디스크" : m.split("/").pop()) + " (" + m + ")");
      // each top place opens by double click or Enter, as a row of the details and as an icon, without an error
      for (const view of ["details", "icons"]) {
        if (view === "icons") await win.getByRole("button", { name: "아이콘 보기" }).click();
        const entry = (place) =>
          view === "details"
            ? win.getByRole("table", { name: "폴더 내용" }).locator("[data-row-key]").filter({ has: page.locator(".qv-explorer-detail-name", { hasText: exactly(place) }) })
            : win.getByRole("listbox", { name: "폴더 내용" }).getByRole("option", { name: place, exact: true });
        await entry("문서").waitFor();
        for (const [place, how] of [["문서", "dblclick"], ...drives.flatMap((d) => [[d, "dblclick"], [d, "Enter"]])]) {
          if (how === "dblclick") await entry(place).dblclick();
          else {
            await entry(place).click();
            await entry(place).press("Enter");
          }
          await crumbs.locator(".qv-explorer-crumb-current", { hasText: place }).waitFor();
          await until(async () => (await shown.count()) > 0 || (await win.locator(".qv-explorer-empty").count()) > 0, "the contents of " + place);
          if (place === "문서") await entry("plan.md").waitFor();
          assert.equal(await win.locator('[role="alert"]').count(), 0, await win.innerText());
          await win.getByRole("button", { name: "위 폴더" }).click();
          await entry("문서").waitFor();
        }
      }
      for (const place of ["문서", ...drives]) {
        const item = tree.getByRole("treeitem", { name: place, exact: true });
        await item.click();
        await crumbs.locator(".qv-explorer-crumb-current", { hasText: place }).waitFor();
        await until(async () => (await item.getAttribute("aria-expanded")) === "true", place + " open in the tree");
        await until(async () => (await tree.getByText("불러오는 중").count()) === 0, "the folders under " + place);
        assert.equal(await win.locator(".qv-error-id").count(), 0, await win.innerText());
      }
      await shot("explorer-pc");
    },
  },
  {
    name: "without a dialog of the shell's own the page draws the folder dialog: the PC's places and their folders, chosen or cancelled",
    env: { XDG_CONFIG_HOME: join(HOME_DOCS, "config") },
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, TREE_APP);
      await win.getByRole("button", { name: "문서 폴더 고르기" }).click();
      const dialog = win.getByRole("dialog", { name: "폴더 선택" });
      const places = dialog.getByRole("tree", { name: "폴더 목록" });
      await places.getByRole("treeitem", { name: "문서", exact: true }).click();
      await places.getByRole("treeitem", { name: "projects", exact: true }).click();
      // only folders are offered; the chosen one is drawn chosen
      assert.equal(await places.getByRole("treeitem", { name: "plan.md" }).count(), 0);
      assert.equal(await places.getByRole("treeitem", { name: "projects", exact: true }).getAttribute("aria-selected"), "true");
      await shot("folder-dialog");
      await dialog.getByRole("button", { name: "선택" }).click();
      await dialog.waitFor({ state: "detached" });
      const tree = win.getByRole("tree", { name: "파일 목록" });
      await tree.getByRole("treeitem", { name: "todo.md", exact: true }).waitFor();
      const grant = (await core(shell, { op: "state.get" })).snapshot.device.grants.find((g) => g.window_id === windowId);
      assert.equal(grant.root_path, join(HOME_DOCS, "Documents", "projects"));
      assert.equal(grant.root_name, "projects");

      // cancelled, with the button or with Escape: the folder stays, nothing is shown as failed
      for (const close of ["button", "Escape"]) {
        await win.getByRole("button", { name: "폴더 바꾸기" }).click();
        await dialog.getByRole("tree", { name: "폴더 목록" }).getByRole("treeitem", { name: "문서", exact: true }).waitFor();
        if (close === "button") await dialog.getByRole("button", { name: "취소" }).click();
        else await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        await tree.getByRole("treeitem", { name: "todo.md", exact: true }).waitFor();
        assert.equal(await win.locator('[role="alert"]').count(), 0, close);
      }
      const after = (await core(shell, { op: "state.get" })).snapshot.device.grants.find((g) => g.window_id === windowId);
      assert.equal(after.root_path, grant.root_path);
    },
  },
];
