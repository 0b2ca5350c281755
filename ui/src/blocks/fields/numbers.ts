// Number fields: what a typed text means, stepping by keys or spin buttons without floating-point residue.

export const NUMBER_TEXT = /^[-+]?\d*\.?\d*$/;

export function decimalsOf(n: number): number {
  if (!Number.isFinite(n)) return 0;
  const text = String(n);
  const e = /e-(\d+)$/.exec(text);
  if (e) return Math.min(20, Number(e[1]) + (text.split("e")[0].split(".")[1]?.length ?? 0));
  return Math.min(20, text.split(".")[1]?.length ?? 0);
}

export function clampNumber(n: number, min: number | null, max: number | null): number {
  if (min !== null && n < min) return min;
  if (max !== null && n > max) return max;
  return n;
}

/** The number a text sends: null for a blank or non-numeric text, else limited and brought to its digits. */
export function numberEventValue(text: string, min: number | null, max: number | null, digits: number | null): number | null {
  if (text.trim() === "" || !NUMBER_TEXT.test(text.trim())) return null;
  const n = Number(text);
  if (!Number.isFinite(n)) return null;
  const limited = clampNumber(n, min, max);
  return digits === null ? limited : Number(limited.toFixed(digits));
}

export function formatNumber(n: number | null, digits: number | null): string {
  if (n === null) return "";
  return digits === null ? String(n) : n.toFixed(digits);
}

/** The value after `count` steps from a current value, with the decimals of the larger operand. */
export function stepNumber(current: number | null, step: number, count: number, min: number | null, max: number | null, digits: number | null): number {
  const base = current ?? 0;
  const places = Math.min(20, Math.max(decimalsOf(base), decimalsOf(step)));
  const raw = Number((base + step * count).toFixed(places));
  const limited = clampNumber(raw, min, max);
  return digits === null ? limited : Number(limited.toFixed(digits));
}
