// The tour block: steps shown as cards beside the anchors they point at.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { registerWindowOverlay } from "../../runtime/overlays";
import { isObject } from "../../runtime/types";
import { useBinding, useWindowData } from "../../runtime/windowData";
import { Button } from "../../widgets/Controls";
import { registerStepKeys } from "../keyRouting";
import { useBlockAttributes, useBlockContext, type KindProps } from "../block";
import type { BlockKind } from "../registry";
import { boundText, MessageError } from "./boundText";
import { useAnchor } from "./Anchor";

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

function TourBlock({ block, pointer }: KindProps<"tour">) {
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
  const target = useAnchor(session.store, windowId, isOpen && step ? step.target : null);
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

export const TOUR_KIND: BlockKind<"tour"> = { type: "tour", component: TourBlock, label: "안내" };
