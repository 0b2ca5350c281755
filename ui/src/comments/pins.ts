// Where a comment's pin and outline boxes go: a pin sits at the right end of the first line of its place,
// inside what the place's scrolling ancestors let show, left of the comment rail and of the desktop's edge.
import type { AppCommentAnchor } from "./anchors";

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Pin size P, gap g and the scrollbar offset s (the gap plus the scrollbar thumb's inset). */
export interface PinSizes {
  P: number;
  g: number;
  s: number;
}

export type AnchorKind = AppCommentAnchor["kind"];

export interface PinPlace {
  kind: AnchorKind;
  /** The place: a text range's first line box, else the located rectangle. */
  rect: Box;
  /** The box of the element the comment was found on. */
  element: Box;
  /** For a block element with a client width: its left edge plus client left and client width (leaves out its scrollbar). */
  clientRight?: number | null;
  /** What the place's overflow-clipping ancestors up to the content leave visible. */
  clip: Box;
  content: Box;
  /** The open comment rail, if any. */
  rail?: Box | null;
  /** The right edge of the desktop area. */
  areaRight: number;
  /** Something else (a sticky header) lies over the place. */
  covered?: boolean;
}

/** placed: the pin's top-left corner in page pixels; otherwise whether the comment still counts as visible. */
export type PinPlacement = { placed: true; x: number; y: number } | { placed: false; visible: boolean };

/** The middle of the place's first line (a line is at most 5P/3 high). */
export function lineMiddle(rect: Box, P: number): number {
  return rect.top + Math.min(rect.bottom - rect.top, (5 * P) / 3) / 2;
}

export function placePin(p: PinPlace, { P, s }: PinSizes): PinPlacement {
  const m = lineMiddle(p.rect, P);
  const top = p.kind === "point" ? p.rect.top - P : p.kind === "control" ? p.rect.top - P + s : m - P / 2;
  if (p.kind !== "point" && (m < p.clip.top || m > p.clip.bottom)) return { placed: false, visible: false };
  if (p.covered) return { placed: false, visible: false };
  const rail = p.rail ?? null;
  if (rail && ((rail.left <= p.content.left && rail.right >= p.content.right) || rail.left < p.rect.left)) return { placed: false, visible: true };
  const limit = Math.min(p.areaRight - P, rail ? rail.left - P / 2 : Infinity);
  const own = p.kind === "text" ? p.element.right : p.rect.right;
  const blockRight = p.kind === "block" && p.clientRight != null ? p.clientRight : p.element.right;
  const right = Math.min(own, p.clip.right, blockRight);
  const left = Math.min(p.kind === "point" ? p.rect.left : right - s, limit);
  return { placed: true, x: left, y: top };
}

/** The outline box of a place, widened by g when outset, cut by the clip and the content's sides; null when empty. */
export function outlineBox(rect: Box, clip: Box, content: Box, g: number, outset: boolean): Box | null {
  const d = outset ? g : 0;
  const box = {
    left: Math.max(rect.left - d, clip.left, content.left),
    top: Math.max(rect.top - d, clip.top),
    right: Math.min(rect.right + d, clip.right, content.right),
    bottom: Math.min(rect.bottom + d, clip.bottom),
  };
  return box.right > box.left && box.bottom > box.top ? box : null;
}

export function overlaps(a: Box, b: Box): boolean {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

function intersect(a: Box, b: Box): Box {
  return { left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) };
}

/** The viewport cut by the client area of every ancestor of the element, up to and including the content, that clips its overflow. */
export function clipOf(element: Element, content: Element): Box {
  let clip: Box = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  for (let el = element.parentElement; el; el = el.parentElement) {
    const style = getComputedStyle(el);
    if (style.overflowX !== "visible" || style.overflowY !== "visible") {
      const r = el.getBoundingClientRect();
      const left = r.left + el.clientLeft;
      const top = r.top + el.clientTop;
      clip = intersect(clip, { left, top, right: left + el.clientWidth, bottom: top + el.clientHeight });
    }
    if (el === content) break;
  }
  return clip;
}

/** Rows are outlined inside their own box, except feed entries without inline padding. */
export function outsetFor(kind: AnchorKind, blockType: string, element: Element): boolean {
  if (kind !== "row") return true;
  if (blockType !== "feed") return false;
  const style = getComputedStyle(element);
  return (parseFloat(style.paddingLeft) || 0) === 0 && (parseFloat(style.paddingRight) || 0) === 0;
}
