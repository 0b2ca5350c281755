// Where the comment layer draws its pins and outlines: every comment's anchor found again in the content
// (moved, not visible, or orphaned when it cannot be), its pin placed beside it unless covered, and laid
// out again whenever the content changes, resizes or scrolls.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { setCommentHighlights } from "../control/share";
import { belongsToWindowContent, buildCommentAnchor, locateCommentAnchor, relocateAnchor, type FingerprintIndex, type PickedTarget } from "./anchors";
import type { CommentStatus } from "./CommentCard";
import { isAnchorUncovered, spacing } from "./layerDom";
import { clipOf, outlineBox, outsetFor, overlaps, placePin, type AnchorKind, type Box, type PinPlacement } from "./pins";
import type { AppCommentSummary } from "./store";

/** The pin of the comment being written. */
export const DRAFT_PIN = "__draft__";

export interface Pin {
  id: string;
  number: number;
  x: number;
  y: number;
  sent: boolean;
  moved: boolean;
  unread: boolean;
}

export interface PinBoxes {
  hover: Box | null;
  selected: Box | null;
}

export interface PinLayout {
  pins: Pin[];
  statuses: Record<string, CommentStatus>;
  boxes: PinBoxes;
  ranges: Range[];
}

export interface PinInputs {
  content: HTMLElement;
  host: HTMLElement;
  layer: HTMLElement | null;
  index: FingerprintIndex;
  items: readonly AppCommentSummary[];
  windowId: string;
  hover: Element | null;
  target: PickedTarget | null;
  /** The comment whose place is outlined (its card is open, or its pin is under the pointer). */
  highlighted: string | null;
  /** Watches the elements comments were found on. */
  watch: ResizeObserver | null;
}

/** Measures the layer's surroundings once per layout: what pins and outlines are placed in and kept off. */
function placer(i: PinInputs) {
  const { content, host, layer } = i;
  const base = host.getBoundingClientRect();
  const P = spacing(content, "--qv-space-5") || 24;
  const g = spacing(content, "--qv-space-1") || 4;
  const sizes = { P, g, s: g + spacing(content, "--qv-scrollbar-thumb-inset") };
  const c = content.getBoundingClientRect();
  const rail = layer?.querySelector(":scope > .qv-comment-rail")?.getBoundingClientRect() ?? null;
  const areaRight = content.closest(".qv-desktop-area")?.getBoundingClientRect().right ?? window.innerWidth;
  const blockers = [...(layer?.querySelectorAll(":scope > .qv-comment-surface, :scope > .qv-comment-surface-slot, :scope > .qv-comment-bar.is-inside") ?? [])]
    .map((el) => el.getBoundingClientRect())
    .filter((r) => r.width > 0 && r.height > 0);
  const rel = (b: Box): Box => ({ left: b.left - base.left, top: b.top - base.top, right: b.right - base.left, bottom: b.bottom - base.top });
  const boxFor = (kind: AnchorKind, element: Element): Box | null => {
    const clip = clipOf(element, content);
    const type = element.closest("[data-qv-block]")?.getAttribute("data-qv-block-type") ?? "";
    const box = outlineBox(element.getBoundingClientRect(), clip, c, g, outsetFor(kind, type, element));
    return box && !blockers.some((b) => overlaps(box, b)) ? rel(box) : null;
  };
  const placeAt = (kind: AnchorKind, element: Element, rect: Box): PinPlacement => {
    const clip = clipOf(element, content);
    const eb = element.getBoundingClientRect();
    const clientRight = kind === "block" && element.clientWidth ? eb.left + element.clientLeft + element.clientWidth : null;
    const covered = !isAnchorUncovered(content, element, kind, rect, clip, (5 * P) / 3);
    const placed = placePin({ kind, rect, element: eb, clientRight, clip, content: c, rail, areaRight, covered }, sizes);
    if (placed.placed && blockers.some((b) => overlaps({ left: placed.x, top: placed.y, right: placed.x + P, bottom: placed.y + P }, b))) return { placed: false, visible: true };
    return placed;
  };
  const pinAt = (placed: { x: number; y: number }) => ({ x: Math.round(placed.x - base.left), y: Math.round(placed.y - base.top) });
  return { boxFor, placeAt, pinAt };
}

const outlined = (kind: AnchorKind) => kind !== "text" && kind !== "point";

/** Where the pin of the comment being written goes: its point, its quote's first line, or the element. */
function draftPlace(target: PickedTarget): Box {
  const eb = target.element.getBoundingClientRect();
  const f = target.anchor.frame_rel;
  if (target.anchor.kind === "point" && f) {
    const x = eb.left + f.x * eb.width;
    const y = eb.top + f.y * eb.height;
    return { left: x, top: y, right: x, bottom: y };
  }
  return target.range?.getClientRects()[0] ?? (eb.width || eb.height ? eb : target.rect);
}

/** One layout of the pins, their statuses and the outlines, from the page as it is now. */
export function layoutPins(i: PinInputs): PinLayout {
  const { content, target } = i;
  const { boxFor, placeAt, pinAt } = placer(i);
  const pins: Pin[] = [];
  const statuses: Record<string, CommentStatus> = {};
  const ranges: Range[] = [];
  let hover: Box | null = null;
  let selected: Box | null = null;
  if (i.hover && belongsToWindowContent(i.hover, content)) {
    const h = buildCommentAnchor(i.hover, content);
    if (h) hover = boxFor(h.anchor.kind, h.element);
  }
  if (target && outlined(target.anchor.kind) && target.element.isConnected) selected = boxFor(target.anchor.kind, target.element);
  for (const item of i.items) {
    const relocation = relocateAnchor(item.anchor, item.created_definition_digest ?? "", i.index.entries, i.index.digest);
    const found = locateCommentAnchor(item.anchor, relocation, content, { windowId: i.windowId, sourceWindowId: item.source_window_id });
    if (found.kind !== "exact" && found.kind !== "moved") {
      statuses[item.id] = found.kind === "orphan" ? "orphan" : "not_visible";
      continue;
    }
    statuses[item.id] = found.kind;
    if (item.resolved) continue;
    if (found.range) ranges.push(found.range);
    i.watch?.observe(found.element);
    const place = found.range?.getClientRects()[0] ?? found.rect;
    if (item.id === i.highlighted && outlined(item.anchor.kind)) selected = boxFor(item.anchor.kind, found.element) ?? selected;
    const placed = placeAt(item.anchor.kind, found.element, place);
    if (!placed.placed) {
      if (!placed.visible) statuses[item.id] = "not_visible";
      continue;
    }
    pins.push({ id: item.id, number: item.number, ...pinAt(placed), sent: !!item.sent_at, moved: found.kind === "moved", unread: !!item.unread_reply });
  }
  if (target && target.element.isConnected) {
    const placed = placeAt(target.anchor.kind, target.element, draftPlace(target));
    if (placed.placed) pins.push({ id: DRAFT_PIN, number: 0, ...pinAt(placed), sent: false, moved: false, unread: false });
  }
  return { pins, statuses, boxes: { hover, selected }, ranges };
}

function same<T>(next: T): (old: T) => T {
  return (old) => (JSON.stringify(old) === JSON.stringify(next) ? old : next);
}

export interface PinLayoutOptions extends Omit<PinInputs, "content" | "index" | "layer" | "watch"> {
  content: HTMLElement | null;
  index: FingerprintIndex | null;
  layer: RefObject<HTMLElement | null>;
  /** Whether pins are drawn (comment mode on, the window shown, its web views covered). */
  enabled: boolean;
  /** Whether comment mode is on. */
  on: boolean;
}

/** The pins laid out again at every change of the content, kept as they were when nothing moved. */
export function usePinLayout(o: PinLayoutOptions): Omit<PinLayout, "ranges"> {
  const [pins, setPins] = useState<Pin[]>([]);
  const [statuses, setStatuses] = useState<Record<string, CommentStatus>>({});
  const [boxes, setBoxes] = useState<PinBoxes>({ hover: null, selected: null });
  const watch = useRef<ResizeObserver | null>(null);
  const { content, index, host, items, windowId, enabled, hover, target, highlighted, layer } = o;
  const layout = useCallback(() => {
    if (!content || !index || !enabled) return;
    const next = layoutPins({ content, host, layer: layer.current, index, items, windowId, hover, target, highlighted, watch: watch.current });
    setPins(same(next.pins));
    setStatuses(same(next.statuses));
    setBoxes(same(next.boxes));
    setCommentHighlights("comments:" + windowId, next.ranges);
  }, [content, index, items, host, windowId, enabled, hover, target, highlighted, layer]);
  useEffect(() => () => setCommentHighlights("comments:" + windowId, []), [windowId]);
  useLayoutEffect(() => {
    if (!content || (!o.on && !items.length)) return;
    let frame = 0;
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(layout);
    };
    schedule();
    const mo = new MutationObserver(schedule);
    mo.observe(content, { subtree: true, childList: true, attributes: true, characterData: true });
    const ro = new ResizeObserver(schedule);
    ro.observe(content);
    watch.current = ro;
    content.addEventListener("scroll", schedule, true);
    return () => {
      cancelAnimationFrame(frame);
      mo.disconnect();
      ro.disconnect();
      watch.current = null;
      content.removeEventListener("scroll", schedule, true);
    };
  }, [content, o.on, layout, items.length]);
  return { pins, statuses, boxes };
}
