// What a table shows, apart from drawing it: column checks, cell texts and formats, sorting and track widths.
import { buildError, type CoreError } from "../../runtime/errors";
import { isBadgeValue, isHexColor, isPlainObject, type BadgeValue } from "../views/DataView";

export type ColumnFormat = "text" | "number" | "date" | "badge" | "delta" | "sparkline" | "content";
export type ColumnWidth = "narrow" | "medium" | "wide" | "fill";

export interface Column {
  field: string;
  label: string;
  width?: ColumnWidth;
  format?: ColumnFormat;
  max_lines?: number;
  sort_field?: string;
}

export interface Row {
  key: string;
  [field: string]: unknown;
}

export interface SortSpec {
  field: string;
  desc: boolean;
}

const FORMATS = new Set(["text", "number", "date", "badge", "delta", "sparkline", "content"]);
const WIDTHS = new Set(["narrow", "medium", "wide", "fill"]);
const MEMBERS = new Set(["field", "label", "width", "format", "max_lines", "sort_field"]);

function columnValid(c: Record<string, unknown>): boolean {
  if (typeof c.field !== "string" || typeof c.label !== "string") return false;
  for (const k of Object.keys(c)) if (!MEMBERS.has(k)) return false;
  if (c.width !== undefined && !(typeof c.width === "string" && WIDTHS.has(c.width))) return false;
  if (c.format !== undefined && !(typeof c.format === "string" && FORMATS.has(c.format))) return false;
  if (c.sort_field !== undefined && typeof c.sort_field !== "string") return false;
  if (c.max_lines !== undefined) {
    if (c.format !== "content") return false;
    if (typeof c.max_lines !== "number" || !Number.isInteger(c.max_lines) || c.max_lines < 1 || c.max_lines > 3) return false;
  }
  return true;
}

/** Checks the columns in order; the first broken rule gives the error shown instead of the table. */
export function checkColumns(value: unknown, rowHeader: string | undefined, cellSelection: boolean): { columns: Column[] } | { error: CoreError } {
  const list = Array.isArray(value) ? value : value === null || value === undefined ? [] : [value];
  const seen = new Set<string>();
  const columns: Column[] = [];
  for (let i = 0; i < list.length; i++) {
    const c = list[i];
    if (!isPlainObject(c) || !columnValid(c)) {
      const name = isPlainObject(c) && typeof c.field === "string" ? c.field : i + 1 + "번째";
      return { error: buildError("SHELL_TABLE_COLUMNS_VALUE_INVALID", { field: name }) };
    }
    if (seen.has(c.field as string)) return { error: buildError("SHELL_TABLE_COLUMNS_FIELD_DUPLICATE", { field: c.field as string }) };
    seen.add(c.field as string);
    columns.push(c as unknown as Column);
  }
  if (rowHeader !== undefined) {
    const first = columns[0];
    if (!first || first.field !== rowHeader || (first.format !== undefined && first.format !== "text")) return { error: buildError("SHELL_TABLE_ROW_HEADER_INVALID", { field: rowHeader }) };
    if (cellSelection && columns.length === 1) return { error: buildError("SHELL_TABLE_DATA_COLUMNS_EMPTY") };
  }
  return { columns };
}

/** Rows with a text key, and how many were left out for the lack of one. */
export function keyedRows(value: unknown): { rows: Row[]; missing: number } {
  const list = Array.isArray(value) ? value : value === null || value === undefined ? [] : [value];
  const rows: Row[] = [];
  let missing = 0;
  for (const r of list) {
    if (isPlainObject(r) && typeof r.key === "string") rows.push(r as Row);
    else missing++;
  }
  return { rows, missing };
}

export const isNumericColumn = (c: Column) => c.format === "number" || c.format === "date" || c.format === "delta";

const numberFormats = new Map<string, Intl.NumberFormat>();
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const numberFormat = (locale?: string) => {
  const key = locale ?? "";
  let f = numberFormats.get(key);
  if (!f) numberFormats.set(key, (f = new Intl.NumberFormat(locale)));
  return f;
};
const dateFormat = (locale?: string) => {
  const key = locale ?? "";
  let f = dateFormats.get(key);
  if (!f) dateFormats.set(key, (f = new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" })));
  return f;
};

export function cellText(value: unknown, format: ColumnFormat | undefined, locale?: string): string {
  if (value === null || value === undefined) return "";
  if (format === "date") {
    if (typeof value !== "string") return "";
    const t = Date.parse(value);
    return Number.isNaN(t) ? value : dateFormat(locale).format(new Date(t));
  }
  if (format === "number" && typeof value === "number") return numberFormat(locale).format(value);
  if (typeof value === "string") return value;
  return JSON.stringify(value);
}

export function deltaNumber(value: unknown): number | null {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

export function deltaText(value: unknown): { text: string; trend: "up" | "down" | "flat" } {
  const n = deltaNumber(value);
  if (n === null) return { text: "—", trend: "flat" };
  return { text: (n > 0 ? "+" : "") + n.toFixed(2) + "%", trend: n > 0 ? "up" : n < 0 ? "down" : "flat" };
}

export function sparklineValues(value: unknown): number[] {
  return Array.isArray(value) ? value.filter((v): v is number => typeof v === "number" && Number.isFinite(v)) : [];
}

/** Points of the sparkline in its 88 × 24 box, or null with fewer than two numbers. */
export function sparklinePoints(values: number[]): Array<[number, number]> | null {
  if (values.length < 2) return null;
  const min = Math.min(...values);
  const max = Math.max(...values);
  const span = max - min || 1;
  return values.map((v, i) => [2 + (i * 84) / (values.length - 1), 21 - ((v - min) / span) * 18]);
}

export interface ContentCell {
  title: string;
  subtitle?: string;
  color?: string;
  muted?: boolean;
  badges?: unknown;
}

export function contentCell(value: unknown): ContentCell | null | "invalid" {
  if (value === null || value === undefined) return null;
  if (!isPlainObject(value) || typeof value.title !== "string") return "invalid";
  if (value.subtitle !== undefined && typeof value.subtitle !== "string") return "invalid";
  if (value.color !== undefined && typeof value.color !== "string") return "invalid";
  if (value.muted !== undefined && typeof value.muted !== "boolean") return "invalid";
  return {
    title: value.title,
    subtitle: value.subtitle as string | undefined,
    color: isHexColor(value.color) ? (value.color as string) : undefined,
    muted: value.muted === true,
    badges: value.badges,
  };
}

const collator = new Intl.Collator(undefined, { numeric: true });

function sparkTrend(value: unknown): number {
  const v = sparklineValues(value);
  if (v.length < 2) return 0;
  return (v[v.length - 1] - v[0]) / (Math.abs(v[0]) || 1);
}

function compareValues(a: unknown, b: unknown, format: ColumnFormat | undefined): number {
  if (typeof a === "number" && typeof b === "number") return a - b;
  return collator.compare(cellText(a, format === "date" ? undefined : format), cellText(b, format === "date" ? undefined : format));
}

/** Rows in sort order; without a sort, their own order. Descending reverses the comparison. */
export function sortRows(rows: Row[], columns: Column[], sort: SortSpec | null, comparer?: (a: Row, b: Row, sort: SortSpec) => number | null | undefined): Row[] {
  if (!sort) return rows;
  const column = columns.find((c) => c.field === sort.field);
  if (!column) return rows;
  const dir = sort.desc ? -1 : 1;
  const compare = (a: Row, b: Row): number => {
    const own = comparer?.(a, b, sort);
    if (typeof own === "number") return own;
    if (column.sort_field) {
      const x = a[column.sort_field];
      const y = b[column.sort_field];
      if (typeof x === "number" && typeof y === "number") return x - y;
      return collator.compare(cellText(x, undefined), cellText(y, undefined));
    }
    if (column.format === "delta") return (deltaNumber(a[column.field]) ?? 0) - (deltaNumber(b[column.field]) ?? 0);
    if (column.format === "sparkline") return sparkTrend(a[column.field]) - sparkTrend(b[column.field]);
    return compareValues(a[column.field], b[column.field], column.format);
  };
  return rows
    .map((row, i) => ({ row, i }))
    .sort((x, y) => dir * compare(x.row, y.row) || x.i - y.i)
    .map((e) => e.row);
}

/** The next sort of a header click: ascending on a new column, then descending, then none. */
export function nextSort(current: SortSpec | null, field: string): SortSpec | null {
  if (!current || current.field !== field) return { field, desc: false };
  if (!current.desc) return { field, desc: true };
  return null;
}

export function badgeText(value: unknown): string | null {
  if (!isBadgeValue(value)) return null;
  return typeof value === "string" ? value : (value as Extract<BadgeValue, { text: string }>).text;
}

export interface TrackContext {
  rows: Row[];
  hasContent: boolean;
  rowTable: boolean;
  cellGrid: boolean;
  rowHeader?: string;
  /** Pixel width of a text, or null while fonts are not loaded. */
  measure: (text: string, kind: "meta" | "body") => number | null;
  bodySize: number;
  metaSize: number;
}

/** The grid track of every column, joined for --qv-table-columns. */
export function columnTracks(columns: Column[], ctx: TrackContext): string {
  return columns
    .map((c, i) => {
      let width = c.width;
      if (ctx.cellGrid && c.field === ctx.rowHeader && width === undefined) width = "medium";
      if (width === "narrow" && c.format === "number") {
        const first = i === 0;
        const last = i === columns.length - 1;
        const P = ctx.hasContent ? "2 * var(--qv-space-3)" : first || last ? "2 * var(--qv-space-2) + var(--qv-space-1)" : "2 * var(--qv-space-2)";
        const S = ctx.rowTable ? " + 15px + var(--qv-space-1)" : "";
        const texts = [...new Set(ctx.rows.map((r) => cellText(r[c.field], "number")).filter((t) => t !== ""))].sort((a, b) => b.length - a.length).slice(0, 8);
        const measures = [ctx.measure(c.label, "meta"), ...texts.map((t) => ctx.measure(t, "body"))];
        if (measures.every((m) => m !== null && m > 0)) {
          const widest = Math.max(...(measures as number[]));
          return `max(var(--qv-space-6), calc(${widest}px + ${P}${S}))`;
        }
        const longest = texts[0]?.length ?? 0;
        return `max(var(--qv-space-6), calc(${longest * ctx.bodySize * 0.6}px + ${P}${S}), calc(${c.label.length * ctx.metaSize}px + ${P}${S}))`;
      }
      const factor = width === "narrow" ? 3 : width === "medium" ? 5 : width === "wide" ? 8 : 2;
      let base = `calc(var(--qv-space-6) * ${factor})`;
      if (c.format === "badge") {
        const longest = Math.max(0, ...ctx.rows.map((r) => badgeText(r[c.field])?.length ?? 0));
        if (longest > 0) base = `max(${base}, calc(${longest * ctx.bodySize}px + 4 * var(--qv-space-2)))`;
      }
      if (width === undefined || width === "fill") return `minmax(${base}, 1fr)`;
      return base;
    })
    .join(" ");
}

/** Text widths from one hidden no-wrap span, once the fonts have loaded; cached by size, figures and text. */
export function createTextMeasure() {
  const cache = new Map<string, number>();
  let span: HTMLSpanElement | null = null;
  let fontsReady = typeof document !== "undefined" && (document as Document & { fonts?: FontFaceSet }).fonts?.status === "loaded";
  const waiters = new Set<() => void>();
  if (typeof document !== "undefined" && !fontsReady) {
    (document as Document & { fonts?: FontFaceSet }).fonts?.ready.then(() => {
      fontsReady = true;
      for (const w of waiters) w();
    });
  }
  return {
    onReady(fn: () => void): () => void {
      waiters.add(fn);
      return () => waiters.delete(fn);
    },
    measure(text: string, fontSize: string, tabular: boolean): number | null {
      if (!fontsReady || typeof document === "undefined") return null;
      const key = fontSize + "\u0000" + (tabular ? 1 : 0) + "\u0000" + text;
      const hit = cache.get(key);
      if (hit !== undefined) return hit;
      if (!span) {
        span = document.createElement("span");
        span.setAttribute("aria-hidden", "true");
        span.style.cssText = "position:absolute;left:-10000px;top:-10000px;white-space:nowrap;visibility:hidden;";
        document.body.appendChild(span);
      }
      span.style.fontSize = fontSize;
      span.style.fontVariantNumeric = tabular ? "tabular-nums" : "normal";
      span.textContent = text;
      const w = Math.ceil(span.getBoundingClientRect().width);
      if (w === 0) return null;
      if (cache.size > 512) cache.clear();
      cache.set(key, w);
      return w;
    },
  };
}
