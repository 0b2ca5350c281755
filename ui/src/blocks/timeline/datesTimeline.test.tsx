import { act } from "react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { mountBlock } from "../../testing/mount";
import { type RawBlock } from "../block";

// jsdom lays nothing out: the schedule's scroller is 300 px high and scrolls where the test puts it
const scrolled = new WeakMap<Element, number>();
beforeEach(() => {
  (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: function (this: HTMLElement) { return this.classList.contains("qv-dates-scroll") ? 300 : 0; } });
  Object.defineProperty(HTMLElement.prototype, "scrollTop", { configurable: true, get: function (this: HTMLElement) { return scrolled.get(this) ?? 0; }, set: function (this: HTMLElement, v: number) { scrolled.set(this, v); } });
});
afterEach(() => {
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  delete (HTMLElement.prototype as { scrollTop?: number }).scrollTop;
});

it("draws only the schedule's rows near the view, and the rows it is scrolled to", async () => {
  const items = Array.from({ length: 1000 }, (_, i) => ({ id: "i" + i, label: "일 " + i, start: "2026-03-02", end: "2026-03-04" }));
  const ui: RawBlock = { type: "timeline", scale: "dates", lanes: "each", tracks: [{ id: "t", label: "모두", items }, { id: "u", label: "사진", image: { url: "https://example.com/a.png" }, items: [] }] };
  // the window is on no shown desktop
  const snapshot = { shared: { windows: [{ id: "w", state: {} }] }, device: { active_workspace_id: null, active_desktop_ids: {} } };
  const { host, unmount } = await mountBlock(ui, { core: { snapshot, fallback: { sequence: 0 } } });
  await act(async () => void (await new Promise((r) => setTimeout(r, 0))));
  const shown = () => [...host.querySelectorAll(".qv-dates-track-rows > .qv-dates-row")].map((r) => Math.round(parseFloat((r as HTMLElement).style.top) / 30));
  expect(shown().length).toBeGreaterThan(5);
  expect(shown().length).toBeLessThan(20);
  expect(shown()[0]).toBe(0);
  const scroller = host.querySelector(".qv-dates-scroll") as HTMLElement;
  act(() => {
    scroller.scrollTop = 15000;
    scroller.dispatchEvent(new Event("scroll", { bubbles: true }));
  });
  expect(shown()[0]).toBe(498);
  expect(shown().length).toBeLessThan(20);
  expect(host.querySelector(".qv-dates-body")!.getAttribute("style")).toContain("height: 30032px");
  // the track with an image shows its thumbnail before the label; the one without shows none
  act(() => {
    scroller.scrollTop = 29800;
    scroller.dispatchEvent(new Event("scroll", { bubbles: true }));
  });
  const header = (id: string) => host.querySelector(`.qv-dates-track[data-qv-comment-key='${JSON.stringify(id)}'] .qv-dates-track-name`);
  expect(header("t")!.querySelector(".qv-dates-track-thumb")).toBeNull();
  expect(header("u")!.firstElementChild!.classList.contains("qv-dates-track-thumb")).toBe(true);
  unmount();
});
