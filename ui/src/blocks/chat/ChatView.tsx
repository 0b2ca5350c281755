// What both chat blocks draw: the history (bubbles, the streaming answer, the thinking row) that follows
// its end while the user stays there, the composer with its attachment chips, and the activity indicator.
import { File as FileIcon, Paperclip, Share2, X } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type ClipboardEvent, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import type { CoreError } from "../../runtime/errors";
import { steerFocus } from "../../runtime/focus";
import type { PartHolder } from "../../runtime/storeParts";
import { setAgentResponding } from "../../runtime/windowControl";
import { Button, ErrorNotice, cx } from "../../widgets/Controls";
import { copyText, openContextMenu } from "../../widgets/Menu";
import { MarkdownText } from "../documents/MarkdownText";
import { DataStateView } from "../views/DataState";
import type { BindingValue } from "../../runtime/windowData";
import { ImageThumbnailButton, isImageFile, useObjectUrl } from "../media/Attachments";
import { addAttachments, clipboardFiles, markdownBlocks, pastedName, takesFiles, type ChatItemRecord, type LocalAttachment, type StreamText } from "./chatModel";
import "../../styles/chat.css";

export const PASTE_FILES_EVENT = "qv-chat-paste-files";

/** Hands files to a chat composer's text field (the page's paste entry, the chat section). */
export function dispatchPasteFiles(field: Element, files: File[]): void {
  field.dispatchEvent(new CustomEvent(PASTE_FILES_EVENT, { detail: { files } }));
}

// ---- the streaming answer ----

const MarkdownPart = memo(function MarkdownPart({ text }: { text: string }) {
  return <MarkdownText>{text}</MarkdownText>;
});

/** A growing answer: its finished blocks keep their rendering; only the last one is parsed again. */
export function StreamingMarkdown({ text }: { text: string }) {
  const blocks = useMemo(() => markdownBlocks(text), [text]);
  return (
    <div className="qv-agent-chat-stream">
      {blocks.map((b, i) => (
        <MarkdownPart key={i} text={b} />
      ))}
    </div>
  );
}

// ---- history ----

export interface PendingView {
  text: string;
  attachments: LocalAttachment[];
  afterResponse?: boolean;
}

export interface ChatHistoryProps {
  items: readonly ChatItemRecord[];
  pending: PendingView | null;
  stream: StreamText;
  busy: boolean;
  tool: string | null;
  scrollRef: RefObject<HTMLDivElement | null>;
  follow: { current: boolean };
  onReachedTop?: () => void;
  renderItemAttachment?: (attachment: ChatItemRecord["attachments"][number], item: ChatItemRecord, index: number) => ReactNode;
  renderPendingAttachment?: (attachment: LocalAttachment, index: number) => ReactNode;
  queued?: ReactNode;
  footer?: ReactNode;
  hideThinking?: boolean;
  state?: BindingValue | null;
  /** Where the chat says whether its agent is answering: the store, and the chat's key in it. */
  respondingIn?: { store: PartHolder; key: string };
}

function bubbleMenu(e: React.MouseEvent, text: string) {
  if (!text) return;
  openContextMenu(e, [{ id: "copy", label: "메시지 복사", onSelect: () => void copyText(text, "메시지 복사") }]);
}

function spaceToken(el: Element): number {
  const v = parseFloat(getComputedStyle(el).getPropertyValue("--qv-space-6"));
  return Number.isFinite(v) && v > 0 ? v : 24;
}

export function ChatHistory(p: ChatHistoryProps) {
  const streamingText = useSyncExternalStore(p.stream.subscribe, p.stream.get);
  const contentRef = useRef<HTMLDivElement>(null);
  const lastItem = useRef<string | null>(null);
  const lastTop = useRef(0);
  const reachedTop = useRef(p.onReachedTop);
  reachedTop.current = p.onReachedTop;
  const { scrollRef, follow } = p;

  const toBottom = useCallback(() => {
    const el = scrollRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [scrollRef]);

  // the list replaced (its previous last item gone) or a state shown: follow the end again
  const last = p.items.length ? p.items[p.items.length - 1].id : null;
  useLayoutEffect(() => {
    const before = lastItem.current;
    lastItem.current = last;
    if (before !== null && !p.items.some((i) => i.id === before)) {
      follow.current = true;
      toBottom();
    }
  });
  useLayoutEffect(() => {
    if (p.state) follow.current = true;
  }, [p.state, follow]);

  useEffect(() => {
    const el = scrollRef.current;
    const content = contentRef.current;
    if (!el) return;
    const ro = new ResizeObserver(() => {
      if (follow.current) toBottom();
    });
    ro.observe(el);
    if (content) ro.observe(content);
    return () => ro.disconnect();
    // (the content element is replaced only with the state)
  }, [scrollRef, follow, p.state, toBottom]);

  useLayoutEffect(() => {
    if (follow.current) toBottom();
  });

  const responding = p.busy || p.pending !== null || streamingText !== "";
  useEffect(() => {
    const store = p.respondingIn?.store;
    const key = p.respondingIn?.key;
    if (!store || !key) return;
    setAgentResponding(store, key, responding);
    return () => setAgentResponding(store, key, false);
  }, [responding, p.respondingIn?.store, p.respondingIn?.key]);

  const onScroll = () => {
    const el = scrollRef.current;
    if (!el) return;
    const t = spaceToken(el);
    const d = el.scrollHeight - el.scrollTop - el.clientHeight;
    const scrolledUp = el.scrollTop < lastTop.current;
    lastTop.current = el.scrollTop;
    follow.current = d <= t || (follow.current && !scrolledUp);
    if (el.scrollTop <= t) reachedTop.current?.();
  };

  const pendingBubble = (pending: PendingView) => (
    <div className="qv-agent-chat-user is-pending" onContextMenu={(e) => bubbleMenu(e, pending.text)}>
      {pending.text ? <div className="qv-agent-chat-text">{pending.text}</div> : null}
      {pending.attachments.length ? (
        <div className={cx("qv-agent-attachment-history", pending.text && "has-text")}>
          {pending.attachments.map((a, i) => (p.renderPendingAttachment ? <span key={a.id}>{p.renderPendingAttachment(a, i)}</span> : <LocalFileChip key={a.id} attachment={a} />))}
        </div>
      ) : null}
    </div>
  );

  const thinking = (p.busy || p.pending !== null) && streamingText === "" && !p.hideThinking;
  return (
    <div className="qv-agent-chat-history" role="log" aria-label="대화 기록" ref={scrollRef} onScroll={onScroll}>
      {p.state ? (
        <DataStateView value={p.state} />
      ) : (
        <div className="qv-agent-chat-content" ref={contentRef}>
          {p.items.map((item) => (
            <ChatItemView key={item.id} item={item} renderAttachment={p.renderItemAttachment} />
          ))}
          {p.pending && !p.pending.afterResponse ? pendingBubble(p.pending) : null}
          {streamingText !== "" ? (
            <div className="qv-agent-chat-assistant is-streaming" onContextMenu={(e) => bubbleMenu(e, streamingText)}>
              <StreamingMarkdown text={streamingText} />
            </div>
          ) : null}
          {p.queued}
          {p.pending && p.pending.afterResponse ? pendingBubble(p.pending) : null}
          {thinking ? (
            <div className="qv-agent-chat-working">
              <ActivityIndicator kind="working" size={20} theme="auto" label="생각 중입니다" />
              <span>{"생각 중입니다…" + (p.tool ? " · " + p.tool : "")}</span>
            </div>
          ) : null}
          {p.footer}
        </div>
      )}
    </div>
  );
}

const ChatItemView = memo(function ChatItemView({ item, renderAttachment }: { item: ChatItemRecord; renderAttachment?: ChatHistoryProps["renderItemAttachment"] }) {
  const key = JSON.stringify(item.id);
  if (item.kind === "user") {
    return (
      <div className="qv-agent-chat-user" data-qv-comment-key={key} tabIndex={item.text ? 0 : undefined} onContextMenu={(e) => bubbleMenu(e, item.text)}>
        {item.text ? <div className="qv-agent-chat-text">{item.text}</div> : null}
        {item.attachments.length ? (
          <div className={cx("qv-agent-attachment-history", item.text && "has-text")}>
            {item.attachments.map((a, i) => (
              <span key={a.id}>{renderAttachment ? renderAttachment(a, item, i) : a.name}</span>
            ))}
          </div>
        ) : null}
      </div>
    );
  }
  if (item.kind === "assistant") {
    return (
      <div className="qv-agent-chat-assistant" data-qv-comment-key={key} onContextMenu={(e) => bubbleMenu(e, item.text)}>
        <MarkdownText>{item.text}</MarkdownText>
        {item.attachments.length ? (
          <div className="qv-agent-attachment-history has-text">
            {item.attachments.map((a, i) => (
              <span key={a.id}>{renderAttachment ? renderAttachment(a, item, i) : a.name}</span>
            ))}
          </div>
        ) : null}
      </div>
    );
  }
  if (item.kind === "error") {
    return (
      <div className="qv-agent-chat-error" role="alert" data-qv-comment-key={key}>
        {item.text}
      </div>
    );
  }
  return (
    <div className="qv-agent-chat-notice" data-qv-comment-key={key}>
      {item.text}
    </div>
  );
});

function LocalFileChip({ attachment }: { attachment: LocalAttachment }) {
  return (
    <span className="qv-agent-attachment-chip qv-agent-attachment-file" title={attachment.name}>
      <FileIcon size={14} aria-hidden="true" />
      <span className="qv-agent-attachment-name">{attachment.name}</span>
    </span>
  );
}

/**
 * A local picture file as a thumbnail that opens the viewer; other files as a chip with their name, or only
 * the file icon where the name is shown beside it (the composer's chips).
 */
export function LocalAttachmentPreview({ attachment, onOpen, iconOnly = false }: { attachment: LocalAttachment; onOpen?: (a: LocalAttachment, trigger: HTMLElement) => void; iconOnly?: boolean }) {
  const url = useObjectUrl(isImageFile(attachment.file) ? attachment.file : null);
  if (url) return <ImageThumbnailButton url={url} name={attachment.name} className="qv-agent-attachment-image" onOpen={(b) => onOpen?.(attachment, b)} />;
  if (iconOnly) return <FileIcon size={14} aria-hidden="true" />;
  return <LocalFileChip attachment={attachment} />;
}

// ---- composer ----

export interface ChatComposerProps {
  text: string;
  setText: (text: string) => void;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  attachments: LocalAttachment[];
  setAttachments: (update: (a: LocalAttachment[]) => LocalAttachment[]) => void;
  onSend: (fromKeyboard: boolean) => void;
  disabled: boolean;
  busy: boolean;
  onCancel?: () => void;
  shared?: Array<{ id: string; name: string }>;
  onRemoveShared?: (id: string) => void;
  onPreview?: (a: LocalAttachment, trigger: HTMLElement) => void;
  error: CoreError | null;
  setError: (e: CoreError | null) => void;
}

export function ChatComposer(p: ChatComposerProps) {
  const fileInput = useRef<HTMLInputElement>(null);
  const props = useRef(p);
  props.current = p;

  const add = (files: Array<{ file: File; name: string }>) => {
    const cur = props.current;
    cur.setError(null);
    let error: CoreError | null = null;
    cur.setAttachments((list) => {
      const r = addAttachments(list, files);
      error = r.error;
      return r.attachments;
    });
    if (error) cur.setError(error);
  };

  // files handed over by the page's paste entry or the chat section
  useEffect(() => {
    const field = p.inputRef.current;
    if (!field) return;
    const onFiles = (e: Event) => {
      const files = (e as CustomEvent<{ files?: File[] }>).detail?.files ?? [];
      if (props.current.disabled || !files.length) return;
      add(files.map((f) => ({ file: f, name: pastedName(f) })));
    };
    field.addEventListener(PASTE_FILES_EVENT, onFiles);
    return () => field.removeEventListener(PASTE_FILES_EVENT, onFiles);
  }, [p.inputRef]);

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    if (p.disabled) return;
    const files = pasteFiles(e.clipboardData);
    if (!files) return;
    e.preventDefault();
    add(files.map((f) => ({ file: f, name: pastedName(f) })));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    if (!p.disabled) p.onSend(true);
  };

  const blank = p.text.trim() === "" && p.attachments.length === 0;
  return (
    <div className="qv-agent-chat-input-area">
      {p.error ? <ErrorNotice error={p.error} /> : null}
      {(p.shared?.length ?? 0) > 0 || p.attachments.length > 0 ? (
        <div className="qv-agent-chat-chips">
          {p.shared?.map((s) => (
            <span key={"share:" + s.id} className="qv-agent-attachment-chip is-shared">
              <Share2 size={14} aria-hidden="true" />
              <span className="qv-agent-attachment-name" title={s.name}>
                {s.name}
              </span>
              <button type="button" className="qv-agent-attachment-remove" aria-label={s.name + " 같이 보기 끄기"} disabled={p.disabled} onClick={() => p.onRemoveShared?.(s.id)}>
                <X size={12} aria-hidden="true" />
              </button>
            </span>
          ))}
          {p.attachments.map((a) => (
            <span key={a.id} className="qv-agent-attachment-chip">
              <LocalAttachmentPreview attachment={a} onOpen={p.onPreview} iconOnly />
              <span className="qv-agent-attachment-name" title={a.name}>
                {a.name}
              </span>
              <button
                type="button"
                className="qv-agent-attachment-remove"
                aria-label={a.name + " 빼기"}
                disabled={p.disabled}
                onClick={() => p.setAttachments((list) => list.filter((x) => x.id !== a.id))}
              >
                <X size={12} aria-hidden="true" />
              </button>
            </span>
          ))}
        </div>
      ) : null}
      <div className="qv-agent-chat-input-row">
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          onChange={(e) => {
            const files = [...(e.target.files ?? [])];
            e.target.value = "";
            if (files.length) add(files.map((f) => ({ file: f, name: f.name })));
          }}
        />
        <Button className="qv-agent-chat-attach qv-plain-button" label="파일 첨부" title="파일 첨부" disabled={p.disabled} onClick={() => fileInput.current?.click()}>
          <Paperclip size={16} aria-hidden="true" />
        </Button>
        <textarea
          ref={p.inputRef}
          className="qv-text-input qv-agent-chat-input"
          aria-label="메시지"
          rows={1}
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          value={p.text}
          readOnly={p.disabled}
          aria-disabled={p.disabled || undefined}
          onChange={(e) => !p.disabled && p.setText(e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        {p.busy && p.onCancel ? (
          <Button
            className="qv-agent-chat-stop"
            rootProps={{
              onKeyDown: (e: KeyboardEvent) => {
                if (e.key !== "Enter" && e.key !== " ") return;
                e.preventDefault();
                p.onCancel?.();
                steerFocus(p.inputRef.current, {});
              },
            }}
            onClick={() => p.onCancel?.()}
          >
            멈춤
          </Button>
        ) : (
          <Button className="qv-agent-chat-send" variant="emphasis" disabled={p.disabled || p.busy || blank} onClick={() => p.onSend(false)}>
            보내기
          </Button>
        )}
      </div>
    </div>
  );
}

/** The files of a paste that become attachments, or null when the paste goes on as text. */
/** A paste on a chat outside its text fields: clipboard files go to the composer's field, which takes the focus. */
export function pasteOnChat(e: React.ClipboardEvent, field: HTMLTextAreaElement | null, disabled: boolean): void {
  const target = e.target as Element;
  if (e.defaultPrevented || disabled || target.closest("input, textarea, select, [contenteditable]")) return;
  const files = pasteFiles(e.clipboardData);
  if (!files || !field) return;
  e.preventDefault();
  dispatchPasteFiles(field, files);
  field.focus();
}

export function pasteFiles(data: DataTransfer | null): File[] | null {
  if (!data) return null;
  const fromItems: File[] = [];
  for (const item of data.items ?? []) {
    if (item.kind !== "file") continue;
    const f = item.getAsFile();
    if (f) fromItems.push(f);
  }
  const files = clipboardFiles(fromItems, [...(data.files ?? [])]);
  return takesFiles(files, data.getData("text/plain")) ? files : null;
}

// ---- activity indicator ----

export interface ActivityIndicatorProps {
  kind: "working";
  size: number;
  theme: "auto" | "dark" | "light";
  speed?: number;
  paused?: boolean;
  label: string;
}

const hash = (i: number, c: number) => {
  const x = Math.sin(12.9898 * i + 78.233 * c) * 43758.5453;
  return x - Math.floor(x);
};

interface Orbit {
  radius: number;
  u: [number, number, number];
  v: [number, number, number];
  speed: number;
  x: number;
}

function orbits(R: number): Orbit[] {
  const out: Orbit[] = [];
  for (let i = 0; i < 3; i++) {
    const k = hash(i, 1.7);
    const x = hash(i, 5.2);
    const w = hash(i, 8.9);
    const theta = 2 * Math.PI * k;
    const T = Math.acos(2 * x - 1);
    const n: [number, number, number] = [Math.sin(T) * Math.cos(theta), Math.cos(T), Math.sin(T) * Math.sin(theta)];
    let u: [number, number, number] = [-n[1], n[0], 0];
    const len = Math.hypot(...u) || 1;
    u = [u[0] / len, u[1] / len, 0];
    const v: [number, number, number] = [n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]];
    const speed = (0.25 + 0.55 * w) * (w <= 0.5 ? -1 : 1);
    out.push({ radius: R * (0.45 + 0.52 * k), u, v, speed, x });
  }
  return out;
}

/** One drawing of the working indicator at time t (seconds × 3.9 × speed). */
export function drawWorking(ctx: CanvasRenderingContext2D, S: number, t: number, dark: boolean): void {
  const c = S / 2;
  const R = (S / 2) * 0.82;
  const d = Math.pow(S / 300, 0.6);
  const yaw = 0.12 * t;
  const tilt = 0.3;
  const dots: Array<{ x: number; y: number; z: number; r: number; g: number; a: number }> = [];
  const project = (p: [number, number, number]) => {
    const x1 = p[0] * Math.cos(yaw) + p[2] * Math.sin(yaw);
    const z1 = -p[0] * Math.sin(yaw) + p[2] * Math.cos(yaw);
    const y2 = p[1] * Math.cos(tilt) - z1 * Math.sin(tilt);
    const z2 = p[1] * Math.sin(tilt) + z1 * Math.cos(tilt);
    return { x: c + x1, y: c - y2, z: z2 };
  };
  for (const o of orbits(R)) {
    const at = (phi: number): [number, number, number] => [
      o.radius * (o.u[0] * Math.cos(phi) + o.v[0] * Math.sin(phi)),
      o.radius * (o.u[1] * Math.cos(phi) + o.v[1] * Math.sin(phi)),
      o.radius * (o.u[2] * Math.cos(phi) + o.v[2] * Math.sin(phi)),
    ];
    for (let j = 0; j < 10; j++) {
      const q = project(at((2 * Math.PI * j) / 10));
      const u = Math.min(1, Math.max(0, (q.z / R + 1) / 2));
      dots.push({ x: q.x, y: q.y, z: q.z, r: 2.16 * d, g: 0.72, a: 0.5 * (0.4 + 0.6 * u) });
    }
    for (let j = 0; j < 3; j++) {
      const q = project(at(t * o.speed + (2 * Math.PI * j) / 3 + 6 * o.x));
      const u = Math.min(1, Math.max(0, (q.z / R + 1) / 2));
      dots.push({ x: q.x, y: q.y, z: q.z, r: (2.88 + 3.84 * u) * d, g: 0.3 - 0.22 * u, a: 1 });
    }
  }
  dots.sort((a, b) => a.z - b.z);
  ctx.clearRect(0, 0, S, S);
  for (const dot of dots) {
    if (dot.a < 0.02) continue;
    const g = Math.round((dark ? 1 - dot.g : dot.g) * 255);
    ctx.fillStyle = `rgba(${g}, ${g}, ${g}, ${dot.a})`;
    ctx.beginPath();
    ctx.arc(dot.x, dot.y, Math.max(0.3, dot.r), 0, 2 * Math.PI);
    ctx.fill();
  }
}

function themeOf(el: Element | null): "dark" | "light" | null {
  for (let e = el; e; e = e.parentElement) {
    const t = e.getAttribute("data-theme");
    if (t === "dark" || t === "light") return t;
    if (e.classList.contains("dark")) return "dark";
    if (e.classList.contains("light")) return "light";
  }
  return null;
}

export function ActivityIndicator(p: ActivityIndicatorProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  const [ratio] = useState(() => Math.min(2, typeof devicePixelRatio === "number" ? devicePixelRatio : 1));
  const { size, theme, paused } = p;
  const speed = p.speed ?? 1;
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext("2d");
    if (!canvas || !ctx) return;
    const media = matchMedia("(prefers-color-scheme: dark)");
    const reduced = matchMedia("(prefers-reduced-motion: reduce)");
    let dark = false;
    const readTheme = () => {
      dark = theme === "dark" ? true : theme === "light" ? false : (themeOf(canvas) ?? (media.media === "not all" ? "dark" : media.matches ? "dark" : "light")) === "dark";
    };
    readTheme();
    const draw = (t: number) => {
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      drawWorking(ctx, size, t, dark);
    };
    let frame = 0;
    let onScreen = true;
    const start = performance.now();
    const loop = () => {
      frame = 0;
      draw(((performance.now() - start) / 1000) * 3.9 * speed);
      schedule();
    };
    const schedule = () => {
      if (frame || paused || reduced.matches || !onScreen || document.hidden) return;
      frame = requestAnimationFrame(loop);
    };
    const stop = () => {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
    };
    const refresh = () => {
      readTheme();
      if (reduced.matches || paused) {
        stop();
        draw(0.6);
      } else schedule();
    };
    refresh();
    const io = new IntersectionObserver((entries) => {
      onScreen = entries.some((e) => e.isIntersecting);
      if (onScreen) schedule();
      else stop();
    });
    io.observe(canvas);
    const mo = new MutationObserver(refresh);
    mo.observe(document.documentElement, { subtree: true, attributes: true, attributeFilter: ["data-theme", "class"] });
    const onVisible = () => (document.hidden ? stop() : schedule());
    document.addEventListener("visibilitychange", onVisible);
    media.addEventListener("change", refresh);
    reduced.addEventListener("change", refresh);
    return () => {
      stop();
      io.disconnect();
      mo.disconnect();
      document.removeEventListener("visibilitychange", onVisible);
      media.removeEventListener("change", refresh);
      reduced.removeEventListener("change", refresh);
    };
  }, [size, theme, paused, speed, ratio]);
  return <canvas ref={ref} className="qv-activity-indicator" role="img" aria-label={p.label} width={Math.round(size * ratio)} height={Math.round(size * ratio)} style={{ width: size, height: size }} />;
}
