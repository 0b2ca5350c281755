import { describe, expect, it } from "vitest";
import { fakeStore, windowSnapshot } from "../testing/fakeStore";
import { EMPTY_CLIENT_CHAT, commentModeOf, dedupeItems, dropCommentMode, isCommentModeActive, reduceClientChat } from "./commentMode";

describe("comment mode", () => {
  it("keeps the draft's text across a new app version but not its target", async () => {
    const { store } = await fakeStore();
    const m = commentModeOf(store, "w-version");
    m.set(true);
    m.pick(1, { pointer: "/ui" });
    m.updateDraft({ text: "글자가 잘립니다", image: "data:", includeImage: false });
    const moved = m.getDraft(2)!;
    expect(moved).toEqual({ version: 2, text: "글자가 잘립니다", target: null, includeImage: false, targetChanged: true });
    expect(m.getDraft(2)).toBe(moved);
    expect(m.pick(2, { pointer: "/ui/children/0" })).toEqual({ version: 2, text: "글자가 잘립니다", target: { pointer: "/ui/children/0" }, includeImage: false, targetChanged: false });
    dropCommentMode(store, "w-version");
  });

  it("leaving the mode drops the draft; a dropped window's mode is forgotten", async () => {
    const { store } = await fakeStore();
    const m = commentModeOf(store, "w-leave");
    let told = 0;
    m.subscribe(() => told++);
    m.set(true);
    m.pick(1, null);
    m.set(false);
    m.set(true);
    expect(m.getDraft(1)).toBeUndefined();
    dropCommentMode(store, "w-leave");
    expect(isCommentModeActive(store, "w-leave")).toBe(false);
    expect(told).toBe(4);
    expect(commentModeOf(store, "w-leave")).not.toBe(m);
  });

  it("belongs to one store: another store's window of the same id neither shares it nor drops it on closing", async () => {
    const a = await fakeStore();
    const b = await fakeStore();
    const id = a.snapshot().shared.windows[0]!.id;
    expect(b.snapshot().shared.windows[0]!.id).toBe(id);
    commentModeOf(a.store, id).set(true);
    commentModeOf(a.store, id).pick(1, { pointer: "/ui" });
    expect([isCommentModeActive(a.store, id), isCommentModeActive(b.store, id)]).toEqual([true, false]);
    b.publish(windowSnapshot({ extra: { shared: { ...b.snapshot().shared, windows: [] } } }));
    expect(isCommentModeActive(a.store, id)).toBe(true);
    expect(commentModeOf(a.store, id).getDraft(1)?.target).toEqual({ pointer: "/ui" });
  });
});

describe("client chat", () => {
  it("raises the generation on an empty snapshot or a new scope and dedupes items", () => {
    const a = reduceClientChat(EMPTY_CLIENT_CHAT, { kind: "snapshot", items: [{ id: "1", kind: "user" }, { id: "1", kind: "assistant" }], busy: false, queued: [] });
    expect(a.items).toEqual([{ id: "1", kind: "user" }]);
    expect(a.generation).toBe(0);
    expect(a.loading).toBe(false);
    const b = reduceClientChat(a, { kind: "snapshot", items: [], busy: false, queued: [] });
    expect(b.generation).toBe(1);
    const c = reduceClientChat(b, { kind: "snapshot", scope: "s", items: [{ id: "2", kind: "user" }], busy: true, queued: [] });
    expect([c.generation, c.scope]).toEqual([2, "s"]);
    expect(reduceClientChat(c, { kind: "snapshot", items: [{ id: "2", kind: "user" }], busy: true, queued: [] }).scope).toBe("s");
    expect(dedupeItems([{ id: "x", kind: "a" }, 3, { id: "x", kind: "b" }])).toEqual([{ id: "x", kind: "a" }]);
  });

  it("moves a repeated item to the end and ends the streamed text with an assistant item", () => {
    let s = reduceClientChat(EMPTY_CLIENT_CHAT, { kind: "snapshot", items: [{ id: "1", kind: "user" }, { id: "2", kind: "user" }], busy: true, queued: [] });
    s = reduceClientChat(s, { kind: "conversation", event: { kind: "text", stream_id: "s1", text: "쓰는 중" } });
    expect([s.stream_id, s.text]).toEqual(["s1", "쓰는 중"]);
    s = reduceClientChat(s, { kind: "conversation", event: { kind: "item", item: { id: "1", kind: "user", edited: true } } });
    expect(s.items.map((i) => i.id)).toEqual(["2", "1"]);
    expect(s.text).toBe("쓰는 중");
    s = reduceClientChat(s, { kind: "conversation", event: { kind: "item", item: { id: "3", kind: "assistant" } } });
    expect([s.stream_id, s.text, s.items.length]).toEqual([null, "", 3]);
    s = reduceClientChat(s, { kind: "conversation", event: { kind: "activity", busy: false, tool: null } });
    expect(s.busy).toBe(false);
    s = reduceClientChat(s, { kind: "attachment", request_id: "r", mime: "image/png", bytes: 3 });
    expect(s.attachments.get("r")).toEqual({ mime: "image/png", bytes: 3 });
  });
});
