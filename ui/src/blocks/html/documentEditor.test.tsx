// The document form of an HTML view following its storage: what it reads again when the window is shown
// again or the link goes to another server.
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { CoreEvent, LooseRequest } from "../../runtime/types";
import { eventually } from "../../testing/eventually";
import { fakeStore, windowSnapshot } from "../../testing/fakeStore";
import { mountInWindow } from "../../testing/mount";
import { HtmlDocumentView } from "./HtmlDocumentView";

const PLAN = "<!doctype html><html><body><h1>계획</h1></body></html>";

/** A core over one stored document and its thread, for window "w1" whose link and minimising can change. */
async function documentCore() {
  const window = { id: "w1", desktop_id: "d", app_id: "a", app_version: 1, z: 1, minimized: false, state: {} };
  let snapshot = windowSnapshot({ window, link: { state: "connected", mode: "local", server_url: "http://127.0.0.1:1" } });
  const change = (next: Record<string, unknown>) => {
    snapshot = { ...snapshot, ...next };
    core.publish(snapshot);
  };
  const core = await fakeStore({
    snapshot,
    answers: {
      "storage.list": { result: { bucket_id: "b1", items: [{ doc: "plan/r1.html", revision: "1", updated_at: "", byte_size: 0 }, { doc: "plan/thread.json", revision: "1", updated_at: "", byte_size: 0 }] } },
      "storage.get": (r: LooseRequest) => ({ result: { content: r.doc === "plan/thread.json" ? "{}" : PLAN, revision: "s1" } }),
    },
  });
  return Object.assign(core, {
    setLink: (link: Record<string, unknown>) => change({ link }),
    setMinimized: (minimized: boolean) => change({ shared: { ...snapshot.shared, windows: [{ ...window, minimized }] } }),
  });
}

async function mount() {
  const store = await documentCore();
  const block = { type: "html_view", document: { entry: "reports" } };
  const { host: el } = await mountInWindow((context) => <HtmlDocumentView block={block as never} context={context} pointer="/ui" />, { store, definition: { id: "a", name: "앱", ui: block } as never, window: { id: "w1" } });
  await act(async () => undefined);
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
