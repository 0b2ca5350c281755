// End-to-end cases of app windows drawn from their definitions.
import assert from "node:assert/strict";
import { boot, channels, contrast, core, importAndOpen, maximize, openFromLauncher, png, until, uploadApp, windowState } from "./helpers.mjs";
import { createHash } from "node:crypto";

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

// Rows of a repeat, each with a button that tells the core which row it belongs to.
const ROWS_APP = {
  id: "e2e-rows",
  name: "줄마다 단추",
  requires: { blocks: 71 },
  permissions: [],
  state: { rows: [{ id: "a", title: "가" }, { id: "b", title: "나" }], picked: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { expr: "'고른 줄: ' & $state.picked" } },
      { type: "repeat", key: "id", items: { state: "rows" }, template: { type: "button", label: { item: "title" }, on_click: [{ set_state: "picked", value: { expr: "$item.title" } }] } },
    ],
  },
};

// A notice whose text carries an outside address.
const LINK_APP = {
  id: "e2e-link",
  name: "링크 안내",
  requires: { blocks: 71 },
  permissions: [],
  ui: { type: "notice", kind: "info", message: "자세한 안내는 (https://example.com/guide). 에서 보세요" },
};

// A Markdown text bound to a value, with a link in it.
const MARKDOWN_LINK_APP = {
  id: "e2e-markdown-link",
  name: "마크다운 안내",
  requires: { blocks: 71 },
  permissions: [],
  state: { text: "# 안내\n\n[사용 설명](https://example.com/manual)을 읽어 보세요." },
  ui: { type: "markdown", value: { state: "text" } },
};

// A toolbar wider than the window above a long text, so that the window's content scrolls too.
const LONG_TOOLBAR_APP = {
  id: "e2e-long-toolbar",
  name: "긴 도구 막대",
  requires: { blocks: 71 },
  permissions: [],
  state: { n: 0 },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        // nothing fills this stack (it ends in a button), so the item holding it scrolls the toolbar with the text
        type: "stack",
        direction: "column",
        children: [
          { type: "text", value: "위쪽 글" },
          { type: "toolbar", start: Array.from({ length: 24 }, (_, i) => ({ type: "button", label: "도구 " + (i + 1), on_click: [{ set_state: "n", value: i }] })) },
          { type: "text", value: Array.from({ length: 800 }, (_, i) => "아래쪽 글 " + (i + 1)).join(" ") },
          { type: "button", label: "끝", on_click: [{ set_state: "n", value: -1 }] },
        ],
      },
    ],
  },
};

// Buttons whose label follows a prefix, plain and primary.
const PREFIX_APP = {
  id: "e2e-button-prefix",
  name: "앞말 단추",
  requires: { blocks: 71 },
  permissions: [],
  state: { n: 0 },
  ui: {
    type: "stack",
    direction: "row",
    children: [
      { type: "button", label: "보고서", prefix: "열기", on_click: [{ set_state: "n", value: 1 }] },
      { type: "button", label: "보고서", prefix: "보내기", variant: "primary", on_click: [{ set_state: "n", value: 2 }] },
    ],
  },
};


// Notes added with Enter: the input's submit stores the draft and empties it.
const ENTER_NOTES_APP = {
  ...NOTES_APP,
  id: "e2e-enter-notes",
  name: "엔터 메모",
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "input",
        label: "새 메모",
        value: { state: "draft" },
        on_change: [{ set_state: "draft", value: { expr: "$event" } }],
        on_submit: [
          { set_storage: { entry: "notes", value: { expr: "$append($storage.notes, [$event])" } } },
          { set_state: "draft", value: "" },
        ],
      },
      { type: "list", items: { expr: "$append([], $map($storage.notes, function($n, $i) { {'key': $string($i), 'title': $n} }))" } },
    ],
  },
};

// One metric card and one feed entry per tone an app may give.
const TONES = ["default", "muted", "positive", "warning", "negative", "error"];
const TONE_METRICS_APP = {
  id: "e2e-metric-tones",
  name: "지표 색",
  requires: { blocks: 71 },
  permissions: [],
  ui: {
    type: "split",
    direction: "row",
    children: [
      { type: "metrics", items: TONES.map((tone, i) => ({ key: tone, label: "지표 " + tone, value: i, tone })) },
      { type: "feed", entries: TONES.map((tone) => ({ key: tone, body: "글 " + tone, tone })) },
    ],
  },
};

// Readable text of every kind a window shows: a document, a text, property values, metric values, feed entries
// and the cells of a row table and of a cell grid.
const READABLE_APP = {
  id: "e2e-readable",
  name: "읽는 글",
  requires: { blocks: 71 },
  permissions: [],
  state: { doc: "# 회의록\n\n다음 주 화요일에 다시 모입니다.", cell: null },
  ui: {
    type: "split",
    direction: "row",
    children: [
      {
        type: "stack",
        direction: "column",
        children: [
          { type: "markdown", value: { state: "doc" } },
          { type: "text", value: "배송은 사흘 걸립니다" },
          { type: "properties", fields: [{ label: "주소", value: "서울시 중구 세종대로" }] },
          { type: "metrics", items: [{ key: "sales", label: "매출", value: 48210 }] },
          { type: "feed", entries: [{ key: "f1", body: "새 주문이 들어왔습니다" }] },
        ],
      },
      {
        type: "stack",
        direction: "column",
        children: [
          { type: "table", columns: [{ field: "name", label: "이름" }, { field: "city", label: "도시" }], rows: [{ key: "a", name: "김하늘", city: "대전광역시" }] },
          {
            type: "table",
            selection: "cell",
            row_header: "name",
            selected: { state: "cell" },
            on_select: [{ set_state: "cell", value: { expr: "$event" } }],
            columns: [{ field: "name", label: "이름" }, { field: "memo", label: "메모" }],
            rows: [{ key: "a", name: "첫째", memo: "창고 정리 끝냄" }],
          },
        ],
      },
    ],
  },
};

// One button of every variant, each doing nothing but counting.
const VARIANTS = ["default", "primary", "danger", "ghost", "chip", "row"];
const VARIANTS_APP = {
  id: "e2e-button-variants",
  name: "단추 모양",
  requires: { blocks: 71 },
  permissions: [],
  state: { n: 0 },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      ...VARIANTS.map((variant) => ({ type: "button", label: "추가 " + variant, variant, on_click: [{ set_state: "n", value: { expr: "$state.n + 1" } }] })),
      { type: "button", label: "굵게", pressed: true, on_click: [{ set_state: "n", value: 0 }] },
    ],
  },
};

// The same Markdown view on its own and inside a section, with a done and an open task.
const TASKS = "할 일\n\n- [x] 장보기\n- [ ] 청소";
const SECTION_MARKDOWN_APP = {
  id: "e2e-section-markdown",
  name: "구역 문서",
  requires: { blocks: 71 },
  permissions: [],
  state: { doc: TASKS },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "markdown", value: { state: "doc" } },
      { type: "section", title: "구역", child: { type: "markdown", value: { state: "doc" } } },
    ],
  },
};

/** The colours of an element as drawn: its screenshot read back pixel by pixel, as [r, g, b] texts with their counts. */
async function drawnColours(page, locator) {
  const shot = await locator.screenshot();
  return page.evaluate(async (b64) => {
    const bitmap = await createImageBitmap(await (await fetch("data:image/png;base64," + b64)).blob());
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext("2d");
    g.drawImage(bitmap, 0, 0);
    const data = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const counts = {};
    for (let i = 0; i < data.length; i += 4) {
      const key = data[i] + "," + data[i + 1] + "," + data[i + 2];
      counts[key] = (counts[key] ?? 0) + 1;
    }
    return counts;
  }, shot.toString("base64"));
}

/** A CSS colour as [r, g, b], resolved by the page inside `box`. */
const tokenColour = (box, name) =>
  box.evaluate((el, name) => {
    const probe = document.createElement("span");
    probe.style.color = `var(${name})`;
    el.append(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c.match(/[\d.]+/g).slice(0, 3).map(Number);
  }, name);

// A log that grows at its end, shown in a code view that follows it, beside display blocks with rich values.
const LOG_LINES = Array.from({ length: 60 }, (_, i) => "줄 " + (i + 1)).join("\n");
const PICTURE = png(64, 48, [40, 120, 200]);
const DISPLAY_APP = {
  id: "e2e-display-values",
  name: "기록과 값",
  requires: { blocks: 71, modules: { assets: 1 } },
  permissions: [],
  assets: [{ id: "sky", version: 1 }],
  state: { log: LOG_LINES, pressed: "" },
  ui: {
    type: "split",
    direction: "row",
    children: [
      {
        type: "stack",
        direction: "column",
        children: [
          { type: "button", label: "줄 추가", on_click: [{ set_state: "log", value: { expr: "$state.log & '\\n새 줄'" } }] },
          { type: "code", value: { state: "log" }, follow: true },
        ],
      },
      {
        type: "stack",
        direction: "column",
        children: [
      {
        type: "properties",
        fields: [
          { label: "설명", value: "**굵은** 글과 `코드`", format: "markdown" },
          { label: "상태", value: [{ text: "진행", color: "#2255aa" }, "보통"], format: "badge" },
        ],
      },
      { type: "metrics", items: [{ key: "sky", label: "하늘", value: 12, unit: "°C", image: { asset: "sky" }, badge: { text: "맑음", color: "#2255aa" } }] },
      {
        type: "button_grid",
        columns: 3,
        buttons: { expr: "[{'key': '1', 'label': '일'}, {'key': '2', 'label': '이'}, {'key': 'x'}]" },
        on_press: [{ set_state: "pressed", value: { expr: "$event" } }],
      },
        ],
      },
    ],
  },
};

// An app with its own keys and a field the app can focus, and a plain app to cover it with.
const KEYS_APP = {
  id: "e2e-app-keys",
  name: "단축키 메모",
  requires: { blocks: 71, modules: { client: 2 } },
  permissions: [],
  state: { hit: "", note: "", focus_note: false },
  shortcuts: [
    { code: "KeyK", modifiers: ["primary"], action: [{ set_state: "hit", value: "ctrl-k" }] },
    { code: "KeyZ", action: [{ set_state: "hit", value: "z" }] },
    { code: "F2", action: [{ set_state: "hit", value: "f2" }] },
  ],
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { expr: "'누른 키: ' & $state.hit" } },
      { type: "input", label: "메모", value: { state: "note" }, focus: { state: "focus_note" }, on_change: [{ set_state: "note", value: { expr: "$event" } }] },
    ],
  },
};
const COVER_APP = { id: "e2e-cover", name: "덮는 창", requires: { blocks: 71 }, permissions: [], ui: { type: "text", value: "위에 있는 창" } };

// Value controls and layout blocks that clip their children: a toolbar, tabs and a slider in a split's pane.
const CONTROLS_APP = {
  id: "e2e-controls",
  name: "조절판",
  requires: { blocks: 71 },
  state: { vol: 30, auto: true, tab: 1 },
  ui: {
    type: "split",
    direction: "row",
    sizes: [1, 2],
    children: [
      {
        type: "stack",
        direction: "column",
        gap: "medium",
        children: [
          {
            type: "toolbar",
            start: [
              { type: "button", label: "추가", variant: "primary", on_click: [{ set_state: "vol", value: 80 }] },
              { type: "button", label: "지우기", on_click: [{ set_state: "vol", value: 0 }] },
            ],
            end: [{ type: "toggle", value: { state: "auto" }, label: "자동", on_change: { set_state: "auto" } }],
          },
          { type: "slider", value: { state: "vol" }, min: 0, max: 100, step: 5, label: "음량", on_change: { set_state: "vol" } },
        ],
      },
      {
        type: "tabs",
        collapsible: true,
        selected: { state: "tab" },
        on_change: { set_state: "tab" },
        tabs: [
          { label: "첫째", child: { type: "text", value: "첫 패널" } },
          { label: "둘째 탭", child: { type: "text", value: "둘째 패널" } },
          { label: "셋째", child: { type: "text", value: "셋째 패널" } },
        ],
      },
    ],
  },
};

// Tabs whose chosen one has a label longer than any narrow window.
const LONG_TAB_APP = {
  id: "e2e-long-tab",
  name: "긴 탭",
  requires: { blocks: 71 },
  state: { tab: 1 },
  ui: {
    type: "tabs",
    selected: { state: "tab" },
    on_change: { set_state: "tab" },
    tabs: [
      { label: "짧은 탭", child: { type: "text", value: "첫 패널" } },
      { label: "아주 길고 긴 이름을 가진 탭으로 목록의 너비를 넘어서는 것 아주 길고 긴 이름", child: { type: "text", value: "긴 패널" } },
      { label: "셋", child: { type: "text", value: "셋째 패널" } },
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
  {
    name: "a button of a repeat row acts on its row as the core holds it",
    async run({ page, shell, mode, shot }) {
      await boot(page, shell);
      // in the browser the page's requests to the core can be watched
      const ops = [];
      page.on("request", (r) => {
        if (new URL(r.url()).pathname.endsWith("/core")) ops.push(r.postDataJSON()?.op);
      });
      const { win, windowId } = await importAndOpen(page, shell, ROWS_APP);
      await win.getByText("고른 줄: ", { exact: true }).waitFor();
      // the core renames the second row; the button reads the row afresh before it acts
      await core(shell, { op: "window.patch_state", window_id: windowId, patch: { rows: [{ id: "a", title: "가" }, { id: "b", title: "나 (새 이름)" }] } });
      await win.getByRole("button", { name: "나 (새 이름)" }).click();
      await win.getByText("고른 줄: 나 (새 이름)", { exact: true }).waitFor();
      await win.getByRole("button", { name: "가", exact: true }).click();
      await win.getByText("고른 줄: 가", { exact: true }).waitFor();
      assert.equal(await win.locator(".qv-data-window-notice .qv-notice").count(), 0, "no notice");
      if (mode === "browser") assert.deepEqual(ops.filter((op) => op === "data.read" || op === "data.act"), ["data.read", "data.act", "data.read", "data.act"]);
      await shot("repeat-row-acts");
    },
  },
  {
    name: "a link in an app window opens through the core for that window, and a refusal is the window notice the person closes",
    async run({ page, context, shell, mode, shot }) {
      await boot(page, shell);
      // nothing leaves the machine: a page opened for the address is answered here
      const visited = [];
      await context.route("https://example.com/**", (route) => {
        visited.push(route.request().url());
        return route.fulfill({ status: 200, contentType: "text/html", body: "<title>안내</title>" });
      });
      // the core's answers to the page's opening requests: the first is refused, the later ones succeed
      const opened = [];
      await page.route((url) => url.pathname.endsWith("/core"), async (route) => {
        const body = route.request().postDataJSON();
        if (body?.op !== "external.open") return route.continue();
        opened.push(body);
        if (opened.length === 1)
          return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ id: "DESK_EXTERNAL_OPEN_FAILED", code: "io", message: "기본 브라우저에서 외부 주소를 열지 못했습니다.", details: [] }) });
        return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ op: "external.open" }) });
      });
      const { win, windowId } = await importAndOpen(page, shell, LINK_APP);
      // the address is linked without the closing bracket and dot
      const link = win.getByRole("link", { name: "https://example.com/guide" });
      const menuEntries = async () => {
        await link.click({ button: "right" });
        const menu = page.getByRole("menu");
        return { menu, labels: (await menu.getByRole("menuitem").allTextContents()).slice(0, 2) };
      };
      if (mode === "browser") {
        // without the shell the page's transport opens the address in a browsing context of its own
        const popup = context.waitForEvent("page");
        await link.click();
        await (await popup).waitForLoadState();
        assert.deepEqual(visited, ["https://example.com/guide"]);
        assert.equal(new URL(page.url()).pathname, "/", "the page did not navigate");
        const { menu, labels } = await menuEntries();
        assert.deepEqual(labels, ["링크 열기", "링크 주소 복사"]);
        await menu.getByRole("menuitem", { name: "링크 열기" }).click();
        await until(async () => visited.length === 2, "the second page");
        return;
      }
      await link.click();
      await until(async () => opened.length === 1, "the opening request");
      assert.deepEqual(opened[0], { op: "external.open", window_id: windowId, url: "https://example.com/guide" });
      assert.equal(context.pages().length, 1, "no browser window of the page's own");
      assert.equal(new URL(page.url()).pathname, "/", "the page did not navigate");
      const notice = win.locator(".qv-data-window-notice").getByRole("alert").filter({ hasText: "외부 주소를 열지 못했습니다" });
      await notice.waitFor();
      assert.equal(await notice.locator(".qv-error-id").textContent(), "DESK_EXTERNAL_OPEN_FAILED");
      // the notice floats over the body, which is told how much room it takes
      const space = () => win.locator(".qv-data-window-body").evaluate((el) => el.style.getPropertyValue("--qv-notice-space"));
      const height = Math.ceil(await notice.evaluate((el) => el.getBoundingClientRect().height));
      await until(async () => (await space()) === "calc(var(--qv-space-4) + " + height + "px)", "the notice's room in the body");
      // it stands over the foot of the body, and the body keeps that room below its content
      const body = win.locator(".qv-data-window-body");
      const [noticeBox, bodyBox] = [await notice.boundingBox(), await body.boundingBox()];
      assert.ok(noticeBox.y >= bodyBox.y && noticeBox.y + noticeBox.height <= bodyBox.y + bodyBox.height + 0.5, "the notice lies over the body");
      const room = await body.evaluate((el) => parseFloat(getComputedStyle(el).paddingBottom));
      const gap = await body.evaluate((el) => parseFloat(getComputedStyle(el).getPropertyValue("--qv-space-4")));
      assert.ok(Math.abs(room - (gap + height)) < 0.5, "the body's room below its content: " + room + " for " + height);
      await shot("link-open-refused");
      await notice.getByRole("button", { name: "닫기" }).click();
      await notice.waitFor({ state: "detached" });
      await until(async () => (await space()) === "0px", "no room once the notice closed");
      // the link's own menu opens it again
      const { menu, labels } = await menuEntries();
      assert.deepEqual(labels, ["링크 열기", "링크 주소 복사"]);
      await menu.getByRole("menuitem", { name: "링크 열기" }).click();
      await until(async () => opened.length === 2, "the second opening request");
      assert.equal(opened[1].url, "https://example.com/guide");
      assert.equal(await win.locator(".qv-data-window-notice .qv-notice").count(), 0);
      assert.deepEqual(visited, []);
    },
  },
  {
    name: "a link in a Markdown text bound to a value opens through the core for its window",
    modes: ["native"],
    async run({ page, context, shell, shot }) {
      await boot(page, shell);
      const visited = [];
      await context.route("https://example.com/**", (route) => {
        visited.push(route.request().url());
        return route.fulfill({ status: 200, contentType: "text/html", body: "<title>안내</title>" });
      });
      const opened = [];
      await page.route((url) => url.pathname.endsWith("/core"), async (route) => {
        const body = route.request().postDataJSON();
        if (body?.op !== "external.open") return route.continue();
        opened.push(body);
        return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ op: "external.open" }) });
      });
      const { win, windowId } = await importAndOpen(page, shell, MARKDOWN_LINK_APP);
      const link = win.locator("article.qv-markdown-view").getByRole("link", { name: "사용 설명" });
      await link.click();
      await until(async () => opened.length === 1, "the opening request");
      assert.deepEqual(opened[0], { op: "external.open", window_id: windowId, url: "https://example.com/manual" });
      assert.equal(context.pages().length, 1, "no browser window of the page's own");
      assert.equal(new URL(page.url()).pathname, "/", "the page did not navigate");
      // the link has the page's link menu
      await link.click({ button: "right" });
      assert.deepEqual((await page.getByRole("menu").getByRole("menuitem").allTextContents()).slice(0, 2), ["링크 열기", "링크 주소 복사"]);
      await page.keyboard.press("Escape");
      assert.deepEqual(visited, []);
      await shot("markdown-link");
    },
  },
  {
    name: "a wheel turn over a toolbar wider than its window scrolls the toolbar sideways and not the window's content",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, LONG_TOOLBAR_APP);
      const toolbar = win.getByRole("toolbar");
      await toolbar.getByRole("button", { name: "도구 24" }).waitFor({ state: "attached" });
      // every scrolling ancestor of the toolbar, with its place
      const scrolls = () =>
        toolbar.evaluate((el) => {
          const out = [];
          for (let p = el.parentElement; p; p = p.parentElement) if (p.scrollHeight > p.clientHeight) out.push(p.scrollTop);
          return { left: el.scrollLeft, width: el.scrollWidth - el.clientWidth, outer: out };
        });
      const before = await scrolls();
      assert.ok(before.width > 0, "the toolbar overflows");
      assert.ok(before.outer.length > 0, "the content scrolls");
      const box = await toolbar.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(0, 120);
      await until(async () => (await scrolls()).left > 0, "the toolbar to scroll sideways");
      await page.mouse.wheel(0, 120);
      await until(async () => (await scrolls()).left >= 200, "the toolbar to scroll further");
      const after = await scrolls();
      assert.deepEqual(after.outer, before.outer, "the content around the toolbar stays where it was");
      await shot("toolbar-wheel");
    },
  },
  {
    name: "the prefix of a primary button is readable on its accent surface, in light and dark",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, PREFIX_APP);
      const primary = win.getByRole("button", { name: "보내기: 보고서" });
      await primary.waitFor();
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        const [text, surface, label] = await primary.evaluate((el) => [
          getComputedStyle(el.querySelector(".qv-data-button-prefix")).color,
          getComputedStyle(el).backgroundColor,
          getComputedStyle(el.querySelector(".qv-data-button-label")).color,
        ]);
        assert.ok(contrast(text, surface) >= 4.5, `${scheme}: prefix ${text} on ${surface}`);
        assert.ok(contrast(label, surface) >= 4.5, `${scheme}: label ${label} on ${surface}`);
        await shot("button-prefix-" + scheme);
      }
    },
  },
  {
    name: "Enter in an input whose submit empties its state empties the field, so the next entry starts afresh",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, ENTER_NOTES_APP);
      const list = win.locator('[data-qv-block="/ui/children/1"][data-qv-block-type="list"]');
      await list.getByText("없음", { exact: true }).waitFor();
      const field = win.getByRole("textbox", { name: "새 메모" });
      for (const text of ["우유 사기", "편지 쓰기"]) {
        // typed and sent at once, as a person who types quickly and presses Enter
        await field.pressSequentially(text);
        await field.press("Enter");
        await list.getByRole("option", { name: text, exact: true }).waitFor();
        await until(async () => (await field.inputValue()) === "", "the emptied field after " + text);
      }
      assert.deepEqual(await list.getByRole("option").allTextContents(), ["우유 사기", "편지 쓰기"]);
      await shot("enter-notes");
    },
  },
  {
    name: "each tone of a metric card and of a feed entry draws its text in that tone's colour, in light and dark",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, TONE_METRICS_APP);
      await win.locator(".qv-metric-card").nth(TONES.length - 1).waitFor();
      await win.locator(".qv-feed-body").nth(TONES.length - 1).waitFor();
      // the colour each tone stands for, read from the page's own colour names inside the block
      const expected = { default: "--qv-color-text", muted: "--qv-color-muted", positive: "--qv-color-positive", warning: "--qv-color-warning", negative: "--qv-color-danger", error: "--qv-color-danger" };
      const blocks = [
        { box: ".qv-metrics", text: (tone) => `.qv-metric-card.tone-${tone} .qv-metric-value` },
        { box: ".qv-feed", text: (tone) => `.qv-feed-body.tone-${tone}` },
      ];
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        for (const b of blocks) {
          const selectors = Object.fromEntries(TONES.map((tone) => [tone, b.text(tone)]));
          const drawn = await win.locator(b.box).first().evaluate((box, { names, selectors }) => {
            const colour = (name) => {
              const probe = document.createElement("span");
              probe.style.color = `var(${name})`;
              box.append(probe);
              const c = getComputedStyle(probe).color;
              probe.remove();
              return c;
            };
            return Object.fromEntries(Object.entries(names).map(([tone, name]) => [tone, { value: getComputedStyle(box.querySelector(selectors[tone])).color, token: colour(name) }]));
          }, { names: expected, selectors });
          for (const tone of TONES) assert.equal(drawn[tone].value, drawn[tone].token, `${scheme} ${b.box}: tone ${tone}`);
          for (const tone of TONES.slice(1)) assert.notEqual(drawn[tone].value, drawn.default.value, `${scheme} ${b.box}: ${tone} differs from the default`);
        }
        await shot("metric-tones-" + scheme);
      }
    },
  },
  {
    name: "the readable text of a window is selected by a triple click (in the cell grid by a drag) and copied",
    async run({ page, context, shell, shot }) {
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(shell.pageUrl).origin });
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, READABLE_APP);
      await maximize(win);
      const cases = [
        { what: "a Markdown paragraph", at: win.locator(".qv-markdown-view p"), text: "다음 주 화요일에 다시 모입니다." },
        { what: "a Markdown heading", at: win.locator(".qv-markdown-view h1"), text: "회의록" },
        { what: "a text block", at: win.locator(".qv-data-text"), text: "배송은 사흘 걸립니다" },
        { what: "a property value", at: win.locator(".qv-property-value"), text: "서울시 중구 세종대로" },
        { what: "a metric value", at: win.locator(".qv-metric-value"), text: "48210" },
        { what: "a feed entry", at: win.locator(".qv-feed-body"), text: "새 주문이 들어왔습니다" },
        { what: "a table cell", at: win.getByRole("cell", { name: "대전광역시" }), text: "대전광역시" },
      ];
      for (const c of cases) {
        await c.at.waitFor();
        await c.at.click({ clickCount: 3 });
        const selected = (await page.evaluate(() => String(window.getSelection()))).trim();
        assert.equal(selected, c.text, c.what + " is selected by a triple click");
      }
      // in the cell grid a second press does not select (it is a double click on a cell); a drag across the text does,
      // and does not choose the cell
      const cell = win.getByRole("gridcell").first();
      const at = await cell.boundingBox();
      await page.mouse.move(at.x + 3, at.y + at.height / 2);
      await page.mouse.down();
      await page.mouse.move(at.x + at.width - 3, at.y + at.height / 2, { steps: 5 });
      await page.mouse.up();
      assert.equal((await page.evaluate(() => String(window.getSelection()))).trim(), "창고 정리 끝냄", "a drag selects the grid cell's text");
      assert.equal((await windowState(shell, READABLE_APP.id)).cell, null, "the drag chose no cell");
      // what is selected is what Ctrl+C copies
      await win.locator(".qv-markdown-view p").click({ clickCount: 3 });
      await page.keyboard.press("Control+C");
      await until(async () => (await page.evaluate(() => navigator.clipboard.readText())).trim() === "다음 주 화요일에 다시 모입니다.", "the paragraph on the clipboard");
      await shot("readable-text");
    },
  },
  {
    name: "a toolbar, tabs and a slider take the keyboard with whole focus rings, wide and narrow; the slider is in the accent; a collapsed pane and a long tab stay in sight",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, CONTROLS_APP);
      // the focused element's ring, and each ancestor up to the window that clips it and how far
      const ringCut = () =>
        page.evaluate(() => {
          const el = document.activeElement;
          const s = getComputedStyle(el);
          const reach = parseFloat(s.outlineWidth) + parseFloat(s.outlineOffset);
          const r = el.getBoundingClientRect();
          const ring = { left: r.left - reach, top: r.top - reach, right: r.right + reach, bottom: r.bottom + reach };
          const cuts = [];
          for (let a = el.parentElement; a && !a.classList.contains("qv-window"); a = a.parentElement) {
            const c = getComputedStyle(a);
            if (c.overflowX === "visible" && c.overflowY === "visible") continue;
            const b = a.getBoundingClientRect();
            const inner = { left: b.left + a.clientLeft, top: b.top + a.clientTop, right: b.left + a.clientLeft + a.clientWidth, bottom: b.top + a.clientTop + a.clientHeight };
            const cut = Math.max(inner.left - ring.left, inner.top - ring.top, ring.right - inner.right, ring.bottom - inner.bottom);
            if (cut > 0.5) cuts.push(a.className + " by " + cut.toFixed(1) + " px");
          }
          return { name: el.getAttribute("aria-label") ?? el.labels?.[0]?.textContent.trim() ?? el.textContent.trim(), visible: el.matches(":focus-visible") && s.outlineStyle !== "none", cuts };
        });
      const expectWhole = async (name) => {
        // a chosen tab takes the focus once its window has drawn the choice
        const r = await until(async () => {
          const now = await ringCut();
          return now.name === name && now;
        }, "the focus on " + name);
        assert.ok(r.visible, name + " shows its ring");
        assert.deepEqual(r.cuts, [], name + ": its ring is whole");
      };
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        // into the toolbar from the window body, then along it to the toggle at its end
        await win.locator(".qv-data-window-body").click({ position: { x: 2, y: 2 } });
        await page.keyboard.press("Tab");
        await expectWhole("추가");
        await page.keyboard.press("Tab");
        await expectWhole("지우기");
        await page.keyboard.press("Tab");
        await expectWhole("자동");
        await page.keyboard.press("Tab");
        await expectWhole("음량");
        // the slider takes the page's accent, not the browser's own blue
        const accent = await page.evaluate(() => {
          const probe = document.createElement("div");
          probe.style.color = "var(--qv-color-accent)";
          document.body.append(probe);
          const c = getComputedStyle(probe).color;
          probe.remove();
          return c;
        });
        assert.equal(await win.getByRole("slider", { name: "음량" }).evaluate((el) => getComputedStyle(el).accentColor), accent, scheme + ": the slider's accent");
        await page.keyboard.press("End");
        await until(async () => (await windowState(shell, CONTROLS_APP.id)).vol === 100, "End to set the slider to its maximum");
        await page.keyboard.press("Home");
        await until(async () => (await windowState(shell, CONTROLS_APP.id)).vol === 0, "Home to set it to its minimum");
        // the tabs: the selected one takes the focus, arrows move among them and choose
        await win.getByRole("tab", { name: "둘째 탭" }).focus();
        await page.keyboard.press("ArrowRight");
        await expectWhole("셋째");
        await until(async () => (await windowState(shell, CONTROLS_APP.id)).tab === 2, "the third tab chosen");
        await page.keyboard.press("Home");
        await expectWhole("첫째");
        await page.keyboard.press("End");
        await expectWhole("셋째");
        await shot("controls-focus-" + scheme);
      }
      await page.emulateMedia({ colorScheme: "light" });
      // in a narrow window the toolbar's groups do not run into each other: it scrolls, and a control the
      // keyboard reaches is scrolled into view with its ring
      await page.setViewportSize({ width: 420, height: 700 });
      const toolbar = win.locator(".qv-data-toolbar");
      await until(async () => (await toolbar.evaluate((el) => el.getBoundingClientRect().width)) < 200, "the narrow toolbar");
      const overlaps = await toolbar.evaluate((el) => {
        const boxes = [...el.querySelectorAll(".qv-data-toolbar-item")].map((i) => [i.textContent.trim(), i.getBoundingClientRect()]);
        const out = [];
        for (const [a, p] of boxes) for (const [b, q] of boxes) if (a < b && p.left < q.right && q.left < p.right) out.push(a + " over " + b);
        return { out, scrolls: el.scrollWidth > el.clientWidth };
      });
      assert.deepEqual(overlaps.out, [], "the toolbar's items side by side");
      assert.ok(overlaps.scrolls, "the narrow toolbar scrolls sideways");
      await win.getByRole("button", { name: "지우기" }).focus();
      await page.keyboard.press("Tab");
      await expectWhole("자동");
      await shot("controls-narrow");
      // the tabs' pane collapses to its expand button, which sits whole inside the pane's track with its ring
      await page.setViewportSize({ width: 1280, height: 800 });
      await win.getByRole("button", { name: "목록 접기" }).focus();
      await page.keyboard.press("Enter");
      await expectWhole("목록 펼치기");
      const pane = await win.getByRole("button", { name: "목록 펼치기" }).evaluate((el) => {
        const p = el.closest(".qv-split-pane");
        const [b, q] = [el.getBoundingClientRect(), p.getBoundingClientRect()];
        return { inside: b.left >= q.left - 0.5 && b.right <= q.right + 0.5, overflow: p.scrollWidth - p.clientWidth };
      });
      assert.deepEqual(pane, { inside: true, overflow: 0 }, "the expand button fills its collapsed pane");
      await shot("controls-collapsed");

      // a chosen tab too long for a narrow window: its label ends in an ellipsis, and the other tabs are in the
      // menu of a "탭 더 보기" button that stays in sight
      await page.setViewportSize({ width: 420, height: 700 });
      const { win: tabsWin } = await importAndOpen(page, shell, LONG_TAB_APP);
      const chosen = tabsWin.getByRole("tab", { selected: true });
      const more = tabsWin.getByRole("button", { name: "탭 더 보기" });
      await until(async () => (await more.count()) === 1 && (await chosen.getAttribute("class")).includes("is-constrained"), "the long tab constrained beside a more button");
      const cut = await chosen.evaluate((el) => {
        const box = el.firstElementChild;
        return { ellipsis: getComputedStyle(box).textOverflow, clipped: box.scrollWidth > box.clientWidth };
      });
      assert.deepEqual(cut, { ellipsis: "ellipsis", clipped: true }, "the long label is shortened with an ellipsis");
      const [list, button] = [await tabsWin.getByRole("tablist").boundingBox(), await more.boundingBox()];
      assert.ok(button.x >= list.x && button.x + button.width <= list.x + list.width + 0.5, "the more button inside the tab list: " + JSON.stringify({ list, button }));
      await more.click();
      await page.getByRole("menuitem", { name: "셋" }).click();
      await until(async () => (await windowState(shell, LONG_TAB_APP.id)).tab === 2, "the menu chooses the third tab");
      await shot("controls-long-tab");
    },
  },
  {
    name: "every button variant keeps its own look under the pointer, and a primary one stays readable on its accent",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, VARIANTS_APP);
      const look = (button) => button.evaluate((el) => ({ background: getComputedStyle(el).backgroundColor, color: getComputedStyle(el).color, radius: getComputedStyle(el).borderRadius }));
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        for (const variant of VARIANTS) {
          const button = win.getByRole("button", { name: "추가 " + variant });
          await page.mouse.move(0, 0);
          const rest = await look(button);
          await button.hover();
          const hover = await until(async () => {
            const l = await look(button);
            return l.background !== rest.background && l;
          }, `${scheme}: a hover state of its own for ${variant}`);
          assert.equal(hover.color, rest.color, `${scheme} ${variant}: the text colour stays`);
          assert.equal(hover.radius, rest.radius, `${scheme} ${variant}: the shape stays`);
          if (variant === "primary") {
            assert.equal(channels(hover.background).alpha, 1, `${scheme}: the primary surface stays opaque (${hover.background})`);
            assert.ok(contrast(hover.color, hover.background) >= 4.5, `${scheme}: primary text ${hover.color} on ${hover.background} under the pointer`);
            assert.ok(contrast(rest.color, rest.background) >= 4.5, `${scheme}: primary text ${rest.color} on ${rest.background}`);
          }
        }
        // a pressed button looks pressed, at rest and under the pointer
        await page.mouse.move(0, 0);
        const plain = await look(win.getByRole("button", { name: "추가 default" }));
        const pressed = win.getByRole("button", { name: "굵게", pressed: true });
        const ring = () => pressed.evaluate((el) => getComputedStyle(el).boxShadow);
        assert.notEqual((await look(pressed)).background, plain.background, `${scheme}: the pressed button has a surface of its own`);
        assert.notEqual(await ring(), "none", `${scheme}: the pressed button is ringed`);
        await pressed.hover();
        assert.notEqual(await ring(), "none", `${scheme}: the pressed button keeps its ring under the pointer`);
        await win.getByRole("button", { name: "추가 primary" }).hover();
        await shot("button-variants-hover-" + scheme);
      }
      await page.emulateMedia({ colorScheme: "light" });
    },
  },
  {
    name: "a Markdown view inside a section sits on the section without padding or background of its own, and done tasks are ticked in the positive colour",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, SECTION_MARKDOWN_APP);
      const alone = win.locator(".qv-markdown-view").first();
      const inSection = win.locator(".qv-data-section .qv-markdown-view");
      await inSection.waitFor();
      const box = (el) => el.evaluate((e) => ({ padding: getComputedStyle(e).paddingLeft, background: getComputedStyle(e).backgroundColor }));
      assert.notEqual((await box(alone)).padding, "0px", "on its own the view is padded");
      assert.deepEqual(await box(inSection), { padding: "0px", background: "rgba(0, 0, 0, 0)" });
      // the ticked box is drawn in the positive colour: its pixels, not only its style
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        const [r, g, b] = await tokenColour(alone, "--qv-color-positive");
        const done = alone.locator('input[type="checkbox"]').first();
        assert.equal(await done.isChecked(), true);
        const colours = await drawnColours(page, done);
        const near = Object.entries(colours).filter(([k]) => {
          const [x, y, z] = k.split(",").map(Number);
          return Math.abs(x - r) + Math.abs(y - g) + Math.abs(z - b) <= 12;
        });
        const total = Object.values(colours).reduce((a, n) => a + n, 0);
        const positive = near.reduce((a, [, n]) => a + n, 0);
        assert.ok(positive >= total / 3, `${scheme}: ${positive} of ${total} pixels of the ticked box in the positive colour ${[r, g, b]}`);
        await shot("section-markdown-" + scheme);
      }
      await page.emulateMedia({ colorScheme: "light" });
    },
  },
  {
    name: "an app's declared shortcuts run in its window on top, and its focus binding waits while the window is covered",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await core(shell, { op: "app.import", definition_json: JSON.stringify(COVER_APP) });
      const { win, windowId } = await importAndOpen(page, shell, KEYS_APP);
      const shown = win.locator('[data-qv-block="/ui/children/0"]');
      await shown.getByText("누른 키:").waitFor();
      await shown.click();
      for (const [key, hit] of [
        ["Control+KeyK", "ctrl-k"],
        ["KeyZ", "z"],
        ["F2", "f2"],
      ]) {
        await page.keyboard.press(key);
        await until(async () => (await windowState(shell, KEYS_APP.id)).hit === hit, "the shortcut " + key);
        await shown.getByText("누른 키: " + hit).waitFor();
      }
      // typing in the field is typing, not a shortcut
      const note = win.getByRole("textbox", { name: "메모" });
      await note.click();
      await page.keyboard.type("z");
      await until(async () => (await windowState(shell, KEYS_APP.id)).note === "z", "the typed text");
      assert.equal((await windowState(shell, KEYS_APP.id)).hit, "f2");

      // another window on top: its keys are its own, and the app asking for the focus does not take it there
      const cover = await openFromLauncher(page, COVER_APP.name);
      await cover.getByText("위에 있는 창").click();
      await page.keyboard.press("KeyZ");
      await core(shell, { op: "window.patch_state", window_id: windowId, patch: { hit: "덮임", focus_note: true } });
      await shown.getByText("누른 키: 덮임").waitFor();
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.equal(await note.evaluate((el) => el === document.activeElement), false, "the covered field took the keyboard");
      assert.equal((await windowState(shell, KEYS_APP.id)).hit, "덮임");
      // brought up by the person, the window's field gets the focus it was asked for
      await page.locator(".qv-taskbar-window", { hasText: KEYS_APP.name }).click();
      await until(async () => note.evaluate((el) => el === document.activeElement), "the field focused once its window is on top");
      await shot("app-keys");
    },
  },
  {
    name: "a followed code view keeps the place the person scrolled to, and display blocks draw markdown, coloured badges and pictures",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await uploadApp(shell, DISPLAY_APP, [
        { id: "sky", version: 1, format: "png", sha256: createHash("sha256").update(PICTURE).digest("hex"), source: "e2e", license: "CC0", data_base64: PICTURE.toString("base64") },
      ]);
      const win = await openFromLauncher(page, DISPLAY_APP.name);
      const windowId = await win.locator("[data-window-id]").first().getAttribute("data-window-id");
      const view = win.locator(".qv-code-view");
      await view.getByText("줄 1", { exact: true }).waitFor();
      const scroller = view.locator(".cm-scroller");
      const place = () => scroller.evaluate((el) => ({ top: el.scrollTop, bottom: Math.ceil(el.scrollTop + el.clientHeight) >= el.scrollHeight - 1, scrolls: el.scrollHeight > el.clientHeight }));
      assert.equal((await place()).scrolls, true, "the log is longer than its view");
      const lines = async () => (await view.locator(".cm-line").allTextContents()).filter((t) => t === "새 줄" || t === "패치").length;
      // scrolled into the middle: a new line from the app and one from a state patch leave the view where it is
      for (const [top, grow] of [
        [200, () => win.getByRole("button", { name: "줄 추가" }).click()],
        [120, async () => core(shell, { op: "window.patch_state", window_id: windowId, patch: { log: (await windowState(shell, DISPLAY_APP.id)).log + "\n패치" } })],
      ]) {
        await scroller.evaluate((el, y) => (el.scrollTop = y), top);
        const before = (await windowState(shell, DISPLAY_APP.id)).log.split("\n").length;
        await grow();
        await until(async () => (await windowState(shell, DISPLAY_APP.id)).log.split("\n").length === before + 1, "the longer log");
        await until(async () => (await scroller.evaluate((el) => el.scrollHeight)) > 0 && view.evaluate((el, n) => el.querySelector(".cm-content").textContent.length >= n, before), "the new text drawn");
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        assert.equal(Math.round((await place()).top), top, "the view stays where it was scrolled to");
      }
      // at the bottom it follows the new end
      await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
      await win.getByRole("button", { name: "줄 추가" }).click();
      await until(async () => (await place()).bottom && (await view.locator(".cm-line").last().textContent()) === "새 줄" && (await lines()) >= 1, "the view at the new bottom");

      const props = win.locator('[data-qv-block-type="properties"]');
      assert.equal(await props.locator(".qv-property-value strong").textContent(), "굵은");
      assert.equal(await props.locator(".qv-property-value code").textContent(), "코드");
      // the rendered text takes the row's own height, without a paragraph's margin below it
      const below = await props.locator(".qv-property-value strong").evaluate((el) => el.closest("dd").getBoundingClientRect().bottom - el.closest("p").getBoundingClientRect().bottom);
      assert.ok(below <= 1, "space under the Markdown value: " + below);
      const coloured = props.locator(".qv-badge", { hasText: "진행" });
      assert.equal(await coloured.evaluate((el) => getComputedStyle(el).backgroundColor), "rgb(34, 85, 170)");
      const metric = win.locator(".qv-metric-card");
      assert.equal(await metric.locator(".qv-badge", { hasText: "맑음" }).evaluate((el) => getComputedStyle(el).backgroundColor), "rgb(34, 85, 170)");
      const picture = metric.locator(".qv-metric-media img");
      await until(async () => (await picture.count()) === 1 && picture.evaluate((img) => img.complete && img.naturalWidth > 0), "the metric's picture");
      const box = await picture.boundingBox();
      assert.ok(box.width > 16 && box.height > 16, "the picture has room: " + JSON.stringify(box));

      // a keypad button without a label is not drawn; the others press as usual
      const pad = win.locator(".qv-keypad");
      await pad.getByRole("button", { name: "일" }).waitFor();
      assert.deepEqual(await pad.locator(".qv-keypad-cell").evaluateAll((cells) => cells.map((c) => c.getAttribute("data-key"))), ["1", "2"]);
      await shot("display-values");
    },
  },
  {
    name: "a code view whose long lines do not wrap scrolls them sideways beneath its line numbers, and its search panel reads in dark mode",
    colorScheme: "dark",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const text = Array.from({ length: 20 }, (_, i) => "log " + i + " " + "wide ".repeat(60)).join("\n");
      const { win } = await importAndOpen(page, shell, { id: "e2e-wide-code", name: "긴 줄 기록", requires: { blocks: 26 }, permissions: [], ui: { type: "code", value: text, wrap: false } });
      const view = win.locator(".qv-code-view");
      const scroller = view.locator(".cm-scroller");
      const gutter = view.locator(".cm-gutters");
      await view.getByText("log 3", { exact: false }).waitFor();
      const box = await gutter.boundingBox();
      const clip = { x: box.x, y: box.y, width: box.width, height: Math.min(box.height, 200) };
      const before = await page.screenshot({ clip });
      // the wheel sideways, as on a touchpad
      await scroller.hover();
      await page.mouse.wheel(240, 0);
      await until(() => scroller.evaluate((el) => el.scrollLeft >= 200), "a view scrolled sideways");
      await shot("code-view-sideways");
      // the numbers look as they did: none of the text slides through them
      assert.ok((await page.screenshot({ clip })).equals(before), "the line numbers are drawn over the text scrolled beneath them");
      const { x, y } = { x: box.x + box.width / 2, y: box.y + 30 };
      assert.ok(await page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest(".cm-gutters") !== null, [x, y]));
      // the search panel, opened from the keyboard: every field and button reads on what it is drawn on
      await view.locator(".cm-content").focus();
      await page.keyboard.press("Control+f");
      const panel = view.locator(".cm-panel.cm-search");
      await panel.waitFor();
      await page.keyboard.type("log 1");
      await shot("code-view-search-dark");
      const controls = panel.locator("input.cm-textfield, button.cm-button");
      assert.ok((await controls.count()) >= 4);
      for (let i = 0; i < (await controls.count()); i++) {
        const control = controls.nth(i);
        const colour = await control.evaluate((el) => getComputedStyle(el).color);
        const ground = Object.entries(await drawnColours(page, control)).sort((a, b) => b[1] - a[1])[0][0];
        const ratio = contrast(colour, `rgb(${ground})`);
        assert.ok(ratio >= 4.5, (await control.evaluate((el) => el.outerHTML)) + " draws " + colour + " on " + ground + " (" + ratio.toFixed(2) + ")");
      }
      // Escape closes it and gives the keys back to the text
      await page.keyboard.press("Escape");
      await panel.waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "코드 보기");
    },
  },
  {
    name: "date and time fields write and read dates in the app's language, and follow it when it changes",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const app = {
        id: "e2e-locale-dates",
        name: "언어별 날짜",
        requires: { blocks: 71 },
        permissions: [],
        state: { lang: "de-DE", day: "2026-03-07", at: "15:05" },
        messages: { "de-DE": { title: "Termin" }, "ko-KR": { title: "일정" } },
        locale: { state: "lang" },
        ui: {
          type: "stack",
          direction: "column",
          children: [
            { type: "input", kind: "date", label: "날짜", value: { state: "day" }, on_change: [{ set_state: "day", value: { expr: "$event" } }] },
            { type: "input", kind: "time", label: "시각", value: { state: "at" }, on_change: [{ set_state: "at", value: { expr: "$event" } }] },
          ],
        },
      };
      const { win, windowId } = await importAndOpen(page, shell, app);
      const day = win.getByLabel("날짜", { exact: true });
      const at = win.getByRole("combobox", { name: "시각" });
      await until(async () => (await day.inputValue()) === "7.3.2026", "the date in German");
      // a date typed in the app's language is read in it
      await day.fill("8.3.2026");
      await day.press("Tab");
      await until(async () => (await windowState(shell, app.id)).day === "2026-03-08", "the typed German date");
      await until(async () => (await day.inputValue()) === "8.3.2026", "the German date shown");
      // the language changes while the window is shown: the fields, the calendar and the time list follow it
      await core(shell, { op: "window.patch_state", window_id: windowId, patch: { lang: "ko-KR" } });
      await until(async () => (await day.inputValue()) === "2026. 3. 8.", "the date in Korean");
      await until(async () => (await at.inputValue()) === "오후 3:05", "the time in Korean");
      await win.getByRole("button", { name: "날짜 선택" }).click();
      const calendar = page.getByRole("dialog");
      await calendar.getByText("2026년 3월").waitFor();
      await page.keyboard.press("Escape");
      await calendar.waitFor({ state: "hidden" });
      await at.fill("오전 9:30");
      await at.press("Tab");
      await until(async () => (await windowState(shell, app.id)).at === "09:30", "the typed Korean time");
      await shot("locale-dates");
      // a language that is not a language tag leaves the page's own
      await core(shell, { op: "window.patch_state", window_id: windowId, patch: { lang: "언어 아님" } });
      const pageDate = await page.evaluate(() => new Intl.DateTimeFormat(navigator.language, { timeZone: "UTC", year: "numeric", month: "numeric", day: "numeric" }).format(Date.UTC(2026, 2, 8)));
      await until(async () => (await day.inputValue()) === pageDate, "the date in the page's language");
    },
  },
];
