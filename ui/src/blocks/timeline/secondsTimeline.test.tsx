import { act } from "react";
import { beforeEach, expect, it, vi } from "vitest";
import { mountBlock } from "../../testing/mount";

beforeEach(() => {
  (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

// the window is on no shown desktop
const core = { snapshot: { shared: { windows: [{ id: "w", state: {} }] }, device: { active_workspace_id: null, active_desktop_ids: {} } }, fallback: { sequence: 0 } };

it("names tracks, items and markers by their ids when their labels are empty or missing", async () => {
  const { host, unmount } = await mountBlock({
    type: "timeline",
    duration: 60,
    tracks: [
      { id: "video", label: "", items: [{ id: "clip-1", start: 0, end: 10, label: "" }, { id: "clip-2", start: 20, end: 30, label: "둘째" }] },
      { id: "sound", items: [{ id: "clip-3", start: 5, end: 15 }] },
    ],
    markers: [{ id: "cue", time: 12, label: "" }],
  }, { core });
  const cases: Array<[string, string | null]> = [
    ["clip-1", "clip-1"],
    ["둘째", "둘째"],
    ["clip-3", "clip-3"],
  ];
  const items = [...host.querySelectorAll(".qv-timeline-item")];
  for (const [i, [label, title]] of cases.entries()) {
    expect(items[i].getAttribute("aria-label")).toBe(label);
    expect(items[i].getAttribute("title")).toBe(title);
  }
  expect([...host.querySelectorAll(".qv-timeline-track-label")].map((l) => l.textContent)).toEqual(["video", "sound"]);
  const marker = host.querySelector(".qv-timeline-marker")!;
  expect([marker.getAttribute("aria-label"), marker.getAttribute("title")]).toEqual(["cue", "cue"]);
  unmount();
});

it("moves the playhead of a playing clock only while its window is shown", async () => {
  const shownCore = {
    snapshot: {
      shared: { windows: [{ id: "w", desktop_id: "d", state: {} }], desktops: [{ id: "d", workspace_id: "ws" }] },
      device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" } },
    },
    fallback: { sequence: 0 },
  };
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const cases: Array<[string, typeof core | typeof shownCore, boolean]> = [
    ["hidden window", core, false],
    ["shown window", shownCore, true],
  ];
  for (const [name, windowCore, moves] of cases) {
    const start = performance.now();
    const clock = { position: 10, sampled_at: performance.timeOrigin + start, rate: 1, running: true, duration: 100 };
    const { host, unmount } = await mountBlock({ type: "timeline", duration: 100, position: clock, tracks: [] }, { core: windowCore });
    const playhead = () => host.querySelector<HTMLElement>(".qv-timeline-playhead")!.style.left;
    await act(frames);
    const before = playhead();
    // twenty seconds of playback pass
    const now = vi.spyOn(performance, "now").mockReturnValue(start + 20_000);
    await act(frames);
    expect(playhead() !== before, name).toBe(moves);
    if (moves) expect(parseFloat(playhead()), name).toBeCloseTo(30, 0);
    now.mockRestore();
    unmount();
  }
});
