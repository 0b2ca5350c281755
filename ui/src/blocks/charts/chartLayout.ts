// The geometry of a chart in a 1000 × 160 box: categories, value range, bars, candles, lines and the
// category labels that fit the plot's width.
import { isObject } from "../../runtime/types";

export type ChartKind = "line" | "area" | "bar" | "candlestick";

export interface ChartPoint {
  x: string;
  y: number | null;
  label?: string;
  open?: number;
  high?: number;
  low?: number;
  close?: number;
}

export interface ChartSeries {
  key: string;
  name: string;
  color?: string;
  points: ChartPoint[];
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The series of a bound value that can be drawn; invalid series and points are left out. */
export function readSeries(value: unknown, kind: ChartKind): ChartSeries[] {
  const out: ChartSeries[] = [];
  for (const s of Array.isArray(value) ? value : []) {
    if (!isObject(s) || typeof s.key !== "string" || typeof s.name !== "string" || !Array.isArray(s.points)) continue;
    const points: ChartPoint[] = [];
    for (const p of s.points) {
      if (!isObject(p) || typeof p.x !== "string") continue;
      const point: ChartPoint = { x: p.x, y: finite(p.y) ? p.y : kind === "candlestick" && finite(p.close) ? p.close : null };
      if (typeof p.label === "string") point.label = p.label;
      for (const k of ["open", "high", "low", "close"] as const) if (finite(p[k])) point[k] = p[k] as number;
      points.push(point);
    }
    out.push({ key: s.key, name: s.name, color: typeof s.color === "string" ? s.color : undefined, points });
  }
  return out;
}

export function seriesColor(color: string | undefined, index: number): string {
  if (color && /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(color)) return color;
  if (color === "muted") return "var(--qv-color-series-muted)";
  if (color && /^series-[1-8]$/.test(color)) return `var(--qv-color-${color})`;
  return `var(--qv-color-series-${(index % 8) + 1})`;
}

const STEPS = [1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10];

/** A "nice" number at least s: 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8 or 10 times a power of ten. */
export function nice(s: number): number {
  if (!(s > 0)) return 0;
  const r = Math.pow(10, Math.floor(Math.log10(s)));
  const ratio = s / r;
  const step = STEPS.find((x) => x >= ratio - 4 * Number.EPSILON * ratio) ?? 10;
  return Number((step * r).toPrecision(2));
}

export interface ChartRange {
  min: number;
  max: number;
}

/** The value range of the drawn series. */
export function chartRange(series: ChartSeries[], kind: ChartKind, stacked: boolean, labels: string[]): ChartRange {
  let min: number, max: number;
  if (kind === "bar" && stacked) {
    min = 0;
    max = 0;
    for (const label of labels) {
      let pos = 0, neg = 0;
      for (const s of series) {
        const v = s.points.find((p) => p.x === label)?.y;
        if (v === null || v === undefined || !Number.isFinite(v)) continue;
        if (v > 0) pos += v;
        else neg += v;
      }
      min = Math.min(min, neg);
      max = Math.max(max, pos);
    }
  } else {
    const values: number[] = [];
    for (const s of series)
      for (const p of s.points) {
        if (kind === "candlestick") {
          for (const k of ["open", "high", "low", "close"] as const) if (p[k] !== undefined) values.push(p[k]!);
        } else if (p.y !== null) values.push(p.y);
      }
    if (values.length === 0) {
      min = 0;
      max = 1;
    } else {
      min = Math.min(...values);
      max = Math.max(...values);
    }
    if (kind === "bar" || kind === "area") {
      min = Math.min(min, 0);
      max = Math.max(max, 0);
    }
  }
  if (kind === "bar" || kind === "area") {
    if (min === 0 && max === 0) {
      // counts that are all 0 sit on the floor of a 0 to 1 axis: bars and areas always start at 0
      max = 1;
    } else if (min >= 0) {
      max = 2 * nice(max / 2);
    } else if (max <= 0) {
      min = -2 * nice(-min / 2);
    } else {
      const m = nice(Math.max(-min, max));
      min = -m;
      max = m;
    }
  }
  if (min === max) {
    const w = min === 0 ? 1 : Math.abs(min) * 0.1;
    min -= w;
    max += w;
  }
  return { min, max };
}

const WIDE: Array<[number, number]> = [
  [0x1100, 0x115f], [0x2e80, 0x303e], [0x3041, 0x33ff], [0x3400, 0x4dbf], [0x4e00, 0x9fff], [0xa000, 0xa4cf],
  [0xac00, 0xd7a3], [0xf900, 0xfaff], [0xfe30, 0xfe4f], [0xff00, 0xff60], [0xffe0, 0xffe6],
];

/** Estimated pixel width of a category label. */
export function labelWidth(text: string): number {
  let w = 0;
  for (const ch of text) {
    const c = ch.codePointAt(0)!;
    w += ch === " " ? 4 : WIDE.some(([a, b]) => c >= a && c <= b) ? 12 : 7;
  }
  return w;
}

export interface AxisLabel {
  index: number;
  text: string;
  left: number; // pixels, from the estimated width
  /** Where the label is held on the axis (pixels): its start, centre or end as `align` says, whatever its drawn width. */
  anchor: number;
  align: "start" | "center" | "end";
}

/** The category labels shown under a plot P pixels wide, none closer than 8 px to the next. */
export function categoryAxis(labels: string[], xs: number[], plotWidth: number, bars: boolean): AxisLabel[] {
  const n = labels.length;
  if (n === 0) return [];
  const longest = Math.max(...labels.map((l) => [...l].length));
  let step = Math.max(1, Math.ceil((n - 1) / Math.max(1, Math.floor((plotWidth - 64) / Math.max(64, 8 * longest)))));
  if (n > 8) step = Math.max(step, Math.ceil((n - 1) / 6));
  const near = Math.max(1, Math.floor(0.6 * step));
  const candidates: number[] = [];
  for (let i = 0; i < n - 1; i += step) if (!(n > 8 && n - 1 - i < near)) candidates.push(i);
  candidates.push(n - 1);
  const placed = candidates.map((index, k) => {
    const w = labelWidth(labels[index]);
    const center = (xs[index] / 1000) * plotWidth;
    let left = center - w / 2;
    let align: AxisLabel["align"] = "center";
    if (candidates.length > 1 && k === 0 && (!bars || left < 0)) {
      left = center;
      align = "start";
    } else if (candidates.length > 1 && k === candidates.length - 1 && (!bars || left + w > plotWidth)) {
      left = center - w;
      align = "end";
    }
    return { index, text: labels[index], left, width: w, align, anchor: center };
  });
  const kept: typeof placed = [];
  for (const c of placed.slice(0, -1)) {
    const prev = kept[kept.length - 1];
    if (!prev || c.left >= prev.left + prev.width + 8) kept.push(c);
  }
  const lastLabel = placed[placed.length - 1];
  while (kept.length && lastLabel.left < kept[kept.length - 1].left + kept[kept.length - 1].width + 8) kept.pop();
  kept.push(lastLabel);
  return kept.map(({ index, text, left, align, anchor }) => ({ index, text, left, align, anchor }));
}

export interface BarRect {
  series: number;
  label: number;
  x: number;
  y: number;
  width: number;
  height: number;
  title?: string;
}

export interface Candle {
  series: number;
  label: number;
  x: number;
  wickTop: number;
  wickBottom: number;
  bodyTop: number;
  bodyHeight: number;
  width: number;
  tone: "up" | "down";
  title: string;
}

export interface SeriesLine {
  series: number;
  paths: string[];
  areas: string[];
  dots: Array<{ label: number; x: number; y: number }>;
  points: Array<{ label: number; x: number; y: number } | null>;
}

export interface ChartLayout {
  labels: string[];
  slot: number;
  drawn: number[];
  range: ChartRange;
  xs: number[];
  y: (v: number) => number;
  baseline: number;
  bars: BarRect[];
  candles: Candle[];
  lines: SeriesLine[];
  readout: Array<{ values: string[]; total?: string }>;
  axis: AxisLabel[];
  ticks: Array<{ value: number; y: number; text: string }>;
}

const r2 = (v: number) => Math.round(v * 100) / 100;

export function layoutChart(
  series: ChartSeries[],
  kind: ChartKind,
  plotWidth: number,
  unit: string,
  stacked: boolean,
  valueText: (v: number, whole?: boolean) => string,
): ChartLayout {
  const labels: string[] = [];
  for (const s of series) for (const p of s.points) if (!labels.includes(p.x)) labels.push(p.x);
  const n = labels.length;
  const slot = 1000 / Math.max(n, 1);
  const drawn = series.map((s, i) => (s.points.some((p) => p.y !== null) ? i : -1)).filter((i) => i >= 0);
  const isStacked = kind === "bar" && stacked;
  const range = chartRange(series.filter((_, i) => drawn.includes(i)), kind, isStacked, labels);
  const xs = labels.map((_, i) => (kind === "bar" ? (i + 0.5) * slot : n === 1 ? 500 : (i * 1000) / (n - 1)));
  const y = (v: number) => 10 + ((range.max - v) / (range.max - range.min)) * 140;
  const zero = y(0);
  const baseline = kind === "bar" ? zero : Math.max(10, Math.min(150, zero));
  const at = (s: ChartSeries, label: string) => s.points.find((p) => p.x === label);
  const withUnit = (v: number) => valueText(v) + unit;

  const bars: BarRect[] = [];
  if (kind === "bar") {
    labels.forEach((label, i) => {
      const start = i * slot + 0.1 * slot;
      let pos = 0, neg = 0;
      drawn.forEach((si, k) => {
        const v = at(series[si], label)?.y;
        if (v === null || v === undefined || v === 0 || !Number.isFinite(v)) return;
        if (isStacked) {
          const from = v > 0 ? pos : neg;
          const to = from + v;
          if (v > 0) pos = to;
          else neg = to;
          const top = Math.min(y(from), y(to));
          const height = Math.max(1, Math.abs(y(from) - y(to)));
          bars.push({ series: si, label: i, x: start, y: top, width: 0.8 * slot, height, title: series[si].name + " " + withUnit(v) });
        } else {
          const w = (0.8 * slot) / drawn.length;
          const top = Math.min(y(v), baseline);
          const height = Math.max(1, Math.abs(y(v) - baseline));
          bars.push({ series: si, label: i, x: start + k * w, y: v > 0 ? Math.min(top, baseline - height) : baseline, width: w, height });
        }
      });
    });
  }

  const candles: Candle[] = [];
  if (kind === "candlestick") {
    const width = Math.max(4, Math.min(16, slot * 0.58));
    drawn.forEach((si) => {
      labels.forEach((label, i) => {
        const p = at(series[si], label);
        if (!p || p.open === undefined || p.high === undefined || p.low === undefined || p.close === undefined) return;
        const top = Math.min(y(p.open), y(p.close));
        const h = Math.abs(y(p.open) - y(p.close));
        const bodyHeight = Math.max(2, h);
        const bodyTop = h < 2 ? top - (2 - h) / 2 : top;
        const vt = (v: number) => valueText(v);
        candles.push({
          series: si,
          label: i,
          x: xs[i],
          wickTop: y(p.high),
          wickBottom: y(p.low),
          bodyTop,
          bodyHeight,
          width,
          tone: p.close >= p.open ? "up" : "down",
          title: `${p.label ?? label} 시가 ${vt(p.open)} / 고가 ${vt(p.high)} / 저가 ${vt(p.low)} / 종가 ${vt(p.close)}`,
        });
      });
    });
  }

  const lines: SeriesLine[] = [];
  if (kind === "line" || kind === "area") {
    for (const si of drawn) {
      const pts = labels.map((label, i) => {
        const v = at(series[si], label)?.y;
        return v === null || v === undefined ? null : { label: i, x: xs[i], y: y(v) };
      });
      const segments: Array<Array<{ label: number; x: number; y: number }>> = [];
      let current: Array<{ label: number; x: number; y: number }> = [];
      for (const p of pts) {
        if (p) current.push(p);
        else if (current.length) {
          segments.push(current);
          current = [];
        }
      }
      if (current.length) segments.push(current);
      const path = (seg: typeof current) => seg.map((p, i) => (i ? "L" : "M") + r2(p.x) + " " + r2(p.y)).join(" ");
      lines.push({
        series: si,
        paths: segments.filter((s) => s.length > 1).map(path),
        areas: kind === "area" ? segments.filter((s) => s.length > 1).map((s) => `${path(s)} L${r2(s[s.length - 1].x)} ${r2(baseline)} L${r2(s[0].x)} ${r2(baseline)} Z`) : [],
        dots: segments.filter((s) => s.length === 1).map((s) => s[0]),
        points: pts,
      });
    }
  }

  const readout = labels.map((label) => {
    const values = series.map((s) => {
      const p = at(s, label);
      const text = p && p.y !== null ? withUnit(p.y) : "없음";
      return p?.label ? text + " " + p.label : text;
    });
    if (!isStacked) return { values };
    const finiteValues = series.map((s) => at(s, label)?.y).filter((v): v is number => typeof v === "number" && Number.isFinite(v));
    return { values, total: finiteValues.length ? withUnit(finiteValues.reduce((a, b) => a + b, 0)) : "없음" };
  });

  const tickValues = [range.max, (range.max + range.min) / 2, range.min];
  const whole = tickValues.every((v) => Number.isInteger(v));
  const ticks = tickValues.map((value) => ({ value, y: y(value), text: valueText(value, whole) }));

  return { labels, slot, drawn, range, xs, y, baseline, bars, candles, lines, readout, axis: categoryAxis(labels, xs, plotWidth, kind === "bar"), ticks };
}

export interface NumberFormatSpec {
  notation?: string;
  style?: string;
  currency?: string;
  maximum_fraction_digits?: number;
}

/** The value text of a chart: its number format, or plain numbers rounded to two decimals. */
export function makeValueText(format: NumberFormatSpec | null, kind: ChartKind, locale?: string): (v: number, whole?: boolean) => string {
  if (format) {
    const options: Intl.NumberFormatOptions = {};
    if (format.notation === "compact") options.notation = "compact";
    if (format.style === "currency") {
      options.style = "currency";
      options.currency = format.currency || "XXX";
      options.currencyDisplay = "narrowSymbol";
    } else if (format.style === "percent") options.style = "percent";
    if (typeof format.maximum_fraction_digits === "number") {
      options.maximumFractionDigits = format.maximum_fraction_digits;
      options.minimumFractionDigits = 0;
    }
    const plain = new Intl.NumberFormat(locale, options);
    const whole = new Intl.NumberFormat(locale, { ...options, minimumFractionDigits: 0 });
    return (v, w) => {
      const text = (w ? whole : plain).format(v);
      return format.style === "currency" && !format.currency ? text.replace(/XXX|¤/g, "").trim() : text;
    };
  }
  if (kind === "candlestick") {
    const f = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
    return (v) => f.format(v);
  }
  return (v) => String(Math.round(v * 100) / 100);
}
