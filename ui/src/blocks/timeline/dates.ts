// Calendar arithmetic of the dates timeline: day numbers, items and their rows, the date range and the
// zoom scales.
import { isObject } from "../../runtime/types";

const DAY_MS = 86_400_000;

/** Whole days since 1970-01-01 of an exact YYYY-MM-DD date, or null. */
export function parseDay(text: unknown): number | null {
  if (typeof text !== "string" || !/^\d{4}-\d{2}-\d{2}$/.test(text)) return null;
  const ms = Date.UTC(Number(text.slice(0, 4)), Number(text.slice(5, 7)) - 1, Number(text.slice(8, 10)));
  if (!Number.isFinite(ms)) return null;
  const day = Math.round(ms / DAY_MS);
  return dayText(day) === text ? day : null;
}

export function dayText(day: number): string {
  const d = new Date(day * DAY_MS);
  const y = d.getUTCFullYear();
  return `${String(y).padStart(4, "0")}-${String(d.getUTCMonth() + 1).padStart(2, "0")}-${String(d.getUTCDate()).padStart(2, "0")}`;
}

/** Monday of the day's week. */
export function weekStart(day: number): number {
  return day - (((day + 3) % 7) + 7) % 7;
}

export function weekday(day: number): number {
  // 0 Sunday … 6 Saturday
  return (((day + 4) % 7) + 7) % 7;
}

export function todayDay(now: Date = new Date()): number {
  return Math.round(Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()) / DAY_MS);
}

export interface DatedItem {
  id: string;
  label: string;
  tone: string;
  muted: boolean;
  movable: boolean;
  resizable: boolean;
  resize_start_only: boolean;
  start: number | null;
  end: number | null;
  raw: Record<string, unknown>;
}

export interface DatesTrack {
  id: string;
  label: string;
  meta?: string;
  image?: unknown;
  locked: boolean;
  rows: DatedItem[][];
  first: number;
}

export type Lanes = "pack" | "single" | "each";

export function readItem(v: unknown): DatedItem | null {
  if (!isObject(v) || typeof v.id !== "string") return null;
  const absent = (x: unknown) => x === undefined || x === null;
  let start: number | null = null, end: number | null = null;
  if (!(absent(v.start) && absent(v.end))) {
    start = parseDay(v.start);
    end = parseDay(v.end);
    if (start === null || end === null || start > end) return null;
  }
  return {
    id: v.id,
    label: typeof v.label === "string" ? v.label : v.id,
    tone: typeof v.tone === "string" ? v.tone : "neutral",
    muted: v.muted === true,
    movable: v.movable === true,
    resizable: v.resizable === true,
    resize_start_only: v.resize_start_only === true,
    start,
    end,
    raw: v,
  };
}

/** Rows of a track's items by the lanes rule. */
export function laneRows(items: DatedItem[], lanes: Lanes): DatedItem[][] {
  const dated = items.filter((i) => i.start !== null);
  const undated = items.filter((i) => i.start === null);
  let rows: DatedItem[][];
  if (lanes === "each") {
    rows = items.map((i) => [i]);
    return rows.length ? rows : [[]];
  }
  if (lanes === "single") rows = dated.length ? [dated] : [];
  else {
    rows = [];
    for (const item of [...dated].sort((a, b) => a.start! - b.start!)) {
      const row = rows.find((r) => r[r.length - 1].end! < item.start!);
      if (row) row.push(item);
      else rows.push([item]);
    }
  }
  for (const u of undated) rows.push([u]);
  return rows.length ? rows : [[]];
}

export function readTracks(value: unknown, lanes: Lanes): DatesTrack[] {
  const out: DatesTrack[] = [];
  let first = 0;
  for (const t of Array.isArray(value) ? value : []) {
    if (!isObject(t) || typeof t.id !== "string" || !Array.isArray(t.items)) continue;
    const items = t.items.map(readItem).filter((i): i is DatedItem => i !== null);
    const rows = laneRows(items, lanes);
    out.push({
      id: t.id,
      label: typeof t.label === "string" ? t.label : t.id,
      meta: typeof t.meta === "string" ? t.meta : undefined,
      image: t.image,
      locked: t.locked === true,
      rows,
      first,
    });
    first += rows.length;
  }
  return out;
}

export interface DatesMarker {
  id: string;
  day: number;
  label: string;
}

export function readMarkers(value: unknown): DatesMarker[] {
  const out: DatesMarker[] = [];
  for (const m of Array.isArray(value) ? value : []) {
    if (!isObject(m) || typeof m.id !== "string") continue;
    const day = parseDay(m.time);
    if (day === null) continue;
    out.push({ id: m.id, day, label: typeof m.label === "string" ? m.label : m.id });
  }
  return out;
}

/** The days the chart spans: two weeks around what it shows, from a Monday. */
export function dateRange(tracks: DatesTrack[], markers: DatesMarker[], today: number | null): { start: number; end: number } {
  const days: number[] = [];
  for (const t of tracks) for (const r of t.rows) for (const i of r) if (i.start !== null) days.push(i.start, i.end!);
  for (const m of markers) days.push(m.day);
  if (!days.length) {
    const t = today ?? todayDay();
    return { start: weekStart(t - 14), end: t + 42 };
  }
  if (today !== null) days.push(today);
  return { start: weekStart(Math.min(...days) - 14), end: Math.max(...days) + 14 };
}

export type DatesScale = "day" | "week" | "month";

export function scaleOf(pxPerDay: number, dayWidth: number, weekWidth: number): DatesScale {
  if (pxPerDay >= dayWidth) return "day";
  if (7 * pxPerDay >= weekWidth) return "week";
  return "month";
}

/** Months per tick in month scale: the first of 1, 2, 3, 6 whose span fits a month name. */
export function monthTickSpan(pxPerDay: number, monthWidth: number): number {
  return [1, 2, 3, 6].find((k) => k * 28 * pxPerDay >= monthWidth) ?? 6;
}

/** The first and last visible day of a scroll offset. */
export function visibleDays(rangeStart: number, rangeEnd: number, offset: number, area: number, pxPerDay: number): { first: number; last: number } {
  const first = Math.max(rangeStart, Math.round(rangeStart + offset / pxPerDay));
  const last = Math.min(rangeEnd, Math.max(first, Math.round(rangeStart + (offset + area) / pxPerDay) - 1));
  return { first, last };
}

/** The dates after a drag of whole days. */
export function dragDays(kind: "move" | "resize_start" | "resize_end", start: number, end: number, delta: number): { start: number; end: number } {
  if (kind === "move") return { start: start + delta, end: end + delta };
  if (kind === "resize_start") return { start: Math.min(end, start + delta), end };
  return { start, end: Math.max(start, end + delta) };
}

export function firstOfMonth(day: number): number {
  const d = new Date(day * DAY_MS);
  return Math.round(Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), 1) / DAY_MS);
}

export function addMonths(day: number, k: number): number {
  const d = new Date(day * DAY_MS);
  return Math.round(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + k, 1) / DAY_MS);
}

/** Where a track sits in the body: its rows at a fixed height, the track at least as high as its header. */
export interface TrackBox {
  top: number;
  height: number;
}

/** The boxes of the tracks one below the other (each with a line below it), and the body's whole height. */
export function trackBoxes(tracks: ReadonlyArray<{ rows: readonly unknown[]; meta?: string }>, rowHeight: number, header: { plain: number; meta: number }, line: number): { boxes: TrackBox[]; total: number } {
  const boxes: TrackBox[] = [];
  let top = 0;
  for (const t of tracks) {
    const height = Math.max(t.rows.length * rowHeight, t.meta ? header.meta : header.plain);
    boxes.push({ top, height });
    top += height + line;
  }
  return { boxes, total: top };
}

/**
 * The rows of a track to draw while the body shows [top, bottom), with `margin` rows more on each side:
 * [first, end) of its row indices; null when the track is out of that reach altogether.
 */
export function rowsInView(box: TrackBox, rows: number, rowHeight: number, top: number, bottom: number, margin: number): { first: number; end: number } | null {
  const reach = margin * rowHeight;
  if (box.top + box.height <= top - reach || box.top >= bottom + reach) return null;
  const first = Math.max(0, Math.floor((top - box.top) / rowHeight) - margin);
  const end = Math.min(rows, Math.ceil((bottom - box.top) / rowHeight) + margin);
  return { first, end: Math.max(first, end) };
}
