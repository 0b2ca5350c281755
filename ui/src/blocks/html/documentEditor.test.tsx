// The document form of an HTML view following its storage: what it reads again when the window is shown
// again or the link goes to another server.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PageStore } from "../../runtime/store";
import type { CoreEvent, CoreRequest, StateSnapshot } from "../../runtime/types";
import { WindowDataProvider } from "../../runtime/windowData";
import { eventually } from "../../testing/eventually";
import { HtmlDocumentView } from "./HtmlDocumentView";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PLAN = "<!doctype html><html><body><h1>계획</h1></body></html>";

function fakeStore() {
  const calls: CoreRequest[] = [];
  const listeners = new Set<() => void>();
  const eventListeners = new Set<(e: CoreEvent) => void>();
  const window = { id: "w1", desktop_id: "d1", app_id: "a", app_version: 1, z: 1, minimized: false, state: {} };
  let snapshot = {
    link: { state: "connected", mode: "local", server_url: "http://127.0.0.1:1" },
    shared: { windows: [window], desktops: [{ id: "d1", workspace_id: "ws", position: 0 }], apps: [] },
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d1" }, grants: [] },
  } as unknown as StateSnapshot;
  const change = (next: Record<string, unknown>) => {
    snapshot = { ...snapshot, ...next } as unknown as StateSnapshot;
    listeners.forEach((l) => l());
  };
  const store = {
    calls,
    call: vi.fn(async (r: CoreRequest) => {
      calls.push(r);
      const req = r as { op: string; doc?: string };
      if (req.op === "storage.list") return { op: "storage.list", result: { items: [{ doc: "plan/r1.html" }, { doc: "plan/thread.json" }] } };
      if (req.op === "storage.get") return { op: "storage.get", result: { content: req.doc === "plan/thread.json" ? "{}" : PLAN, revision: "s1" } };
      return { op: req.op };
    }),
    getSnapshot: () => snapshot,
    subscribe: (l: () => void) => (listeners.add(l), () => void listeners.delete(l)),
    subscribeEvents: (l: (e: CoreEvent) => void) => (eventListeners.add(l), () => void eventListeners.delete(l)),
    emit: (e: CoreEvent) => eventListeners.forEach((l) => l(e)),
    setLink: (link: Record<string, unknown>) => change({ link }),
    setMinimized: (minimized: boolean) => change({ shared: { ...snapshot.shared, windows: [{ ...window, minimized }] } }),
  };
  return store as unknown as PageStore & {
    calls: CoreRequest[];
    emit(e: CoreEvent): void;
    setLink(link: Record<string, unknown>): void;
    setMinimized(minimized: boolean): void;
  };
}

const roots: Array<{ root: Root; el: HTMLElement }> = [];
afterEach(async () => {
  for (const { root, el } of roots.splice(0)) {
    await act(async () => root.unmount());
    el.remove();
  }
});

async function mount() {
  const store = fakeStore();
  const el = document.createElement("div");
  document.body.append(el);
  const root = createRoot(el);
  roots.push({ root, el });
  const block = { type: "html_view", document: { entry: "reports" } };
  const definition = { id: "a", name: "앱", ui: block } as never;
  const context = { store, window: { id: "w1" }, definition } as never;
  await act(async () =>
    root.render(
      <WindowDataProvider store={store} windowId="w1" definition={definition}>
        <HtmlDocumentView block={block as never} context={context} pointer="/ui" />
      </WindowDataProvider>,
    ),
  );
  // every thread read lists the entry first, so the list's own reads are the listings less the thread reads
  const reads = () => {
    const thread = store.calls.filter((c) => c.op === "storage.get" && (c as { doc?: string }).doc === "plan/thread.json").length;
    return { list: store.calls.filter((c) => c.op === "storage.list").length - thread, thread };
  };
  const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
  // the first revision is shown and its thread was looked for
  expect(await eventually(() => !!el.querySelector("iframe.qv-html-frame"))).toBe(true);
  await settle();
  return { store, el, reads, settle };
}

const OTHER_SERVER = { state: "connected", mode: "remote", server_url: "http://127.0.0.1:2" };
const SNAPSHOT_EVENT = { event: "storage.update", window_id: "w1", update: { kind: "snapshot" } } as unknown as CoreEvent;

describe("an HTML review editor following its storage", () => {
  it("reads the list and the thread again when linked to another server, or once shown again", async () => {
    const cases: Array<[string, (s: Awaited<ReturnType<typeof mount>>) => Promise<void>, boolean]> = [
      ["another server while shown", async (s) => act(async () => s.store.setLink(OTHER_SERVER)), true],
      ["the same server connected again", async (s) => act(async () => s.store.setLink({ state: "connected", mode: "local", server_url: "http://127.0.0.1:1" })), false],
      [
        "shown again after being minimised",
        async (s) => {
          await act(async () => s.store.setMinimized(true));
          await act(async () => s.store.setMinimized(false));
        },
        true,
      ],
    ];
    for (const [label, step, reread] of cases) {
      const s = await mount();
      const before = s.reads();
      await step(s);
      await s.settle();
      const after = s.reads();
      expect([label, after.list > before.list, after.thread > before.thread]).toEqual([label, reread, reread]);
    }
  });

  it("leaves storage events alone while hidden, and catches up once shown", async () => {
    const s = await mount();
    await act(async () => s.store.setMinimized(true));
    const hidden = s.reads();
    await act(async () => s.store.emit(SNAPSHOT_EVENT));
    await act(async () => s.store.setLink(OTHER_SERVER));
    await s.settle();
    expect(s.reads()).toEqual(hidden);
    await act(async () => s.store.setMinimized(false));
    await s.settle();
    expect(s.reads().list).toBe(hidden.list + 1);
    expect(s.reads().thread).toBe(hidden.thread + 1);
  });
});
