// The document form of "html_view" drawn: the header with its revisions and faces, the document frame and the
// comment and property rails beside it, over the review editor (htmlDocumentEditor.ts).
import { useLayoutEffect, useRef, useState, type CSSProperties, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { Button, EmptyState, ErrorNotice, Notice, StatusText, cx } from "../../widgets/Controls";
import { ConfirmDialog } from "../../widgets/Dialog";
import { ChoiceSelect } from "../../widgets/Choice";
import { NamedIcon } from "../display/namedIcon";
import { useBlockAttributes, type KindProps } from "../block";
import { HtmlFrame } from "./HtmlFrame";
import { HtmlPropertyRail } from "./HtmlPropertyRail";
import { HtmlCommentRail } from "./HtmlCommentRail";
import { useElementWidth, useRailWidths } from "./layout";
import { useHtmlDocumentEditor, type HtmlDocumentEditor } from "./htmlDocumentEditor";

function Faces({ editor }: { editor: HtmlDocumentEditor }) {
  const open = editor.comments.filter((c) => c.status !== "resolved").length;
  const toggle = (face: "comments" | "props") => editor.dispatch({ type: "face", face: editor.face === face ? null : face, narrow: editor.narrow });
  return (
    <div className="qv-data-segmented qv-html-header-faces">
      <Button className="qv-html-face" pressed={editor.face === "comments"} label={open ? "커멘트 " + open + "건" : undefined} onClick={() => toggle("comments")}>
        커멘트{open ? <span className="qv-html-face-count">{open}</span> : null}
      </Button>
      <Button className="qv-html-face" pressed={editor.face === "props"} onClick={() => toggle("props")}>속성</Button>
    </div>
  );
}

function Header({ editor }: { editor: HtmlDocumentEditor }) {
  const doc = editor.state.docs.find((d) => d.name === editor.state.active?.name);
  const revisions = doc ? [...doc.revisions].reverse() : [];
  const describe = (rev: number) => {
    const meta = editor.state.thread.revisions[String(rev)];
    const parts = [...new Set([meta?.title, meta?.note].filter((t): t is string => !!t))];
    return parts.length ? parts.join(", ") : undefined;
  };
  const arrival = editor.dirty && editor.latest !== null && editor.state.active !== null && editor.latest > editor.state.active.rev;
  const showArrival = arrival && !editor.narrow;
  const older = editor.state.active !== null && editor.latest !== null && editor.state.active.rev < editor.latest;
  // The last undo (or redo) disables its own button: the other one, now enabled, takes the keyboard (else the
  // block does), instead of the focus dropping into a field of the rails.
  const undoButton = useRef<HTMLButtonElement>(null);
  const redoButton = useRef<HTMLButtonElement>(null);
  const handoff = useRef<"undo" | "redo" | null>(null);
  const press = (which: "undo" | "redo", run: () => void) => (e: ReactMouseEvent<HTMLButtonElement>) => {
    handoff.current = document.activeElement === e.currentTarget ? which : null;
    run();
  };
  const undoCount = editor.state.undo.length;
  const redoCount = editor.state.redo.length;
  const root = editor.root;
  useLayoutEffect(() => {
    const which = handoff.current;
    handoff.current = null;
    const pressed = which === "undo" ? undoButton.current : which === "redo" ? redoButton.current : null;
    if (!pressed || !pressed.disabled) return;
    const active = document.activeElement;
    if (active && active !== pressed && active !== document.body) return;
    const other = which === "undo" ? redoButton.current : undoButton.current;
    (other && !other.disabled ? other : root.current)?.focus({ preventScroll: true });
  }, [undoCount, redoCount, root]);
  return (
    <header className="qv-file-tree-header qv-html-header">
      <div className="qv-data-segmented">
        <Button className="qv-html-icon" pressed={editor.state.mode === "view"} onClick={() => editor.dispatch({ type: "mode", mode: "view" })}>보기</Button>
        <Button className="qv-html-icon" pressed={editor.state.mode === "select"} onClick={() => editor.dispatch({ type: "mode", mode: "select" })}>고르기</Button>
      </div>
      <div className="qv-html-header-group is-docs">
        <ChoiceSelect className="qv-html-doc" label="문서" placeholder="문서" value={editor.state.active?.name ?? null} disabled={editor.locked}
          items={editor.state.docs.map((d) => ({ value: d.name, label: d.name }))}
          onChange={(name) => {
            const d = editor.state.docs.find((x) => x.name === name);
            if (d && d.name !== editor.state.active?.name) editor.choose(d.name, d.revisions.at(-1)!);
          }} />
        <ChoiceSelect className="qv-html-rev" label="리비전" placeholder="리비전" value={editor.state.active?.rev ?? null} disabled={editor.locked}
          items={revisions.map((r) => ({ value: r, label: "v" + r, description: describe(r) }))}
          suffix={older && !showArrival ? "/ " + editor.latest : undefined}
          onChange={(rev) => editor.state.active && typeof rev === "number" && editor.choose(editor.state.active.name, rev)} />
        {showArrival ? (
          <Button className="qv-html-new-rev" label={"v" + editor.latest + " 도착, 이동"} onClick={() => editor.choose(editor.state.active!.name, editor.latest!)}>{"v" + editor.latest + " 도착"}</Button>
        ) : null}
      </div>
      <div className="qv-data-segmented qv-html-header-edit">
        <Button ref={undoButton} title="되돌리기 Ctrl+Z" disabled={!editor.state.undo.length || editor.locked} onClick={press("undo", editor.undoEdit)}>되돌리기</Button>
        <Button ref={redoButton} title="다시 실행 Ctrl+Shift+Z" disabled={!editor.state.redo.length || editor.locked} onClick={press("redo", editor.redoEdit)}>다시 실행</Button>
      </div>
      {editor.dirty || editor.state.unfinished ? (
        <Button variant="emphasis" className="qv-html-save qv-html-header-save" busy={editor.state.saving} disabled={editor.state.saving}
          label={"변경 " + editor.state.undo.length + "건 새 리비전으로 저장"} onClick={() => void editor.saveRevision()}>
          <NamedIcon name="save" className="qv-html-save-icon" />
          <span className="qv-html-save-label">{"저장 " + editor.state.undo.length}</span>
        </Button>
      ) : null}
      {editor.compact && editor.state.mode === "select" ? <Faces editor={editor} /> : null}
    </header>
  );
}

const FOCUSABLE_PRESS = "button, input, textarea, select, a, [contenteditable], iframe, [role=separator]";

export function HtmlDocumentView({ block, context }: KindProps<"html_view">) {
  const attrs = useBlockAttributes();
  const editor = useHtmlDocumentEditor(block, context);
  const rootEl = useRef<HTMLElement | null>(null);
  const [host, setHost] = useState<HTMLElement | null>(null);
  const [measureContent, contentWidth] = useElementWidth();
  const rails = useRailWidths(contentWidth);
  const { error } = editor.state;
  const shareText = editor.share(true);
  useTextCaptureProvider(rootEl, () => ({ text: shareText, visual: true }));
  const documentArea = () => {
    if (error && (error.source === "load" || (error.source === "list" && !editor.state.active && editor.state.docs.length === 0))) {
      return (
        <div role="alert">
          <ErrorNotice error={error.value} actions={<Button onClick={() => (error.source === "load" ? editor.dispatch({ type: "reload" }) : void editor.retryList())}>다시 시도</Button>} />
        </div>
      );
    }
    if (editor.state.loaded && editor.state.docs.length === 0) return <EmptyState text="문서가 없습니다" />;
    if (!editor.state.source) return <StatusText>불러오는 중</StatusText>;
    return <HtmlFrame source={editor.state.source} title="HTML 보기" frameRef={editor.frame} onMessage={editor.onFrameMessage} />;
  };
  const onKeyDown = (e: ReactKeyboardEvent<HTMLElement>) => {
    if (editor.locked) {
      e.preventDefault();
      return;
    }
    const target = e.target as HTMLElement;
    if (target.closest("input, textarea, select, [contenteditable]")) return;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if ((e.ctrlKey || e.metaKey) && (key === "z" || key === "y")) {
      e.preventDefault();
      editor.keyAction(key, e.shiftKey, e.altKey, true);
    }
  };
  const selecting = editor.state.mode === "select";
  const showProps = selecting && (!editor.compact || editor.face === "props");
  const showComments = selecting && (!editor.compact || editor.face === "comments");
  const inert = editor.locked || undefined;
  return (
    <section
      {...attrs}
      ref={(el) => {
        rootEl.current = el;
        editor.root.current = el;
        editor.measureRoot(el);
        setHost(el);
      }}
      className={cx("qv-html-view is-document", editor.narrow && "is-narrow")}
      style={{ "--qv-html-side-min": "240px", "--qv-html-document-min": "360px", "--qv-html-divider-width": "1px" } as CSSProperties}
      tabIndex={-1}
      data-qv-capture={shareText}
      onKeyDown={onKeyDown}
      onPointerDown={(e) => {
        const t = e.target as HTMLElement;
        if (!t.closest(FOCUSABLE_PRESS)) rootEl.current?.focus({ preventScroll: true });
      }}
    >
      <Header editor={editor} />
      {error && !(error.source === "load" || (error.source === "list" && !editor.state.active && editor.state.docs.length === 0)) ? (
        <div className="qv-html-notice">
          <Notice role="alert" errorId={error.value.id} actions={error.source === "save" ? <Button onClick={() => void editor.saveRevision()}>다시 시도</Button> : error.source === "list" ? <Button onClick={() => void editor.retryList()}>다시 시도</Button> : undefined}>
            {error.value.message}
          </Notice>
        </div>
      ) : null}
      <div className={cx("qv-html-content", editor.compact && "is-compact")} ref={measureContent}>
        {showProps ? (
          <div className="qv-html-rails is-properties" inert={inert} style={editor.compact ? undefined : { flexBasis: rails.widths[0] + "px" }}>
            <HtmlPropertyRail editor={editor} />
          </div>
        ) : null}
        {showProps && !editor.compact ? <div {...rails.divider(0, "속성과 문서 사이 크기 조절")} /> : null}
        <div className="qv-html-document">{documentArea()}</div>
        {showComments && !editor.compact ? <div {...rails.divider(1, "문서와 커멘트 사이 크기 조절")} /> : null}
        {showComments ? (
          <div className="qv-html-rails is-comments" inert={inert} style={editor.compact ? undefined : { flexBasis: rails.widths[1] + "px" }}>
            <HtmlCommentRail editor={editor} />
          </div>
        ) : null}
      </div>
      {editor.state.pendingChange && host ? (
        <ConfirmDialog
          host={host}
          title={"저장 안 한 변경 " + editor.state.undo.length + "건을 버릴까요?"}
          ok="버리기"
          danger
          onCancel={() => editor.dispatch({ type: "ask", change: null })}
          onConfirm={editor.confirmChange}
        />
      ) : null}
    </section>
  );
}
