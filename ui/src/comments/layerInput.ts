// What the comment layer does with input while comment mode is on: the app's content sees no clicks or
// keys, a click, Enter or Space picks the place for a comment, a press elsewhere closes an open card, and
// the content's context menu offers "커멘트 달기…".
import { useEffect, type RefObject } from "react";
import { registerCommentMenu } from "../widgets/Menu";
import { commentModeOf } from "../runtime/commentMode";
import type { PartHolder } from "../runtime/storeParts";
import { anchorAtPoint, belongsToWindowContent, type PickedTarget } from "./anchors";
import { moveAmongItems } from "./layerDom";

const PASSED_KEYS = ["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"];

/** Picking over the content: the pointer and the focus report what they are over, a press or a key picks. */
export function usePicking(
  enabled: boolean,
  content: HTMLElement | null,
  pick: (picked: PickedTarget) => void,
  escape: RefObject<() => void>,
  hover: (el: Element | null) => void,
): void {
  useEffect(() => {
    if (!enabled || !content) return;
    let down: Element | null = null;
    let hoverFrame = 0;
    const report = (el: Element | null) => {
      cancelAnimationFrame(hoverFrame);
      hoverFrame = requestAnimationFrame(() => hover(el));
    };
    const pickAt = (el: Element, x: number, y: number, input: "pointer" | "keyboard") => {
      const picked = anchorAtPoint(content, el, x, y);
      if (picked) pick({ ...picked, input });
    };
    const stop = (e: Event) => {
      e.stopPropagation();
      if (e.type !== "mousedown") e.preventDefault();
    };
    const onDown = (e: PointerEvent) => {
      if (e.button !== 0) return;
      down = e.target instanceof Element ? e.target : null;
      e.stopPropagation();
      if (down?.closest('button, input, textarea, select, [role="button"], [role="tab"]')) e.preventDefault();
    };
    const onUp = (e: PointerEvent) => {
      if (e.button !== 0 || !down) return;
      e.stopPropagation();
      const under = document.elementFromPoint(e.clientX, e.clientY);
      const el = under && belongsToWindowContent(under, content) ? under : down;
      down = null;
      pickAt(el, e.clientX, e.clientY, "pointer");
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Tab") return;
      e.stopPropagation();
      if (e.key === "Escape") return escape.current();
      if (PASSED_KEYS.includes(e.key)) {
        if (!e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey && e.target instanceof Element) moveAmongItems(content, e.target, e.key, e);
        return;
      }
      e.preventDefault();
      if ((e.key === "Enter" || e.key === " ") && e.target instanceof Element) {
        const r = e.target.getBoundingClientRect();
        pickAt(e.target, r.left + r.width / 2, r.top + r.height / 2, "keyboard");
      }
    };
    const listeners: [string, (e: never) => void, boolean][] = [
      ["pointermove", (e: PointerEvent) => report(e.target instanceof Element ? e.target : null), true],
      ["pointerleave", () => report(null), false],
      ["focusin", (e: FocusEvent) => report(e.target instanceof Element && e.target !== content ? e.target : null), true],
      ["pointerdown", onDown, true],
      ["pointerup", onUp, true],
      ["mousedown", stop, true],
      ["mouseup", stop, true],
      ["click", stop, true],
      ["dblclick", stop, true],
      ["keydown", onKey, true],
    ];
    // the same listeners see the window's overlays opened from the content (menus, tour cards), which are
    // drawn outside the content element: the document's capture phase runs before the overlay's own handlers
    const inOverlay = (e: Event) => e.target instanceof Element && !content.contains(e.target) && belongsToWindowContent(e.target, content);
    const forwarded = listeners
      .filter(([type]) => type !== "pointerleave")
      .map(([type, fn]) => [type, (e: Event) => inOverlay(e) && (fn as (e: Event) => void)(e)] as const);
    for (const [type, fn, capture] of listeners) content.addEventListener(type, fn as EventListener, capture);
    for (const [type, fn] of forwarded) document.addEventListener(type, fn, true);
    return () => {
      cancelAnimationFrame(hoverFrame);
      for (const [type, fn, capture] of listeners) content.removeEventListener(type, fn as EventListener, capture);
      for (const [type, fn] of forwarded) document.removeEventListener(type, fn, true);
    };
  }, [enabled, content, pick, escape, hover]);
}

/** With a card or a cluster list open (and nothing being written), a press elsewhere in the window only closes it. */
export function useCardDismiss(on: boolean, host: HTMLElement, cardOpen: RefObject<boolean>, dismiss: () => void): void {
  useEffect(() => {
    if (!on) return;
    let swallowing = false;
    const inside = (e: Event) => e.target instanceof Element && !!e.target.closest(".qv-comment-surface-slot, .qv-comment-pin, .qv-comment-pin-cluster, .qv-comment-dialog");
    const onDown = (e: PointerEvent) => {
      swallowing = false;
      if (!cardOpen.current || inside(e)) return;
      e.stopPropagation();
      e.preventDefault();
      swallowing = true;
      dismiss();
    };
    const swallow = (e: Event) => {
      if (!swallowing) return;
      e.stopPropagation();
      e.preventDefault();
      if (e.type === "click") swallowing = false;
    };
    const kinds = ["pointerup", "mousedown", "mouseup", "click"];
    host.addEventListener("pointerdown", onDown, true);
    for (const t of kinds) host.addEventListener(t, swallow, true);
    return () => {
      host.removeEventListener("pointerdown", onDown, true);
      for (const t of kinds) host.removeEventListener(t, swallow, true);
    };
  }, [on, host, cardOpen, dismiss]);
}

/** "커멘트 달기…" in the content's context menu, while the app takes comments: comment mode on, the place picked. */
export function useCommentMenuEntry(store: PartHolder, content: HTMLElement | null, takesComments: boolean, windowId: string, pick: RefObject<(picked: PickedTarget) => void>): void {
  useEffect(() => {
    if (!content || !takesComments) return;
    return registerCommentMenu(content, (el, point) => {
      commentModeOf(store, windowId).set(true);
      const picked = anchorAtPoint(content, el, point.x, point.y);
      if (picked) pick.current({ ...picked, input: "pointer" });
    });
  }, [store, content, takesComments, windowId, pick]);
}
