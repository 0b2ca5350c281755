import { describe, expect, it } from "vitest";
import type { PageStore } from "../../runtime/store";
import { applyThreadChange, buildReviewText, listHtmlDocuments, numberElements, parseReviewThread, serializeWithoutNumbers, summarizeEdits, writeReviewChange, type ReviewComment } from "./review";
import { fakeStore } from "../../testing/fakeStore";

const anchor = { kind: "element", selector: "p", selector_stable: false, path: "body > p", tag: "p", text: "x", attrs: {}, quote: null, label: "p", heading: "", rect: { x: 0, y: 0, w: 0, h: 0, vw: 0 } };
const comment = (over: Record<string, unknown> = {}) => ({ id: "c-1", comment: "고쳐 주세요", created_at: "2026-01-01T00:00:00Z", anchor, ...over });

describe("review storage", () => {
  it("lists only revision keys, grouped by name", () => {
    const keys = ["b/r2.html", "b/r10.html", "a/r1.html", "a/r01.html", "a/r0.html", "x/y/r1.html", "a/thread.json", "a/r1.htm", "b/r1.html"];
    expect(listHtmlDocuments(keys)).toEqual([
      { name: "a", revisions: [1] },
      { name: "b", revisions: [1, 2, 10] },
    ]);
  });

  it("reads threads with defaults and rejects what is out of shape", () => {
    const t = parseReviewThread(JSON.stringify({ comments: [comment({ status: "open" })] }), "doc");
    expect(t.comments[0]).toMatchObject({ status: "needs_agent_review", rev: 1, resolved_rev: null, replies: [] });
    expect(t.revisions).toEqual({});
    for (const bad of [
      "[]",
      "{",
      JSON.stringify({ comments: [comment({ anchor: { ...anchor, kind: "text", quote: undefined } })] }),
      JSON.stringify({ comments: [comment({ replies: [{ id: "r", body: "b", role: "bot" }] })] }),
      JSON.stringify({ revisions: { "1": { title: 3 } } }),
    ]) {
      expect(() => parseReviewThread(bad, "doc")).toThrowError(expect.objectContaining({ id: "SHELL_THREAD_READ_INVALID" }));
    }
  });

  it("a reply reopens a resolved comment", () => {
    const t = parseReviewThread(JSON.stringify({ comments: [comment({ status: "resolved", resolved_rev: 2 })] }), "doc");
    const next = applyThreadChange(t, { kind: "reply", id: "c-1", reply: { id: "r-1", role: "user", body: "아직", created_at: "" } });
    expect(next.comments[0].status).toBe("needs_agent_review");
    expect(t.comments[0].status).toBe("resolved");
  });

  it("re-applies a change on top of the other party's thread after two conflicts", async () => {
    let stored = JSON.stringify({ comments: [comment()] });
    let revision = 1;
    let writes = 0;
    const { store } = await fakeStore({
      fallback: async (req: Record<string, unknown>) => {
        if (req.op === "storage.list") return { op: "storage.list", result: { items: [{ doc: "doc/thread.json" }] } };
        // the core's revisions are texts
        if (req.op === "storage.get") return { op: "storage.get", result: { content: stored, revision: String(revision) } };
        writes += 1;
        if (writes <= 2) {
          // someone else writes first
          stored = JSON.stringify({ comments: [comment(), comment({ id: "c-agent" + writes })] });
          revision += 1;
          throw { id: "STORAGE_WRITE_CONFLICT", code: "conflict", message: "conflict", details: [] };
        }
        expect(req.expected_revision).toBe(String(revision));
        stored = req.content as string;
        return { op: "storage.write", result: { revision: ++revision } };
      },
    });
    const out = await writeReviewChange(store, "w", "reports", "doc", { kind: "delete", id: "c-1" });
    expect(out.comments.map((c) => c.id)).toEqual(["c-agent2"]);
    expect(JSON.parse(stored).comments.map((c: ReviewComment) => c.id)).toEqual(["c-agent2"]);
    expect(writes).toBe(3);
  });

  it.each([
    ["a third conflict is passed on as the core gave it", { id: "STORAGE_WRITE_CONFLICT", code: "conflict" }, "STORAGE_WRITE_CONFLICT", 3],
    ["any other failure is passed on at once", { id: "STORAGE_WRITE_FAILED", code: "io" }, "STORAGE_WRITE_FAILED", 1],
  ])("%s", async (_name, failure, id, tries) => {
    let writes = 0;
    const { store } = await fakeStore({
      fallback: async (req: Record<string, unknown>) => {
        if (req.op === "storage.list") return { op: "storage.list", result: { items: [{ doc: "doc/thread.json" }] } };
        if (req.op === "storage.get") return { op: "storage.get", result: { content: JSON.stringify({ comments: [comment()] }), revision: writes + 1 } };
        writes += 1;
        throw { ...failure, message: "failed", details: [] };
      },
    });
    await expect(writeReviewChange(store, "w", "reports", "doc", { kind: "delete", id: "c-1" })).rejects.toMatchObject({ id });
    expect(writes).toBe(tries);
  });

  it("numbers elements in document order and writes the document back without the numbers", () => {
    const doc = new DOMParser().parseFromString('<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd"><p>a<b>b</b></p>', "text/html");
    expect(numberElements(doc)).toBe(5);
    expect(doc.querySelector("b")!.getAttribute("data-qv-n")).toBe("5");
    expect(serializeWithoutNumbers(doc)).toBe(
      '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd"><html><head></head><body><p>a<b>b</b></p></body></html>',
    );
  });

  it("summarises edits and writes the review text", () => {
    const edits = summarizeEdits(
      [
        { kind: "style", n: 3, prop: "color", before: "", after: "red" },
        { kind: "insert", n: 9, parent: 2, next: null, html: "<p></p>", source: 3 },
        { kind: "remove", n: 4, parent: 2, next: null, html: "<i></i>" },
      ],
      new Map([[3, "#title"]]),
    );
    expect(edits).toEqual([
      { selector: "#title", prop: "color", before: "", after: "red" },
      { selector: "#title", dom: "duplicate" },
      { selector: '[data-qv-n="4"]', dom: "remove" },
    ]);
    const c = parseReviewThread(JSON.stringify({ comments: [comment({ rev: 2, anchor_rev: 0 }), comment({ id: "c-2", status: "resolved" })] }), "d").comments;
    const text = buildReviewText(
      { appName: "시안", entry: "reports", name: "plan", rev: 2, latest: 3, selection: null, edits, comments: c.map((comment, i) => ({ comment, number: i + 1, status: "moved" as const })), visibleText: "본문" },
      false,
    );
    expect(text).toBe(
      "[시안: plan - v2/3]\n저장: entry reports, plan/r2.html, plan/thread.json\n미해결 커멘트 1건:\n- c-1 #1 [검토 요청] v2, 앵커 v0, 옮겨 찾음: p \"x\": 고쳐 주세요",
    );
  });
});
