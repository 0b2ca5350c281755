// The review editor behind the document form of "html_view": HTML documents with revisions in app storage,
// reviewed in place — view and select modes, comments pinned on elements or quoted text, direct edits with
// undo and redo, saved as a new revision.
import { useCallback, useEffect, useEffectEvent, useMemo, useReducer, useRef, type Dispatch, type RefObject } from "react";
import { buildError, toCoreError } from "../../runtime/errors";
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
import { htmlEditorReducer, initialHtmlEditorState, isDirty, isLocked, latestRevision, type Active, type ErrorSource, type HtmlEditorAction, type HtmlEditorState } from "./htmlEditorState";
import { buildReviewText, listHtmlDocuments, loadReviewThread, numberElements, revisionKey, serializeWithoutNumbers, summarizeEdits, threadKey, writeReviewChange, type HtmlDocumentInfo, type HtmlThreadChange, type ReviewComment } from "./review";

export type { Face } from "./htmlEditorState";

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

/** Where the editor's documents are stored. */
interface EditorPlace {
  store: AppWindowContext["store"];
  windowId: string;
  entry: string;
}

/** The page's own copies and counters behind the editor's state. */
interface EditorRefs {
  frame: RefObject<HTMLIFrameElement | null>;
  root: RefObject<HTMLElement | null>;
  /** The shown revision as a document of its own, numbered like the frame's. */
  pageCopy: RefObject<Document | null>;
  /** Revision texts read before, by key. */
  cache: RefObject<Map<string, string>>;
  /** The selector of each element selected, for the summary of the edits. */
  selectors: RefObject<Map<number, string>>;
  /** The newest revision of the shown document when it was last seen. */
  lastLatest: RefObject<number | null>;
  threadSerial: RefObject<ThreadSerials>;
}

/** What every part of the editor works with: its state and dispatch, the place of its documents, its own copies. */
interface EditorCore {
  state: HtmlEditorState;
  dispatch: Dispatch<HtmlEditorAction>;
  place: EditorPlace;
  refs: EditorRefs;
  showError: (value: unknown, source: ErrorSource) => void;
}

/** The window state's choice of document and revision, and the writing of a new one into it. */
interface WindowChoice {
  selectedDoc: unknown;
  selectedRev: unknown;
  onRevKey: string | null;
  write: (name: string, rev: number | null) => void;
}

/**
 * Edits of the shown revision: applied to the page's copy and sent to the frame (style edits once a frame),
 * recorded for undo and redo; the frame's editing keys, and the property rail's style and text edits.
 */
function useHtmlEdits(core: EditorCore, post: (m: FrameMessage) => void) {
  const { state, dispatch } = core;
  const { pageCopy, frame } = core.refs;
  const { selection, undo, redo } = state;
  const locked = isLocked(state);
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
      dispatch({ type: "recorded", batch });
      afterEdits();
    },
    [locked, postEdit, afterEdits, pageCopy, dispatch],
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
    dispatch({ type: "undone" });
  }, [locked, undo, postEdit, afterEdits, pageCopy, dispatch]);
  const redoEdit = useCallback(() => {
    const doc = pageCopy.current;
    if (locked || !doc || redo.length === 0) return;
    const batch = redo[redo.length - 1];
    for (const edit of batch) {
      applyEdit(doc, edit);
      postEdit(edit);
    }
    afterEdits();
    dispatch({ type: "redone" });
  }, [locked, redo, postEdit, afterEdits, pageCopy, dispatch]);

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
      dispatch({ type: "selectionStyled", n, styles: Object.fromEntries(batch.map((e) => [(e as { prop: string }).prop, (e as { after: string }).after])) });
    },
    [locked, selection, postEdit, afterEdits, record, inlineValue, dispatch],
  );
  const editText = useCallback(
    (text: string) => {
      if (locked || !selection || selection.hasChildren || text === selection.text) return;
      record([{ kind: "text", n: selection.n, before: selection.text, after: text }]);
      dispatch({ type: "selectionText", n: selection.n, text });
    },
    [locked, selection, record, dispatch],
  );

  return { flushStyles, record, undoEdit, redoEdit, keyAction, inlineValue, previewStyle, editStyle, editText };
}

/**
 * The entry's documents and the shown document's thread, read at the start, when the window is shown again,
 * after linking to another server, and on storage events (a hidden window leaves them alone).
 */
function useDocumentList(core: EditorCore, ctx: { store: AppWindowContext["store"]; windowId: string }) {
  const { dispatch, showError } = core;
  const { store, windowId, entry } = core.place;
  const { threadSerial, cache } = core.refs;
  const { active } = core.state;
  const fetchList = useCallback(async () => {
    try {
      const reply = await store.call({ op: "storage.list", window_id: windowId, entry });
      if (reply.op !== "storage.list") throw buildError("SHELL_HTML_COMMENT_LIST_REPLY_INVALID");
      const keys = reply.result.items.map((item) => item.doc);
      dispatch({ type: "listed", docs: listHtmlDocuments(keys) });
    } catch (e) {
      dispatch({ type: "listFailed", error: toCoreError(e) });
    }
  }, [store, windowId, entry, dispatch]);

  const refreshThread = useCallback(
    async (name: string) => {
      const serial = ++threadSerial.current.started;
      try {
        const { thread: t } = await loadReviewThread(store, windowId, entry, name);
        if (!landsLast(threadSerial.current, serial)) return;
        dispatch({ type: "threadRead", name, thread: t });
      } catch (e) {
        if (serial >= threadSerial.current.shown) showError(e, "thread");
      }
    },
    [store, windowId, entry, showError, threadSerial, dispatch],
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

/** Loading the shown revision (from the cache when it was read before) into the page's copy, numbered, and the frame's source made from it; what belonged to the revision before starts afresh. */
function useRevisionLoad(core: EditorCore, refreshThread: (name: string) => Promise<void>) {
  const { dispatch, showError } = core;
  const { store, windowId, entry } = core.place;
  const { pageCopy, cache, selectors } = core.refs;
  const { active, loadSerial } = core.state;
  // The load reads the store and the entry of the render that starts it; only a new revision or a reload starts one.
  const startLoad = useEffectEvent((name: string, rev: number, stale: () => boolean) => {
    dispatch({ type: "revisionLoading" });
    selectors.current.clear();
    pageCopy.current = null;
    void refreshThread(name);
    const key = revisionKey(name, rev);
    (async () => {
      let text = cache.current.get(key);
      if (text === undefined) {
        const reply = await store.call({ op: "storage.get", window_id: windowId, entry, doc: key });
        const content = isObject(reply.result) ? reply.result.content : undefined;
        if (reply.op !== "storage.get" || typeof content !== "string") throw buildError("SHELL_HTML_REVISION_REPLY_INVALID");
        text = content;
        cache.current.set(key, text);
      }
      if (stale()) return;
      const doc = new DOMParser().parseFromString(text, "text/html");
      numberElements(doc);
      pageCopy.current = doc;
      dispatch({ type: "revisionLoaded", source: htmlViewSource(doc.documentElement.outerHTML) });
    })().catch((e) => {
      if (!stale()) showError(e, "load");
    });
  });
  const name = active?.name ?? null;
  const rev = active?.rev ?? 0;
  useEffect(() => {
    if (name === null) {
      dispatch({ type: "revisionCleared" });
      pageCopy.current = null;
      return;
    }
    let stale = false;
    startLoad(name, rev, () => stale);
    return () => {
      stale = true;
    };
  }, [name, rev, loadSerial, dispatch, pageCopy]);
}

/**
 * The shown document and revision follow the list and the window state's choice: the named document or the
 * one shown, its chosen revision or its newest (which a newer one replaces while no edit is unsaved); with
 * unsaved edits another document waits for a confirmation.
 */
function useChosenRevision(core: EditorCore, choice: WindowChoice) {
  const { state, dispatch } = core;
  const { lastLatest } = core.refs;
  const { docs, loaded, active } = state;
  const { selectedDoc, selectedRev, onRevKey, write: writeState } = choice;
  const locked = isLocked(state);
  const dirty = isDirty(state);
  // Runs when the list or the chosen revision changes; the shown revision and the edit state are read as they are then.
  const follow = useEffectEvent((docs: HtmlDocumentInfo[], selectedDoc: unknown, selectedRev: unknown) => {
    const show = (next: Active | null) => dispatch({ type: "show", active: next });
    if (locked || !loaded) return;
    if (docs.length === 0) {
      if (!dirty) show(null);
      return;
    }
    const named = typeof selectedDoc === "string" ? docs.find((d) => d.name === selectedDoc) : undefined;
    const doc = named ?? docs.find((d) => d.name === active?.name) ?? docs[0];
    const newest = doc.revisions.at(-1)!;
    if (!active || active.name !== doc.name) {
      if (active && dirty) {
        dispatch({ type: "ask", change: { name: doc.name, rev: newest } });
        return;
      }
      const wanted = typeof selectedRev === "number" && doc.revisions.includes(selectedRev) ? selectedRev : newest;
      show({ name: doc.name, rev: wanted });
      lastLatest.current = newest;
      if (selectedDoc === undefined || selectedDoc === null) writeState(doc.name, typeof selectedRev === "number" ? wanted : null);
      return;
    }
    const wanted = typeof selectedRev === "number" && doc.revisions.includes(selectedRev) ? selectedRev : null;
    if (wanted !== null && wanted !== active.rev && !dirty) show({ name: doc.name, rev: wanted });
    else if (wanted === null && active.rev === lastLatest.current && newest !== active.rev && !dirty) {
      show({ name: doc.name, rev: newest });
      if (typeof selectedRev === "number" && onRevKey) writeState(doc.name, null);
    }
    lastLatest.current = newest;
  });
  useEffect(() => follow(docs, selectedDoc, selectedRev), [docs, loaded, selectedDoc, selectedRev, locked]);
}

/**
 * Saving the edits as the next revision (its text stored, then its entry in the thread; a save that stopped
 * between the two finishes the second), and choosing another revision, which waits for a confirmation while
 * edits are unsaved.
 */
function useRevisionSaving(core: EditorCore, choice: WindowChoice, flushStyles: () => void, fetchList: () => Promise<void>, post: (m: FrameMessage) => void) {
  const { state, dispatch, showError } = core;
  const { store, windowId, entry } = core.place;
  const { pageCopy, cache, selectors, lastLatest } = core.refs;
  const { docs, saving, active, unfinished, undo, pendingChange } = state;
  const { selectedRev, write: writeState } = choice;
  const dirty = isDirty(state);
  const locked = isLocked(state);
  const latestOf = useCallback((name: string | undefined) => latestRevision(docs, name), [docs]);
  const latest = active ? latestOf(active.name) : null;
  const saveRevision = useCallback(async () => {
    const doc = pageCopy.current;
    if (saving || !active || latest === null || (!dirty && !unfinished)) return;
    dispatch({ type: "saveStarted" });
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
        dispatch({ type: "saveStored", unfinished: pendingSave });
      }
      await writeReviewChange(store, windowId, entry, pendingSave.name, pendingSave.change);
      lastLatest.current = pendingSave.rev;
      dispatch({ type: "saved", active: { name: pendingSave.name, rev: pendingSave.rev } });
      writeState(pendingSave.name, typeof selectedRev === "number" ? pendingSave.rev : null);
      void fetchList();
    } catch (e) {
      showError(e, "save");
    } finally {
      dispatch({ type: "saveEnded" });
    }
  }, [saving, active, latest, dirty, unfinished, undo, post, flushStyles, store, windowId, entry, writeState, selectedRev, fetchList, showError, pageCopy, cache, selectors, lastLatest, dispatch]);

  const choose = useCallback(
    (name: string, rev: number) => {
      if (locked || (active?.name === name && active.rev === rev)) return;
      if (dirty) {
        dispatch({ type: "ask", change: { name, rev } });
        return;
      }
      lastLatest.current = latestOf(name);
      dispatch({ type: "show", active: { name, rev } });
      writeState(name, rev === latestOf(name) ? null : rev);
    },
    [locked, active, dirty, writeState, latestOf, lastLatest, dispatch],
  );
  const confirmChange = useCallback(() => {
    if (!pendingChange) return;
    lastLatest.current = latestOf(pendingChange.name);
    dispatch({ type: "confirm" });
    writeState(pendingChange.name, pendingChange.rev === latestOf(pendingChange.name) ? null : pendingChange.rev);
  }, [pendingChange, writeState, latestOf, lastLatest, dispatch]);

  return { saveRevision, choose, confirmChange };
}

/** Sending the comments that wait for the agent to the message app; each is marked sent until a reply comes. */
function useReviewSending(core: EditorCore, messageApp: ReturnType<typeof useDefaultMessageApp>, comments: ReviewComment[], share: (details: boolean) => string) {
  const { dispatch, showError } = core;
  const { store, windowId } = core.place;
  const { active, sentMarks, sending } = core.state;
  const reviewComments = useMemo(() => comments.filter((c) => c.status === "needs_agent_review"), [comments]);
  const marks = (active && sentMarks[active.name]) || {};
  const unsentCount = reviewComments.filter((c) => marks[c.id] !== lastReplyId(c)).length;
  const hasUnsentReview = unsentCount > 0;
  const sentReview = reviewComments.length > 0 && !hasUnsentReview;
  const sendAgent = useCallback(async () => {
    if (!messageApp || !active || !hasUnsentReview || sending) return;
    dispatch({ type: "sending", sending: true });
    try {
      await sendToMessageApp({ store, fromWindowId: windowId, requestId: crypto.randomUUID(), text: share(false) });
      dispatch({ type: "sent", name: active.name, marks: Object.fromEntries(reviewComments.map((c) => [c.id, lastReplyId(c)])) });
    } catch (e) {
      showError(e, "send");
    } finally {
      dispatch({ type: "sending", sending: false });
    }
  }, [messageApp, active, hasUnsentReview, sending, store, windowId, share, reviewComments, showError, dispatch]);

  return { sentReview, hasUnsentReview, unsentCount, reviewComments, sendAgent };
}

/** The shown document's comments: writing a change of its thread, adding a comment on the selection, opening one. */
function useReviewComments(core: EditorCore, narrow: boolean, post: (m: FrameMessage) => void) {
  const { state, dispatch, showError } = core;
  const { store, windowId, entry } = core.place;
  const { threadSerial, root } = core.refs;
  const { active, selection } = state;
  const dirty = isDirty(state);
  const writeChange = useCallback(
    async (change: HtmlThreadChange) => {
      if (!active) return false;
      dispatch({ type: "writing", writing: true });
      const serial = ++threadSerial.current.started;
      try {
        const t = await writeReviewChange(store, windowId, entry, active.name, change);
        dispatch({ type: "threadWritten", name: active.name, thread: landsLast(threadSerial.current, serial) ? t : null, statusOf: change.kind === "status" ? change.id : null });
        return true;
      } catch (e) {
        showError(e, "write");
        return false;
      } finally {
        dispatch({ type: "writing", writing: false });
      }
    },
    [active, store, windowId, entry, showError, threadSerial, dispatch],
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
      dispatch({ type: "commentOpened", id, narrow });
      post({ type: "qv-html-focus-comment", id });
      requestAnimationFrame(() => {
        const card = root.current?.querySelector<HTMLElement>(`[data-qv-comment-id="${CSS.escape(id)}"]`);
        card?.scrollIntoView?.({ block: "nearest" });
        // The card's target takes the focus unless it is already inside the open card (its reply box).
        if (card && !card.contains(document.activeElement)) card.querySelector<HTMLElement>(".qv-html-comment-target")?.focus({ preventScroll: true });
      });
    },
    [post, dispatch, narrow, root],
  );

  return { writeChange, addComment, openComment };
}

export function useHtmlDocumentEditor(block: BlockOf<"html_view">, context: AppWindowContext) {
  const { store } = context;
  const windowId = context.window.id;
  const entry = isObject(block.document) ? block.document.entry : "";
  const docKey = stateKeyOf(block.selected_doc, "state");
  const revKey = stateKeyOf(block.selected_revision, "state");
  const onDocKey = stateKeyOf(block.on_select_doc, "set_state");
  const onRevKey = stateKeyOf(block.on_select_revision, "set_state");
  const ctx = useMemo(() => ({ store, windowId }), [store, windowId]);
  const selectedDoc = useWindowStateValue(ctx, docKey);
  const selectedRev = useWindowStateValue(ctx, revKey);

  const [state, dispatch] = useReducer(htmlEditorReducer, undefined, initialHtmlEditorState);
  const { docs, active, thread, selection, results, visibleText, mode, undo, activeComment } = state;
  const [measureRoot, rootWidth] = useElementWidth();
  const { narrow, compact } = layoutFlags(rootWidth || Number.POSITIVE_INFINITY);
  const face = narrow ? state.faceNarrow : state.faceWide;
  const messageApp = useDefaultMessageApp(store);

  const refs: EditorRefs = {
    frame: useRef<HTMLIFrameElement | null>(null),
    root: useRef<HTMLElement | null>(null),
    pageCopy: useRef<Document | null>(null),
    cache: useRef(new Map<string, string>()),
    selectors: useRef(new Map<number, string>()),
    lastLatest: useRef<number | null>(null),
    // Loads of the thread and this page's writes of it finish in any order: the one started last wins, so that a
    // slow load begun before a write cannot bring back the thread without it. Every stored change is followed by
    // its change event and a load started after it, which settles the thread on what is stored.
    threadSerial: useRef<ThreadSerials>({ started: 0, shown: 0 }),
  };
  const { frame, root, selectors } = refs;
  const postRef = useRef<(m: FrameMessage) => void>(() => undefined);

  const dirty = isDirty(state);
  const locked = isLocked(state);
  const showError = useCallback((value: unknown, source: ErrorSource) => dispatch({ type: "failed", error: toCoreError(value), source }), []);
  const post = useCallback((m: FrameMessage) => postRef.current(m), []);
  const latest = active ? latestRevision(docs, active.name) : null;
  const place = useMemo(() => ({ store, windowId, entry }), [store, windowId, entry]);
  const core: EditorCore = { state, dispatch, place, refs, showError };

  const { fetchList, refreshThread } = useDocumentList(core, ctx);

  const writeState = useCallback(
    (name: string, rev: number | null) => {
      const patch: Record<string, unknown> = {};
      if (onDocKey) patch[onDocKey] = name;
      if (onRevKey) patch[onRevKey] = rev;
      if (!Object.keys(patch).length) return;
      void patchWindowState(ctx, patch as never).catch((e) => showError(e, "state"));
    },
    [ctx, onDocKey, onRevKey, showError],
  );

  const choice: WindowChoice = { selectedDoc, selectedRev, onRevKey, write: writeState };
  useChosenRevision(core, choice);

  useRevisionLoad(core, refreshThread);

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

  const { flushStyles, record, undoEdit, redoEdit, keyAction, inlineValue, previewStyle, editStyle, editText } = useHtmlEdits(core, post);

  const { writeChange, addComment, openComment } = useReviewComments(core, narrow, post);

  const { saveRevision, choose, confirmChange } = useRevisionSaving(core, choice, flushStyles, fetchList, post);

  // ---- frame messages ----
  const onFrameMessage = useCallback(
    (m: FrameMessage, postToFrame: (m: FrameMessage) => void) => {
      postRef.current = postToFrame;
      if (m.type === "qv-html-visible-text") return dispatch({ type: "visibleText", text: m.text as string });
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
          dispatch({ type: "selected", selection: sel, narrow });
          if (sel) selectors.current.set(sel.n, sel.anchor.selector);
          return;
        }
        case "qv-html-anchor-results":
          return dispatch({ type: "anchorResults", results: m.results as Record<string, AnchorStatus> });
        case "qv-html-select-comment":
          return openComment(m.id as string);
        case "qv-html-key":
          return keyAction(m.key as string, m.shift === true, m.alt === true, m.ctrl === true);
        case "qv-html-text-edit":
          return record([{ kind: "text", n: m.n as number, before: m.before as string, after: m.after as string }]);
      }
    },
    [mode, frameComments, locked, openComment, keyAction, record, narrow, selectors],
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
    [context, entry, active, latest, selection, undo, comments, results, visibleText, selectors],
  );

  const { sentReview, hasUnsentReview, unsentCount, reviewComments, sendAgent } = useReviewSending(core, messageApp, comments, share);

  return {
    state, dispatch,
    face, narrow, compact, measureRoot, latest, comments, locked, dirty, messageApp, frame, root,
    sentReview, hasUnsentReview, unsentCount, reviewComments, sendAgent,
    inlineStyle: inlineValue,
    retryList: fetchList,
    openComment, choose, confirmChange, keyAction, record, previewStyle, editStyle, editText, undoEdit, redoEdit, addComment,
    writeChange, saveRevision, onFrameMessage, share, send: post,
  };
}

export type HtmlDocumentEditor = ReturnType<typeof useHtmlDocumentEditor>;
