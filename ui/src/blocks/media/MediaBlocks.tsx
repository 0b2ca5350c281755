// The image block (a bound picture with fit, crop and optional zoom and pan) and the media block (bound
// audio or video with the page's own controls).
import { Image as ImageIcon, Minus, Pause, Play, Plus, Scan, TriangleAlert, Volume2, VolumeX } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState, useSyncExternalStore, type KeyboardEvent, type PointerEvent, type RefObject } from "react";
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import { useStoreSelector } from "../../runtime/store";
import { isObject } from "../../runtime/types";
import { usePickFolderAvailable } from "../../runtime/hostFeatures";
import { useBinding, useWindowData } from "../../runtime/windowData";
import { Button, EmptyState, ErrorId, ErrorNotice, IconButton, cx } from "../../widgets/Controls";
import { openContextMenu } from "../../widgets/Menu";
import { useBlockAttributes, type KindProps } from "../block";
import { DataStateView } from "../views/DataState";
import { usePreviewCard } from "./previewCard";
import { copyImage, useMediaImage } from "./Attachments";
import { useBlockDormant, useSameContent } from "./mediaImage";
import { imageViewReducer, initialImageView, initialPlayer, playerReducer } from "./mediaState";
import { clockText, cropOf, isMediaRef, requestedSize } from "./mediaTypes";
import type { BlockKind } from "../registry";

/** The "폴더 선택" action of a picture or sound in a files permission whose folder was not chosen yet. */
function FolderAction({ permission, onPicked }: { permission: string; onPicked: () => void }) {
  const session = useWindowData();
  const [error, setError] = useState<CoreError | null>(null);
  return (
    <>
      <Button
        userConsent
        onClick={(e) => {
          if (!e.nativeEvent.isTrusted) return;
          setError(null);
          session.store
            .call({ op: "files.pick_folder", window_id: session.windowId, permission })
            .then((r) => isObject(r) && r.grant && onPicked())
            .catch((err) => setError(toCoreError(err)));
        }}
      >
        폴더 선택
      </Button>
      {error ? <ErrorNotice error={error} /> : null}
    </>
  );
}

function needsFolder(error: CoreError, media: unknown): string | null {
  return error.id === "FILE_ACCESS_FOLDER_NOT_CHOSEN" && isObject(media) && typeof media.permission === "string" ? media.permission : null;
}

// ---- image ----

/** The picture's box size, and the wheel listener it needs for zooming (not passive, so Ctrl with the wheel zooms the picture instead of the page). */
function useImageBox(boxRef: RefObject<HTMLDivElement | null>, hasMedia: boolean) {
  const [box, setBox] = useState<{ w: number; h: number } | null>(null);
  useLayoutEffect(() => {
    const el = boxRef.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setBox(el.clientWidth > 0 && el.clientHeight > 0 ? { w: el.clientWidth, h: el.clientHeight } : null));
    ro.observe(el);
    return () => ro.disconnect();
  }, [boxRef, hasMedia]);
  // Ctrl with the wheel zooms the picture instead of the page, so the listener may not be passive
  const wheel = useRef<(e: globalThis.WheelEvent) => void>(() => undefined);
  useLayoutEffect(() => {
    const el = boxRef.current;
    if (!el) return;
    const onWheel = (e: globalThis.WheelEvent) => wheel.current(e);
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [boxRef, hasMedia]);
  return { box, wheel };
}

/** Zooming out, in and back to fit. */
function ZoomControls({ zoom, onZoom }: { zoom: number; onZoom: (to: number) => void }) {
  return (
    <div className="qv-image-zoom-controls">
      <IconButton aria-label="축소" disabled={zoom <= 1} onClick={() => onZoom(zoom * 0.8)}>
        <Minus size={14} aria-hidden="true" />
      </IconButton>
      <IconButton aria-label="확대" disabled={zoom >= 8} onClick={() => onZoom(zoom * 1.25)}>
        <Plus size={14} aria-hidden="true" />
      </IconButton>
      <IconButton aria-label="맞춤" disabled={zoom <= 1} onClick={() => onZoom(1)}>
        <Scan size={14} aria-hidden="true" />
      </IconButton>
    </div>
  );
}

export function ImageBlock({ block, pointer }: KindProps<"image">) {
  const session = useWindowData();
  const pickable = usePickFolderAvailable();
  const attrs = useBlockAttributes();
  const src = useBinding(pointer + "/src", block.src);
  const boxRef = useRef<HTMLDivElement>(null);
  const [view, dispatch] = useReducer(imageViewReducer, initialImageView);
  const { zoom, offset, natural, shown } = view;
  const drag = useRef<{ x: number; y: number; ox: number; oy: number } | null>(null);
  const card = usePreviewCard();
  const zoomable = block.zoom === true && !card;
  const media = useSameContent(src.status === "ready" && isMediaRef(src.value) ? src.value : null);

  const { box, wheel } = useImageBox(boxRef, media !== null);

  // a new picture starts unzoomed
  useEffect(() => dispatch({ type: "reset" }), [media]);

  const ratio = Math.min(4, typeof devicePixelRatio === "number" ? devicePixelRatio : 1);
  const size = box ? requestedSize(box.w, box.h, ratio, zoom) : null;
  const [picture, retry] = useMediaImage(session, media, size);
  useEffect(() => {
    if (picture.status === "ready") dispatch({ type: "shown", url: picture.url });
  }, [picture]);

  // a failure is told compactly in a small box, and in any box no larger than one its full state did not fit
  const failed = picture.status === "failed" && !shown;
  const failureRef = useRef<HTMLDivElement>(null);
  const [tooSmall, setTooSmall] = useState<{ w: number; h: number } | null>(null);
  const compactFailure = !box || box.w < 258 || (box.w < 300 && box.h < 200) || (tooSmall !== null && box.w <= tooSmall.w && box.h <= tooSmall.h);
  useLayoutEffect(() => {
    const state = failureRef.current;
    const el = boxRef.current;
    if (!failed || compactFailure || !state || !el || !box) return;
    const r = state.getBoundingClientRect();
    if (r.height > el.clientHeight + 0.5 || r.width > el.clientWidth + 0.5) setTooSmall(box);
  }, [failed, compactFailure, box, picture]);

  // inside a button card only a small warning shows, and the card carries the reason as its title
  const withId = (message: string, id?: string) => (id ? message + " (" + id + ")" : message);
  const cardError = !card
    ? null
    : src.status === "login_required"
      ? "로그인이 필요합니다"
      : src.status === "failed"
        ? withId(src.message, src.id)
        : picture.status === "failed" && !shown
          ? withId(picture.error.message, picture.error.id)
          : null;
  useEffect(() => {
    card?.setTitle(cardError);
  }, [card, cardError]);
  useEffect(() => () => card?.setTitle(null), [card]);
  const cardWarning = (
    <div {...attrs} className="qv-image-view is-failed is-in-card">
      <span className="qv-image-card-warning" title={cardError ?? "이미지를 불러오지 못했습니다"}>
        <TriangleAlert size={14} aria-hidden="true" />
      </span>
    </div>
  );

  if (src.status === "loading")
    return (
      <div {...attrs} className="qv-image-view">
        <div className="qv-data-progress is-indeterminate" role="progressbar" aria-label="이미지를 불러오는 중" />
      </div>
    );
  if (src.status !== "ready" && card) return cardWarning;
  if (src.status !== "ready")
    return (
      <div {...attrs} className="qv-image-view is-failed">
        <DataStateView value={src} />
      </div>
    );
  if (!media)
    return (
      <div {...attrs} className="qv-image-view is-empty">
        <EmptyState icon={<ImageIcon size={24} aria-hidden="true" />} />
      </div>
    );

  const crop = cropOf(media);
  const cw = crop && crop.w > 0 ? crop.w : 1;
  const ch = crop && crop.h > 0 ? crop.h : 1;
  const visible = natural ? { w: natural.w * cw, h: natural.h * ch } : null;
  const scale = visible && box ? (block.fit === "cover" ? Math.max(box.w / visible.w, box.h / visible.h) : Math.min(box.w / visible.w, box.h / visible.h)) : 1;
  const frame = visible ? { w: visible.w * scale, h: visible.h * scale } : null;

  const setZoomAround = (next: number, point: { x: number; y: number }) => dispatch({ type: "zoom", to: next, around: point });
  const centre = () => ({ x: 0, y: 0 });
  wheel.current = (e: globalThis.WheelEvent) => {
    if (!zoomable || !(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    const r = boxRef.current!.getBoundingClientRect();
    setZoomAround(zoom * (e.deltaY < 0 ? 1.25 : 0.8), { x: e.clientX - r.left - r.width / 2, y: e.clientY - r.top - r.height / 2 });
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (!zoomable) return;
    if (e.key === "+" || e.key === "=") setZoomAround(zoom * 1.25, centre());
    else if (e.key === "-") setZoomAround(zoom * 0.8, centre());
    else if (e.key === "0") setZoomAround(1, centre());
    else return;
    e.preventDefault();
  };
  const onPointerDown = (e: PointerEvent) => {
    // a press on the zoom buttons is theirs: capturing it for a pan would take their click away
    if (!zoomable || zoom <= 1 || e.button !== 0 || (e.target as Element).closest(".qv-image-zoom-controls")) return;
    drag.current = { x: e.clientX, y: e.clientY, ox: offset.x, oy: offset.y };
    (e.currentTarget as HTMLElement).setPointerCapture(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent) => {
    const d = drag.current;
    if (d) dispatch({ type: "pan", offset: { x: d.ox + e.clientX - d.x, y: d.oy + e.clientY - d.y } });
  };

  if (card && picture.status === "failed" && !shown) return cardWarning;
  let failure = null;
  if (failed) {
    const permission = pickable ? needsFolder(picture.error, media) : null;
    const action = permission ? <FolderAction permission={permission} onPicked={retry} /> : <Button onClick={retry}>다시 받기</Button>;
    const value = { status: "failed" as const, message: picture.error.message, id: picture.error.id };
    failure = compactFailure ? (
      <span className="qv-image-failed-compact" title={picture.error.message}>
        <TriangleAlert size={16} aria-hidden="true" /> 이미지를 불러오지 못했습니다 {picture.error.id ? <ErrorId id={picture.error.id} /> : null} {action}
      </span>
    ) : (
      <DataStateView value={value} compact={(box?.h ?? 0) < 200} action={permission ? action : undefined} onRetry={retry} rootProps={{ ref: failureRef }} />
    );
  }

  const url = shown;
  const style: Record<string, string> = {};
  if (visible) style["--qv-image-ratio"] = String(visible.w / visible.h);
  const smaller = !!(visible && size && natural && Math.max(natural.w, natural.h) < size);
  if (visible && smaller) style["--qv-image-natural-height"] = visible.h + "px";
  // the height the box asks for where its place does not give it one: the picture's shape at the box's width, and
  // no higher than a picture smaller than the one asked for (a place that fills still stretches it)
  if (visible && box) style["--qv-image-height"] = Math.round(Math.min((box.w * visible.h) / visible.w, smaller ? visible.h : Infinity)) + "px";
  return (
    <div
      {...attrs}
      ref={boxRef}
      className={cx("qv-image-view", zoom > 1 && "is-zoomed", failed && "is-failed")}
      style={style}
      tabIndex={url ? 0 : undefined}
      onKeyDown={onKeyDown}
      onDoubleClick={() => zoomable && setZoomAround(1, centre())}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={() => (drag.current = null)}
      onContextMenu={(e) => url && openContextMenu(e, [{ id: "copy-image", label: "이미지 복사", onSelect: () => void copyImage(url) }])}
    >
      {failure}
      {!url && !failure ? <div className="qv-data-progress is-indeterminate" role="progressbar" aria-label="이미지를 불러오는 중" /> : null}
      {url ? (
        <div
          className="qv-image-frame"
          style={{
            width: frame ? frame.w : undefined,
            height: frame ? frame.h : undefined,
            transform: `translate(${offset.x}px, ${offset.y}px) scale(${zoom})`,
          }}
        >
          <img
            src={url}
            alt=""
            draggable={false}
            onLoad={(e) => {
              const img = e.currentTarget;
              dispatch({ type: "natural", size: { w: img.naturalWidth, h: img.naturalHeight } });
            }}
            style={
              frame
                ? { width: frame.w / cw, height: frame.h / ch, left: -(crop?.x ?? 0) * (frame.w / cw), top: -(crop?.y ?? 0) * (frame.h / ch) }
                : { visibility: "hidden" }
            }
          />
        </div>
      ) : null}
      {zoomable && url ? <ZoomControls zoom={zoom} onZoom={(to) => setZoomAround(to, centre())} /> : null}
    </div>
  );
}

// ---- media ----

export function MediaBlock({ block, pointer }: KindProps<"media">) {
  const pickable = usePickFolderAvailable();
  const session = useWindowData();
  const attrs = useBlockAttributes();
  const src = useBinding(pointer + "/src", block.src);
  const media = useSameContent(src.status === "ready" && isMediaRef(src.value) ? src.value : null);
  const [player, dispatch] = useReducer(playerReducer, initialPlayer);
  const { playback, error, attempt, playing, time, duration, muted, volume, ratio } = player;
  const el = useRef<HTMLMediaElement | null>(null);

  // the playback is shared through the window's session; it is acquired again for a new reference, a new media
  // generation (the link came back) or a retry, and not before the block's part of the window was first shown
  const generation = useSyncExternalStore(
    useCallback((l: () => void) => session.subscribeMedia(l), [session]),
    () => session.getMediaGeneration(),
  );
  const dormant = useBlockDormant();
  const woken = useRef(false);
  if (!dormant) woken.current = true;
  const awake = woken.current;
  // a folder granted to the window (or taken back) may cure a failed sound or video: it counts as a new attempt
  const grants = useStoreSelector(session.store, (s) =>
    JSON.stringify((s?.device.grants ?? []).filter((g) => g.window_id === session.windowId).map((g) => [g.permission, g.root_path ?? null])),
  );
  const grantsSeen = useRef(grants);
  useEffect(() => {
    if (grantsSeen.current === grants) return;
    grantsSeen.current = grants;
    if (error) dispatch({ type: "retry" });
  }, [grants, error]);
  useEffect(() => {
    if (!media || !awake) return;
    let live = true;
    dispatch({ type: "acquiring" });
    const held = session.acquirePlayback(media, attempt === 0 ? null : { attempt });
    held.request
      .then((p) => {
        if (!live) return;
        if (p.kind === "stream") dispatch({ type: "acquired", playback: p });
        else dispatch({ type: "acquired", playback: { kind: "inline", url: "data:" + (p.media.mime || "application/octet-stream") + ";base64," + p.media.data_base64, mime: p.media.mime } });
      })
      .catch((e) => live && dispatch({ type: "failed", error: toCoreError(e) }));
    return () => {
      live = false;
      const m = el.current;
      if (m) {
        m.pause();
        m.removeAttribute("src");
        m.load();
      }
      dispatch({ type: "released" });
      held.release();
    };
  }, [session, media, attempt, generation, awake]);

  const stop = (e: CoreError) => dispatch({ type: "failed", error: e });
  const onMediaError = () => {
    if (!playback) return;
    if (playback.kind === "inline") return stop(buildError("SHELL_MEDIA_PLAYBACK_UNSUPPORTED"));
    session.store
      .call({ op: "data.media.status", window_id: session.windowId, handle: playback.handle })
      .then((r) => stop(isObject(r) && r.error ? toCoreError(r.error) : buildError("SHELL_MEDIA_PLAYBACK_UNSUPPORTED")))
      .catch(() => stop(buildError("SHELL_MEDIA_PLAYBACK_UNSUPPORTED")));
  };
  const play = () => {
    const m = el.current;
    if (!m) return;
    m.play().catch((e: unknown) => {
      if (e instanceof DOMException && e.name === "NotAllowedError") return;
      stop(buildError("SHELL_MEDIA_PLAYBACK_UNSUPPORTED"));
    });
  };
  const toggle = () => (el.current && !el.current.paused ? el.current.pause() : play());
  const seek = (to: number) => {
    const m = el.current;
    if (!m || !duration) return;
    m.currentTime = Math.min(duration, Math.max(0, to));
  };

  if (src.status !== "ready") return <div {...attrs} className="qv-media-view"><DataStateView value={src} /></div>;
  if (!media) return <div {...attrs} className="qv-media-view is-empty"><EmptyState icon={<Play size={24} aria-hidden="true" />} /></div>;

  const video = block.kind === "video" || (block.kind === undefined && (playback?.mime ?? "").startsWith("video/"));
  const common = {
    ref: (m: HTMLMediaElement | null) => void (el.current = m),
    src: playback?.url,
    crossOrigin: playback?.kind === "stream" ? ("anonymous" as const) : undefined,
    preload: "metadata" as const,
    onError: onMediaError,
    onPlay: () => dispatch({ type: "playing", playing: true }),
    onPause: () => dispatch({ type: "playing", playing: false }),
    onTimeUpdate: (e: React.SyntheticEvent<HTMLMediaElement>) => dispatch({ type: "time", time: e.currentTarget.currentTime }),
    onDurationChange: (e: React.SyntheticEvent<HTMLMediaElement>) => dispatch({ type: "duration", duration: Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : 0 }),
    onLoadedMetadata: (e: React.SyntheticEvent<HTMLMediaElement>) => {
      const v = e.currentTarget;
      if (v instanceof HTMLVideoElement && v.videoWidth && v.videoHeight) dispatch({ type: "ratio", ratio: v.videoWidth / v.videoHeight });
    },
    onCanPlay: () => block.autoplay === true && el.current?.paused && !playing && play(),
  };
  const keys = (e: KeyboardEvent) => {
    if (e.key === " " && !(e.target instanceof HTMLButtonElement)) {
      e.preventDefault();
      toggle();
    } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      e.preventDefault();
      seek(time + (e.key === "ArrowLeft" ? -5 : 5));
    }
  };
  const permission = error && pickable ? needsFolder(error, media) : null;
  return (
    <div {...attrs} className="qv-media-view" style={ratio ? ({ "--qv-media-ratio": String(ratio) } as React.CSSProperties) : undefined}>
      {video ? <video {...common} playsInline /> : <audio {...common} />}
      {error ? (
        <ErrorNotice
          error={error}
          actions={permission ? <FolderAction permission={permission} onPicked={() => dispatch({ type: "retry" })} /> : <Button onClick={() => dispatch({ type: "retry" })}>다시 받기</Button>}
        />
      ) : null}
      <div className="qv-media-controls" onKeyDown={keys}>
        <IconButton aria-label={playing ? "일시 정지" : "재생"} disabled={!playback || !!error} onClick={toggle}>
          {playing ? <Pause size={16} aria-hidden="true" /> : <Play size={16} aria-hidden="true" />}
        </IconButton>
        <input
          type="range"
          className="qv-media-range qv-media-seek"
          aria-label="재생 위치"
          min={0}
          max={duration || 0}
          step="any"
          value={time}
          disabled={!playback || !!error || !duration}
          style={{ ["--qv-range-progress" as string]: duration ? (time / duration) * 100 + "%" : "0%" }}
          onChange={(e) => seek(Number(e.target.value))}
        />
        <span className="qv-media-time">{clockText(time) + " / " + clockText(duration)}</span>
        <IconButton
          aria-label={muted ? "소리 켜기" : "소리 끄기"}
          onClick={() => {
            const next = !muted;
            dispatch({ type: "muted", muted: next });
            if (el.current) el.current.muted = next;
          }}
        >
          {muted ? <VolumeX size={16} aria-hidden="true" /> : <Volume2 size={16} aria-hidden="true" />}
        </IconButton>
        <input
          type="range"
          className="qv-media-range qv-media-volume"
          aria-label="소리 크기"
          min={0}
          max={1}
          step={0.01}
          value={muted ? 0 : volume}
          onChange={(e) => {
            const v = Number(e.target.value);
            dispatch({ type: "volume", volume: v });
            if (el.current) {
              el.current.volume = v;
              el.current.muted = false;
            }
          }}
        />
      </div>
    </div>
  );
}

export const IMAGE_KIND: BlockKind<"image"> = { type: "image", component: ImageBlock, label: "이미지" };
export const MEDIA_KIND: BlockKind<"media"> = { type: "media", component: MediaBlock, label: "미디어" };
