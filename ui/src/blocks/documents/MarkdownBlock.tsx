// The block "markdown": a read-only view of a bound text, a storage document or a file of a granted folder,
// or, when editable, the live Markdown editor over a document session.
import { EditorView } from "@codemirror/view";
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { DocumentSession, fileDocumentTarget, openStorageDocumentSession, pathWithin, type DocumentSnapshot } from "../../runtime/documentSession";
import { buildError, type CoreError } from "../../runtime/errors";
import { useFileText } from "../../runtime/fileText";
import { firstFocusableIn } from "../../runtime/focus";
import { patchWindowState, useStoreSelector, useWindowGrant, useWindowStateValue, type PageStore } from "../../runtime/store";
import { isObject } from "../../runtime/types";
import { useBinding } from "../../runtime/windowData";
import { ConflictNotice } from "../../widgets/ConflictNotice";
import { Button, ErrorNotice, Notice, StatusText } from "../../widgets/Controls";
import { DataStateView } from "../views/DataState";
import { useBlockAttributes, type AppWindowContext, type KindProps } from "../block";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { useEditorCapture } from "./editorCapture";
import { createMarkdownEditorState } from "./liveMarkdown";
import { MarkdownText } from "./MarkdownText";
import "../../styles/documents.css";
import type { BlockKind } from "../registry";

/** Moves focus into the nearest pane, tab panel or window body around `from`. */
export function focusClosest(from: Element | null): void {
  const area = from?.closest(".qv-split-pane, [role=tabpanel], .qv-data-window-body, .qv-app-window-content");
  const target = area ? firstFocusableIn(area) : null;
  target?.focus();
}

/** A state reference `{ state: key }`, or a fixed text. */
function nameOrState(slot: unknown): { fixed: string | null; stateKey: string | null } {
  if (typeof slot === "string") return { fixed: slot, stateKey: null };
  if (isObject(slot) && typeof slot.state === "string") return { fixed: null, stateKey: slot.state };
  return { fixed: null, stateKey: null };
}

export function useDocumentSnapshot(session: DocumentSession | null): DocumentSnapshot | null {
  const subscribe = useCallback((l: () => void) => (session ? session.subscribe(l) : () => undefined), [session]);
  return useSyncExternalStore(subscribe, () => (session ? session.getSnapshot() : null));
}

export function Loading({ className }: { className: string }) {
  return (
    <div className={className}>
      <StatusText>불러오는 중</StatusText>
    </div>
  );
}

export function RetryError({ className, error, onRetry }: { className: string; error: CoreError; onRetry: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <div ref={ref} className={className}>
      <ErrorNotice
        error={error}
        actions={
          <Button
            onClick={() => {
              focusClosest(ref.current);
              onRetry();
            }}
          >
            다시 시도
          </Button>
        }
      />
    </div>
  );
}

function ViewArticle({ attrs, capture, children }: { attrs: Record<string, string>; capture: string; children?: ReactNode }) {
  const ref = useRef<HTMLElement>(null);
  useTextCaptureProvider(ref, () => ({ text: capture, continue: true }));
  return (
    <article {...attrs} ref={ref} className="qv-markdown-view" data-qv-capture={capture}>
      {children}
    </article>
  );
}

// ---- read-only view ----

function ValueView({ block, context, pointer }: KindProps<"markdown">) {
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/value", block.value);
  const name = context.definition.name;
  if (value.status !== "ready") return <div {...attrs} className="qv-markdown-view">{<DataStateView value={value} />}</div>;
  if (typeof value.value !== "string") {
    return (
      <div {...attrs} className="qv-markdown-error">
        <ErrorNotice error={buildError("SHELL_MARKDOWN_VALUE_NOT_TEXT")} />
      </div>
    );
  }
  return (
    <ViewArticle attrs={attrs} capture={"[" + (typeof name === "string" && name ? name : "Markdown 보기") + "]"}>
      <MarkdownText>{value.value}</MarkdownText>
    </ViewArticle>
  );
}

function useDocumentName(context: AppWindowContext, doc: unknown, entry: string): { name: string | null; fixed: string | null; stateKey: string | null; collection: boolean } {
  const { fixed, stateKey } = nameOrState(doc);
  const held = useWindowStateValue({ store: context.store, windowId: context.window.id }, stateKey);
  const collection = doc !== undefined;
  if (!collection) return { name: entry, fixed: null, stateKey: null, collection };
  return { name: fixed ?? (typeof held === "string" ? held : null), fixed, stateKey, collection };
}

function useStorageSession(context: AppWindowContext, document: Record<string, unknown>, readOnly: boolean) {
  const entry = typeof document.entry === "string" ? document.entry : "";
  const { name, fixed, stateKey, collection } = useDocumentName(context, document.doc, entry);
  const session = useMemo(
    () => openStorageDocumentSession(context.store, context.window.id, entry, { collection, stateKey, readOnly, fixedDoc: fixed }),
    [context.store, context.window.id, entry, collection, stateKey, readOnly, fixed],
  );
  useEffect(() => {
    if (name !== null) void session.open(name);
  }, [session, name]);
  return { session, name, fixed };
}

/**
 * The document the block shows: the one the window state names, or for a block with a fixed name the one
 * its session holds, which follows that document when it is moved.
 */
function shownDocument(name: string | null, fixed: string | null, snap: DocumentSnapshot): string | null {
  return fixed !== null && snap.path !== null ? snap.path : name;
}

function StorageView({ block, context }: KindProps<"markdown">) {
  const attrs = useBlockAttributes();
  const { session, name: named, fixed } = useStorageSession(context, block.document as Record<string, unknown>, true);
  const snap = useDocumentSnapshot(session)!;
  const name = shownDocument(named, fixed, snap);
  if (name === null) return <ViewArticle attrs={attrs} capture="[마크다운 보기]" />;
  if (!snap.loaded || snap.path !== name) return <Loading className="qv-markdown-loading" />;
  if (snap.error && snap.revision === null && !snap.text) return <RetryError className="qv-markdown-error" error={snap.error} onRetry={() => void session.load(name)} />;
  return (
    <ViewArticle attrs={attrs} capture="[마크다운 보기]">
      <MarkdownText>{snap.text}</MarkdownText>
    </ViewArticle>
  );
}

export function useFileRef(context: AppWindowContext, file: Record<string, unknown>) {
  const permission = typeof file.permission === "string" ? file.permission : "";
  const { fixed, stateKey } = nameOrState(file.path);
  const ctx = { store: context.store, windowId: context.window.id };
  const held = useWindowStateValue(ctx, stateKey);
  const grant = useWindowGrant(ctx, permission);
  const path = fixed ?? (typeof held === "string" ? held : null);
  return { permission, path, stateKey, grant };
}

/**
 * The document session of a block that edits one file of a granted folder: it follows the grant and the
 * file named by the block, opens the file again when the window comes back into focus (only refreshing it
 * when just the folder's root moved), and carries moves and deletions in the folder along.
 */
export function useFileDocument(context: AppWindowContext, file: Record<string, unknown>) {
  const { permission, path, stateKey, grant } = useFileRef(context, file);
  const root = grant?.root_path ?? null;
  const session = useMemo(() => new DocumentSession(fileDocumentTarget(context.store, context.window.id, permission)), [context.store, context.window.id, permission]);
  useEffect(() => () => session.dispose(), [session]);
  useEffect(() => {
    session.setResource(root ? { kind: "file", root, path: "" } : null);
  }, [session, root]);
  const lastRoot = useRef<string | null>(null);
  useEffect(() => {
    if (!root || path === null) return;
    const sameFile = lastRoot.current !== null && lastRoot.current !== root && session.getSnapshot().path === path;
    lastRoot.current = root;
    if (sameFile) void session.refreshOnFocus();
    else void session.open(path);
  }, [session, root, path]);
  useEffect(() => {
    const onFocus = () => void session.refreshOnFocus();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [session]);
  useFileChanges(context.store, context.window.id, root, session, stateKey);
  return { session, permission, path, grant };
}

function FileView({ block, context }: KindProps<"markdown">) {
  const attrs = useBlockAttributes();
  const { permission, path, grant } = useFileRef(context, block.file as Record<string, unknown>);
  const { read, ...state } = useFileText({ store: context.store, windowId: context.window.id, permission, path, root: grant?.root_path ?? null });
  if (!grant) return null;
  if (path === null) return <ViewArticle attrs={attrs} capture="[마크다운 보기]" />;
  if (state.loading) return <Loading className="qv-markdown-loading" />;
  if (state.error) return <RetryError className="qv-markdown-error" error={state.error} onRetry={() => void read(true)} />;
  return (
    <ViewArticle attrs={attrs} capture={"[파일 " + path + "]"}>
      <MarkdownText>{state.text ?? ""}</MarkdownText>
    </ViewArticle>
  );
}

// ---- editor ----

function EditorPane({ session, snap, label }: { session: DocumentSession; snap: DocumentSnapshot; label: string }) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const [shown, setShown] = useState<EditorView | null>(null);
  useEditorCapture(shown, label === "마크다운 편집기" ? null : label, "마크다운 편집기");
  const { contentIdentity, lineSeparator } = snap;
  useEffect(() => {
    if (!host.current) return;
    const state = createMarkdownEditorState(
      session.getSnapshot().text,
      (text) => session.setText(text),
      () => void session.saveNow(),
    );
    const v = new EditorView({ state, parent: host.current });
    view.current = v;
    setShown(v);
    return () => {
      v.destroy();
      view.current = null;
      setShown(null);
    };
  }, [session, contentIdentity, lineSeparator]);
  useEffect(() => {
    const v = view.current;
    if (!v) return;
    const current = v.state.sliceDoc();
    const plain = (t: string) => t.replace(/\r\n?/g, "\n");
    if (plain(current) === plain(snap.text)) return;
    const head = v.state.selection.main.head;
    const text = lineSeparator === "\r\n" ? snap.text : plain(snap.text);
    v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: text }, selection: { anchor: Math.min(head, text.length) } });
  }, [snap.text, lineSeparator]);
  const showDot = snap.status !== "saved" && !snap.error && !snap.conflict;
  const dotLabel = snap.status === "saving" ? "저장 중" : "저장 대기";
  return (
    <div className="qv-editor-content">
      <div ref={host} className="qv-editor-view" data-qv-capture-label={label} />
      {showDot ? <span className="qv-editor-save-indicator" role="status" aria-label={dotLabel} title={dotLabel} /> : null}
    </div>
  );
}

function EditorBody({ attrs, session, snap, label, onRetry }: { attrs: Record<string, string>; session: DocumentSession; snap: DocumentSnapshot; label: string; onRetry: () => void }) {
  if (!snap.loaded) return <Loading className="qv-editor-loading" />;
  if (snap.error && snap.revision === null && !snap.dirty && !snap.text) return <RetryError className="qv-editor-error" error={snap.error} onRetry={onRetry} />;
  return (
    <div {...attrs} className="qv-markdown-editor">
      {snap.error ? <ErrorNotice error={snap.error} /> : null}
      {snap.conflict ? <ConflictNotice session={session} conflict={snap.conflict} /> : null}
      <EditorPane session={session} snap={snap} label={label} />
    </div>
  );
}

function StorageEditor({ block, context }: KindProps<"markdown">) {
  const attrs = useBlockAttributes();
  const { session, name: named, fixed } = useStorageSession(context, block.document as Record<string, unknown>, false);
  const snap = useDocumentSnapshot(session)!;
  const name = shownDocument(named, fixed, snap);
  if (name === null) return <div {...attrs} className="qv-markdown-editor" />;
  if (snap.path !== name && !snap.dirty) return <Loading className="qv-editor-loading" />;
  return <EditorBody attrs={attrs} session={session} snap={snap} label="마크다운 편집기" onRetry={() => void session.load(name)} />;
}

function FileEditor({ block, context }: KindProps<"markdown">) {
  const attrs = useBlockAttributes();
  const { session, path, grant } = useFileDocument(context, block.file as Record<string, unknown>);
  const snap = useDocumentSnapshot(session)!;
  if (!grant) return null;
  if (path === null) return <EmptyEditor attrs={attrs} />;
  return <EditorBody attrs={attrs} session={session} snap={snap} label={path} onRetry={() => void session.open(path)} />;
}

function EmptyEditor({ attrs }: { attrs: Record<string, string> }) {
  const ref = useRef<HTMLDivElement>(null);
  useTextCaptureProvider(ref, () => ({ text: "[마크다운 편집기]" }));
  return <div {...attrs} ref={ref} className="qv-markdown-editor" data-qv-capture="[마크다운 편집기]" />;
}

/** Moves and deletions reported for the folder carry the open document along. */
export function useFileChanges(store: PageStore, windowId: string, root: string | null, session: DocumentSession, stateKey: string | null) {
  const snapshotState = useStoreSelector(store, (s) => s?.shared.windows.find((w) => w.id === windowId)?.state ?? null);
  const stateRef = useRef(snapshotState);
  stateRef.current = snapshotState;
  useEffect(() => {
    if (!root) return;
    return store.subscribeEvents((event) => {
      if (event.event !== "files.changed" || event.root !== root) return;
      for (const change of event.changes) {
        if (typeof change.from !== "string") continue;
        const snap = session.getSnapshot();
        const open = snap.path;
        if (open === null || !pathWithin(open, change.from)) continue;
        const held = stateKey ? stateRef.current?.[stateKey] : undefined;
        if (typeof change.to === "string") {
          const wasLoaded = snap.loaded;
          const moved = session.retarget(change.from, change.to);
          if (moved === null) continue;
          if (!wasLoaded && !stateKey) void session.open(moved);
          if (stateKey && held === open) void patchWindowState({ store, windowId }, { [stateKey]: moved }).catch(() => undefined);
        } else {
          const clean = !snap.dirty;
          session.removed();
          if (clean && stateKey && held === open) void patchWindowState({ store, windowId }, { [stateKey]: null }).catch(() => undefined);
        }
      }
    });
  }, [store, windowId, root, session, stateKey]);
}

function MarkdownBlock(props: KindProps<"markdown">) {
  const { block } = props;
  const readOnly = block.read_only === true || "value" in block;
  if ("value" in block) return <ValueView {...props} />;
  if (isObject(block.document)) return readOnly ? <StorageView {...props} /> : <StorageEditor {...props} />;
  if (isObject(block.file)) return readOnly ? <FileView {...props} /> : <FileEditor {...props} />;
  return null;
}

export const MARKDOWN_KIND: BlockKind<"markdown"> = { type: "markdown", component: MarkdownBlock, label: "문서" };
