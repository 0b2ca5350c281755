// End-to-end cases of collection blocks and value controls in app windows imported into the core.
import assert from "node:assert/strict";

async function until(check, what, timeout = 10_000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function boot(page, shell) {
  await page.goto(shell.pageUrl);
  await page.locator(".qv-shell-bar .qv-desktop-tab").first().waitFor();
}

async function core(shell, request) {
  const r = await fetch(shell.base.replace(/\/$/, "") + "/core", {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(request),
  });
  return r.json();
}

async function importAndOpen(page, shell, definition) {
  const imported = await core(shell, { op: "app.import", definition_json: JSON.stringify(definition) });
  assert.equal(imported.op, "app.import", JSON.stringify(imported));
  await page.getByRole("button", { name: /^앱 열기/ }).click();
  await page.getByRole("dialog", { name: "앱 열기" }).getByRole("button", { name: definition.name }).click();
  const win = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: definition.name }) }).first();
  await win.waitFor();
  return win;
}

async function windowState(shell, name) {
  const state = await core(shell, { op: "state.get" });
  const snapshot = state.snapshot ?? state;
  const windows = snapshot.shared?.windows ?? [];
  return windows.find((w) => w.app_id === name)?.state ?? {};
}

// Ten thousand items whose meta shows the selection, so every choice recomputes the whole list.
const LONG_LIST_APP = {
  id: "e2e-long-list",
  name: "긴 목록",
  requires: { blocks: 26 },
  permissions: [],
  state: { sel: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "list",
        selected: { state: "sel" },
        on_select: [{ set_state: "sel", value: { expr: "$event" } }],
        items: { expr: "$map([1..10000], function($i) { {'key': 'k' & $i, 'title': '항목 ' & $i, 'meta': ('k' & $i) = $state.sel ? '골랐음' : ''} })" },
      },
    ],
  },
};

export const tests = [
  {
    name: "a list of ten thousand items keeps the document small and its positions right at the end",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const win = await importAndOpen(page, shell, LONG_LIST_APP);
      const list = win.locator('[data-qv-block="/ui/children/0"][data-qv-block-type="list"]');
      await list.getByRole("option", { name: "항목 1", exact: true }).waitFor();
      const rowCount = () => list.getByRole("option").count();
      assert.ok((await rowCount()) < 60, "rows in the document at the top: " + (await rowCount()));
      assert.equal(await list.getByRole("option").first().getAttribute("aria-setsize"), "10000");

      // scroll to the end with the keyboard, as a person would
      await list.getByRole("option", { name: "항목 1", exact: true }).click();
      await page.keyboard.press("End");
      const last = list.getByRole("option", { name: "항목 10000", exact: true });
      await last.waitFor();
      await until(async () => (await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))) === "항목 10000", "focus on the last row");
      assert.equal(await last.getAttribute("aria-posinset"), "10000");
      assert.ok((await rowCount()) < 60, "rows in the document at the end: " + (await rowCount()));
      // the last row is inside the list's visible box
      const box = await list.boundingBox();
      const lastBox = await last.boundingBox();
      assert.ok(lastBox.y + lastBox.height <= box.y + box.height + 1, "the last row is visible");

      // scrolled with the wheel to the middle: positions follow
      await list.hover();
      await page.mouse.wheel(0, -500_000);
      await list.getByRole("option", { name: "항목 1", exact: true }).waitFor();
      await page.mouse.wheel(0, 40 * 5000);
      await until(async () => {
        const first = await list.getByRole("option").first().getAttribute("aria-posinset");
        return Number(first) > 4000;
      }, "rows from the middle");
      const mid = list.getByRole("option").nth(6);
      const pos = Number(await mid.getAttribute("aria-posinset"));
      assert.equal(await mid.getAttribute("aria-label"), "항목 " + pos);
      await shot("long-list-middle");
    },
  },
  {
    name: "focus stays on the chosen row while the list refreshes around it",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const win = await importAndOpen(page, shell, LONG_LIST_APP);
      const list = win.locator('[data-qv-block="/ui/children/0"]');
      await list.getByRole("option", { name: "항목 3", exact: true }).click();
      await list.getByRole("option", { name: "항목 3", exact: true }).getByText("골랐음").waitFor();
      for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowDown");
      // the keyboard only moves the focus; Enter chooses, and the core recomputes every item
      await page.keyboard.press("Enter");
      const chosen = list.getByRole("option", { name: "항목 8", exact: true });
      await chosen.getByText("골랐음").waitFor();
      await until(async () => (await windowState(shell, LONG_LIST_APP.id)).sel === "k8", "the stored selection");
      assert.equal(await chosen.getAttribute("aria-selected"), "true");
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "항목 8");
      await page.keyboard.press("ArrowDown");
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "항목 9");
      await shot("list-focus-after-refresh");
    },
  },
];
