// The review editor's state, held in one reducer: the entry's documents, the shown revision and its thread, the
// selection in the frame, the edits with undo and redo, the save and the sending under way, the rails' faces.
import type { CoreError } from "../../runtime/errors";
import type { AnchorStatus } from "../html-bridge/anchor";
import type { HtmlEdit } from "../html-bridge/edit";
import type { HtmlSelection } from "../html-bridge/main";
import { emptyThread, type HtmlDocumentInfo, type HtmlReviewThread, type HtmlThreadChange } from "./review";

export type ErrorSource = "list" | "thread" | "load" | "write" | "save" | "send" | "state";
export type Mode = "view" | "select";
export type Face = "comments" | "props" | null;
export type Active = { name: string; rev: number };
/** A save whose revision text is stored but whose entry in the thread is not yet written. */
export type UnfinishedSave = Active & { change: HtmlThreadChange };

export interface HtmlEditorState {
  docs: HtmlDocumentInfo[];
  loaded: boolean;
  active: Active | null;
  thread: HtmlReviewThread;
  source: string;
  selection: HtmlSelection | null;
  results: Record<string, AnchorStatus>;
  visibleText: string;
  error: { value: CoreError; source: ErrorSource } | null;
  mode: Mode;
  undo: HtmlEdit[][];
  redo: HtmlEdit[][];
  saving: boolean;
  unfinished: UnfinishedSave | null;
  pendingChange: Active | null;
  activeComment: string | null;
  /** Counts the reloads asked for after a failed load of the shown revision. */
  loadSerial: number;
  faceWide: Face;
  faceNarrow: Face;
  propertyGroups: Record<string, boolean>;
  /** Per document, the comments sent to the agent and the last reply each had when sent. */
  sentMarks: Record<string, Record<string, string>>;
  sending: boolean;
  writing: boolean;
}

export const initialHtmlEditorState = (): HtmlEditorState => ({
  docs: [],
  loaded: false,
  active: null,
  thread: emptyThread(),
  source: "",
  selection: null,
  results: {},
  visibleText: "",
  error: null,
  mode: "view",
  undo: [],
  redo: [],
  saving: false,
  unfinished: null,
  pendingChange: null,
  activeComment: null,
  loadSerial: 0,
  faceWide: "comments",
  faceNarrow: null,
  propertyGroups: {},
  sentMarks: {},
  sending: false,
  writing: false,
});

/** Whether edits of the shown revision wait to be saved. */
export const isDirty = (s: HtmlEditorState) => s.undo.length > 0;
/** Whether a save is under way or stopped halfway: the document takes no edits until it is finished. */
export const isLocked = (s: HtmlEditorState) => s.saving || s.unfinished !== null;
/** The newest revision of a document in the list. */
export const latestRevision = (docs: HtmlDocumentInfo[], name: string | undefined) => docs.find((d) => d.name === name)?.revisions.at(-1) ?? null;

export type HtmlEditorAction =
  | { type: "listed"; docs: HtmlDocumentInfo[] }
  | { type: "listFailed"; error: CoreError }
  | { type: "failed"; error: CoreError; source: ErrorSource }
  | { type: "threadRead"; name: string; thread: HtmlReviewThread }
  | { type: "threadWritten"; name: string; thread: HtmlReviewThread | null; statusOf: string | null }
  | { type: "writing"; writing: boolean }
  | { type: "show"; active: Active | null }
  | { type: "ask"; change: Active | null }
  | { type: "confirm" }
  | { type: "revisionCleared" }
  | { type: "revisionLoading" }
  | { type: "revisionLoaded"; source: string }
  | { type: "reload" }
  | { type: "recorded"; batch: HtmlEdit[] }
  | { type: "undone" }
  | { type: "redone" }
  | { type: "selected"; selection: HtmlSelection | null; narrow: boolean }
  | { type: "selectionStyled"; n: number; styles: Record<string, string> }
  | { type: "selectionText"; n: number; text: string }
  | { type: "anchorResults"; results: Record<string, AnchorStatus> }
  | { type: "visibleText"; text: string }
  | { type: "mode"; mode: Mode }
  | { type: "face"; face: Face; narrow: boolean }
  | { type: "groupToggled"; title: string; byDefault: boolean }
  | { type: "activeComment"; id: string | null }
  | { type: "commentOpened"; id: string; narrow: boolean }
  | { type: "saveStarted" }
  | { type: "saveStored"; unfinished: UnfinishedSave }
  | { type: "saved"; active: Active }
  | { type: "saveEnded" }
  | { type: "sending"; sending: boolean }
  | { type: "sent"; name: string; marks: Record<string, string> };

/** The error shown unless it came from `source`, which has just succeeded. */
const clearedError = (s: HtmlEditorState, source: ErrorSource) => (s.error?.source === source ? null : s.error);

const withFace = (s: HtmlEditorState, face: Face, narrow: boolean): HtmlEditorState =>
  narrow ? { ...s, faceNarrow: face } : { ...s, faceWide: face };

export function htmlEditorReducer(s: HtmlEditorState, a: HtmlEditorAction): HtmlEditorState {
  switch (a.type) {
    case "listed":
      return { ...s, docs: a.docs, loaded: true, error: clearedError(s, "list") };
    case "listFailed":
      return { ...s, loaded: true, error: { value: a.error, source: "list" } };
    case "failed":
      return { ...s, error: { value: a.error, source: a.source } };
    case "threadRead":
      // a thread read for a document no longer shown is dropped
      return s.active?.name === a.name ? { ...s, thread: a.thread } : s;
    case "threadWritten": {
      let next = a.thread ? { ...s, thread: a.thread } : s;
      if (a.statusOf !== null) {
        const marks = { ...(s.sentMarks[a.name] ?? {}) };
        delete marks[a.statusOf];
        next = { ...next, sentMarks: { ...s.sentMarks, [a.name]: marks } };
      }
      return next;
    }
    case "writing":
      return { ...s, writing: a.writing };
    case "show":
      return { ...s, active: a.active };
    case "ask":
      return { ...s, pendingChange: a.change };
    case "confirm":
      return s.pendingChange ? { ...s, undo: [], redo: [], active: s.pendingChange, pendingChange: null } : s;
    case "revisionCleared":
      return { ...s, source: "" };
    case "revisionLoading":
      return { ...s, selection: null, results: {}, visibleText: "", undo: [], redo: [], source: "" };
    case "revisionLoaded":
      return { ...s, source: a.source, error: clearedError(s, "load") };
    case "reload":
      return { ...s, loadSerial: s.loadSerial + 1 };
    case "recorded":
      return a.batch.length ? { ...s, undo: [...s.undo, a.batch], redo: [] } : s;
    case "undone": {
      const batch = s.undo.at(-1);
      if (!batch) return s;
      const undo = s.undo.slice(0, -1);
      // with every edit undone, a failed save of them has nothing left to save
      return { ...s, undo, redo: [...s.redo, batch], error: undo.length ? s.error : clearedError(s, "save") };
    }
    case "redone": {
      const batch = s.redo.at(-1);
      if (!batch) return s;
      return { ...s, redo: s.redo.slice(0, -1), undo: [...s.undo, batch] };
    }
    case "selected": {
      const next = { ...s, selection: a.selection };
      return a.selection?.anchor.kind === "text" ? withFace(next, "comments", a.narrow) : next;
    }
    case "selectionStyled":
      return s.selection?.n === a.n ? { ...s, selection: { ...s.selection, styles: { ...s.selection.styles, ...a.styles } } } : s;
    case "selectionText":
      return s.selection?.n === a.n ? { ...s, selection: { ...s.selection, text: a.text } } : s;
    case "anchorResults":
      return { ...s, results: a.results };
    case "visibleText":
      return { ...s, visibleText: a.text };
    case "mode":
      return { ...s, mode: a.mode };
    case "face":
      return withFace(s, a.face, a.narrow);
    case "groupToggled":
      return { ...s, propertyGroups: { ...s.propertyGroups, [a.title]: !(s.propertyGroups[a.title] ?? a.byDefault) } };
    case "activeComment":
      return { ...s, activeComment: a.id };
    case "commentOpened":
      return withFace({ ...s, mode: "select", activeComment: a.id }, "comments", a.narrow);
    case "saveStarted":
      return { ...s, saving: true };
    case "saveStored":
      return { ...s, unfinished: a.unfinished };
    case "saved":
      return { ...s, unfinished: null, undo: [], redo: [], active: a.active, error: clearedError(s, "save") };
    case "saveEnded":
      return { ...s, saving: false };
    case "sending":
      return { ...s, sending: a.sending };
    case "sent":
      return { ...s, sentMarks: { ...s.sentMarks, [a.name]: { ...(s.sentMarks[a.name] ?? {}), ...a.marks } }, error: clearedError(s, "send") };
  }
}
