// End-to-end cases of app windows drawn from their definitions.
import assert from "node:assert/strict";
import { boot, core, openFromLauncher, until } from "./helpers.mjs";

// A small notes app: an input, a button whose action writes app storage, and a list of what was stored.
const NOTES_APP = {
  id: "e2e-notes",
  name: "메모 목록",
  requires: { blocks: 26, modules: { storage: 1 } },
  permissions: [],
  state: { draft: "" },
  storage: {
    entries: [
      { id: "notes", key: "notes", kind: "json", schema: { type: "array", items: { type: "string" } }, default: [], label: "메모", presentation: "hidden" },
    ],
  },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "toolbar",
        start: [
          { type: "input", label: "새 메모", value: { state: "draft" }, on_change: [{ set_state: "draft", value: { expr: "$event" } }] },
          {
            type: "button",
            label: "추가",
            on_click: [
              { set_storage: { entry: "notes", value: { expr: "$append($storage.notes, [$state.draft])" } } },
              { set_state: "draft", value: "" },
            ],
          },
        ],
      },
      // an empty map gives no value (a list of null shows nothing); appended to [] it is an empty list: "없음"
      { type: "list", items: { expr: "$append([], $map($storage.notes, function($n, $i) { {'key': $string($i), 'title': $n} }))" } },
    ],
  },
};

export const tests = [
  {
    name: "an imported app with an input, a button and a list writes storage and shows the new row",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const imported = await core(shell, { op: "app.import", definition_json: JSON.stringify(NOTES_APP) });
      assert.equal(imported.op, "app.import", JSON.stringify(imported));
      const win = await openFromLauncher(page, "메모 목록");
      const list = win.locator('[data-qv-block="/ui/children/1"][data-qv-block-type="list"]');
      await list.getByText("없음", { exact: true }).waitFor();
      const field = win.getByLabel("새 메모");
      for (const text of ["우유 사기", "편지 쓰기"]) {
        await field.fill(text);
        // the click settles the typed text before the action reads the state
        await win.getByRole("button", { name: "추가" }).click();
        await list.getByRole("option", { name: text }).waitFor();
        await until(async () => (await field.inputValue()) === "", "the cleared field");
      }
      const rows = list.getByRole("option");
      assert.equal(await rows.count(), 2);
      assert.equal(await rows.nth(1).getAttribute("aria-posinset"), "2");
      assert.equal(await rows.nth(0).getAttribute("data-qv-comment-key"), JSON.stringify("0"));
      await shot("notes-app");
    },
  },
  {
    name: "the calculator computes through its button grid",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const win = await openFromLauncher(page, "계산기");
      const entry = win.locator('[data-qv-block="/ui/children/0"]');
      const result = win.locator('[data-qv-block="/ui/children/1"]');
      const keypad = win.locator('[data-qv-block="/ui/children/2"][data-qv-block-type="button_grid"]');
      await entry.getByText("0", { exact: true }).waitFor();
      assert.equal(await win.locator('[data-qv-block="/ui"]').getAttribute("data-qv-block-type"), "stack");
      const press = (key) => keypad.locator(`[data-key="${key}"] button`).click();
      for (const key of ["1", "2", "+", "3", "0", "*", "2"]) await press(key);
      await entry.getByText("12+30*2", { exact: true }).waitFor();
      await press("=");
      await result.getByText("72", { exact: true }).waitFor();
      await press("back");
      await entry.getByText("12+30*", { exact: true }).waitFor();
      await press("C");
      await entry.getByText("0", { exact: true }).waitFor();
      assert.equal((await result.textContent()).trim(), "");
      await shot("calculator");
    },
  },
];
