// What the timelines say when a window is read as text: the position or dates in view and the items a
// person sees there, so that an agent or a shared view knows what the picture shows.
import { dayText, type DatedItem } from "./dates";

export function timelineViewText(position: number, duration: number, tracks: ReadonlyArray<{ id: string; label?: string; items: readonly unknown[] }>): string {
  const fixed = (n: number) => (Number.isFinite(n) ? n : 0).toFixed(1);
  const lines = ["[시간축] " + fixed(position) + " / " + fixed(duration) + "초"];
  for (const t of tracks) lines.push((t.label || t.id) + ": " + t.items.length + "개");
  return lines.join("\n");
}

const DATES_ITEMS_SHOWN = 8;

/** Tracks with the items that overlap the visible days (undated items always count as visible). */
export function datesViewText(first: number, last: number, tracks: ReadonlyArray<{ label: string; rows: DatedItem[][] }>): string {
  const lines = ["[일정] " + dayText(first) + " – " + dayText(last)];
  for (const t of tracks) {
    const visible = t.rows.flat().filter((i) => i.start === null || (i.end !== null && i.end >= first && i.start <= last));
    if (!visible.length) continue;
    const items = visible.slice(0, DATES_ITEMS_SHOWN).map((i) => (i.start === null ? i.label : i.label + " (" + dayText(i.start) + " – " + dayText(i.end ?? i.start) + ")"));
    lines.push(t.label + ": " + items.join(", "));
  }
  return lines.join("\n");
}
