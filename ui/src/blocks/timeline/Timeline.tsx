// The timeline block: tracks of items on a time axis in seconds, with a ruler, markers, a playhead that
// follows a media clock, zoom and scroll, and items moved and resized by pointer or keyboard.
import { Lock } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type RefObject, type WheelEvent } from "react";
import { isObject } from "../../runtime/types";
import { useBinding, useWindowData, type BindingValue } from "../../runtime/windowData";
import { useWindowShown } from "../../runtime/store";
import { Button, cx } from "../../widgets/Controls";
import { DataStateView } from "../views/DataState";
import { isMediaClock, useClockPosition } from "../clock";
import { keyModifiers } from "../keyRouting";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { useBlockAttributes, type BlockOf, type KindProps } from "../block";
import { DatesTimeline } from "./DatesTimeline";
import { useCoalescingQueue, useEditQueue } from "./queues";
import { timelineViewText } from "./viewText";
import { clampRange, dragEdit, maxZoom, rulerLabel, rulerStep, rulerTimes, snapTime, waveformPoints, zoomOf, zoomRange, type EditKind, type Range, type Snap } from "./timeScale";
import type { BlockKind } from "../registry";

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

interface Item {
  id: string;
  start: number;
  end: number;
  label?: string;
  tone: string;
  series: number;
  movable: boolean;
  resizable: boolean;
  resize_start_only: boolean;
}
interface Track {
  id: string;
  label?: string;
  locked: boolean;
  waveform?: { peaks: number[]; start?: number; end?: number };
  items: Item[];
}
interface Marker {
  id: string;
  time: number;
  label?: string;
  movable: boolean;
}

export function readTimelineTracks(value: unknown): Track[] {
  const out: Track[] = [];
  for (const t of Array.isArray(value) ? value : []) {
    if (!isObject(t) || typeof t.id !== "string" || !Array.isArray(t.items)) continue;
    const items: Item[] = [];
    for (const i of t.items) {
      if (!isObject(i) || typeof i.id !== "string" || !finite(i.start) || !finite(i.end)) continue;
      items.push({
        id: i.id,
        start: i.start,
        end: i.end,
        label: typeof i.label === "string" ? i.label : undefined,
        tone: typeof i.tone === "string" ? i.tone : "neutral",
        series: finite(i.series) ? ((Math.trunc(i.series) % 4) + 4) % 4 : 0,
        movable: i.movable === true,
        resizable: i.resizable === true,
        resize_start_only: i.resize_start_only === true,
      });
    }
    const w = isObject(t.waveform) && Array.isArray(t.waveform.peaks) ? t.waveform : null;
    out.push({
      id: t.id,
      label: typeof t.label === "string" ? t.label : undefined,
      locked: t.locked === true,
      waveform: w ? { peaks: (w.peaks as unknown[]).map((p) => (finite(p) ? p : 0)), start: finite(w.start) ? w.start : undefined, end: finite(w.end) ? w.end : undefined } : undefined,
      items,
    });
  }
  return out;
}

function readMarkers(value: unknown): Marker[] {
  return (Array.isArray(value) ? value : [])
    .filter((m): m is Record<string, unknown> => isObject(m) && typeof m.id === "string" && typeof m.time === "number")
    .map((m) => ({ id: m.id as string, time: m.time as number, label: typeof m.label === "string" ? m.label : undefined, movable: m.movable === true }));
}

function readViewport(v: unknown): Range | null {
  return isObject(v) && finite(v.start) && finite(v.end) && v.start < v.end ? { start: v.start, end: v.end } : null;
}

function isClientAction(a: unknown): boolean {
  const single = Array.isArray(a) ? (a.length === 1 ? a[0] : null) : a;
  return isObject(single) && single.client !== undefined;
}

interface Drag {
  kind: EditKind;
  id: string;
  track?: string;
  start: number;
  end: number;
  x0: number;
  preview: Range;
}

/** The part of the time the view shows: the block's own, or the app's viewport with the range asked for held until the app's arrives. */
function useViewportRange(session: ReturnType<typeof useWindowData>, pointer: string, block: BlockOf<"timeline">, viewportV: BindingValue, D: number) {
  const [local, setLocal] = useState<Range | null>(null);
  const [pending, setPending] = useState<Range | null>(null);
  const controlled = block.viewport !== undefined;
  const canChange = !controlled || block.on_viewport !== undefined;
  const bound = viewportV.status === "ready" ? readViewport(viewportV.value) : null;
  const range = clampRange((controlled ? (pending ?? bound) : local) ?? { start: 0, end: D }, D);
  const zoom = zoomOf(range, D);
  const sendViewport = useCoalescingQueue(async (v) => {
    const ok = await session.act(pointer + "/on_viewport", v, undefined, undefined, undefined, { input: true });
    if (!ok) setPending((p) => (p === v ? null : p));
    return ok;
  });
  const frame = useRef(0);
  const setRange = (r: Range) => {
    if (!canChange) return;
    const next = clampRange(r, D);
    if (!controlled) return setLocal(next);
    setPending(next);
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => sendViewport(next));
  };
  // the pending range is dropped when the bound range arrives at it (a new pending range alone is not compared)
  const boundStart = bound?.start;
  const boundEnd = bound?.end;
  useEffect(() => {
    if (boundStart === undefined || boundEnd === undefined) return;
    setPending((p) => (p && Math.abs(boundStart - p.start) < 1e-6 && Math.abs(boundEnd - p.end) < 1e-6 ? null : p));
  }, [boundStart, boundEnd]);
  return { controlled, canChange, range, zoom, setRange };
}

interface ScrollerView {
  scrollRef: RefObject<HTMLDivElement | null>;
  bodyRef: RefObject<HTMLDivElement | null>;
  measureRef: RefObject<HTMLSpanElement | null>;
  D: number;
  range: Range;
  position: number;
  running: boolean;
  shown: boolean;
  /** changes when the scroller's content is laid out anew */
  measureWhen: string;
}

/** The scroller: at the range's start, its width and label spacing measured for the ruler, and following a running playhead. */
function useScrollerView({ scrollRef, bodyRef, measureRef, D, range, position, running, shown, measureWhen }: ScrollerView) {
  const [measured, setMeasured] = useState<{ width: number; spacing: number } | undefined>();
  // the scroller shows the range, also again once it is shown after being out of the layout (which drops
  // its scroll position)
  const applying = useRef(false);
  const showRange = useRef<() => void>(() => undefined);
  showRange.current = () => {
    const s = scrollRef.current, b = bodyRef.current;
    if (!s || !b || D <= 0) return;
    const left = (range.start / D) * b.scrollWidth;
    if (Math.abs(s.scrollLeft - left) < 1) return;
    applying.current = true;
    s.scrollLeft = left;
    requestAnimationFrame(() => (applying.current = false));
  };
  useLayoutEffect(() => showRange.current(), [range.start, range.end, D, shown]);
  useLayoutEffect(() => {
    const s = scrollRef.current, m = measureRef.current;
    if (!s || !m || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const cs = getComputedStyle(s);
      const width = s.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0);
      const gap = parseFloat(cs.getPropertyValue("--qv-space-1")) || 4;
      const labelPadding = parseFloat(getComputedStyle(m).paddingInlineStart) || 0;
      setMeasured({ width, spacing: 1.5 * m.getBoundingClientRect().width + gap + labelPadding });
      if (width > 0) showRange.current();
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(s);
    ro.observe(m);
    return () => ro.disconnect();
  }, [scrollRef, measureRef, measureWhen]);

  // a playing clock: the view follows the playhead
  useEffect(() => {
    if (!running || D <= 0) return;
    const s = scrollRef.current, b = bodyRef.current;
    if (!s || !b) return;
    const width = s.clientWidth;
    const x = (position / D) * b.scrollWidth - s.scrollLeft;
    if (x > 0.85 * width) s.scrollLeft += (x - 0.75 * width) * 0.2;
    else if (x < 0) s.scrollLeft += (x - 0.1 * width) * 0.2;
  }, [position, running, D, scrollRef, bodyRef]);
  return { applying, measured };
}

interface TrackProps {
  t: ReturnType<typeof readTimelineTracks>[number];
  D: number;
  /** whether its items take edits (the track is not locked and the block not read-only) */
  open: boolean;
  drag: Drag | null;
  selection: unknown[];
  onItemPointer: (e: PointerEvent<HTMLElement>, kind: EditKind, id: string, start: number, end: number, track?: string, canEdit?: boolean) => void;
  onItemKey: (e: KeyboardEvent, kind: EditKind, id: string, start: number, end: number, track: string | undefined, canEdit: boolean) => void;
}

/** One track: its waveform and its items, each with the handles it may be resized by. */
function TimelineTrack({ t, D, open, drag, selection, onItemPointer: startDrag, onItemKey: itemKey }: TrackProps) {
  const pct = (time: number) => (D > 0 ? (time / D) * 100 : 0) + "%";
  return (
    <div className="qv-timeline-track" data-qv-comment-key={JSON.stringify(t.id)}>
      {t.waveform ? (
        <svg
          className="qv-timeline-waveform"
          viewBox="0 0 1000 100"
          preserveAspectRatio="none"
          aria-hidden="true"
          style={{ left: pct(t.waveform.start ?? 0), width: D > 0 ? (((t.waveform.end ?? D) - (t.waveform.start ?? 0)) / D) * 100 + "%" : 0 }}
        >
          <polygon points={waveformPoints(t.waveform.peaks)} />
        </svg>
      ) : null}
      {t.items.map((it) => {
        const dragging = drag && drag.id === it.id && drag.kind !== "move_marker" ? drag : null;
        const r = dragging ? dragging.preview : { start: it.start, end: it.end };
        const name = it.label || it.id;
        return (
          <div
            key={it.id}
            className={cx(
              "qv-timeline-item",
              "is-" + it.tone,
              "series-" + it.series,
              (!it.movable || !open) && "is-fixed",
              selection.includes(it.id) && "is-selected",
              dragging && "is-dragging",
            )}
            role="button"
            tabIndex={0}
            aria-label={name}
            title={name}
            data-qv-comment-key={JSON.stringify(it.id)}
            style={{ left: pct(r.start), width: D > 0 ? ((r.end - r.start) / D) * 100 + "%" : 0 }}
            onPointerDown={(e) => startDrag(e, "move", it.id, it.start, it.end, t.id, it.movable && open)}
            onKeyDown={(e) => itemKey(e, "move", it.id, it.start, it.end, t.id, it.movable && open)}
          >
            {(it.resize_start_only || it.resizable) && open ? (
              <span className="qv-timeline-handle is-start" onPointerDown={(e) => startDrag(e, "resize_start", it.id, it.start, it.end, t.id)} />
            ) : null}
            <span className="qv-timeline-item-label">{name}</span>
            {it.resizable && !it.resize_start_only && open ? (
              <span className="qv-timeline-handle is-end" onPointerDown={(e) => startDrag(e, "resize_end", it.id, it.start, it.end, t.id)} />
            ) : null}
          </div>
        );
      })}
    </div>
  );
}

/** Zooming out and in, and back to the whole duration when the block asks for that button. */
function ZoomButtons({ zoom, max, enabled, fit, onZoom, onFit }: { zoom: number; max: number; enabled: boolean; fit: boolean; onZoom: (factor: number) => void; onFit: () => void }) {
  return (
    <div className="qv-timeline-controls">
      <Button disabled={zoom <= 1 || !enabled} onClick={() => onZoom(1 / 1.6)}>
        축소
      </Button>
      <Button disabled={zoom >= max || !enabled} onClick={() => onZoom(1.6)}>
        확대
      </Button>
      {fit ? (
        <Button disabled={zoom <= 1 || !enabled} onClick={onFit}>
          전체 맞춤
        </Button>
      ) : null}
    </div>
  );
}

/** The markers over the tracks, each moved by dragging or by its keys. */
function TimelineMarkers(p: { markers: ReturnType<typeof readMarkers>; D: number; readOnly: boolean; drag: Drag | null; onPointer: TrackProps["onItemPointer"]; onKey: TrackProps["onItemKey"] }) {
  const { markers, D, readOnly, drag, onPointer, onKey } = p;
  const pct = (time: number) => (D > 0 ? (time / D) * 100 : 0) + "%";
  return (
    <>
      {markers.map((m) => {
        const dragging = drag && drag.id === m.id && drag.kind === "move_marker" ? drag : null;
        const t = dragging ? dragging.preview.start : m.time;
        return (
          <button
            key={m.id}
            type="button"
            className="qv-timeline-marker"
            title={m.label || m.id}
            aria-label={m.label || m.id}
            data-qv-comment-key={JSON.stringify(m.id)}
            style={{ left: pct(t) }}
            onPointerDown={(e) => onPointer(e, "move_marker", m.id, m.time, m.time, undefined, m.movable && !readOnly)}
            onKeyDown={(e) => onKey(e, "move_marker", m.id, m.time, m.time, undefined, m.movable && !readOnly)}
          />
        );
      })}
    </>
  );
}

/** The ruler: the playhead's slider with its times, and the hidden text that measures how far apart they must be. */
function TimelineRuler(p: { D: number; position: number; seekable: boolean; times: number[]; measureRef: RefObject<HTMLSpanElement | null>; onPointerDown: (e: PointerEvent<HTMLDivElement>) => void; onKeyDown: (e: KeyboardEvent) => void }) {
  const { D, position, seekable, times, measureRef, onPointerDown, onKeyDown } = p;
  const pct = (time: number) => (D > 0 ? (time / D) * 100 : 0) + "%";
  return (
    <div
      className="qv-timeline-ruler"
      role="slider"
      aria-label="재생 위치"
      aria-valuemin={0}
      aria-valuemax={D}
      aria-valuenow={Math.round(position * 100) / 100}
      tabIndex={seekable ? 0 : undefined}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    >
      <span ref={measureRef} className="qv-timeline-ruler-time qv-timeline-measure" aria-hidden="true">
        {rulerLabel(D).replace(/\d/g, "0")}
      </span>
      {times.map((t) => (
        <span key={t} className={cx("qv-timeline-ruler-time", D > 0 && t / D >= 0.96 && "is-end")} style={{ left: pct(t) }}>
          {rulerLabel(t)}
        </span>
      ))}
    </div>
  );
}

function SecondsTimeline({ block, pointer, context }: KindProps<"timeline">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const durationV = useBinding(pointer + "/duration", block.duration ?? 0);
  const positionV = useBinding(pointer + "/position", block.position ?? 0);
  const tracksV = useBinding(pointer + "/tracks", block.tracks);
  const markersV = useBinding(pointer + "/markers", block.markers ?? []);
  const ticksV = useBinding(pointer + "/ticks", block.ticks ?? []);
  const selectionV = useBinding(pointer + "/selection", block.selection ?? null);
  const snapV = useBinding(pointer + "/snap", block.snap ?? null);
  const viewportV = useBinding(pointer + "/viewport", block.viewport ?? null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const measureRef = useRef<HTMLSpanElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const D = durationV.status === "ready" && finite(durationV.value) ? Math.max(0, durationV.value) : 0;
  const clock = positionV.status === "ready" && isMediaClock(positionV.value) ? positionV.value : null;
  const shown = useWindowShown({ store: context.store, windowId: context.window.id });
  const livePosition = useClockPosition(clock, shown);
  const position = clock ? livePosition : positionV.status === "ready" && finite(positionV.value) ? positionV.value : 0;
  const { controlled, canChange, range, zoom, setRange } = useViewportRange(session, pointer, block, viewportV, D);

  const { applying, measured } = useScrollerView({ scrollRef, bodyRef, measureRef, D, range, position, running: !!clock?.running, shown, measureWhen: tracksV.status + "\n" + durationV.status });

  const sendEdit = useEditQueue(session, pointer);
  const seekQueue = useCoalescingQueue((t) => session.act(pointer + "/on_seek", t, undefined, undefined, undefined, { input: true }));
  const wheel = useRef<(e: WheelEvent<HTMLDivElement>) => void>(() => undefined);
  useWheelPassive(scrollRef, (e) => wheel.current(e));
  const rootRef = useRef<HTMLDivElement>(null);
  const viewText = useRef<string | null>(null);
  useTextCaptureProvider(rootRef, () => (viewText.current === null ? null : { text: viewText.current }));

  const readyAll = [durationV, tracksV];
  const notReady = readyAll.find((v) => v.status !== "ready");
  if (notReady) {
    viewText.current = null;
    return (
      <div {...attrs} ref={rootRef} className="qv-timeline">
        <DataStateView value={notReady} />
      </div>
    );
  }
  const tracks = readTimelineTracks(tracksV.status === "ready" ? tracksV.value : null);
  const markers = markersV.status === "ready" ? readMarkers(markersV.value) : [];
  const ticks = ticksV.status === "ready" && Array.isArray(ticksV.value) ? ticksV.value.filter(finite) : [];
  const selection = selectionV.status === "ready" && isObject(selectionV.value) && Array.isArray(selectionV.value.ids) ? (selectionV.value.ids as unknown[]) : [];
  const snap = snapV.status === "ready" && isObject(snapV.value) ? (snapV.value as Snap) : null;
  const readOnly = block.read_only === true;
  const editable = !readOnly && block.on_edit !== undefined && D > 0;
  const extended = block.controls !== undefined || controlled;
  const step = rulerStep(D, zoom, extended, measured);
  const times = rulerTimes(D, step);
  const pct = (t: number) => (D > 0 ? (t / D) * 100 : 0) + "%";
  const pxPerSecond = () => (bodyRef.current && D > 0 ? bodyRef.current.scrollWidth / D : 1);

  const select = (id: string) => block.on_select !== undefined && void session.act(pointer + "/on_select", { ids: [id] }, undefined, undefined, undefined, { input: true });
  const startDrag = (e: PointerEvent<HTMLElement>, kind: EditKind, id: string, start: number, end: number, track?: string, canEdit = true) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    select(id);
    if (!editable || !canEdit) return;
    e.preventDefault();
    const el = e.currentTarget;
    el.setPointerCapture(e.pointerId);
    let current: Drag = { kind, id, track, start, end, x0: e.clientX, preview: { start, end } };
    setDrag(current);
    const live = isClientAction(block.on_edit);
    let raf = 0;
    const record = (phase: string, r: Range) => ({ phase, kind, id, ...(track !== undefined ? { track } : {}), start: r.start, end: r.end });
    const move = (ev: globalThis.PointerEvent) => {
      const dt = ((ev.clientX - current.x0) / (bodyRef.current?.scrollWidth || 1)) * D;
      const preview = dragEdit(kind, start, end, dt, D, (t) => snapTime(t, snap, pxPerSecond(), ev.shiftKey));
      current = { ...current, preview };
      setDrag(current);
      if (live && !raf) raf = requestAnimationFrame(() => ((raf = 0), sendEdit(record("preview", current.preview), keyModifiers(ev))));
    };
    const finish = (ev: globalThis.PointerEvent | globalThis.KeyboardEvent, phase: "commit" | "cancel") => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", cancel);
      document.removeEventListener("keydown", escape, true);
      cancelAnimationFrame(raf);
      setDrag(null);
      sendEdit(record(phase, phase === "commit" ? current.preview : { start, end }), keyModifiers(ev));
    };
    const up = (ev: globalThis.PointerEvent) => finish(ev, "commit");
    const cancel = (ev: globalThis.PointerEvent) => finish(ev, "cancel");
    const escape = (ev: globalThis.KeyboardEvent) => ev.key === "Escape" && finish(ev, "cancel");
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", cancel);
    document.addEventListener("keydown", escape, true);
  };
  const keyStep = (e: { shiftKey: boolean }) => (e.shiftKey ? 0.1 : snap?.step && snap.step > 0 ? snap.step : 1);
  const itemKey = (e: KeyboardEvent, kind: EditKind, id: string, start: number, end: number, track: string | undefined, canEdit: boolean) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      select(id);
    } else if ((e.key === "ArrowLeft" || e.key === "ArrowRight") && editable && canEdit) {
      e.preventDefault();
      const length = end - start;
      const s = Math.max(0, Math.min(D - length, start + (e.key === "ArrowRight" ? 1 : -1) * keyStep(e)));
      sendEdit({ phase: "commit", kind, id, ...(track !== undefined ? { track } : {}), start: s, end: kind === "move_marker" ? s : s + length }, keyModifiers(e));
    }
  };
  const seekTo = (t: number) => block.on_seek !== undefined && seekQueue(Math.max(0, Math.min(D, t)));
  const timeAt = (clientX: number) => {
    const b = bodyRef.current!.getBoundingClientRect();
    return ((clientX - b.left) / (b.width || 1)) * D;
  };
  const onRulerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || block.on_seek === undefined) return;
    const el = e.currentTarget;
    el.setPointerCapture(e.pointerId);
    seekTo(timeAt(e.clientX));
    let raf = 0, last = 0;
    const move = (ev: globalThis.PointerEvent) => {
      if (!ev.buttons) return;
      last = timeAt(ev.clientX);
      if (!raf) raf = requestAnimationFrame(() => ((raf = 0), seekTo(last)));
    };
    const up = (ev: globalThis.PointerEvent) => {
      cancelAnimationFrame(raf);
      if (ev.type === "pointerup") seekTo(timeAt(ev.clientX));
      else if (raf) seekTo(last);
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
  };
  const onRulerKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    seekTo(position + (e.key === "ArrowRight" ? 1 : -1) * keyStep(e));
  };
  const onScroll = () => {
    const s = scrollRef.current!, b = bodyRef.current!;
    if (applying.current || D <= 0) return;
    const cs = getComputedStyle(s);
    const start = (s.scrollLeft / b.scrollWidth) * D;
    const length = ((s.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0)) / b.scrollWidth) * D;
    if (Math.abs(start - range.start) > 1e-3) setRange({ start, end: start + length });
  };
  const onWheel = (e: WheelEvent<HTMLDivElement>) => {
    if (!canChange || D <= 0) return;
    e.preventDefault();
    const length = range.end - range.start;
    const s = scrollRef.current!.getBoundingClientRect();
    if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
      const delta = e.shiftKey ? e.deltaY : e.deltaX;
      const shift = (delta / (s.width || 1)) * length;
      setRange({ start: range.start + shift, end: range.end + shift });
    } else {
      const factor = Math.exp(-e.deltaY * (e.ctrlKey ? 0.01 : 0.0025));
      const f = Math.max(0, Math.min(1, (e.clientX - s.left) / (s.width || 1)));
      setRange(zoomRange(range, D, factor, f, range.start + f * length));
    }
  };
  const zoomBy = (factor: number) => {
    const length = range.end - range.start;
    const f = length > 0 ? Math.max(0, Math.min(1, (position - range.start) / length)) : 0.5;
    setRange(zoomRange(range, D, factor, f, position));
  };
  wheel.current = onWheel;
  viewText.current = timelineViewText(position, D, tracks);

  return (
    <div {...attrs} ref={rootRef} className="qv-timeline">
      {block.controls !== false ? <ZoomButtons zoom={zoom} max={maxZoom(D)} enabled={canChange} fit={block.controls === true} onZoom={zoomBy} onFit={() => setRange({ start: 0, end: D })} /> : null}
      <div className="qv-timeline-main">
        <div className="qv-timeline-labels">
          <span className="qv-timeline-ruler-label" />
          {tracks.map((t) => (
            <span key={t.id} className="qv-timeline-track-label">
              {t.label || t.id}
              {t.locked ? <Lock size={12} aria-label="잠김" /> : null}
            </span>
          ))}
        </div>
        <div ref={scrollRef} className="qv-timeline-scroll" onScroll={onScroll}>
          <div ref={bodyRef} className="qv-timeline-body" style={{ width: (D > 0 ? zoom * 100 : 100) + "%" }}>
            <TimelineRuler D={D} position={position} seekable={block.on_seek !== undefined} times={times} measureRef={measureRef} onPointerDown={onRulerDown} onKeyDown={onRulerKey} />
            {ticks.map((t, i) => (
              <span key={i} className="qv-timeline-tick" style={{ left: pct(t) }} />
            ))}
            {tracks.map((t) => (
              <TimelineTrack key={t.id} t={t} D={D} open={!t.locked && !readOnly} drag={drag} selection={selection} onItemPointer={startDrag} onItemKey={itemKey} />
            ))}
            <TimelineMarkers markers={markers} D={D} readOnly={readOnly} drag={drag} onPointer={startDrag} onKey={itemKey} />
            <span className="qv-timeline-playhead" style={{ left: pct(position) }} />
          </div>
        </div>
      </div>
    </div>
  );
}

function useWheelPassive(ref: React.RefObject<HTMLDivElement | null>, handler: (e: WheelEvent<HTMLDivElement>) => void) {
  const h = useRef(handler);
  h.current = handler;
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const on = (e: globalThis.WheelEvent) => h.current(e as unknown as WheelEvent<HTMLDivElement>);
    el.addEventListener("wheel", on, { passive: false });
    return () => el.removeEventListener("wheel", on);
  });
}

function TimelineBlock(p: KindProps<"timeline">) {
  return p.block.scale === "dates" ? <DatesTimeline {...p} /> : <SecondsTimeline {...p} />;
}

export const TIMELINE_KIND: BlockKind<"timeline"> = { type: "timeline", component: TimelineBlock, label: "시간축" };
