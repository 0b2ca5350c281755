// Attachments and pictures: loading a picture from the core at a size, thumbnails of chat attachments, and
// the page's one modal preview of a file-like thing with saving.
import { Download, File as FileIcon, X } from "lucide-react";
import { useEffect, useLayoutEffect, useReducer, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import { registerWindowOverlay, windowIdOfElement } from "../../runtime/overlays";
import type { PageStore } from "../../runtime/store";
import { partOf, storePart, type PartHolder } from "../../runtime/storeParts";
import { appMedia } from "../../runtime/mediaCache";
import { isObject } from "../../runtime/types";
import { useWindowDataOptional } from "../../runtime/windowData";
import { Button, ErrorNotice, IconButton, cx } from "../../widgets/Controls";
import { openContextMenu } from "../../widgets/Menu";
import { MarkdownText } from "../documents/MarkdownText";
import { base64ToBytes, baseType, previewKind, saveName, sizeText, typeOfName } from "./mediaTypes";
import "../../styles/media.css";

export type AttachmentSource =
  | { kind: "bytes"; mime: string; data_base64: string }
  | { kind: "media"; media: unknown }
  | { kind: "later"; load: () => Promise<{ kind: "bytes"; mime: string; data_base64: string }> };

export interface PreviewRequest {
  source: AttachmentSource;
  name: string;
  trigger: HTMLElement | null;
}

export interface LoadedMedia {
  mime: string;
  data_base64: string;
}


/** The bytes of a source with their type; a media reference is loaded from the core. */
export async function loadAttachment(store: PageStore, windowId: string, source: AttachmentSource): Promise<LoadedMedia> {
  const s = source.kind === "later" ? await source.load() : source;
  if (s.kind === "bytes") return { mime: s.mime, data_base64: s.data_base64 };
  const { media } = await store.call({ op: "data.media", window_id: windowId, media: appMedia(s.media) });
  return { mime: media.mime, data_base64: media.data_base64 };
}

/** Asks for a place and writes the source there; the path written, or null when the user cancelled. */
export async function saveAttachment(store: PageStore, windowId: string, source: AttachmentSource, name: string): Promise<string | null> {
  const s = source.kind === "later" ? await source.load() : source;
  const mime = s.kind === "bytes" ? s.mime : (await loadAttachment(store, windowId, s)).mime;
  const reply = await store.call({ op: "data.media.save", window_id: windowId, source: s.kind === "bytes" ? s : { kind: "media", media: appMedia(s.media) }, suggested_name: saveName(name, mime) });
  return reply.saved_to ?? null;
}

/** A local file as a bytes source (its type, else the type of its name). */
export function fileSource(file: File): AttachmentSource {
  return {
    kind: "later",
    load: () =>
      new Promise((resolve, reject) => {
        const r = new FileReader();
        r.onload = () => {
          const url = String(r.result);
          resolve({ kind: "bytes", mime: file.type || typeOfName(file.name), data_base64: url.slice(url.indexOf(",") + 1) });
        };
        r.onerror = () => reject(r.error);
        r.readAsDataURL(file);
      }),
  };
}

export function isImageFile(file: File): boolean {
  return (file.type || typeOfName(file.name)).startsWith("image/");
}

/** An object URL of a file for as long as the component shows it. */
export function useObjectUrl(file: Blob | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!file) return setUrl(null);
    const u = URL.createObjectURL(file);
    setUrl(u);
    return () => URL.revokeObjectURL(u);
  }, [file]);
  return url;
}

/** Writes a picture to the clipboard as PNG. */
export async function copyImage(url: string): Promise<void> {
  try {
    const blob = await (await fetch(url)).blob();
    const png = blob.type === "image/png" ? blob : await toPng(blob);
    await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
  } catch (e) {
    console.error(buildError("SHELL_MENU_IMAGE_CLIPBOARD_WRITE_FAILED", { reason: e instanceof Error ? e.message : String(e) }).message);
  }
}

async function toPng(blob: Blob): Promise<Blob> {
  const bitmap = await createImageBitmap(blob);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  canvas.getContext("2d")!.drawImage(bitmap, 0, 0);
  return canvas.convertToBlob({ type: "image/png" });
}

export function ImageThumbnailButton(p: { url: string; name: string; className?: string; onOpen: (button: HTMLElement) => void }) {
  return (
    <button
      type="button"
      className={cx("qv-image-thumbnail", p.className)}
      aria-label={p.name}
      onClick={(e) => p.onOpen(e.currentTarget)}
      onContextMenu={(e) => {
        const button = e.currentTarget;
        openContextMenu(e, [
          { id: "open", label: "크게 보기", onSelect: () => p.onOpen(button) },
          { id: "copy-image", label: "이미지 복사", onSelect: () => void copyImage(p.url) },
        ]);
      }}
    >
      <img src={p.url} alt="" draggable={false} />
    </button>
  );
}

// ---- pictures from the core ----

export { useMediaImage, type PictureState } from "./mediaImage";

// ---- chat attachments ----

/** Thumbnails of a store's chat attachments by their cache key. */
const THUMBNAILS = storePart("attachment thumbnails", () => new Map<string, Promise<string>>());
/** Where thumbnails drawn outside any window's session are kept. */
const OUTSIDE_WINDOWS: PartHolder = {};

export function AttachmentThumbnail(p: {
  attachment: { id: string; name: string; mime: string };
  cacheKey: unknown[];
  loader: () => Promise<LoadedMedia>;
  onPreview: (request: PreviewRequest) => void;
}) {
  const kind = previewKind(p.attachment.mime, p.attachment.name);
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const loader = useRef(p.loader);
  loader.current = p.loader;
  const key = JSON.stringify(p.cacheKey);
  const thumbnails = partOf(useWindowDataOptional()?.store ?? OUTSIDE_WINDOWS, THUMBNAILS);
  useEffect(() => {
    if (kind !== "image") return;
    let live = true;
    let promise = thumbnails.get(key);
    if (!promise) {
      promise = loader.current().then((m) => "data:" + (baseType(m.mime) || "application/octet-stream") + ";base64," + m.data_base64);
      thumbnails.set(key, promise);
    }
    promise.then(
      (u) => live && setUrl(u),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [key, kind, thumbnails]);
  const open = (trigger: HTMLElement) =>
    p.onPreview({
      name: p.attachment.name,
      trigger,
      source: { kind: "later", load: () => loader.current().then((m) => ({ kind: "bytes" as const, mime: m.mime, data_base64: m.data_base64 })) },
    });
  if (kind === "image" && !failed) {
    if (!url) return <span className="qv-agent-attachment-image qv-agent-attachment-placeholder" role="img" aria-label={p.attachment.name} />;
    return <ImageThumbnailButton url={url} name={p.attachment.name} className="qv-agent-attachment-image" onOpen={open} />;
  }
  return (
    <button type="button" className="qv-agent-attachment-chip qv-agent-attachment-file" aria-label={p.attachment.name} onClick={(e) => open(e.currentTarget)}>
      <FileIcon size={14} aria-hidden="true" />
      {kind === "video" ? <span className="qv-badge">영상</span> : kind === "audio" ? <span className="qv-badge">소리</span> : null}
      <span className="qv-agent-attachment-name">{p.attachment.name}</span>
    </button>
  );
}

// ---- the viewer ----

const TEXT_LIMIT = 1_048_576;

type Loaded = { status: "loading" } | { status: "ready"; media: LoadedMedia } | { status: "failed"; error: CoreError; tooLarge: boolean };

/** The viewer's attachment as loaded (again on each retry) and its saving to a file. */
interface ViewerState {
  loaded: Loaded;
  attempt: number;
  saving: boolean;
  /** The path the attachment was last saved to. */
  saved: string | null;
  saveError: CoreError | null;
}

type ViewerAction = { type: "load"; loaded: Loaded } | { type: "retry" } | { type: "saveStarted" } | { type: "saved"; path: string } | { type: "saveFailed"; error: CoreError } | { type: "saveEnded" };

function viewerReducer(s: ViewerState, a: ViewerAction): ViewerState {
  switch (a.type) {
    case "load":
      return { ...s, loaded: a.loaded };
    case "retry":
      return { ...s, attempt: s.attempt + 1 };
    case "saveStarted":
      return { ...s, saving: true, saved: null, saveError: null };
    case "saved":
      return { ...s, saved: a.path };
    case "saveFailed":
      return { ...s, saveError: a.error };
    case "saveEnded":
      return { ...s, saving: false };
  }
}

const TABBABLE = "button:not(:disabled), a[href], input:not(:disabled), video, audio, [tabindex]:not([tabindex='-1'])";

export function AttachmentViewer(p: { request: PreviewRequest; onClose: () => void; store?: PageStore; windowId?: string }) {
  const session = useWindowDataOptional();
  const store = p.store ?? session?.store ?? null;
  const windowId = p.windowId ?? session?.windowId ?? null;
  const overlayRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const [viewer, dispatch] = useReducer(viewerReducer, { loaded: { status: "loading" }, attempt: 0, saving: false, saved: null, saveError: null });
  const { loaded, attempt, saving, saved, saveError } = viewer;
  const { request, onClose } = p;

  useLayoutEffect(() => {
    const overlay = overlayRef.current!;
    const owner = windowIdOfElement(request.trigger);
    const unregister = owner ? registerWindowOverlay(overlay, owner, request.trigger) : () => undefined;
    const inerted: Element[] = [];
    for (const el of document.body.children) {
      if (el === overlay || el.hasAttribute("inert")) continue;
      el.setAttribute("inert", "");
      inerted.push(el);
    }
    closeRef.current?.focus();
    return () => {
      unregister();
      for (const el of inerted) el.removeAttribute("inert");
      if (request.trigger?.isConnected) request.trigger.focus();
    };
  }, [request]);

  useEffect(() => {
    if (!store || !windowId) {
      dispatch({ type: "load", loaded: { status: "failed", error: buildError("SHELL_WINDOW_DATA_CONTEXT_MISSING"), tooLarge: false } });
      return;
    }
    let live = true;
    dispatch({ type: "load", loaded: { status: "loading" } });
    loadAttachment(store, windowId, request.source).then(
      (media) => live && dispatch({ type: "load", loaded: { status: "ready", media } }),
      (e) => {
        if (!live) return;
        const error = toCoreError(e);
        if (error.id === "MEDIA_LOAD_DATA_TOO_LARGE") dispatch({ type: "load", loaded: { status: "failed", error: buildError("SHELL_ATTACHMENT_VIEWER_TOO_LARGE", { limit: "20MB" }), tooLarge: true } });
        else dispatch({ type: "load", loaded: { status: "failed", error, tooLarge: false } });
      },
    );
    return () => {
      live = false;
    };
  }, [store, windowId, request, attempt]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
      return;
    }
    if (e.key !== "Tab") return;
    const items = [...(overlayRef.current?.querySelectorAll<HTMLElement>(TABBABLE) ?? [])];
    if (!items.length) return;
    const i = items.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i < 0 || i === items.length - 1 ? 0 : i + 1;
    e.preventDefault();
    items[next].focus();
  };

  const save = () => {
    if (!store || !windowId) return;
    dispatch({ type: "saveStarted" });
    const source: AttachmentSource = loaded.status === "ready" ? { kind: "bytes", ...loaded.media } : request.source;
    saveAttachment(store, windowId, source, request.name)
      .then((path) => path && dispatch({ type: "saved", path }))
      .catch((e) => dispatch({ type: "saveFailed", error: toCoreError(e) }))
      .finally(() => dispatch({ type: "saveEnded" }));
  };

  const kind = loaded.status === "ready" ? previewKind(loaded.media.mime, request.name) : null;
  const media = kind === "image" || kind === "video";
  return createPortal(
    <div
      ref={overlayRef}
      className="qv-agent-image-overlay"
      data-qv-overlay=""
      role="dialog"
      aria-modal="true"
      aria-label={request.name}
      onKeyDown={onKeyDown}
      onClick={(e) => e.target === e.currentTarget && onClose()}
    >
      <div className="qv-attachment-viewer">
        <div className="qv-attachment-viewer-header">
          <span className="qv-attachment-viewer-name" title={request.name}>
            {request.name}
          </span>
          <IconButton aria-label="저장" tooltip="저장" disabled={saving || (loaded.status === "failed" && loaded.tooLarge)} onClick={save}>
            <Download size={16} aria-hidden="true" />
          </IconButton>
          <IconButton aria-label="닫기" ref={closeRef} onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </IconButton>
        </div>
        <div className={cx("qv-attachment-viewer-body", media && "is-media")} onClick={(e) => media && e.target === e.currentTarget && onClose()}>
          {loaded.status === "loading" ? <div className="qv-media-skeleton" role="status" aria-label="불러오는 중" /> : null}
          {loaded.status === "failed" ? (
            <ErrorNotice error={loaded.error} actions={loaded.tooLarge ? undefined : <Button onClick={() => dispatch({ type: "retry" })}>다시 받기</Button>} />
          ) : null}
          {loaded.status === "ready" ? <ViewerContent media={loaded.media} kind={kind!} /> : null}
        </div>
        {saved ? <p className="qv-attachment-viewer-status" role="status">{saved + "에 저장했습니다"}</p> : null}
        {saveError && !(loaded.status === "failed" && loaded.error.message === saveError.message) ? <ErrorNotice error={saveError} /> : null}
      </div>
    </div>,
    document.body,
  );
}

function ViewerContent({ media, kind }: { media: LoadedMedia; kind: ReturnType<typeof previewKind> }) {
  const t = baseType(media.mime);
  const [url, setUrl] = useState<string | null>(null);
  const playable = kind === "video" || kind === "audio";
  useEffect(() => {
    if (!playable) return;
    const type = t || (kind === "video" ? "video/mp4" : "audio/mpeg");
    const u = URL.createObjectURL(new Blob([base64ToBytes(media.data_base64) as BlobPart], { type }));
    setUrl(u);
    return () => URL.revokeObjectURL(u);
  }, [media, playable, kind, t]);
  if (kind === "image") return <img className="qv-attachment-viewer-image" src={"data:" + (t || "application/octet-stream") + ";base64," + media.data_base64} alt="" />;
  if (kind === "video") return url ? <video className="qv-attachment-viewer-video" src={url} controls /> : null;
  if (kind === "audio") return url ? <audio src={url} controls /> : null;
  const bytes = base64ToBytes(media.data_base64);
  if (kind === "markdown" || kind === "text") {
    const cut = bytes.length > TEXT_LIMIT;
    const text = new TextDecoder("utf-8").decode(cut ? bytes.subarray(0, TEXT_LIMIT) : bytes);
    return (
      <>
        {cut ? <p className="qv-attachment-viewer-cut">앞부분만 보입니다. 전체 내용은 저장해서 확인하세요.</p> : null}
        {kind === "markdown" ? <MarkdownText>{text}</MarkdownText> : <pre className="qv-attachment-viewer-text" tabIndex={0}>{text}</pre>}
      </>
    );
  }
  return (
    <dl className="qv-attachment-viewer-facts">
      <dt>크기</dt>
      <dd>{sizeText(bytes.length)}</dd>
      <dt>형식</dt>
      <dd>{t || "알 수 없음"}</dd>
    </dl>
  );
}

/** The viewer's request of a window's blocks, opened and closed from anywhere inside them. */
export function useAttachmentPreview(): [PreviewRequest | null, (r: PreviewRequest | null) => void] {
  return useState<PreviewRequest | null>(null);
}
