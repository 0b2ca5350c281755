import { act } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, expect, it } from "vitest";
import type { PageStore } from "../../runtime/store";
import type { AppDefinition, CoreRequest, CoreResponse, StateSnapshot } from "../../runtime/types";
import { WindowDataProvider } from "../../runtime/windowData";
import { type AppWindowContext, type RawBlock } from "../block";
import { renderBlock } from "../renderer";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

function draw(ui: RawBlock): { host: HTMLElement; done: () => void } {
  const definition: AppDefinition = { ui: ui as never };
  const snapshot = { shared: { windows: [{ id: "w", state: {} }] }, device: { active_workspace_id: null, active_desktop_ids: {} } } as unknown as StateSnapshot;
  const store = {
    call: async (r: CoreRequest) => ({ op: r.op, sequence: 0 }) as unknown as CoreResponse,
    getSnapshot: () => snapshot,
    subscribe: () => () => undefined,
    subscribeEvents: () => () => undefined,
  } as unknown as PageStore;
  const context: AppWindowContext = { store, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(<WindowDataProvider store={store} windowId="w" definition={definition}>{renderBlock(ui, context)}</WindowDataProvider>));
  return { host, done: () => (act(() => root.unmount()), host.remove()) };
}

it("names tracks, items and markers by their ids when their labels are empty or missing", () => {
  const { host, done } = draw({
    type: "timeline",
    duration: 60,
    tracks: [
      { id: "video", label: "", items: [{ id: "clip-1", start: 0, end: 10, label: "" }, { id: "clip-2", start: 20, end: 30, label: "둘째" }] },
      { id: "sound", items: [{ id: "clip-3", start: 5, end: 15 }] },
    ],
    markers: [{ id: "cue", time: 12, label: "" }],
  });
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
  done();
});
