// The core's events as the page types them: one union tagged by "event", made from the core's event
// descriptions. The type check (tsc) runs this file too, so each @ts-expect-error below fails the check when
// the types stop refusing what it marks. The samples are the core's own written forms (its event tests
// check them byte for byte).
import { describe, expect, it, vi } from "vitest";
import { PAGE_EVENT_NAMES } from "./generated/pageEvents";
import { BrowserCoreTransport } from "./transport";
import type { CoreEvent, CoreEventOf } from "./types";
import written from "../../../contract/page_events/tests/data/written_events.json";

const samples: Array<{ event: string }> = written;

describe("core events", () => {
  it("name every kind the core writes, and reach the page's listeners as written", () => {
    expect([...new Set(samples.map((s) => s.event))].sort()).toEqual([...PAGE_EVENT_NAMES].sort());
    let deliver: ((e: MessageEvent) => void) | null = null;
    const transport = new BrowserCoreTransport("http://127.0.0.1:9", {
      eventSource: () => ({
        set onmessage(f: ((e: MessageEvent) => void) | null) {
          deliver = f;
        },
        get onmessage() {
          return deliver;
        },
        close() {},
      }),
    });
    const seen: CoreEvent[] = [];
    transport.subscribe((e) => seen.push(e));
    for (const s of samples) deliver!(new MessageEvent("message", { data: JSON.stringify(s) }));
    expect(seen).toEqual(samples);
  });

  it("hand a page that falls behind the newest snapshot of a burst, in the place of the first, before any later event", () => {
    vi.useFakeTimers();
    try {
      let deliver: ((e: MessageEvent) => void) | null = null;
      const transport = new BrowserCoreTransport("http://127.0.0.1:9", {
        eventSource: () => ({
          set onmessage(f: ((e: MessageEvent) => void) | null) {
            deliver = f;
          },
          get onmessage() {
            return deliver;
          },
          close() {},
        }),
      });
      const seen: string[] = [];
      const passedOver: string[] = [];
      transport.subscribe((e, passed) => (passed ? passedOver : seen).push(e.event === "state.changed" ? "s" + String(e.sequence) : e.event));
      const send = (event: object) => deliver!(new MessageEvent("message", { data: JSON.stringify(event) }));
      const snap = (sequence: number) => send({ event: "state.changed", snapshot: {}, sequence });
      const other = { event: "app.open_requested", app_id: "a" };
      // one turn of the page: the first snapshot at once, the rest of the burst as its newest, before the event
      snap(1);
      snap(2);
      snap(3);
      expect(seen).toEqual(["s1"]);
      send(other);
      expect(seen).toEqual(["s1", "s3", "app.open_requested"]);
      snap(4);
      snap(5);
      expect(seen).toEqual(["s1", "s3", "app.open_requested"]);
      // the page's next turn hands on what waits
      vi.runOnlyPendingTimers();
      expect(seen).toEqual(["s1", "s3", "app.open_requested", "s5"]);
      vi.runOnlyPendingTimers();
      snap(6);
      expect(seen.at(-1)).toBe("s6");
      // the states a newer one replaced are still handed on, marked, in their order
      expect(passedOver).toEqual(["s2", "s4"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("narrow by name to the event's own fields, and refuse names and fields the core does not write", () => {
    const read = (e: CoreEvent): string => {
      if (e.event === "files.changed") return e.root + e.changes.map((c) => (c.from ?? "") + ">" + (c.to ?? "")).join(",");
      if (e.event === "storage.update" && e.update.kind === "moved") return e.update.moved.to_doc;
      if (e.event === "connection.realtime.closed") return String(e.code) + (e.error?.message ?? "");
      return e.event;
    };
    expect(read({ event: "files.changed", root: "docs", changes: [{ from: "a" }, { to: "b" }] })).toBe("docsa>,>b");
    expect(read({ event: "storage.update", window_id: "w", update: { kind: "moved", moved: { bucket_id: "b", entry_id: "e", from_doc: "x", to_doc: "y", revision: "r" } } })).toBe("y");
    const refused = (): CoreEvent[] => {
      // @ts-expect-error an event the core does not send
      const misnamed: CoreEvent = { event: "files.change", root: "docs", changes: [] };
      // @ts-expect-error a field the event does not have
      const extra: CoreEventOf<"files.changed"> = { event: "files.changed", root: "docs", changes: [], paths: [] };
      // @ts-expect-error a field left out
      const missing: CoreEventOf<"process.ready"> = { event: "process.ready", window_id: "w" };
      // @ts-expect-error a storage change's body sits under its kind
      const flat: CoreEventOf<"storage.update"> = { event: "storage.update", window_id: "w", update: { kind: "snapshot", items: [] } };
      // @ts-expect-error a scope the core does not write
      const scope: CoreEventOf<"process.permission"> = { event: "process.permission", window_id: "w", request_id: "r", spec: { name: "a", command: "a", args: [], env: {} }, scope: "exact" };
      return [misnamed, extra, missing, flat, scope];
    };
    expect(typeof refused).toBe("function");
  });
});
