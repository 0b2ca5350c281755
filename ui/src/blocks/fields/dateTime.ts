// Locale-aware date and time texts: parsing what people type, formatting canonical values, and the calendar
// arithmetic of the date picker. Canonical values are "YYYY-MM-DD" and "HH:mm".

export interface Parsed {
  valid: boolean;
  value: string | null;
}

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

/** A real calendar date with a year other than 0. */
export function isDateValue(text: unknown): text is string {
  if (typeof text !== "string") return false;
  const m = /^(-?\d{4,})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const y = Number(m[1]);
  const mo = Number(m[2]);
  const d = Number(m[3]);
  if (y === 0 || mo < 1 || mo > 12 || d < 1) return false;
  return d <= daysInMonth(y, mo);
}

export function isTimeValue(text: unknown): text is string {
  if (typeof text !== "string") return false;
  const m = /^(\d{2}):(\d{2})$/.exec(text);
  return !!m && Number(m[1]) < 24 && Number(m[2]) < 60;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate() || [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

export function dateValue(y: number, m: number, d: number): string {
  return (y < 0 ? "-" + pad(-y, 4) : pad(y, 4)) + "-" + pad(m) + "-" + pad(d);
}

export function splitDate(value: string): [number, number, number] {
  const m = /^(-?\d+)-(\d{2})-(\d{2})$/.exec(value)!;
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

/** Moves a date by whole months, keeping the day when the month has it, else its last day. */
export function addMonths(value: string, months: number): string {
  const [y, m, d] = splitDate(value);
  const total = y * 12 + (m - 1) + months;
  const ny = Math.floor(total / 12);
  const nm = (total % 12 + 12) % 12 + 1;
  return dateValue(ny, nm, Math.min(d, daysInMonth(ny, nm)));
}

export function addDays(value: string, days: number): string {
  const [y, m, d] = splitDate(value);
  const t = new Date(0);
  t.setUTCFullYear(y, m - 1, d + days);
  return dateValue(t.getUTCFullYear(), t.getUTCMonth() + 1, t.getUTCDate());
}

/** Weekday of a date, 0 for Sunday. */
export function weekday(value: string): number {
  const [y, m, d] = splitDate(value);
  const t = new Date(0);
  t.setUTCFullYear(y, m - 1, d);
  return t.getUTCDay();
}

export function clampDate(value: string, min: string | null, max: string | null): string {
  if (min && value < min) return min;
  if (max && value > max) return max;
  return value;
}

/** Six weeks of seven cells from the first day of the week; days outside the month are null. */
export function monthGrid(year: number, month: number, firstDay: number): Array<Array<string | null>> {
  const first = dateValue(year, month, 1);
  const lead = (weekday(first) - firstDay + 7) % 7;
  const days = daysInMonth(year, month);
  const weeks: Array<Array<string | null>> = [];
  for (let w = 0; w < 6; w++) {
    const row: Array<string | null> = [];
    for (let c = 0; c < 7; c++) {
      const day = w * 7 + c - lead + 1;
      row.push(day >= 1 && day <= days ? dateValue(year, month, day) : null);
    }
    weeks.push(row);
  }
  return weeks;
}

/** The locale's first day of the week (0 Sunday ... 6 Saturday); Sunday when it says nothing. */
export function firstDayOfWeek(locale: string): number {
  try {
    const info = (new Intl.Locale(locale) as Intl.Locale & { getWeekInfo?: () => { firstDay: number }; weekInfo?: { firstDay: number } });
    const w = info.getWeekInfo?.() ?? info.weekInfo;
    if (w && typeof w.firstDay === "number") return w.firstDay % 7;
  } catch {
    /* a locale the platform does not know */
  }
  return 0;
}

/** Times from 00:00 in steps of `step` minutes below 24:00, kept within [min, max]. */
export function timeSteps(step: number, min: string | null, max: string | null): string[] {
  const s = Number.isInteger(step) && step > 0 ? step : 30;
  const out: string[] = [];
  for (let t = 0; t < 24 * 60; t += s) {
    const v = pad(Math.floor(t / 60)) + ":" + pad(t % 60);
    if (min && v < min) continue;
    if (max && v > max) continue;
    out.push(v);
  }
  return out;
}

const MARKS = /[\u200e\u200f\u061c]/g;

function digitMap(locale: string): Map<string, string> {
  const map = new Map<string, string>();
  const nf = new Intl.NumberFormat(locale, { useGrouping: false });
  for (let i = 0; i <= 9; i++) map.set(nf.format(i), String(i));
  return map;
}

function escapeRe(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export interface DateTimeCodec {
  locale: string;
  parseDate(text: string): Parsed;
  parseTime(text: string): Parsed;
  formatDate(value: string | null | undefined): string;
  formatTime(value: string | null | undefined): string;
}

export function dateTimeCodec(locale: string): DateTimeCodec {
  const dateFmt = new Intl.DateTimeFormat(locale, { timeZone: "UTC", calendar: "gregory", year: "numeric", month: "numeric", day: "numeric", numberingSystem: undefined });
  const timeFmt = new Intl.DateTimeFormat(locale, { timeZone: "UTC", calendar: "gregory", hour: "numeric", minute: "2-digit" });
  const digits = digitMap(locale);
  const toAscii = (text: string) => [...text.replace(MARKS, "")].map((ch) => digits.get(ch) ?? ch).join("");
  const nf = new Intl.NumberFormat(locale, { useGrouping: false });
  const localDigits = (text: string) => text.replace(/\d/g, (d) => nf.format(Number(d)));

  // the date pattern, learned from 20 November 2006
  const sample = dateFmt.formatToParts(new Date(Date.UTC(2006, 10, 20)));
  const order: Array<"year" | "month" | "day"> = [];
  let pattern = "^\\s*";
  const literals = sample.filter((p) => p.type === "literal");
  const lastLiteral = literals[literals.length - 1];
  for (const part of sample) {
    if (part.type === "year") {
      order.push("year");
      pattern += "(\\d{4})";
    } else if (part.type === "month" || part.type === "day") {
      order.push(part.type);
      pattern += "(\\d{1,2})";
    } else if (part.type === "literal") {
      const lit = toAscii(part.value)
        .split(/\s+/)
        .map(escapeRe)
        .join("\\s*");
      pattern += part === lastLiteral && part === sample[sample.length - 1] ? "(?:" + lit + ")?" : lit;
    }
  }
  pattern += "\\s*$";
  const dateRe = new RegExp(pattern);

  // day-period words: learned for every hour; Korean also knows 오전 and 오후
  const periods = new Map<string, "am" | "pm">();
  for (let h = 0; h < 24; h++) {
    for (const part of timeFmt.formatToParts(new Date(Date.UTC(2000, 0, 1, h, 0)))) {
      if (part.type === "dayPeriod") periods.set(part.value.trim().toLowerCase(), h < 12 ? "am" : "pm");
    }
  }
  if (locale.toLowerCase().startsWith("ko")) {
    periods.set("오전", "am");
    periods.set("오후", "pm");
  }

  const parseDate = (text: string): Parsed => {
    const t = toAscii(text).trim();
    if (t === "") return { valid: true, value: null };
    if (isDateValue(t)) return { valid: true, value: t };
    const m = dateRe.exec(t);
    if (!m) return { valid: false, value: null };
    const parts: Record<string, number> = {};
    order.forEach((k, i) => (parts[k] = Number(m[i + 1])));
    const v = dateValue(parts.year, parts.month, parts.day);
    return isDateValue(v) ? { valid: true, value: v } : { valid: false, value: null };
  };

  const parseTime = (text: string): Parsed => {
    const t = toAscii(text).trim();
    if (t === "") return { valid: true, value: null };
    const plain = /^(\d{1,2}):(\d{2})$/.exec(t);
    if (plain) {
      const h = Number(plain[1]);
      const mi = Number(plain[2]);
      return h < 24 && mi < 60 ? { valid: true, value: pad(h) + ":" + pad(mi) } : { valid: false, value: null };
    }
    const lower = t.toLowerCase();
    for (const [word, period] of periods) {
      const w = escapeRe(word);
      const m = new RegExp("^" + w + "\\s*(\\d{1,2})\\s*:\\s*(\\d{2})$").exec(lower) ?? new RegExp("^(\\d{1,2})\\s*:\\s*(\\d{2})\\s*" + w + "$").exec(lower);
      if (!m) continue;
      const h = Number(m[1]);
      const mi = Number(m[2]);
      if (h < 1 || h > 12 || mi > 59) return { valid: false, value: null };
      return { valid: true, value: pad((h % 12) + (period === "pm" ? 12 : 0)) + ":" + pad(mi) };
    }
    return { valid: false, value: null };
  };

  const formatDate = (value: string | null | undefined): string => {
    if (!isDateValue(value)) return "";
    const [y, m, d] = splitDate(value);
    const date = new Date(0);
    date.setUTCFullYear(y, m - 1, d);
    return dateFmt
      .formatToParts(date)
      .map((p) => (p.type === "year" ? localDigits(pad(Math.abs(y), 4)) : p.value))
      .join("");
  };

  const formatTime = (value: string | null | undefined): string => {
    if (!isTimeValue(value)) return "";
    const [h, m] = value.split(":").map(Number);
    return timeFmt.format(new Date(Date.UTC(2000, 0, 1, h, m)));
  };

  return { locale, parseDate, parseTime, formatDate, formatTime };
}
