// HTML documents with revisions in app storage, their review threads and the edit records kept on the page.
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import type { PageStore } from "../../runtime/store";
import { isObject } from "../../runtime/types";
import type { HtmlAnchor } from "../html-bridge/anchor";
import type { HtmlEdit } from "../html-bridge/edit";

export interface HtmlDocumentInfo {
  name: string;
  revisions: number[];
}

export type CommentStatus = "needs_agent_review" | "needs_user_reply" | "resolved";

export interface ReviewReply {
  id: string;
  role: "user" | "agent";
  body: string;
  created_at: string;
  rev?: number;
}

export interface ReviewComment {
  id: string;
  rev: number;
  anchor_rev?: number;
  status: CommentStatus;
  anchor: HtmlAnchor;
  comment: string;
  created_at: string;
  resolved_rev: number | null;
  replies: ReviewReply[];
}

export interface RevisionMeta {
  title?: string;
  note?: string;
  author?: string;
  base_rev?: number;
  edits?: EditSummaryEntry[];
}

export interface HtmlReviewThread {
  revisions: Record<string, RevisionMeta>;
  comments: ReviewComment[];
}

export type HtmlThreadChange =
  | { kind: "revision"; rev: number; meta: RevisionMeta }
  | { kind: "add"; comment: ReviewComment }
  | { kind: "delete"; id: string }
  | { kind: "reply"; id: string; reply: ReviewReply }
  | { kind: "status"; id: string; status: CommentStatus; resolved_rev: number | null }
  | { kind: "anchor"; id: string; anchor: HtmlAnchor; anchor_rev: number };

export type EditSummaryEntry =
  | { selector: string; prop: string; before: string; after: string }
  | { selector: string; text: { before: string; after: string } }
  | { selector: string; dom: string };

export const emptyThread = (): HtmlReviewThread => ({ revisions: {}, comments: [] });

const REVISION_KEY = /^([^/]+)\/r([1-9][0-9]*)\.html$/;

export const revisionKey = (name: string, rev: number) => name + "/r" + rev + ".html";
export const threadKey = (name: string) => name + "/thread.json";

/** The documents of an entry with their revision numbers (ascending), sorted by name. */
export function listHtmlDocuments(keys: string[]): HtmlDocumentInfo[] {
  const byName = new Map<string, Set<number>>();
  for (const key of keys) {
    const m = REVISION_KEY.exec(key);
    if (!m) continue;
    const set = byName.get(m[1]) ?? new Set<number>();
    set.add(Number(m[2]));
    byName.set(m[1], set);
  }
  return [...byName.entries()]
    .map(([name, revs]) => ({ name, revisions: [...revs].sort((a, b) => a - b) }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

const isText = (v: unknown): v is string => typeof v === "string";
const optionalText = (v: unknown) => v === undefined || isText(v);
const optionalNumber = (v: unknown) => v === undefined || (typeof v === "number" && Number.isFinite(v));

function validAnchor(a: unknown): boolean {
  if (!isObject(a)) return false;
  if (a.kind !== "element" && a.kind !== "text") return false;
  if (![a.selector, a.path, a.tag, a.text, a.label].every(isText) || !isObject(a.attrs)) return false;
  if (a.kind === "text" && !isObject(a.quote)) return false;
  if (a.quote !== undefined && a.quote !== null && !(isObject(a.quote) && isText(a.quote.exact) && isText(a.quote.prefix) && isText(a.quote.suffix))) return false;
  return true;
}

/** Reads a review thread; anything out of shape is an error naming the document. */
export function parseReviewThread(text: string, name: string): HtmlReviewThread {
  const fail = () => buildError("SHELL_THREAD_READ_INVALID", { name });
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    throw fail();
  }
  if (!isObject(raw)) throw fail();
  const revisions: Record<string, RevisionMeta> = {};
  if (raw.revisions !== undefined) {
    if (!isObject(raw.revisions)) throw fail();
    for (const [rev, meta] of Object.entries(raw.revisions)) {
      if (!isObject(meta) || !optionalText(meta.title) || !optionalText(meta.note)) throw fail();
      revisions[rev] = meta as RevisionMeta;
    }
  }
  const comments: ReviewComment[] = [];
  if (raw.comments !== undefined) {
    if (!Array.isArray(raw.comments)) throw fail();
    for (const c of raw.comments) {
      if (!isObject(c) || !isText(c.id) || !isText(c.comment) || !isText(c.created_at) || !validAnchor(c.anchor)) throw fail();
      if (!optionalNumber(c.rev) || !optionalNumber(c.anchor_rev)) throw fail();
      const replies: ReviewReply[] = [];
      if (c.replies !== undefined) {
        if (!Array.isArray(c.replies)) throw fail();
        for (const r of c.replies) {
          if (!isObject(r) || !isText(r.id) || !isText(r.body) || (r.role !== "user" && r.role !== "agent")) throw fail();
          replies.push(r as unknown as ReviewReply);
        }
      }
      const status: CommentStatus = c.status === "needs_user_reply" || c.status === "resolved" ? c.status : "needs_agent_review";
      comments.push({
        ...(c as unknown as ReviewComment),
        rev: typeof c.rev === "number" ? c.rev : 1,
        status,
        resolved_rev: typeof c.resolved_rev === "number" ? c.resolved_rev : null,
        replies,
      });
    }
  }
  return { revisions, comments };
}

/** The thread after one change (a new object; the old one is left as it was). */
export function applyThreadChange(thread: HtmlReviewThread, change: HtmlThreadChange): HtmlReviewThread {
  const map = (fn: (c: ReviewComment) => ReviewComment) =>
    thread.comments.map((c) => (c.id === (change as { id: string }).id ? fn(c) : c));
  switch (change.kind) {
    case "revision":
      return { ...thread, revisions: { ...thread.revisions, [String(change.rev)]: change.meta } };
    case "add":
      return { ...thread, comments: [...thread.comments, change.comment] };
    case "delete":
      return { ...thread, comments: thread.comments.filter((c) => c.id !== change.id) };
    case "reply":
      return { ...thread, comments: map((c) => ({ ...c, replies: [...c.replies, change.reply], status: "needs_agent_review" })) };
    case "status":
      return { ...thread, comments: map((c) => ({ ...c, status: change.status, resolved_rev: change.resolved_rev })) };
    case "anchor":
      return { ...thread, comments: map((c) => ({ ...c, anchor: change.anchor, anchor_rev: change.anchor_rev })) };
  }
}

type Revision = string;

/** The review thread of a document and the stored revision it was read at (null when it does not exist). */
export async function loadReviewThread(store: PageStore, windowId: string, entry: string, name: string): Promise<{ thread: HtmlReviewThread; revision: Revision | null }> {
  const key = threadKey(name);
  try {
    const list = await store.call({ op: "storage.list", window_id: windowId, entry });
    if (list.op !== "storage.list") throw buildError("SHELL_HTML_COMMENT_LIST_REPLY_INVALID");
    if (!list.result.items.some((item) => item.doc === key)) return { thread: emptyThread(), revision: null };
    const got = await store.call({ op: "storage.get", window_id: windowId, entry, doc: key });
    // the thread is stored as text; what the document holds is the app's own content
    const content = got.op === "storage.get" ? got.result.content : undefined;
    if (!isText(content)) throw buildError("SHELL_HTML_COMMENT_THREAD_REPLY_INVALID");
    return { thread: parseReviewThread(content, name), revision: got.result.revision ?? null };
  } catch (error) {
    const e = toCoreError(error);
    if (e.code === "not_found") return { thread: emptyThread(), revision: null };
    throw e;
  }
}

/** Writes one change on top of the stored thread; a concurrent update is read again and the change re-applied. */
export async function writeReviewChange(store: PageStore, windowId: string, entry: string, name: string, change: HtmlThreadChange): Promise<HtmlReviewThread> {
  for (let attempt = 1; ; attempt++) {
    const { thread, revision } = await loadReviewThread(store, windowId, entry, name);
    const next = applyThreadChange(thread, change);
    try {
      await store.call({ op: "storage.write", window_id: windowId, entry, doc: threadKey(name), content: JSON.stringify(next), expected_revision: revision ?? null });
      return next;
    } catch (error) {
      const e: CoreError = toCoreError(error);
      // a conflict starts again from a fresh load, twice; the third is the core's own conflict, passed on
      if (e.code !== "conflict" || attempt >= 3) throw e;
    }
  }
}

/** Numbers every element 1, 2, 3, … in document order (the root element is 1). */
export function numberElements(doc: Document): number {
  let n = 0;
  for (const el of [doc.documentElement, ...Array.from(doc.documentElement.querySelectorAll("*"))]) el.setAttribute("data-qv-n", String(++n));
  return n;
}

/** The document as text again, without element numbers. */
export function serializeWithoutNumbers(doc: Document): string {
  let head = "";
  const type = doc.doctype;
  if (type) {
    head = "<!DOCTYPE " + type.name;
    if (type.publicId) head += ' PUBLIC "' + type.publicId + '"';
    else if (type.systemId) head += " SYSTEM";
    if (type.systemId) head += ' "' + type.systemId + '"';
    head += ">";
  }
  const clone = doc.documentElement.cloneNode(true) as Element;
  clone.removeAttribute("data-qv-n");
  for (const el of Array.from(clone.querySelectorAll("[data-qv-n]"))) el.removeAttribute("data-qv-n");
  return head + clone.outerHTML;
}

/** One summary entry per edit, oldest first. */
export function summarizeEdits(edits: HtmlEdit[], selectors: Map<number, string>): EditSummaryEntry[] {
  const selectorOf = (n: number) => selectors.get(n) ?? '[data-qv-n="' + n + '"]';
  return edits.map((edit) => {
    if (edit.kind === "style") return { selector: selectorOf(edit.n), prop: edit.prop, before: edit.before, after: edit.after };
    if (edit.kind === "text") return { selector: selectorOf(edit.n), text: { before: edit.before, after: edit.after } };
    if (edit.kind === "insert" && edit.source !== undefined) return { selector: selectorOf(edit.source), dom: "duplicate" };
    return { selector: selectorOf(edit.n), dom: edit.kind };
  });
}

export interface ReviewTextInput {
  appName: string;
  entry: string;
  name: string | null;
  rev: number;
  latest: number;
  selection: { selector: string; text: string } | null;
  edits: EditSummaryEntry[];
  comments: Array<{ comment: ReviewComment; number: number; status: "exact" | "moved" | "orphan" | undefined }>;
  visibleText: string;
}

/** The review as text: for the share view (with details) or for the agent. */
export function buildReviewText(input: ReviewTextInput, includeDetails: boolean): string {
  if (input.name === null) return "[" + input.appName + "]";
  const { name, rev } = input;
  const lines = [
    "[" + input.appName + ": " + name + " - v" + rev + "/" + input.latest + "]",
    "저장: entry " + input.entry + ", " + name + "/r" + rev + ".html, " + name + "/thread.json",
  ];
  if (includeDetails && input.selection) lines.push("고른 요소: " + input.selection.selector + ' "' + input.selection.text + '"');
  if (includeDetails && input.edits.length) {
    lines.push("저장 안 한 수정 " + input.edits.length + "건:");
    for (const e of input.edits) {
      if ("prop" in e) lines.push("- " + e.selector + " " + e.prop + " " + e.before + " → " + e.after);
      else if ("text" in e) lines.push("- " + e.selector + ' 문구 "' + e.text.before + '" → "' + e.text.after + '"');
      else lines.push("- " + e.selector + " " + e.dom);
    }
  }
  const open = input.comments.filter((c) => c.comment.status !== "resolved");
  if (open.length) {
    lines.push("미해결 커멘트 " + open.length + "건:");
    for (const { comment: c, number, status } of open) {
      const anchorRev = c.anchor_rev ?? c.rev;
      const place = status === "orphan" ? "못 찾음" : status === "moved" ? "옮겨 찾음" : "제자리";
      const quoted = c.anchor.quote?.exact || c.anchor.text;
      lines.push(
        "- " + c.id + " #" + number + " [" + (c.status === "needs_agent_review" ? "검토 요청" : "답변 도착") + "] v" + c.rev +
          (anchorRev !== c.rev ? ", 앵커 v" + anchorRev : "") + ", " + place + ": " + c.anchor.label + ' "' + quoted + '": ' + c.comment,
      );
    }
  }
  if (includeDetails && input.visibleText) lines.push(input.visibleText);
  return lines.join("\n");
}
