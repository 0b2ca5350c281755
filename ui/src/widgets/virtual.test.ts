import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { VirtualList, type VirtualOptions } from "./virtual";
import { contentsReplaced, effectiveFocus, rangeBetween, rowItemKey, scrollbarFlickerTracker, toggleInList } from "./virtualRows";

// A scroll element as the engine sees it: the content height follows the engine's total size, writes land at
// once (clamped to the maximum) and are reported back as scroll events, as a browser does.
function harness(count: number, estimate = 40, height = 400, extra: Partial<VirtualOptions> = {}) {
  let report: (offset: number, scrolling: boolean) => void = () => undefined;
  const writes: number[] = [];
  const el = {
    scrollTop: 0,
    clientHeight: height,
    clientWidth: 300,
    get scrollHeight() {
      return engine.getTotalSize();
    },
    getAttribute: () => null,
  };
  const engine: VirtualList = new VirtualList({
    count,
    estimateSize: () => estimate,
    getScrollElement: () => el as unknown as Element,
    scrollToFn: (offset, { adjustments = 0 }) => {
      const max = Math.max(0, el.scrollHeight - el.clientHeight);
      el.scrollTop = Math.max(0, Math.min(offset + adjustments, max));
      writes.push(el.scrollTop);
      report(el.scrollTop, true);
    },
    observeElementRect: (_e, cb) => cb({ width: 300, height }),
    observeElementOffset: (_e, cb) => {
      report = cb;
      cb(el.scrollTop, false);
    },
    ...extra,
  });
  engine._willUpdate();
  /** The user scrolls to an offset. */
  const userScroll = (offset: number) => {
    el.scrollTop = offset;
    report(offset, true);
  };
  return { engine, el, writes, userScroll };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("virtual list engine", () => {
  it("renders only rows near the viewport and nothing for an empty list or a zero viewport", () => {
    const { engine, userScroll } = harness(10_000);
    expect(engine.getVirtualItems().map((i) => i.index)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    userScroll(40 * 5000 + 10);
    const items = engine.getVirtualItems();
    expect(items[0].index).toBe(4999);
    expect(items[items.length - 1].index).toBe(5011); // 5000-5010 visible, one more each side
    expect(engine.getTotalSize()).toBe(400_000);
    expect(harness(0).engine.getVirtualItems()).toEqual([]);
    expect(harness(50, 40, 0).engine.getRange()).toBeNull();
  });

  it("moves the offset by the growth of a row above the viewport and not for one below", () => {
    const { engine, el, userScroll } = harness(1000);
    userScroll(2000); // row 50 at the top
    engine.resizeItem(10, 70); // above: first measurement, 30 larger
    expect(engine.getScrollOffset()).toBe(2030);
    expect(el.scrollTop).toBe(2030);
    const top = engine.getVirtualItemForOffset(engine.getScrollOffset())!;
    expect(top.index).toBe(50);
    engine.resizeItem(200, 100); // below the viewport
    expect(engine.getScrollOffset()).toBe(2030);
    // a row measured before that grows above the viewport also moves it, unless the user scrolls backward
    engine.resizeItem(10, 80);
    expect(engine.getScrollOffset()).toBe(2040);
    userScroll(2000);
    engine.resizeItem(10, 90);
    expect(engine.getScrollOffset()).toBe(2000);
  });

  it("holds the correction while writing is not safe and writes it once it is", () => {
    const { engine, el, userScroll } = harness(1000);
    engine.ios = true;
    userScroll(2000);
    engine.touchTracker.down();
    engine.resizeItem(10, 70);
    expect(el.scrollTop).toBe(2000); // not written while the finger moves the content
    expect(engine.heldOffset).toBe(30);
    expect(engine.getScrollOffset()).toBe(2030);
    // rows are drawn shifted by the held offset, so row 50 stays where the user sees it
    const row50 = engine.getVirtualItems().find((i) => i.index === 50)!;
    expect(row50.start).toBe(2000);
    engine.touchTracker.up(); // a tap: the tail closes after 150 ms
    vi.advanceTimersByTime(200);
    expect(engine.heldOffset).toBe(0);
    expect(el.scrollTop).toBe(2030);
    expect(engine.getVirtualItems().find((i) => i.index === 50)!.start).toBe(2030);
  });

  it("lands scroll-to-index at the end even when rows are measured larger while it runs", () => {
    const { engine, el } = harness(1000);
    engine.scrollToIndex(999, { align: "end" });
    // the rows near the end get measured at 60 instead of 40
    for (let i = 985; i < 1000; i++) engine.resizeItem(i, 60);
    for (let f = 0; f < 10; f++) vi.advanceTimersByTime(16);
    expect(engine.commandActive).toBe(false);
    expect(el.scrollTop).toBe(engine.getMaxScrollOffset());
    expect(engine.getScrollOffset()).toBe(engine.getTotalSize() - 400);
  });

  it("writes a target that cannot be reached yet again when the content grows", () => {
    const { engine, el } = harness(20); // 800 px of content, 400 visible: max 400
    engine.scrollToIndex(15, { align: "start" }); // starts at 600
    expect(el.scrollTop).toBe(400);
    engine.setOptions({ ...engine.options, count: 40 });
    for (let f = 0; f < 5; f++) vi.advanceTimersByTime(16);
    expect(el.scrollTop).toBe(600);
  });

  it("cancels an index command on a user scroll but not on its own read-back", () => {
    const { engine, userScroll } = harness(1000);
    engine.scrollToIndex(500, { align: "start" });
    expect(engine.commandActive).toBe(true); // its own write was read back
    userScroll(100);
    expect(engine.commandActive).toBe(false);
  });

  it("abandons a command older than five seconds", () => {
    const { engine, el } = harness(1000);
    engine.scrollToIndex(500, { align: "start" });
    // the element refuses to move: the command keeps trying until it times out
    el.scrollTop = 0;
    engine.onOffset(0, true);
    vi.advanceTimersByTime(4900);
    engine.setOptions({ ...engine.options, count: 999 }); // keeps re-targeting
    vi.advanceTimersByTime(200);
    expect(engine.commandActive).toBe(false);
  });

  it("computes offsets for alignments and keeps measured sizes by key", () => {
    const { engine, userScroll } = harness(100);
    userScroll(400);
    expect(engine.getOffsetForIndex(12, "auto")![0]).toBe(400); // already visible: no scroll
    expect(engine.getOffsetForIndex(30, "auto")).toEqual([30 * 40 + 40 - 400, "end"]);
    expect(engine.getOffsetForIndex(2, "auto")).toEqual([80, "start"]);
    expect(engine.getOffsetForIndex(50, "center")![0]).toBe(50 * 40 - 180);
    engine.resizeItem(99, 100);
    expect(engine.getOffsetForIndex(99, "end")![0]).toBe(engine.getMaxScrollOffset());
  });
});

describe("list helpers", () => {
  it("takes a range in the direction from the anchor and toggles members", () => {
    const list = ["a", "b", "c", "d", "e"];
    expect(rangeBetween(list, "b", "d")).toEqual(["b", "c", "d"]);
    expect(rangeBetween(list, "d", "b")).toEqual(["d", "c", "b"]);
    expect(rangeBetween(list, "zz", "c")).toEqual(["c"]);
    expect(rangeBetween(list, "a", "zz")).toEqual([]);
    expect(toggleInList(["a", "b"], "a")).toEqual(["b"]);
    expect(toggleInList(["a"], "b")).toEqual(["a", "b"]);
  });

  it("keys rows by their texts or their key lists", () => {
    expect(rowItemKey(3, ["x", "y"])).toBe("3");
    expect(rowItemKey(1, ["x", "y"])).toBe("y");
    expect(rowItemKey(1, undefined, [["a"], ["b", "c"]])).toBe("1\u0000bc");
    expect(rowItemKey(2)).toBe(2);
  });

  it("sees contents as replaced only when no visible row keeps a key", () => {
    const old = [["a"], ["b"], ["c"]];
    expect(contentsReplaced(old, [1, 2], [["x"], ["y"]])).toBe(true);
    expect(contentsReplaced(old, [1, 2], [["a"], ["b"], ["c"], ["d"]])).toBe(false); // only gained rows
    expect(contentsReplaced(old, [1], [["q"], ["b"]])).toBe(false);
  });

  it("moves focus to the row now at the removed row's index", () => {
    const rows = [{ key: "a" }, { key: "c" }];
    expect(effectiveFocus(rows, "b", 1, null)).toBe(1);
    expect(effectiveFocus(rows, "z", 5, null)).toBe(1); // clipped to the last row
    expect(effectiveFocus(rows, null, 0, "c")).toBe(1);
    expect(effectiveFocus([], "a", 0, null)).toBe(-1);
  });

  it("pins the scrollbar after three toggles within 500 ms", () => {
    const t = scrollbarFlickerTracker();
    expect(t.toggle(0)).toBe(false);
    expect(t.toggle(400)).toBe(false);
    expect(t.toggle(800)).toBe(true);
    t.reset();
    expect(t.toggle(1000)).toBe(false);
    expect(t.toggle(1600)).toBe(false); // more than 500 ms later: counting starts again
  });
});
