// The typed call: a request with a named operation is checked against that operation's fields in the
// core's table, and its reply has that operation's fields. The type check (tsc) runs this file too, so
// each @ts-expect-error below fails the check when the types stop refusing what it marks.
import { describe, expect, it } from "vitest";
import { frameRequest, typedCall, type LooseRequest, type ReplyOf, type RequestOf, type StateSnapshot } from "./types";

const call = typedCall(async (request: LooseRequest) => ({ op: request.op, path: "a.md", text: "가", revision: "3" }));

describe("typed call", () => {
  it("gives the reply of the request's operation, and refuses requests the table does not allow", async () => {
    const reply = await call({ op: "files.read", window_id: "w", permission: "docs", path: "a.md" });
    const text: string = reply.text;
    expect([reply.op, text, reply.revision]).toEqual(["files.read", "가", "3"]);
    // @ts-expect-error the reply of files.read has no field "content"
    expect(reply.content).toBeUndefined();
    const refused = async () => {
      // @ts-expect-error a required field left out
      await call({ op: "files.read", window_id: "w", permission: "docs" });
      // @ts-expect-error a field of the wrong type
      await call({ op: "files.read", window_id: "w", permission: "docs", path: 3 });
      // @ts-expect-error an operation the core does not have
      await call({ op: "files.reed", window_id: "w" });
      // @ts-expect-error a frame's request still names an operation of the table
      await call(frameRequest({ op: "files.reed" }));
    };
    expect(typeof refused).toBe("function");
  });
  it("types the records the page has its own type for", () => {
    const reply: ReplyOf<"state.get"> = { op: "state.get", snapshot: { link: { state: "unlinked" }, shared: { apps: [], app_versions: [], workspaces: [], desktops: [], windows: [] }, device: {} }, sequence: 1 };
    const snapshot: StateSnapshot = reply.snapshot;
    // @ts-expect-error a snapshot's link is a record of the page's own type, not any value
    const wrong: ReplyOf<"state.get"> = { op: "state.get", snapshot: { link: 3, shared: snapshot.shared, device: {} }, sequence: 1 };
    expect([snapshot.link.state, wrong.op]).toEqual(["unlinked", "state.get"]);
  });
  it("takes none as null or left out for optional fields, and the written value for defaulted ones", () => {
    const requests: Array<RequestOf<"storage.write">> = [
      { op: "storage.write", window_id: "w", entry: "notes", content: "x" },
      { op: "storage.write", window_id: "w", entry: "notes", content: "x", expected_revision: null, doc: null },
      { op: "storage.write", window_id: "w", entry: "notes", content: { any: ["json"] }, expected_revision: "4" },
    ];
    expect(requests.map((r) => r.op)).toEqual(["storage.write", "storage.write", "storage.write"]);
  });
});
