import { describe, expect, it } from "vitest";
import { StoredChoiceSession } from "./storedChoice";

// A stand-in core holding one entry; each write or reset waits until released, and checks the revision.
function fakeCore(initial: { content: unknown; revision: number | null }) {
  let stored = { ...initial };
  const sent: Array<Record<string, unknown>> = [];
  const gates: Array<() => void> = [];
  let hold = false;
  const core = {
    sent,
    hold(on: boolean) {
      hold = on;
    },
    release() {
      gates.shift()?.();
    },
    changeElsewhere(content: unknown) {
      stored = { content, revision: (stored.revision ?? 0) + 1 };
    },
    async call(r: Record<string, unknown>) {
      sent.push(r);
      if (r.op === "storage.get") return { result: { content: stored.content, revision: stored.revision, exists: stored.revision !== null, choice: null } };
      if (hold) await new Promise<void>((res) => gates.push(res));
      if (r.expected_revision !== stored.revision) throw { id: "STORAGE_REVISION_CONFLICT", code: "conflict", message: "바뀜", details: [] };
      if (r.op === "storage.write") stored = { content: r.content, revision: (stored.revision ?? 0) + 1 };
      else stored = { content: null, revision: null };
      return { op: r.op, revision: stored.revision };
    },
  };
  return core;
}
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("stored choice session", () => {
  it("sends only the later of two quick saves after the write in flight, each with the revision before it", async () => {
    const core = fakeCore({ content: "a", revision: 1 });
    const s = new StoredChoiceSession(core, "w", { id: "e", default: "d" });
    await s.load();
    core.hold(true);
    s.edit("b");
    s.save();
    await tick();
    s.edit("c");
    s.save();
    s.edit("e");
    s.save();
    core.release();
    await tick();
    core.release();
    await s.idle();
    const writes = core.sent.filter((r) => r.op === "storage.write");
    expect(writes.map((w) => [w.content, w.expected_revision])).toEqual([["b", 1], ["e", 2]]);
    expect(s.getSnapshot()).toMatchObject({ value: "e", revision: 3, dirty: false, saved: true });
    s.dispose();
  });

  it("sends a reset queued after a write with the revision the write returned", async () => {
    const core = fakeCore({ content: "a", revision: 4 });
    const s = new StoredChoiceSession(core, "w", { id: "e", default: "d" });
    await s.load();
    s.edit("b");
    s.save();
    s.reset();
    await s.idle();
    const reset = core.sent.find((r) => r.op === "storage.reset")!;
    expect(reset.expected_revision).toBe(5);
    expect(s.getSnapshot()).toMatchObject({ value: "d", exists: false, revision: null, dirty: false });
    s.dispose();
  });

  it("keeps a value edited while a reset is in flight, marked dirty", async () => {
    const core = fakeCore({ content: "a", revision: 1 });
    const s = new StoredChoiceSession(core, "w", { id: "e", default: "d" });
    await s.load();
    core.hold(true);
    s.reset();
    await tick();
    s.edit("typed");
    core.release();
    await s.idle();
    expect(s.getSnapshot()).toMatchObject({ value: "typed", dirty: true, exists: false });
    s.dispose();
  });

  it("stops at a conflict and writes over it when the user overwrites", async () => {
    const core = fakeCore({ content: "a", revision: 1 });
    const s = new StoredChoiceSession(core, "w", { id: "e", default: "d" });
    await s.load();
    core.changeElsewhere("other");
    s.edit("mine");
    s.save();
    await s.idle();
    expect(s.getSnapshot()).toMatchObject({ conflict: true, error: null, value: "mine" });
    s.edit("mine2");
    s.save(); // nothing during a conflict
    await s.idle();
    expect(core.sent.filter((r) => r.op === "storage.write").length).toBe(1);
    // a refresh while in conflict does not replace what the user typed
    await s.refresh();
    expect(s.getSnapshot().value).toBe("mine2");
    await s.overwrite();
    expect(s.getSnapshot()).toMatchObject({ conflict: false, value: "mine2", dirty: false });
    expect(core.sent.filter((r) => r.op === "storage.write").pop()).toMatchObject({ content: "mine2", expected_revision: 2 });
    s.dispose();
  });
  // what the saved mark says after a write or a reset lands: only a value the core holds is "saved"
  it.each([
    { what: "a write answered while the user typed on", run: "write" },
    { what: "a reset answered while the user typed on", run: "reset" },
  ])("is not saved after $what", async ({ run }) => {
    const core = fakeCore({ content: "a", revision: 1 });
    const s = new StoredChoiceSession(core, "w", { id: "e", default: "d" });
    await s.load();
    core.hold(true);
    if (run === "write") {
      s.edit("b");
      s.save();
    } else s.reset();
    await tick();
    s.beginEdit();
    s.edit("typed meanwhile");
    core.release();
    await tick();
    expect(s.getSnapshot()).toMatchObject({ saving: false, value: "typed meanwhile", dirty: true, saved: false });
    s.dispose();
  });

  it.each([
    { what: "a write", change: (s: StoredChoiceSession) => (s.edit("b"), s.save()), elsewhere: false, saved: true },
    { what: "a reset", change: (s: StoredChoiceSession) => s.reset(), elsewhere: false, saved: true },
    { what: "a write changed elsewhere afterwards", change: (s: StoredChoiceSession) => (s.edit("b"), s.save()), elsewhere: true, saved: false },
  ])("after $what, the read its own change report asks for keeps the saved mark only when nothing else changed", async ({ change, elsewhere, saved }) => {
    const core = fakeCore({ content: "a", revision: 1 });
    const s = new StoredChoiceSession(core, "w", { id: "e", default: "d" });
    await s.load();
    change(s);
    await s.idle();
    expect(s.getSnapshot().saved).toBe(true);
    if (elsewhere) core.changeElsewhere("other");
    await s.refresh();
    expect(s.getSnapshot().saved).toBe(saved);
    expect(s.getSnapshot().value).toBe(elsewhere ? "other" : core.sent.some((r) => r.op === "storage.reset") ? null : "b");
    s.dispose();
  });
});
