// The when block: its child shows while a value holds and the window is as wide as it asks.
import { useLayoutEffect, useRef, useState } from "react";
import { isObject } from "../../runtime/types";
import { useBinding, useDormant } from "../../runtime/windowData";
import { useBlockAttributes, useBlockRenderer, type KindProps, type RawBlock } from "../block";
import type { BlockKind } from "../registry";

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

function WhenBlock({ block, context, pointer }: KindProps<"when">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/value", block.value ?? true);
  const markerRef = useRef<HTMLDivElement>(null);
  const [windowEl, setWindowEl] = useState<Element | null>(null);
  const responsive = block.min_width != null || block.max_width != null;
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

export const WHEN_KIND: BlockKind<"when"> = {
  type: "when",
  component: WhenBlock,
  children: [{ field: "child" }],
  wrapsChild: true,
  responsive: (block) => block.min_width !== undefined || block.max_width !== undefined,
};
