import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { PageStore } from "../../runtime/store";
import type { CoreRequest, CoreResponse } from "../../runtime/types";
import { fakeStore } from "../../testing/fakeStore";
import { classifyWebView, coverWindowWebViews, rectsIntersect, registerWebView, type WebSurfaceState, type WebViewMeasurement } from "./webViewTracker";

const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });

function measurement(extra: Partial<WebViewMeasurement> = {}): WebViewMeasurement {
  return { visible: true, bounds: rect(100, 100, 200, 100), ownZIndex: 2, overlays: [], windows: [], ...extra };
}

describe("classification", () => {
  it("covers a view only when something above it overlaps it", () => {
    const cases: Array<[string, WebViewMeasurement | null, boolean, string]> = [
      ["nothing over it", measurement(), false, "live"],
      ["not displayed", null, false, "hidden"],
      ["a cover request", measurement(), true, "covered"],
      ["a menu touching its edge", measurement({ overlays: [{ visible: true, bounds: rect(300, 100, 50, 50) }] }), false, "live"],
      ["a menu one pixel over it", measurement({ overlays: [{ visible: true, bounds: rect(299, 100, 50, 50) }] }), false, "covered"],
      ["a hidden menu over it", measurement({ overlays: [{ visible: false, bounds: rect(150, 120, 50, 50) }] }), false, "live"],
      ["a lower window over it", measurement({ windows: [{ visible: true, bounds: rect(150, 120, 50, 50), zIndex: 1 }] }), false, "live"],
      ["a higher window over it", measurement({ windows: [{ visible: true, bounds: rect(150, 120, 50, 50), zIndex: 3 }] }), false, "covered"],
    ];
    for (const [name, m, covered, kind] of cases) expect(classifyWebView(m, covered), name).toBe(kind);
    expect(rectsIntersect(rect(0, 0, 10, 10), rect(10, 0, 10, 10))).toBe(false);
    expect(rectsIntersect(rect(0, 0, 10, 10), rect(9, 9, 10, 10))).toBe(true);
  });
});

describe("placement", () => {
  let frames: FrameRequestCallback[] = [];
  let calls: CoreRequest[] = [];
  let captureReply: () => Promise<CoreResponse>;
  let el: HTMLElement;
  let box = { left: 10.2, top: 20.4, width: 300, height: 200 };

  const tick = async (n = 1) => {
    for (let i = 0; i < n; i++) {
      const run = frames;
      frames = [];
      for (const f of run) f(0);
      await new Promise((r) => setTimeout(r, 0));
    }
  };
  let store: PageStore;
  beforeAll(async () => {
    const answer = (req: unknown) => {
      calls.push(req as CoreRequest);
      return (req as CoreRequest).op === "web.capture" ? captureReply() : {};
    };
    ({ store } = await fakeStore({ fallback: answer }));
  });
  const places = () => calls.filter((c) => c.op === "web.place").map((c) => c.bounds);

  beforeEach(() => {
    frames = [];
    calls = [];
    captureReply = () => Promise.resolve({ op: "web.capture", image: "data:image/png;base64,AA==" });
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
    box = { left: 10.2, top: 20.4, width: 300, height: 200 };
    document.body.innerHTML = '<div class="qv-desktop-area"><section class="qv-window" style="z-index:2"><div id="v"></div></section></div>';
    el = document.getElementById("v")!;
    el.getBoundingClientRect = () => ({ ...box, right: box.left + box.width, bottom: box.top + box.height, x: box.left, y: box.top, toJSON: () => ({}) }) as DOMRect;
    el.getClientRects = () => [{}] as unknown as DOMRectList;
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    document.body.innerHTML = "";
  });

  it("places a live view when it moves, and hides a minimised one", async () => {
    const states: WebSurfaceState[] = [];
    const reg = registerWebView(el, "w1", store, (s) => states.push(s));
    await tick();
    expect(places()).toEqual([rect(10, 20, 300, 200)]);
    box = { ...box, left: 10.4 };
    await tick();
    expect(places()).toHaveLength(1);
    box = { ...box, left: 11 };
    await tick();
    expect(places()).toEqual([rect(10, 20, 300, 200), rect(11, 20, 300, 200)]);
    el.closest(".qv-window")!.setAttribute("data-minimized", "true");
    await tick();
    expect(places().at(-1)).toBeNull();
    expect(states.at(-1)).toEqual({ kind: "hidden" });
    reg.unregister();
  });

  it("is not covered when another store covers its window of the same id", async () => {
    const other = (await fakeStore()).store;
    const states: WebSurfaceState[] = [];
    const reg = registerWebView(el, "w1", store, (s) => states.push(s));
    await tick();
    const release = await coverWindowWebViews(other, "w1");
    await tick(2);
    expect([states, places()]).toEqual([[{ kind: "live" }], [rect(10, 20, 300, 200)]]);
    release();
    reg.unregister();
  });

  it("shows a picture before hiding a covered view, and keeps a view that became live meanwhile", async () => {
    const states: WebSurfaceState[] = [];
    const reg = registerWebView(el, "w1", store, (s) => states.push(s));
    await tick();
    const covering = coverWindowWebViews(store, "w1");
    await tick(2);
    const release = await covering;
    expect(states.at(-1)).toEqual({ kind: "covered", image: "data:image/png;base64,AA==" });
    expect(places().at(-1)).toBeNull();
    release();
    await tick();
    expect(places().at(-1)).toEqual(rect(10, 20, 300, 200));

    // A capture still running when the view is live again: its picture is dropped, nothing is hidden.
    let answer!: (r: CoreResponse) => void;
    captureReply = () => new Promise((r) => (answer = r));
    const menu = document.createElement("div");
    menu.setAttribute("data-qv-overlay", "");
    menu.getBoundingClientRect = () => ({ left: 50, top: 50, width: 100, height: 100, right: 150, bottom: 150, x: 50, y: 50, toJSON: () => ({}) }) as DOMRect;
    menu.getClientRects = () => [{}] as unknown as DOMRectList;
    document.body.appendChild(menu);
    await tick();
    const before = places().length;
    menu.remove();
    await tick();
    answer({ op: "web.capture", image: "late" } as CoreResponse);
    await tick(2);
    expect(states.some((s) => s.kind === "covered" && s.image === "late")).toBe(false);
    expect(places().slice(before)).toEqual([rect(10, 20, 300, 200)]);
    reg.unregister();
  });

  it("hides a covered view without a picture when the capture is slow, and stays covered while any cover holds", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    try {
      captureReply = () => new Promise(() => undefined);
      const states: WebSurfaceState[] = [];
      const reg = registerWebView(el, "w1", store, (s) => states.push(s));
      const frame = async () => {
        const run = frames;
        frames = [];
        for (const f of run) f(0);
        await vi.advanceTimersByTimeAsync(0);
      };
      await frame();
      const first = coverWindowWebViews(store, "w1");
      await vi.advanceTimersByTimeAsync(299);
      expect(states.at(-1)).toEqual({ kind: "live" });
      await vi.advanceTimersByTimeAsync(1);
      expect(states.at(-1)).toEqual({ kind: "covered", image: null });
      await frame();
      const releaseFirst = await first;
      expect(places().at(-1)).toBeNull();
      const releaseSecond = await coverWindowWebViews(store, "w1");
      releaseFirst();
      releaseFirst();
      expect(places().at(-1)).toBeNull();
      releaseSecond();
      await vi.advanceTimersByTimeAsync(0);
      expect(places().at(-1)).toEqual(rect(10, 20, 300, 200));
      reg.unregister();
    } finally {
      vi.useRealTimers();
    }
  });
});
