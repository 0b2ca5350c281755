import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { MapOutlineRings, MapOutlines } from "../runtime/generated/mapOutlines";
import { layoutChart, makeValueText, nice, readSeries, categoryAxis, type ChartKind } from "./charts/chartLayout";
import { clockPosition, formatClock } from "./clock";
import { buttonCandidates, matchesShortcut, registerButtonKeys, registerShortcuts, registerStepKeys, stepOfKey, type KeyState } from "./keyRouting";
import type { PageStore } from "../runtime/store";
import { fakeStore } from "../testing/fakeStore";
import { coordinatesText, densify, globeLine, globePolygon, markerRadii, project, readOutline, readPoints, turnGlobe } from "./map/projection";
import { dateRange, dayText, laneRows, monthTickSpan, parseDay, readItem, readTracks, rowsInView, scaleOf, trackBoxes, visibleDays, weekStart, type DatedItem } from "./timeline/dates";
import { clampRange, dragEdit, maxZoom, rulerLabel, rulerStep, snapTime, waveformPoints, zoomRange } from "./timeline/timeScale";

const plain = makeValueText(null, "line");
const chart = (kind: ChartKind, series: unknown, width = 320, stacked = false) =>
  layoutChart(readSeries(series, kind), kind, width, "", stacked, makeValueText(null, kind));
const pts = (ys: Array<number | null>, prefix = "d") => ys.map((y, i) => ({ x: prefix + i, y }));

describe("chart layout", () => {
  it("rounds bar and area ranges to nice numbers around zero", () => {
    expect([nice(6), nice(5), nice(0.7), nice(130), nice(11)]).toEqual([6, 5, 0.8, 150, 12]);
    const cases: Array<[ChartKind, number[], [number, number]]> = [
      ["bar", [3, 7, 12], [0, 12]],
      ["bar", [-5, 3], [-5, 5]],
      ["area", [-3, -9], [-10, 0]],
      ["line", [4, 8], [4, 8]],
      ["line", [5, 5], [4.5, 5.5]],
      ["bar", [0, 0], [0, 1]],
      ["area", [0, 0, 0], [0, 1]],
      ["line", [0, 0], [-1, 1]],
    ];
    for (const [kind, ys, range] of cases) {
      const l = chart(kind, [{ key: "a", name: "A", points: pts(ys) }]);
      expect([kind, ys, l.range.min, l.range.max]).toEqual([kind, ys, ...range]);
    }
    const stacked = chart("bar", [{ key: "a", name: "A", points: pts([0, 0]) }, { key: "b", name: "B", points: pts([0, 0]) }], 320, true);
    expect([stacked.range.min, stacked.range.max]).toEqual([0, 1]);
  });

  it("places a single line label in the middle and breaks lines at gaps", () => {
    expect(chart("line", [{ key: "a", name: "A", points: pts([4]) }]).xs).toEqual([500]);
    const l = chart("line", [{ key: "a", name: "A", points: pts([1, 2, null, 3, null, 4, 5]) }]);
    expect(l.lines[0].paths).toHaveLength(2);
    expect(l.lines[0].dots.map((d) => d.label)).toEqual([3]);
  });

  it("stacks positive and negative bars both ways from zero and reads out only the total", () => {
    const l = chart(
      "bar",
      [
        { key: "a", name: "A", points: [{ x: "q", y: 4 }] },
        { key: "b", name: "B", points: [{ x: "q", y: -2 }] },
        { key: "c", name: "C", points: [{ x: "q", y: 3 }] },
      ],
      320,
      true,
    );
    const zero = l.y(0);
    const [a, b, c] = l.bars;
    expect(a.y + a.height).toBeCloseTo(zero);
    expect(b.y).toBeCloseTo(zero);
    expect(c.y + c.height).toBeCloseTo(a.y);
    expect(l.readout[0].total).toBe("5");
    expect(a.title).toBe("A 4");
  });

  it("uses a candle's close when it has no y", () => {
    const l = chart("candlestick", [{ key: "k", name: "K", points: [{ x: "mon", open: 10, high: 14, low: 8, close: 12 }, { x: "tue", open: 12, high: 13, low: 9, close: 10 }] }]);
    expect(l.readout.map((r) => r.values[0])).toEqual(["12", "10"]);
    expect(l.candles.map((c) => c.tone)).toEqual(["up", "down"]);
    expect(l.candles[0].title).toBe("mon 시가 10 / 고가 14 / 저가 8 / 종가 12");
    expect(l.range).toEqual({ min: 8, max: 14 });
    // a point with a value but no candle draws nothing, so it does not stretch the range
    const loose = chart("candlestick", [{ key: "k", name: "K", points: [{ x: "mon", open: 10, high: 14, low: 8, close: 12 }, { x: "tue", y: 100 }] }]);
    expect(loose.range).toEqual({ min: 8, max: 14 });
    expect(loose.readout[1].values[0]).toBe("100");
  });

  it("thins category labels so none is closer than 8 px to the next", () => {
    const labels = Array.from({ length: 30 }, (_, i) => `2026-01-${String(i + 1).padStart(2, "0")}`);
    const l = chart("line", [{ key: "a", name: "A", points: labels.map((x, i) => ({ x, y: i })) }], 320);
    expect(l.axis.map((a) => a.index + 1)).toEqual([1, 30]);
    const wide = chart("line", [{ key: "a", name: "A", points: labels.map((x, i) => ({ x, y: i })) }], 1600);
    for (let i = 1; i < wide.axis.length; i++) expect(wide.axis[i].left).toBeGreaterThanOrEqual(wide.axis[i - 1].left + 70 + 8);
    expect(categoryAxis(["한글 이름"], [500], 320, true)[0].align).toBe("center");
  });

  it("writes values in the given number format", () => {
    expect(plain(1234.567)).toBe("1234.57");
    expect(makeValueText({ notation: "compact" }, "line", "en-US")(15300)).toBe("15K");
    expect(makeValueText({ style: "percent", maximum_fraction_digits: 1 }, "line", "en-US")(0.1234)).toBe("12.3%");
  });
});

describe("map projection", () => {
  it("keeps only points with a key and a place on earth", () => {
    const points = readPoints([
      { key: "a", lat: 91, lng: 0 },
      { key: " ", lat: 0, lng: 0 },
      { key: "b", lat: "10", lng: 0 },
      { key: 7, lat: 37.5, lng: 127 },
      "x",
    ]);
    expect(points.map((p) => p.key)).toEqual(["7"]);
    expect(coordinatesText(-33.86, 151.21)).toBe("33.86°S, 151.21°E");
    expect(coordinatesText(40.7128, -74.006)).toBe("40.71°N, 74.01°W");
    expect(markerRadii(readPoints([{ key: "a", lat: 0, lng: 0, size: 2 }, { key: "b", lat: 0, lng: 0, size: 2 }]))).toEqual([6, 6]);
    expect(markerRadii(readPoints([{ key: "a", lat: 0, lng: 0, size: 1 }, { key: "b", lat: 0, lng: 0, size: 3 }, { key: "c", lat: 0, lng: 0 }]))).toEqual([4.5, 10.5, 6]);
  });

  it("hides the far side of the globe and turns it within limits", () => {
    expect(project({ lat: 0, lng: 0 }, { lat: 0, lng: 0 }).z).toBeCloseTo(1);
    expect(project({ lat: 0, lng: 180 }, { lat: 0, lng: 0 }).z).toBeLessThan(0);
    expect(project({ lat: 0, lng: 180 }, turnGlobe({ lat: 0, lng: 0 }, -312, 0, 720)).z).toBeGreaterThan(0.99);
    expect(turnGlobe({ lat: 70, lng: 0 }, 0, 400, 720).lat).toBe(80);
    expect(turnGlobe({ lat: 0, lng: 170 }, -30, 0, 720).lng).toBeCloseTo(-172.69, 1);
  });

  it("closes a land mass cut by the horizon along the rim", () => {
    // a square straddling the eastern horizon of a globe centred on 0,0
    const square = densify([{ lat: -10, lng: 80 }, { lat: -10, lng: 100 }, { lat: 10, lng: 100 }, { lat: 10, lng: 80 }]);
    const d = globePolygon(square, { lat: 0, lng: 0 });
    expect(d).toMatch(/ A156 156 0 0 [01] /);
    expect(globePolygon(square, { lat: 0, lng: -90 })).toBe("");
    expect(globeLine([{ lat: 0, lng: 60 }, { lat: 0, lng: 120 }, { lat: 0, lng: 60 }], { lat: 0, lng: 0 }).match(/M/g)).toHaveLength(2);
  });

  it("carries the world outline in the flat frame, read back into short edges", () => {
    expect(MapOutlines.length).toBeGreaterThan(100);
    for (const path of MapOutlines) expect(path).toMatch(/^M-?\d+\.\d,-?\d+\.\d(L-?\d+\.\d,-?\d+\.\d)+Z$/);
    // no ring jumps across the date line: consecutive points stay within half the earth (but along a pole)
    for (const path of MapOutlines.slice(0, MapOutlineRings)) {
      const pts = readOutline(path);
      for (let i = 1; i < pts.length; i++) {
        const alongPole = Math.abs(pts[i].lat) === 90 && Math.abs(pts[i - 1].lat) === 90;
        if (!alongPole) expect(Math.abs(pts[i].lng - pts[i - 1].lng)).toBeLessThan(180);
      }
    }
    const ring = densify(readOutline(MapOutlines[0]));
    for (let i = 0; i < ring.length; i++) {
      const a = ring[i], b = ring[(i + 1) % ring.length];
      expect(Math.hypot(a.lat - b.lat, a.lng - b.lng)).toBeLessThanOrEqual(8 + 1e-9);
    }
  });
});

describe("timeline scale", () => {
  it("holds the view within the duration and at least two seconds long", () => {
    expect(clampRange({ start: 5, end: 5.5 }, 100)).toEqual({ start: 5, end: 7 });
    expect(clampRange({ start: 99, end: 120 }, 100)).toEqual({ start: 79, end: 100 });
    expect(clampRange({ start: 0, end: 0.2 }, 1)).toEqual({ start: 0, end: 1 });
    expect(maxZoom(1)).toBe(1);
    expect(zoomRange({ start: 0, end: 1 }, 1, 1.6, 0.5, 0.5)).toEqual({ start: 0, end: 1 });
    expect(zoomRange({ start: 0, end: 100 }, 100, 2, 0.5, 50)).toEqual({ start: 25, end: 75 });
  });

  it("picks ruler steps and writes their labels", () => {
    expect(rulerStep(3600, 1, true, { width: 1000, spacing: 60 })).toBe(900);
    expect(rulerStep(10, 1, false)).toBe(2);
    expect(rulerStep(100000, 1, false)).toBe(60);
    expect(rulerStep(10 * 86400, 1, true)).toBe(2 * 86400);
    expect([rulerLabel(75.3), rulerLabel(0), rulerLabel(3600)]).toEqual(["01:15.3", "00:00.0", "60:00.0"]);
  });

  it("snaps within the threshold unless told not to, and stops edits at the ends", () => {
    const snap = { points: [10, 20], threshold_px: 8 };
    // 0.05 s at 100 px/s is 5 px: within 8 px; 0.2 s is 20 px: too far
    expect(snapTime(10.05, snap, 100)).toBe(10);
    expect(snapTime(10.05, snap, 100, true)).toBe(10.05);
    expect(snapTime(10.2, snap, 100)).toBe(10.2);
    expect(snapTime(10.2, snap, 10)).toBe(10);
    expect(snapTime(13, { step: 5 }, 10)).toBe(13);
    expect(snapTime(14.5, { step: 5 }, 10)).toBe(15);
    const id = (t: number) => t;
    expect(dragEdit("move", 80, 90, 30, 100, id)).toEqual({ start: 90, end: 100 });
    expect(dragEdit("resize_start", 10, 20, 15, 100, id)).toEqual({ start: 20, end: 20 });
    expect(dragEdit("resize_end", 10, 20, -15, 100, id)).toEqual({ start: 10, end: 10 });
    expect(waveformPoints([0, 1])).toBe("0,50 1000,2 1000,98 0,50");
  });

  it("formats and advances media clocks", () => {
    expect([formatClock(61.239), formatClock(6000), formatClock(-3), formatClock(NaN)]).toEqual(["01:01.24", "100:00.00", "00:00.00", "00:00.00"]);
    const clock = { position: 10, sampled_at: 1000, rate: 2, duration: 12, running: true };
    expect(clockPosition(clock, 1500)).toBe(11);
    expect(clockPosition(clock, 9000)).toBe(12);
    expect(clockPosition({ ...clock, running: false }, 9000)).toBe(10);
  });
});

describe("dates", () => {
  it("reads only real calendar dates", () => {
    expect(parseDay("1970-01-02")).toBe(1);
    for (const bad of ["2026-02-30", "2026-2-03", "2026-13-01", "20260301", 3, null]) expect(parseDay(bad)).toBeNull();
    expect(dayText(parseDay("2028-02-29")!)).toBe("2028-02-29");
    expect(dayText(weekStart(parseDay("2026-12-20")!))).toBe("2026-12-14");
    expect(readItem({ id: "a", start: "2026-03-05", end: "2026-03-01" })).toBeNull();
    expect(readItem({ id: "a", start: "2026-02-30", end: "2026-03-01" })).toBeNull();
    expect(readItem({ id: "a" })?.start).toBeNull();
    expect(readItem({ id: "a", start: "2026-03-01" })).toBeNull();
  });

  it("packs items into rows", () => {
    const item = (id: string, s: string, e: string) => readItem({ id, start: s, end: e }) as DatedItem;
    const ids = (rows: DatedItem[][]) => rows.map((r) => r.map((i) => i.id));
    expect(ids(laneRows([item("a", "2026-03-01", "2026-03-03"), item("b", "2026-03-03", "2026-03-05")], "pack"))).toEqual([["a"], ["b"]]);
    expect(ids(laneRows([item("a", "2026-03-01", "2026-03-03"), item("b", "2026-03-04", "2026-03-06")], "pack"))).toEqual([["a", "b"]]);
    const undated = readItem({ id: "u" }) as DatedItem;
    expect(ids(laneRows([item("a", "2026-03-01", "2026-03-03"), undated], "single"))).toEqual([["a"], ["u"]]);
    expect(ids(laneRows([], "each"))).toEqual([[]]);
    const tracks = readTracks([{ id: "t1", items: [item("a", "2026-03-01", "2026-03-02").raw, { id: "u" }] }, { id: "t2", items: [] }, { items: [] }], "pack");
    expect(tracks.map((t) => [t.id, t.rows.length, t.first])).toEqual([["t1", 2, 0], ["t2", 1, 2]]);
  });

  it("spans two weeks around what it shows, from a Monday", () => {
    const today = parseDay("2026-12-17")!; // a Thursday
    const empty = dateRange([], [], today);
    expect([dayText(empty.start), dayText(empty.end)]).toEqual(["2026-11-30", "2027-01-28"]);
    const tracks = readTracks([{ id: "t", items: [{ id: "a", start: "2027-03-10", end: "2027-03-12" }] }], "pack");
    const r = dateRange(tracks, [], null);
    expect([dayText(r.start), dayText(r.end)]).toEqual(["2027-02-22", "2027-03-26"]);
    expect(visibleDays(100, 200, 50, 100, 10)).toEqual({ first: 105, last: 114 });
  });

  it("lays tracks one below the other and draws only the rows near the view", () => {
    const rows = (n: number) => Array.from({ length: n }, () => []);
    // a one-row track with a meta line is as high as its header; each track has a line below it
    const { boxes, total } = trackBoxes([{ rows: rows(1000) }, { rows: rows(1), meta: "팀" }, { rows: rows(3) }], 30, { plain: 28, meta: 44 }, 1);
    expect(boxes).toEqual([{ top: 0, height: 30000 }, { top: 30001, height: 44 }, { top: 30046, height: 90 }]);
    expect(total).toBe(30137);
    // the body shows 300 px from 15,000 px on: rows 500 to 509 of the first track, two more on each side
    expect(rowsInView(boxes[0], 1000, 30, 15000, 15300, 2)).toEqual({ first: 498, end: 512 });
    expect(rowsInView(boxes[0], 1000, 30, 15000, 15300, 0)).toEqual({ first: 500, end: 510 });
    expect(rowsInView(boxes[1], 1, 30, 15000, 15300, 2)).toBeNull();
    // the end of the body: the first track's last rows, the second track whole, the third within the margin
    expect(rowsInView(boxes[0], 1000, 30, 29900, 30040, 2)).toEqual({ first: 994, end: 1000 });
    expect(rowsInView(boxes[1], 1, 30, 29900, 30040, 2)).toEqual({ first: 0, end: 1 });
    expect(rowsInView(boxes[2], 3, 30, 29900, 30040, 2)).toEqual({ first: 0, end: 2 });
  });

  it("switches scales as it zooms out and thins month ticks", () => {
    expect([scaleOf(30, 24, 60), scaleOf(10, 24, 60), scaleOf(5, 24, 60)]).toEqual(["day", "week", "month"]);
    expect([monthTickSpan(4, 100), monthTickSpan(2, 100), monthTickSpan(1.3, 100), monthTickSpan(0.7, 100), monthTickSpan(0.1, 100)]).toEqual([1, 2, 3, 6, 6]);
  });
});

describe("window key routing", () => {
  const key = (k: Partial<KeyState>): KeyState => ({ key: "", code: "", shiftKey: false, altKey: false, ctrlKey: false, metaKey: false, ...k });
  it("matches shortcuts with exactly their modifiers", () => {
    const save = { code: "KeyS", modifiers: ["primary" as const] };
    expect(matchesShortcut(key({ code: "KeyS", ctrlKey: true }), save, false)).toBe(true);
    expect(matchesShortcut(key({ code: "KeyS", ctrlKey: true, shiftKey: true }), save, false)).toBe(false);
    expect(matchesShortcut(key({ code: "KeyS", ctrlKey: true }), save, true)).toBe(false);
    expect(matchesShortcut(key({ code: "KeyS", metaKey: true }), save, true)).toBe(true);
    expect(matchesShortcut(key({ code: "KeyS" }), { code: "KeyS" }, false)).toBe(true);
  });

  it("runs a keypad button only when exactly one matches", () => {
    const buttons = [{ key: "1" }, { key: "+", shortcut: "Add" }, { key: "x", shortcut: "Backspace" }, { key: "x" }, { key: "2", disabled: true }];
    expect(buttonCandidates(buttons, "1")).toEqual([{ key: "1" }]);
    expect(buttonCandidates(buttons, "Backspace")).toEqual([{ key: "x", shortcut: "Backspace" }]);
    expect(buttonCandidates(buttons, "x")).toHaveLength(2);
    expect(buttonCandidates(buttons, "2")).toEqual([]);
    expect(buttonCandidates(buttons, "Enter")).toEqual([]);
  });

  it("maps step keys without modifiers", () => {
    expect([stepOfKey(key({ key: "ArrowLeft" })), stepOfKey(key({ key: "Enter" })), stepOfKey(key({ key: "Escape" })), stepOfKey(key({ key: "ArrowRight", shiftKey: true })), stepOfKey(key({ key: "a" }))]).toEqual([
      "previous",
      "next",
      "close",
      null,
      null,
    ]);
  });

  describe("on the page", () => {
    // two windows on one desktop: "front" above "back"
    const snapshot = {
      shared: { windows: [{ id: "front", desktop_id: "d", z: 2 }, { id: "back", desktop_id: "d", z: 1 }], desktops: [{ id: "d", workspace_id: "ws", position: 0 }] },
      device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" } },
    };
    let store: PageStore;
    beforeAll(async () => {
      ({ store } = await fakeStore({ snapshot }));
    });
    const press = (k: string) => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: k, code: k === "ArrowRight" ? "ArrowRight" : "Key" + k.toUpperCase(), bubbles: true, cancelable: true }));
    const offs: Array<() => void> = [];
    afterEach(() => offs.splice(0).forEach((off) => off()));

    it("forgets the pointer focus of every keypad on Tab, also of windows behind the front one", () => {
      const cleared: string[] = [];
      for (const windowId of ["front", "back"]) {
        const root = document.createElement("div");
        document.body.append(root);
        offs.push(() => root.remove());
        offs.push(registerButtonKeys({ store, windowId }, root, () => [{ key: "1" }], () => undefined, () => true, () => cleared.push(windowId)));
      }
      press("Tab");
      expect(cleared.sort()).toEqual(["back", "front"]);
    });

    it("gives the front window's step keys precedence over its shortcuts, and leaves windows behind alone", () => {
      const ran: string[] = [];
      offs.push(registerShortcuts({ store, windowId: "front" }, [{ code: "ArrowRight" }, { code: "KeyN" }], (i) => ran.push("shortcut " + i)));
      offs.push(registerStepKeys({ store, windowId: "back" }, { previous: () => ran.push("back previous"), next: () => ran.push("back next"), close: () => ran.push("back close") }));
      press("ArrowRight");
      expect(ran).toEqual(["shortcut 0"]);
      offs.push(registerStepKeys({ store, windowId: "front" }, { previous: () => ran.push("previous"), next: () => ran.push("next"), close: () => ran.push("close") }));
      press("ArrowRight");
      press("n");
      expect(ran).toEqual(["shortcut 0", "next"]);
      // a key raised on the window itself, not on an element, is routed like any other
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
      expect(ran).toEqual(["shortcut 0", "next", "close"]);
    });
  });
});
