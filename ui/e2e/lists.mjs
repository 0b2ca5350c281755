// End-to-end cases of collection blocks and value controls in app windows imported into the core.
import assert from "node:assert/strict";
import { boot, contrast, core, importAndOpen, until, windowState } from "./helpers.mjs";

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


const TABLE_APP = {
  id: "e2e-table",
  name: "표 시험",
  requires: { blocks: 26 },
  permissions: [],
  state: { row: "", cell: null },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "table",
        selected: { state: "row" },
        on_select: [{ set_state: "row", value: { expr: "$event" } }],
        columns: [
          { field: "name", label: "이름" },
          { field: "count", label: "수량", format: "number", width: "narrow" },
          { field: "change", label: "변화", format: "delta" },
        ],
        rows: [
          { key: "b", name: "배", count: 20, change: -1 },
          { key: "a", name: "사과", count: 3, change: 2.5 },
          { key: "c", name: "감", count: 100, change: "x" },
          { name: "키 없음", count: 1 },
        ],
      },
      {
        type: "table",
        selection: "cell",
        row_header: "name",
        selected: { state: "cell" },
        on_select: [{ set_state: "cell", value: { expr: "$event" } }],
        columns: [
          { field: "name", label: "이름" },
          { field: "q1", label: "1분기", format: "number" },
          { field: "q2", label: "2분기", format: "number" },
        ],
        rows: [
          { key: "r1", name: "서울", q1: 1, q2: 2 },
          { key: "r2", name: "부산", q1: 3, q2: 4 },
        ],
      },
    ],
  },
};

const CONTROLS_APP = {
  id: "e2e-controls",
  name: "값 조절",
  requires: { blocks: 26 },
  permissions: [],
  state: { city: "seoul", dark: false, volume: 20, tint: "#112233", size: "m" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "select",
        label: "도시",
        value: { state: "city" },
        options: [{ value: "seoul", label: "서울" }, { value: "busan", label: "부산" }],
        on_change: [{ set_state: "city", value: { expr: "$event" } }],
      },
      { type: "toggle", label: "어둡게", value: { state: "dark" }, on_change: [{ set_state: "dark", value: { expr: "$event" } }] },
      { type: "slider", label: "소리", value: { state: "volume" }, min: 0, max: 100, step: 5, on_change: [{ set_state: "volume", value: { expr: "$event" } }] },
      { type: "color", label: "색", value: { state: "tint" }, on_change: [{ set_state: "tint", value: { expr: "$event" } }] },
      {
        type: "select",
        label: "크기",
        style: "segmented",
        value: { state: "size" },
        options: ["s", "m", "l"],
        on_change: [{ set_state: "size", value: { expr: "$event" } }],
      },
    ],
  },
};

// A select with more options than a menu shows at once, its value far down the list.
const LONG_SELECT_APP = {
  id: "e2e-long-select",
  name: "긴 선택",
  requires: { blocks: 26 },
  permissions: [],
  state: { pick: "n50" },
  ui: {
    type: "select",
    label: "번호",
    value: { state: "pick" },
    options: Array.from({ length: 80 }, (_, i) => ({ value: "n" + i, label: "번호 " + i })),
    on_change: [{ set_state: "pick", value: { expr: "$event" } }],
  },
};

const PICKERS_APP = {
  id: "e2e-pickers",
  name: "날짜와 시간",
  requires: { blocks: 49 },
  permissions: [],
  state: { day: "2026-01-31", at: "09:00", city: "Seoul", qty: 2 },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "input", kind: "date", label: "날짜", value: { state: "day" }, on_change: [{ set_state: "day", value: { expr: "$event" } }] },
      { type: "input", kind: "time", label: "시각", step: 45, min: "09:00", max: "11:00", value: { state: "at" }, on_change: [{ set_state: "at", value: { expr: "$event" } }] },
      { type: "input", label: "도시", options: ["Seoul", "Busan"], options_only: true, value: { state: "city" }, on_change: [{ set_state: "city", value: { expr: "$event" } }] },
      { type: "input", kind: "number", label: "수량", min: 0, max: 10, spin: true, value: { state: "qty" }, on_change: [{ set_state: "qty", value: { expr: "$event" } }] },
    ],
  },
};

const SETTINGS_APP = {
  id: "e2e-settings",
  name: "설정 시험",
  requires: { blocks: 49, modules: { storage: 1 } },
  permissions: [],
  storage: {
    entries: [
      { id: "sound", key: "sound", kind: "json", schema: { type: "boolean" }, default: false, label: "소리", presentation: "settings" },
      { id: "theme", key: "theme", kind: "json", schema: { type: "string", enum: ["밝게", "어둡게"] }, default: "밝게", label: "테마", presentation: "settings" },
      { id: "limit", key: "ws/{workspace_id}/limit", kind: "json", schema: { type: "number" }, default: 10, label: "한도", presentation: "settings" },
    ],
  },
  ui: { type: "text", value: "본문" },
};

const HEADER_APP = {
  id: "e2e-header",
  name: "머리글 시험",
  requires: { blocks: 49 },
  permissions: [],
  state: { unlocked: false, heading: "머리글 시험 첫 제목", note: "" },
  window_title: { title: { state: "heading" }, meta: { state: "note" } },
  settings: { available: { state: "unlocked" }, ui: { type: "text", value: "설정 본문" } },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "button", label: "설정 열기 허용", on_click: [{ set_state: "unlocked", value: true }] },
      { type: "button", label: "설정 닫기", on_click: [{ set_state: "unlocked", value: false }] },
      { type: "button", label: "제목 바꾸기", on_click: [{ set_state: "heading", value: "둘째 제목" }, { set_state: "note", value: "바뀜" }] },
    ],
  },
};

const GROUPED_APP = {
  id: "e2e-grouped",
  name: "묶음 목록",
  requires: { blocks: 49 },
  permissions: [],
  state: { picked: [], acted: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "list",
        grouped: true,
        selection: "multiple",
        selected: { state: "picked" },
        on_select: [{ set_state: "picked", value: { expr: "$event" } }],
        group_actions: [{ key: "again", label: "다시 받기", on_click: [{ set_state: "acted", value: { expr: "$event" } }] }],
        items: [
          { title: "과일", meta: "3개", items: [{ key: "apple", title: "사과", badges: ["빨강", { text: "제철", color: "#2a7" }] }, { key: "pear", title: "배" }, { key: "fig", title: "무화과", selectable: false }] },
          { title: "채소", key: "veg", items: [], status: { state: "error", message: "받지 못했습니다", code: "E_FETCH" }, action: "again" },
          { title: "곡식", items: [], status: { state: "empty" } },
        ],
      },
      { type: "list", layout: "icons", items: [{ key: "x", title: "타일 하나", icon: "star" }, { key: "y", title: "타일 둘", color: "#f80" }] },
    ],
  },
};

// A coloured content cell, and a cell grid wider than its window whose rows the core can replace.
const QUARTERS = Array.from({ length: 12 }, (_, i) => "m" + (i + 1));
const gridRows = (n, prefix = "r") => Array.from({ length: n }, (_, i) => ({ key: prefix + i, name: "지점 " + i, ...Object.fromEntries(QUARTERS.map((q, j) => [q, i * 12 + j])) }));
const GRID_APP = {
  id: "e2e-wide-grid",
  name: "넓은 표",
  requires: { blocks: 71 },
  permissions: [],
  state: { cell: null, rows: gridRows(6) },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "table",
        columns: [{ field: "name", label: "이름" }, { field: "info", label: "정보", format: "content" }],
        rows: [{ key: "a", name: "가", info: { title: "파란 칸", subtitle: "부제목도 읽힙니다", color: "#2255aa" } }],
      },
      {
        type: "table",
        selection: "cell",
        row_header: "name",
        selected: { state: "cell" },
        on_select: [{ set_state: "cell", value: { expr: "$event" } }],
        columns: [{ field: "name", label: "이름" }, ...QUARTERS.map((q) => ({ field: q, label: q + "월", width: "medium", format: "number" }))],
        rows: { state: "rows" },
      },
    ],
  },
};

// A cell grid in the second of two tabs that stay mounted, with content cells whose height the rows take.
const LONG_NOTE = Array.from({ length: 6 }, () => "설명이 길게 이어지는 글").join(" ");
const TAB_GRID_APP = {
  id: "e2e-tab-grid",
  name: "탭 속 표",
  requires: { blocks: 71 },
  permissions: [],
  state: { cell: null, n: 200, long: false },
  ui: {
    type: "tabs",
    keep_mounted: true,
    tabs: [
      {
        label: "표",
        child: {
          type: "table",
          selection: "cell",
          row_header: "name",
          selected: { state: "cell" },
          on_select: [{ set_state: "cell", value: { expr: "$event" } }],
          columns: [{ field: "name", label: "이름" }, { field: "note", label: "메모", format: "content", width: "wide" }],
          rows: { expr: `$map([0..$state.n - 1], function($i) { {"key": "k" & $i, "name": "줄 " & $i, "note": {"title": "제목 " & $i, "subtitle": $state.long ? "${LONG_NOTE}" : ""}} })` },
        },
      },
      { label: "다른 것", child: { type: "text", value: "다른 탭" } },
    ],
  },
};

// A note that grows with its text, and a field whose label names a message the app does not have.
const NOTE_APP = {
  id: "e2e-growing-note",
  name: "늘어나는 메모",
  requires: { blocks: 71 },
  permissions: [],
  state: { lang: "ko", memo: "", count: 3, day: "2026-12-29", at: "21:30" },
  messages: { ko: { title: "제목" } },
  locale: { state: "lang" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "input", multiline: true, label: "메모", value: { state: "memo" }, on_change: [{ set_state: "memo", value: { expr: "$event" } }] },
      { type: "input", kind: "search", label: "찾기", value: { state: "lang" }, on_change: [{ set_state: "lang", value: { expr: "$event" } }] },
      { type: "input", kind: "number", spin: true, label: "개수", value: { state: "count" }, on_change: [{ set_state: "count", value: { expr: "$event" } }] },
      { type: "input", kind: "date", label: "날짜", value: { state: "day" }, on_change: [{ set_state: "day", value: { expr: "$event" } }] },
      { type: "input", kind: "time", label: "시각", value: { state: "at" }, on_change: [{ set_state: "at", value: { expr: "$event" } }] },
      {
        type: "repeat",
        key: "id",
        items: [{ id: "a", label_key: "no_such_label" }],
        template: { type: "input", label: { message: { item: "label_key" } }, value: { state: "lang" }, on_change: [{ set_state: "lang", value: { expr: "$event" } }] },
      },
    ],
  },
};

export const tests = [
  {
    name: "a grouped list selects several items, shows group states and runs group actions",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, GROUPED_APP);
      const state = () => windowState(shell, GROUPED_APP.id);
      const list = win.locator('[data-qv-block="/ui/children/0"]');
      await list.getByText("과일").first().waitFor();
      await list.getByText("받지 못했습니다").waitFor();
      await list.getByText("E_FETCH").waitFor();
      // a group with status "empty" and no message says "없음" even though other groups have items
      await list.locator(".qv-list-group-row", { hasText: "없음" }).waitFor();
      await list.getByRole("option", { name: "사과" }).click();
      await list.getByRole("option", { name: "배" }).click({ modifiers: ["Control"] });
      await until(async () => JSON.stringify((await state()).picked) === JSON.stringify(["apple", "pear"]), "two picked items");
      // Ctrl-click on an item that cannot be selected does nothing
      await list.getByRole("option", { name: "무화과" }).click({ modifiers: ["Control"] });
      await page.waitForTimeout(300);
      assert.deepEqual((await state()).picked, ["apple", "pear"]);
      await page.keyboard.press("Escape");
      await until(async () => JSON.stringify((await state()).picked) === "[]", "the cleared selection");
      await list.getByRole("button", { name: "다시 받기" }).click();
      await until(async () => (await state()).acted === "again", "the group action with the group's action as its value");
      const tiles = win.locator('[data-qv-block="/ui/children/1"]');
      await tiles.locator(".qv-icon-tile", { hasText: "타일 하나" }).waitFor();
      await shot("grouped-list");
    },
  },
  {
    name: "the app settings dialog stores each entry and goes back to the defaults",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, SETTINGS_APP);
      await win.getByRole("button", { name: "앱 설정" }).click();
      const dialog = win.locator(".qv-app-settings");
      await dialog.getByRole("heading", { name: "앱 설정" }).waitFor();
      await dialog.getByRole("heading", { name: "모든 작업" }).waitFor();
      await dialog.getByRole("heading", { name: "이 작업" }).waitFor();
      const stored = async (entry) => {
        const windowId = await win.locator("[data-window-id]").first().getAttribute("data-window-id");
        const r = await core(shell, { op: "storage.get", window_id: windowId, entry });
        return r.result?.exists ? r.result.content : undefined;
      };
      const sound = dialog.getByRole("switch", { name: "소리" });
      await sound.waitFor();
      await sound.click();
      await until(async () => (await stored("sound")) === true, "the stored switch");
      await dialog.getByRole("button", { name: "소리 기본값으로 되돌리기" }).waitFor();

      await dialog.getByRole("button", { name: "테마" }).click();
      await page.getByRole("menuitem", { name: "어둡게" }).click();
      await until(async () => (await stored("theme")) === "어둡게", "the stored choice");

      const limit = dialog.getByLabel("한도");
      await limit.fill("abc");
      await limit.press("Enter");
      await page.waitForTimeout(300);
      assert.equal(await stored("limit"), undefined, "a text that is no number stores nothing");
      await limit.fill("25");
      await limit.press("Enter");
      await until(async () => (await stored("limit")) === 25, "the stored number");

      await dialog.getByRole("button", { name: "소리 기본값으로 되돌리기" }).click();
      await until(async () => (await stored("sound")) === undefined, "the reset entry");
      await until(async () => (await sound.getAttribute("aria-checked")) === "false", "the default shown");
      await shot("app-settings");
      await dialog.getByRole("button", { name: "앱으로 돌아가기" }).click();
      await win.getByText("본문").waitFor();
      // back in the app, the keyboard is at the settings button again
      await until(async () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") === "앱 설정"), "focus on the settings button");
    },
  },
  {
    name: "an app settings field stores its text when the focus leaves it, and Escape takes a change back",
    async run({ page, shell }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, SETTINGS_APP);
      await win.getByRole("button", { name: "앱 설정" }).click();
      const dialog = win.locator(".qv-app-settings");
      await dialog.getByRole("heading", { name: "앱 설정" }).waitFor();
      const stored = async (entry) => {
        const windowId = await win.locator("[data-window-id]").first().getAttribute("data-window-id");
        const r = await core(shell, { op: "storage.get", window_id: windowId, entry });
        return r.result?.exists ? r.result.content : undefined;
      };
      const limit = dialog.getByRole("textbox", { name: "한도" });
      await limit.fill("42");
      await limit.press("Tab");
      await until(async () => (await stored("limit")) === 42, "the number stored on leaving the field");
      await limit.fill("7");
      await limit.press("Escape");
      assert.equal(await limit.inputValue(), "42", "Escape shows the stored text again");
      assert.equal(await dialog.isVisible(), true, "the first Escape stays in the field");
      await limit.press("Escape");
      await win.getByText("본문").waitFor();
      assert.equal(await stored("limit"), 42);
    },
  },
  {
    name: "an app's window title and settings button follow its bindings",
    async run({ page, shell }) {
      await boot(page, shell);
      const { windowId } = await importAndOpen(page, shell, HEADER_APP);
      // the window found by its id, since its title is what changes
      const win = page.locator(".qv-window", { has: page.locator(`[data-window-id="${windowId}"]`) });
      const title = win.locator(".qv-window-title").first();
      await until(async () => (await title.textContent())?.includes("첫 제목"), "the bound title");
      // settings bound to false: no button until the app makes them available
      await win.getByRole("button", { name: "설정 열기 허용" }).waitFor();
      assert.equal(await win.getByRole("button", { name: "앱 설정" }).count(), 0, "no settings button while unavailable");
      await win.getByRole("button", { name: "설정 열기 허용" }).click();
      await win.getByRole("button", { name: "앱 설정" }).waitFor();
      await win.getByRole("button", { name: "제목 바꾸기" }).click();
      await until(async () => (await title.textContent())?.includes("둘째 제목"), "the title after the change");
      await win.locator(".qv-window-title-meta", { hasText: "바뀜" }).waitFor();
      await win.getByRole("button", { name: "앱 설정" }).click();
      await win.getByText("설정 본문").waitFor();
      // the settings cover the body, so the app's own button is not reachable; the state changes from outside
      await core(shell, { op: "window.patch_state", window_id: windowId, patch: { unlocked: false } });
      await until(async () => (await win.getByRole("button", { name: "앱 설정" }).count()) === 0, "the settings button gone");
      await win.getByRole("button", { name: "설정 열기 허용" }).waitFor();
    },
  },
  {
    name: "date, time, option and number fields write canonical values",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, PICKERS_APP);
      const state = () => windowState(shell, PICKERS_APP.id);
      const day = win.getByLabel("날짜", { exact: true });
      await until(async () => (await day.inputValue()) !== "", "the bound date shown");
      // the calendar opened on 31 January: PageDown keeps the day where February allows, Enter chooses
      await win.getByRole("button", { name: "날짜 선택" }).click();
      const calendar = page.getByRole("dialog");
      await calendar.waitFor();
      await page.keyboard.press("PageDown");
      await page.keyboard.press("Enter");
      await until(async () => (await state()).day === "2026-02-28", "the chosen date");
      // typed in the locale's form
      await day.fill("2026-03-07");
      await day.press("Tab");
      await until(async () => (await state()).day === "2026-03-07", "the typed date");

      const at = win.getByRole("combobox", { name: "시각" });
      await at.click();
      const listbox = page.getByRole("listbox");
      assert.equal(await listbox.getByRole("option").count(), 3);
      await listbox.getByRole("option").nth(2).click();
      await until(async () => (await state()).at === "10:30", "the chosen time");

      const city = win.getByRole("combobox", { name: "도시" });
      await city.fill("busan");
      await city.press("Tab");
      await until(async () => (await state()).city === "Busan", "the option typed in another case");
      await city.fill("Daegu");
      await city.press("Tab");
      await until(async () => (await city.inputValue()) === "Busan", "the refused text replaced");
      assert.equal((await state()).city, "Busan");
      // a click opens the list on the chosen option with the text selected; a click on the open list's chevron closes it
      await city.click({ position: { x: 12, y: 8 } });
      const cities = page.getByRole("listbox");
      await cities.waitFor();
      await until(async () => (await city.getAttribute("aria-activedescendant"))?.endsWith("-1"), "the chosen option active");
      await until(async () => city.evaluate((el) => el.selectionStart === 0 && el.selectionEnd === el.value.length), "the text selected");
      const cityBox = await city.boundingBox();
      await city.click({ position: { x: cityBox.width - 8, y: cityBox.height / 2 } });
      await cities.waitFor({ state: "hidden" });
      assert.equal(await city.getAttribute("aria-expanded"), "false");

      const qty = win.getByRole("spinbutton", { name: "수량" });
      await qty.fill("15");
      await qty.press("Tab");
      await until(async () => (await state()).qty === 10, "the number limited to its maximum");
      await win.getByRole("button", { name: "줄이기" }).click();
      await until(async () => (await state()).qty === 9, "one step down");
      await shot("pickers");
    },
  },
  {
    name: "select, toggle, slider and colour blocks write their values",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, CONTROLS_APP);
      const state = () => windowState(shell, CONTROLS_APP.id);
      const city = win.locator('[data-qv-block="/ui/children/0"]').getByRole("button", { name: "도시" });
      await until(async () => (await city.textContent()).includes("서울"), "the bound city");
      await city.click();
      await page.getByRole("menuitem", { name: "부산" }).click();
      await until(async () => (await state()).city === "busan", "the chosen city");
      await until(async () => (await city.textContent()).includes("부산"), "the shown city");

      const toggle = win.getByRole("switch", { name: "어둡게" });
      assert.equal(await toggle.getAttribute("aria-checked"), "false");
      await toggle.click();
      await until(async () => (await state()).dark === true, "the toggled value");
      await until(async () => (await toggle.getAttribute("aria-checked")) === "true", "the switch on");

      const slider = win.getByRole("slider", { name: "소리" });
      await slider.focus();
      for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowRight");
      await until(async () => (await state()).volume === 40, "the slider value");
      assert.equal((await win.locator(".qv-slider-value").textContent()).trim(), "40");

      const colour = win.getByLabel("색");
      assert.equal(await colour.inputValue(), "#112233");
      await colour.evaluate((el) => {
        el.value = "#ff8800";
        el.dispatchEvent(new Event("input", { bubbles: true }));
        el.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await until(async () => (await state()).tint === "#ff8800", "the colour");
      await win.locator(".qv-color-code", { hasText: "#ff8800" }).waitFor();

      const large = win.locator('[data-qv-block="/ui/children/4"]').getByRole("button", { name: "l", exact: true });
      await large.click();
      await until(async () => (await state()).size === "l", "the segment");
      await until(async () => (await large.getAttribute("aria-pressed")) === "true", "the pressed segment");
      await shot("value-controls");
    },
  },
  {
    name: "a long select menu opens with the chosen option in its middle",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, LONG_SELECT_APP);
      const pick = win.getByRole("button", { name: "번호" });
      await until(async () => (await pick.textContent()).includes("번호 50"), "the bound option");
      await pick.click();
      const menu = page.getByRole("menu");
      await menu.waitFor();
      const checked = menu.locator('[aria-current="true"]');
      assert.equal(await checked.textContent().then((t) => t.includes("번호 50")), true);
      const place = await menu.evaluate((m) => {
        const item = m.querySelector('[aria-current="true"]').getBoundingClientRect();
        const box = m.getBoundingClientRect();
        return { scrolled: m.scrollTop, overflow: m.scrollHeight > m.clientHeight, offset: item.top + item.height / 2 - (box.top + m.clientTop + m.clientHeight / 2), focused: document.activeElement?.getAttribute("aria-current") };
      });
      assert.equal(place.overflow, true, "the menu is longer than it shows");
      assert.ok(place.scrolled > 0, "the menu scrolled");
      assert.ok(Math.abs(place.offset) <= 1, "the checked item sits in the middle: " + place.offset);
      assert.equal(place.focused, "true");
      await shot("long-select");
      await page.keyboard.press("Escape");
    },
  },
  {
    name: "a table sorts by its headers and selects rows and cells",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, TABLE_APP);
      const table = win.locator('[data-qv-block-type="table"]').first();
      await table.getByRole("row", { name: /사과/ }).waitFor();
      // the row without a key is left out and counted in a notice
      await table.getByText("SHELL_TABLE_ROW_KEY_MISSING").waitFor();
      const order = async () => (await table.getByRole("table").locator('[role="row"][data-row-key]').evaluateAll((rows) => rows.map((r) => r.getAttribute("data-row-key")))).join("");
      assert.equal(await order(), "bac");
      const header = table.getByRole("columnheader", { name: "수량" });
      await header.getByRole("button").click();
      assert.equal(await order(), "abc");
      assert.equal(await header.getAttribute("aria-sort"), "ascending");
      await header.getByRole("button").click();
      assert.equal(await order(), "cba");
      await header.getByRole("button").click();
      assert.equal(await order(), "bac");
      assert.equal(await header.getAttribute("aria-sort"), "none");
      await table.getByRole("cell", { name: "+2.50%" }).waitFor();
      await table.getByRole("cell", { name: "—" }).waitFor();

      await table.getByRole("row", { name: /사과/ }).click();
      await until(async () => (await windowState(shell, TABLE_APP.id)).row === "a", "the stored row");
      await until(async () => (await table.getByRole("row", { name: /사과/ }).getAttribute("aria-selected")) === "true", "the selected row");

      // the cell grid: arrows move, the moves are sent as the selection, Enter chooses
      const grid = win.locator('[data-qv-block="/ui/children/1"][role="grid"]');
      await grid.getByRole("gridcell", { name: "서울, 1분기, 1" }).click();
      await until(async () => JSON.stringify((await windowState(shell, TABLE_APP.id)).cell) === JSON.stringify({ row: "r1", column: "q1" }), "the chosen cell");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowRight");
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "부산, 2분기, 4");
      await until(async () => JSON.stringify((await windowState(shell, TABLE_APP.id)).cell) === JSON.stringify({ row: "r2", column: "q2" }), "the moved cell");
      await until(async () => (await grid.getByRole("gridcell", { name: "부산, 2분기, 4" }).getAttribute("aria-selected")) === "true", "the selected cell");
      await shot("table");
    },
  },
  {
    name: "a list of ten thousand items keeps the document small and its positions right at the end",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, LONG_LIST_APP);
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
      const { win } = await importAndOpen(page, shell, LONG_LIST_APP);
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
  {
    name: "a list row removed from its item menu hands the keyboard to the row now in its place",
    async run({ page, shell }) {
      const app = {
        id: "e2e-item-menu-focus",
        name: "메뉴 지우기",
        requires: { blocks: 26 },
        permissions: [],
        state: { sel: "", rows: [{ key: "a", title: "가" }, { key: "b", title: "나" }, { key: "c", title: "다" }] },
        ui: {
          type: "list",
          items: { state: "rows" },
          selected: { state: "sel" },
          on_select: [{ set_state: "sel", value: { expr: "$event" } }],
          item_menu: [{ label: "지우기", on_select: [{ set_state: "rows", value: { expr: "$filter($state.rows, function($r) { $r.key != $event })" } }] }],
        },
      };
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, app);
      const row = (title) => win.locator("[data-focus-index]", { hasText: title });
      await row("나").click({ button: "right" });
      await page.getByRole("menuitem", { name: "지우기" }).click();
      await row("나").waitFor({ state: "detached" });
      await until(
        async () => page.evaluate(() => document.activeElement?.getAttribute("data-focus-index") === "1" && document.activeElement.textContent.includes("다")),
        "the focus on the row that took the removed one's place",
      );
    },
  },
  {
    name: "in the cell grid a cell arrowed back to stays clear of the row headers, and a cell found again takes the focus nobody has",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, GRID_APP);
      // a coloured content cell: its subtitle is as readable on the colour as its title
      const content = win.locator(".qv-table-content");
      await content.waitFor();
      const [bg, title, subtitle] = await content.evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el.querySelector(".qv-table-content-title")).color, getComputedStyle(el.querySelector(".qv-table-content-subtitle")).color]);
      assert.ok(contrast(title, bg) >= 4.5, `title ${title} on ${bg}`);
      assert.ok(contrast(subtitle, bg) >= 4.5, `subtitle ${subtitle} on ${bg}`);
      // and its text sits inside the colour, not against its edge
      const inset = await content.evaluate((el) => {
        const [box, text] = [el.getBoundingClientRect(), el.querySelector(".qv-table-content-title").getBoundingClientRect()];
        return { left: text.left - box.left, top: text.top - box.top };
      });
      assert.ok(inset.left >= 4 && inset.top >= 2, "the title inset in its colour: " + JSON.stringify(inset));

      const grid = win.getByRole("grid");
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? null);
      // the focused cell lies wholly right of the sticky row header and below the sticky header row
      const clear = () =>
        grid.evaluate((g) => {
          const cell = document.activeElement;
          const row = cell.closest('[role="row"]');
          const [c, head, top, box] = [cell.getBoundingClientRect(), row.querySelector('[role="rowheader"]').getBoundingClientRect(), g.querySelector(".qv-table-header").getBoundingClientRect(), g.getBoundingClientRect()];
          return { left: c.left - head.right, top: c.top - top.bottom, right: box.left + g.clientWidth - c.right, bottom: box.top + g.clientHeight - c.bottom };
        });
      await grid.getByRole("gridcell", { name: "지점 0, m1월, 0" }).click();
      for (let i = 0; i < 11; i++) await page.keyboard.press("ArrowRight");
      await until(async () => (await focused()) === "지점 0, m12월, 11", "the last column");
      let gap = await clear();
      assert.ok(gap.right >= 0, "the last column is in view: " + JSON.stringify(gap));
      for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowLeft");
      await until(async () => (await focused()) === "지점 0, m2월, 1", "the second column again");
      gap = await clear();
      assert.ok(gap.left >= 2, "the second column clear of the row header and its ring: " + JSON.stringify(gap));
      await page.keyboard.press("ArrowLeft");
      await until(async () => (await focused()) === "지점 0, m1월, 0", "the first column again");
      gap = await clear();
      assert.ok(gap.left >= 0, "the first column beside the row header: " + JSON.stringify(gap));
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowDown");
      await until(async () => (await focused()) === "지점 2, m1월, 24", "the third row");
      await shot("grid-arrowed-back");

      // nothing has the focus; the focused cell's row goes: the cell now at its place takes the focus
      await page.evaluate(() => document.activeElement.blur());
      const patched = await core(shell, { op: "window.patch_state", window_id: windowId, patch: { rows: gridRows(6).filter((r) => r.key !== "r2") } });
      assert.equal(patched.op, "window.patch_state", JSON.stringify(patched));
      await until(async () => (await focused()) === "지점 3, m1월, 36", "the focus on the cell that took the removed one's place");
      // while something else has it, it stays there
      await win.locator(".qv-window-title").click();
      await page.locator(".qv-shell-bar").getByRole("button", { name: "설정" }).focus();
      await core(shell, { op: "window.patch_state", window_id: windowId, patch: { rows: gridRows(6).filter((r) => r.key !== "r2" && r.key !== "r3") } });
      await until(async () => (await grid.getByRole("gridcell", { name: "지점 3, m1월, 36" }).count()) === 0, "the row gone");
      assert.equal(await focused(), "설정");
    },
  },
  {
    name: "a cell grid whose rows changed while its tab was hidden measures its rows again when shown",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, TAB_GRID_APP);
      const grid = win.getByRole("grid");
      await grid.getByRole("gridcell").first().waitFor();
      await win.getByRole("tab", { name: "다른 것" }).click();
      await win.getByText("다른 탭").waitFor();
      // the rows grow to three lines each while the grid is hidden
      const patched = await core(shell, { op: "window.patch_state", window_id: windowId, patch: { n: 300, long: true } });
      assert.equal(patched.op, "window.patch_state", JSON.stringify(patched));
      await win.getByRole("tab", { name: "표" }).click();
      await until(async () => (await grid.getByRole("gridcell", { name: /^줄 0, 메모, 제목 0/ }).count()) === 1, "the new rows");
      // the scrolled height is that of all rows at the height the shown ones have
      let last = null;
      const fits = await until(
        async () => {
          const m = await grid.evaluate((g) => ({ scroll: g.scrollHeight, header: g.querySelector(".qv-table-header").getBoundingClientRect().height, row: g.querySelector(".qv-grid-row").getBoundingClientRect().height }));
          last = m;
          return Math.abs(m.scroll - (m.header + 300 * m.row)) <= 2 * m.row && m;
        },
        "the scrolled height of 300 measured rows",
        5_000,
      ).catch((e) => assert.fail(e.message + " " + JSON.stringify(last)));
      assert.ok(fits.row > 40, "the rows are taller than one line: " + JSON.stringify(fits));
      // the sticky row header covers its whole row, so nothing scrolled under it shows above or below it
      const [head, row] = await grid.evaluate((g) => {
        const r = g.querySelector(".qv-grid-row");
        return [r.querySelector('[role="rowheader"]').getBoundingClientRect().height, r.clientHeight];
      });
      assert.ok(head >= row - 0.5, `the row header ${head} px high in a row of ${row} px`);
      await shot("tab-grid-remeasured");
    },
  },
  {
    name: "a multi-line field grows and shrinks with its text, buttons sit inside their fields, a time list opens at the chosen time, and a label whose message is missing says so",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, NOTE_APP);
      const memo = win.getByRole("textbox", { name: "메모" });
      await memo.waitFor();
      const size = () => memo.evaluate((el) => ({ height: el.getBoundingClientRect().height, inner: el.scrollHeight - el.clientHeight }));
      const empty = await size();
      await memo.click();
      await page.keyboard.type(Array.from({ length: 8 }, (_, i) => "메모 줄 " + (i + 1)).join("\n"));
      await until(async () => (await windowState(shell, NOTE_APP.id)).memo?.startsWith("메모 줄 1"), "the typed note");
      const full = await size();
      assert.ok(full.height > empty.height * 2, "the field grew from " + empty.height + " to " + full.height + " px");
      assert.ok(full.inner <= 0, "the text scrolls inside the field by " + full.inner + " px");
      await page.keyboard.press("Control+a");
      await page.keyboard.press("Backspace");
      await until(async () => (await size()).height <= empty.height + 1, "the field back to its first height");

      // the clear, calendar and spin buttons sit inside their field's border, clear of its text
      for (const [field, buttons] of [
        [win.getByRole("searchbox", { name: "찾기" }), ["지우기"]],
        [win.getByRole("spinbutton", { name: "개수" }), ["늘리기", "줄이기"]],
        [win.getByLabel("날짜", { exact: true }), ["날짜 선택"]],
      ]) {
        const box = await field.boundingBox();
        const textEnd = await field.evaluate((el) => el.getBoundingClientRect().right - parseFloat(getComputedStyle(el).paddingRight));
        for (const name of buttons) {
          const b = await win.getByRole("button", { name }).boundingBox();
          assert.ok(b.x >= textEnd - 0.5 && b.x + b.width <= box.x + box.width + 0.5 && b.y >= box.y - 0.5 && b.y + b.height <= box.y + box.height + 0.5, name + " outside its field: " + JSON.stringify({ b, box, textEnd }));
        }
      }

      // the time list opens scrolled to the chosen time
      await win.getByRole("combobox", { name: "시각" }).click();
      const times = page.getByRole("listbox");
      await times.waitFor();
      await until(
        async () =>
          times.evaluate((list) => {
            const active = list.querySelector(".qv-combobox-option.is-active");
            if (!active) return false;
            const a = active.getBoundingClientRect(), l = list.getBoundingClientRect();
            return list.scrollHeight > list.clientHeight && a.top >= l.top - 1 && a.bottom <= l.bottom + 1;
          }),
        "the chosen time in view",
      );
      await page.keyboard.press("Escape");

      const failed = win.locator('[data-qv-block="/ui/children/5"] .qv-data-input').getByRole("alert");
      await failed.getByText("SHELL_MESSAGE_KEY_NOT_FOUND").waitFor();
      await shot("growing-note");
    },
  }
];
