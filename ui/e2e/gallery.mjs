// End-to-end cases of the layout, display, chart, map, timeline and structural blocks: an app uploaded
// with the official MCP client, opened from the launcher and used as a person would.
import assert from "node:assert/strict";
import sharp from "sharp";
import { boot, core, maximize, openFromLauncher, uploadApp, until, windowState } from "./helpers.mjs";

/** Uploads a definition as an agent does, opens it from the launcher and maximizes the window. */
async function openApp(page, shell, definition) {
  await boot(page, shell);
  await uploadApp(shell, definition);
  const win = await openFromLauncher(page, definition.name);
  await maximize(win);
  return win;
}

/** The mean red, green and blue of what the element shows on screen. */
async function meanColour(locator) {
  const { data, info } = await sharp(await locator.screenshot()).removeAlpha().raw().toBuffer({ resolveWithObject: true });
  const sum = [0, 0, 0];
  for (let i = 0; i < data.length; i += info.channels) for (let c = 0; c < 3; c++) sum[c] += data[i + c];
  return sum.map((v) => v / (info.width * info.height));
}

const block = (win, pointer, type) => win.locator(`[data-qv-block="${pointer}"]${type ? `[data-qv-block-type="${type}"]` : ""}`);

const series = (name, key, ys) => ({ key, name, points: ys.map((y, i) => ({ x: `${i + 1}월`, y })) });

// One app holding every block kind of this group, arranged in tabs.
const GALLERY = {
  id: "e2e-gallery",
  name: "블록 모음",
  requires: { blocks: 71 },
  permissions: [],
  state: { tab: 0, dialog: false, tour: false, step: "a", place: "seoul", name: "", show: true, memo: "" },
  ui: {
    type: "stack",
    direction: "column",
    fill: 1,
    children: [
      {
        type: "anchor",
        id: "bar",
        child: {
          type: "toolbar",
          start: [
            { type: "button", label: "대화 열기", on_click: [{ set_state: "dialog", value: true }] },
            { type: "button", label: "둘러보기", icon: "info", on_click: [{ set_state: "step", value: "a" }, { set_state: "tour", value: true }] },
            { type: "input", label: "메모", label_position: "hidden", value: { state: "memo" }, on_change: [{ set_state: "memo", value: { expr: "$event" } }] },
          ],
          end: [{ type: "button", label: "복사", icon: "copy", on_click: { copy_text: "복사할 글" } }],
        },
      },
      {
        type: "tabs",
        selected: { state: "tab" },
        on_change: { set_state: "tab" },
        tabs: [
          {
            label: "배치",
            child: {
              type: "split",
              direction: "row",
              sizes: [1, 3],
              column_below: 500,
              children: [
                { type: "section", title: "왼쪽", collapsible: true, child: { type: "text", value: "왼쪽 칸의 글" } },
                {
                  type: "stack",
                  direction: "column",
                  gap: "small",
                  children: [
                    { type: "anchor", id: "facts", child: { type: "properties", fields: [{ label: "이름", value: "서울" }, { label: "빈 값", value: "" }, { label: "숫자", value: 0 }] } },
                    { type: "notice", kind: "info", message: "알림 글입니다", actions: [{ label: "확인", on_click: [{ set_state: "show", value: false }] }] },
                    { type: "metrics", columns: 2, items: [{ label: "방문", value: 1200, unit: "명" }, { label: "전환", value: "3.4%" }] },
                    { type: "progress", value: 95, max: 100, label: "진행", warning_at: 70, danger_at: 90, segments: 4 },
                    { type: "code", value: "let a = 1;\nlet b = 2;", language: "javascript", read_only: true },
                  ],
                },
              ],
            },
          },
          {
            label: "차트",
            child: {
              type: "stack",
              direction: "column",
              children: [
                { type: "chart", kind: "line", series: [series("매출", "sales", [3, 7, null, 12, 9]), series("비용", "cost", [2, 4, 5, 6, 8])] },
                { type: "chart", kind: "bar", stacked: true, height: "compact", series: [series("가", "a", [3, 7, 12, 2, 5]), series("나", "b", [-2, 3, 4, 1, 0])] },
              ],
            },
          },
          {
            label: "지도",
            child: {
              type: "map",
              selected: { state: "place" },
              on_select: [{ set_state: "place", value: { expr: "$event" } }],
              points: [
                { key: "seoul", lat: 37.57, lng: 126.98, label: "서울" },
                { key: "paris", lat: 48.86, lng: 2.35, label: "파리" },
                { key: "lima", lat: -12.05, lng: -77.04, label: "리마" },
              ],
            },
          },
          {
            label: "시간축",
            child: {
              type: "stack",
              direction: "column",
              children: [
                {
                  type: "timeline",
                  duration: 60,
                  position: 12,
                  controls: true,
                  tracks: [
                    { id: "v", label: "영상", items: [{ id: "c1", start: 0, end: 20, label: "첫 장면" }, { id: "c2", start: 25, end: 50, label: "둘째 장면" }] },
                    { id: "a", label: "소리", waveform: { peaks: [0.2, 0.8, 0.4, 0.9, 0.3] }, items: [{ id: "s1", start: 5, end: 40, label: "배경음" }] },
                  ],
                  markers: [{ id: "m1", time: 30, label: "표시" }],
                },
                {
                  type: "timeline",
                  scale: "dates",
                  tracks: [
                    { id: "p1", label: "기획", items: [{ id: "d1", start: "2026-12-14", end: "2026-12-18", label: "초안" }, { id: "d2", label: "미정 작업" }] },
                    { id: "p2", label: "개발", items: [{ id: "d3", start: "2026-12-21", end: "2026-12-30", label: "구현" }] },
                  ],
                  markers: [{ id: "k1", time: "2026-12-25", label: "성탄" }],
                },
              ],
            },
          },
          {
            label: "반복",
            child: {
              type: "stack",
              direction: "column",
              children: [
                { type: "repeat", key: "id", items: [{ id: "r1", name: "하나" }, { id: "r2", name: "둘" }, { id: "r3", name: "셋" }], template: { type: "text", value: { item: "name" } } },
                { type: "when", value: { state: "show" }, child: { type: "text", value: "보이는 글" } },
              ],
            },
          },
        ],
      },
      {
        type: "dialog",
        open: { state: "dialog" },
        title: "이름 정하기",
        close_label: "정하기",
        on_confirm: [{ set_state: "dialog", value: false }],
        on_close: [{ set_state: "dialog", value: false }],
        child: { type: "input", label: "이름", value: { state: "name" }, on_change: [{ set_state: "name", value: { expr: "$event" } }] },
      },
      {
        type: "tour",
        open: { state: "tour" },
        step: { state: "step" },
        steps: [
          { key: "a", target: "facts", title: "사실들", body: "이 표가 값을 보여 줍니다." },
          { key: "b", target: "bar", title: "도구 막대", body: "여기서 대화를 엽니다." },
        ],
        on_step: { set_state: "step" },
        on_close: [{ set_state: "tour", value: false }],
      },
    ],
  },
};

const KINDS_BY_TAB = [
  ["split", "section", "text", "properties", "notice", "metrics", "progress", "code", "anchor"],
  ["chart"],
  ["map"],
  ["timeline"],
  ["repeat", "when"],
];

export const tests = [
  {
    name: "every block kind of the gallery renders from an uploaded definition, and tabs switch",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, GALLERY);
      for (const kind of ["stack", "toolbar", "tabs", "button", "input", "dialog", "tour"]) {
        assert.ok((await win.locator(`[data-qv-block-type="${kind}"]`).count()) > 0 || kind === "dialog" || kind === "tour", kind);
      }
      const tabs = win.getByRole("tab");
      assert.equal(await tabs.count(), 5);
      // the selected tab stands out from the others at a glance
      await page.mouse.move(0, 0);
      const [chosen, other] = [await meanColour(tabs.nth(0)), await meanColour(tabs.nth(1))];
      const apart = chosen.reduce((d, v, c) => d + Math.abs(v - other[c]), 0);
      assert.ok(apart >= 20, "the selected tab looks like the others: " + JSON.stringify({ chosen, other }));
      for (let i = 0; i < KINDS_BY_TAB.length; i++) {
        await tabs.nth(i).click();
        await win.locator(`[role="tab"][aria-selected="true"]`, { hasText: ["배치", "차트", "지도", "시간축", "반복"][i] }).waitFor();
        for (const kind of KINDS_BY_TAB[i]) await win.locator(`[data-qv-block-type="${kind}"]`).first().waitFor({ state: "attached" });
        // only the chosen panel holds its blocks
        assert.equal(await win.locator(`[data-qv-block^="/ui/children/1/tabs/"]:not([data-qv-block^="/ui/children/1/tabs/${i}/"])`).count(), 0);
        await shot("gallery-tab-" + i);
      }
      // the selected tab is held in the window state, and arrow keys move it
      await tabs.nth(4).press("ArrowRight");
      await win.locator(`[role="tab"][aria-selected="true"]`, { hasText: "배치" }).waitFor();
      await until(async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.some((w) => w.state?.tab === 0), "tab 0 in the window state");
      // error boundaries did not fire anywhere
      assert.equal(await win.locator(".qv-block-error, .qv-unknown-block").count(), 0);
    },
  },
  {
    name: "split panes resize from the keyboard, sections collapse and the display blocks show their values",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, GALLERY);
      const split = block(win, "/ui/children/1/tabs/0/child", "split");
      await split.waitFor();
      const widths = async () => split.locator(":scope > .qv-split-pane").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().width));
      const [a, b] = await widths();
      assert.ok(Math.abs(b / a - 3) < 0.3, `sizes 1:3, got ${a}:${b}`);
      const handle = split.getByRole("separator", { name: "분할 크기 조절" });
      assert.equal(await handle.getAttribute("aria-orientation"), "vertical");
      await handle.focus();
      for (let i = 0; i < 20; i++) await handle.press("ArrowRight");
      const [a2] = await widths();
      assert.ok(a2 > a + 10, `the first pane grew: ${a} -> ${a2}`);
      // the section collapses and expands
      const section = block(win, "/ui/children/1/tabs/0/child/children/0", "section");
      await section.getByText("왼쪽 칸의 글").waitFor();
      await section.getByRole("button", { name: "왼쪽" }).click();
      assert.equal(await section.getByText("왼쪽 칸의 글").count(), 0);
      await section.getByRole("button", { name: "왼쪽" }).click();
      await section.getByText("왼쪽 칸의 글").waitFor();
      // properties drop an empty value but show 0
      const props = win.locator(".qv-properties");
      assert.deepEqual(await props.locator("dt").allTextContents(), ["이름", "숫자"]);
      // the progress bar reports its value with the danger colour and three segment gaps
      const bar = win.getByRole("progressbar", { name: "진행" });
      assert.equal(await bar.getAttribute("aria-valuenow"), "95");
      assert.match(await bar.getAttribute("style"), /--qv-progress-mask/);
      assert.match(await bar.locator(".qv-data-progress-value").getAttribute("style"), /--qv-color-danger/);
      // the notice's action runs
      await win.getByRole("button", { name: "확인" }).click();
      await until(async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.some((w) => w.state?.show === false), "show=false");
      await win.getByRole("textbox", { name: "코드 보기" }).getByText("let b = 2;").waitFor();
      await shot("gallery-layout");
    },
  },
  {
    name: "a dialog opens, takes typing and closes; a tour walks its steps and closes",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, GALLERY);
      await win.getByRole("button", { name: "대화 열기" }).click();
      const dialog = page.getByRole("dialog", { name: "이름 정하기" });
      await dialog.waitFor();
      // the dialog element itself is the block: comments and agents find it by its pointer
      assert.deepEqual(
        await win.locator('[data-qv-block="/ui/children/2"]').evaluateAll((els) => els.map((el) => [el.getAttribute("role"), el.getAttribute("data-qv-block-type")])),
        [["dialog", "dialog"]],
      );
      await dialog.getByLabel("이름").fill("하늘");
      await shot("gallery-dialog");
      await dialog.getByRole("button", { name: "취소" }).click();
      await dialog.waitFor({ state: "detached" });
      await win.getByRole("button", { name: "대화 열기" }).click();
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "정하기" }).click();
      await dialog.waitFor({ state: "detached" });

      await win.getByRole("button", { name: "둘러보기" }).click();
      const card = win.locator(".qv-tour-card");
      await card.getByText("사실들").waitFor();
      assert.equal(await card.locator(".qv-tour-count").textContent(), "1 / 2");
      await shot("gallery-tour-1");
      await card.getByRole("button", { name: "다음" }).click();
      await card.getByText("도구 막대").waitFor();
      // the step keys go to the tour: ArrowLeft goes back, Escape skips
      await page.locator("body").press("ArrowLeft");
      await card.getByText("사실들").waitFor();
      await card.getByRole("button", { name: "다음" }).click();
      await card.getByRole("button", { name: "끝내기" }).click();
      await card.waitFor({ state: "detached" });
      await until(async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.some((w) => w.state?.tour === false), "tour closed");
    },
  },
  {
    name: "the chart, the map and both timelines draw their items and answer the pointer and keys",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, GALLERY);
      await win.getByRole("tab", { name: "차트" }).click();
      const line = block(win, "/ui/children/1/tabs/1/child/children/0", "chart");
      await line.locator(".qv-chart-line").first().waitFor();
      assert.equal(await line.locator(".qv-chart-series").count(), 2);
      // the gap in the first series splits it into two segments
      assert.equal(await line.locator(".qv-chart-series.is-series-0 .qv-chart-line").count(), 2);
      const slider = line.getByRole("slider", { name: "차트 시점" });
      await slider.focus();
      await slider.press("Home");
      assert.match(await slider.getAttribute("aria-valuetext"), /^1월, 매출 3, 비용 2$/);
      const bars = block(win, "/ui/children/1/tabs/1/child/children/1", "chart");
      assert.equal(await bars.locator(".qv-chart-bar").count(), 9);
      assert.equal(await bars.locator(".qv-chart-readout-value").count(), 1);
      await shot("gallery-charts");

      await win.getByRole("tab", { name: "지도" }).click();
      const map = block(win, "/ui/children/1/tabs/2/child", "map");
      assert.equal(await map.locator(".qv-map-land").count() > 100, true);
      assert.equal(await map.locator(".qv-map-marker-group").count(), 3);
      assert.equal(await map.locator(".qv-map-marker-group[aria-pressed='true']").getAttribute("data-key"), "seoul");
      await map.getByRole("button", { name: /^파리 · / }).click();
      await until(async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.some((w) => w.state?.place === "paris"), "place=paris");
      await map.locator(".qv-map-readout-label", { hasText: "파리" }).waitFor();
      await shot("gallery-map-flat");
      await map.getByRole("group", { name: "지도 보기" }).getByRole("button", { name: "3D 지구본", pressed: false }).click();
      await map.locator(".qv-map-svg.is-globe").waitFor();
      // Lima is on the far side of a globe turned to Paris
      assert.equal(await map.locator(".qv-map-marker-group").count(), 2);
      await shot("gallery-map-globe");

      await win.getByRole("tab", { name: "시간축" }).click();
      const seconds = block(win, "/ui/children/1/tabs/3/child/children/0", "timeline");
      await seconds.getByRole("button", { name: "첫 장면" }).waitFor();
      assert.equal(await seconds.locator(".qv-timeline-item").count(), 3);
      assert.equal(await seconds.locator(".qv-timeline-waveform polygon").count(), 1);
      assert.equal(await seconds.getByRole("slider", { name: "재생 위치" }).getAttribute("aria-valuenow"), "12");
      await seconds.getByRole("button", { name: "확대" }).click();
      await seconds.getByRole("button", { name: "전체 맞춤", disabled: false }).waitFor();
      const dates = block(win, "/ui/children/1/tabs/3/child/children/1", "timeline");
      await dates.getByRole("button", { name: /^초안, / }).waitFor({ state: "attached" });
      await dates.getByRole("button", { name: /미정 작업/ }).waitFor({ state: "attached" });
      assert.equal(await dates.locator(".qv-dates-track").count(), 2);
      assert.ok(["day", "week", "month"].includes(await dates.getAttribute("data-scale")));
      await dates.locator(".qv-dates-marker.is-today", { hasText: "오늘" }).waitFor({ state: "attached" });
      // an item without dates is drawn beside the track's name, not under it, also once the chart is scrolled
      const undatedClear = async () => {
        const undated = dates.locator(".qv-dates-undated").first();
        const box = await undated.boundingBox();
        // what a person sees at the button's left edge is the button itself
        return undated.evaluate((el, [x, y]) => el.contains(document.elementFromPoint(x, y)), [box.x + 3, box.y + box.height / 2]);
      };
      assert.ok(await undatedClear(), "the undated item is clear of the track name");
      await dates.locator(".qv-dates-scroll").first().evaluate((el) => (el.scrollLeft += 300));
      await until(undatedClear, "the undated item stays clear of the track name when scrolled");
      await shot("gallery-timelines");
    },
  },
  {
    name: "a window on a hidden desktop keeps its typed input",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, GALLERY);
      const memo = win.getByRole("textbox", { name: "메모" });
      await memo.pressSequentially("잊지 말 것");
      await page.getByRole("button", { name: "데스크톱 추가" }).click();
      await page.getByRole("button", { name: "데스크톱 2" }).click();
      await page.getByRole("button", { name: "데스크톱 2", pressed: true }).waitFor();
      await page.getByRole("button", { name: "데스크톱 1" }).click();
      await page.getByRole("button", { name: "데스크톱 1", pressed: true }).waitFor();
      assert.equal(await memo.inputValue(), "잊지 말 것");
      await until(async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.some((w) => w.state?.memo === "잊지 말 것"), "memo in the window state");
      await shot("gallery-hidden-desktop");
    },
  },
  {
    name: "a zoomed timeline in a tab kept drawn still shows its part of the time when the tab comes back",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, {
        id: "e2e-timeline-tabs",
        name: "시간축 탭",
        requires: { blocks: 71 },
        permissions: [],
        state: {},
        ui: {
          type: "tabs",
          keep_mounted: true,
          tabs: [
            {
              label: "편집",
              child: { type: "timeline", duration: 600, position: 450, controls: true, tracks: [{ id: "v", label: "영상", items: [{ id: "c", start: 400, end: 500, label: "장면" }] }] },
            },
            { label: "다른 곳", child: { type: "text", value: "다른 내용" } },
          ],
        },
      });
      const timeline = win.locator('[data-qv-block-type="timeline"]');
      const zoomIn = timeline.getByRole("button", { name: "확대" });
      for (let i = 0; i < 3; i++) await zoomIn.click();
      const scroller = timeline.locator(".qv-timeline-scroll");
      await until(async () => (await scroller.evaluate((el) => el.scrollLeft)) > 100, "the zoomed view scrolled to the playhead");
      const before = await scroller.evaluate((el) => el.scrollLeft);
      await win.getByRole("tab", { name: "다른 곳" }).click();
      await win.getByText("다른 내용", { exact: true }).waitFor();
      await win.getByRole("tab", { name: "편집" }).click();
      await scroller.waitFor();
      await until(async () => Math.abs((await scroller.evaluate((el) => el.scrollLeft)) - before) < 2, "the view is back where it was");
      await timeline.getByRole("button", { name: "장면" }).waitFor();
      assert.ok(await timeline.getByRole("button", { name: "장면" }).isVisible());
      await shot("gallery-timeline-tab-back");
    },
  },
  {
    name: "dragging a timeline item stops at the ends of the time and snaps unless Shift is held",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, {
        id: "e2e-timeline-drag",
        name: "시간축 끌기",
        requires: { blocks: 71 },
        permissions: [],
        state: { edit: null },
        ui: {
          type: "timeline",
          duration: 10,
          position: 0,
          controls: false,
          snap: { points: [2], threshold_px: 8 },
          on_edit: [{ set_state: "edit", value: { expr: "$event" } }],
          tracks: [{ id: "v", label: "영상", items: [{ id: "c", start: 6, end: 9, label: "장면", movable: true, resizable: true, resize_start_only: true }] }],
        },
      });
      const timeline = win.locator('[data-qv-block-type="timeline"]');
      const item = timeline.getByRole("button", { name: "장면" });
      await item.waitFor();
      const body = await timeline.locator(".qv-timeline-body").boundingBox();
      const perSecond = body.width / 10;
      let last = null;
      const drag = async (from, seconds, shift = false) => {
        const box = await from.boundingBox();
        const x = from === item ? box.x + 30 : box.x + box.width / 2;
        const y = box.y + box.height / 2;
        await page.mouse.move(x, y);
        await page.mouse.down();
        if (shift) await page.keyboard.down("Shift");
        await page.mouse.move(x + (seconds * perSecond) / 2, y, { steps: 3 });
        await page.mouse.move(x + seconds * perSecond, y, { steps: 3 });
        await page.mouse.up();
        if (shift) await page.keyboard.up("Shift");
        let edit;
        await until(async () => {
          edit = (await windowState(shell, "e2e-timeline-drag")).edit;
          return edit?.phase === "commit" && JSON.stringify(edit) !== last;
        }, "a committed edit");
        last = JSON.stringify(edit);
        return edit;
      };
      // four pixels right of the snap point at 2 s
      const nearSnap = 2 + 4 / perSecond - 6;
      const cases = [
        // name, what is dragged, seconds dragged, Shift held, kind, start, end
        ["moved past the end", item, 5, false, "move", 7, 10],
        ["start resized past the end", timeline.locator(".qv-timeline-handle.is-start"), 6, false, "resize_start", 9, 9],
        ["moved near a snap point", item, nearSnap, false, "move", 2, 5],
        ["moved near a snap point with Shift held", item, nearSnap, true, "move", 2 + 4 / perSecond, 5 + 4 / perSecond],
      ];
      for (const [name, handle, seconds, shift, kind, start, end] of cases) {
        const edit = await drag(handle, seconds, shift);
        assert.deepEqual([edit.kind, edit.id, edit.track], [kind, "c", "v"], name);
        // within half a pixel
        assert.ok(Math.abs(edit.start - start) * perSecond < 0.5 && Math.abs(edit.end - end) * perSecond < 0.5, `${name}: ${edit.start}..${edit.end}`);
      }
      await shot("gallery-timeline-drag");
    },
  },
  {
    name: "a zoomed timeline scrolls along with a playing clock once the playhead nears the right edge",
    async run({ page, shell, shot }) {
      const win = await openApp(page, shell, {
        id: "e2e-timeline-follow",
        name: "시간축 따라가기",
        requires: { blocks: 71 },
        permissions: [],
        state: {},
        ui: { type: "timeline", duration: 600, position: { position: 0, sampled_at: Date.now(), rate: 10, running: true, duration: 600 }, tracks: [{ id: "v", items: [] }] },
      });
      const timeline = win.locator('[data-qv-block-type="timeline"]');
      const zoomIn = timeline.getByRole("button", { name: "확대" });
      for (let i = 0; i < 4; i++) await zoomIn.click();
      const scroller = timeline.locator(".qv-timeline-scroll");
      // the playhead stays within the visible part of the scroller while the view moves on
      await until(async () => (await scroller.evaluate((el) => el.scrollLeft)) > 50, "the view follows the playhead");
      const inView = await scroller.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const x = el.querySelector(".qv-timeline-playhead").getBoundingClientRect().left;
        return x >= box.left && x <= box.right;
      });
      assert.ok(inView, "the playhead is in view");
      await shot("gallery-timeline-follow");
    },
  },
];

// A window made narrow: the split stacks, a width-bound "when" shows, and overflowing tabs keep the
// chosen one in view with the rest behind "탭 더 보기".
const NARROW = {
  id: "e2e-narrow",
  name: "좁은 창",
  requires: { blocks: 71 },
  permissions: [],
  state: { t: 8 },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "when", max_width: 600, child: { type: "text", value: "좁을 때만 보이는 글" } },
      {
        type: "tabs",
        selected: { state: "t" },
        on_change: { set_state: "t" },
        tabs: Array.from({ length: 10 }, (_, i) => ({ label: `탭 이름 ${i + 1}`, child: { type: "text", value: `내용 ${i + 1}` } })),
      },
      { type: "split", direction: "row", sizes: [1, 3], column_below: 500, children: [{ type: "text", value: "가" }, { type: "text", value: "나" }] },
    ],
  },
};

tests.push({
  name: "a narrow window stacks its split, shows its narrow-only block and keeps the chosen tab in view",
  async run({ page, shell, shot }) {
    const win = await openApp(page, shell, NARROW);
    const split = block(win, "/ui/children/2", "split");
    const narrowText = win.getByText("좁을 때만 보이는 글");
    // maximised: wide
    await until(async () => !(await split.getAttribute("class")).includes("is-stacked"), "a side-by-side split");
    assert.equal(await narrowText.count(), 0);
    await win.getByRole("button", { name: "이전 크기로 복원" }).click();
    const handle = win.locator(".qv-window-resize-east");
    const h = await handle.boundingBox();
    await page.mouse.move(h.x + h.width / 2, h.y + h.height / 2);
    await page.mouse.down();
    await page.mouse.move(h.x - 2000, h.y + h.height / 2, { steps: 5 });
    await page.mouse.up();
    await until(async () => (await split.getAttribute("class")).includes("is-stacked"), "a stacked split");
    await narrowText.waitFor();
    const selected = win.getByRole("tab", { name: "탭 이름 9", selected: true });
    await selected.waitFor();
    assert.equal(await selected.evaluate((el) => el.classList.contains("is-overflow")), false);
    const overflow = win.locator('[role="tab"].is-overflow');
    assert.ok((await overflow.count()) > 0, "some tabs overflow");
    await shot("narrow-window");
    await win.getByRole("button", { name: "탭 더 보기" }).click();
    const menu = page.getByRole("menu");
    // the first tabs that fit stay in the list, the others are in the menu
    assert.equal(await menu.getByRole("menuitem", { name: "탭 이름 1", exact: true }).count(), 0);
    await menu.getByRole("menuitem", { name: "탭 이름 3", exact: true }).click();
    await win.getByRole("tab", { name: "탭 이름 3", selected: true }).waitFor();
    await win.getByText("내용 3", { exact: true }).waitFor();
    await until(async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.some((w) => w.state?.t === 2), "t=2 in the window state");
  },
});

// Charts that grow while shown and a map whose points carry badges.
const DRAWN = {
  id: "e2e-drawn",
  name: "그려지는 도표",
  requires: { blocks: 49 },
  permissions: [],
  state: { pts: [], place: "seoul" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "button", label: "점 추가", on_click: [{ set_state: "pts", value: { expr: "$append($state.pts, [{'x': '분기 ' & ($count($state.pts) + 1), 'y': ($count($state.pts) + 1) * 10}])" } }] },
      { type: "chart", kind: "bar", series: { expr: "[{'key': 's', 'name': '판매', 'points': $state.pts}]" } },
      // the last seven days, ending on a Wednesday; capitals are wider than the axis's estimate of them
      { type: "chart", kind: "line", series: [{ key: "v", name: "방문", points: ["THU", "FRI", "SAT", "SUN", "MON", "TUE", "WED"].map((x, i) => ({ x, y: 20 + ((i * 7) % 11) })) }] },
      {
        type: "map",
        selected: { state: "place" },
        points: [
          { key: "seoul", lat: 37.57, lng: 126.98, label: "서울", badge: { text: "수도", color: "#2255aa" } },
          { key: "busan", lat: 35.18, lng: 129.08, label: "부산", badge: "항구" },
        ],
      },
    ],
  },
};

// A dates timeline between two texts of a window left at its first size.
const SCHEDULE = {
  id: "e2e-schedule",
  name: "일정 한 칸",
  requires: { blocks: 49 },
  permissions: [],
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: "이번 달 일정", style: "title" },
      {
        type: "timeline",
        scale: "dates",
        tracks: [
          { id: "a", label: "기획", items: [{ id: "i1", start: "2026-12-14", end: "2026-12-18", label: "초안" }, { id: "i2", start: "2026-12-16", end: "2026-12-22", label: "검토" }] },
          { id: "b", label: "개발", meta: "세 명", items: [{ id: "i3", start: "2026-12-21", end: "2027-01-08", label: "구현" }] },
        ],
      },
      { type: "text", value: "끝" },
    ],
  },
};

tests.push({
  name: "charts lay out what is added while shown and keep their labels inside, a flat map draws only its frame and its readout shows the badge, a dates timeline holds its height",
  async run({ page, shell, shot }) {
    const win = await openApp(page, shell, DRAWN);
    const bars = block(win, "/ui/children/1", "chart");
    await bars.getByText("없음").first().waitFor();
    for (let i = 1; i <= 3; i++) {
      await win.getByRole("button", { name: "점 추가" }).click();
      await bars.locator(".qv-chart-category", { hasText: "분기 " + i }).waitFor();
    }
    // each category label sits under the middle of its bar's slot, as in a chart opened with its points
    const offsets = await bars.evaluate((el) => {
      const axis = el.querySelector(".qv-chart-axis-x").getBoundingClientRect();
      return [...el.querySelectorAll(".qv-chart-category")].map((c, i) => {
        const r = c.getBoundingClientRect();
        return r.left + r.width / 2 - (axis.left + ((i + 0.5) / 3) * axis.width);
      });
    });
    assert.equal(offsets.length, 3);
    for (const o of offsets) assert.ok(Math.abs(o) <= 2, "label off its slot by " + offsets.map((x) => x.toFixed(1)).join(", ") + " px");

    // the last label of a line chart ends at the plot's right edge, and nothing widens the window
    const line = block(win, "/ui/children/2", "chart");
    const spill = await line.evaluate((el) => {
      const graph = el.querySelector(".qv-chart-graph").getBoundingClientRect();
      const labels = [...el.querySelectorAll(".qv-chart-category")];
      const last = labels[labels.length - 1].getBoundingClientRect();
      const body = el.closest(".qv-data-window-body");
      return { text: labels[labels.length - 1].textContent, over: last.right - graph.right, wider: body.scrollWidth - body.clientWidth };
    });
    assert.equal(spill.text, "WED");
    assert.ok(spill.over <= 0.5, "the last label sticks out by " + spill.over + " px");
    assert.ok(spill.wider <= 0, "the window scrolls sideways by " + spill.wider + " px");

    // the readout shows the chosen point's badge in its colour; beside the flat map's frame no land is drawn
    const map = block(win, "/ui/children/3", "map");
    await map.locator(".qv-map-canvas").scrollIntoViewIfNeeded();
    const besideFrame = await map.locator(".qv-map-ocean").evaluate((ocean) => {
      const r = ocean.getBoundingClientRect();
      const svg = ocean.ownerSVGElement.getBoundingClientRect();
      const hits = [];
      for (let x = svg.left + 4; x < r.left - 4; x += 8) for (let y = r.top + 4; y < r.bottom - 4; y += 8) if (document.elementFromPoint(x, y)?.classList.contains("qv-map-land")) hits.push([Math.round(x), Math.round(y)]);
      return { room: r.left - svg.left, hits: hits.length };
    });
    assert.ok(besideFrame.room > 40, "the map is narrower than its box");
    assert.equal(besideFrame.hits, 0, "land drawn beside the map's frame");
    const badge = map.locator(".qv-map-readout .qv-badge");
    assert.equal(await badge.textContent(), "수도");
    assert.equal(await badge.evaluate((el) => getComputedStyle(el).backgroundColor), "rgb(34, 85, 170)");

    await shot("drawn-charts");

    // once drawn, a dates timeline keeps its height over many frames
    await uploadApp(shell, SCHEDULE);
    const other = await openFromLauncher(page, SCHEDULE.name);
    const dates = block(other, "/ui/children/1", "timeline");
    await dates.locator(".qv-timeline-item").first().waitFor({ state: "attached" });
    const heights = await dates.evaluate(async (el) => {
      const seen = [];
      for (let i = 0; i < 60; i++) {
        await new Promise((r) => requestAnimationFrame(r));
        seen.push(Math.round(el.getBoundingClientRect().height));
      }
      return seen;
    });
    assert.equal(new Set(heights.slice(10)).size, 1, "the timeline's height changes: " + [...new Set(heights)].join(", "));
    await shot("schedule");
  },
});
