// The composer of a new comment at the picked target: the target's crumbs and name, the text (kept as the
// window's draft), the window's picture taken for it, and what goes to the agent with it.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { AttachmentViewer, type PreviewRequest } from "../blocks/media/Attachments";
import { captureForComment } from "../control/share";
import { Button, ErrorId, cx } from "../widgets/Controls";
import { commentModeOf, type CommentMode } from "../runtime/commentMode";
import { BUILTIN_APP_IDS, SHELL_VERSION } from "../runtime/constants";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { useStoreSelector, type PageStore } from "../runtime/store";
import type { AppCommentImage } from "../runtime/generated/records";
import { isObject, type AppWindow, type Rect } from "../runtime/types";
import { describeAnchor, type FingerprintIndex, type PickedTarget } from "./anchors";
import { newId } from "./CommentCard";
import { spacing } from "./layerDom";

export interface ComposerProps {
  content: HTMLElement | null;
  store: PageStore;
  window: AppWindow;
  appName: string;
  /** The picked place; none while the draft waits for a new pick (the app changed since its place was picked). */
  target: PickedTarget | null;
  index: FingerprintIndex;
  host: HTMLElement;
  onClose: () => void;
  onError: (e: unknown) => void;
  /** Picks another element (a crumb's block or row) as the target. */
  onRetarget: (element: Element, input: "pointer" | "keyboard") => void;
  /** Set to the composer's Escape handling while it is open. */
  escapeRef?: { current: (() => void) | null };
}

/**
 * The target's path as crumbs: the block label, then the row part. A crumb re-picks its element when the
 * target is narrower than it (the block when a row or a quote was picked, the row when a quote was).
 */
export function TargetCrumbs({ target, onRetarget }: { target: PickedTarget; onRetarget: (element: Element, input: "pointer" | "keyboard") => void }) {
  const [blockLabel, rowPart] = target.path.split(" › ");
  const quote = !!target.anchor.quote;
  const block = target.element.closest("[data-qv-block]");
  const crumb = (text: string, element: Element | null, asButton: boolean) =>
    asButton && element ? (
      <Button className="qv-html-crumb qv-plain-button" onClick={(e) => onRetarget(element, e.detail === 0 ? "keyboard" : "pointer")}>
        {text}
      </Button>
    ) : (
      <span className="qv-html-crumb">{text}</span>
    );
  return (
    <nav className="qv-html-crumbs" aria-label="부모 경로">
      {crumb(blockLabel, block, rowPart !== undefined || quote)}
      {rowPart !== undefined ? (
        <>
          <span className="qv-html-crumb-sep" aria-hidden="true">
            ›
          </span>
          {crumb(rowPart, target.element, quote)}
        </>
      ) : null}
    </nav>
  );
}

type CommentImage = AppCommentImage;

function readCommentImage(v: CommentImage): CommentImage | null {
  return v.image_base64 !== "" ? v : null;
}

/** Where the picture of a target is centred, relative to the content element. */
function captureRect(content: HTMLElement, target: PickedTarget): Rect {
  const base = content.getBoundingClientRect();
  const rel = (r: { left: number; top: number; width: number; height: number }) => ({ x: Math.round(r.left - base.left), y: Math.round(r.top - base.top), width: Math.round(r.width), height: Math.round(r.height) });
  const box = target.range?.getBoundingClientRect() ?? target.rect;
  if (target.anchor.kind === "point" && target.anchor.frame_rel) {
    const f = target.anchor.frame_rel as { x: number; y: number };
    return rel({ left: box.left + f.x * box.width, top: box.top + f.y * box.height, width: 0, height: 0 });
  }
  if (box) return rel(box);
  return rel(base);
}

function CommentPicture(p: { image: CommentImage | null; capturing: boolean; failed: CoreError | null; included: boolean; setIncluded: (on: boolean) => void; name: string; onOpen: (trigger: HTMLElement) => void }) {
  const url = useMemo(() => (p.image ? "data:image/png;base64," + p.image.image_base64 : null), [p.image]);
  if (p.capturing) return <span className="qv-comment-thumb qv-media-skeleton" aria-busy="true" aria-label="창 그림을 찍는 중" />;
  if (p.failed) {
    return (
      <div className="qv-inline-error" role="alert">
        창 그림을 찍지 못했습니다 {p.failed.id ? <ErrorId id={p.failed.id} /> : null}
      </div>
    );
  }
  if (url && p.included) {
    return (
      <div className="qv-comment-picture">
        <button type="button" className="qv-comment-thumb" aria-label={p.name + " 크게 보기"} onClick={(e) => p.onOpen(e.currentTarget)}>
          <img src={url} alt={p.name} />
        </button>
        <Button className="qv-list-remove qv-plain-button" onClick={() => p.setIncluded(false)}>
          창 그림 빼기
        </Button>
      </div>
    );
  }
  return (
    <div className="qv-comment-picture">
      <span className="qv-comment-thumb is-removed" aria-hidden="true" />
      <Button className="qv-plain-button" disabled={!url} onClick={() => p.setIncluded(true)}>
        창 그림 넣기
      </Button>
    </div>
  );
}

/** The window's picture for a new target, taken once per target; `running` is the capture under way. */
function useCommentCapture(store: PageStore, w: AppWindow, content: HTMLElement | null, target: PickedTarget | null, mode: CommentMode) {
  const [image, setImage] = useState<CommentImage | null>(null);
  const [capturing, setCapturing] = useState(false);
  const [captureError, setCaptureError] = useState<CoreError | null>(null);
  const running = useRef<Promise<CommentImage | null> | null>(null);
  useEffect(() => {
    let live = true;
    setImage(null);
    setCaptureError(null);
    running.current = null;
    if (!content || !target) return;
    setCapturing(true);
    const run = captureForComment(store, w.id, content, captureRect(content, target))
      .then((v) => readCommentImage(v))
      .then(
        (img) => {
          if (live) {
            setImage(img);
            mode.updateDraft({ image: img ?? undefined });
            if (!img) setCaptureError(buildError("COMMENT_CAPTURE_IMAGE_UNAVAILABLE"));
          }
          return img;
        },
        (e) => {
          if (live) setCaptureError(toCoreError(e));
          return null;
        },
      )
      .finally(() => live && setCapturing(false));
    running.current = run;
    return () => {
      live = false;
    };
  }, [target, store, w.id, content, mode]);
  return { image, capturing, captureError, running };
}

/** Where the app comes from, as the comment records it. */
function useAppOrigin(store: PageStore, appId: string): string {
  return useStoreSelector(store, (s) => {
    if (BUILTIN_APP_IDS.includes(appId)) return JSON.stringify({ kind: "builtin" });
    const record = s?.shared.apps.find((a) => a.id === appId);
    return JSON.stringify(record?.origin ? { kind: "store", ...(record.origin as object) } : { kind: "personal" });
  });
}

/** Below the target when it fits inside the content, else above it, else as close as the content allows. */
function useComposerPlacement(surface: RefObject<HTMLDivElement | null>, content: HTMLElement | null, host: HTMLElement, target: PickedTarget | null, image: CommentImage | null, failed: CoreError | null) {
  useLayoutEffect(() => {
    const el = surface.current;
    if (!el || !content) return;
    let frame = 0;
    const place = () => {
      const gap = spacing(content, "--qv-space-2");
      const base = host.getBoundingClientRect();
      const c = content.getBoundingClientRect();
      // without a place the composer stands at the content's top
      const box = !target ? { left: c.left, top: c.top, bottom: c.top } : (target.range?.getBoundingClientRect() ?? (target.element.isConnected ? target.element.getBoundingClientRect() : target.rect));
      const w = el.offsetWidth;
      const h = el.offsetHeight;
      const x = Math.max(c.left + gap, Math.min(box.left, c.right - gap - w));
      const below = box.bottom + gap;
      const above = box.top - gap - h;
      const y = below + h <= c.bottom - gap ? below : above >= c.top + gap ? above : Math.max(c.top + gap, c.bottom - gap - h);
      el.style.transform = `translate(${Math.round(x - base.left)}px, ${Math.round(y - base.top)}px)`;
    };
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(place);
    };
    place();
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    ro?.observe(content);
    ro?.observe(el);
    content.addEventListener("scroll", schedule, true);
    return () => {
      cancelAnimationFrame(frame);
      ro?.disconnect();
      content.removeEventListener("scroll", schedule, true);
    };
    // the picture and a failure change the composer's size
  }, [surface, content, host, target, image, failed]);
}

/** The comment's text and picture choice, kept in the window's draft, and its creation. */
function useCommentDraft(p: ComposerProps, capture: ReturnType<typeof useCommentCapture>, mode: CommentMode) {
  const { store, window: w, target } = p;
  const [text, setTextState] = useState(() => mode.getDraft(w.app_version)?.text ?? "");
  const [creating, setCreating] = useState(false);
  const [included, setIncludedState] = useState(() => mode.getDraft(w.app_version)?.includeImage ?? true);
  const includedRef = useRef(included);
  includedRef.current = included;
  const id = useRef(newId());
  const origin = useAppOrigin(store, w.app_id);
  const setText = (value: string) => {
    setTextState(value);
    mode.updateDraft({ text: value });
  };
  const setIncluded = (on: boolean) => {
    setIncludedState(on);
    mode.updateDraft({ includeImage: on });
  };
  const entry = target ? p.index.entries.get(target.anchor.pointer) : undefined;
  const canCreate = !!target && !!entry && text.trim() !== "" && !creating;
  const create = async () => {
    if (!canCreate || !entry || !target) return;
    setCreating(true);
    try {
      const awaited = includedRef.current ? (capture.image ?? (capture.running.current ? await capture.running.current : null)) : null;
      // turned off while the capture ran: nothing is sent
      const picture = includedRef.current ? awaited : null;
      await store.call({
        op: "comment.create",
        app_id: w.app_id,
        request: {
          id: id.current,
          anchor: { ...target.anchor, own_fingerprint: entry.own_fingerprint, parent_child_types: entry.parent_child_types },
          text: text.trim(),
          origin: JSON.parse(origin),
          created_app_version: w.app_version,
          created_definition_digest: p.index.digest,
          created_shell_version: SHELL_VERSION,
          source_window_id: w.id,
          ...(picture ? { image: picture } : {}),
        },
      });
      p.onClose();
    } catch (e) {
      p.onError(e);
    } finally {
      setCreating(false);
    }
  };
  return { text, setText, included, setIncluded, canCreate, create };
}

export function CommentComposer(p: ComposerProps) {
  const { store, window: w, target } = p;
  const mode = commentModeOf(store, w.id);
  const capture = useCommentCapture(store, w, p.content, target, mode);
  const draft = useCommentDraft(p, capture, mode);
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const surface = useRef<HTMLDivElement>(null);
  useEffect(() => field.current?.focus(), [target]);
  useComposerPlacement(surface, p.content, p.host, target, capture.image, capture.captureError);
  const escape = () => {
    field.current?.focus();
    if (draft.text) draft.setText("");
    else p.onClose();
  };
  const escapeRef = p.escapeRef;
  useEffect(() => {
    if (!escapeRef) return;
    escapeRef.current = escape;
    return () => {
      if (escapeRef.current === escape) escapeRef.current = null;
    };
  });
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    e.stopPropagation();
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void draft.create();
    } else if (e.key === "Escape") {
      e.preventDefault();
      escape();
    }
  };
  const quote = target?.anchor.quote;
  const { image } = capture;
  const targetChanged = mode.getDraft(w.app_version)?.targetChanged ?? false;
  return (
    <div
      ref={surface}
      className="qv-comment-surface qv-comment-composer"
      role="dialog"
      aria-label="커멘트 쓰기"
      onPointerUp={(e) => {
        // a press on the composer's own text (not a button, field or link, and no text picked) goes back to writing
        if ((e.target as Element).closest("button, input, textarea, select, a[href]")) return;
        const picked = window.getSelection();
        if (picked && !picked.isCollapsed) return;
        field.current?.focus();
      }}
    >
      <div className="qv-comment-composer-head">
        {target ? (
          <>
            <TargetCrumbs target={target} onRetarget={p.onRetarget} />
            <span className={cx("qv-html-target-name", (quote || target.path.includes("›")) && "is-quote")}>{quote ? "“" + quote.exact + "”" : target.name || describeAnchor(target.anchor, true)}</span>
          </>
        ) : (
          <span className="qv-html-target-name">{targetChanged ? "자리를 다시 골라 주세요" : "자리를 골라 주세요"}</span>
        )}
        <Button className="qv-plain-button" onClick={p.onClose}>
          취소
        </Button>
      </div>
      {targetChanged ? (
        <div className="qv-inline-error" role="alert">
          {buildError("SHELL_COMMENT_TARGET_CHANGED").message} <ErrorId id="SHELL_COMMENT_TARGET_CHANGED" />
        </div>
      ) : null}
      <textarea
        ref={field}
        rows={1}
        className="qv-text-input qv-agent-chat-input"
        aria-label="커멘트"
        placeholder="커멘트"
        value={draft.text}
        onChange={(e) => draft.setText(e.target.value)}
        onKeyDown={onKey}
      />
      <CommentPicture
        image={image}
        capturing={capture.capturing}
        failed={capture.captureError}
        included={draft.included}
        setIncluded={draft.setIncluded}
        name="창 그림"
        onOpen={(trigger) => image && setPreview({ source: { kind: "bytes", mime: "image/png", data_base64: image.image_base64 }, name: "창 그림", trigger })}
      />
      {preview ? <AttachmentViewer request={preview} onClose={() => setPreview(null)} store={store} windowId={w.id} /> : null}
      <div className="qv-comment-composer-foot">
        <span className="qv-comment-sends-text">{p.appName + " " + w.app_version + "판" + (quote ? ", 고른 글" : "") + (draft.included && (image || capture.capturing) ? ", 창 그림" : "") + "이 에이전트에게 갑니다"}</span>
        <Button variant="emphasis" disabled={!draft.canCreate} onClick={() => void draft.create()}>
          추가
        </Button>
      </div>
    </div>
  );
}
