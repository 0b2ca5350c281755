// Code blocks: the editor of a text file in a granted folder (saved automatically through a document
// session) and the read-only code view of a bound text or a file, both highlighted by language.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { syntaxHighlighting } from "@codemirror/language";
import { highlightSelectionMatches, search, searchKeymap } from "@codemirror/search";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { EditorView, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers } from "@codemirror/view";
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { DocumentSession, DocumentSnapshot } from "../../runtime/documentSession";
import { useFileText } from "../../runtime/fileText";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { useEditorCapture } from "../documents/editorCapture";
import { isObject } from "../../runtime/types";
import { useBinding } from "../../runtime/windowData";
import { ErrorNotice } from "../../widgets/Controls";
import { copyText, openContextMenu } from "../../widgets/Menu";
import { ConflictNotice } from "../../widgets/ConflictNotice";
import { Loading, RetryError, useDocumentSnapshot, useFileDocument, useFileRef } from "../documents/MarkdownBlock";
import { FolderGrantPrompt } from "../files/FolderBlock";
import { DataStateView } from "../views/DataState";
import { valueText } from "../layout/Layout";
import { useBlockAttributes, type KindProps } from "../block";
import { codeHighlightStyle, languageExtension, languageOfPath } from "../documents/codeLanguages";
import type { BlockKind } from "../registry";

/** A box's own capture text, with its content captured after it. */
function useBoxCapture(text: string) {
  const ref = useRef<HTMLDivElement>(null);
  useTextCaptureProvider(ref, () => ({ text, visual: false, continue: true }));
  return ref;
}

const codeContextMenu = (e: ReactMouseEvent, text: () => string) =>
  openContextMenu(e, [{ id: "code-copy", label: "코드 복사", onSelect: () => void copyText(text(), "코드 복사") }], { includeText: false });

// ---- the editor ----

export interface CodeEditorViewProps {
  path: string;
  contentIdentity: number;
  language: string;
  text: string;
  session: DocumentSession;
  wrap: boolean;
  lineSeparator: "\n" | "\r\n";
}

export function CodeEditorView(p: CodeEditorViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<EditorView | null>(null);
  const language = useMemo(() => new Compartment(), []);
  const wrapping = useMemo(() => new Compartment(), []);
  const { session, contentIdentity, lineSeparator } = p;
  const latest = useRef(p);
  latest.current = p;
  useEffect(() => {
    if (!host.current) return;
    const extensions: Extension[] = [
      language.of(languageExtension(latest.current.language)),
      syntaxHighlighting(codeHighlightStyle),
      lineNumbers(),
      highlightActiveLine(),
      highlightActiveLineGutter(),
      history(),
      search(),
      highlightSelectionMatches(),
      wrapping.of(latest.current.wrap ? EditorView.lineWrapping : []),
      keymap.of([
        {
          key: "Mod-s",
          preventDefault: true,
          run: () => {
            void session.saveNow();
            return true;
          },
        },
        ...defaultKeymap,
        ...historyKeymap,
        ...searchKeymap,
      ]),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) session.setText(u.state.doc.toString());
      }),
      EditorView.contentAttributes.of({ "aria-label": "코드 편집기" }),
    ];
    if (lineSeparator === "\r\n") extensions.unshift(EditorState.lineSeparator.of("\r\n"));
    const v = new EditorView({ state: EditorState.create({ doc: session.getSnapshot().text, extensions }), parent: host.current });
    setView(v);
    return () => {
      v.destroy();
      setView(null);
    };
  }, [session, contentIdentity, lineSeparator, language, wrapping]);
  useEffect(() => {
    view?.dispatch({ effects: language.reconfigure(languageExtension(p.language)) });
  }, [view, language, p.language]);
  useEffect(() => {
    view?.dispatch({ effects: wrapping.reconfigure(p.wrap ? EditorView.lineWrapping : []) });
  }, [view, wrapping, p.wrap]);
  // a text changed from outside (a reload) replaces the document, the cursor kept where it was
  useEffect(() => {
    if (!view) return;
    const plain = (t: string) => t.replace(/\r\n?/g, "\n");
    if (plain(view.state.sliceDoc()) === plain(p.text)) return;
    const head = view.state.selection.main.head;
    const text = lineSeparator === "\r\n" ? p.text : plain(p.text);
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, selection: { anchor: Math.min(head, view.state.toText(text).length) } });
  }, [view, p.text, lineSeparator]);
  useEditorCapture(view, p.path || null, "코드 편집기");
  return <div ref={host} className="qv-code-view" data-language={p.language} />;
}

function EditorBody({ attrs, session, snap, language, wrap, onRetry }: { attrs: Record<string, string>; session: DocumentSession; snap: DocumentSnapshot; language: string; wrap: boolean; onRetry: () => void }) {
  const box = useBoxCapture("[코드 편집기]");
  if (!snap.loaded) return <Loading className="qv-editor-loading" />;
  if (snap.error && snap.revision === null && !snap.dirty && !snap.text) return <RetryError className="qv-editor-error" error={snap.error} onRetry={onRetry} />;
  const showDot = snap.status !== "saved" && !snap.error && !snap.conflict;
  const dotLabel = snap.status === "saving" ? "저장 중" : "저장 대기";
  return (
    <div {...attrs} ref={box} className="qv-markdown-editor qv-code-editor">
      {snap.error ? <ErrorNotice error={snap.error} /> : null}
      {snap.conflict ? <ConflictNotice session={session} conflict={snap.conflict} /> : null}
      <div className="qv-editor-content">
        <CodeEditorView path={snap.path ?? ""} contentIdentity={snap.contentIdentity} language={language} text={snap.text} session={session} wrap={wrap} lineSeparator={snap.lineSeparator} />
        {showDot ? <span className="qv-editor-save-indicator" role="status" aria-label={dotLabel} title={dotLabel} /> : null}
      </div>
    </div>
  );
}

function CodeEditorBlock({ block, context }: KindProps<"code">) {
  const attrs = useBlockAttributes();
  const file = isObject(block.file) ? block.file : {};
  const { session, permission, path, grant } = useFileDocument(context, file);
  const snap = useDocumentSnapshot(session)!;
  if (!grant) return <FolderGrantPrompt store={context.store} windowId={context.window.id} permission={permission} label="폴더" />;
  if (path === null) return <EmptyEditor attrs={attrs} />;
  const language = block.language ?? languageOfPath(path);
  return <EditorBody attrs={attrs} session={session} snap={snap} language={language} wrap={block.wrap !== false} onRetry={() => void session.open(path)} />;
}

function EmptyEditor({ attrs }: { attrs: Record<string, string> }) {
  const box = useBoxCapture("[코드 편집기]");
  return <div {...attrs} ref={box} className="qv-code-empty" />;
}

// ---- the read-only view ----

/** The one change that turns `from` into `to`: what lies between their common start and common end. */
export function textChange(from: string, to: string): { from: number; to: number; insert: string } {
  const most = Math.min(from.length, to.length);
  let start = 0;
  while (start < most && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let end = 0;
  while (end < most - start && from.charCodeAt(from.length - 1 - end) === to.charCodeAt(to.length - 1 - end)) end++;
  return { from: start, to: from.length - end, insert: to.slice(start, to.length - end) };
}

export function CodeViewer({ text, language, follow, wrap, path }: { text: string; language: string; follow: boolean; wrap: boolean; path?: string }) {
  const host = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<EditorView | null>(null);
  const textRef = useRef(text);
  textRef.current = text;
  useEffect(() => {
    if (!host.current) return;
    const v = new EditorView({
      state: EditorState.create({
        doc: textRef.current,
        extensions: [
          EditorState.readOnly.of(true),
          EditorView.editable.of(false),
          lineNumbers(),
          languageExtension(language),
          syntaxHighlighting(codeHighlightStyle),
          search(),
          keymap.of([...defaultKeymap, ...searchKeymap]),
          wrap ? EditorView.lineWrapping : [],
          EditorView.contentAttributes.of({ "aria-label": "코드 보기", tabindex: "0", role: "textbox", "aria-readonly": "true", "aria-multiline": "true" }),
        ],
      }),
      parent: host.current,
    });
    setView(v);
    return () => {
      v.destroy();
      setView(null);
    };
  }, [language, wrap]);
  useEffect(() => {
    if (!view || view.state.sliceDoc() === text) return;
    const scroller = view.scrollDOM;
    const atBottom = Math.ceil(scroller.scrollTop + scroller.clientHeight) >= scroller.scrollHeight;
    // only the part that differs is replaced, so the lines in view stay where they are
    view.dispatch({ changes: textChange(view.state.sliceDoc(), text) });
    if (follow && atBottom) {
      const frame = requestAnimationFrame(() => (scroller.scrollTop = scroller.scrollHeight));
      return () => cancelAnimationFrame(frame);
    }
  }, [view, text, follow]);
  useEditorCapture(view, path ?? null, "코드 보기");
  return <div ref={host} className={"qv-code-view" + (wrap ? " is-wrap" : "")} data-language={language} onContextMenu={(e) => codeContextMenu(e, () => textRef.current)} />;
}

function CodeFile({ block, context }: KindProps<"code">) {
  const file = isObject(block.file) ? block.file : {};
  const { permission, path, grant } = useFileRef(context, file);
  const { read, ...state } = useFileText({ store: context.store, windowId: context.window.id, permission, path, root: grant?.root_path ?? null });
  if (!grant) return <FolderGrantPrompt store={context.store} windowId={context.window.id} permission={permission} label="폴더" />;
  if (path === null) return <div className="qv-code-empty" />;
  if (state.error) return <RetryError className="qv-editor-error" error={state.error} onRetry={() => void read(true)} />;
  if (state.loading || state.text === null) return <Loading className="qv-editor-loading" />;
  const language = block.language ?? languageOfPath(path);
  return <CodeViewer text={state.text} language={language} follow={block.follow === true} wrap={block.wrap !== false} path={path} />;
}

function CodeValue({ block, pointer }: KindProps<"code">) {
  const value = useBinding(pointer + "/value", block.value);
  if (value.status !== "ready") return <DataStateView value={value} />;
  return <CodeViewer text={valueText(value)} language={block.language ?? "plain"} follow={block.follow === true} wrap={block.wrap !== false} />;
}

function CodeViewBlock(p: KindProps<"code">) {
  const attrs = useBlockAttributes();
  const isFile = p.block.value === undefined;
  const box = useRef<HTMLDivElement>(null);
  useTextCaptureProvider(box, () => (isFile ? { text: "[코드 보기]", visual: false, continue: true } : null));
  return (
    <div {...attrs} ref={box} className="qv-data-code">
      {isFile ? <CodeFile {...p} /> : <CodeValue {...p} />}
    </div>
  );
}

/** "code": the editor for a file, the view with `read_only` or a `value`. */
export function CodeBlock(p: KindProps<"code">) {
  if (p.block.read_only === true || p.block.value !== undefined) return <CodeViewBlock {...p} />;
  return <CodeEditorBlock {...p} />;
}

export const CODE_KIND: BlockKind<"code"> = {
  type: "code",
  component: CodeBlock,
  label: "코드",
};
