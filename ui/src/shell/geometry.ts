// Window geometry: the work area, keeping windows inside it, resizing and placing new windows.
import { buildError } from "../runtime/errors";
import type { Rect } from "../runtime/types";

export const MARGIN = 12;
export const TASKBAR_RESERVE = 40;
export const DEFAULT_WIDTH = 880;
export const DEFAULT_HEIGHT = 600;
export const CASCADE_START = 48;
export const CASCADE_STEP = 32;
export const CASCADE_COUNT = 8;

export interface Size {
  width: number;
  height: number;
}

export interface Insets {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export type Edge = "north" | "south" | "east" | "west" | "north-east" | "north-west" | "south-east" | "south-west";
export const EDGES: readonly Edge[] = ["north", "south", "east", "west", "north-east", "north-west", "south-east", "south-west"];

export const NO_INSETS: Insets = { top: 0, right: 0, bottom: 0, left: 0 };

/** Nearest whole number, halves towards positive infinity. */
export function whole(v: number): number {
  return Math.floor(v + 0.5);
}

export function workArea(area: Size, insets: Insets = NO_INSETS): Rect {
  const left = Math.max(MARGIN, insets.left);
  const right = Math.max(MARGIN, insets.right);
  const bottom = Math.max(MARGIN, insets.bottom) + TASKBAR_RESERVE + MARGIN;
  return {
    x: left,
    y: MARGIN,
    width: Math.max(0, area.width - left - right),
    height: Math.max(0, area.height - MARGIN - bottom),
  };
}

export function clampToWorkArea(rect: Rect, work: Rect): Rect {
  const w = Math.min(rect.width, work.width);
  const h = Math.min(rect.height, work.height);
  return {
    x: whole(Math.min(Math.max(rect.x, work.x), work.x + work.width - w)),
    y: whole(Math.min(Math.max(rect.y, work.y), work.y + work.height - h)),
    width: w,
    height: h,
  };
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(Math.max(v, lo), hi);
}

export function resizeRect(start: Rect, edge: Edge, dx: number, dy: number, min: Size, work: Rect): Rect {
  const sides = new Set(edge.split("-"));
  const workRight = work.x + work.width;
  const workBottom = work.y + work.height;
  const right = start.x + start.width;
  const bottom = start.y + start.height;
  let { x, y, width, height } = start;
  if (sides.has("east")) width = clamp(whole(start.width + dx), Math.min(min.width, workRight - x), workRight - x);
  if (sides.has("south")) height = clamp(whole(start.height + dy), Math.min(min.height, workBottom - y), workBottom - y);
  if (sides.has("west")) {
    x = clamp(whole(start.x + dx), work.x, right - min.width);
    width = right - x;
  }
  if (sides.has("north")) {
    y = clamp(whole(start.y + dy), work.y, bottom - min.height);
    height = bottom - y;
  }
  return { x, y, width, height };
}

export function newWindowRect(work: Rect, count: number, min: Size, size?: { width?: number; height?: number } | null): Rect {
  if (!Number.isFinite(min.width) || !Number.isFinite(min.height)) throw buildError("SHELL_WINDOW_GEOMETRY_TOKEN_INVALID");
  const candidate = (k: number): Rect => {
    const offset = CASCADE_START + CASCADE_STEP * k;
    return {
      x: offset,
      y: offset,
      width: Math.min(size?.width ?? DEFAULT_WIDTH, work.x + work.width - offset),
      height: Math.min(size?.height ?? DEFAULT_HEIGHT, work.y + work.height - offset),
    };
  };
  const small = (r: Rect) => r.width < min.width || r.height < min.height;
  let r = candidate(count % CASCADE_COUNT);
  if (small(r)) r = candidate(0);
  if (small(r)) r = { ...work };
  return r;
}

export function sameRect(a: Rect, b: Rect): boolean {
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

/** The root's pixel token, or NaN when it is not a finite number. */
export function rootToken(name: string, el: Element = document.documentElement): number {
  const raw = getComputedStyle(el).getPropertyValue(name).trim();
  const v = Number.parseFloat(raw);
  return raw === "" || !Number.isFinite(v) ? Number.NaN : v;
}

export function minWindowSize(el?: Element): Size {
  return { width: rootToken("--qv-window-min-width", el), height: rootToken("--qv-window-min-height", el) };
}

export function safeInsets(el?: Element): Insets {
  const read = (n: string) => {
    const v = rootToken(n, el);
    return Number.isFinite(v) && v > 0 ? v : 0;
  };
  return { top: read("--qv-safe-top"), right: read("--qv-safe-right"), bottom: read("--qv-safe-bottom"), left: read("--qv-safe-left") };
}
