// The comment layer's reading of the page: spacing tokens, the focus, keys among a list's items while the
// app sees none, pins that stand close enough to group, and whether a comment's place can be seen.
import type { Box } from "./pins";

/** Arrow keys, Home and End move the focus among the items of a list, grid, tree or table the app cannot see the keys of. */
export function moveAmongItems(content: Element, from: Element, key: string, e?: { preventDefault(): void }): boolean {
  const container = from.closest('[role="listbox"], [role="grid"], [role="tree"], [role="table"], [role="treegrid"], table');
  if (!container || !content.contains(container)) return false;
  const items = [...container.querySelectorAll<HTMLElement>("[data-focus-index]")];
  if (!items.length) return false;
  const i = items.findIndex((el) => el === from || el.contains(from));
  const next = key === "Home" ? 0 : key === "End" ? items.length - 1 : key === "ArrowDown" || key === "ArrowRight" ? i + 1 : key === "ArrowUp" || key === "ArrowLeft" ? (i < 0 ? 0 : i - 1) : -1;
  if (next < 0 || next >= items.length || next === i) return false;
  e?.preventDefault();
  items[next].focus({ preventScroll: true });
  items[next].scrollIntoView?.({ block: "nearest", inline: "nearest" });
  return true;
}

/** Focuses the content element, with a tab index for as long as it holds the focus when it has none. */
export function focusContent(content: HTMLElement): void {
  if (!content.hasAttribute("tabindex")) {
    content.setAttribute("tabindex", "-1");
    content.addEventListener("blur", () => content.removeAttribute("tabindex"), { once: true });
  }
  content.focus({ preventScroll: true });
}

/**
 * Gives the keyboard to the window's comment bar, else its title's comment button, else the host: where a
 * person goes on from a comment whose own place (its pin, its card) has left the page.
 */
export function focusCommentHome(host: HTMLElement): void {
  const win = host.closest(".qv-window");
  const back = win?.querySelector<HTMLElement>(".qv-comment-bar-item") ?? win?.querySelector<HTMLElement>(".qv-comment-title-button") ?? host;
  if (back.isConnected) back.focus({ preventScroll: true });
}

export function spacing(el: Element, token: string): number {
  const v = parseFloat(getComputedStyle(el).getPropertyValue(token));
  return Number.isFinite(v) ? v : 0;
}

/** Pins close to each other (less than a pin apart across, less than a pin less the gap down) form one group. */
export function groupPins<T extends { x: number; y: number }>(pins: readonly T[], P: number, g: number): T[][] {
  const sorted = [...pins].sort((a, b) => a.y - b.y);
  const groups: T[][] = [];
  for (const pin of sorted) {
    const last = groups[groups.length - 1];
    if (last && Math.abs(pin.x - last[0].x) < P && Math.abs(pin.y - last[0].y) < P - g) last.push(pin);
    else groups.push([pin]);
  }
  return groups;
}

/**
 * Whether a comment's place can be seen: the topmost element at the place's probe point is the element
 * itself, its ancestor or descendant, or at least nothing sticky (a sticky header scrolled over it).
 */
export function isAnchorUncovered(content: HTMLElement, element: Element, kind: string, rect: Box, clip: Box, lineHeight: number): boolean {
  const box = element.getBoundingClientRect();
  const inside = (b: Box) => rect.left > b.left && rect.left < b.right && rect.top > b.top && rect.top < b.bottom;
  if (kind === "point") return inside(box) && inside(clip);
  if (typeof document.elementsFromPoint !== "function") return true;
  const x = Math.min(Math.max((rect.left + rect.right) / 2, clip.left), clip.right - 1);
  const y = rect.top + Math.min(rect.bottom - rect.top, lineHeight) / 2;
  const top = document.elementsFromPoint(x, y).find((el) => content.contains(el) && !el.closest(".qv-comment-layer"));
  if (!top || top === element || top.contains(element) || element.contains(top)) return true;
  for (let el: Element | null = top; el && el !== content; el = el.parentElement) {
    if (getComputedStyle(el).position === "sticky") return false;
  }
  return true;
}
