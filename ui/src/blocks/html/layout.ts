// The review editor's layout: when it is narrow or compact, and how wide its two rails may be.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";

export const SIDE_MIN = 240;
export const DOCUMENT_MIN = 360;
export const DIVIDER_WIDTH = 1;
export const RAIL_START = 256;
export const NARROW_AT_MOST = 560;
/** Below this both rails and the document do not fit side by side. */
export const COMPACT_BELOW = 2 * SIDE_MIN + DOCUMENT_MIN + 2 * DIVIDER_WIDTH;
const DIVIDER_STEP = 8;

export function layoutFlags(width: number): { narrow: boolean; compact: boolean } {
  return { narrow: width <= NARROW_AT_MOST, compact: width < COMPACT_BELOW };
}

/** A rail's width held between the side minimum and what the container leaves next to the other rail. */
export function clampRailWidth(width: number, other: number, container: number): number {
  const most = Math.max(SIDE_MIN, container - other - DOCUMENT_MIN - 2 * DIVIDER_WIDTH);
  return Math.round(Math.min(most, Math.max(SIDE_MIN, width)));
}

/** Both rails shrunk in proportion to their excess over the minimum when together they no longer fit. */
export function fitRailWidths(left: number, right: number, container: number): [number, number] {
  const excessLeft = Math.max(0, left - SIDE_MIN);
  const excessRight = Math.max(0, right - SIDE_MIN);
  const room = Math.max(0, container - COMPACT_BELOW);
  if (excessLeft + excessRight <= room) return [left, right];
  const k = room / (excessLeft + excessRight);
  return [Math.floor(SIDE_MIN + excessLeft * k), Math.floor(SIDE_MIN + excessRight * k)];
}

export function useElementWidth(): [(el: HTMLElement | null) => void, number] {
  const [el, setEl] = useState<HTMLElement | null>(null);
  const [width, setWidth] = useState(0);
  useEffect(() => {
    if (!el) return;
    setWidth(el.getBoundingClientRect().width);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(el.getBoundingClientRect().width));
    observer.observe(el);
    return () => observer.disconnect();
  }, [el]);
  return [setEl, width];
}

/** The rail widths of one editor and the handlers of their dividers. */
export function useRailWidths(container: number) {
  const [widths, setWidths] = useState<[number, number]>([RAIL_START, RAIL_START]);
  const live = useRef(widths);
  live.current = widths;
  useEffect(() => {
    if (container <= 0) return;
    setWidths(([l, r]) => {
      const fitted = fitRailWidths(l, r, container);
      return fitted[0] === l && fitted[1] === r ? [l, r] : fitted;
    });
  }, [container]);
  const resize = useCallback(
    (side: 0 | 1, width: number) =>
      setWidths((w) => {
        const next: [number, number] = [w[0], w[1]];
        next[side] = clampRailWidth(width, w[1 - side], container);
        return next;
      }),
    [container],
  );
  /** Props of the divider next to rail `side` (0 the left rail, 1 the right one). */
  const divider = (side: 0 | 1, label: string) => {
    const sign = side === 0 ? 1 : -1;
    return {
      role: "separator",
      "aria-orientation": "vertical" as const,
      "aria-label": label,
      "aria-valuenow": widths[side],
      "aria-valuemin": SIDE_MIN,
      tabIndex: 0,
      className: "qv-split-handle qv-html-divider",
      onPointerDown: (e: PointerEvent<HTMLElement>) => {
        if (e.button !== 0) return;
        e.preventDefault();
        const handle = e.currentTarget;
        handle.setPointerCapture?.(e.pointerId);
        const startX = e.clientX;
        const start = live.current[side];
        const move = (ev: globalThis.PointerEvent) => resize(side, start + sign * (ev.clientX - startX));
        const end = () => {
          handle.removeEventListener("pointermove", move);
          handle.removeEventListener("pointerup", end);
          handle.removeEventListener("pointercancel", end);
        };
        handle.addEventListener("pointermove", move);
        handle.addEventListener("pointerup", end);
        handle.addEventListener("pointercancel", end);
      },
      onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
        if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
        e.preventDefault();
        resize(side, live.current[side] + sign * (e.key === "ArrowRight" ? DIVIDER_STEP : -DIVIDER_STEP));
      },
    };
  };
  return { widths, divider };
}
