// End-to-end cases of pictures and menus in collection blocks: thumbnails from a granted folder in list rows,
// cards and icon tiles, the viewer opened from a picture row, copying a title or a table row through the
// item menu, holding a spin button, and what the timelines and the map tell an agent reading the window.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openSharedApp } from "./control.mjs";
import { boot, connectAgent, core, importAndOpen, png, until, windowState } from "./helpers.mjs";

const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-thumbs-"));

writeFileSync(join(FOLDER, "빨강.png"), png(80, 60, [220, 40, 40]));
writeFileSync(join(FOLDER, "파랑.png"), png(60, 60, [40, 60, 220]));

/** What the page last put on the clipboard. */
async function clipboardText(page) {
  return page.evaluate(() => navigator.clipboard.readText());
}

const pic = (path) => ({ permission: "pics", path });
const ITEMS = [
  { key: "red", title: "빨간 그림", subtitle: "80 × 60", image: pic("빨강.png") },
  { key: "blue", title: "파란 그림", image: pic("파랑.png") },
  { key: "gone", title: "없는 그림", image: pic("없음.png") },
  { key: "star", title: "별", icon: "star" },
];

const PICTURES_APP = {
  id: "e2e-thumbnails",
  name: "그림 목록",
  requires: { blocks: 46, modules: { files: 1 } },
  permissions: [{ module: "files", id: "pics", access: "read", label: "그림 폴더", scope: "folder" }],
  state: { n: 0 },
  ui: {
    type: "split",
    direction: "row",
    children: [
      { type: "list", items: ITEMS },
      {
        type: "stack",
        direction: "column",
        children: [
          { type: "list", layout: "icons", items: ITEMS },
          { type: "list", layout: "grid", item_width: "small", items: ITEMS.slice(0, 2) },
          {
            type: "stack",
            direction: "row",
            children: [
              { type: "button", label: "빨간 카드", preview: { type: "image", src: pic("빨강.png"), fit: "cover" }, on_click: [{ set_state: "n", value: 1 }] },
              { type: "button", label: "빈 카드", preview: { type: "image", src: pic("없음.png") }, on_click: [{ set_state: "n", value: 2 }] },
            ],
          },
        ],
      },
    ],
  },
};

const TABLE_APP = {
  id: "e2e-row-copy",
  name: "줄 복사",
  requires: { blocks: 31 },
  permissions: [],
  state: { n: 0 },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "table",
        columns: [
          { field: "name", label: "이름" },
          { field: "count", label: "개수", format: "number" },
        ],
        rows: [
          { key: "a", name: "사과", count: 3 },
          { key: "b", name: "배", count: 12 },
        ],
      },
      { type: "input", kind: "number", label: "수량", spin: true, min: 0, max: 10, value: { state: "n" }, on_change: [{ set_state: "n", value: { expr: "$event" } }] },
    ],
  },
};

const VIEWS_APP = {
  id: "e2e-view-texts",
  name: "지도와 일정",
  requires: { blocks: 34 },
  permissions: [],
  state: { place: "paris" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "map",
        height: "compact",
        selected: { state: "place" },
        points: [
          { key: "seoul", lat: 37.57, lng: 126.98, label: "서울" },
          { key: "paris", lat: 48.86, lng: 2.35, label: "파리" },
        ],
      },
      {
        type: "timeline",
        duration: 60,
        position: 12,
        tracks: [
          { id: "v", label: "영상", items: [{ id: "c1", start: 0, end: 20, label: "첫 장면" }, { id: "c2", start: 25, end: 50, label: "둘째 장면" }] },
          { id: "a", items: [] },
        ],
      },
      {
        type: "timeline",
        scale: "dates",
        tracks: [{ id: "p1", label: "기획", items: [{ id: "d2", label: "미정 작업" }] }],
      },
    ],
  },
};

export const tests = [
  {
    name: "list rows, icon tiles and cards show thumbnails from a granted folder; a picture row opens the viewer",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, context, shell, shot }) {
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(shell.pageUrl).origin });
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, PICTURES_APP);
      const rows = win.locator('[data-qv-block="/ui/children/0"]');
      // before the folder is chosen the pictures fail in place; granting it loads them
      await rows.locator(".qv-media-thumbnail.is-failed").first().waitFor();
      const windowId = await win.getAttribute("data-window-id");
      const picked = await core(shell, { op: "files.pick_folder", window_id: windowId, permission: "pics" });
      assert.ok(picked.grant, JSON.stringify(picked));
      const loaded = (scope, n) =>
        until(
          () => scope.locator(".qv-media-thumbnail.is-ready img").evaluateAll((imgs, n) => imgs.length >= n && imgs.every((i) => i.complete && i.naturalWidth > 0), n),
          "thumbnails",
        );
      await loaded(rows, 2);
      const sizes = await rows.locator(".qv-media-thumbnail.is-ready img").evaluateAll((imgs) => imgs.map((i) => [i.naturalWidth, i.naturalHeight]));
      assert.deepEqual(sizes, [[80, 60], [60, 60]]);
      // the missing file names its error; the row without a picture keeps its named icon
      const gone = rows.locator('[data-row-key="gone"] .qv-media-thumbnail');
      assert.match((await gone.getAttribute("class")) ?? "", /is-failed/);
      assert.ok(((await gone.getAttribute("title")) ?? "").length > 0);
      assert.equal(await rows.locator('[data-row-key="star"] svg').count(), 1);
      const tiles = win.locator('[data-qv-block="/ui/children/1/children/0"]');
      await loaded(tiles, 2);
      const cards = win.locator('[data-qv-block="/ui/children/1/children/1"]');
      await loaded(cards, 2);
      // a button card shows its preview picture; a missing one is a small warning and the card says why
      const redCard = win.locator('.qv-data-button', { has: page.getByRole("button", { name: "빨간 카드" }) });
      await until(() => redCard.locator(".qv-image-frame img").evaluate((i) => i.complete && i.naturalWidth === 80), "the card's picture");
      const emptyCard = win.locator('.qv-data-button', { has: page.getByRole("button", { name: "빈 카드" }) });
      await emptyCard.locator(".qv-image-card-warning").waitFor();
      assert.match((await emptyCard.locator(".qv-data-button-card").getAttribute("title")) ?? "", /\(\w+\)$/);
      await emptyCard.getByRole("button", { name: "빈 카드" }).click();
      await until(async () => (await windowState(shell, PICTURES_APP.id)).n === 2, "the card's action");
      await shot("list-thumbnails");

      // a picture row of a list without actions opens the viewer; Escape closes it and the row has the focus
      const red = rows.locator('[data-row-key="red"]');
      await red.click();
      const viewer = page.getByRole("dialog", { name: "빨간 그림" });
      await viewer.waitFor();
      const big = viewer.locator("img.qv-attachment-viewer-image");
      await until(() => big.evaluate((i) => i.complete && i.naturalWidth === 80), "the full picture in the viewer");
      await shot("list-viewer");
      await page.keyboard.press("Escape");
      await viewer.waitFor({ state: "detached" });
      assert.equal(await red.evaluate((el) => el === document.activeElement), true);

      // the item menu copies the title
      await rows.locator('[data-row-key="blue"]').click({ button: "right" });
      const menu = page.getByRole("menu");
      await menu.getByRole("menuitem", { name: "제목 복사" }).click();
      assert.equal(await until(async () => ((await clipboardText(page)) === "파란 그림" ? "yes" : null), "the copied title"), "yes");
    },
  },
  {
    name: "a table row is copied as tab-separated cells and a held spin button sends once after the release",
    async run({ page, context, shell, shot }) {
      await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(shell.pageUrl).origin });
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, TABLE_APP);
      const row = win.locator('[role="row"][data-row-key="b"]');
      await row.click({ button: "right" });
      await shot("table-row-menu");
      await page.getByRole("menu").getByRole("menuitem", { name: "행 복사" }).click();
      assert.equal(await until(async () => ((await clipboardText(page)) === "배\t12" ? "yes" : null), "the copied row"), "yes");

      // holding: one step at once, repeats after 400 ms every 80 ms up to the maximum, nothing sent meanwhile
      const up = win.getByRole("button", { name: "늘리기" });
      const field = win.getByRole("spinbutton");
      const box = await up.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await until(async () => (await field.inputValue()) === "10", "the held button stepping up to the maximum");
      assert.equal((await windowState(shell, TABLE_APP.id)).n, 0, "nothing is sent while the button is held");
      await page.mouse.up();
      await until(async () => (await windowState(shell, TABLE_APP.id)).n === 10, "the held value sent after the release");
      assert.equal(await field.inputValue(), "10");
      assert.equal(await up.isDisabled(), true);
      // a keyboard-free click without holding steps once
      await win.getByRole("button", { name: "줄이기" }).click();
      await until(async () => (await windowState(shell, TABLE_APP.id)).n === 9, "one step down");
    },
  },
  {
    name: "an agent reading the window gets the map's and the timelines' own texts",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        const { windowId } = await openSharedApp(page, shell, agent, VIEWS_APP);
        const text = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          const t = r.error ? "" : (r.body.text ?? "");
          return t.includes("[지도") && t.includes("[시간축]") && t.includes("[일정]") ? t : null;
        }, "the window's texts");
        assert.ok(text.includes("[지도, 지점 2개, 선택: 파리 (48.86°N, 2.35°E)]"), text);
        assert.ok(text.includes("서울 · 37.57°N, 126.98°E"), text);
        assert.ok(text.includes("[시간축] 12.0 / 60.0초\n영상: 2개\na: 0개"), text);
        assert.match(text, /\[일정\] \d{4}-\d{2}-\d{2} – \d{4}-\d{2}-\d{2}\n기획: 미정 작업/);
        await shot("view-texts");
      } finally {
        await agent.close();
      }
    },
  },
];
