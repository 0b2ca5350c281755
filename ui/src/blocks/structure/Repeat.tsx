// The repeat block: draws its template once per item, in order, virtual when the items are many.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MutableRefObject, type ReactNode, type RefObject } from "react";
import { shareValue } from "../../runtime/merge";
import { isObject } from "../../runtime/types";
import { RepeatScopeProvider, useBinding, useDormant, useRepeatScope, useWindowDataOptional, type RepeatScope } from "../../runtime/windowData";
import { LoadMoreRow, pagingOf } from "../lists/ListBlock";
import { useVirtualRows, VirtualSpacer } from "../../widgets/virtualRows";
import { cx } from "../../widgets/Controls";
import { DataStateView } from "../views/DataState";
import { NoItems } from "../views/DataView";
import { useBlockAttributes, useBlockRenderer, type BlockOf, type KindProps, type RawBlock } from "../block";
import type { BlockKind } from "../registry";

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
  paused: () => boolean;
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
  // the scrolling ancestor is looked for again when the block changes size: a list that grows past its
  // box makes an ancestor scroll that did not before
  // the block's element is attached after this list's own layout effects first ran: they run again once it is
  const [attached, setAttached] = useState(false);
  useEffect(() => setAttached(true), []);
  useLayoutEffect(() => {
    const block = p.blockRef.current;
    if (!block) return;
    const find = () => setScroller(scrollingAncestor(block, horizontal));
    find();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(find);
    ro.observe(block);
    return () => ro.disconnect();
  }, [p.blockRef, horizontal, rows.length, attached]);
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
  // a follow asked for is done once the engine scrolls the container found for this render, and again when
  // that container changes (unless the person paused following meanwhile)
  const wanted = useRef<number | null>(null);
  const [asked, setAsked] = useState(0);
  p.follow.current = (index: number) => {
    wanted.current = index;
    setAsked((n) => n + 1);
  };
  const paused = p.paused;
  useEffect(() => {
    if (wanted.current === null || paused()) return;
    engine.scrollToIndex(Math.floor(wanted.current / per), { align: "auto" });
  }, [asked, scroller, engine, per, paused]);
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

function RepeatBlock({ block, context, pointer }: KindProps<"repeat">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const parent = useRepeatScope();
  const items = useBinding(pointer + "/items", block.items);
  const follow = useBinding(pointer + "/follow_key", block.follow_key ?? null);
  const layout = block.layout === "row" || block.layout === "grid" ? block.layout : "column";
  const gap = block.gap ?? null;
  const keyField = block.key;
  const grid: Partial<NonNullable<BlockOf<"repeat">["grid"]>> = block.grid ?? {};
  const ref = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLDivElement>(null);
  const [columns, setColumns] = useState(typeof grid.columns === "number" ? grid.columns : 1);
  const memory = useRef(new Map<string, Entry>());
  const scopes = useRef(new Map<string, { item: unknown; parent: RepeatScope | null; items: unknown; keyField: string; scope: RepeatScope }>());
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
    const live = new Set(out.map((e) => e.instance));
    for (const instance of scopes.current.keys()) if (!live.has(instance)) scopes.current.delete(instance);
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
  const followPaused = useCallback(() => Date.now() < pausedUntil.current, []);
  const holding = useRef(false);
  const pause = () => {
    // a press held on the block (its scrollbar) pauses until it is let go; the pause runs from then
    if (holding.current) return;
    const ms = block.follow_pause_ms ?? 2500;
    pausedUntil.current = Date.now() + ms;
    window.setTimeout(() => setPauseEnd(Date.now()), ms);
  };
  const hold = () => {
    holding.current = true;
    pausedUntil.current = Infinity;
    const release = () => {
      window.removeEventListener("pointerup", release, true);
      window.removeEventListener("pointercancel", release, true);
      holding.current = false;
      pause();
    };
    window.addEventListener("pointerup", release, true);
    window.addEventListener("pointercancel", release, true);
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
  // each copy keeps its scope object while its item and the enclosing row stay, so what it renders stays too
  const scopeOf = (e: Entry): RepeatScope => {
    const held = scopes.current.get(e.instance);
    if (held && held.item === e.item && held.parent === parent && held.items === block.items && held.keyField === keyField) return held.scope;
    const scope: RepeatScope = {
      item: e.item,
      parent_item: parent?.item,
      key: e.key,
      get index() {
        return e.index.current;
      },
      instance: e.instance,
      parentScope: parent ?? undefined,
      locator: { pointer, items: block.items, keyField },
    };
    scopes.current.set(e.instance, { item: e.item, parent, items: block.items, keyField, scope });
    return scope;
  };
  const copy = (e: Entry) => (
    <div key={JSON.stringify(e.key)} className="qv-repeat-item" data-repeat-key={String(e.key)} data-qv-comment-key={JSON.stringify(e.key)}>
      <RepeatScopeProvider scope={scopeOf(e)}>{isObject(block.template) ? renderBlock(block.template as RawBlock, context, pointer + "/template") : null}</RepeatScopeProvider>
    </div>
  );
  const itemWidth = grid.item_width ?? "medium";
  return (
    <div
      {...attrs}
      ref={ref}
      className={cx(classes, entries.length === 0 && !paging && "is-empty")}
      tabIndex={block.follow_key !== undefined ? -1 : undefined}
      onWheel={block.follow_key !== undefined ? pause : undefined}
      onTouchMove={block.follow_key !== undefined ? pause : undefined}
      onKeyDown={block.follow_key !== undefined ? onKey : undefined}
      onPointerDown={(e) => block.follow_key !== undefined && e.target === e.currentTarget && !holding.current && hold()}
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
        <VirtualRepeat blockRef={ref} entries={entries} columns={layout === "grid" ? columns : 1} layout={layout} copy={copy} paging={layout === "row" ? null : paging} follow={virtualFollow} paused={followPaused} gap={gap ? GAP_VAR[gap] : "var(--qv-space-3)"} />
      ) : (
        <div className="qv-repeat-content" style={gridStyle}>
          {entries.map(copy)}
        </div>
      )}
    </div>
  );
}

export const REPEAT_KIND: BlockKind<"repeat"> = { type: "repeat", component: RepeatBlock, label: "반복", children: [{ field: "template" }] };
