// The surfaces the comment layer draws over the content: a card or cluster list placed at its pin, and the
// outline of the element under the pointer or of the selected one.
import { useLayoutEffect, useRef, type ReactNode } from "react";
import { spacing } from "./layerDom";
import type { Box } from "./pins";

/** The surface of a card or a cluster list, placed at its pin inside the content. */
export function ThreadSurface({ host, content, pinId, children }: { host: HTMLElement; content: HTMLElement | null; pinId: string; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    const pin = host.querySelector(`[data-qv-pin="${pinId}"]`);
    if (!el || !content) return;
    const gap = spacing(content, "--qv-space-2");
    const base = host.getBoundingClientRect();
    const c = content.getBoundingClientRect();
    const r = pin?.getBoundingClientRect() ?? new DOMRect(c.right - gap, c.top + gap, 0, 0);
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const x = Math.max(c.left + gap, Math.min(r.right - w, c.right - gap - w));
    const below = r.bottom + gap;
    const y = below + h <= c.bottom - gap ? below : Math.max(c.top + gap, r.top - gap - h);
    el.style.transform = `translate(${Math.round(x - base.left)}px, ${Math.round(y - base.top)}px)`;
  });
  return (
    <div ref={ref} className="qv-comment-surface-slot">
      {children}
    </div>
  );
}

export function OutlineBox({ className, box }: { className: string; box: Box | null }) {
  if (!box) return null;
  return <div className={className} aria-hidden="true" style={{ transform: `translate(${Math.round(box.left)}px, ${Math.round(box.top)}px)`, width: Math.round(box.right - box.left), height: Math.round(box.bottom - box.top) }} />;
}
