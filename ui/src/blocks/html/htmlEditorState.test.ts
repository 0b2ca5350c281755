// The review editor's transitions: edits moving between undo and redo, what a finished step clears, and what
// a late answer for another document leaves alone.
import { describe, expect, it } from "vitest";
import type { CoreError } from "../../runtime/errors";
import type { HtmlEdit } from "../html-bridge/edit";
import type { HtmlSelection } from "../html-bridge/main";
import { htmlEditorReducer, initialHtmlEditorState, type HtmlEditorAction, type HtmlEditorState } from "./htmlEditorState";
import { emptyThread } from "./review";

const edit = (after: string): HtmlEdit => ({ kind: "text", n: 2, before: "a", after });
const failure = (source: "save" | "list" | "send" | "load"): HtmlEditorState["error"] => ({ value: { id: "X", message: "m" } as CoreError, source });
const selection = (kind: "element" | "text") => ({ n: 2, text: "a", styles: { color: "red" }, anchor: { kind, selector: "h1", text: "a" } }) as unknown as HtmlSelection;
const run = (from: Partial<HtmlEditorState>, ...actions: HtmlEditorAction[]) => actions.reduce(htmlEditorReducer, { ...initialHtmlEditorState(), ...from });

describe("the HTML review editor's state", () => {
  it("moves edit batches between undo and redo, a new edit dropping what could be redone", () => {
    const [a, b, c] = [[edit("1")], [edit("2")], [edit("3")]];
    const cases: Array<[string, HtmlEditorAction[], HtmlEdit[][], HtmlEdit[][]]> = [
      ["two recorded", [{ type: "recorded", batch: a }, { type: "recorded", batch: b }], [a, b], []],
      ["one undone", [{ type: "recorded", batch: a }, { type: "recorded", batch: b }, { type: "undone" }], [a], [b]],
      ["undone and redone", [{ type: "recorded", batch: a }, { type: "undone" }, { type: "redone" }], [a], []],
      ["a new edit after an undo", [{ type: "recorded", batch: a }, { type: "undone" }, { type: "recorded", batch: c }], [c], []],
      ["nothing to undo or redo", [{ type: "undone" }, { type: "redone" }], [], []],
      ["an empty batch", [{ type: "recorded", batch: a }, { type: "undone" }, { type: "recorded", batch: [] }], [], [a]],
    ];
    for (const [name, actions, undo, redo] of cases) {
      const s = run({}, ...actions);
      expect({ name, undo: s.undo, redo: s.redo }).toEqual({ name, undo, redo });
    }
  });

  it("clears an error only when the step it came from succeeds", () => {
    const cases: Array<[string, Partial<HtmlEditorState>, HtmlEditorAction, HtmlEditorState["error"]]> = [
      ["a failed save with every edit undone", { undo: [[edit("1")]], error: failure("save") }, { type: "undone" }, null],
      ["a failed save with an edit left", { undo: [[edit("1")], [edit("2")]], error: failure("save") }, { type: "undone" }, failure("save")],
      ["a failed list after undoing every edit", { undo: [[edit("1")]], error: failure("list") }, { type: "undone" }, failure("list")],
      ["a list read after a failed one", { error: failure("list") }, { type: "listed", docs: [] }, null],
      ["a list read after a failed save", { error: failure("save") }, { type: "listed", docs: [] }, failure("save")],
      ["a revision loaded after a failed load", { error: failure("load") }, { type: "revisionLoaded", source: "<p>" }, null],
      ["a save after a failed one", { error: failure("save") }, { type: "saved", active: { name: "plan", rev: 2 } }, null],
      ["a sending after a failed one", { error: failure("send") }, { type: "sent", name: "plan", marks: {} }, null],
    ];
    for (const [name, from, action, error] of cases) expect({ name, error: run(from, action).error }).toEqual({ name, error });
  });

  it("keeps a thread read for a document no longer shown out, and forgets a comment's sending once its status is written", () => {
    const thread = { ...emptyThread(), comments: [] };
    expect(run({ active: { name: "plan", rev: 1 } }, { type: "threadRead", name: "other", thread }).thread).toEqual(emptyThread());
    expect(run({ active: { name: "plan", rev: 1 } }, { type: "threadRead", name: "plan", thread }).thread).toBe(thread);
    const sentMarks = { plan: { c1: "r1", c2: "" }, other: { c1: "" } };
    const written = run({ sentMarks }, { type: "threadWritten", name: "plan", thread: null, statusOf: "c1" });
    expect(written.sentMarks).toEqual({ plan: { c2: "" }, other: { c1: "" } });
    expect(run({ sentMarks }, { type: "threadWritten", name: "plan", thread, statusOf: null })).toMatchObject({ sentMarks, thread });
  });

  it("opens the comments of the layout in use when text is selected or a comment opened", () => {
    const start = { faceWide: "props", faceNarrow: null } as const;
    expect(run(start, { type: "selected", selection: selection("text"), narrow: true })).toMatchObject({ faceWide: "props", faceNarrow: "comments" });
    expect(run(start, { type: "selected", selection: selection("text"), narrow: false })).toMatchObject({ faceWide: "comments", faceNarrow: null });
    expect(run(start, { type: "selected", selection: selection("element"), narrow: false })).toMatchObject({ faceWide: "props", faceNarrow: null });
    expect(run(start, { type: "commentOpened", id: "c1", narrow: false })).toMatchObject({ mode: "select", activeComment: "c1", faceWide: "comments" });
    // a style written for an element no longer selected leaves the selection as it is
    const styled = run({ selection: selection("element") }, { type: "selectionStyled", n: 3, styles: { color: "blue" } }, { type: "selectionStyled", n: 2, styles: { opacity: "0.5" } });
    expect(styled.selection?.styles).toEqual({ color: "red", opacity: "0.5" });
  });

  it("shows the waiting revision on confirmation, dropping the unsaved edits", () => {
    const s = run({ active: { name: "plan", rev: 1 }, undo: [[edit("1")]], redo: [[edit("2")]] }, { type: "ask", change: { name: "other", rev: 3 } }, { type: "confirm" });
    expect(s).toMatchObject({ active: { name: "other", rev: 3 }, pendingChange: null, undo: [], redo: [] });
    expect(run({ active: { name: "plan", rev: 1 }, undo: [[edit("1")]] }, { type: "confirm" })).toMatchObject({ active: { name: "plan", rev: 1 }, undo: [[edit("1")]] });
  });
});
