// One comment as a card: its pin number and target line, its text and last reply while closed; open, its
// thread, the window's picture from then, a reply field, and the resolve, delete and close buttons.
import { useEffect, useEffectEvent, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { flushSync } from "react-dom";
import { AttachmentViewer, type PreviewRequest } from "../blocks/media/Attachments";
import { Button, cx } from "../widgets/Controls";
import { ConfirmDialog } from "../widgets/Dialog";
import { Menu } from "../widgets/Menu";
import { isObject } from "../runtime/types";
import { describeAnchor, windowDefinition } from "./anchors";
import { focusCommentHome } from "./layerDom";
import { forwardReplyToAgent, type AppCommentReply, type AppCommentSummary, type AppCommentThread, type CommentStore } from "./store";

export type CommentStatus = "exact" | "moved" | "not_visible" | "orphan";

export function newId(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : Math.random().toString(16).slice(2);
}

function cardState(item: AppCommentSummary, status: CommentStatus | undefined): string {
  return item.resolved ? "is-resolved" : status === "orphan" ? "is-orphan" : item.sent_at ? "is-sent" : "is-draft";
}

/** The card's target line: where the comment points, with how it was found. */
export function cardTargetText(item: AppCommentSummary, status: CommentStatus | undefined, definition?: unknown): string {
  const where = describeAnchor(item.anchor, false, definition);
  if (status === "orphan") return (item.created_app_version ?? "") + "판 " + where;
  if (status === "moved") return "옮겨 찾음, " + where;
  return where;
}

export interface CardProps {
  item: AppCommentSummary;
  status: CommentStatus | undefined;
  active: boolean;
  host: HTMLElement;
  comments: CommentStore;
  windowId: string;
  open: () => void;
  close: () => void;
  onError: (e: unknown) => void;
  onDeleted?: () => void;
}

/** The open card's thread and, for a comment away from its place or on a point, the picture from then. */
function useCommentThread(p: CardProps, targetRef: RefObject<HTMLSpanElement | null>) {
  const { item, status, comments } = p;
  const [thread, setThread] = useState<AppCommentThread | null>(null);
  const [picture, setPicture] = useState<string | null>(null);
  const report = useRef(p.onError);
  report.current = p.onError;
  const hasImage = item.image !== undefined || item.has_image === true;
  const point = item.anchor.kind === "point";
  // the thread is read again for a new comment or revision, not for a moved point or a rebuilt client
  const readThread = useEffectEvent((run: { live: boolean }) => {
    targetRef.current?.focus({ preventScroll: true });
    const { store, appId } = comments;
    comments.thread(item.id).then((t) => run.live && setThread(t), (e) => run.live && report.current(e));
    if (item.unread_reply) void store.call({ op: "comment.mark_read", app_id: appId, id: item.id }).catch((e) => report.current(e));
    if (hasImage && (status === "orphan" || point)) {
      store
        .call({ op: "comment.image", app_id: appId, id: item.id })
        .then(({ image }) => {
          if (run.live) setPicture(image.image_base64);
        })
        .catch((e) => run.live && report.current(e));
    }
  });
  useEffect(() => {
    if (!p.active) return;
    const run = { live: true };
    readThread(run);
    return () => {
      run.live = false;
    };
  }, [p.active, item.id, item.revision, item.unread_reply, hasImage, status]);
  return { thread, setThread, picture };
}

/** The card's requests: resolve or reopen, reply (forwarded to the agent), delete. */
function useCardActions(p: CardProps, setThread: (update: (t: AppCommentThread | null) => AppCommentThread | null) => void) {
  const { item, comments } = p;
  const { store, appId } = comments;
  const [busy, setBusy] = useState(false);
  const [reply, setReplyText] = useState(() => comments.draft(item.id));
  const [replying, setReplying] = useState(false);
  const setReply = (text: string) => {
    setReplyText(text);
    comments.setDraft(item.id, text);
  };
  const toggleResolved = async () => {
    setBusy(true);
    try {
      await store.call({ op: "comment.resolve", app_id: appId, id: item.id, request: { resolved: !item.resolved } });
      void comments.load(-2, true);
    } catch (e) {
      p.onError(e);
    } finally {
      setBusy(false);
    }
  };
  const sendReply = async () => {
    const text = reply.trim();
    if (!text || replying) return;
    setReplying(true);
    try {
      const r = await store.call({ op: "comment.reply", app_id: appId, id: item.id, request: { id: newId(), text } });
      const added = isObject(r.reply) ? (r.reply as unknown as AppCommentReply) : null;
      setReply("");
      // the thread may have been read again (the comment's revision changed) before this answer came, already
      // holding the reply: it stands once
      if (added) setThread((t) => (t && !t.replies.some((x) => x.id === added.id) ? { ...t, replies: [...t.replies, added] } : t));
      try {
        await forwardReplyToAgent(comments, item, text, p.windowId);
      } catch (e) {
        p.onError(e);
      }
    } catch (e) {
      p.onError(e);
    } finally {
      setReplying(false);
    }
  };
  const remove = async (done: () => void) => {
    try {
      await store.call({ op: "comment.delete", app_id: appId, id: item.id });
      // the dialog and the card go at once: while the dialog stands it keeps the comment layer inert
      flushSync(() => {
        done();
        p.close();
      });
      void comments.load(-2, true);
      // the keyboard goes to the comment bar or the title button (the bar hands it on if it goes too)
      focusCommentHome(p.host);
      p.onDeleted?.();
    } catch (e) {
      done();
      p.onError(e);
    }
  };
  return { busy, toggleResolved, reply, setReply, replying, sendReply, remove };
}

export function CommentCard(p: CardProps) {
  const { item, status } = p;
  const state = cardState(item, status);
  const away = status === "not_visible" || status === "orphan";
  const targetRef = useRef<HTMLSpanElement>(null);
  const { thread, setThread, picture } = useCommentThread(p, targetRef);
  const actions = useCardActions(p, setThread);
  const [menu, setMenu] = useState<HTMLElement | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const onCardKey = (e: KeyboardEvent<HTMLDivElement>) => {
    // a card listed in the rail or a cluster's list leaves Escape to the layer, which closes the list
    if (e.key !== "Escape" || e.defaultPrevented || confirming || !p.active) return;
    e.preventDefault();
    e.stopPropagation();
    p.close();
    // the reply field goes with the open card: the card's target line keeps the place
    requestAnimationFrame(() => targetRef.current?.focus({ preventScroll: true }));
  };
  const dialogHost = (p.host.closest(".qv-window") as HTMLElement | null) ?? p.host;
  const last = item.last_reply;
  return (
    <div
      className={cx("qv-comment-surface qv-comment-thread qv-comment-card", state, p.active && "is-active", item.unread_reply && "is-unread")}
      role="group"
      aria-label={"커멘트 " + item.number}
      onKeyDown={onCardKey}
      onClick={() => !p.active && p.open()}
    >
      <div className="qv-comment-card-head">
        <span className={cx("qv-comment-pin is-rail", state, away && "is-away")} title={status === "not_visible" ? "지금 화면에 없음" : undefined}>
          {item.number}
          {item.unread_reply ? <span className="qv-comment-pin-dot" /> : null}
          {status === "moved" ? <span className="qv-comment-pin-dot is-moved" /> : null}
        </span>
        <span ref={targetRef} className="qv-comment-card-target" tabIndex={-1}>
          {cardTargetText(item, status, windowDefinition(p.comments.store, p.windowId))}
        </span>
        <span className="qv-comment-card-tools" onClick={(e) => e.stopPropagation()}>
          <Button className="qv-plain-button" disabled={actions.busy} onClick={() => void actions.toggleResolved()}>
            {item.resolved ? "다시 열기" : "해결"}
          </Button>
          <Button className="qv-plain-button" label="더 보기" haspopup="menu" onClick={(e) => setMenu(e.currentTarget)}>
            …
          </Button>
          <Button className="qv-plain-button" onClick={p.close}>
            닫기
          </Button>
        </span>
      </div>
      <p className="qv-comment-card-text">{item.text}</p>
      {!p.active && last ? <p className="qv-comment-card-last">{(last.author === "agent" ? "에이전트" : "나") + ": " + last.text}</p> : null}
      {p.active ? (
        <CardThread replies={thread?.replies ?? []} picture={picture} onPreview={setPreview} reply={actions.reply} setReply={actions.setReply} replying={actions.replying} send={() => void actions.sendReply()} />
      ) : null}
      {menu ? <Menu anchor={menu} items={[{ id: "delete", label: "삭제", danger: true, onSelect: () => setConfirming(true) }]} onClose={() => setMenu(null)} /> : null}
      {confirming ? (
        <ConfirmDialog
          host={dialogHost}
          title={"커멘트 " + item.number + "번을 지울까요?"}
          ok="지우기"
          danger
          overlayClassName="qv-comment-dialog"
          inertSelector=":scope > .qv-window-frame-body, :scope > .qv-comment-layer"
          onCancel={() => setConfirming(false)}
          onConfirm={() => actions.remove(() => setConfirming(false))}
        />
      ) : null}
      {preview ? <AttachmentViewer request={preview} onClose={() => setPreview(null)} store={p.comments.store} windowId={p.windowId} /> : null}
    </div>
  );
}

/** The open card's replies, the picture from then and the reply field. */
function CardThread(p: {
  replies: AppCommentReply[];
  picture: string | null;
  onPreview: (request: PreviewRequest) => void;
  reply: string;
  setReply: (text: string) => void;
  replying: boolean;
  send: () => void;
}) {
  const { picture } = p;
  return (
    <>
      {p.replies.map((r) => (
        <div key={r.id} className="qv-html-reply">
          <span className="qv-html-reply-role">{r.author === "agent" ? "에이전트" : "나"}</span> {r.text}
        </div>
      ))}
      {picture ? (
        <button
          type="button"
          className="qv-comment-thumb"
          aria-label="그때의 창 그림 크게 보기"
          onClick={(e) => p.onPreview({ source: { kind: "bytes", mime: "image/png", data_base64: picture }, name: "그때의 창 그림", trigger: e.currentTarget })}
        >
          <img src={"data:image/png;base64," + picture} alt="그때의 창 그림" />
        </button>
      ) : null}
      <input
        className="qv-text-input qv-comment-reply"
        aria-label="답글"
        placeholder="답글"
        value={p.reply}
        disabled={p.replying}
        onChange={(e) => p.setReply(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) {
            e.preventDefault();
            p.send();
          }
        }}
      />
    </>
  );
}
