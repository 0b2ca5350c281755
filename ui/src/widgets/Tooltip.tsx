// Tooltips: open after a short hover, at once while the pointer moves between anchors of one group.
import { cloneElement, createContext, useContext, useEffect, useId, useLayoutEffect, useRef, useState, type ReactElement, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { cx } from "./cx";
import { useOverlayPosition } from "./anchoredOverlay";

export const TOOLTIP_DELAY_MS = 500;
export const TOOLTIP_REOPEN_MS = 300;

interface GroupState {
  active: (() => void) | null;
  lastClosed: number;
}

const GroupContext = createContext<GroupState | null>(null);

export function TooltipGroup({ children }: { children: ReactNode }) {
  const state = useRef<GroupState>({ active: null, lastClosed: -Infinity });
  return <GroupContext.Provider value={state.current}>{children}</GroupContext.Provider>;
}

/** Whether a tooltip opens at once (true), after the delay (false). */
export function opensAtOnce(group: { lastClosed: number }, now: number): boolean {
  return now - group.lastClosed <= TOOLTIP_REOPEN_MS;
}

export function AnchoredTooltipOverlay(p: { anchor: Element; children: ReactNode; className?: string; id: string; onPointerEnter?: () => void; onPointerLeave?: (e: React.PointerEvent) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const pos = useOverlayPosition(p.anchor, ref, { preferAbove: true, offsetToken: "--qv-space-2", alignEndOnOverflow: true });
  return createPortal(
    <div
      ref={ref}
      id={p.id}
      role="tooltip"
      data-qv-overlay=""
      className={cx("qv-anchored-overlay", p.className, pos.below && "is-below")}
      style={{ left: pos.left, top: pos.top }}
      onPointerEnter={p.onPointerEnter}
      onPointerLeave={p.onPointerLeave}
    >
      <div className="qv-tooltip-content">{p.children}</div>
    </div>,
    document.body,
  );
}

type AnchorProps = {
  ref?: React.Ref<HTMLElement>;
  "aria-describedby"?: string;
  onPointerEnter?: (e: React.PointerEvent) => void;
  onPointerLeave?: (e: React.PointerEvent) => void;
  onPointerDown?: (e: React.PointerEvent) => void;
  onFocus?: (e: React.FocusEvent) => void;
  onBlur?: (e: React.FocusEvent) => void;
};

export function Tooltip({ children, content, enabled = true }: { children: ReactElement<AnchorProps>; content: ReactNode; enabled?: boolean }) {
  const shared = useContext(GroupContext);
  const own = useRef<GroupState>({ active: null, lastClosed: -Infinity });
  const group = shared ?? own.current;
  const id = useId();
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLElement | null>(null);
  const tip = useRef<HTMLElement | null>(null);
  const timer = useRef(0);
  const suppressed = useRef(false);
  // whether the pointer rests on the anchor: Escape dismisses the tooltip shown or about to show there, and
  // leaves every other anchor's tooltip alone
  const hovered = useRef(false);
  const usable = enabled && content !== null && content !== undefined && content !== "";
  const close = () => {
    clearTimeout(timer.current);
    setOpen((was) => {
      if (was) group.lastClosed = performance.now();
      return false;
    });
    if (group.active === close) group.active = null;
  };
  const show = () => {
    if (group.active && group.active !== close) group.active();
    group.active = close;
    setOpen(true);
  };
  // the listeners below close through this render's close
  const closeRef = useRef(close);
  const shownRef = useRef(false);
  useLayoutEffect(() => {
    closeRef.current = close;
    shownRef.current = open;
  });
  // closing follows the content
  useEffect(() => {
    if (!usable) closeRef.current();
  }, [usable]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && (hovered.current || shownRef.current)) {
        suppressed.current = true;
        closeRef.current();
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      clearTimeout(timer.current);
    };
  }, []);
  const inside = (t: EventTarget | null) => t instanceof Node && (anchor.current?.contains(t) || tip.current?.contains(t));
  const child = cloneElement(children, {
    ref: (el: HTMLElement | null) => {
      anchor.current = el;
      const own = children.props.ref;
      if (typeof own === "function") own(el);
      else if (own && typeof own === "object") (own as React.RefObject<HTMLElement | null>).current = el;
    },
    "aria-describedby": open ? id : children.props["aria-describedby"],
    onPointerEnter: (e: React.PointerEvent) => {
      children.props.onPointerEnter?.(e);
      if (e.pointerType !== "touch") hovered.current = true;
      if (e.pointerType === "touch" || !usable || suppressed.current) return;
      clearTimeout(timer.current);
      if (opensAtOnce(group, performance.now())) show();
      else timer.current = window.setTimeout(show, TOOLTIP_DELAY_MS);
    },
    onPointerLeave: (e: React.PointerEvent) => {
      children.props.onPointerLeave?.(e);
      if (inside(e.relatedTarget)) return;
      hovered.current = false;
      if (anchor.current?.matches(":focus-visible")) return;
      suppressed.current = false;
      close();
    },
    onPointerDown: (e: React.PointerEvent) => {
      children.props.onPointerDown?.(e);
      suppressed.current = true;
      close();
    },
    onFocus: (e: React.FocusEvent) => {
      children.props.onFocus?.(e);
      if (usable && (e.target as Element).matches?.(":focus-visible")) show();
    },
    onBlur: (e: React.FocusEvent) => {
      children.props.onBlur?.(e);
      suppressed.current = false;
      close();
    },
  });
  return (
    <>
      {child}
      {open && usable && anchor.current ? (
        <AnchoredTooltipOverlay anchor={anchor.current} id={id} onPointerLeave={(e) => !inside(e.relatedTarget) && close()}>
          <span ref={(el) => void (tip.current = el)}>{content}</span>
        </AnchoredTooltipOverlay>
      ) : null}
    </>
  );
}
