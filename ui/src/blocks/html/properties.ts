// How the property rail's field texts become CSS values, and how computed values are shown.

const PLAIN_NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)$/;

/** The CSS value written for a field's text ("" removes the inline property). */
export function normalizeStyleValue(prop: string, text: string): string {
  const t = text.trim();
  if (t === "" || t === "자동") return prop === "line-height" ? "normal" : "";
  if (prop === "opacity" && /^[+-]?(\d+\.?\d*|\.\d+)%$/.test(t)) return String(Number(t.slice(0, -1)) / 100);
  if (!PLAIN_NUMBER.test(t)) return t;
  const n = Number(t);
  if (prop === "opacity") return String(n / 100);
  if (prop === "font-weight" || prop === "line-height") return String(n);
  return n + "px";
}

/** The text a number field shows for a computed value. */
export function numberDisplay(value: string | undefined, fallback = "0"): string {
  const v = (value ?? "").trim();
  if (v === "" || v === "normal" || v === "auto") return fallback;
  if (/\s/.test(v)) return "혼합";
  return v.endsWith("px") ? v.slice(0, -2) : v;
}

const hex2 = (n: number) => Math.max(0, Math.min(255, Math.round(n))).toString(16).padStart(2, "0");

/** A colour as "#rrggbb", or null for none. */
export function cssColorToHex(value: string | null | undefined): string | null {
  const v = (value ?? "").trim().toLowerCase();
  if (v === "" || v === "transparent" || v === "none") return null;
  if (/^#[0-9a-f]{6}$/.test(v)) return v;
  if (/^#[0-9a-f]{3}$/.test(v)) return "#" + [...v.slice(1)].map((c) => c + c).join("");
  const numbers = (v.match(/-?\d*\.?\d+/g) ?? []).map(Number);
  if (numbers.length < 3 || (numbers.length >= 4 && numbers[3] === 0)) return null;
  return "#" + numbers.slice(0, 3).map(hex2).join("");
}

export const SHADOW_PRESETS: Array<{ label: string; css: string; computed: string }> = [
  { label: "없음", css: "none", computed: "none" },
  { label: "작게", css: "0 1px 2px rgb(0 0 0 / 12%)", computed: "rgba(0, 0, 0, 0.12) 0px 1px 2px 0px" },
  { label: "보통", css: "0 4px 12px rgb(0 0 0 / 16%)", computed: "rgba(0, 0, 0, 0.16) 0px 4px 12px 0px" },
  { label: "크게", css: "0 12px 32px rgb(0 0 0 / 20%)", computed: "rgba(0, 0, 0, 0.2) 0px 12px 32px 0px" },
];

/** The preset a computed shadow is, or "사용자 값". */
export function shadowPreset(computed: string | undefined): string {
  const v = (computed ?? "").trim();
  return SHADOW_PRESETS.find((p) => p.computed === v || p.css === v)?.label ?? "사용자 값";
}

/** Clamps to [min, max] and keeps 3 decimals. */
export function clampNumber(n: number, min?: number, max?: number): number {
  let v = n;
  if (min !== undefined) v = Math.max(min, v);
  if (max !== undefined) v = Math.min(max, v);
  return Math.round(v * 1000) / 1000;
}

/** The text-align value a computed one shows as. */
export function shownTextAlign(computed: string | undefined): string | null {
  const v = (computed ?? "").trim();
  if (v === "start" || v === "" || v === "-webkit-left") return "left";
  if (v === "end" || v === "-webkit-right") return "right";
  if (v === "-webkit-center") return "center";
  return v;
}

/** Whether the computed border draws nothing: every style part "none" or every width part 0. */
export function borderIsEmpty(style: string | undefined, width: string | undefined): boolean {
  const styles = (style ?? "none").trim().split(/\s+/);
  const widths = (width ?? "0").trim().split(/\s+/);
  return styles.every((s) => s === "none" || s === "") || widths.every((w) => parseFloat(w) === 0 || w === "");
}
