// The dates timeline: a schedule of tracks with rows of dated items on a calendar axis of whole days,
// months or years above, off days shaded, a today line and markers; items move and resize by days.
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { datesViewText } from "./viewText";
import { useEffect, useEffectEvent, useLayoutEffect, useMemo, useReducer, useRef, useState, type Dispatch, type KeyboardEvent, type PointerEvent, type ReactNode, type RefObject, type SetStateAction } from "react";
import { isObject } from "../../runtime/types";
import { useBinding, useWindowData } from "../../runtime/windowData";
import { Button, cx } from "../../widgets/Controls";
import { NoItems } from "../views/DataView";
import { DataStateView } from "../views/DataState";
import { keyModifiers } from "../keyRouting";
import { MediaThumbnail } from "../media/Thumbnail";
import { useBlockAttributes, type BlockOf, type KindProps } from "../block";
import {
  addMonths,
  dateRange,
  dayText,
  dragDays,
  firstOfMonth,
  monthTickSpan,
  parseDay,
  readMarkers,
  readTracks,
  scaleOf,
  todayDay,
  visibleDays,
  weekStart,
  weekday,
  rowsInView,
  trackBoxes,
  type DatedItem,
  type Lanes,
} from "./dates";
import { useCoalescingQueue, useEditQueue } from "./queues";

const DAY_MS = 86_400_000;

function formatters(locale: string | undefined) {
  const f = (o: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat(locale, { timeZone: "UTC", ...o });
  return {
    short: f({ month: "numeric", day: "numeric" }),
    monthYear: f({ year: "numeric", month: "long" }),
    year: f({ year: "numeric" }),
    month: f({ month: "long" }),
    day: f({ day: "numeric" }),
  };
}

interface Drag {
  id: string;
  kind: "move" | "resize_start" | "resize_end";
  start: number;
  end: number;
  preview: { start: number; end: number };
  keep?: boolean;
}

/** The sizes the dates timeline lays out by: the scroller, the corner, and the probe's day labels, rows and track headers. */
function useDatesMeasures(scrollRef: RefObject<HTMLDivElement | null>, cornerRef: RefObject<HTMLDivElement | null>, probeRef: RefObject<HTMLDivElement | null>, ready: boolean, locale: string | undefined) {
  const [m, setM] = useState<{ width: number; height: number; label: number; d: number; w: number; mw: number; gap: number; row: number; head: { plain: number; meta: number }; line: number; header: number; text: TextFaces } | null>(null);
  useLayoutEffect(() => {
    const s = scrollRef.current, c = cornerRef.current, p = probeRef.current;
    if (!s || !c || !p) return;
    const measure = () => {
      const gap = parseFloat(getComputedStyle(s).getPropertyValue("--qv-space-1")) || 4;
      const spans = p.querySelectorAll<HTMLElement>("span");
      const wOf = (i: number) => (spans[i]?.getBoundingClientRect().width ?? 20) * 1.5 + gap;
      const heightOf = (selector: string, fallback: number) => p.querySelector<HTMLElement>(selector)?.getBoundingClientRect().height || fallback;
      const row = heightOf(".qv-dates-row", 30);
      const head = { plain: heightOf(".qv-dates-track-header.is-plain", row), meta: heightOf(".qv-dates-track-header.is-meta", row) };
      const line = parseFloat(getComputedStyle(s).getPropertyValue("--qv-line-width")) || 1;
      // the axis above the body: the body fills the rest of the view, so a scroller as high as its content keeps its height
      const header = s.querySelector<HTMLElement>(".qv-dates-header")?.getBoundingClientRect().height ?? 60;
      const next = { width: s.clientWidth, height: s.clientHeight, label: c.getBoundingClientRect().width, d: wOf(0), w: wOf(1), mw: wOf(2), gap, row, head, line, header, text: textFaces(p) };
      setM((cur) => (cur && JSON.stringify(cur) === JSON.stringify(next) ? cur : next));
    };
    measure();
    // text measured before a font arrived is measured again with it
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    const onFonts = () => {
      measured.clear();
      setM((cur) => (cur ? { ...cur } : cur));
    };
    fonts?.addEventListener?.("loadingdone", onFonts);
    if (typeof ResizeObserver === "undefined") return () => fonts?.removeEventListener?.("loadingdone", onFonts);
    const ro = new ResizeObserver(measure);
    ro.observe(s);
    ro.observe(c);
    ro.observe(p);
    const header = s.querySelector(".qv-dates-header");
    if (header) ro.observe(header);
    return () => {
      ro.disconnect();
      fonts?.removeEventListener?.("loadingdone", onFonts);
    };
  }, [scrollRef, cornerRef, probeRef, ready, locale]);
  return m;
}

/** Hidden samples of the labels, a row and both track headers, measured for the layout. */
function DatesProbe({ probeRef, fmt }: { probeRef: RefObject<HTMLDivElement | null>; fmt: ReturnType<typeof formatters> }) {
  return (
    <div ref={probeRef} className="qv-dates-probe" aria-hidden="true" style={{ position: "absolute", visibility: "hidden", pointerEvents: "none" }}>
      <span>{fmt.day.format(new Date(Date.UTC(2026, 11, 30)))}</span>
      <span>{fmt.short.format(new Date(Date.UTC(2026, 11, 31)))}</span>
      <span>{fmt.month.format(new Date(Date.UTC(2026, 11, 1)))}</span>
      <div className="qv-dates-row" />
      <div className="qv-dates-track-header is-plain">
        <span className="qv-dates-track-name">
          <span className="qv-dates-track-label">가</span>
        </span>
      </div>
      <div className="qv-dates-track-header is-meta">
        <span className="qv-dates-track-name">
          <span className="qv-dates-track-label">가</span>
          <span className="qv-dates-track-meta">가</span>
        </span>
      </div>
      <div className="qv-dates-axis">
        <div className="qv-dates-months">
          <span className="qv-dates-month" data-face="month">가</span>
        </div>
        <div className="qv-dates-ticks">
          <span className="qv-dates-tick" data-face="tick">가</span>
        </div>
        <div className="qv-dates-markers">
          <span className="qv-dates-marker" data-face="marker">가</span>
        </div>
      </div>
      <div className="qv-timeline-item">
        <span className="qv-timeline-item-label" data-face="item">가</span>
      </div>
    </div>
  );
}

/** How the axis labels and the bars' labels are drawn: their font and the room around their text. */
type TextFace = { font: string; room: number };
type TextFaces = Record<"month" | "tick" | "marker" | "item", TextFace>;

function textFaces(probe: HTMLElement): TextFaces {
  const face = (name: string): TextFace => {
    const el = probe.querySelector<HTMLElement>(`[data-face="${name}"]`);
    if (!el) return { font: "", room: 0 };
    const cs = getComputedStyle(el);
    const px = (v: string) => parseFloat(v) || 0;
    return { font: cs.font || `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`, room: px(cs.paddingLeft) + px(cs.paddingRight) + px(cs.borderLeftWidth) + px(cs.borderRightWidth) };
  };
  return { month: face("month"), tick: face("tick"), marker: face("marker"), item: face("item") };
}

let measureContext: CanvasRenderingContext2D | null | undefined;
const measured = new Map<string, number>();

/** The drawn width of a text in a font (null where text cannot be measured); kept once measured. */
export function textWidth(text: string, font: string): number | null {
  const key = font + "\u0000" + text;
  const known = measured.get(key);
  if (known !== undefined) return known;
  if (measureContext === undefined) {
    try {
      measureContext = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
    } catch {
      measureContext = null;
    }
  }
  if (!measureContext || !font) return null;
  measureContext.font = font;
  const w = measureContext.measureText(text).width;
  if (measured.size > 4000) measured.clear();
  measured.set(key, w);
  return w;
}

/** A label's width with the room around it, or null while it cannot be measured. */
const faceWidth = (face: TextFace | undefined, text: string): number | null => {
  if (!face) return null;
  const w = textWidth(text, face.font);
  return w === null ? null : w + face.room;
};

/** One track: its header, and the rows near the view with their items. */
function DatesTrack(p: { t: ReturnType<typeof readTracks>[number]; box: { top: number; height: number }; rowsShown: { first: number; end: number }; rowH: number; labelW: number; fullWidth: number; renderItem: (item: DatedItem, trackId: string, locked: boolean) => ReactNode }) {
  const { t, box, rowsShown, rowH, labelW, fullWidth, renderItem } = p;
  return (
    <div className="qv-dates-track" data-qv-comment-key={JSON.stringify(t.id)} style={{ top: box.top, height: box.height, width: labelW + fullWidth }}>
      <div className="qv-dates-track-header" style={{ width: labelW }}>
        <span className={cx("qv-dates-track-name", t.image != null && "has-thumb")}>
          {t.image != null ? <MediaThumbnail media={t.image} className="qv-dates-track-thumb" /> : null}
          <span className="qv-dates-track-text">
            <span className="qv-dates-track-label">{t.label}</span>
            {t.meta ? <span className="qv-dates-track-meta">{t.meta}</span> : null}
          </span>
        </span>
      </div>
      <div className="qv-dates-track-rows" style={{ width: fullWidth, height: box.height }}>
        {t.rows.slice(rowsShown.first, rowsShown.end).map((row, i) => (
          <div key={rowsShown.first + i} className="qv-dates-row" style={{ top: (rowsShown.first + i) * rowH }}>
            {row.map((item) => renderItem(item, t.id, t.locked))}
          </div>
        ))}
      </div>
    </div>
  );
}

/** Zooming out and in, and the whole range when the block asks for that button (`fit` null: shown but not usable). */
function DatesZoomButtons({ canZoomOut, canZoomIn, fit, onZoom }: { canZoomOut: boolean; canZoomIn: boolean; fit: (() => void) | null | undefined; onZoom: (factor: number) => void }) {
  return (
    <>
      <Button disabled={!canZoomOut} onClick={() => onZoom(1 / 1.6)}>
        축소
      </Button>
      <Button disabled={!canZoomIn} onClick={() => onZoom(1.6)}>
        확대
      </Button>
      {fit !== undefined ? (
        <Button disabled={fit === null} onClick={() => fit?.()}>
          전체 맞춤
        </Button>
      ) : null}
    </>
  );
}

/** Dragging an item to move or resize it by whole days: previews while the pointer moves (sent live when the app asks), Escape cancels, a press without a move selects. */
function startItemDrag(
  c: { block: BlockOf<"timeline">; p: number; setDrag: Dispatch<SetStateAction<Drag | null>>; edit: (phase: string, kind: Drag["kind"], item: DatedItem, track: string, r: { start: number; end: number }, mods: unknown) => Promise<void>; select: (id: string) => unknown },
  e: PointerEvent<HTMLElement>,
  kind: Drag["kind"],
  item: DatedItem,
  track: string,
  can: boolean,
) {
  const { block, p, setDrag, edit, select } = c;
  if (e.button !== 0) return;
  e.stopPropagation();
  if (!can) return select(item.id);
  e.preventDefault();
  const el = e.currentTarget;
  el.setPointerCapture(e.pointerId);
  const x0 = e.clientX;
  let delta = 0;
  let raf = 0;
  const live = (() => {
    const a = Array.isArray(block.on_edit) ? (block.on_edit.length === 1 ? block.on_edit[0] : null) : block.on_edit;
    return isObject(a) && "client" in a;
  })();
  setDrag({ id: item.id, kind, start: item.start!, end: item.end!, preview: { start: item.start!, end: item.end! } });
  const move = (ev: globalThis.PointerEvent) => {
    const nd = Math.round((ev.clientX - x0) / p);
    if (nd === delta) return;
    delta = nd;
    const preview = dragDays(kind, item.start!, item.end!, delta);
    setDrag({ id: item.id, kind, start: item.start!, end: item.end!, preview });
    if (live && !raf) raf = requestAnimationFrame(() => ((raf = 0), edit("preview", kind, item, track, dragDays(kind, item.start!, item.end!, delta), keyModifiers(ev))));
  };
  const end = (ev: globalThis.PointerEvent | globalThis.KeyboardEvent, phase: "commit" | "cancel") => {
    el.removeEventListener("pointermove", move);
    el.removeEventListener("pointerup", up);
    el.removeEventListener("pointercancel", cancel);
    document.removeEventListener("keydown", esc, true);
    cancelAnimationFrame(raf);
    if (phase === "commit" && delta === 0) {
      setDrag(null);
      return select(item.id);
    }
    if (phase === "cancel") {
      setDrag(null);
      return edit("cancel", kind, item, track, { start: item.start!, end: item.end! }, keyModifiers(ev));
    }
    const r = dragDays(kind, item.start!, item.end!, delta);
    const kept: Drag = { id: item.id, kind, start: item.start!, end: item.end!, preview: r, keep: true };
    setDrag(kept);
    // the preview stays until the app's action settled: what the app made of the edit is drawn then
    void edit("commit", kind, item, track, r, keyModifiers(ev)).then(() => setDrag((d) => (d === kept ? null : d)));
  };
  const up = (ev: globalThis.PointerEvent) => end(ev, "commit");
  const cancel = (ev: globalThis.PointerEvent) => end(ev, "cancel");
  const esc = (ev: globalThis.KeyboardEvent) => ev.key === "Escape" && end(ev, "cancel");
  el.addEventListener("pointermove", move);
  el.addEventListener("pointerup", up);
  el.addEventListener("pointercancel", cancel);
  document.addEventListener("keydown", esc, true);
}

/** Panning the sheet by dragging its empty space. */
function startPan(e: PointerEvent<HTMLDivElement>, el: HTMLDivElement, setPanning: (on: boolean) => void) {
  if (e.button !== 0 || (e.target as Element).closest(".qv-dates-corner, .qv-dates-track-header, .qv-timeline-item, .qv-dates-undated, button")) return;
  const sx = e.clientX, sy = e.clientY, l0 = el.scrollLeft, t0 = el.scrollTop;
  e.currentTarget.setPointerCapture(e.pointerId);
  setPanning(true);
  const target = e.currentTarget;
  const move = (ev: globalThis.PointerEvent) => {
    el.scrollLeft = l0 - (ev.clientX - sx);
    el.scrollTop = t0 - (ev.clientY - sy);
  };
  const up = () => {
    setPanning(false);
    target.removeEventListener("pointermove", move);
    target.removeEventListener("pointerup", up);
    target.removeEventListener("pointercancel", up);
  };
  target.addEventListener("pointermove", move);
  target.addEventListener("pointerup", up);
  target.addEventListener("pointercancel", up);
}

/** The sheet's background: each day (weekends and days off shaded, weeks marked) or each month, the markers' lines and today's. */
function backgroundMarks(o: { scale: ReturnType<typeof scaleOf>; vis: { first: number; last: number }; periods: Array<{ start: number; end: number }>; markers: ReturnType<typeof readMarkers>; today: number | null; offDays: Set<number>; x: (day: number) => number; p: number }) {
  const { scale, vis, periods, markers, today, offDays, x, p } = o;
  const bg: React.ReactNode[] = [];
  if (scale !== "month") {
    for (let d = vis.first; d <= vis.last; d++) {
      const wd = weekday(d);
      bg.push(<span key={"d" + d} className={cx("qv-dates-day", (offDays.has(d) || wd === 0 || wd === 6) && "is-off", wd === 1 && "is-week")} style={{ left: x(d), width: p }} />);
    }
  } else for (const per of periods) for (let s = firstOfMonth(per.start); s <= per.end; s = addMonths(s, 1)) bg.push(<span key={"m" + s} className="qv-dates-line is-month" style={{ left: x(s) }} />);
  for (const mk of markers) bg.push(<span key={"k" + mk.id} className="qv-dates-line is-marker" style={{ left: x(mk.day) + p / 2 }} />);
  if (today !== null) bg.push(<span key="today" className="qv-dates-line is-today" style={{ left: x(today) + p / 2 }} />);
  return bg;
}

/** The axis's labels: months or years over the range, the ticks of the visible days at the scale, and the markers' labels with today's first. */
function axisLabels(o: {
  scale: ReturnType<typeof scaleOf>;
  range: { start: number; end: number };
  vis: { first: number; last: number };
  p: number;
  monthWidth: number;
  fmt: ReturnType<typeof formatters>;
  offDays: Set<number>;
  today: number | null;
  markers: ReturnType<typeof readMarkers>;
}) {
  const { scale, range, vis, p, monthWidth, fmt, offDays, today, markers } = o;
  // periods: months (day and week scale) or years (month scale)
  const periods: Array<{ start: number; end: number; label: string }> = [];
  if (scale === "month") {
    const y0 = new Date(range.start * DAY_MS).getUTCFullYear(), y1 = new Date(range.end * DAY_MS).getUTCFullYear();
    for (let y = y0; y <= y1; y++) {
      const s = Math.max(range.start, Math.round(Date.UTC(y, 0, 1) / DAY_MS)), e = Math.min(range.end, Math.round(Date.UTC(y + 1, 0, 1) / DAY_MS) - 1);
      periods.push({ start: s, end: e, label: fmt.year.format(new Date(s * DAY_MS)) });
    }
  } else {
    for (let s = firstOfMonth(range.start); s <= range.end; s = addMonths(s, 1)) {
      const a = Math.max(range.start, s), e = Math.min(range.end, addMonths(s, 1) - 1);
      periods.push({ start: a, end: e, label: fmt.monthYear.format(new Date(a * DAY_MS)) });
    }
  }
  const ticks: Array<{ day: number; width: number; label: string; cls?: string; align: "center" | "start" }> = [];
  if (scale === "month") {
    const k = monthTickSpan(p, monthWidth);
    for (let s = firstOfMonth(range.start); s <= vis.last; s = addMonths(s, k)) {
      const e = addMonths(s, k);
      if (e <= vis.first) continue;
      ticks.push({ day: s, width: (e - s) * p, label: fmt.month.format(new Date(s * DAY_MS)), align: "start" });
    }
  } else if (scale === "day") {
    for (let d = vis.first; d <= vis.last; d++) {
      const wd = weekday(d);
      ticks.push({ day: d, width: p, label: fmt.day.format(new Date(d * DAY_MS)), cls: offDays.has(d) ? "is-off" : wd === 0 || wd === 6 ? "is-weekend" : undefined, align: "center" });
    }
  } else {
    for (let d = weekStart(vis.first); d <= vis.last; d += 7) if (d >= range.start) ticks.push({ day: d, width: 7 * p, label: fmt.short.format(new Date(d * DAY_MS)), align: "center" });
  }
  const markerLabels: Array<{ day: number; label: string; today?: boolean }> = [];
  if (today !== null) markerLabels.push({ day: today, label: "오늘", today: true });
  for (const mk of [...markers].sort((a, b) => a.day - b.day)) markerLabels.push({ day: mk.day, label: mk.label });
  return { periods, ticks, markerLabels };
}

interface AxisProps {
  periods: Array<{ start: number; end: number; label: string }>;
  ticks: Array<{ day: number; width: number; label: string; cls?: string; align: "center" | "start" }>;
  markerLabels: Array<{ day: number; label: string; today?: boolean }>;
  /** pixels per day */
  p: number;
  /** the first day of the range */
  start: number;
  offset: number;
  visibleWidth: number;
  fullWidth: number;
  gap: number;
  /** How the labels are drawn, once measured; labels not measured yet are left out. */
  faces: TextFaces | null;
}

/** The axis over the days: months or years, the day, week or month ticks in view, and marker labels that do not overlap. */
function DatesAxis({ periods, ticks, markerLabels, p, start, offset, visibleWidth: A, fullWidth, gap, faces }: AxisProps) {
  const x = (day: number) => (day - start) * p;
  const placedLabels: Array<{ left: number; right: number }> = [];
  return (
    <div className="qv-dates-axis" style={{ width: fullWidth }}>
      <div className="qv-dates-months">
        {periods.map((per) => {
          const w = (per.end - per.start + 1) * p;
          const needed = faceWidth(faces?.month, per.label);
          return (
            <span key={per.start} className="qv-dates-month" style={{ left: x(per.start), width: w }}>
              {needed !== null && w >= needed ? per.label : null}
            </span>
          );
        })}
      </div>
      <div className="qv-dates-ticks">
        {ticks.map((t) => {
          if (t.align === "center") {
            const w = faceWidth(faces?.tick, t.label);
            if (w === null || x(t.day) + t.width / 2 - w / 2 < offset || x(t.day) + t.width / 2 + w / 2 > offset + A) return null;
          }
          return (
            <span key={t.day} className={cx("qv-dates-tick", t.cls, t.align === "start" && "is-start")} style={{ left: x(t.day), width: t.width }}>
              {t.label}
            </span>
          );
        })}
      </div>
      <div className="qv-dates-markers">
        {markerLabels.map((mk, i) => {
          const centre = x(mk.day) + p / 2;
          const measuredWidth = faceWidth(faces?.marker, mk.label);
          const half = (measuredWidth ?? 0) / 2;
          const left = Math.max(0, Math.min(fullWidth - 2 * half, centre - half));
          const clash = measuredWidth === null || placedLabels.some((o) => left < o.right + gap && left + 2 * half > o.left - gap);
          if (!clash) placedLabels.push({ left, right: left + 2 * half });
          return (
            <span key={i} className={cx("qv-dates-marker", mk.today && "is-today")} hidden={clash} style={{ left }}>
              {mk.label}
            </span>
          );
        })}
      </div>
    </div>
  );
}

interface ItemContext {
  selection: unknown[];
  labelW: number;
  select: (id: string) => unknown;
  editable: boolean;
  drag: Drag | null;
  vis: { first: number; last: number };
  x: (day: number) => number;
  p: number;
  offset: number;
  lanes: Lanes;
  /** The drawn width of a bar's label text (null while not measured), and the bar's padding around it. */
  labelWidth: (text: string) => number | null;
  labelInset: number;
  itemLabel: (i: DatedItem) => string;
  startDrag: (e: PointerEvent<HTMLElement>, kind: Drag["kind"], item: DatedItem, track: string, can: boolean) => void;
  edit: (phase: string, kind: Drag["kind"], item: DatedItem, track: string, r: { start: number; end: number }, mods: unknown) => unknown;
}

/** One item on its row: a bar moved and resized by dragging or by the arrow keys, or a note for an item without dates. */
function datedItem(c: ItemContext, item: DatedItem, trackId: string, locked: boolean) {
  const { selection, labelW, select, editable, drag, vis, x, p, offset, lanes, labelWidth, labelInset, itemLabel, startDrag, edit } = c;
  if (item.start === null) {
    return (
      <button
        key={item.id}
        type="button"
        className={cx("qv-dates-undated", "is-" + item.tone, item.muted && "is-muted", selection.includes(item.id) && "is-selected")}
        style={{ left: `calc(${labelW}px + var(--qv-space-1))` }}
        data-qv-comment-key={JSON.stringify(item.id)}
        onClick={() => select(item.id)}
      >
        {item.label} <span className="qv-dates-undated-note">날짜 없음</span>
      </button>
    );
  }
  const open = editable && !locked;
  const can = open && item.movable;
  const r = drag && drag.id === item.id ? drag.preview : { start: item.start, end: item.end! };
  if (r.end < vis.first - 2 || r.start > vis.last + 2) return null;
  const left = x(r.start), width = (r.end - r.start + 1) * p;
  const hidden = Math.max(0, Math.min(width, offset - left));
  // one item to a row: a label wider than its bar is drawn beside it
  const textW = lanes === "each" ? labelWidth(item.label) : null;
  const outside = textW !== null && textW > width - labelInset;
  return (
    <div
      key={item.id}
      className={cx("qv-timeline-item", "is-" + item.tone, item.muted && "is-muted", selection.includes(item.id) && "is-selected", !can && "is-fixed", lanes === "each" && "is-each", outside && "is-outside")}
      role="button"
      tabIndex={0}
      aria-label={itemLabel(item)}
      title={itemLabel(item)}
      data-qv-comment-key={JSON.stringify(item.id)}
      style={{ left, width }}
      onPointerDown={(e) => startDrag(e, "move", item, trackId, can)}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          select(item.id);
        } else if ((e.key === "ArrowLeft" || e.key === "ArrowRight") && can) {
          e.preventDefault();
          edit("commit", "move", item, trackId, dragDays("move", item.start!, item.end!, e.key === "ArrowRight" ? 1 : -1), keyModifiers(e));
        }
      }}
    >
      {(item.resizable || item.resize_start_only) && open ? <span className="qv-timeline-handle is-start" onPointerDown={(e) => startDrag(e, "resize_start", item, trackId, true)} /> : null}
      <span className="qv-timeline-item-label" style={outside ? undefined : { marginLeft: hidden, maxWidth: Math.max(0, width - hidden) }}>
        {item.label}
      </span>
      {item.resizable && !item.resize_start_only && open ? <span className="qv-timeline-handle is-end" onPointerDown={(e) => startDrag(e, "resize_end", item, trackId, true)} /> : null}
    </div>
  );
}

export function DatesTimeline({ block, pointer }: KindProps<"timeline">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const tracksV = useBinding(pointer + "/tracks", block.tracks);
  const markersV = useBinding(pointer + "/markers", block.markers ?? []);
  const offV = useBinding(pointer + "/off_days", block.off_days ?? []);
  const selectionV = useBinding(pointer + "/selection", block.selection ?? null);
  const viewportV = useBinding(pointer + "/viewport", block.viewport ?? null);
  const definitionLocale = isObject(session.definition.locale) ? session.definition.locale.state : null;
  const localeV = useBinding(pointer + "/locale", definitionLocale ? { state: definitionLocale } : null);
  const locale = localeV.status === "ready" && typeof localeV.value === "string" ? localeV.value : undefined;
  const fmt = useMemo(() => formatters(locale), [locale]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const viewText = useRef<string | null>(null);
  useTextCaptureProvider(rootRef, () => (viewText.current === null ? null : { text: viewText.current }));
  const cornerRef = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [ppd, setPpd] = useState<number | null>(null);
  const [offset, setOffset] = useState(0);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [panning, setPanning] = useState(false);
  const today = block.today === false ? null : todayDay();
  const lanes: Lanes = block.lanes === "single" || block.lanes === "each" ? block.lanes : "pack";
  const ready = [tracksV, markersV, offV, selectionV, viewportV].every((v) => v.status === "ready");
  const m = useDatesMeasures(scrollRef, cornerRef, probeRef, ready, locale);
  const tracks = useMemo(() => (tracksV.status === "ready" ? readTracks(tracksV.value, lanes) : []), [tracksV, lanes]);
  const markers = useMemo(() => (markersV.status === "ready" ? readMarkers(markersV.value) : []), [markersV]);
  const range = useMemo(() => dateRange(tracks, markers, today), [tracks, markers, today]);
  const days = range.end - range.start + 1;
  const viewport = viewportV.status === "ready" && isObject(viewportV.value) ? { start: parseDay(viewportV.value.start), end: parseDay(viewportV.value.end) } : null;
  const controlled = block.viewport !== undefined;
  const viewportText = viewport && viewport.start !== null && viewport.end !== null ? JSON.stringify({ start: dayText(viewport.start), end: dayText(viewport.end) }) : null;
  // the viewport last shown, the view's own reports (as the app would hold them) and the last of them
  const applied = useRef<string | null>(null);
  const reported = useRef(new Set<string>());
  const lastReported = useRef("");
  const frame = useRef(0);
  const canChange = !controlled || block.on_viewport !== undefined;


  const A = m ? Math.max(1, m.width - m.label) : 1;
  const minPpd = A / days;
  const maxPpd = m ? Math.max(minPpd, 4 * m.d) : minPpd;
  const hold = (v: number) => Math.max(minPpd, Math.min(maxPpd, v));
  // first placement: once, when the measures and the data are there
  const placed = useRef(false);
  const rangeStart = useRef(range.start);
  const place = useEffectEvent(() => {
    if (!m) return;
    applied.current = viewportText;
    const vpDays = viewport && viewport.start !== null && viewport.end !== null ? viewport.end - viewport.start + 1 : null;
    const p = hold(vpDays ? A / vpDays : m.d);
    setPpd(p);
    let first = viewport?.start ?? (today !== null && today >= range.start && today <= range.end ? weekStart(today - 7) : range.start);
    if (!viewport?.start && today !== null && (today + 0.5 - first) * p > (2 * A) / 3) first = today + 0.5 - A / 3 / p;
    const off = Math.max(0, (first - range.start) * p);
    setOffset(off);
    requestAnimationFrame(() => scrollRef.current && (scrollRef.current.scrollLeft = off));
  });
  useLayoutEffect(() => {
    if (!m || placed.current || !ready) return;
    placed.current = true;
    place();
  }, [m, ready]);
  /** Shows the app's viewport: its days fill the view (within the zoom limits) from its start. */
  const showViewport = useRef(() => undefined as void);
  showViewport.current = () => {
    if (!m || !viewport || viewport.start === null || viewport.end === null) return;
    applied.current = viewportText;
    const p = hold(A / (viewport.end - viewport.start + 1));
    const off = Math.max(0, (viewport.start - range.start) * p);
    setPpd(p);
    setOffset(off);
    requestAnimationFrame(() => scrollRef.current && (scrollRef.current.scrollLeft = off));
  };
  // a viewport the app binds later is shown once nothing of the view's own is on its way; the view's own
  // reports coming back are what it already shows
  const [queueSettled, settleQueue] = useReducer((n: number) => n + 1, 0);
  const takeViewport = useEffectEvent(() => {
    if (!placed.current || !ready || viewportText === null || applied.current === viewportText) return;
    if (frame.current !== 0 || !sendViewport.idle()) return;
    if (reported.current.has(viewportText)) {
      applied.current = viewportText;
      if (viewportText === lastReported.current) reported.current.clear();
      return;
    }
    showViewport.current();
  });
  useLayoutEffect(() => takeViewport(), [viewportText, ready, queueSettled]);
  // the app's viewport keeps filling the view when the view's width changes (a window made wider shows the
  // same days, larger), unless a change of the view's own is still on its way
  const shownWidth = useRef<number | null>(null);
  const refit = useEffectEvent(() => {
    const before = shownWidth.current;
    shownWidth.current = placed.current ? A : null;
    if (before === null || Math.abs(before - A) < 0.5 || !placed.current || !ready || !controlled) return;
    if (viewportText === null || applied.current !== viewportText || frame.current !== 0 || !sendViewport.idle()) return;
    showViewport.current();
  });
  useLayoutEffect(() => refit(), [A]);
  // a range that grows at its start keeps the view on the same dates
  useLayoutEffect(() => {
    const added = rangeStart.current - range.start;
    rangeStart.current = range.start;
    if (added > 0 && ppd && scrollRef.current) scrollRef.current.scrollLeft += added * ppd;
  }, [range.start, ppd]);

  const sendViewport = useCoalescingQueue(async (v) => {
    const ok = await session.act(pointer + "/on_viewport", v, undefined, undefined, undefined, { input: true });
    // refused: the view goes back to the app's viewport, its zoom as well as its place
    if (!ok) {
      reported.current.clear();
      lastReported.current = "";
      showViewport.current();
    }
    return ok;
  }, () => settleQueue());
  const sendEdit = useEditQueue(session, pointer);
  const report = (off: number, p: number) => {
    if (!controlled || block.on_viewport === undefined) return;
    const v = visibleDays(range.start, range.end, off, A, p);
    const value = { start: dayText(v.first), end: dayText(v.last) };
    const text = JSON.stringify(value);
    if (text === lastReported.current) return;
    lastReported.current = text;
    reported.current.add(text);
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      sendViewport(value);
    });
  };
  const onScroll = () => {
    const off = scrollRef.current!.scrollLeft;
    setOffset(off);
    setTop(scrollRef.current!.scrollTop);
    if (ppd) report(off, ppd);
  };
  const zoomBy = (factor: number, f = 0.5) => {
    if (!ppd || !canChange) return;
    const next = hold(ppd * factor);
    const dayAt = (offset + f * A) / ppd;
    const off = Math.max(0, dayAt * next - f * A);
    setPpd(next);
    setOffset(off);
    requestAnimationFrame(() => scrollRef.current && (scrollRef.current.scrollLeft = off));
    report(off, next);
  };
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const on = (e: WheelEvent) => {
      if (e.ctrlKey) {
        e.preventDefault();
        const r = el.getBoundingClientRect();
        zoomBy(Math.exp(-e.deltaY * 0.01), Math.max(0, Math.min(1, (e.clientX - r.left - (m?.label ?? 0)) / A)));
      } else if (e.shiftKey && Math.abs(e.deltaY) > Math.abs(e.deltaX)) {
        e.preventDefault();
        el.scrollLeft += e.deltaY;
      }
    };
    el.addEventListener("wheel", on, { passive: false });
    return () => el.removeEventListener("wheel", on);
  });

  const probe = <DatesProbe probeRef={probeRef} fmt={fmt} />;
  if (!ready) {
    const first = [tracksV, markersV, offV, selectionV, viewportV].find((v) => v.status !== "ready")!;
    viewText.current = null;
    return (
      <div {...attrs} ref={rootRef} className="qv-dates">
        <DataStateView value={first} />
      </div>
    );
  }
  const p = ppd ?? (m ? hold(m.d) : 24);
  const scale = m ? scaleOf(p, m.d, m.w) : "day";
  const vis = visibleDays(range.start, range.end, offset, A, p);
  const ready_ = (v: typeof offV) => (v.status === "ready" ? v.value : null);
  const offValue = ready_(offV), selectionValue = ready_(selectionV);
  const offDays = new Set((Array.isArray(offValue) ? offValue : []).map(parseDay).filter((d): d is number => d !== null));
  const selection = isObject(selectionValue) && Array.isArray(selectionValue.ids) ? (selectionValue.ids as unknown[]) : [];
  const editable = block.read_only !== true && block.on_edit !== undefined;
  const x = (day: number) => (day - range.start) * p;
  const labelW = m?.label ?? 160;

  const { periods, ticks, markerLabels } = axisLabels({ scale, range, vis, p, monthWidth: m?.mw ?? 80, fmt, offDays, today, markers });

  const fitAll = () => {
    setPpd(minPpd);
    setOffset(0);
    if (scrollRef.current) scrollRef.current.scrollLeft = 0;
    report(0, minPpd);
  };
  const select = (id: string) => block.on_select !== undefined && void session.act(pointer + "/on_select", { ids: [id] }, undefined, undefined, undefined, { input: true });
  const edit = (phase: string, kind: Drag["kind"], item: DatedItem, track: string, r: { start: number; end: number }, mods: unknown) =>
    sendEdit({ phase, kind, id: item.id, track, start: dayText(r.start), end: dayText(r.end) }, mods);
  const startDrag = (e: PointerEvent<HTMLElement>, kind: Drag["kind"], item: DatedItem, track: string, can: boolean) => startItemDrag({ block, p, setDrag, edit, select }, e, kind, item, track, can);
  const onPanDown = (e: PointerEvent<HTMLDivElement>) => startPan(e, scrollRef.current!, setPanning);
  // a drag's kept preview ends once the bound item caught up
  const kept = drag?.keep ? drag : null;
  if (kept) {
    const item = tracks.flatMap((t) => t.rows.flat()).find((i) => i.id === kept.id);
    if (item && item.start === kept.preview.start && item.end === kept.preview.end) queueMicrotask(() => setDrag((d) => (d === kept ? null : d)));
  }
  const itemLabel = (i: DatedItem) => `${i.label}, ${fmt.short.format(new Date(i.start! * DAY_MS))} – ${fmt.short.format(new Date(i.end! * DAY_MS))}`;
  const itemFont = m?.text.item.font ?? "";
  const labelWidth = (text: string) => (m ? textWidth(text, itemFont) : null);
  const labelInset = 2 * (m?.gap ?? 4) + 2 * (m?.line ?? 1);
  const itemContext: ItemContext = { selection, labelW, select, editable, drag, vis, x, p, offset, lanes, labelWidth, labelInset, itemLabel, startDrag, edit };
  const renderItem = (item: DatedItem, trackId: string, locked: boolean) => datedItem(itemContext, item, trackId, locked);
  const bg = backgroundMarks({ scale, vis, periods, markers, today, offDays, x, p });
  const fullWidth = days * p;

  // only tracks and rows near the visible rows are drawn; the view text names the visible ones
  const rowH = m?.row ?? 30;
  const layout = trackBoxes(tracks, rowH, m?.head ?? { plain: rowH, meta: rowH }, m?.line ?? 1);
  // the axis above the body sticks to the top of the scroller, so the body shows from the scroll position on
  const bodyTop = bodyRef.current?.offsetTop ?? 0;
  const shownTop = top;
  const shownBottom = Math.max(shownTop, top + (m?.height ?? 600) - bodyTop);
  const near = tracks.map((t, i) => rowsInView(layout.boxes[i], t.rows.length, rowH, shownTop, shownBottom, 2));
  viewText.current = datesViewText(
    vis.first,
    vis.last,
    tracks.map((t, i) => {
      const seen = rowsInView(layout.boxes[i], t.rows.length, rowH, shownTop, shownBottom, 0);
      return { label: t.label, rows: seen ? t.rows.slice(seen.first, seen.end) : [] };
    }),
  );
  return (
    <div {...attrs} ref={rootRef} className="qv-dates" data-scale={scale}>
      {probe}
      <div ref={scrollRef} className={cx("qv-dates-scroll", panning && "is-panning")} onScroll={onScroll} onPointerDown={onPanDown}>
        <div className="qv-dates-sheet" style={{ width: labelW + fullWidth }}>
          <div className="qv-dates-header">
            <div ref={cornerRef} className="qv-dates-corner">
              {block.controls !== false ? <DatesZoomButtons canZoomOut={canChange && p > minPpd + 1e-9} canZoomIn={canChange && p < maxPpd - 1e-9} fit={block.controls === true ? (canChange ? fitAll : null) : undefined} onZoom={zoomBy} /> : null}
            </div>
            <DatesAxis periods={periods} ticks={ticks} markerLabels={markerLabels} p={p} start={range.start} offset={offset} visibleWidth={A} fullWidth={fullWidth} gap={m?.gap ?? 4} faces={m?.text ?? null} />
          </div>
          <div ref={bodyRef} className="qv-dates-body" style={{ height: Math.max(layout.total, m ? m.height - m.header : 0) }}>
            <div className="qv-dates-background" style={{ left: labelW, width: fullWidth }}>
              {bg}
            </div>
            {tracks.length === 0 ? (
              <div className="qv-dates-empty" style={{ left: labelW + offset, width: A }}>
                <NoItems />
              </div>
            ) : (
              tracks.map((t, ti) => (near[ti] ? <DatesTrack key={t.id} t={t} box={layout.boxes[ti]} rowsShown={near[ti]!} rowH={rowH} labelW={labelW} fullWidth={fullWidth} renderItem={renderItem} /> : null))
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
