// Small view pieces that collection blocks share: named icons at fixed sizes, badges with readable colours,
// group headers, the empty list, dates and the normalisation of grouped item lists.
import { Check, ChevronDown, ChevronRight, ListFilter } from "lucide-react";
import type { ReactNode } from "react";
import { cx } from "../../widgets/Controls";
import { ICON_SIZES, NAMED_ICONS, isNamedIcon, type IconSize } from "../../widgets/icons";

export function NamedIcon({ name, size = "control", className }: { name: string; size?: IconSize; className?: string }) {
  if (!isNamedIcon(name)) return null;
  const Glyph = NAMED_ICONS[name];
  return <Glyph size={ICON_SIZES[size]} strokeWidth={1.5} aria-hidden="true" className={className} />;
}

export const ChevronIcon = ({ expanded, size = "inline" }: { expanded?: boolean; size?: IconSize }) => (
  <ChevronRight size={ICON_SIZES[size]} strokeWidth={1.5} aria-hidden="true" className={cx("qv-chevron", expanded && "is-expanded")} />
);
export const DownIcon = ({ size = "inline" }: { size?: IconSize }) => <ChevronDown size={ICON_SIZES[size]} strokeWidth={1.5} aria-hidden="true" />;
export const CheckIcon = ({ size = "chrome" }: { size?: IconSize }) => <Check size={ICON_SIZES[size]} strokeWidth={1.5} aria-hidden="true" />;

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function toArray(value: unknown): unknown[] {
  if (value === null || value === undefined) return [];
  return Array.isArray(value) ? value : [value];
}

export function isHexColor(value: unknown): value is string {
  return typeof value === "string" && /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(value);
}

export type BadgeValue = string | { text: string; color?: string };

export function isBadgeValue(value: unknown): value is BadgeValue {
  return typeof value === "string" || (isPlainObject(value) && typeof value.text === "string");
}

/** Relative luminance of a hex colour (three digits are doubled first). */
export function luminance(hex: string): number {
  let h = hex.slice(1);
  if (h.length === 3) h = h.split("").map((c) => c + c).join("");
  const channel = (i: number) => {
    const c = parseInt(h.slice(i, i + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(2) + 0.0722 * channel(4);
}

export function contrastRatio(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** Which of the two theme text colours reads better on a background; equal ratios take the dark one. */
export function readableOn(background: string, dark: string, light: string): "dark" | "light" {
  if (!isHexColor(dark) || !isHexColor(light)) return luminance(background) > 0.179 ? "dark" : "light";
  return contrastRatio(background, dark) >= contrastRatio(background, light) ? "dark" : "light";
}

function themeColour(name: string, fallback: string): string {
  if (typeof document === "undefined") return fallback;
  const v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return isHexColor(v) ? v : fallback;
}

/** Background and text colour for a coloured badge or cell; nothing for a value that is no hex colour. */
export function colourStyle(color: unknown): { background: string; color: string } | null {
  if (!isHexColor(color)) return null;
  const dark = themeColour("--qv-color-on-color-dark", "#111111");
  const light = themeColour("--qv-color-on-color-light", "#ffffff");
  const which = readableOn(color, dark, light);
  return { background: color, color: which === "dark" ? "var(--qv-color-on-color-dark, #111)" : "var(--qv-color-on-color-light, #fff)" };
}

export function Badge({ value, tooltip = false }: { value: BadgeValue; tooltip?: boolean }) {
  const text = typeof value === "string" ? value : value.text;
  const style = typeof value === "string" ? null : colourStyle(value.color);
  return (
    <span className="qv-badge" style={style ?? undefined} tabIndex={tooltip ? 0 : undefined} title={tooltip ? text : undefined}>
      {text}
    </span>
  );
}

export function countBadgeText(count: number): string | null {
  if (!(count >= 1)) return null;
  return count >= 100 ? "99+" : String(Math.floor(count));
}

export function CountBadge({ count, dot = false, tone }: { count: number; dot?: boolean; tone?: string }) {
  const text = countBadgeText(count);
  if (text === null && !dot) return null;
  if (text === null || dot) return <span className={cx("qv-badge is-count is-dot", tone && "tone-" + tone)} aria-hidden="true" />;
  return (
    <span className="qv-badge is-count" aria-hidden="true">
      {text}
    </span>
  );
}

export function ViewBadges({ values }: { values: unknown }) {
  const badges = toArray(values).filter(isBadgeValue);
  if (badges.length === 0) return null;
  return (
    <span className="qv-view-badges">
      {badges.map((b, i) => (
        <Badge key={i} value={b} />
      ))}
    </span>
  );
}

export function ViewGroupHeader({ title, meta }: { title: string; meta?: string | null }) {
  return (
    <div className="qv-view-group">
      <strong>{title}</strong>
      {meta ? <span className="qv-view-meta">{meta}</span> : null}
    </div>
  );
}

/** Date and time of a text in the user's locale; other values give "", texts that are no date stay. */
export function formatDateTime(value: unknown, locale?: string): string {
  if (typeof value !== "string") return "";
  const t = Date.parse(value);
  if (Number.isNaN(t)) return value;
  return new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(new Date(t));
}

export type GroupStatus = { state: "loading" | "empty" | "error"; message?: string; code?: string };

export interface ViewGroup {
  title: string;
  meta?: string;
  items: unknown[];
  original?: Record<string, unknown>;
  status?: GroupStatus;
  action?: string;
  key?: string;
}

export function normalizeGroups(items: unknown, grouped: boolean, filter: (item: unknown) => boolean): ViewGroup[] {
  if (!grouped) return [{ title: "", items: toArray(items).filter(filter) }];
  const out: ViewGroup[] = [];
  for (const g of toArray(items)) {
    if (!isPlainObject(g) || typeof g.title !== "string" || !("items" in g)) continue;
    out.push({ title: g.title, meta: typeof g.meta === "string" ? g.meta : undefined, items: toArray(g.items).filter(filter) });
  }
  return out;
}

export function normalizeGroupsWithStatus(items: unknown, grouped: boolean, filter: (item: unknown) => boolean): ViewGroup[] {
  if (!grouped) return normalizeGroups(items, grouped, filter);
  const out: ViewGroup[] = [];
  for (const g of toArray(items)) {
    if (!isPlainObject(g) || typeof g.title !== "string" || !("items" in g)) continue;
    const group: ViewGroup = { title: g.title, meta: typeof g.meta === "string" ? g.meta : undefined, items: toArray(g.items).filter(filter), original: g };
    const s = g.status;
    if (isPlainObject(s) && (s.state === "loading" || s.state === "empty" || s.state === "error")) {
      group.status = { state: s.state };
      if (typeof s.message === "string") group.status.message = s.message;
      if (typeof s.code === "string") group.status.code = s.code;
    }
    if (typeof g.action === "string") group.action = g.action;
    if (typeof g.key === "string") group.key = g.key;
    out.push(group);
  }
  return out;
}

/** The default loading skeleton: three bars. */
export function DataSkeleton({ compact, className, label = true }: { compact?: boolean; className?: string; label?: boolean }): ReactNode {
  return (
    <div className={cx("qv-data-skeleton", compact && "is-compact", className)} role={label ? "status" : undefined} aria-label={label ? "불러오는 중" : undefined}>
      <span className="qv-data-skeleton-bar" />
      <span className="qv-data-skeleton-bar" />
      <span className="qv-data-skeleton-bar" />
    </div>
  );
}

/** What every kind shows in place of an empty list of what it draws: the filter icon over "없음". */
export function NoItems({ rootProps }: { rootProps?: Record<string, unknown> }) {
  return (
    <div {...rootProps} className="qv-empty-state qv-no-items">
      <ListFilter size={ICON_SIZES.empty} strokeWidth={1.5} aria-hidden="true" />
      <p className="qv-empty-state-text">없음</p>
    </div>
  );
}
