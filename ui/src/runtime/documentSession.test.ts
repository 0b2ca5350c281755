import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DocumentSession, openStorageDocumentSession, pathWithin, saveWindowDocumentSessions, storageDocumentTarget, withLineSeparator, type DocumentTarget } from "./documentSession";
import type { CoreError } from "./errors";
import { fakeStore, held } from "../testing/fakeStore";
import type { CoreEvent, CoreRequest, CoreResponse } from "./types";

const conflictError: CoreError = { id: "FILE_REVISION_CONFLICT", code: "conflict", message: "바뀌었습니다", details: [] };
const ioError: CoreError = { id: "FILE_WRITE_IO", code: "io", message: "쓰지 못했습니다", details: [] };

/** A disk of documents with revisions; writes can be made to fail or to lose their reply. */
function fakeTarget(opts: { requiresRevision?: boolean; verifiesWrites?: boolean } = {}) {
  const docs = new Map<string, { text: string; revision: number }>();
  const writes: Array<{ path: string; text: string; expected: string | null }> = [];
  let failNext: CoreError | null = null;
  let loseReply = false;
  let gate: Promise<void> | null = null;
  const target: DocumentTarget = {
    requiresRevision: opts.requiresRevision ?? true,
    conflictMessage: "디스크에서 바뀌었습니다",
    windowId: "w1",
    verifiesWrites: opts.verifiesWrites ?? false,
    async read(path) {
      const d = docs.get(path);
      if (!d) throw { id: "FILE_NOT_FOUND", code: "not_found", message: "없습니다", details: [] } satisfies CoreError;
      return { text: d.text, revision: String(d.revision) };
    },
    async write(path, text, expected) {
      if (gate) await gate;
      writes.push({ path, text, expected });
      if (failNext) {
        const e = failNext;
        failNext = null;
        throw e;
      }
      const d = docs.get(path);
      if (d && expected !== null && String(d.revision) !== expected) throw conflictError;
      const revision = (d?.revision ?? 0) + 1;
      docs.set(path, { text, revision });
      if (loseReply) {
        loseReply = false;
        throw ioError;
      }
      return String(revision);
    },
  };
  return {
    target,
    docs,
    writes,
    failNext: (e: CoreError) => (failNext = e),
    loseReply: () => (loseReply = true),
    hold: () => {
      let release!: () => void;
      gate = new Promise<void>((r) => (release = r));
      return () => {
        gate = null;
        release();
      };
    },
  };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

describe("document session", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("saves once, one second after the last keystroke of a burst", async () => {
    const f = fakeTarget();
    f.docs.set("a.md", { text: "", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("a.md");
    for (let t = 0; t < 3000; t += 100) {
      s.setText("x".repeat(t / 100 + 1));
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(f.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(899);
    expect(f.writes).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await flush();
    expect(f.writes).toHaveLength(1);
    expect(s.getSnapshot()).toMatchObject({ status: "saved", dirty: false, revision: "2" });
    s.dispose();
  });

  it("keeps the line separator of the file whatever breaks the editor sends", async () => {
    const f = fakeTarget();
    f.docs.set("crlf.txt", { text: "a\r\nb\r\n", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("crlf.txt");
    expect(s.getSnapshot().lineSeparator).toBe("\r\n");
    s.setText("a\nb\nc\n");
    expect(await s.saveNow()).toBe(true);
    expect(f.docs.get("crlf.txt")!.text).toBe("a\r\nb\r\nc\r\n");
    expect(withLineSeparator("x\ry\r\nz\n", "\n")).toBe("x\ny\nz\n");
    s.dispose();
  });

  it("never saves a file whose revision is unknown", async () => {
    const f = fakeTarget();
    const read = f.target.read;
    f.target.read = async (p) => ({ ...(await read(p)), revision: null });
    f.docs.set("a.md", { text: "old", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("a.md");
    s.setText("new");
    expect(await s.saveNow()).toBe(false);
    expect(f.writes).toHaveLength(0);
    expect(s.getSnapshot().dirty).toBe(true);
    s.dispose();
  });

  it("recognises a storage write that landed though its reply was lost", async () => {
    const f = fakeTarget({ requiresRevision: false, verifiesWrites: true });
    f.docs.set("n", { text: "a", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("n");
    s.setText("b");
    f.loseReply();
    expect(await s.saveNow()).toBe(true);
    expect(s.getSnapshot()).toMatchObject({ status: "saved", conflict: null, error: null, revision: "2" });
    s.dispose();
  });

  it("holds a conflict until reload or overwrite, and overwrite writes over the current revision", async () => {
    const f = fakeTarget();
    f.docs.set("a.md", { text: "base", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("a.md");
    f.docs.set("a.md", { text: "elsewhere", revision: 5 });
    s.setText("mine");
    expect(await s.saveNow()).toBe(false);
    expect(s.getSnapshot().conflict?.code).toBe("conflict");
    expect(s.getSnapshot().text).toBe("mine");
    expect(await s.overwrite()).toBe(true);
    expect(f.docs.get("a.md")).toEqual({ text: "mine", revision: 6 });
    expect(s.getSnapshot()).toMatchObject({ conflict: null, status: "saved", revision: "6" });

    f.docs.set("a.md", { text: "theirs", revision: 9 });
    s.setText("mine again");
    await s.saveNow();
    expect(await s.reload()).toBe(true);
    expect(s.getSnapshot()).toMatchObject({ text: "theirs", revision: "9", dirty: false, conflict: null });
    s.dispose();
  });

  it("keeps the revision an overwrite read, so a save after its failed write goes over that revision", async () => {
    const f = fakeTarget();
    f.docs.set("a.md", { text: "base", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("a.md");
    f.docs.set("a.md", { text: "elsewhere", revision: 5 });
    s.setText("mine");
    await s.saveNow();
    f.failNext(ioError);
    expect(await s.overwrite()).toBe(false);
    expect(s.getSnapshot()).toMatchObject({ revision: "5", error: ioError });
    s.setText("mine, more");
    expect(await s.saveNow()).toBe(true);
    expect(f.docs.get("a.md")).toEqual({ text: "mine, more", revision: 6 });
    s.dispose();
  });

  it("opens another document only after the dirty one saved; a failed save keeps the current one", async () => {
    const f = fakeTarget();
    f.docs.set("a.md", { text: "a", revision: 1 });
    f.docs.set("b.md", { text: "b", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("a.md");
    s.setText("a edited");
    f.failNext(ioError);
    expect(await s.open("b.md")).toBe(false);
    expect(s.getSnapshot()).toMatchObject({ path: "a.md", text: "a edited", dirty: true, error: ioError });
    await s.open("b.md");
    await flush();
    expect(f.docs.get("a.md")!.text).toBe("a edited");
    expect(s.getSnapshot()).toMatchObject({ path: "b.md", text: "b", dirty: false });
    s.dispose();
  });

  it("follows a renamed folder with unsaved text and saves under the new path", async () => {
    const f = fakeTarget();
    f.docs.set("notes/a.md", { text: "a", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("notes/a.md");
    s.setText("typed");
    expect(s.retarget("note", "x")).toBeNull();
    expect(s.retarget("notes", "archive/notes")).toBe("archive/notes/a.md");
    f.docs.set("archive/notes/a.md", f.docs.get("notes/a.md")!);
    expect(await s.saveNow()).toBe(true);
    expect(f.writes.at(-1)).toMatchObject({ path: "archive/notes/a.md", text: "typed", expected: "1" });
    expect(pathWithin("notes/a.md", "")).toBe(true);
    expect(pathWithin("notesx", "notes")).toBe(false);
    s.dispose();
  });

  // a move that lands while a save is written: the document at its new path has the revision the write made
  it.each([
    { what: "with nothing typed after the save", typedAfter: null },
    { what: "with more typed while the save was on its way", typedAfter: "typed, then more" },
  ])("follows a move during a save $what, and the next save goes over the revision written", async ({ typedAfter }) => {
    const f = fakeTarget();
    f.docs.set("a.md", { text: "a", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("a.md");
    s.setText("typed");
    const release = f.hold();
    const saving = s.saveNow();
    await flush();
    // the write lands, then the file moves before its reply is read
    s.retarget("a.md", "sub/a.md");
    if (typedAfter !== null) s.setText(typedAfter);
    release();
    await flush();
    f.docs.set("sub/a.md", f.docs.get("a.md")!);
    f.docs.delete("a.md");
    await saving;
    expect(s.getSnapshot()).toMatchObject({ path: "sub/a.md", revision: "2", conflict: null, dirty: typedAfter !== null });
    s.setText("typed at the new place");
    expect(await s.saveNow()).toBe(true);
    expect(f.writes.at(-1)).toMatchObject({ path: "sub/a.md", text: "typed at the new place", expected: "2" });
    expect(s.getSnapshot()).toMatchObject({ conflict: null, dirty: false, status: "saved" });
    s.dispose();
  });

  it("a document deleted while dirty shows the deleted conflict; overwrite creates it again", async () => {
    const f = fakeTarget();
    f.docs.set("a.md", { text: "a", revision: 3 });
    const s = new DocumentSession(f.target);
    await s.open("a.md");
    s.setText("keep me");
    f.docs.delete("a.md");
    s.removed();
    expect(s.getSnapshot().conflict?.id).toBe("SHELL_EDITOR_ITEM_DELETED");
    expect(await s.saveNow()).toBe(false);
    expect(await s.overwrite()).toBe(true);
    expect(f.writes.at(-1)).toMatchObject({ path: "a.md", text: "keep me", expected: null });
    expect(f.docs.get("a.md")!.text).toBe("keep me");

    const clean = new DocumentSession(f.target);
    await clean.open("a.md");
    clean.removed();
    await flush();
    expect(clean.getSnapshot().path).toBeNull();
    s.dispose();
    clean.dispose();
  });

  it("a save that fails keeps the window's sessions unsaved and the text in place", async () => {
    const f = fakeTarget();
    f.docs.set("a.md", { text: "a", revision: 1 });
    const s = new DocumentSession(f.target);
    await s.open("a.md");
    s.setText("unsaved words");
    f.failNext(ioError);
    expect(await saveWindowDocumentSessions(["w1"])).toBe(false);
    expect(s.getSnapshot()).toMatchObject({ text: "unsaved words", dirty: true, status: "unsaved", error: ioError });
    expect(await saveWindowDocumentSessions(["other"])).toBe(true);
    expect(await saveWindowDocumentSessions(["w1"])).toBe(true);
    s.dispose();
  });

  it("a read overtaken by a newer one changes nothing", async () => {
    const f = fakeTarget();
    f.docs.set("slow.md", { text: "slow", revision: 1 });
    f.docs.set("fast.md", { text: "fast", revision: 1 });
    let releaseSlow!: () => void;
    const read = f.target.read;
    f.target.read = async (p) => {
      if (p === "slow.md") await new Promise<void>((r) => (releaseSlow = r));
      return read(p);
    };
    const s = new DocumentSession(f.target);
    const first = s.load("slow.md");
    await s.load("fast.md");
    releaseSlow();
    expect(await first).toBe(false);
    expect(s.getSnapshot()).toMatchObject({ path: "fast.md", text: "fast" });
    s.dispose();
  });
});

describe("storage document target", () => {
  const storeWith = async (reply: (r: CoreRequest) => CoreResponse | Promise<CoreResponse>) => (await fakeStore({ fallback: reply })).store;

  it("reads Markdown entries, treats a missing collection document as new, refuses other kinds", async () => {
    const ok = storageDocumentTarget(await storeWith(() => ({ op: "storage.get", result: { kind: "md", content: "# hi", revision: "r1", exists: true } })), "w", "notes", true);
    expect(await ok.read("a")).toEqual({ text: "# hi", revision: "r1" });
    const missing = storageDocumentTarget(
      await storeWith(() => {
        throw { id: "STORAGE_DOCUMENT_READ_NOT_FOUND", code: "not_found", message: "없음", details: [] };
      }),
      "w",
      "notes",
      true,
    );
    expect(await missing.read("new")).toEqual({ text: "", revision: null });
    const json = storageDocumentTarget(await storeWith(() => ({ op: "storage.get", result: { kind: "json", content: [], revision: "r", exists: true } })), "w", "notes", false);
    await expect(json.read("notes")).rejects.toMatchObject({ id: "SHELL_FILE_MARKDOWN_STORAGE_INVALID" });
  });
});

describe("shared storage document session", () => {
  // a collection "notes" whose reads wait until the test lets each go
  async function collection() {
    const reads = new Map<string, ReturnType<typeof held<object>>>();
    const core = await fakeStore({
      answers: {
        "storage.get": (r) => {
          const doc = String((r as { doc?: unknown }).doc);
          const read = held<object>();
          reads.set(doc, read);
          return read.promise;
        },
      },
    });
    const answer = (doc: string) => reads.get(doc)?.resolve({ result: { kind: "md", content: "# " + doc, revision: "r-" + doc, exists: true } });
    const moved = (from: string, to: string) =>
      core.emit({ event: "storage.update", window_id: "w", update: { kind: "moved", moved: { bucket_id: "b", entry_id: "notes", from_doc: from, to_doc: to, revision: "r" } } } as CoreEvent);
    return { core, reads, answer, moved };
  }

  it.each([
    { opened: "a.md", after: "b.md", text: "# b.md" },
    { opened: "c.md", after: "c.md", text: "# c.md" },
  ])("a move of a.md to b.md while $opened loads leaves it loaded on $after", async ({ opened, after, text }) => {
    const c = await collection();
    const session = openStorageDocumentSession(c.core.store, "w", "notes", { collection: true });
    void session.open(opened);
    await flush();
    c.moved("a.md", "b.md");
    await flush();
    for (const doc of [...c.reads.keys()]) c.answer(doc);
    await flush();
    expect(session.getSnapshot()).toMatchObject({ path: after, loaded: true, text, error: null });
  });
});
