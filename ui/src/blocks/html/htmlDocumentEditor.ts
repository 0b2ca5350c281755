// The review editor behind the document form of "html_view": HTML documents with revisions in app storage,
// reviewed in place — view and select modes, comments pinned on elements or quoted text, direct edits with
// undo and redo, saved as a new revision.
import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import { sendToMessageApp, useDefaultMessageApp } from "../../runtime/messageApps";
import { patchWindowState, useStoreSelector, useWindowShown, useWindowStateValue } from "../../runtime/store";
import { isObject } from "../../runtime/types";
import { linkKeyOf } from "../../runtime/windowData";
import { type AppWindowContext, type BlockOf } from "../block";
import type { AnchorStatus } from "../html-bridge/anchor";
import { applyEdit, invertEdit, type HtmlEdit } from "../html-bridge/edit";
import { findNumber, numberOf } from "../html-bridge/identity";
import type { HtmlSelection } from "../html-bridge/main";
import { type FrameMessage } from "./frameChannel";
import { htmlViewSource, sanitizeHtmlFragment } from "./frameDocument";
import { layoutFlags, useElementWidth } from "./layout";
import { buildReviewText, emptyThread, listHtmlDocuments, loadReviewThread, numberElements, revisionKey, serializeWithoutNumbers, summarizeEdits, threadKey, writeReviewChange, type HtmlDocumentInfo, type HtmlReviewThread, type HtmlThreadChange, type ReviewComment } from "./review";

type ErrorSource = "list" | "thread" | "load" | "write" | "save" | "send" | "state";
type Mode = "view" | "select";
export type Face = "comments" | "props" | null;

const lastReplyId = (c: ReviewComment) => c.replies.at(-1)?.id ?? "";

function stateKeyOf(slot: unknown, field: "state" | "set_state"): string | null {
  return isObject(slot) && typeof slot[field] === "string" ? (slot[field] as string) : null;
}

function appName(context: AppWindowContext): string {
  const name = context.definition.name;
  return typeof name === "string" && name ? name : "HTML 보기";
}

interface ThreadSerials {
  started: number;
  shown: number;
}

/** Whether the thread of the load or write numbered `serial` may be shown: nothing started later was shown. */
function landsLast(serials: ThreadSerials, serial: number): boolean {
  if (serial < serials.shown) return false;
  serials.shown = serial;
  return true;
}

/** The review editor's state and operations for one block. */
interface EditsContext {
  post: (m: FrameMessage) => void;
  pageCopy: RefObject<Document | null>;
  frame: RefObject<HTMLIFrameElement | null>;
  locked: boolean;
  selection: HtmlSelection | null;
  setSelection: Dispatch<SetStateAction<HtmlSelection | null>>;
  undo: HtmlEdit[][];
  setUndo: Dispatch<SetStateAction<HtmlEdit[][]>>;
  redo: HtmlEdit[][];
  setRedo: Dispatch<SetStateAction<HtmlEdit[][]>>;
  setErrorState: Dispatch<SetStateAction<{ value: CoreError; source: ErrorSource } | null>>;
}

/**
 * Edits of the shown revision: applied to the page's copy and sent to the frame (style edits once a frame),
 * recorded for undo and redo; the frame's editing keys, and the property rail's style and text edits.
 */
function useHtmlEdits(c: EditsContext) {
  const { post, pageCopy, frame, locked, selection, setSelection, undo, setUndo, redo, setRedo, setErrorState } = c;
  const styleQueue = useRef(new Map<string, HtmlEdit>());
  const flushFrame = useRef(0);
  const flushStyles = useCallback(() => {
    for (const edit of styleQueue.current.values()) post({ type: "qv-html-edit", edit });
    styleQueue.current.clear();
  }, [post]);
  const postEdit = useCallback(
    (edit: HtmlEdit) => {
      if (edit.kind === "style") {
        styleQueue.current.set(edit.n + "\u0000" + edit.prop, edit);
        return;
      }
      flushStyles();
      post({ type: "qv-html-edit", edit: edit.kind === "insert" ? { ...edit, html: sanitizeHtmlFragment(edit.html) } : edit });
    },
    [post, flushStyles],
  );
  const afterEdits = useCallback(() => {
    if (flushFrame.current) return;
    flushFrame.current = requestAnimationFrame(() => {
      flushFrame.current = 0;
      flushStyles();
      post({ type: "qv-html-refresh-selection" });
    });
  }, [flushStyles, post]);

  const record = useCallback(
    (batch: HtmlEdit[]) => {
      const doc = pageCopy.current;
      if (locked || !doc || batch.length === 0) return;
      for (const edit of batch) {
        applyEdit(doc, edit);
        postEdit(edit);
      }
      setUndo((u) => [...u, batch]);
      setRedo([]);
      afterEdits();
    },
    [locked, postEdit, afterEdits, pageCopy, setUndo, setRedo],
  );
  const undoEdit = useCallback(() => {
    const doc = pageCopy.current;
    if (locked || !doc || undo.length === 0) return;
    const batch = undo[undo.length - 1];
    for (const edit of [...batch].reverse().map(invertEdit)) {
      applyEdit(doc, edit);
      postEdit(edit);
    }
    afterEdits();
    setUndo(undo.slice(0, -1));
    setRedo((r) => [...r, batch]);
    if (undo.length === 1) setErrorState((e) => (e?.source === "save" ? null : e));
  }, [locked, undo, postEdit, afterEdits, pageCopy, setUndo, setRedo, setErrorState]);
  const redoEdit = useCallback(() => {
    const doc = pageCopy.current;
    if (locked || !doc || redo.length === 0) return;
    const batch = redo[redo.length - 1];
    for (const edit of batch) {
      applyEdit(doc, edit);
      postEdit(edit);
    }
    afterEdits();
    setRedo(redo.slice(0, -1));
    setUndo((u) => [...u, batch]);
  }, [locked, redo, postEdit, afterEdits, pageCopy, setUndo, setRedo]);

  const keyAction = useCallback(
    (key: string, shift: boolean, alt: boolean, ctrl: boolean) => {
      if (locked) return;
      if (ctrl && key === "z") return shift ? redoEdit() : undoEdit();
      if (ctrl && key === "y") return redoEdit();
      if (key === "Escape") return post({ type: "qv-html-select-number", n: null });
      const doc = pageCopy.current;
      if (!selection || !doc) return;
      const el = findNumber(doc, selection.n);
      if (!el) return;
      const isBody = el === doc.body;
      const isText = selection.anchor.kind === "text";
      if (isBody && (shift && key === "Enter" || key === "Tab" || key === "Delete" || key === "Backspace" || alt || ctrl)) return;
      const selectNumber = (target: Element | null) => {
        const n = numberOf(target);
        if (n !== null) post({ type: "qv-html-select-number", n });
      };
      if (key === "Enter") return selectNumber(shift ? el.parentElement : el.firstElementChild);
      if (key === "Tab") return selectNumber(shift ? el.previousElementSibling : el.nextElementSibling);
      if (isText) return;
      const parent = numberOf(el.parentElement);
      if (parent === null) return;
      const next = numberOf(el.nextElementSibling);
      if (key === "Delete" || key === "Backspace") {
        record([{ kind: "remove", n: selection.n, parent, next, html: el.outerHTML }]);
        post({ type: "qv-html-select-number", n: null });
        frame.current?.focus();
        return;
      }
      if (ctrl && key === "d") {
        let highest = 0;
        for (const e of Array.from(doc.querySelectorAll("[data-qv-n]"))) highest = Math.max(highest, numberOf(e) ?? 0);
        const clone = el.cloneNode(true) as Element;
        for (const e of [clone, ...Array.from(clone.querySelectorAll("*"))]) e.setAttribute("data-qv-n", String(++highest));
        record([{ kind: "insert", n: numberOf(clone)!, parent, next, html: clone.outerHTML, source: selection.n }]);
        return;
      }
      if (alt && key === "ArrowUp" && el.previousElementSibling) {
        record([{ kind: "move", n: selection.n, parent, next_before: next, next_after: numberOf(el.previousElementSibling) }]);
        return;
      }
      if (alt && key === "ArrowDown" && el.nextElementSibling) {
        record([{ kind: "move", n: selection.n, parent, next_before: next, next_after: numberOf(el.nextElementSibling.nextElementSibling) }]);
      }
    },
    [locked, selection, post, record, undoEdit, redoEdit, pageCopy, frame],
  );

  // ---- style and text edits from the property rail ----
  const inlineValue = useCallback(
    (n: number, prop: string) => {
      const el = pageCopy.current ? findNumber(pageCopy.current, n) : null;
      return el && "style" in el ? (el as HTMLElement).style.getPropertyValue(prop) : "";
    },
    [pageCopy],
  );
  /** Shows a value in the frame without recording it; null shows the recorded one again. */
  const previewStyle = useCallback(
    (prop: string, value: string | null) => {
      if (locked || !selection) return;
      const before = inlineValue(selection.n, prop);
      postEdit({ kind: "style", n: selection.n, prop, before, after: value ?? before });
      afterEdits();
    },
    [locked, selection, postEdit, afterEdits, inlineValue],
  );
  const editStyle = useCallback(
    (prop: string, value: string) => {
      if (locked || !selection) return;
      const n = selection.n;
      const before = inlineValue(n, prop);
      if (before === value) {
        // a preview may have shown another value: put the recorded one back
        postEdit({ kind: "style", n, prop, before, after: before });
        afterEdits();
        return;
      }
      const batch: HtmlEdit[] = [];
      const borderStyle = selection.styles["border-style"] ?? "";
      if (prop === "border-width" && parseFloat(value) > 0 && borderStyle.includes("none")) {
        batch.push({ kind: "style", n, prop: "border-style", before: inlineValue(n, "border-style"), after: borderStyle.replace(/none/g, "solid") });
      }
      batch.push({ kind: "style", n, prop, before, after: value });
      record(batch);
      setSelection((s) => (s && s.n === n ? { ...s, styles: { ...s.styles, ...Object.fromEntries(batch.map((e) => [(e as { prop: string }).prop, (e as { after: string }).after])) } } : s));
    },
    [locked, selection, postEdit, afterEdits, record, inlineValue, setSelection],
  );
  const editText = useCallback(
    (text: string) => {
      if (locked || !selection || selection.hasChildren || text === selection.text) return;
      record([{ kind: "text", n: selection.n, before: selection.text, after: text }]);
      setSelection((s) => (s && s.n === selection.n ? { ...s, text } : s));
    },
    [locked, selection, record, setSelection],
  );

  return { flushStyles, record, undoEdit, redoEdit, keyAction, inlineValue, previewStyle, editStyle, editText };
}

type Active = { name: string; rev: number };

interface DocumentList {
  store: AppWindowContext["store"];
  windowId: string;
  entry: string;
  ctx: { store: AppWindowContext["store"]; windowId: string };
  active: Active | null;
  setActive: Dispatch<SetStateAction<Active | null>>;
  setDocs: Dispatch<SetStateAction<HtmlDocumentInfo[]>>;
  setLoaded: Dispatch<SetStateAction<boolean>>;
  setThread: Dispatch<SetStateAction<HtmlReviewThread>>;
  setError: (value: unknown, source: ErrorSource) => void;
  setErrorState: Dispatch<SetStateAction<{ value: CoreError; source: ErrorSource } | null>>;
  threadSerial: RefObject<ThreadSerials>;
  cache: RefObject<Map<string, string>>;
}

/**
 * The entry's documents and the shown document's thread, read at the start, when the window is shown again,
 * after linking to another server, and on storage events (a hidden window leaves them alone).
 */
function useDocumentList(c: DocumentList) {
  const { store, windowId, entry, ctx, active, setActive, setDocs, setLoaded, setThread, setError, setErrorState, threadSerial, cache } = c;
  const fetchList = useCallback(async () => {
    try {
      const reply = await store.call({ op: "storage.list", window_id: windowId, entry });
      const result = isObject(reply.result) ? reply.result : null;
      if (reply.op !== "storage.list" || !result || !Array.isArray(result.items)) throw buildError("SHELL_HTML_COMMENT_LIST_REPLY_INVALID");
      const keys = result.items.flatMap((item) => (isObject(item) && typeof item.doc === "string" ? [item.doc] : []));
      setDocs(listHtmlDocuments(keys));
      setLoaded(true);
      setErrorState((e) => (e?.source === "list" ? null : e));
    } catch (e) {
      setLoaded(true);
      setError(e, "list");
    }
  }, [store, windowId, entry, setError, setDocs, setLoaded, setErrorState]);

  const refreshThread = useCallback(
    async (name: string) => {
      const serial = ++threadSerial.current.started;
      try {
        const { thread: t } = await loadReviewThread(store, windowId, entry, name);
        if (!landsLast(threadSerial.current, serial)) return;
        setActive((a) => {
          if (a?.name === name) setThread(t);
          return a;
        });
      } catch (e) {
        if (serial >= threadSerial.current.shown) setError(e, "thread");
      }
    },
    [store, windowId, entry, setError, threadSerial, setActive, setThread],
  );

  useEffect(() => {
    void fetchList();
  }, [fetchList]);
  const activeName = active?.name ?? null;
  const activeNameRef = useRef(activeName);
  activeNameRef.current = activeName;
  // A hidden window leaves storage events alone; once shown again it reads the list and the thread anew.
  const shown = useWindowShown(ctx);
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const reloadShown = useCallback(() => {
    void fetchList();
    if (activeNameRef.current) void refreshThread(activeNameRef.current);
  }, [fetchList, refreshThread]);
  const wasShown = useRef(shown);
  useEffect(() => {
    const before = wasShown.current;
    wasShown.current = shown;
    if (shown && !before) reloadShown();
  }, [shown, reloadShown]);
  // Linked to another server: its storage holds other documents (a hidden window reads them once shown).
  const linkKey = useStoreSelector(store, (s) => linkKeyOf(s));
  const lastLink = useRef(linkKey);
  useEffect(() => {
    if (linkKey === null || linkKey === lastLink.current) return;
    const before = lastLink.current;
    lastLink.current = linkKey;
    if (before === null) return;
    cache.current.clear();
    if (shownRef.current) reloadShown();
  }, [linkKey, reloadShown, cache]);
  useEffect(() => {
    const prefixEnds = (key: string, tail: string) => key === tail || key.endsWith("/" + tail);
    return store.subscribeEvents((event) => {
      if (event.event !== "storage.update" || event.window_id !== windowId) return;
      const update = event.update;
      if (update.kind === "snapshot") cache.current.clear();
      if (!shownRef.current) return;
      if (update.kind === "snapshot") {
        void fetchList();
        if (activeName) void refreshThread(activeName);
        return;
      }
      const item = update.kind === "changed" ? update.changed.item : null;
      if (!item || item.entry_id !== entry) return;
      if (/\/r[1-9][0-9]*\.html$/.test(item.key)) void fetchList();
      if (activeName && prefixEnds(item.key, threadKey(activeName))) void refreshThread(activeName);
    });
  }, [store, windowId, entry, fetchList, refreshThread, activeName, cache]);
  return { fetchList, refreshThread };
}

interface RevisionLoad {
  active: Active | null;
  loadSerial: number;
  store: AppWindowContext["store"];
  windowId: string;
  entry: string;
  pageCopy: RefObject<Document | null>;
  cache: RefObject<Map<string, string>>;
  selectors: RefObject<Map<number, string>>;
  refreshThread: (name: string) => Promise<void>;
  setSource: Dispatch<SetStateAction<string>>;
  setSelection: Dispatch<SetStateAction<HtmlSelection | null>>;
  setResults: Dispatch<SetStateAction<Record<string, AnchorStatus>>>;
  setVisibleText: Dispatch<SetStateAction<string>>;
  setUndo: Dispatch<SetStateAction<HtmlEdit[][]>>;
  setRedo: Dispatch<SetStateAction<HtmlEdit[][]>>;
  setError: (value: unknown, source: ErrorSource) => void;
  setErrorState: Dispatch<SetStateAction<{ value: CoreError; source: ErrorSource } | null>>;
}

/** Loading the shown revision (from the cache when it was read before) into the page's copy, numbered, and the frame's source made from it; what belonged to the revision before starts afresh. */
function useRevisionLoad(c: RevisionLoad) {
  const { active, loadSerial, store, windowId, entry, pageCopy, cache, selectors, refreshThread, setSource, setSelection, setResults, setVisibleText, setUndo, setRedo, setError, setErrorState } = c;
  useEffect(() => {
    if (!active) {
      setSource("");
      pageCopy.current = null;
      return;
    }
    let stale = false;
    setSelection(null);
    setResults({});
    setVisibleText("");
    setUndo([]);
    setRedo([]);
    selectors.current.clear();
    pageCopy.current = null;
    setSource("");
    void refreshThread(active.name);
    const key = revisionKey(active.name, active.rev);
    (async () => {
      let text = cache.current.get(key);
      if (text === undefined) {
        const reply = await store.call({ op: "storage.get", window_id: windowId, entry, doc: key });
        const content = isObject(reply.result) ? reply.result.content : undefined;
        if (reply.op !== "storage.get" || typeof content !== "string") throw buildError("SHELL_HTML_REVISION_REPLY_INVALID");
        text = content;
        cache.current.set(key, text);
      }
      if (stale) return;
      const doc = new DOMParser().parseFromString(text, "text/html");
      numberElements(doc);
      pageCopy.current = doc;
      setSource(htmlViewSource(doc.documentElement.outerHTML));
      setErrorState((e) => (e?.source === "load" ? null : e));
    })().catch((e) => {
      if (!stale) setError(e, "load");
    });
    return () => {
      stale = true;
    };
  }, [active?.name, active?.rev, loadSerial]); // eslint-disable-line react-hooks/exhaustive-deps -- a revision is loaded again only when its name or number changes, or on a reload
}

interface ChosenRevision {
  docs: HtmlDocumentInfo[];
  loaded: boolean;
  locked: boolean;
  dirty: boolean;
  active: Active | null;
  setActive: Dispatch<SetStateAction<Active | null>>;
  selectedDoc: unknown;
  selectedRev: unknown;
  setPendingChange: Dispatch<SetStateAction<Active | null>>;
  lastLatest: RefObject<number | null>;
  writeState: (name: string, rev: number | null) => void;
  onRevKey: string | null;
}

/**
 * The shown document and revision follow the list and the window state's choice: the named document or the
 * one shown, its chosen revision or its newest (which a newer one replaces while no edit is unsaved); with
 * unsaved edits another document waits for a confirmation.
 */
function useChosenRevision(c: ChosenRevision) {
  const { docs, loaded, locked, dirty, active, setActive, selectedDoc, selectedRev, setPendingChange, lastLatest, writeState, onRevKey } = c;
  useEffect(() => {
    if (locked || !loaded) return;
    if (docs.length === 0) {
      if (!dirty) setActive(null);
      return;
    }
    const named = typeof selectedDoc === "string" ? docs.find((d) => d.name === selectedDoc) : undefined;
    const doc = named ?? docs.find((d) => d.name === active?.name) ?? docs[0];
    const newest = doc.revisions.at(-1)!;
    if (!active || active.name !== doc.name) {
      if (active && dirty) {
        setPendingChange({ name: doc.name, rev: newest });
        return;
      }
      const wanted = typeof selectedRev === "number" && doc.revisions.includes(selectedRev) ? selectedRev : newest;
      setActive({ name: doc.name, rev: wanted });
      lastLatest.current = newest;
      if (selectedDoc === undefined || selectedDoc === null) writeState(doc.name, typeof selectedRev === "number" ? wanted : null);
      return;
    }
    const wanted = typeof selectedRev === "number" && doc.revisions.includes(selectedRev) ? selectedRev : null;
    if (wanted !== null && wanted !== active.rev && !dirty) setActive({ name: doc.name, rev: wanted });
    else if (wanted === null && active.rev === lastLatest.current && newest !== active.rev && !dirty) {
      setActive({ name: doc.name, rev: newest });
      if (typeof selectedRev === "number" && onRevKey) writeState(doc.name, null);
    }
    lastLatest.current = newest;
  }, [docs, loaded, selectedDoc, selectedRev, locked]); // eslint-disable-line react-hooks/exhaustive-deps -- follows the list and the chosen revision; the shown revision and the edit state it reads must not run it again
}

interface RevisionSaving {
  pageCopy: RefObject<Document | null>;
  saving: boolean;
  setSaving: Dispatch<SetStateAction<boolean>>;
  active: Active | null;
  setActive: Dispatch<SetStateAction<Active | null>>;
  latest: number | null;
  latestOf: (name: string | undefined) => number | null;
  dirty: boolean;
  locked: boolean;
  unfinished: { name: string; rev: number; change: HtmlThreadChange } | null;
  setUnfinished: Dispatch<SetStateAction<{ name: string; rev: number; change: HtmlThreadChange } | null>>;
  undo: HtmlEdit[][];
  setUndo: Dispatch<SetStateAction<HtmlEdit[][]>>;
  setRedo: Dispatch<SetStateAction<HtmlEdit[][]>>;
  post: (m: FrameMessage) => void;
  flushStyles: () => void;
  store: AppWindowContext["store"];
  windowId: string;
  entry: string;
  cache: RefObject<Map<string, string>>;
  selectors: RefObject<Map<number, string>>;
  lastLatest: RefObject<number | null>;
  writeState: (name: string, rev: number | null) => void;
  selectedRev: unknown;
  fetchList: () => Promise<void>;
  setError: (value: unknown, source: ErrorSource) => void;
  setErrorState: Dispatch<SetStateAction<{ value: CoreError; source: ErrorSource } | null>>;
  pendingChange: Active | null;
  setPendingChange: Dispatch<SetStateAction<Active | null>>;
}

/**
 * Saving the edits as the next revision (its text stored, then its entry in the thread; a save that stopped
 * between the two finishes the second), and choosing another revision, which waits for a confirmation while
 * edits are unsaved.
 */
function useRevisionSaving(c: RevisionSaving) {
  const { pageCopy, saving, setSaving, active, setActive, latest, latestOf, dirty, locked, unfinished, setUnfinished, undo, setUndo, setRedo, post, flushStyles, store, windowId, entry, cache, selectors, lastLatest, writeState, selectedRev, fetchList, setError, setErrorState, pendingChange, setPendingChange } = c;
  const saveRevision = useCallback(async () => {
    const doc = pageCopy.current;
    if (saving || !active || latest === null || (!dirty && !unfinished)) return;
    setSaving(true);
    post({ type: "qv-html-lock", locked: true });
    flushStyles();
    let pendingSave = unfinished;
    try {
      if (!pendingSave) {
        if (!doc) return;
        const rev = latest + 1;
        const text = serializeWithoutNumbers(doc);
        const edits = summarizeEdits(undo.flat(), selectors.current);
        await store.call({ op: "storage.write", window_id: windowId, entry, doc: revisionKey(active.name, rev), content: text, expected_revision: null });
        cache.current.set(revisionKey(active.name, rev), text);
        pendingSave = { name: active.name, rev, change: { kind: "revision", rev, meta: { title: "직접 수정 " + undo.length + "건", author: "user", base_rev: active.rev, edits } } };
        setUnfinished(pendingSave);
      }
      await writeReviewChange(store, windowId, entry, pendingSave.name, pendingSave.change);
      setUnfinished(null);
      setUndo([]);
      setRedo([]);
      lastLatest.current = pendingSave.rev;
      setActive({ name: pendingSave.name, rev: pendingSave.rev });
      writeState(pendingSave.name, typeof selectedRev === "number" ? pendingSave.rev : null);
      setErrorState((e) => (e?.source === "save" ? null : e));
      void fetchList();
    } catch (e) {
      setError(e, "save");
    } finally {
      setSaving(false);
    }
  }, [saving, active, latest, dirty, unfinished, undo, post, flushStyles, store, windowId, entry, writeState, selectedRev, fetchList, setError, pageCopy, setSaving, setUnfinished, cache, selectors, setUndo, setRedo, lastLatest, setActive, setErrorState]);

  const choose = useCallback(
    (name: string, rev: number) => {
      if (locked || (active?.name === name && active.rev === rev)) return;
      if (dirty) {
        setPendingChange({ name, rev });
        return;
      }
      lastLatest.current = latestOf(name);
      setActive({ name, rev });
      writeState(name, rev === latestOf(name) ? null : rev);
    },
    [locked, active, dirty, writeState, latestOf, setPendingChange, lastLatest, setActive],
  );
  const confirmChange = useCallback(() => {
    if (!pendingChange) return;
    setUndo([]);
    setRedo([]);
    lastLatest.current = latestOf(pendingChange.name);
    setActive(pendingChange);
    writeState(pendingChange.name, pendingChange.rev === latestOf(pendingChange.name) ? null : pendingChange.rev);
    setPendingChange(null);
  }, [pendingChange, writeState, latestOf, setUndo, setRedo, lastLatest, setActive, setPendingChange]);

  return { saveRevision, choose, confirmChange };
}

interface ReviewSending {
  messageApp: ReturnType<typeof useDefaultMessageApp>;
  active: { name: string; rev: number } | null;
  comments: ReviewComment[];
  sentMarks: Record<string, Record<string, string>>;
  setSentMarks: Dispatch<SetStateAction<Record<string, Record<string, string>>>>;
  store: AppWindowContext["store"];
  windowId: string;
  share: (details: boolean) => string;
  setError: (value: unknown, source: ErrorSource) => void;
  setErrorState: Dispatch<SetStateAction<{ value: CoreError; source: ErrorSource } | null>>;
}

/** Sending the comments that wait for the agent to the message app; each is marked sent until a reply comes. */
function useReviewSending(c: ReviewSending) {
  const { messageApp, active, comments, sentMarks, setSentMarks, store, windowId, share, setError, setErrorState } = c;
  const [sending, setSending] = useState(false);
  const reviewComments = useMemo(() => comments.filter((c) => c.status === "needs_agent_review"), [comments]);
  const marks = (active && sentMarks[active.name]) || {};
  const unsentCount = reviewComments.filter((c) => marks[c.id] !== lastReplyId(c)).length;
  const hasUnsentReview = unsentCount > 0;
  const sentReview = reviewComments.length > 0 && !hasUnsentReview;
  const sendAgent = useCallback(async () => {
    if (!messageApp || !active || !hasUnsentReview || sending) return;
    setSending(true);
    try {
      await sendToMessageApp({ store, fromWindowId: windowId, requestId: crypto.randomUUID(), text: share(false) });
      const name = active.name;
      setSentMarks((m) => ({ ...m, [name]: { ...(m[name] ?? {}), ...Object.fromEntries(reviewComments.map((c) => [c.id, lastReplyId(c)])) } }));
      setErrorState((e) => (e?.source === "send" ? null : e));
    } catch (e) {
      setError(e, "send");
    } finally {
      setSending(false);
    }
  }, [messageApp, active, hasUnsentReview, sending, store, windowId, share, reviewComments, setError, setSentMarks, setErrorState]);

  return { sending, sentReview, hasUnsentReview, unsentCount, reviewComments, sendAgent };
}

interface ReviewComments {
  active: Active | null;
  selection: HtmlSelection | null;
  dirty: boolean;
  store: AppWindowContext["store"];
  windowId: string;
  entry: string;
  threadSerial: RefObject<ThreadSerials>;
  setThread: Dispatch<SetStateAction<HtmlReviewThread>>;
  setSentMarks: Dispatch<SetStateAction<Record<string, Record<string, string>>>>;
  setError: (value: unknown, source: ErrorSource) => void;
  setModeState: Dispatch<SetStateAction<Mode>>;
  setActiveComment: Dispatch<SetStateAction<string | null>>;
  setFace: (f: Face) => void;
  post: (m: FrameMessage) => void;
  root: RefObject<HTMLElement | null>;
}

/** The shown document's comments: writing a change of its thread, adding a comment on the selection, opening one. */
function useReviewComments(c: ReviewComments) {
  const { active, selection, dirty, store, windowId, entry, threadSerial, setThread, setSentMarks, setError, setModeState, setActiveComment, setFace, post, root } = c;
  const [writing, setWriting] = useState(false);
  const writeChange = useCallback(
    async (change: HtmlThreadChange) => {
      if (!active) return false;
      setWriting(true);
      const serial = ++threadSerial.current.started;
      try {
        const t = await writeReviewChange(store, windowId, entry, active.name, change);
        if (landsLast(threadSerial.current, serial)) setThread(t);
        if (change.kind === "status") {
          setSentMarks((m) => {
            const marks = { ...(m[active.name] ?? {}) };
            delete marks[change.id];
            return { ...m, [active.name]: marks };
          });
        }
        return true;
      } catch (e) {
        setError(e, "write");
        return false;
      } finally {
        setWriting(false);
      }
    },
    [active, store, windowId, entry, setError, threadSerial, setThread, setSentMarks],
  );
  const addComment = useCallback(
    async (text: string) => {
      if (!active || !selection || !text.trim()) return false;
      const comment: ReviewComment = {
        id: "c-" + crypto.randomUUID(),
        rev: active.rev,
        anchor_rev: dirty ? 0 : active.rev,
        status: "needs_agent_review",
        anchor: selection.anchor,
        comment: text.trim(),
        created_at: new Date().toISOString(),
        resolved_rev: null,
        replies: [],
      };
      return writeChange({ kind: "add", comment });
    },
    [active, selection, dirty, writeChange],
  );
  const openComment = useCallback(
    (id: string) => {
      setModeState("select");
      setActiveComment(id);
      setFace("comments");
      post({ type: "qv-html-focus-comment", id });
      requestAnimationFrame(() => {
        const card = root.current?.querySelector<HTMLElement>(`[data-qv-comment-id="${CSS.escape(id)}"]`);
        card?.scrollIntoView?.({ block: "nearest" });
        // The card's target takes the focus unless it is already inside the open card (its reply box).
        if (card && !card.contains(document.activeElement)) card.querySelector<HTMLElement>(".qv-html-comment-target")?.focus({ preventScroll: true });
      });
    },
    [post, setFace, setModeState, setActiveComment, root],
  );

  return { writing, writeChange, addComment, openComment };
}

export function useHtmlDocumentEditor(block: BlockOf<"html_view">, context: AppWindowContext) {
  const { store } = context;
  const windowId = context.window.id;
  const entry = isObject(block.document) && typeof block.document.entry === "string" ? block.document.entry : "";
  const docKey = stateKeyOf(block.selected_doc, "state");
  const revKey = stateKeyOf(block.selected_revision, "state");
  const onDocKey = stateKeyOf(block.on_select_doc, "set_state");
  const onRevKey = stateKeyOf(block.on_select_revision, "set_state");
  const ctx = useMemo(() => ({ store, windowId }), [store, windowId]);
  const selectedDoc = useWindowStateValue(ctx, docKey);
  const selectedRev = useWindowStateValue(ctx, revKey);

  const [docs, setDocs] = useState<HtmlDocumentInfo[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [active, setActive] = useState<{ name: string; rev: number } | null>(null);
  const [thread, setThread] = useState<HtmlReviewThread>(emptyThread);
  const [source, setSource] = useState("");
  const [selection, setSelection] = useState<HtmlSelection | null>(null);
  const [results, setResults] = useState<Record<string, AnchorStatus>>({});
  const [visibleText, setVisibleText] = useState("");
  const [error, setErrorState] = useState<{ value: CoreError; source: ErrorSource } | null>(null);
  const [mode, setModeState] = useState<Mode>("view");
  const [undo, setUndo] = useState<HtmlEdit[][]>([]);
  const [redo, setRedo] = useState<HtmlEdit[][]>([]);
  const [saving, setSaving] = useState(false);
  const [unfinished, setUnfinished] = useState<{ name: string; rev: number; change: HtmlThreadChange } | null>(null);
  const [pendingChange, setPendingChange] = useState<{ name: string; rev: number } | null>(null);
  const [activeComment, setActiveComment] = useState<string | null>(null);
  const [loadSerial, setLoadSerial] = useState(0);
  const [faceWide, setFaceWide] = useState<Face>("comments");
  const [faceNarrow, setFaceNarrow] = useState<Face>(null);
  const [propertyGroups, setPropertyGroups] = useState<Record<string, boolean>>({});
  const [sentMarks, setSentMarks] = useState<Record<string, Record<string, string>>>({});
  const [measureRoot, rootWidth] = useElementWidth();
  const { narrow, compact } = layoutFlags(rootWidth || Number.POSITIVE_INFINITY);
  const face = narrow ? faceNarrow : faceWide;
  const setFace = useCallback((f: Face) => (narrow ? setFaceNarrow(f) : setFaceWide(f)), [narrow]);
  const messageApp = useDefaultMessageApp(store);

  const frame = useRef<HTMLIFrameElement | null>(null);
  const root = useRef<HTMLElement | null>(null);
  const pageCopy = useRef<Document | null>(null);
  const cache = useRef(new Map<string, string>());
  const selectors = useRef(new Map<number, string>());
  const postRef = useRef<(m: FrameMessage) => void>(() => undefined);
  const lastLatest = useRef<number | null>(null);
  // Loads of the thread and this page's writes of it finish in any order: the one started last wins, so that a
  // slow load begun before a write cannot bring back the thread without it. Every stored change is followed by
  // its change event and a load started after it, which settles the thread on what is stored.
  const threadSerial = useRef<ThreadSerials>({ started: 0, shown: 0 });

  const dirty = undo.length > 0;
  const locked = saving || unfinished !== null;
  const setError = useCallback((value: unknown, source: ErrorSource) => setErrorState({ value: toCoreError(value), source }), []);
  const post = useCallback((m: FrameMessage) => postRef.current(m), []);
  const latestOf = useCallback((name: string | undefined) => docs.find((d) => d.name === name)?.revisions.at(-1) ?? null, [docs]);
  const latest = active ? latestOf(active.name) : null;

  const { fetchList, refreshThread } = useDocumentList({ store, windowId, entry, ctx, active, setActive, setDocs, setLoaded, setThread, setError, setErrorState, threadSerial, cache });

  const writeState = useCallback(
    (name: string, rev: number | null) => {
      const patch: Record<string, unknown> = {};
      if (onDocKey) patch[onDocKey] = name;
      if (onRevKey) patch[onRevKey] = rev;
      if (!Object.keys(patch).length) return;
      void patchWindowState(ctx, patch as never).catch((e) => setError(e, "state"));
    },
    [ctx, onDocKey, onRevKey, setError],
  );

  useChosenRevision({ docs, loaded, locked, dirty, active, setActive, selectedDoc, selectedRev, setPendingChange, lastLatest, writeState, onRevKey });

  useRevisionLoad({ active, loadSerial, store, windowId, entry, pageCopy, cache, selectors, refreshThread, setSource, setSelection, setResults, setVisibleText, setUndo, setRedo, setError, setErrorState });

  // ---- comments of the shown revision ----
  const comments = useMemo(() => (active ? thread.comments.filter((c) => c.rev <= active.rev) : []), [thread, active]);
  const frameComments = useMemo(
    () =>
      comments.map((c, i) => ({
        id: c.id,
        anchor: c.anchor,
        number: i + 1,
        sameRevision: (c.anchor_rev ?? c.rev) === active?.rev && !undo.some((b) => b.some((e) => e.kind !== "style" && e.kind !== "text")),
        resolved: c.status === "resolved",
        active: c.id === activeComment,
      })),
    [comments, active?.rev, activeComment, undo],
  );
  useEffect(() => post({ type: "qv-html-comments", comments: frameComments }), [frameComments, post]);
  useEffect(() => post({ type: "qv-html-mode", mode }), [mode, post]);
  useEffect(() => post({ type: "qv-html-lock", locked }), [locked, post]);

  const { flushStyles, record, undoEdit, redoEdit, keyAction, inlineValue, previewStyle, editStyle, editText } = useHtmlEdits({ post, pageCopy, frame, locked, selection, setSelection, undo, setUndo, redo, setRedo, setErrorState });

  const { writing, writeChange, addComment, openComment } = useReviewComments({ active, selection, dirty, store, windowId, entry, threadSerial, setThread, setSentMarks, setError, setModeState, setActiveComment, setFace, post, root });

  const { saveRevision, choose, confirmChange } = useRevisionSaving({ pageCopy, saving, setSaving, active, setActive, latest, latestOf, dirty, locked, unfinished, setUnfinished, undo, setUndo, setRedo, post, flushStyles, store, windowId, entry, cache, selectors, lastLatest, writeState, selectedRev, fetchList, setError, setErrorState, pendingChange, setPendingChange });

  // ---- frame messages ----
  const onFrameMessage = useCallback(
    (m: FrameMessage, postToFrame: (m: FrameMessage) => void) => {
      postRef.current = postToFrame;
      if (m.type === "qv-html-visible-text") return setVisibleText(m.text as string);
      if (m.type === "qv-html-ready") {
        postToFrame({ type: "qv-html-mode", mode });
        postToFrame({ type: "qv-html-comments", comments: frameComments });
        postToFrame({ type: "qv-html-lock", locked });
        return;
      }
      if (locked) return;
      switch (m.type) {
        case "qv-html-select": {
          const sel = (m.selection ?? null) as HtmlSelection | null;
          setSelection(sel);
          if (sel) selectors.current.set(sel.n, sel.anchor.selector);
          if (sel?.anchor.kind === "text") setFace("comments");
          return;
        }
        case "qv-html-anchor-results":
          return setResults(m.results as Record<string, AnchorStatus>);
        case "qv-html-select-comment":
          return openComment(m.id as string);
        case "qv-html-key":
          return keyAction(m.key as string, m.shift === true, m.alt === true, m.ctrl === true);
        case "qv-html-text-edit":
          return record([{ kind: "text", n: m.n as number, before: m.before as string, after: m.after as string }]);
      }
    },
    [mode, frameComments, locked, openComment, keyAction, record, setFace],
  );

  const share = useCallback(
    (details: boolean) =>
      buildReviewText(
        {
          appName: appName(context),
          entry,
          name: active?.name ?? null,
          rev: active?.rev ?? 0,
          latest: latest ?? 0,
          selection: selection ? { selector: selection.anchor.selector, text: selection.anchor.text } : null,
          edits: summarizeEdits(undo.flat(), selectors.current),
          comments: comments.map((comment, i) => ({ comment, number: i + 1, status: results[comment.id] })),
          visibleText,
        },
        details,
      ),
    [context, entry, active, latest, selection, undo, comments, results, visibleText],
  );

  const { sending, sentReview, hasUnsentReview, unsentCount, reviewComments, sendAgent } = useReviewSending({ messageApp, active, comments, sentMarks, setSentMarks, store, windowId, share, setError, setErrorState });

  return {
    face, setFace, narrow, compact, measureRoot, propertyGroups, setPropertyGroups,
    sending, sentReview, hasUnsentReview, unsentCount, reviewComments, messageApp, sendAgent,
    inlineStyle: inlineValue,
    active, docs, latest, thread, comments, selection, results, source, error, loaded, saving, writing, locked, mode, dirty, undo, redo,
    pendingChange, activeComment, frame, root, unfinished,
    retryList: fetchList,
    retryLoad: () => setLoadSerial((n) => n + 1),
    setMode: setModeState,
    setActiveComment, openComment, setPendingChange, choose, confirmChange, keyAction, record, previewStyle, editStyle, editText, undoEdit, redoEdit, addComment,
    writeChange, saveRevision, onFrameMessage, share, send: post,
  };
}

export type HtmlDocumentEditor = ReturnType<typeof useHtmlDocumentEditor>;
