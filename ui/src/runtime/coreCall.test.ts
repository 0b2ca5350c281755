// The typed call: a request with a named operation is checked against that operation's fields in the
// core's table, and its reply has that operation's fields. The type check (tsc) runs this file too, so
// each @ts-expect-error below fails the check when the types stop refusing what it marks.
import { describe, expect, it } from "vitest";
import { frameRequest, typedCall, type LooseRequest, type ReplyOf, type RequestOf, type StateSnapshot } from "./types";
import { testSnapshot } from "../testing/records";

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
  it("types every record that requests and replies carry from the record's own description", () => {
    const reply: ReplyOf<"state.get"> = { op: "state.get", snapshot: testSnapshot(), sequence: 1 };
    const snapshot: StateSnapshot = reply.snapshot;
    // @ts-expect-error a snapshot's link is a link status, not any value
    const wrong: ReplyOf<"state.get"> = { op: "state.get", snapshot: { ...snapshot, link: 3 }, sequence: 1 };
    expect([snapshot.link.state, wrong.op]).toEqual(["unlinked", "state.get"]);
    // records inside replies, and their members' names and kinds
    const listed: ReplyOf<"files.list"> = { op: "files.list", entries: [{ name: "a", path: "a", kind: "dir", size: 0, modified: "" }] };
    // @ts-expect-error a folder entry is a "dir" or a "file"
    listed.entries.push({ name: "b", path: "b", kind: "folder", size: 0, modified: "" });
    // @ts-expect-error a media item's bytes are its data_base64
    const media: ReplyOf<"data.media"> = { op: "data.media", media: { mime: "image/png", data: "", width: null, height: null } };
    const played: ReplyOf<"data.media.open">["playback"] = { kind: "stream", handle: "h", url: "http://127.0.0.1:1/media/t", mime: "video/mp4" };
    // @ts-expect-error a started process has its handle, folder and services
    const started: ReplyOf<"process.start">["result"] = { handle: "p", services: {} };
    // @ts-expect-error a read item of a realtime connection is a message or the connection's end
    const item: ReplyOf<"connection.realtime.read">["item"] = { kind: "text", sequence: 1, bytes: [] };
    // a request's records as well
    // @ts-expect-error a media reference names an asset, a blob, an app icon or a file
    const request: RequestOf<"data.media"> = { op: "data.media", window_id: "w", media: { picture: "a" } };
    expect([listed.entries.length, media.op, played.kind, started, item, request.op]).toHaveLength(6);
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
