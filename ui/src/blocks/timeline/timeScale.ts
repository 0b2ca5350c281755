// Time-axis arithmetic of the timeline: the visible range, zoom, ruler steps and labels, snapping and
// the drag edits of items.
export interface Range {
  start: number;
  end: number;
}

/** The range held within the duration; never shorter than 2 s (or the whole duration when shorter). */
export function clampRange(r: Range, duration: number): Range {
  const d = Math.max(0, duration);
  const length = Math.max(Math.min(2, d), Math.min(d, r.end - r.start));
  const start = Math.max(0, Math.min(d - length, r.start));
  return { start, end: start + length };
}

export const zoomOf = (r: Range, duration: number) => (duration > 0 ? duration / (r.end - r.start) : 1);
export const maxZoom = (duration: number) => Math.max(1, duration / 2);

/** The range after zooming by a factor about the fraction f of the view whose time is the anchor. */
export function zoomRange(r: Range, duration: number, factor: number, f: number, anchor: number): Range {
  if (!(duration > 0)) return r;
  const z = Math.max(1, Math.min(maxZoom(duration), (duration / (r.end - r.start)) * factor));
  const length = duration / z;
  const start = Math.max(0, Math.min(duration - length, anchor - f * length));
  return { start, end: start + length };
}

export const PLAIN_STEPS = [0.5, 1, 2, 5, 10, 15, 30, 60];
export const EXTENDED_STEPS = [0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 14400, 21600, 28800, 43200, 86400];

const days = (v: number) => Math.ceil(v / 86400) * 86400;

/** Seconds between ruler labels; `measured` is the scroller width and the least label spacing in pixels. */
export function rulerStep(duration: number, zoom: number, extended: boolean, measured?: { width: number; spacing: number }): number {
  const r = duration / Math.max(1, 5 * zoom);
  if (measured && measured.width > 0) {
    const o = Math.max(r, (duration * measured.spacing) / (measured.width * Math.max(1, zoom)));
    return EXTENDED_STEPS.find((s) => s >= o) ?? days(o);
  }
  if (!extended) return PLAIN_STEPS.find((s) => s >= r) ?? 60;
  return EXTENDED_STEPS.find((s) => s >= r) ?? days(r);
}

/** Minutes and seconds with one decimal: 75.3 s reads 01:15.3. */
export function rulerLabel(t: number): string {
  const tenths = Math.round(Math.max(0, t) * 10);
  const minutes = Math.floor(tenths / 600);
  const seconds = (tenths - minutes * 600) / 10;
  return String(minutes).padStart(2, "0") + ":" + seconds.toFixed(1).padStart(4, "0");
}

export function rulerTimes(duration: number, step: number): number[] {
  const out: number[] = [];
  if (!(step > 0)) return out;
  for (let k = 0; k * step <= duration + 1e-9; k++) out.push(k * step);
  return out;
}

export interface Snap {
  points?: number[];
  step?: number;
  threshold_px?: number;
}

/** A time moved onto the nearest snap candidate within the threshold (pixels at pxPerSecond). */
export function snapTime(t: number, snap: Snap | null, pxPerSecond: number, off = false): number {
  if (!snap || off) return t;
  const candidates = [...(snap.points ?? []).filter((p) => Number.isFinite(p))];
  if (snap.step && snap.step > 0) candidates.push(Math.round(t / snap.step) * snap.step);
  if (!candidates.length) return t;
  let best = candidates[0];
  for (const c of candidates) if (Math.abs(c - t) < Math.abs(best - t)) best = c;
  const threshold = snap.threshold_px ?? 8;
  return Math.abs(best - t) * pxPerSecond <= threshold ? best : t;
}

export type EditKind = "move" | "resize_start" | "resize_end" | "move_marker";

/** An item's (or marker's) times after dragging by dt seconds. */
export function dragEdit(kind: EditKind, start: number, end: number, dt: number, duration: number, snap: (t: number) => number): Range {
  const c = (v: number) => Math.max(0, Math.min(duration, v));
  const length = end - start;
  switch (kind) {
    case "move": {
      const s = c(Math.min(duration - length, snap(start + dt)));
      return { start: s, end: c(s + length) };
    }
    case "resize_start":
      return { start: c(Math.min(end, snap(start + dt))), end };
    case "resize_end":
      return { start, end: c(Math.max(start, snap(end + dt))) };
    case "move_marker": {
      const t = c(snap(start + dt));
      return { start: t, end: t };
    }
  }
}

/** The polygon of a waveform's peaks in a 1000 × 100 box: upper points, then the lower ones back. */
export function waveformPoints(peaks: number[]): string {
  const n = peaks.length;
  const p = peaks.map((v) => Math.max(0, Math.min(1, Number.isFinite(v) ? v : 0)));
  const x = (i: number) => Math.round(((i * 1000) / Math.max(1, n - 1)) * 100) / 100;
  const upper = p.map((v, i) => `${x(i)},${Math.round((50 - 48 * v) * 100) / 100}`);
  const lower = p.map((v, i) => `${x(i)},${Math.round((50 + 48 * v) * 100) / 100}`).reverse();
  return [...upper, ...lower].join(" ");
}
