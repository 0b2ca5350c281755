// End-to-end cases of the dates timeline as an app drives it: the viewport it binds, an edit it only
// records, a view change it refuses, and labels drawn where they fit.
import assert from "node:assert/strict";
import { boot, core, importAndOpen, maximize, until, windowState } from "./helpers.mjs";

const NOVEMBER = { start: "2026-11-02", end: "2026-11-15" };
const JANUARY = { start: "2027-01-04", end: "2027-01-31" };

// the app moves its viewport with two buttons, records edits without applying them, and refuses view
// changes while `refuse` is set
const PLANNER = {
  id: "e2e-planner",
  name: "일정 짜기",
  requires: { blocks: 49 },
  permissions: [],
  state: { vp: NOVEMBER, refuse: false, edited: null },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      {
        type: "toolbar",
        start: [
          { type: "button", label: "다음 달", on_click: [{ set_state: "vp", value: JANUARY }] },
          { type: "button", label: "이번 달", on_click: [{ set_state: "vp", value: NOVEMBER }] },
          { type: "button", label: "보기 막기", on_click: [{ set_state: "refuse", value: true }] },
        ],
      },
      {
        type: "timeline",
        scale: "dates",
        lanes: "each",
        today: false,
        controls: true,
        viewport: { state: "vp" },
        on_viewport: [{ set_state: "vp", value: { expr: "$state.refuse ? $error('보기를 바꿀 수 없습니다') : $event" } }],
        on_edit: [{ set_state: "edited", value: { expr: "$event.phase & ' ' & $event.start" } }],
        markers: [
          { id: "k1", time: "2026-11-09", label: "iiiiiiiiii" },
          { id: "k2", time: "2026-11-11", label: "llllllllll" },
        ],
        tracks: [
          {
            id: "a",
            label: "기획",
            items: [
              { id: "move", start: "2026-11-04", end: "2026-11-06", label: "옮길 일", movable: true },
              { id: "short", start: "2026-11-10", end: "2026-11-10", label: "하루에 끝나는 아주 긴 이름의 일" },
              { id: "jan", start: "2027-01-05", end: "2027-01-09", label: "새해 일" },
              { id: "feb", start: "2027-02-10", end: "2027-02-12", label: "이월 일" },
            ],
          },
        ],
      },
    ],
  },
};

const timelineOf = (win) => win.locator('[data-qv-block-type="timeline"]');
const bar = (win, label) => timelineOf(win).locator(".qv-dates-track-rows .qv-timeline-item", { hasText: label });

/** What the view shows: its first and last visible day, from where the days' background lies. */
async function visibleSpan(win) {
  return timelineOf(win).evaluate((el) => {
    const scroller = el.querySelector(".qv-dates-scroll");
    const corner = el.querySelector(".qv-dates-corner").getBoundingClientRect();
    const s = scroller.getBoundingClientRect();
    return { left: corner.right, right: s.left + scroller.clientWidth };
  });
}

async function open(page, shell) {
  await boot(page, shell);
  const opened = await importAndOpen(page, shell, PLANNER);
  await maximize(opened.win);
  await bar(opened.win, "옮길 일").waitFor();
  // the maximised window shows the app's November 2-15: the bar of November 4-6 spans three of its fourteen
  // days, two days after the view's left edge
  await until(async () => {
    const seen = await barInView(opened.win, "옮길 일").catch(() => null);
    const left = seen ? (await visibleSpan(opened.win)).left : 0;
    return seen?.inside && Math.abs(seen.box.width / seen.daysArea - 3 / 14) < 0.01 && Math.abs(seen.box.x - left - (seen.daysArea * 2) / 14) < 4;
  }, "November 2-15 across the maximised view");
  return opened;
}

/** The bar's share of the days area: how many days of the view it spans, and whether it lies inside it. */
async function barInView(win, label) {
  const span = await visibleSpan(win);
  const box = await bar(win, label).boundingBox();
  return { box, inside: box !== null && box.x >= span.left - 1 && box.x + box.width <= span.right + 1, daysArea: span.right - span.left };
}

export const tests = [
  {
    name: "a viewport the app binds later is shown with its zoom, and a view change the app refuses goes back to its viewport",
    async run({ page, shell, shot }) {
      const { win } = await open(page, shell);
      // November 2-15: fourteen days across the view
      await until(async () => (await barInView(win, "옮길 일")).inside, "the November bar in view");
      await win.getByRole("button", { name: "다음 달" }).click();
      const january = async () => {
        const seen = await barInView(win, "새해 일").catch(() => null);
        // five of the twenty-eight days
        return seen?.inside && Math.abs(seen.box.width - (seen.daysArea * 5) / 28) < 3 && seen;
      };
      await until(january, "January 4-31 shown at its zoom");
      assert.equal(await bar(win, "옮길 일").count(), 0, "November is out of view");
      await shot("schedule-january");
      // the view's own report comes back as the app's viewport and changes nothing
      assert.deepEqual((await windowState(shell, PLANNER.id)).vp, JANUARY);

      // while the app refuses view changes, zooming in returns to the app's viewport: place and zoom
      await win.getByRole("button", { name: "보기 막기" }).click();
      await until(async () => (await windowState(shell, PLANNER.id)).refuse === true, "the refusal set");
      const before = (await january()).box;
      await timelineOf(win).getByRole("button", { name: "확대" }).click();
      await until(async () => {
        const now = await january();
        return now && Math.abs(now.box.x - before.x) < 3 && Math.abs(now.box.width - before.width) < 3;
      }, "the app's January viewport again after the refused zoom");
      assert.deepEqual((await windowState(shell, PLANNER.id)).vp, JANUARY);
    },
  },
  {
    name: "the app's viewport keeps filling the view when the window is resized",
    async run({ page, shell }) {
      const { win, windowId } = await open(page, shell);
      // the November bar spans three of the fourteen days the app shows, at any width of the window
      const share = async () => {
        const seen = await barInView(win, "옮길 일").catch(() => null);
        return seen?.inside ? seen.box.width / seen.daysArea : null;
      };
      const daysArea = async () => {
        const span = await visibleSpan(win);
        return span.right - span.left;
      };
      for (const width of [720, 1180]) {
        const before = await daysArea();
        const r = await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 20, y: 60, width, height: 560 } });
        assert.equal(r.op, "window.set_rect", JSON.stringify(r));
        await until(async () => Math.abs((await daysArea()) - before) > 50, "the view resized to " + width);
        await until(async () => Math.abs((await share()) - 3 / 14) < 0.01, "November 2-15 across the view at " + width, 5_000).catch(async (e) => assert.fail(e.message + ": the bar takes " + (await share())));
      }
      assert.deepEqual((await windowState(shell, PLANNER.id)).vp, NOVEMBER);
    },
  },
  {
    name: "a dragged bar whose edit the app only records goes back to the app's dates once the edit settled",
    async run({ page, shell, shot }) {
      const { win } = await open(page, shell);
      const moving = bar(win, "옮길 일");
      const start = await moving.boundingBox();
      const day = start.width / 3;
      const y = start.y + start.height / 2;
      await page.mouse.move(start.x + start.width / 2, y);
      await page.mouse.down();
      for (let i = 1; i <= 6; i++) await page.mouse.move(start.x + start.width / 2 + (i * 3 * day) / 6, y);
      await page.mouse.up();
      await until(async () => (await windowState(shell, PLANNER.id)).edited === "commit 2026-11-07", "the recorded edit");
      // the app kept its dates: the bar is drawn where they are, with its label
      await until(async () => Math.abs((await moving.boundingBox()).x - start.x) < 2, "the bar back at the app's dates");
      assert.equal((await moving.innerText()).trim(), "옮길 일");
      const stored = (await core(shell, { op: "state.get" })).snapshot.shared.windows.find((w) => w.app_id === PLANNER.id);
      assert.equal(stored.state.edited, "commit 2026-11-07");
      await shot("schedule-recorded-edit");
    },
  },
  {
    name: "a label wider than its one-day bar is drawn beside it, and marker labels that fit are all shown without overlapping",
    async run({ page, shell, shot }) {
      const { win } = await open(page, shell);
      const short = bar(win, "하루에 끝나는");
      await short.waitFor();
      const drawn = await short.evaluate((el) => {
        const label = el.querySelector(".qv-timeline-item-label");
        const b = el.getBoundingClientRect();
        const l = label.getBoundingClientRect();
        return { outside: el.classList.contains("is-outside"), barRight: b.right, labelLeft: l.left, clipped: label.scrollWidth > Math.ceil(l.width) + 1, labelWidth: l.width, colour: getComputedStyle(label).color };
      });
      assert.ok(drawn.outside, "the bar is marked is-outside");
      assert.ok(drawn.labelLeft >= drawn.barRight - 1, "the label starts after the bar: " + JSON.stringify(drawn));
      assert.equal(drawn.clipped, false, "the whole label shows");
      // a bar wide enough for its label keeps it inside
      assert.equal(await bar(win, "옮길 일").evaluate((el) => el.classList.contains("is-outside")), false);

      const markers = await timelineOf(win).locator(".qv-dates-scroll .qv-dates-marker:not(.is-today)").evaluateAll((els) =>
        els.map((el) => ({ text: el.textContent, hidden: el.hidden, left: el.getBoundingClientRect().left, right: el.getBoundingClientRect().right, clipped: el.scrollWidth > el.clientWidth + 1 })),
      );
      assert.deepEqual(markers.map((m) => [m.text, m.hidden]), [["iiiiiiiiii", false], ["llllllllll", false]], JSON.stringify(markers));
      assert.ok(markers[0].right <= markers[1].left, "the marker labels overlap: " + JSON.stringify(markers));
      // month labels shown are not cut
      const months = await timelineOf(win).locator(".qv-dates-scroll .qv-dates-month").evaluateAll((els) => els.filter((el) => el.textContent).map((el) => ({ text: el.textContent, cut: el.scrollWidth > el.clientWidth + 1 })));
      assert.ok(months.length > 0 && months.every((m) => !m.cut), JSON.stringify(months));
      await shot("schedule-labels");
    },
  },
];
