// The anchor block: names its child so a tour step can point at it.
import { useEffect, useRef, useSyncExternalStore } from "react";
import { isObject } from "../../runtime/types";
import { useBlockAttributes, useBlockRenderer, type BlockProps, type RawBlock } from "../block";
import type { BlockKind } from "../registry";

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

export const ANCHOR_KIND: BlockKind = { type: "anchor", component: AnchorBlock, label: "구역", children: [{ field: "child" }], wrapsChild: true };
