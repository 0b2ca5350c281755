// The review editor's comment rail: the composer for the selected place, the comment cards in groups, and the
// footer that sends the open review to the agent; also the target crumbs shared with the property rail.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { SendHorizontal } from "lucide-react";
import { Button, IconButton, cx } from "../../widgets/Controls";
import { Menu, type MenuEntry } from "../../widgets/Menu";
import type { HtmlSelection } from "../html-bridge/main";
import type { HtmlDocumentEditor } from "./htmlDocumentEditor";
import type { ReviewComment } from "./review";

/** A collapsible group of the rails with its title and count. */
export function HtmlRailGroup({ title, count, open, onToggle, children }: { title: string; count?: number; open: boolean; onToggle: () => void; children: ReactNode }) {
  return (
    <section className="qv-html-group">
      <button type="button" className="qv-data-section-toggle" aria-expanded={open} onClick={onToggle}>
        <span className="qv-data-section-chevron" aria-hidden="true">{open ? "▾" : "▸"}</span>
        <span className="qv-data-section-heading">
          <span className="qv-data-section-title">{title}</span>
          {count !== undefined ? <span className="qv-data-section-meta">{count}</span> : null}
        </span>
      </button>
      {open ? children : null}
    </section>
  );
}

/** A one-row composer: Enter sends a non-blank text, Escape empties it (or, when empty, leaves). */
export function HtmlCompose(p: {
  label: string;
  onSubmit: (text: string) => Promise<boolean>;
  onEscape?: () => void;
  focus?: boolean;
  selection?: HtmlSelection | null;
  initialValue?: string;
  onDraftChange?: (text: string) => void;
  disabled?: boolean;
}) {
  const [text, setText] = useState(p.initialValue ?? "");
  const ref = useRef<HTMLTextAreaElement>(null);
  const disabled = p.disabled ?? false;
  // A compose that is disabled while it holds the focus (its text being sent) stays focusable but read-only
  // until it is enabled again: a disabled field drops the focus, which would land in another field of the
  // window and take the person's next keys there.
  const [focused, setFocused] = useState(false);
  const holding = disabled && focused;
  const where = p.selection ? p.selection.n + ":" + (p.selection.anchor.position?.start ?? "") : null;
  useEffect(() => {
    if (p.focus && where !== null) ref.current?.focus({ preventScroll: true });
  }, [p.focus, where]);
  const change = (value: string) => {
    setText(value);
    p.onDraftChange?.(value);
  };
  const submit = async () => {
    if (!text.trim() || disabled) return;
    if (await p.onSubmit(text)) {
      change("");
      ref.current?.focus();
    }
  };
  const onKeyDown = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void submit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (text) change("");
      else p.onEscape?.();
    }
  };
  return (
    <div className="qv-html-compose">
      <textarea
        ref={ref}
        className="qv-text-input qv-agent-chat-input"
        rows={1}
        aria-label={p.label}
        placeholder={p.label}
        value={text}
        disabled={disabled && !holding}
        readOnly={holding}
        aria-disabled={holding || undefined}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        onChange={(e) => change(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <IconButton aria-label="보내기" disabled={disabled || !text.trim()} onClick={() => void submit()}>
        <SendHorizontal size={16} aria-hidden="true" />
      </IconButton>
    </div>
  );
}

/** Where the selection sits: its numbered ancestors (the outer ones behind "…"), its name and "선택 해제". */
export function HtmlTargetCrumbs({ selection, select }: { selection: HtmlSelection; select: (n: number | null) => void }) {
  const [menuAnchor, setMenuAnchor] = useState<HTMLElement | null>(null);
  const ancestors = selection.ancestors;
  const shown = ancestors.slice(-2);
  const items: MenuEntry[] = ancestors.map((a) => ({ id: String(a.n), label: a.label, onSelect: () => select(a.n) }));
  const quote = selection.anchor.kind === "text" ? selection.anchor.quote?.exact ?? "" : "";
  return (
    <nav className="qv-html-crumbs" aria-label="부모 경로">
      {ancestors.length > shown.length ? (
        <>
          <Button className="qv-html-crumb qv-plain-button" label="전체 경로" haspopup="menu" expanded={!!menuAnchor} onClick={(e) => setMenuAnchor(e.currentTarget)}>…</Button>
          <span className="qv-html-crumb-sep" aria-hidden="true">›</span>
        </>
      ) : null}
      {shown.map((a) => (
        <span key={a.n} className="qv-html-crumb-step">
          <Button className="qv-html-crumb qv-plain-button" onClick={() => select(a.n)}>{a.label}</Button>
          <span className="qv-html-crumb-sep" aria-hidden="true">›</span>
        </span>
      ))}
      <span className={cx("qv-html-target-name", quote && "is-quote")}>{quote ? "“" + quote + "”" : selection.name}</span>
      <Button className="qv-html-icon qv-html-crumb-clear qv-plain-button" label="선택 해제" title="선택 해제" onClick={() => select(null)}>×</Button>
      {menuAnchor ? <Menu anchor={menuAnchor} items={items} onClose={() => setMenuAnchor(null)} /> : null}
    </nav>
  );
}

const targetOf = (id: string) => '[data-qv-comment-id="' + CSS.escape(id) + '"] .qv-html-comment-target';

/** Nothing, the page or the block itself holds the focus. */
function focusIsIdle(root: { current: HTMLElement | null }): boolean {
  const active = document.activeElement;
  return !active || active === document.body || active === root.current;
}

function CommentCard({
  editor,
  comment,
  number,
  focusAfterDelete,
  follow,
}: {
  editor: HtmlDocumentEditor;
  comment: ReviewComment;
  number: number;
  focusAfterDelete: (id: string) => void;
  /** The comment whose card takes the focus when it is drawn in its new group. */
  follow: { current: string | null };
}) {
  const [menuAnchor, setMenuAnchor] = useState<HTMLElement | null>(null);
  const target = useRef<HTMLButtonElement>(null);
  const open = comment.id === editor.state.activeComment;
  const orphan = editor.state.results[comment.id] === "orphan";
  const resolved = comment.status === "resolved";
  const rev = editor.state.active?.rev ?? null;
  const close = () => {
    editor.dispatch({ type: "activeComment", id: null });
    // The focus goes back to the target when it was lost with the closed reply box, not when it moved on.
    requestAnimationFrame(() => {
      const focused = document.activeElement;
      const card = target.current?.closest(".qv-html-comment");
      if (!focused || focused === document.body || card?.contains(focused)) target.current?.focus({ preventScroll: true });
    });
  };
  const reply = (text: string) =>
    editor.writeChange({
      kind: "reply",
      id: comment.id,
      reply: { id: "r-" + crypto.randomUUID(), role: "user", body: text.trim(), created_at: new Date().toISOString(), rev: rev ?? comment.rev },
    });
  // Reopening a comment or moving an orphan here takes the card to another group (once the frame has found its
  // new place, for a move), and its button is disabled while the change is written: the block holds the focus
  // meanwhile, and the card's target takes it wherever the card is drawn next, so that typing never lands in a
  // field the person did not choose.
  const moveCard = (written: Promise<unknown>) => {
    follow.current = comment.id;
    editor.root.current?.focus({ preventScroll: true });
    void written.then((ok) => {
      if (!ok) {
        if (follow.current === comment.id) follow.current = null;
        return;
      }
      requestAnimationFrame(() => {
        if (follow.current === comment.id && focusIsIdle(editor.root)) editor.root.current?.querySelector<HTMLElement>(targetOf(comment.id))?.focus({ preventScroll: true });
      });
    });
  };
  const root = editor.root;
  useLayoutEffect(() => {
    if (follow.current === comment.id && focusIsIdle(root)) target.current?.focus({ preventScroll: true });
  }, [comment.id, root, follow]);
  const last = comment.replies.at(-1);
  return (
    <li
      className={cx("qv-html-comment", open && "is-active", resolved && "is-resolved", orphan && "is-orphan")}
      data-qv-comment-id={comment.id}
      onKeyDown={(e) => {
        if (e.key === "Escape" && open && !e.defaultPrevented) {
          e.preventDefault();
          e.stopPropagation();
          close();
        }
      }}
    >
      <button ref={target} type="button" className="qv-html-comment-target" aria-expanded={open} onClick={() => (open ? close() : editor.openComment(comment.id))}>
        <span className="qv-html-comment-number">{number}</span>
        <span className="qv-html-comment-label">{comment.anchor.label}</span>
      </button>
      <p className="qv-html-comment-text">{comment.comment}</p>
      {comment.status === "needs_user_reply" ? <span className="qv-badge">답변 도착</span> : null}
      {!open && last ? (
        <p className="qv-html-reply is-preview"><span className="qv-html-reply-author">{last.role === "agent" ? "에이전트" : "나"}</span> {last.body}</p>
      ) : null}
      <div className="qv-html-comment-tools">
        {resolved ? (
          <Button className="qv-plain-button" disabled={editor.state.writing} onClick={() => moveCard(editor.writeChange({ kind: "status", id: comment.id, status: "needs_agent_review", resolved_rev: null }))}>다시 열기</Button>
        ) : (
          <Button
            className="qv-plain-button"
            disabled={editor.state.writing}
            onClick={() => {
              void editor.writeChange({ kind: "status", id: comment.id, status: "resolved", resolved_rev: rev });
              editor.root.current?.focus({ preventScroll: true });
            }}
          >
            해결
          </Button>
        )}
        {orphan && editor.state.selection ? (
          <Button className="qv-plain-button" disabled={editor.state.writing} onClick={() => moveCard(editor.writeChange({ kind: "anchor", id: comment.id, anchor: editor.state.selection!.anchor, anchor_rev: editor.dirty ? 0 : rev ?? 0 }))}>여기로 옮기기</Button>
        ) : null}
        <Button className="qv-plain-button" label="더 보기" title="더 보기" haspopup="menu" expanded={!!menuAnchor} onClick={(e) => setMenuAnchor(e.currentTarget)}>⋯</Button>
        {menuAnchor ? (
          <Menu
            anchor={menuAnchor}
            items={[{ id: "delete", label: "삭제", danger: true, disabled: editor.state.writing, onSelect: () => focusAfterDelete(comment.id) }]}
            onClose={() => setMenuAnchor(null)}
          />
        ) : null}
      </div>
      {open ? (
        <>
          {comment.replies.length ? (
            <ol className="qv-html-replies">
              {comment.replies.map((r) => (
                <li key={r.id} className={cx("qv-html-reply", r.role === "agent" ? "is-agent" : "is-user")}>
                  <span className="qv-html-reply-author">{r.role === "agent" ? "에이전트" : "나"}</span> {r.body}
                </li>
              ))}
            </ol>
          ) : null}
          <HtmlCompose label="답글" onSubmit={reply} onEscape={close} disabled={editor.state.writing} />
        </>
      ) : null}
    </li>
  );
}

export function HtmlCommentRail({ editor }: { editor: HtmlDocumentEditor }) {
  const [orphansOpen, setOrphansOpen] = useState(true);
  const [resolvedOpen, setResolvedOpen] = useState(false);
  const list = useRef<HTMLDivElement>(null);
  const placed = editor.comments.filter((c) => c.status !== "resolved" && editor.state.results[c.id] !== "orphan");
  const orphans = editor.comments.filter((c) => c.status !== "resolved" && editor.state.results[c.id] === "orphan");
  const resolved = editor.comments.filter((c) => c.status === "resolved");
  const numberOf = (c: ReviewComment) => editor.comments.indexOf(c) + 1;
  const remove = async (id: string) => {
    const before = [...(list.current?.querySelectorAll<HTMLElement>("[data-qv-comment-id]") ?? [])];
    const place = before.findIndex((el) => el.dataset.qvCommentId === id);
    if (editor.state.activeComment === id) editor.dispatch({ type: "activeComment", id: null });
    if (!(await editor.writeChange({ kind: "delete", id }))) return;
    requestAnimationFrame(() => {
      const cards = [...(list.current?.querySelectorAll<HTMLElement>("[data-qv-comment-id]") ?? [])];
      const next = cards[Math.min(place, cards.length - 1)];
      (next?.querySelector<HTMLElement>(".qv-html-comment-target") ?? editor.root.current)?.focus({ preventScroll: true });
    });
  };
  const follow = useRef<string | null>(null);
  // the card to follow is let go once the person puts the focus anywhere else
  useEffect(() => {
    const onFocus = (e: FocusEvent) => {
      const id = follow.current;
      const t = e.target;
      if (id === null || t === editor.root.current || (t instanceof Element && t.matches(targetOf(id)))) return;
      follow.current = null;
    };
    document.addEventListener("focusin", onFocus, true);
    return () => document.removeEventListener("focusin", onFocus, true);
  }, [editor.root]);
  const card = (c: ReviewComment) => <CommentCard key={c.id} editor={editor} comment={c} number={numberOf(c)} focusAfterDelete={(id) => void remove(id)} follow={follow} />;
  const app = editor.messageApp;
  return (
    <aside className="qv-html-rail is-comments" aria-label="커멘트">
      {editor.state.selection ? <HtmlTargetCrumbs selection={editor.state.selection} select={(n) => editor.send({ type: "qv-html-select-number", n })} /> : null}
      <HtmlCompose label="커멘트" onSubmit={editor.addComment} disabled={!editor.state.selection || editor.locked} focus={editor.state.selection?.anchor.kind === "text"} selection={editor.state.selection} />
      <div className="qv-html-rail-body" ref={list}>
        {editor.comments.length === 0 && !editor.state.selection ? <p className="qv-empty-state-text">요소나 글을 고르세요</p> : null}
        {placed.length ? <ol className="qv-html-comment-list">{placed.map(card)}</ol> : null}
        {orphans.length ? (
          <HtmlRailGroup title="제자리 없음" count={orphans.length} open={orphansOpen} onToggle={() => setOrphansOpen((v) => !v)}>
            <ol className="qv-html-comment-list">{orphans.map(card)}</ol>
          </HtmlRailGroup>
        ) : null}
        {resolved.length ? (
          <HtmlRailGroup title="해결됨" count={resolved.length} open={resolvedOpen} onToggle={() => setResolvedOpen((v) => !v)}>
            <ol className="qv-html-comment-list">{resolved.map(card)}</ol>
          </HtmlRailGroup>
        ) : null}
      </div>
      {app && editor.reviewComments.length ? (
        <footer className="qv-html-rail-footer">
          <Button
            variant={editor.hasUnsentReview ? "emphasis" : "default"}
            className="qv-html-send"
            title={"받는 앱: " + app.name}
            busy={editor.state.sending}
            disabled={!editor.hasUnsentReview || editor.state.sending || !editor.state.active}
            onClick={() => void editor.sendAgent()}
          >
            {editor.sentReview ? "✓ 보냈습니다" : "에이전트에게 보내기 " + editor.unsentCount}
          </Button>
        </footer>
      ) : null}
    </aside>
  );
}
