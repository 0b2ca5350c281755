// Structural blocks that decide where and whether their child shows: when, dialog, anchor and tour; and
// repeat, which draws its template once per item.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type MutableRefObject, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { registerWindowOverlay } from "../../runtime/overlays";
import { shareValue } from "../../runtime/merge";
import { isObject } from "../../runtime/types";
import { RepeatScopeProvider, useBinding, useDormant, useRepeatScope, useWindowData, useWindowDataOptional, type BindingValue, type RepeatScope } from "../../runtime/windowData";
import { LoadMoreRow, pagingOf } from "../lists/ListBlock";
import { useVirtualRows, VirtualSpacer } from "../lists/virtualRows";
import { Button, ErrorId, cx } from "../controls/Controls";
import { ConfirmDialog } from "../controls/Dialog";
import { useBusyRun } from "../display/busy";
import { DataStateView } from "../views/DataState";
import { NoItems } from "../views/DataView";
import { registerStepKeys } from "../keyRouting";
import { valueText } from "../layout/Layout";
import { holdsPicker } from "../layout/predicates";
import { useBlockAttributes, useBlockContext, useBlockRenderer, type BlockProps, type RawBlock } from "../block";
import type { BlockKind } from "../registry";

const boundText = (v: BindingValue, fallback: string) => (v.status === "ready" && v.value !== null && v.value !== undefined ? valueText(v) : fallback);

function MessageError({ v }: { v: BindingValue }) {
  if (v.status !== "failed" || !v.id) return null;
  return (
    <span className="qv-inline-error">
      {v.message} <ErrorId id={v.id} />
    </span>
  );
}

// ---- when

/** Width of an element to watch, reported as it changes; null until measured. */
function useWidthOf(el: Element | null): number | null {
  const [w, setW] = useState<number | null>(null);
  useLayoutEffect(() => {
    if (!el) return;
    setW(el.getBoundingClientRect().width);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver((entries) => setW(entries[0].contentRect.width));
    ro.observe(el);
    return () => ro.disconnect();
  }, [el]);
  return w;
}

export function widthAllows(width: number | null, min: unknown, max: unknown): boolean {
  if (typeof min !== "number" && typeof max !== "number") return true;
  if (width === null) return false;
  if (typeof min === "number" && width < min) return false;
  if (typeof max === "number" && width > max) return false;
  return true;
}

function WhenBlock({ block, context, pointer }: BlockProps) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/value", block.value ?? true);
  const markerRef = useRef<HTMLDivElement>(null);
  const [windowEl, setWindowEl] = useState<Element | null>(null);
  const responsive = typeof block.min_width === "number" || typeof block.max_width === "number";
  useLayoutEffect(() => {
    if (!responsive) return;
    const el = markerRef.current?.closest(block.width_scope === "container" ? ".qv-width-container, .qv-data-window" : ".qv-data-window") ?? null;
    setWindowEl(el);
  }, [responsive, block.width_scope]);
  const width = useWidthOf(windowEl);
  const shown = (block.value === undefined || (value.status === "ready" && value.value === true)) && widthAllows(width, block.min_width, block.max_width);
  useDormant(pointer + "/child", !shown);
  return (
    <div {...attrs} ref={markerRef} className="qv-when" style={{ display: "contents" }}>
      {shown && isObject(block.child) ? renderBlock(block.child as RawBlock, context, pointer + "/child") : null}
    </div>
  );
}

// ---- anchor registry

type AnchorKey = string;
const anchors = new Map<AnchorKey, Element>();
const anchorListeners = new Map<AnchorKey, Set<() => void>>();
const anchorKey = (windowId: string, id: string) => windowId + "\u0000" + id;

function notifyAnchor(key: AnchorKey) {
  for (const l of [...(anchorListeners.get(key) ?? [])]) l();
}

export function registerAnchor(windowId: string, id: string, el: Element): () => void {
  const key = anchorKey(windowId, id);
  anchors.set(key, el);
  notifyAnchor(key);
  return () => {
    if (anchors.get(key) === el) {
      anchors.delete(key);
      notifyAnchor(key);
    }
  };
}

export function useAnchor(windowId: string, id: string | null): Element | null {
  const key = id === null ? null : anchorKey(windowId, id);
  return useSyncExternalStore(
    (l) => {
      if (!key) return () => undefined;
      let set = anchorListeners.get(key);
      if (!set) anchorListeners.set(key, (set = new Set()));
      set.add(l);
      return () => void set!.delete(l);
    },
    () => (key ? (anchors.get(key) ?? null) : null),
  );
}

function AnchorBlock({ block, context, pointer }: BlockProps) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const ref = useRef<HTMLDivElement>(null);
  const id = typeof block.id === "string" ? block.id : "";
  useEffect(() => {
    const el = ref.current;
    if (!el || !id) return;
    let off: (() => void) | null = null;
    let current: Element | null = null;
    const update = () => {
      const first = el.firstElementChild;
      if (first === current) return;
      off?.();
      current = first;
      off = first ? registerAnchor(context.window.id, id, first) : null;
    };
    update();
    const mo = new MutationObserver(update);
    mo.observe(el, { childList: true });
    return () => {
      mo.disconnect();
      off?.();
    };
  }, [id, context.window.id]);
  return (
    <div {...attrs} ref={ref} className="qv-anchor" style={{ display: "contents" }}>
      {isObject(block.child) ? renderBlock(block.child as RawBlock, context, pointer + "/child") : null}
    </div>
  );
}

// ---- dialog

function DialogBlock({ block, context, pointer }: BlockProps) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const scope = useRepeatScope();
  const open = useBinding(pointer + "/open", block.open);
  const title = useBinding(pointer + "/title", block.title);
  const closeLabel = useBinding(pointer + "/close_label", block.close_label ?? null);
  const cancelLabel = useBinding(pointer + "/cancel_label", block.cancel_label ?? null);
  const confirmDisabled = useBinding(pointer + "/confirm_disabled", block.confirm_disabled ?? false);
  const ownerRef = useRef<HTMLSpanElement>(null);
  const [host, setHost] = useState<HTMLElement | null>(null);
  const { busy, progress, run, cancel } = useBusyRun();
  const isOpen = open.status === "ready" && open.value === true;
  useDormant(pointer + "/child", !isOpen);
  useLayoutEffect(() => {
    setHost(isOpen ? ((ownerRef.current?.closest(".qv-data-window") as HTMLElement | null) ?? null) : null);
    if (!isOpen) cancel();
  }, [isOpen, cancel]);
  const hasConfirm = block.on_confirm !== undefined;
  const disabled = confirmDisabled.status === "ready" && confirmDisabled.value === true;
  const confirm = () => {
    if (busy || disabled) return;
    const p = pointer + "/on_confirm";
    void run(() => session.act(p, null, undefined, undefined, scope), session.hasRecentFailure(p));
  };
  const close = () => void session.act(pointer + "/on_close", null, undefined, undefined, scope);
  const body = (
    <>
      {isObject(block.child) ? renderBlock(block.child as RawBlock, context, pointer + "/child") : null}
      <MessageError v={title} />
      <MessageError v={closeLabel} />
      <MessageError v={cancelLabel} />
    </>
  );
  return (
    <span ref={ownerRef} className="qv-dialog-owner" style={{ display: "contents" }}>
      {host ? (
        <ConfirmDialog
          host={host}
          rootProps={attrs}
          ownerAnchor={ownerRef.current}
          title={boundText(title, "")}
          body={body}
          ok={boundText(closeLabel, "닫기")}
          showCancel={hasConfirm}
          cancelLabel={boundText(cancelLabel, "취소")}
          danger={block.danger === true}
          busy={progress}
          confirmDisabled={hasConfirm && disabled}
          overlayClassName={cx("qv-data-dialog", holdsPicker(block.child) && "is-picker")}
          onCancel={close}
          onConfirm={hasConfirm ? confirm : close}
        />
      ) : null}
    </span>
  );
}

// ---- tour

interface TourStep {
  key: string;
  target: string;
  title: unknown;
  body: unknown;
}

function readSteps(raw: unknown): TourStep[] {
  return (Array.isArray(raw) ? raw : [])
    .filter(isObject)
    .map((s) => ({ key: typeof s.key === "string" ? s.key : "", target: typeof s.target === "string" ? s.target : "", title: s.title, body: s.body }));
}

/** Where the card goes: below the target when there is room (or more room than above), held in the box. */
export function placeCard(
  target: { top: number; bottom: number; left: number },
  card: { width: number; height: number },
  overlay: { width: number; height: number },
  box: { left: number; top: number; right: number; bottom: number },
  gap: number,
): { left: number; top: number } {
  const below = overlay.height - target.bottom;
  const above = target.top;
  let top = below >= card.height + gap || below >= above ? target.bottom + gap : target.top - gap - card.height;
  let left = target.left;
  const hold = (v: number, start: number, end: number, size: number, overlaySize: number) => {
    let lo = Math.max(0, start), hi = Math.min(overlaySize - size, end - size);
    if (hi < lo) {
      lo = start;
      hi = end - size;
    }
    return Math.max(lo, Math.min(hi, v));
  };
  top = hold(top, box.top, box.bottom, card.height, overlay.height);
  left = hold(left, box.left, box.right, card.width, overlay.width);
  return { left, top };
}

function scrollIntoWindow(target: Element, windowEl: Element) {
  for (let el = target.parentElement; el && el !== windowEl.parentElement; el = el.parentElement) {
    const s = getComputedStyle(el);
    const r = el.getBoundingClientRect(), t = target.getBoundingClientRect();
    if (/(auto|scroll)/.test(s.overflowY) && el.scrollHeight > el.clientHeight) {
      if (t.top < r.top) el.scrollTop -= r.top - t.top;
      else if (t.bottom > r.bottom) el.scrollTop += Math.min(t.bottom - r.bottom, t.top - r.top);
    }
    if (/(auto|scroll)/.test(s.overflowX) && el.scrollWidth > el.clientWidth) {
      if (t.left < r.left) el.scrollLeft -= r.left - t.left;
      else if (t.right > r.right) el.scrollLeft += Math.min(t.right - r.right, t.left - r.left);
    }
    if (el === windowEl) break;
  }
}

function TourOverlay(p: {
  target: Element;
  windowEl: HTMLElement;
  windowId: string;
  attrs: Record<string, string>;
  titleId: string;
  children: ReactNode;
}) {
  const overlayRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const [spot, setSpot] = useState<{ left: number; top: number; width: number; height: number } | null>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const wasInside = useRef<Element | null>(null);
  useLayoutEffect(() => registerWindowOverlay(overlayRef.current!, p.windowId, p.target), [p.windowId, p.target]);
  useLayoutEffect(() => {
    const place = () => {
      const overlay = overlayRef.current, card = cardRef.current;
      if (!overlay || !card) return;
      const body = p.windowEl.querySelector(".qv-data-window-body") ?? p.windowEl;
      const b = body.getBoundingClientRect();
      let t = p.target.getBoundingClientRect();
      const outside = t.top < b.top || t.bottom > b.bottom || t.left < b.left || t.right > b.right;
      if (outside && (wasInside.current !== p.target || wasInside.current === null)) {
        scrollIntoWindow(p.target, p.windowEl);
        t = p.target.getBoundingClientRect();
      }
      const nowInside = !(t.top < b.top || t.bottom > b.bottom || t.left < b.left || t.right > b.right);
      wasInside.current = nowInside || outside === false ? null : p.target;
      if (nowInside) wasInside.current = null;
      const o = overlay.getBoundingClientRect();
      if (t.width === 0 && t.height === 0) {
        setSpot(null);
        setPos(null);
        return;
      }
      const rel = { left: t.left - o.left, top: t.top - o.top, width: t.width, height: t.height };
      setSpot((s) => (s && Math.abs(s.left - rel.left) < 0.5 && Math.abs(s.top - rel.top) < 0.5 && Math.abs(s.width - rel.width) < 0.5 && Math.abs(s.height - rel.height) < 0.5 ? s : rel));
      const gap = parseFloat(getComputedStyle(p.windowEl).getPropertyValue("--qv-space-2")) || 8;
      const w = p.windowEl.getBoundingClientRect();
      const next = placeCard(
        { top: rel.top, bottom: rel.top + rel.height, left: rel.left },
        { width: card.offsetWidth, height: card.offsetHeight },
        { width: o.width, height: o.height },
        { left: w.left - o.left, top: w.top - o.top, right: w.right - o.left, bottom: w.bottom - o.top },
        gap,
      );
      setPos((cur) => (cur && Math.abs(cur.left - next.left) < 0.5 && Math.abs(cur.top - next.top) < 0.5 ? cur : next));
    };
    place();
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(place) : null;
    ro?.observe(p.target);
    ro?.observe(p.windowEl);
    if (cardRef.current) ro?.observe(cardRef.current);
    window.addEventListener("resize", place);
    document.addEventListener("scroll", place, true);
    return () => {
      ro?.disconnect();
      window.removeEventListener("resize", place);
      document.removeEventListener("scroll", place, true);
    };
  }, [p.target, p.windowEl]);
  return createPortal(
    <div ref={overlayRef} className="qv-tour-overlay" data-qv-overlay="">
      {spot ? <div className="qv-tour-spotlight" style={{ left: spot.left, top: spot.top, width: spot.width, height: spot.height }} /> : null}
      <div
        {...p.attrs}
        ref={cardRef}
        className="qv-tour-card"
        role="region"
        aria-labelledby={p.titleId}
        style={{ left: pos?.left ?? 0, top: pos?.top ?? 0, visibility: pos && spot ? "visible" : "hidden" }}
      >
        {p.children}
      </div>
    </div>,
    p.windowEl,
  );
}

function TourBlock({ block, pointer }: BlockProps) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const blockCtx = useBlockContext();
  const windowId = blockCtx?.windowId ?? session.windowId;
  const open = useBinding(pointer + "/open", block.open);
  const stepValue = useBinding(pointer + "/step", block.step);
  const steps = readSteps(block.steps);
  const labels = isObject(block.labels) ? block.labels : {};
  const prevL = useBinding(pointer + "/labels/previous", labels.previous ?? null);
  const nextL = useBinding(pointer + "/labels/next", labels.next ?? null);
  const doneL = useBinding(pointer + "/labels/done", labels.done ?? null);
  const skipL = useBinding(pointer + "/labels/skip", labels.skip ?? null);
  const isOpen = open.status === "ready" && open.value === true;
  const found = steps.findIndex((s) => stepValue.status === "ready" && s.key === stepValue.value);
  const index = found >= 0 ? found : 0;
  const step = steps[index];
  const title = useBinding(pointer + "/steps/" + index + "/title", step?.title ?? null);
  const body = useBinding(pointer + "/steps/" + index + "/body", step?.body ?? null);
  const target = useAnchor(windowId, isOpen && step ? step.target : null);
  const windowEl = (target?.closest(".qv-data-window") as HTMLElement | null) ?? null;
  const last = index === steps.length - 1;
  const actions = useMemo(
    () => ({
      previous: () => index > 0 && void session.act(pointer + "/on_step", steps[index - 1].key),
      next: () => (last ? void session.act(pointer + "/on_close", "completed") : void session.act(pointer + "/on_step", steps[index + 1].key)),
      close: () => void session.act(pointer + "/on_close", "skipped"),
    }),
    [index, last, pointer, session, steps],
  );
  useEffect(() => {
    if (!isOpen || !step) return;
    return registerStepKeys({ store: session.store, windowId }, actions);
  }, [isOpen, step, actions, session.store, windowId]);
  if (!isOpen || !step || !target || !windowEl) return null;
  const titleId = pointer.replace(/\//g, "-") + "-tour-title";
  const bodyText = boundText(body, "");
  return (
    <TourOverlay target={target} windowEl={windowEl} windowId={windowId} attrs={attrs} titleId={titleId}>
      <span className="qv-tour-count">
        {index + 1} / {steps.length}
      </span>
      <h2 className="qv-tour-title" id={titleId}>
        {boundText(title, "")}
      </h2>
      {bodyText ? <p className="qv-tour-body">{bodyText}</p> : null}
      <MessageError v={title} />
      {[prevL, nextL, doneL, skipL].map((v, i) => (
        <MessageError key={i} v={v} />
      ))}
      <div className="qv-tour-actions">
        <Button disabled={index === 0} onClick={actions.previous}>
          {boundText(prevL, "이전")}
        </Button>
        {last ? (
          <Button variant="emphasis" onClick={actions.next}>
            {boundText(doneL, "끝내기")}
          </Button>
        ) : (
          <Button variant="emphasis" onClick={actions.next}>
            {boundText(nextL, "다음")}
          </Button>
        )}
        <Button onClick={actions.close}>{boundText(skipL, "건너뛰기")}</Button>
      </div>
    </TourOverlay>
  );
}

// ---- repeat

interface Entry {
  item: unknown;
  key: string | number;
  index: { current: number };
  instance: string;
}

/** Items of a repeat with a text or number key; others are left out. */
export function repeatEntries(value: unknown, keyField: string): Array<{ item: Record<string, unknown>; key: string | number; index: number }> {
  const items = value === null || value === undefined ? [] : Array.isArray(value) ? value : [value];
  const out: Array<{ item: Record<string, unknown>; key: string | number; index: number }> = [];
  items.forEach((item) => {
    if (!isObject(item)) return;
    const k = item[keyField];
    if (typeof k !== "string" && typeof k !== "number") return;
    out.push({ item, key: k, index: out.length });
  });
  return out;
}

const GAP_VAR: Record<string, string> = { none: "0", small: "var(--qv-space-2)", medium: "var(--qv-space-3)", large: "var(--qv-space-5)" };

function skeletonOf(b: unknown, depth = 0): ReactNode {
  if (!isObject(b) || depth > 8) return <div className="qv-repeat-skeleton-block" />;
  switch (b.type) {
    case "when":
      return skeletonOf(b.child, depth + 1);
    case "section":
      return (
        <div className="qv-data-section">
          <div className="qv-data-section-header">
            {b.title !== undefined ? <span className="qv-repeat-skeleton-line" /> : null}
            {b.meta !== undefined ? <span className="qv-repeat-skeleton-line" /> : null}
          </div>
          {skeletonOf(b.child, depth + 1)}
        </div>
      );
    case "stack":
      return (
        <div className={cx("qv-data-stack", "is-" + (b.direction === "row" ? "row" : "column"), "gap-" + (typeof b.gap === "string" ? b.gap : "none"))}>
          {(Array.isArray(b.children) ? b.children : []).slice(0, 4).map((c, i) => (
            <div key={i} className="qv-data-stack-item">
              {skeletonOf(c, depth + 1)}
            </div>
          ))}
        </div>
      );
    case "text":
      return (
        <div className={cx("qv-data-text", "is-" + (typeof b.style === "string" ? b.style : "body"))}>
          <span className="qv-repeat-skeleton-line" />
        </div>
      );
    default:
      return <div className="qv-repeat-skeleton-block" />;
  }
}

/** The nearest element from `from` up whose overflow in the axis scrolls and that really scrolls; else `from`. */
export function scrollingAncestor(from: HTMLElement, horizontal: boolean): HTMLElement {
  for (let el: HTMLElement | null = from; el; el = el.parentElement) {
    const s = getComputedStyle(el);
    const overflow = horizontal ? s.overflowX : s.overflowY;
    const client = horizontal ? el.clientWidth : el.clientHeight;
    const scroll = horizontal ? el.scrollWidth : el.scrollHeight;
    if (/(auto|scroll|overlay)/.test(overflow) && client > 0 && scroll > client + 1) return el;
  }
  return from;
}

/** Copies of a long repeat drawn as virtual rows (a grid row holds one copy per column), with its paging row. */
function VirtualRepeat(p: {
  blockRef: RefObject<HTMLDivElement | null>;
  entries: Entry[];
  columns: number;
  layout: "column" | "row" | "grid";
  copy: (e: Entry) => ReactNode;
  paging: ReturnType<typeof pagingOf>;
  follow: MutableRefObject<((index: number) => void) | null>;
  gap: string;
}) {
  const session = useWindowDataOptional();
  const horizontal = p.layout === "row";
  const per = Math.max(1, p.columns);
  const rows = useMemo(() => {
    const out: Entry[][] = [];
    for (let i = 0; i < p.entries.length; i += per) out.push(p.entries.slice(i, i + per));
    return out;
  }, [p.entries, per]);
  const rowKeys = useMemo(() => rows.map((r) => r.map((e) => JSON.stringify(e.key))), [rows]);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [margin, setMargin] = useState(0);
  const outer = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const block = p.blockRef.current;
    if (block) setScroller(scrollingAncestor(block, horizontal));
  }, [p.blockRef, horizontal, rows.length]);
  outer.current = scroller && scroller !== p.blockRef.current ? scroller : null;
  useLayoutEffect(() => {
    const block = p.blockRef.current;
    if (!block || !scroller || scroller === block) {
      setMargin(0);
      return;
    }
    const measure = () => {
      const b = block.getBoundingClientRect(), s = scroller.getBoundingClientRect();
      const next = horizontal ? b.left - s.left + scroller.scrollLeft - scroller.clientLeft : b.top - s.top + scroller.scrollTop - scroller.clientTop;
      setMargin((m) => (Math.abs(m - next) < 0.5 ? m : next));
    };
    measure();
    scroller.addEventListener("scroll", measure, { passive: true });
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    for (let el: HTMLElement | null = block; el && ro; el = el.parentElement) {
      ro.observe(el);
      if (el === scroller) break;
    }
    return () => {
      scroller.removeEventListener("scroll", measure);
      ro?.disconnect();
    };
  }, [scroller, horizontal, p.blockRef]);
  const { engine } = useVirtualRows({
    count: rows.length,
    estimateSize: 40,
    scrollRef: p.blockRef as RefObject<HTMLElement | null>,
    outerScroller: outer.current ? outer : undefined,
    scrollMargin: outer.current ? margin : 0,
    horizontal,
    rowKeys,
  });
  p.follow.current = (index: number) => engine.scrollToIndex(Math.floor(index / per), { align: "auto" });
  const virtual = engine.getVirtualItems();
  const lastRendered = virtual.length ? virtual[virtual.length - 1].index : -1;
  const offset = outer.current ? margin : 0;
  return (
    <>
      <VirtualSpacer engine={engine} className="qv-repeat-content qv-repeat-virtual">
        {virtual.map((v) => {
          const row = rows[v.index];
          if (!row) return null;
          const shift = v.start - offset;
          return (
            <div
              key={v.key}
              data-index={v.index}
              ref={engine.measureElement}
              className={cx("qv-repeat-virtual-row", p.layout === "grid" && "qv-repeat-grid-row", v.index === rows.length - 1 && "is-last")}
              style={{
                position: "absolute",
                top: 0,
                left: 0,
                boxSizing: "border-box",
                // the gap between copies is part of each measured row but the last
                ...(horizontal
                  ? { height: "100%", transform: `translateX(${shift}px)`, paddingInlineEnd: v.index === rows.length - 1 ? 0 : p.gap }
                  : { width: "100%", transform: `translateY(${shift}px)`, paddingBlockEnd: v.index === rows.length - 1 ? 0 : p.gap }),
                ...(p.layout === "grid" ? { display: "grid", gridTemplateColumns: `repeat(${per}, minmax(0, 1fr))`, columnGap: p.gap } : null),
              }}
            >
              {row.map((e) => p.copy(e))}
            </div>
          );
        })}
      </VirtualSpacer>
      {p.paging ? <LoadMoreRow paging={p.paging} rowCount={rows.length} lastRendered={lastRendered} session={session} visible itemCount={p.entries.length} /> : null}
    </>
  );
}

function RepeatBlock({ block, context, pointer }: BlockProps) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const parent = useRepeatScope();
  const items = useBinding(pointer + "/items", block.items);
  const follow = useBinding(pointer + "/follow_key", block.follow_key ?? null);
  const layout = block.layout === "row" || block.layout === "grid" ? block.layout : "column";
  const gap = typeof block.gap === "string" && GAP_VAR[block.gap] ? block.gap : null;
  const keyField = typeof block.key === "string" ? block.key : "key";
  const grid = isObject(block.grid) ? block.grid : {};
  const ref = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLDivElement>(null);
  const [columns, setColumns] = useState(typeof grid.columns === "number" ? grid.columns : 1);
  const memory = useRef(new Map<string, Entry>());
  const seq = useRef(0);
  const pausedUntil = useRef(0);
  const [pauseEnd, setPauseEnd] = useState(0);

  const entries = useMemo(() => {
    if (items.status !== "ready") return [];
    const next = new Map<string, Entry>();
    const out: Entry[] = [];
    for (const e of repeatEntries(items.value, keyField)) {
      const id = JSON.stringify(e.key);
      if (next.has(id)) continue;
      const held = memory.current.get(id);
      const entry: Entry = held
        ? { item: shareValue(held.item, e.item), key: e.key, index: held.index, instance: held.instance }
        : { item: e.item, key: e.key, index: { current: e.index }, instance: pointer + "#" + ++seq.current };
      entry.index.current = out.length;
      next.set(id, entry);
      out.push(entry);
    }
    memory.current = next;
    return out;
  }, [items, keyField, pointer]);

  useLayoutEffect(() => {
    if (layout !== "grid" || typeof grid.columns === "number") return;
    const el = ref.current, probe = probeRef.current;
    if (!el || !probe || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const s = getComputedStyle(el);
      const W = el.clientWidth - (parseFloat(s.paddingLeft) || 0) - (parseFloat(s.paddingRight) || 0);
      if (el.clientWidth === 0) return;
      const w = probe.getBoundingClientRect().width;
      const g = parseFloat(getComputedStyle(probe).marginInlineEnd) || 0;
      setColumns(Math.max(1, Math.floor((W + g) / (w + g || 1))));
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [layout, grid.columns, items.status]);

  useDormant(pointer + "/template", entries.length === 0);

  const followKey = follow.status === "ready" && (typeof follow.value === "string" || typeof follow.value === "number") ? follow.value : null;
  const followIndex = followKey === null ? -1 : entries.findIndex((e) => e.key === followKey);
  const virtualFollow = useRef<((index: number) => void) | null>(null);
  useEffect(() => {
    if (followIndex < 0 || Date.now() < pausedUntil.current) return;
    if (block.virtual === true) {
      virtualFollow.current?.(followIndex);
      return;
    }
    const el = ref.current?.querySelector<HTMLElement>(`[data-repeat-key="${CSS.escape(String(followKey))}"]`);
    if (!el) return;
    let scroller: HTMLElement | null = el.parentElement;
    while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) {
      if (scroller.classList.contains("qv-data-window")) break;
      scroller = scroller.parentElement;
    }
    if (!scroller) return;
    const s = scroller.getBoundingClientRect(), r = el.getBoundingClientRect();
    if (r.height > s.height || r.top < s.top) scroller.scrollTop += r.top - s.top;
    else if (r.bottom > s.bottom) scroller.scrollTop += r.bottom - s.bottom;
  }, [followIndex, followKey, columns, layout, pauseEnd, block.virtual]);
  const pause = () => {
    const ms = typeof block.follow_pause_ms === "number" ? block.follow_pause_ms : 2500;
    pausedUntil.current = Date.now() + ms;
    window.setTimeout(() => setPauseEnd(Date.now()), ms);
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.target === e.currentTarget && ["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End"].includes(e.key)) pause();
  };

  const paging = block.virtual === true ? pagingOf(items) : null;

  const classes = cx("qv-data-view", "qv-repeat", "is-" + layout, block.virtual === true && "is-virtual", gap && "gap-" + gap);
  if (items.status !== "ready") {
    if (items.status === "loading" && layout !== "row") {
      const count = layout === "grid" ? 3 * (typeof grid.columns === "number" ? grid.columns : 1) : 3;
      return (
        <div {...attrs} className={cx(classes, "is-loading")} role="status" aria-label="불러오는 중">
          <div className="qv-repeat-content" aria-hidden="true">
            {Array.from({ length: count }, (_, i) => (
              <div key={i} className="qv-repeat-skeleton-item">
                {skeletonOf(block.template)}
              </div>
            ))}
          </div>
        </div>
      );
    }
    return (
      <div {...attrs} className={classes}>
        <DataStateView value={items} />
      </div>
    );
  }
  const gridStyle = layout === "grid" ? { gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` } : undefined;
  const scopeOf = (e: Entry): RepeatScope & { locator: unknown } => ({
    item: e.item,
    parent_item: parent?.item,
    key: e.key,
    get index() {
      return e.index.current;
    },
    instance: e.instance,
    parentScope: parent ?? undefined,
    locator: { pointer, items: block.items, keyField },
  });
  const copy = (e: Entry) => (
    <div key={JSON.stringify(e.key)} className="qv-repeat-item" data-repeat-key={String(e.key)} data-qv-comment-key={JSON.stringify(e.key)}>
      <RepeatScopeProvider scope={scopeOf(e)}>{isObject(block.template) ? renderBlock(block.template as RawBlock, context, pointer + "/template") : null}</RepeatScopeProvider>
    </div>
  );
  const itemWidth = typeof grid.item_width === "string" ? grid.item_width : "medium";
  return (
    <div
      {...attrs}
      ref={ref}
      className={cx(classes, entries.length === 0 && !paging && "is-empty")}
      tabIndex={block.follow_key !== undefined ? -1 : undefined}
      onWheel={block.follow_key !== undefined ? pause : undefined}
      onTouchMove={block.follow_key !== undefined ? pause : undefined}
      onKeyDown={block.follow_key !== undefined ? onKey : undefined}
      onPointerDown={(e) => block.follow_key !== undefined && e.target === e.currentTarget && pause()}
    >
      {layout === "grid" && typeof grid.columns !== "number" ? (
        <div
          ref={probeRef}
          className="qv-repeat-grid-probe"
          aria-hidden="true"
          style={{
            position: "absolute",
            visibility: "hidden",
            pointerEvents: "none",
            boxSizing: "border-box",
            width: `var(--qv-repeat-grid-item-width-${itemWidth})`,
            marginInlineEnd: gap ? GAP_VAR[gap] : "var(--qv-space-3)",
          }}
        />
      ) : null}
      {entries.length === 0 && !paging ? (
        <NoItems />
      ) : block.virtual === true ? (
        <VirtualRepeat blockRef={ref} entries={entries} columns={layout === "grid" ? columns : 1} layout={layout} copy={copy} paging={layout === "row" ? null : paging} follow={virtualFollow} gap={gap ? GAP_VAR[gap] : "var(--qv-space-3)"} />
      ) : (
        <div className="qv-repeat-content" style={gridStyle}>
          {entries.map(copy)}
        </div>
      )}
    </div>
  );
}

export const WHEN_KIND: BlockKind = { type: "when", component: WhenBlock, children: [{ field: "child" }] };
export const DIALOG_KIND: BlockKind = { type: "dialog", component: DialogBlock, label: "대화상자", children: [{ field: "child" }] };
export const ANCHOR_KIND: BlockKind = { type: "anchor", component: AnchorBlock, label: "구역", children: [{ field: "child" }] };
export const TOUR_KIND: BlockKind = { type: "tour", component: TourBlock, label: "안내" };
export const REPEAT_KIND: BlockKind = { type: "repeat", component: RepeatBlock, label: "반복", children: [{ field: "template" }] };
