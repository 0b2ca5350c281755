import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { captureVisibleText } from "../runtime/textCapture";
import { fakeStore } from "../testing/fakeStore";
import { mountBlock, type MountedBlock } from "../testing/mount";
import { fillSet } from "./layout/predicates";
import { resizePair, visibleTabs } from "./layout/Layout";
import { arrangeMenu } from "./layout/itemMenu";
import { dropAllowed } from "./layout/Section";
import { canvasBox, canvasPixelRatio, languageOfPath, readMetrics, segmentMask } from "./display/Display";
import { repeatEntries } from "./structure/Repeat";
import { placeCard } from "./structure/Tour";
import { widthAllows } from "./structure/When";
import { type RawBlock } from "./block";

describe("layout rules", () => {
  const fills = (b: RawBlock) => [...fillSet(b).fill];
  it("fills the last child unless it is a control, and follows explicit fills", () => {
    const list = { type: "list" }, button = { type: "button" }, input = { type: "input" }, toggle = { type: "toggle" };
    expect(fills({ type: "stack", direction: "column", children: [list, button] })).toEqual([]);
    expect(fills({ type: "stack", direction: "column", children: [button, list] })).toEqual([1]);
    expect(fills({ type: "stack", direction: "row", children: [list, toggle] })).toEqual([]);
    expect(fills({ type: "stack", direction: "column", children: [list, { type: "input", multiline: true }] })).toEqual([1]);
    expect(fills({ type: "stack", direction: "column", children: [list, { type: "when", child: input }] })).toEqual([]);
    expect(fills({ type: "stack", place: "center", children: [list] })).toEqual([]);
    expect(fills({ type: "stack", direction: "column", fill: [0, 2], children: [list, input, list] })).toEqual([0, 2]);
    const narrow = { type: "when", max_width: 600, child: list }, wide = { type: "when", min_width: 601, child: list };
    expect(fills({ type: "stack", direction: "column", fill: 1, children: [input, narrow, wide, button] }).sort()).toEqual([1, 2]);
  });

  it("resizes a pair of panes within the minimum and refuses a pair that is too small", () => {
    expect(resizePair([1, 1], 0, 1000, 300, 160)).toEqual([0.6, 1.4]);
    expect(resizePair([1, 1], 0, 1000, 950, 160)).toEqual([1.68, 0.32].map((v) => expect.closeTo(v, 6)) as unknown as number[]);
    expect(resizePair([1, 1], 0, 300, 100, 160)).toBeNull();
  });

  it("keeps the selected tab visible when tabs overflow", () => {
    const widths = Array(10).fill(80);
    const { shown } = visibleTabs(widths, 4, 400, 28, 8);
    expect(shown).toContain(8);
    expect(shown.length).toBeLessThan(10);
    expect(visibleTabs([50, 50], 4, 400, 28, 0).shown).toEqual([0, 1]);
  });

  it("lists the copy entry first when the first entry is dangerous", () => {
    const copy = { id: "copy", label: "복사" };
    const del = { id: "d", label: "지우기", danger: true };
    expect(arrangeMenu([del], copy, true).map((e) => e.id)).toEqual(["copy", "item-menu-separator", "d"]);
    expect(arrangeMenu([{ id: "r", label: "이름" }], copy, false).map((e) => e.id)).toEqual(["r", "item-menu-separator", "copy"]);
  });

  it("refuses section drops that change nothing", () => {
    const at = (key: string, index: number) => ({ windowId: "w", key, index, locator: "/ui/template", parent: undefined });
    const drag = at("b", 1);
    expect(dropAllowed(drag, at("a", 0), "after", "w")).toBe(false);
    expect(dropAllowed(drag, at("a", 0), "before", "w")).toBe(true);
    expect(dropAllowed(drag, at("c", 2), "before", "w")).toBe(false);
    expect(dropAllowed(drag, at("b", 1), "before", "w")).toBe(false);
    expect(dropAllowed(drag, { ...at("x", 0), locator: "/ui/other" }, "after", "w")).toBe(true);
  });
});

describe("display rules", () => {
  it("picks editor languages from file names", () => {
    expect([".env", "a.TS", "notes.md", "x.tar.gz", "Makefile", "dir.d/file"].map(languageOfPath)).toEqual(["plain", "typescript", "markdown", "plain", "plain", "plain"]);
  });
  it("cuts progress bars into segments only for whole numbers of two or more", () => {
    expect([segmentMask(1), segmentMask(2.5), segmentMask("4")]).toEqual([null, null, null]);
    expect(segmentMask(4)!.match(/transparent/g)).toHaveLength(6);
  });
  it("features a lone metric and skips invalid ones", () => {
    expect(readMetrics([{ label: "a", value: 1 }, { label: "b", value: NaN }, { value: 2 }]).map((m) => [m.label, m.featured])).toEqual([["a", true]]);
  });
  it("places a canvas in its box and caps its pixels", () => {
    expect(canvasBox(400, 400, 2, "contain")).toEqual({ left: 0, top: 100, width: 400, height: 200 });
    expect(canvasBox(400, 400, 2, "cover")).toEqual({ left: -200, top: 0, width: 800, height: 400 });
    expect(canvasBox(400, 0, 2, "contain")).toEqual({ left: 0, top: 0, width: 400, height: 0 });
    expect(canvasPixelRatio(4000, 3000, 2)).toBeCloseTo(0.831, 3);
    expect(canvasPixelRatio(400, 300, 3)).toBe(2);
  });
  it("reads repeat items by key and the when block's width rule", () => {
    expect(repeatEntries([{ id: "a" }, { id: { x: 1 } }, { name: "b" }, { id: 3 }, 5], "id").map((e) => e.key)).toEqual(["a", 3]);
    expect(repeatEntries({ id: "only" }, "id").map((e) => e.key)).toEqual(["only"]);
    expect([widthAllows(601, undefined, 600), widthAllows(600, undefined, 600), widthAllows(null, 1, undefined), widthAllows(null, undefined, undefined)]).toEqual([false, true, false, true]);
  });
  it("puts the tour card below its target when there is room, else above, inside the window", () => {
    const overlay = { width: 800, height: 600 }, box = { left: 0, top: 0, right: 800, bottom: 600 }, card = { width: 300, height: 150 };
    expect(placeCard({ top: 100, bottom: 140, left: 50 }, card, overlay, box, 8)).toEqual({ left: 50, top: 148 });
    expect(placeCard({ top: 500, bottom: 540, left: 700 }, card, overlay, box, 8)).toEqual({ left: 500, top: 342 });
  });
});

/** A core whose actions are answered after `delay` ms. */
async function slowActions() {
  const reply = { sequence: 0, view: { values: {} } };
  const core = await fakeStore({ snapshot: { shared: { windows: [{ id: "w", state: {} }] } }, fallback: reply });
  const slow = Object.assign(core, { delay: 0 });
  core.answer("data.act", () => new Promise((r) => setTimeout(() => r(reply), slow.delay)));
  return slow;
}

describe("button feedback", () => {
  let host: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const mount = async (store: Awaited<ReturnType<typeof slowActions>>, ui: RawBlock) => void ({ host } = await mountBlock(ui, { store }));
  const progress = () => host.querySelector(".qv-button-progress") !== null;
  const advance = async (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

  it("shows progress only for slow actions, and then for at least 400 ms", async () => {
    const store = await slowActions();
    await mount(store, { type: "button", label: "저장", on_click: [{ set_state: "a", value: 1 }] });
    const button = host.querySelector("button")!;
    store.delay = 100;
    act(() => button.click());
    await advance(120);
    expect(progress()).toBe(false);
    await advance(500);
    store.delay = 300;
    act(() => button.click());
    await advance(249);
    expect(progress()).toBe(false);
    await advance(2);
    expect(progress()).toBe(true);
    await advance(100); // the action ended at 300 ms; progress stays until 650 ms
    expect(progress()).toBe(true);
    await advance(290);
    expect(progress()).toBe(true);
    await advance(20);
    expect(progress()).toBe(false);
  });

  it("confirms a single copy with a check for 1.5 s, not a list of two actions", async () => {
    const writes: string[] = [];
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t: string) => void writes.push(t) }, configurable: true });
    const store = await slowActions();
    await mount(store, {
      type: "stack",
      children: [
        { type: "button", label: "복사", on_click: { copy_text: "안녕" } },
        { type: "button", label: "둘", on_click: [{ copy_text: "안녕" }, { set_state: "a", value: 1 }] },
      ],
    });
    const [one, two] = [...host.querySelectorAll<HTMLElement>(".qv-data-button")];
    act(() => one.querySelector("button")!.click());
    await advance(10);
    expect(writes).toEqual(["안녕"]);
    expect(one.classList.contains("is-copied")).toBe(true);
    expect(one.querySelector('[data-icon="check"]')).not.toBeNull();
    expect(one.textContent).toContain("복사했습니다");
    await advance(1500);
    expect(one.classList.contains("is-copied")).toBe(false);
    act(() => two.querySelector("button")!.click());
    await advance(10);
    expect(two.classList.contains("is-copied")).toBe(false);
  });
});

describe("canvas as text", () => {
  it("reads as its description and counts as a picture", async () => {
    const realRect = Element.prototype.getBoundingClientRect;
    const realRangeRects = Range.prototype.getClientRects;
    // jsdom lays nothing out: every element and text gets one box inside the viewport
    const box = { x: 0, y: 0, left: 0, top: 0, width: 200, height: 100, right: 200, bottom: 100, toJSON: () => ({}) } as DOMRect;
    Element.prototype.getBoundingClientRect = () => box;
    Range.prototype.getClientRects = () => Object.assign([box], { item: (i: number) => (i === 0 ? box : null) }) as unknown as DOMRectList;
    let drawn: MountedBlock | undefined;
    try {
      const ui: RawBlock = { type: "stack", children: [{ type: "text", value: "위" }, { type: "canvas", surface: "pad", description: "빨간 판" }] };
      drawn = await mountBlock(ui, { store: await slowActions() });
      const { host } = drawn;
      await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
      const captured = captureVisibleText(host);
      expect(captured.visual).toBe(true);
      expect(captured.text.split("\n")).toEqual(["위", "빨간 판"]);
    } finally {
      Element.prototype.getBoundingClientRect = realRect;
      Range.prototype.getClientRects = realRangeRects;
      drawn?.unmount();
    }
  });
});
