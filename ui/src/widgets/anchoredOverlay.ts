// The one way a floating element (menu, tooltip, launcher, option list, calendar) is placed beside its anchor:
// registered with the anchor's window (so the agent's window view, the window capture and comment anchoring
// see it as part of that window), measured again on every resize and scroll, and closed by a press outside it.
import { useEffect, useEffectEvent, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { placeOverlay, readPixelToken, registerWindowOverlay, windowIdOfElement } from "../runtime/overlays";
import { isUnderWindowControl } from "../runtime/windowControl";

/** Where a menu opened by keyboard stands: below (or above) the caret. */
export interface KeyboardRect {
  left: number;
  top: number;
  bottom: number;
}

export interface OverlayPositionOptions {
  anchorPoint?: { x: number; y: number } | null;
  keyboardRect?: KeyboardRect | null;
  preferAbove?: boolean;
  offsetToken?: string;
  alignEndOnOverflow?: boolean;
  verticalAnchor?: Element | null;
}

/**
 * Places `overlay` with `place` (the anchor and the overlay elements give it what it measures) after the first
 * render and again on every resize of the anchor, the overlay or the anchor's window and on every scroll or
 * resize of the page, and registers it with the anchor's window while it is shown. `equal` tells two placements
 * apart (a placement that did not change draws nothing again); `deps` are what `place` reads besides its
 * elements.
 */
export function useAnchoredOverlay<T>(
  anchor: Element | null,
  overlay: RefObject<HTMLElement | null>,
  place: (anchor: Element, overlay: HTMLElement) => T | null,
  equal: (a: T, b: T) => boolean,
  deps: readonly unknown[] = [],
): T | null {
  const [placed, setPlaced] = useState<T | null>(null);
  const placeNow = useEffectEvent((a: Element, el: HTMLElement) => {
    const next = place(a, el);
    if (next === null) return;
    setPlaced((cur) => (cur !== null && equal(cur, next) ? cur : next));
  });
  useLayoutEffect(() => {
    const el = overlay.current;
    if (!el || !anchor) return;
    const windowId = windowIdOfElement(anchor);
    const unregister = windowId ? registerWindowOverlay(el, windowId, anchor) : () => undefined;
    let frame = 0;
    const measure = () => {
      frame = 0;
      placeNow(anchor, el);
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(schedule) : null;
    ro?.observe(el);
    ro?.observe(anchor);
    const win = anchor.closest(".qv-window");
    if (win) ro?.observe(win);
    window.addEventListener("resize", schedule);
    window.addEventListener("scroll", schedule, true);
    return () => {
      unregister();
      ro?.disconnect();
      window.removeEventListener("resize", schedule);
      window.removeEventListener("scroll", schedule, true);
      if (frame) cancelAnimationFrame(frame);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `deps` are the placement's own inputs
  }, [anchor, overlay, ...deps]);
  return placed;
}

export interface OverlayPosition {
  left: number;
  top: number;
  below: boolean;
}

const samePosition = (a: OverlayPosition, b: OverlayPosition) => a.left === b.left && a.top === b.top && a.below === b.below;

/** The anchored-overlay placement: below the anchor (or above it), flipped when it does not fit, kept inside the viewport. */
export function useOverlayPosition(anchor: Element | null, overlay: RefObject<HTMLElement | null>, options: OverlayPositionOptions = {}): OverlayPosition {
  const opts = useRef(options);
  opts.current = options;
  const placed = useAnchoredOverlay<OverlayPosition>(
    anchor,
    overlay,
    (a, el) => {
      const box = a.getBoundingClientRect();
      const o = opts.current;
      const v = o.verticalAnchor?.getBoundingClientRect();
      const r = el.getBoundingClientRect();
      const at = placeOverlay({
        anchor: { left: box.left, right: box.right, top: v?.top ?? box.top, bottom: v?.bottom ?? box.bottom },
        width: r.width,
        height: r.height,
        viewportWidth: window.innerWidth,
        viewportHeight: window.innerHeight,
        inset: readPixelToken(el, "--qv-space-3") ?? 0,
        anchorPoint: o.anchorPoint ?? null,
        keyboardRect: o.keyboardRect ?? null,
        preferAbove: o.preferAbove,
        offset: o.offsetToken ? (readPixelToken(el, o.offsetToken) ?? 0) : 0,
        alignEndOnOverflow: o.alignEndOnOverflow,
      });
      return { ...at, below: at.top >= (v?.bottom ?? box.bottom) };
    },
    samePosition,
  );
  return placed ?? { left: 0, top: 0, below: true };
}

/**
 * Calls `onOutside` for a press anywhere outside the elements `inside` accepts, while `active`. A press an agent
 * makes in another window it drives does not count: the person's overlay stays open.
 */
export function usePressOutside(active: boolean, anchor: Element | null, inside: (target: Node) => boolean, onOutside: (e: PointerEvent) => void): void {
  const pressed = useEffectEvent((e: PointerEvent) => {
    const t = e.target as Node;
    if (inside(t)) return;
    if (!e.isTrusted && t instanceof Element) {
      const where = windowIdOfElement(t);
      if (where !== undefined && where !== windowIdOfElement(anchor) && isUnderWindowControl(where)) return;
    }
    onOutside(e);
  });
  useEffect(() => {
    if (!active) return;
    const onDown = (e: PointerEvent) => pressed(e);
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [active]);
}
