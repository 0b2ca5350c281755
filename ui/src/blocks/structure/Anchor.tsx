// The anchor block: names its child so a tour step can point at it.
import { useEffect, useRef, useSyncExternalStore } from "react";
import { partOf, storePart, type PartHolder } from "../../runtime/storeParts";
import { isObject } from "../../runtime/types";
import { useBlockAttributes, useBlockRenderer, type KindProps, type RawBlock } from "../block";
import type { BlockKind } from "../registry";

type AnchorKey = string;
/** The named elements of a store's windows, by window and name, with who follows each. */
const ANCHORS = storePart("anchors", () => ({ elements: new Map<AnchorKey, Element>(), listeners: new Map<AnchorKey, Set<() => void>>() }));
const anchorKey = (windowId: string, id: string) => windowId + "\u0000" + id;

export function registerAnchor(store: PartHolder, windowId: string, id: string, el: Element): () => void {
  const { elements, listeners } = partOf(store, ANCHORS);
  const key = anchorKey(windowId, id);
  const notify = () => {
    for (const l of [...(listeners.get(key) ?? [])]) l();
  };
  elements.set(key, el);
  notify();
  return () => {
    if (elements.get(key) === el) {
      elements.delete(key);
      notify();
    }
  };
}

export function useAnchor(store: PartHolder, windowId: string, id: string | null): Element | null {
  const { elements, listeners } = partOf(store, ANCHORS);
  const key = id === null ? null : anchorKey(windowId, id);
  return useSyncExternalStore(
    (l) => {
      if (!key) return () => undefined;
      let set = listeners.get(key);
      if (!set) listeners.set(key, (set = new Set()));
      set.add(l);
      return () => void set!.delete(l);
    },
    () => (key ? (elements.get(key) ?? null) : null),
  );
}

function AnchorBlock({ block, context, pointer }: KindProps<"anchor">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const ref = useRef<HTMLDivElement>(null);
  const id = block.id;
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
      off = first ? registerAnchor(context.store, context.window.id, id, first) : null;
    };
    update();
    const mo = new MutationObserver(update);
    mo.observe(el, { childList: true });
    return () => {
      mo.disconnect();
      off?.();
    };
  }, [id, context.store, context.window.id]);
  return (
    <div {...attrs} ref={ref} className="qv-anchor" style={{ display: "contents" }}>
      {isObject(block.child) ? renderBlock(block.child as RawBlock, context, pointer + "/child") : null}
    </div>
  );
}

export const ANCHOR_KIND: BlockKind<"anchor"> = { type: "anchor", component: AnchorBlock, label: "구역", children: [{ field: "child" }], wrapsChild: true };
