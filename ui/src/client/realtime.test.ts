// The page's realtime session against a core of the test's own: opens, reads one event at a time,
// acknowledges after delivery, and the close that overtakes its open.
import { describe, expect, it } from "vitest";
import type { CoreError } from "../runtime/errors";
import type { BytesRequest, CoreEvent } from "../runtime/types";
import { fakeStore } from "../testing/fakeStore";
import { RealtimeSession } from "./realtimeSession";

function framed(head: unknown, payload = new Uint8Array(0)): ArrayBuffer {
  const json = new TextEncoder().encode(JSON.stringify(head));
  const out = new Uint8Array(4 + json.length + payload.length);
  new DataView(out.buffer).setUint32(0, json.length, false);
  out.set(json, 4);
  out.set(payload, 4 + json.length);
  return out.buffer;
}

async function setup(reads: ArrayBuffer[], open?: () => Promise<unknown>) {
  const byteCalls: BytesRequest[] = [];
  const { store, calls } = await fakeStore({
    answers: {
      "connection.realtime.session": { session: "s1" },
      "connection.realtime.open": async () => (await (open?.() ?? Promise.resolve({ handle: "h1", protocol: "chat" }))) as object,
    },
    bytes: async (r: BytesRequest) => {
      byteCalls.push(r);
      if (r.op === "connection.realtime.read") return reads.shift() ?? framed({ session: "s1", kind: "empty", sequence: 0 });
      return new ArrayBuffer(0);
    },
  });
  const sent: any[] = [];
  const replies: Array<{ requestId: string; result: unknown; error?: CoreError }> = [];
  const session = new RealtimeSession(store, "w1", ["chat"], (m) => void sent.push(m), (requestId, result, error) => void replies.push({ requestId, result, error }));
  return { session, calls, byteCalls, sent, replies };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
};

describe("the realtime session", () => {
  it("opens through a declared permission only, then hands one event at a time and acknowledges after delivery", async () => {
    const reads = [framed({ session: "s1", kind: "text", sequence: 1 }, new TextEncoder().encode("hi")), framed({ session: "s1", kind: "terminal", sequence: 2, terminal: { code: 1000, reason: "done", was_clean: true } })];
    const { session, calls, sent, replies } = await setup(reads);
    await session.start();
    session.request("1", "open", { permission: "other", path: "/x" });
    expect(replies[0].error?.id).toBe("CONN_REALTIME_CLIENT_PERMISSION_MISSING");
    session.request("2", "open", { permission: "chat", path: "/stream", protocols: ["chat"] });
    await settle();
    expect(calls.find((c) => c.op === "connection.realtime.open")).toMatchObject({ window_id: "w1", session: "s1", permission: "chat", kind: "websocket", path: "/stream" });
    expect(replies.at(-1)).toEqual({ requestId: "2", result: { handle: "h1", protocol: "chat" }, error: undefined });
    expect(sent).toEqual([expect.objectContaining({ type: "qv-realtime-event", handle: "h1", sequence: 1, event: "message", data: "hi" })]);
    await session.delivered("h1", 1);
    await settle();
    expect(calls.find((c) => c.op === "connection.realtime.ack")).toMatchObject({ handle: "h1", through: 1 });
    expect(sent.at(-1)).toMatchObject({ event: "close", code: 1000, reason: "done", wasClean: true, sequence: 2 });
    await session.delivered("h1", 2);
    expect(session.handles.has("h1")).toBe(false);
  });

  it("applies a close that arrived before the open's reply right after the open", async () => {
    let finishOpen!: (v: unknown) => void;
    const { session, sent } = await setup([], () => new Promise((r) => (finishOpen = r)));
    await session.start();
    session.request("1", "open", { permission: "chat", path: "/a" });
    await settle();
    session.event({ event: "connection.realtime.closed", window_id: "w1", session: "s1", handle: "h9", code: 1008, reason: "gone" } as CoreEvent);
    finishOpen({ handle: "h9" });
    await settle();
    expect(sent).toEqual([expect.objectContaining({ type: "qv-realtime-event", handle: "h9", event: "close", code: 1008, wasClean: false })]);
    expect(session.handles.has("h9")).toBe(false);
  });

  it("keeps sends and closes of one connection in order and releases the session on stop", async () => {
    const { session, calls, byteCalls } = await setup([]);
    await session.start();
    session.request("1", "open", { permission: "chat", path: "/a" });
    await settle();
    session.request("2", "send", { handle: "h1", data: "one" });
    session.request("3", "send", { handle: "h1", data: new Uint8Array([1, 2]).buffer });
    session.request("4", "close", { handle: "h1", code: 1000, reason: "bye" });
    await settle();
    const sends = byteCalls.filter((b) => b.op === "connection.realtime.send");
    expect(sends).toHaveLength(2);
    expect(calls.filter((c) => c.op === "connection.realtime.close").at(-1)).toMatchObject({ handle: "h1", code: 1000, reason: "bye" });
    session.stop();
    expect(calls.at(-1)).toMatchObject({ op: "connection.realtime.release", session: "s1" });
  });
});
