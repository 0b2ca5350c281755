// End-to-end cases of the feed and tree blocks: a thread whose replies fold, a check entry that runs the
// feed's action, and a tree built from paths whose check and selection reach the window state.
import assert from "node:assert/strict";
import { boot, core, importAndOpen, until } from "./helpers.mjs";

const APP = {
  id: "e2e-feed",
  name: "소식",
  requires: { blocks: 55, modules: {} },
  permissions: [],
  state: { picked: "", done: false },
  ui: {
    type: "split",
    direction: "row",
    children: [
      {
        type: "feed",
        entries: [
          { key: "p", name: "민수", meta: "오늘", body: "첫 글", children: [{ key: "r1", name: "지영", body: "답 하나" }, { key: "r2", name: "현우", body: "답 둘" }] },
          { key: "todo", body: "우유 사기", checked: false },
        ],
        on_select: [{ set_state: "done", value: true }],
      },
      {
        type: "tree",
        by: "path",
        items: [
          { key: "c", title: "다", path: "가/나/다" },
          { key: "d", title: "라", path: "가/라" },
        ],
        default_expanded: true,
        selected: { state: "picked" },
        on_select: [{ set_state: "picked", value: { expr: "$event" } }],
      },
    ],
  },
};

// Two trees whose item is renamed in turn: the first ends the edit without taking the new title (and starts
// the second's edit), the second takes it.
const RENAME_APP = {
  id: "e2e-tree-rename",
  name: "이름 고치기",
  requires: { blocks: 71, modules: {} },
  permissions: [],
  state: { a: "보고서", a_editing: true, b: "초안", b_editing: false },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "tree",
        items: { expr: "[{'key': 'a', 'title': $state.a, 'editing': $state.a_editing}]" },
        on_edit: [{ set_state: "a_editing", value: false }, { set_state: "b_editing", value: true }],
        on_edit_cancel: [{ set_state: "a_editing", value: false }],
      },
      {
        type: "tree",
        items: { expr: "[{'key': 'b', 'title': $state.b, 'editing': $state.b_editing}]" },
        on_edit: [{ set_state: "b", value: { expr: "$event" } }, { set_state: "b_editing", value: false }],
        on_edit_cancel: [{ set_state: "b_editing", value: false }],
      },
    ],
  },
};

// Rows that nothing listens to: a nested tree, a list and a check entry without on_select.
const QUIET_APP = {
  id: "e2e-quiet-rows",
  name: "조용한 목록",
  requires: { blocks: 71, modules: {} },
  permissions: [],
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "tree", items: [{ key: "box", title: "상자", children: [{ key: "apple", title: "사과" }] }] },
      { type: "list", items: [{ key: "pear", title: "배" }] },
      { type: "feed", entries: [{ key: "todo", body: "장 보기", checked: false }] },
      { type: "button", label: "끝", on_click: [{ set_state: "done", value: true }] },
    ],
  },
  state: { done: false },
};

// A long feed with avatars and a tree with a picture, both naming an asset the app does not have.
const LONG_FEED_APP = {
  id: "e2e-long-feed",
  name: "긴 소식",
  requires: { blocks: 71, modules: {} },
  permissions: [],
  ui: {
    type: "split",
    direction: "row",
    children: [
      { type: "feed", entries: Array.from({ length: 120 }, (_, i) => ({ key: "e" + i, name: "글쓴이 " + i, body: "글 " + i, ...(i === 0 ? { image: { asset: "missing-face" } } : {}) })) },
      { type: "tree", items: [{ key: "p", title: "사진", image: { asset: "missing-photo" } }] },
    ],
  },
};

// Items edited in place, one after the other: a parent with a check and a child, then a picture with a
// subtitle (rows drawn tall); cancelling the first edit starts the second.
const EDIT_ROWS_APP = {
  id: "e2e-tree-edit-rows",
  name: "고칠 항목",
  requires: { blocks: 71, modules: {} },
  permissions: [],
  state: { first: true, second: false },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "tree",
        items: { expr: "[{'key': 'box', 'title': '상자', 'checked': true, 'editing': $state.first, 'children': [{'key': 'apple', 'title': '사과'}]}, {'key': 'pear', 'title': '배'}]" },
        on_check: [{ set_state: "first", value: true }],
        on_edit: [{ set_state: "first", value: false }],
        on_edit_cancel: [{ set_state: "first", value: false }, { set_state: "second", value: true }],
      },
      {
        type: "tree",
        items: { expr: "[{'key': 'pic', 'title': '사진', 'subtitle': '어제 찍음', 'editing': $state.second, 'image': {'asset': 'missing-photo'}}, {'key': 'note', 'title': '메모'}]" },
        on_edit: [{ set_state: "second", value: false }],
        on_edit_cancel: [{ set_state: "second", value: false }],
      },
    ],
  },
};

export const tests = [
  {
    name: "a feed thread folds its replies, a check runs the feed's action, and a tree by path selects",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, APP);
      const feed = win.getByRole("feed");
      await feed.getByText("답 둘").waitFor();
      await feed.getByText("답글 2", { exact: true }).waitFor();
      await shot("feed-open");
      await feed.getByRole("button", { name: "답글 2개 접기" }).click();
      await feed.getByText("답 둘").waitFor({ state: "detached" });
      await feed.getByText("답글 2개 접힘").waitFor();
      await feed.getByRole("button", { name: "답글 2개 펴기" }).click();
      await feed.getByText("답 하나").waitFor();
      await feed.getByRole("checkbox", { name: "완료" }).click();
      const stateOf = async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.find((w) => w.app_id === APP.id).state;
      await until(async () => (await stateOf()).done === true, "the check's action");

      const tree = win.locator('[data-qv-block-type="tree"]');
      const rows = await tree.locator("[data-tree-row]").evaluateAll((els) => els.map((e) => e.getAttribute("data-tree-row")));
      assert.deepEqual(rows, ["folder:가", "folder:가/나", "item:c", "item:d"]);
      await tree.locator('[data-tree-row="item:d"]').click();
      await until(async () => (await stateOf()).picked === "d", "the tree's selection in the window state");
      await shot("feed-and-tree");
    },
  },
  {
    name: "a tree row renamed in place shows the title the app keeps, not the typed one it never applied",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, RENAME_APP);
      const stateOf = async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.find((w) => w.app_id === RENAME_APP.id).state;
      const cases = [
        { pointer: "/ui/children/0", key: "a", typed: "새 보고서", shown: "보고서", done: (s) => s.a_editing === false },
        { pointer: "/ui/children/1", key: "b", typed: "마감본", shown: "마감본", done: (s) => s.b_editing === false && s.b === "마감본" },
      ];
      for (const c of cases) {
        const tree = win.locator(`[data-qv-block="${c.pointer}"][data-qv-block-type="tree"]`);
        const field = tree.getByRole("textbox", { name: "항목 이름" });
        await field.fill(c.typed);
        await field.press("Enter");
        await until(async () => c.done(await stateOf()), "the app's answer to the edit in " + c.pointer);
        await field.waitFor({ state: "detached" });
        const name = tree.locator(`[data-tree-row="item:${c.key}"] .qv-tree-name`);
        await until(async () => (await name.textContent()) === c.shown, "the title " + c.shown + " in " + c.pointer);
      }
      await shot("tree-rename");
    },
  },
  {
    name: "choosing a row of a tree, list or feed that has no on_select does nothing the person sees as a fault",
    async run({ page, shell }) {
      await boot(page, shell);
      const acts = [];
      page.on("request", (r) => {
        if (r.url().endsWith("/core") && r.postDataJSON()?.op === "data.act") acts.push(r.postDataJSON().pointer);
      });
      const { win } = await importAndOpen(page, shell, QUIET_APP);
      const tree = win.locator('[data-qv-block="/ui/children/0"]');
      // the parent row still opens
      await tree.locator('[data-tree-row="item:box"]').click();
      await tree.locator('[data-tree-row="item:apple"]').waitFor();
      for (const row of [
        tree.locator('[data-tree-row="item:apple"]'),
        win.locator('[data-qv-block="/ui/children/1"]').getByRole("option", { name: "배" }),
        win.locator('[data-qv-block="/ui/children/2"]').getByRole("checkbox", { name: "완료" }),
      ])
        await row.click();
      // a real action after them: once it has run, anything the clicks sent has had its answer
      await win.getByRole("button", { name: "끝" }).click();
      await until(async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.find((w) => w.app_id === QUIET_APP.id).state.done === true, "the button's action");
      assert.deepEqual(acts, ["/ui/children/3/on_click"]);
      assert.equal(await win.locator(".qv-data-window-notice .qv-notice").count(), 0);
    },
  },
  {
    name: "a feed entry keeps the focus when it is scrolled out of view, and pictures that fail to load show that they failed",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, LONG_FEED_APP);
      const feed = win.getByRole("feed");
      const third = feed.locator('[aria-posinset="3"]');
      await third.click();
      assert.equal(await third.evaluate((el) => el === document.activeElement), true);
      // scrolled far down by the wheel, as a person would
      await feed.hover();
      for (let i = 0; i < 20; i++) await page.mouse.wheel(0, 800);
      await until(async () => (await feed.locator('[aria-posinset="3"]').count()) === 1 && (await feed.evaluate((el) => el.scrollTop)) > 2000, "the feed scrolled away from the third entry");
      assert.equal(await feed.locator('[aria-posinset="3"]').evaluate((el) => el === document.activeElement && el.tabIndex === 0), true, "the third entry still holds the focus and the tab stop");
      // the arrow key moves on from there
      await page.keyboard.press("ArrowDown");
      await until(async () => (await feed.locator('[aria-posinset="4"]').evaluate((el) => el === document.activeElement).catch(() => false)) === true, "the fourth entry focused");

      // an avatar and a tree picture that fail show the failure, titled with its message
      for (const picture of [feed.locator(".qv-feed-avatar").first(), win.locator('[data-qv-block-type="tree"] .qv-tree-image')]) {
        await until(async () => ((await picture.getAttribute("class")) ?? "").includes("is-failed"), "a failed picture");
        assert.ok((await picture.getAttribute("title"))?.length, "the failure's title");
        assert.equal(await picture.locator("svg").count(), 1, "the failure's icon");
        const box = await picture.boundingBox();
        assert.ok(box.height < 48, "a picture the size of its row, not " + box.height);
      }
      await shot("long-feed");
    },
  },
  {
    name: "a tree item edited in place keeps its row's chevron, check and picture beside the field",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, EDIT_ROWS_APP);
      const cases = [
        { pointer: "/ui/children/0", parts: [".qv-file-tree-icon.is-directory", ".qv-tree-check.is-checked"] },
        { pointer: "/ui/children/1", parts: [".qv-tree-image", ".is-large-image"] },
      ];
      for (const c of cases) {
        const tree = win.locator(`[data-qv-block="${c.pointer}"][data-qv-block-type="tree"]`);
        const field = tree.getByRole("textbox", { name: "항목 이름" });
        await field.waitFor();
        const row = tree.locator(".qv-inline-edit-row");
        for (const part of c.parts) assert.equal(await row.evaluate((el, sel) => el.matches(sel) || el.querySelector(sel) !== null, part), true, c.pointer + " shows " + part);
        // the field takes the room the title had
        const [fieldBox, rowBox] = [await field.boundingBox(), await row.boundingBox()];
        assert.ok(fieldBox.width > rowBox.width / 2, `${c.pointer}: a field ${fieldBox.width} wide in a row ${rowBox.width} wide`);
        // and is as tall as the tree's other rows: the field fits the row, the row does not grow around it
        const heights = await tree.locator("[data-tree-row]").evaluateAll((els) => els.map((el) => [el.getAttribute("data-tree-row"), el.getBoundingClientRect().height, el.firstElementChild.getBoundingClientRect().height]));
        const rowHeight = heights.find(([id]) => id !== heights[0][0])[1];
        for (const [id, outer, inner] of heights) assert.deepEqual([id, outer, inner], [id, rowHeight, rowHeight], c.pointer + " row heights " + JSON.stringify(heights));
        assert.ok(fieldBox.y >= rowBox.y && fieldBox.y + fieldBox.height <= rowBox.y + rowBox.height, `${c.pointer}: the field ${JSON.stringify(fieldBox)} inside its row ${JSON.stringify(rowBox)}`);
        if (c.pointer.endsWith("/1")) break;
        await field.press("Escape");
        await field.waitFor({ state: "detached" });
      }
      await shot("tree-edit-rows");
    },
  },
];
