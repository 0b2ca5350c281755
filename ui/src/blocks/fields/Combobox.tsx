// The option list of an input field: a popup in the page body, placed below or above the field inside the
// field's window, its rows virtual, the active option's description beside or below the list.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useAnchoredOverlay } from "../../widgets/anchoredOverlay";
import { cx } from "../../widgets/Controls";
import { mountedRange, useVirtualRows, VirtualSpacer } from "../../widgets/virtualRows";
import { placeCombobox, scrolledAway, type ComboPlacement } from "./comboPlacement";
import type { InputOption } from "./options";

export interface ComboProps {
  anchor: HTMLElement | null;
  options: InputOption[];
  loading: boolean;
  active: number;
  selectedValue: string | null;
  hideValue?: boolean;
  onChoose: (o: InputOption) => void;
  onHover: (i: number) => void;
  id: string;
}

/** The options as virtual rows: a long list keeps only the rows in view (and the active one) in the page. */
function OptionRows(p: ComboProps & { scrollRef: RefObject<HTMLDivElement | null>; limit: number | null }) {
  const keys = useMemo(() => p.options.map((o) => o.index + ":" + o.value), [p.options]);
  const { engine } = useVirtualRows({ count: p.options.length, estimateSize: 40, scrollRef: p.scrollRef, rowKeyTexts: keys, rangeExtractor: mountedRange(p.active) });
  // again once the list has its height: before it is placed the whole list shows and nothing scrolls
  useEffect(() => {
    if (p.active >= 0 && p.active < p.options.length) engine.scrollToIndex(p.active, { align: "auto" });
  }, [p.active, p.options.length, engine, p.limit]);
  return (
    <VirtualSpacer engine={engine}>
      {engine.getVirtualItems().map((v) => {
        const o = p.options[v.index];
        if (!o) return null;
        const i = v.index;
        return (
          <div
            key={v.key}
            ref={engine.measureElement}
            data-index={i}
            id={p.id + "-" + i}
            role="option"
            aria-posinset={i + 1}
            aria-setsize={p.options.length}
            aria-selected={o.value === p.selectedValue}
            className={cx("qv-menu-item qv-combobox-option", i === p.active && "is-active")}
            style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${v.start}px)` }}
            onMouseEnter={() => p.onHover(i)}
            onClick={() => p.onChoose(o)}
          >
            <span className="qv-menu-item-label">{o.label}</span>
            {!p.hideValue && o.value !== o.label ? <span className="qv-menu-item-description">{o.value}</span> : null}
            {o.value === p.selectedValue ? <span className="qv-menu-check">✓</span> : null}
          </div>
        );
      })}
    </VirtualSpacer>
  );
}

const pixels = (el: Element, name: string, fallback: number) => {
  const v = parseFloat(getComputedStyle(el).getPropertyValue(name));
  return Number.isFinite(v) ? v : fallback;
};

/**
 * The option list under a field, in the page body: below the field or above it, inside the field's window, the
 * active option's description beside the list or, when there is no room beside, below it.
 */
export function ComboboxPopup(p: ComboProps & { onAway: () => void }) {
  const listRef = useRef<HTMLDivElement | null>(null);
  const popupRef = useRef<HTMLDivElement | null>(null);
  const measureRef = useRef<HTMLDivElement | null>(null);
  const held = useRef<{ key: string; above: boolean } | null>(null);
  // the highest description per option list and width (a far list keeps one height while the active option moves)
  const heights = useRef<{ options: InputOption[]; width: number; height: number } | null>(null);
  const latest = useRef(p);
  latest.current = p;
  const place = (a: Element): ComboPlacement | null => {
    const { options, loading, onAway } = latest.current;
    const windowElement = a.closest(".qv-window");
    if (scrolledAway(a, windowElement)) {
      onAway();
      return null;
    }
    const root = document.documentElement;
    const tokens = { inset: pixels(root, "--qv-space-3", 12), offset: pixels(root, "--qv-space-2", 8), pane: pixels(root, "--qv-pane-min-size", 160), line: pixels(root, "--qv-line-width", 1), padding: pixels(root, "--qv-space-1", 4) };
    const body = parseFloat(getComputedStyle(popupRef.current ?? document.body).lineHeight) || 21;
    const meta = pixels(root, "--qv-type-meta", 12) * (pixels(root, "--qv-line-body", 1.5) || 1.5);
    const twoLines = options.some((o) => o.value !== o.label);
    const rowHeight = Math.max(pixels(root, "--qv-control-height", 32), body + (twoLines ? meta : 0) + 2 * tokens.offset);
    const w = windowElement?.getBoundingClientRect() ?? { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    const descriptionHeight = (width: number) => {
      const known = heights.current;
      if (known && known.options === options && known.width === width) return known.height;
      const probe = measureRef.current;
      let height = 0;
      if (probe) {
        // the popup's padding and border are inside its width
        probe.style.width = Math.max(0, width - 2 * (tokens.padding + tokens.line)) + "px";
        for (const text of new Set(options.map((o) => o.description).filter((d): d is string => !!d))) {
          probe.textContent = text;
          height = Math.max(height, Math.min(tokens.pane, probe.getBoundingClientRect().height));
        }
        probe.textContent = "";
      }
      heights.current = { options, width, height };
      return height;
    };
    const placed = placeCombobox({
      field: a.getBoundingClientRect(),
      window: w,
      viewport: { width: window.innerWidth, height: window.innerHeight },
      tokens,
      rowHeight,
      rows: options.length,
      loading,
      described: options.some((o) => !!o.description),
      descriptionHeight,
      held: held.current,
    });
    held.current = { key: placed.key, above: placed.above };
    return placed;
  };
  const pos = useAnchoredOverlay(p.anchor, popupRef, place, (x, y) => JSON.stringify(x) === JSON.stringify(y), [p.options, p.active, p.loading]);
  const active = p.options[p.active];
  const vars = pos ? { "--qv-combobox-list-limit": pos.listLimit + "px", "--qv-combobox-description-limit": pos.descriptionLimit + "px", "--qv-combobox-list-width": pos.width + "px" } : {};
  return createPortal(
    <div
      ref={popupRef}
      className={cx("qv-anchored-overlay qv-combobox-popup", pos?.far && "is-far", pos?.above && "is-above")}
      data-qv-overlay=""
      style={{ left: pos?.left, top: pos?.top, bottom: pos?.bottom, maxHeight: pos?.maxHeight, visibility: pos ? "visible" : "hidden", zIndex: 1000, ...vars } as CSSProperties}
      onMouseDown={(e) => e.preventDefault()}
    >
      <div className="qv-combobox-list" role="listbox" id={p.id} ref={listRef}>
        {p.loading ? (
          <div className="qv-data-skeleton qv-combobox-skeleton" role="status" aria-label="불러오는 중">
            <span className="qv-data-skeleton-bar" />
            <span className="qv-data-skeleton-bar" />
            <span className="qv-data-skeleton-bar" />
          </div>
        ) : p.options.length === 0 ? (
          <div className="qv-combobox-empty">일치 없음</div>
        ) : (
          <OptionRows {...p} scrollRef={listRef} limit={pos?.listLimit ?? null} />
        )}
      </div>
      {active?.description ? (
        <div className="qv-combobox-description">
          <span className="qv-combobox-separator" aria-hidden="true" />
          {active.description}
        </div>
      ) : pos?.far && pos.descriptionLimit > 0 ? (
        <div className="qv-combobox-description is-empty" aria-hidden="true" />
      ) : null}
      <div ref={measureRef} className="qv-combobox-description qv-combobox-measure" aria-hidden="true" />
    </div>,
    document.body,
  );
}
