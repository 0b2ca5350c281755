// Virtual rows for blocks: the engine with the page's settings, plus the behaviours app windows need (back to
// the top when the contents are replaced, the position kept while a pane is hidden, an anchored row kept in
// view when the container shrinks), roving list focus, and small list helpers used by selection code.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { flushSync } from "react-dom";
import { windowIdOfElement } from "../runtime/overlays";
import { windowControlPreservesFocus } from "../runtime/windowControl";
import {
  defaultRangeExtractor,
  elementScroll,
  observeElementOffset,
  observeElementRect,
  VirtualList,
  type Key,
  type Range,
  type VirtualOptions,
} from "./virtual";

type PartialOptions = Omit<VirtualOptions<Element, HTMLElement>, "observeElementRect" | "observeElementOffset" | "scrollToFn"> &
  Partial<Pick<VirtualOptions<Element, HTMLElement>, "observeElementRect" | "observeElementOffset" | "scrollToFn">>;

/** One engine per component, given its options at every render; re-renders on every change it reports. */
export function useVirtualList(options: PartialOptions, useFlushSync = true): VirtualList<Element, HTMLElement> {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const measuring = useRef(false);
  const full: VirtualOptions<Element, HTMLElement> = {
    observeElementRect,
    observeElementOffset,
    scrollToFn: elementScroll,
    ...options,
    onChange: (engine, sync) => {
      if (sync && useFlushSync && !measuring.current) flushSync(rerender);
      else rerender();
      options.onChange?.(engine, sync);
    },
  };
  const [engine] = useState(() => new VirtualList<Element, HTMLElement>(full));
  engine.setOptions(full);
  useLayoutEffect(() => engine._didMount(), [engine]);
  useLayoutEffect(() => engine._willUpdate());
  return engine;
}

export interface VirtualRowsOptions {
  count: number;
  estimateSize: number;
  scrollRef?: RefObject<HTMLElement | null>;
  horizontal?: boolean;
  getKey?: (index: number) => Key;
  outerScroller?: RefObject<HTMLElement | null>;
  rowKeys?: ReadonlyArray<ReadonlyArray<string>>;
  scrollPaddingStart?: number;
  scrollPaddingEnd?: number;
  rowKeyTexts?: ReadonlyArray<string>;
  rangeExtractor?: (range: Range) => number[];
  /** The list's offset inside an outer scroller, when its owner measures it. */
  scrollMargin?: number;
}

/** Item key of a row: the caller's function, the row's key text, the index and the row's keys, or the index. */
export function rowItemKey(index: number, rowKeyTexts?: ReadonlyArray<string>, rowKeys?: ReadonlyArray<ReadonlyArray<string>>): Key {
  if (rowKeyTexts) return rowKeyTexts[index] ?? String(index);
  if (rowKeys) return index + "\u0000" + (rowKeys[index] ?? []).join("");
  return index;
}

/** Whether new row key lists replace the contents: none of the rows that were visible keeps any key. */
export function contentsReplaced(previous: ReadonlyArray<ReadonlyArray<string>>, visible: number[], next: ReadonlyArray<ReadonlyArray<string>>): boolean {
  if (previous.length === next.length && previous.every((r, i) => r.length === next[i].length && r.every((k, j) => k === next[i][j]))) return false;
  const keys = new Set<string>();
  for (const row of next) for (const k of row) keys.add(k);
  for (const i of visible) for (const k of previous[i] ?? []) if (keys.has(k)) return false;
  return visible.length > 0;
}

export function useVirtualRows(o: VirtualRowsOptions) {
  const ownRef = useRef<HTMLElement | null>(null);
  const containerRef = o.scrollRef ?? ownRef;
  const resizeAnchorRef = useRef<number | null>(null);
  const state = useRef({ remembered: 0, collapsed: false, lastSize: 0, keys: o.rowKeys ?? null, engine: null as VirtualList<Element, HTMLElement> | null });
  const { rowKeyTexts, rowKeys, getKey } = o;
  const itemKey = useCallback((i: number) => (getKey ? getKey(i) : rowItemKey(i, rowKeyTexts, rowKeys)), [getKey, rowKeyTexts, rowKeys]);
  const estimate = o.estimateSize;
  const estimateSize = useCallback(() => estimate, [estimate]);
  const horizontal = o.horizontal ?? false;

  const observeRect = useCallback<VirtualOptions<Element, HTMLElement>["observeElementRect"]>((engine, cb) => {
    return observeElementRect(engine, (rect) => {
      const s = state.current;
      const size = horizontal ? rect.width : rect.height;
      if (size === 0) {
        s.collapsed = true;
        return;
      }
      const wasCollapsed = s.collapsed;
      const previous = s.lastSize;
      s.lastSize = size;
      const anchor = resizeAnchorRef.current;
      let anchorVisible = false;
      if (!horizontal && !wasCollapsed && previous > 0 && size < previous && anchor !== null) {
        const item = engine.getVirtualItems().find((it) => it.index === anchor);
        const offset = engine.getScrollOffset();
        const { scrollPaddingStart = 0, scrollPaddingEnd = 0 } = engine.options;
        anchorVisible = !!item && item.end > offset + scrollPaddingStart && item.start < offset + previous - scrollPaddingEnd;
      }
      cb(rect);
      if (wasCollapsed) {
        s.collapsed = false;
        const fits = engine.getTotalSize() <= size;
        engine.scrollToOffset(fits ? 0 : s.remembered);
        return;
      }
      if (anchorVisible && anchor !== null) {
        const container = engine.scrollElement as HTMLElement | null;
        const el = container?.querySelector<HTMLElement>(`[data-index="${anchor}"]`);
        if (el && container) {
          const below = el.getBoundingClientRect().bottom - container.getBoundingClientRect().bottom;
          if (below > 0) engine.scrollBy(below);
        } else engine.scrollToIndex(anchor, { align: "auto" });
      }
    });
  }, [horizontal]);

  const observeOffset = useCallback<VirtualOptions<Element, HTMLElement>["observeElementOffset"]>((engine, cb) => {
    return observeElementOffset(engine, (offset, scrolling) => {
      const s = state.current;
      const el = engine.scrollElement as HTMLElement | null;
      const size = el ? (horizontal ? el.clientWidth : el.clientHeight) : 1;
      if (size === 0) {
        s.collapsed = true;
        return;
      }
      s.remembered = offset;
      cb(offset, scrolling);
    });
  }, [horizontal]);

  const outerMargin = o.outerScroller?.current && containerRef.current ? containerRef.current.getBoundingClientRect().top - o.outerScroller.current.getBoundingClientRect().top + o.outerScroller.current.scrollTop : 0;
  const engine = useVirtualList({
    count: o.count,
    getScrollElement: () => (o.outerScroller ? o.outerScroller.current : containerRef.current),
    estimateSize,
    overscan: 4,
    horizontal,
    scrollPaddingStart: o.scrollPaddingStart,
    scrollPaddingEnd: o.scrollPaddingEnd,
    scrollMargin: o.scrollMargin ?? (o.outerScroller ? outerMargin : 0),
    getItemKey: itemKey,
    initialRect: { width: 800, height: 480 },
    observeElementRect: observeRect,
    observeElementOffset: observeOffset,
    rangeExtractor: o.rangeExtractor,
    measureElement: (el, entry, eng) => {
      if (state.current.collapsed) {
        const index = eng.indexFromElement(el);
        const item = eng.getVirtualItems().find((it) => it.index === index);
        return item?.size ?? estimate;
      }
      const box = entry?.borderBoxSize?.[0];
      const size = box ? (horizontal ? box.inlineSize : box.blockSize) : horizontal ? el.getBoundingClientRect().width : el.getBoundingClientRect().height;
      return size === 0 ? estimate : Math.round(size);
    },
  });
  state.current.engine = engine;

  // the contents replaced: back to the top
  useLayoutEffect(() => {
    const s = state.current;
    const previous = s.keys;
    s.keys = rowKeys ?? null;
    if (!previous || !rowKeys || previous === rowKeys) return;
    if (engine.getScrollOffset() === 0) return;
    const offset = engine.getScrollOffset();
    const size = engine.getSize();
    const visible: number[] = [];
    for (const item of engine.getVirtualItems()) if (item.end > offset && item.start < offset + size) visible.push(item.index);
    if (contentsReplaced(previous, visible, rowKeys)) {
      s.remembered = 0;
      engine.scrollToOffset(0);
    }
  }, [rowKeys, engine]);

  return { containerRef, engine, resizeAnchorRef };
}

/** The effective focus of a list: the focused key while a row has it, else a row at its last index. */
export function effectiveFocus(rows: ReadonlyArray<{ key: string }>, focusedKey: string | null, lastIndex: number, selectedKey: string | null): number {
  if (rows.length === 0) return -1;
  if (focusedKey !== null) {
    const i = rows.findIndex((r) => r.key === focusedKey);
    if (i >= 0) return i;
    return Math.max(0, Math.min(lastIndex, rows.length - 1));
  }
  if (selectedKey !== null) {
    const i = rows.findIndex((r) => r.key === selectedKey);
    if (i >= 0) return i;
  }
  return 0;
}

export interface RovingFocusOptions {
  rows: ReadonlyArray<{ key: string }>;
  selectedKey: string | null;
  containerRef: RefObject<HTMLElement | null>;
  engine: VirtualList<Element, HTMLElement> | null;
  indexMapping?: (index: number) => number;
  suppressInitialScroll?: boolean;
  initialFocus?: boolean;
}

/** Exactly one row takes tab focus; arrow keys, Home and End move it and keep it rendered and in view. */
export function useRovingFocus(o: RovingFocusOptions) {
  const { rows, selectedKey, containerRef, engine, indexMapping } = o;
  const [focusedKey, setFocusedKey] = useState<string | null>(() => (selectedKey !== null && rows.some((r) => r.key === selectedKey) ? selectedKey : rows[0]?.key ?? null));
  const lastIndex = useRef(0);
  const pendingFocus = useRef<number | null>(null);
  const initialDone = useRef(false);
  const focusedIndex = effectiveFocus(rows, focusedKey, lastIndex.current, selectedKey);
  if (focusedIndex >= 0) lastIndex.current = focusedIndex;

  const focusElement = useCallback(
    (index: number) => {
      const container = containerRef.current;
      // an agent choosing a row of this window leaves the person's focus where it is, now and afterwards
      if (container && windowControlPreservesFocus(windowIdOfElement(container))) {
        pendingFocus.current = null;
        return;
      }
      const el = container?.querySelector<HTMLElement>(`[data-focus-index="${index}"]`);
      if (el) {
        el.focus({ preventScroll: true });
        pendingFocus.current = null;
      } else pendingFocus.current = index;
    },
    [containerRef],
  );

  const setFocus = useCallback(
    (index: number) => {
      const row = rows[index];
      if (!row) return;
      setFocusedKey(row.key);
      lastIndex.current = index;
      engine?.scrollToIndex(indexMapping ? indexMapping(index) : index, { align: "auto" });
      focusElement(index);
    },
    [rows, engine, indexMapping, focusElement],
  );

  useLayoutEffect(() => {
    if (pendingFocus.current !== null) focusElement(pendingFocus.current);
  });

  useEffect(() => {
    if (initialDone.current || o.initialFocus === false || rows.length === 0) return;
    initialDone.current = true;
    const i = selectedKey !== null ? rows.findIndex((r) => r.key === selectedKey) : -1;
    if (i >= 0) {
      setFocusedKey(rows[i].key);
      if (!o.suppressInitialScroll) engine?.scrollToIndex(indexMapping ? indexMapping(i) : i, { align: "auto" });
    }
  }, [rows, selectedKey, engine, indexMapping, o.initialFocus, o.suppressInitialScroll]);

  const keyDown = useCallback(
    (e: KeyboardEvent, current: number, onEnter?: (index: number) => void, columns = 1, onMove?: (index: number, e: KeyboardEvent) => void): boolean => {
      let next: number | null = null;
      switch (e.key) {
        case "ArrowDown":
          next = current + columns;
          break;
        case "ArrowUp":
          next = current - columns;
          break;
        case "ArrowRight":
          if (columns > 1) next = current + 1;
          break;
        case "ArrowLeft":
          if (columns > 1) next = current - 1;
          break;
        case "Home":
          next = 0;
          break;
        case "End":
          next = rows.length - 1;
          break;
        case "Enter":
          if (onEnter) {
            e.preventDefault();
            onEnter(current);
            return true;
          }
          return false;
      }
      if (next === null) return false;
      e.preventDefault();
      const clipped = Math.max(0, Math.min(rows.length - 1, next));
      setFocus(clipped);
      if (clipped !== current) onMove?.(clipped, e);
      return true;
    },
    [rows.length, setFocus],
  );

  return { focusedIndex, setFocus, keyDown };
}

/** Keeps two more indexes rendered beside the visible range (the focused row, a row being edited). */
export function keepRowsMounted(engine: VirtualList<Element, HTMLElement>, focused: number, second = -1): void {
  engine.setOptions({
    ...engine.options,
    rangeExtractor: (range) => {
      const out = defaultRangeExtractor(range);
      for (const extra of [focused, second]) if (extra >= 0 && extra < range.count && !out.includes(extra)) out.push(extra);
      return out.sort((a, b) => a - b);
    },
  });
}

/** The range extractor that keepRowsMounted installs, for owners that pass it as an option. */
export function mountedRange(focused: number, second = -1) {
  return (range: Range) => {
    const out = defaultRangeExtractor(range);
    for (const extra of [focused, second]) if (extra >= 0 && extra < range.count && !out.includes(extra)) out.push(extra);
    return out.sort((a, b) => a - b);
  };
}

/** Gives a virtual list its full height; rows inside are placed absolutely at their starts. */
export function VirtualSpacer({ engine, children, className }: { engine: VirtualList<Element, HTMLElement>; children: ReactNode; className?: string }) {
  const horizontal = engine.options.horizontal;
  const size = engine.getTotalSize();
  return (
    <div className={className ?? "qv-virtual-spacer"} style={{ position: "relative", width: horizontal ? size : "100%", height: horizontal ? "100%" : size, flex: "none" }}>
      {children}
    </div>
  );
}

/** Pins the vertical scrollbar after it appears and disappears three times within 500 ms of each other. */
export function useScrollbarStabilizer(ref: RefObject<HTMLElement | null>, enabled: boolean, itemCount: number): void {
  useEffect(() => {
    const el = ref.current;
    if (!el || !enabled || typeof ResizeObserver === "undefined") return;
    const tracker = scrollbarFlickerTracker();
    let outer = { w: el.offsetWidth, h: el.offsetHeight };
    let inner = el.clientWidth;
    const ro = new ResizeObserver(() => {
      const o = { w: el.offsetWidth, h: el.offsetHeight };
      if (o.w !== outer.w || o.h !== outer.h) {
        outer = o;
        inner = el.clientWidth;
        tracker.reset();
        el.style.removeProperty("overflow-y");
        return;
      }
      if (el.clientWidth !== inner) {
        inner = el.clientWidth;
        if (tracker.toggle(performance.now())) el.style.setProperty("overflow-y", "scroll");
      }
    });
    ro.observe(el);
    return () => {
      ro.disconnect();
      el.style.removeProperty("overflow-y");
    };
  }, [ref, enabled, itemCount]);
}

/** Counts scrollbar toggles: true once three came each within 500 ms of the one before. */
export function scrollbarFlickerTracker() {
  let count = 0;
  let last = -Infinity;
  return {
    reset() {
      count = 0;
      last = -Infinity;
    },
    toggle(t: number): boolean {
      count = t - last <= 500 ? count + 1 : 1;
      last = t;
      return count >= 3;
    },
  };
}

export function stableJson(value: unknown): string {
  return JSON.stringify(value) ?? "null";
}

export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Members from the anchor (or the target when the anchor is absent) to the target, in that direction. */
export function rangeBetween<T>(list: ReadonlyArray<T>, anchor: T | null | undefined, target: T): T[] {
  const t = list.indexOf(target);
  if (t < 0) return [];
  const a0 = anchor === null || anchor === undefined ? -1 : list.indexOf(anchor);
  const a = a0 < 0 ? t : a0;
  const out: T[] = [];
  if (a <= t) for (let i = a; i <= t; i++) out.push(list[i]);
  else for (let i = a; i >= t; i--) out.push(list[i]);
  return out;
}

export function toggleInList<T>(list: ReadonlyArray<T>, member: T): T[] {
  return list.includes(member) ? list.filter((m) => m !== member) : [...list, member];
}

/** A key list that keeps one identity while its contents stay equal (engine keys stay stable across renders). */
export function useStableRows<T>(rows: T[], text: (rows: T[]) => string): T[] {
  // the rows' text stands for the rows: equal contents keep the first list
  const kept = useRef<{ text: string; rows: T[] } | null>(null);
  const t = text(rows);
  if (kept.current?.text !== t) kept.current = { text: t, rows };
  return kept.current.rows;
}
