// Layout blocks: a stack of children with fill rules, resizable split panes, tabs and a toolbar.
import { ChevronsLeft, ChevronsRight, Ellipsis } from "lucide-react";
import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from "react";
import { toCoreError } from "../../runtime/errors";
import { steerFocus } from "../../runtime/focus";
import { patchWindowState } from "../../runtime/store";
import { isObject } from "../../runtime/types";
import { useBinding, useDormantParts, useWindowData, type BindingValue } from "../../runtime/windowData";
import { IconButton, cx } from "../../widgets/Controls";
import { Menu } from "../../widgets/Menu";
import { useBlockAttributes, useBlockRenderer, type KindProps, type RawBlock } from "../block";
import { DataStateCompactContext } from "../views/DataState";
import { fillSet, isActionLike, isControlLike, isMultilineInput } from "./predicates";
import type { BlockKind } from "../registry";

export function valueText(v: BindingValue, fallback = ""): string {
  if (v.status !== "ready" || v.value === null || v.value === undefined) return fallback;
  return typeof v.value === "string" ? v.value : JSON.stringify(v.value, null, 2);
}


function findScroller(el: HTMLElement | null): HTMLElement | null {
  for (let cur = el?.parentElement ?? null; cur; cur = cur.parentElement) {
    const o = getComputedStyle(cur).overflowY;
    if (o === "auto" || o === "scroll") return cur;
  }
  return null;
}

function StackBlock({ block, context, pointer }: KindProps<"stack">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const ref = useRef<HTMLDivElement>(null);
  const children = Array.isArray(block.children) ? (block.children as unknown[]) : [];
  const centre = block.place === "center";
  const direction = centre ? "column" : block.direction === "row" ? "row" : "column";
  // an absent gap is read as "medium", as the definition reader stores every stack
  const gap = block.gap ?? "medium";
  const { fill, explicit } = fillSet(block);
  const reset = useBinding(pointer + "/scroll_reset", block.scroll_reset);
  const resetText = block.scroll_reset === undefined || reset.status !== "ready" ? null : JSON.stringify(reset.value ?? null);
  const lastReset = useRef<string | null>(null);
  useEffect(() => {
    if (resetText === null) return;
    if (lastReset.current !== null && lastReset.current !== resetText) findScroller(ref.current)?.scrollTo({ top: 0 });
    lastReset.current = resetText;
  }, [resetText]);

  const item = (i: number, extra?: string) => {
    const child = children[i];
    if (!isObject(child)) return null;
    return (
      <div key={i} className={cx("qv-data-stack-item", fill.has(i) && "is-fill", child.type === "dialog" && "is-dialog", extra)}>
        {renderBlock(child as RawBlock, context, pointer + "/children/" + i)}
      </div>
    );
  };

  // the controls after the last filling child stay below a scrolling area that holds the rest
  let tailStart = -1;
  if (direction === "column" && explicit && fill.size) {
    const lastFill = Math.max(...fill);
    let k = children.length;
    while (k - 1 > lastFill && isObject(children[k - 1]) && isControlLike(children[k - 1] as RawBlock)) k--;
    if (k < children.length) {
      let a = children.length;
      while (a - 1 >= k && isActionLike(children[a - 1] as RawBlock)) a--;
      tailStart = a < children.length ? a : -1;
    }
  }
  const classes = cx(
    "qv-data-stack",
    "is-" + direction,
    "gap-" + gap,
    block.wrap === true && !centre && "is-wrap",
    centre && "is-center",
    explicit && !centre && "has-explicit-fill",
    Array.isArray(block.fill) && !centre && "has-fill-list",
    [...fill].some((i) => isObject(children[i]) && isMultilineInput(children[i] as RawBlock)) && "has-textarea-fill",
    !centre && block.align && "align-" + block.align,
    tailStart >= 0 && "has-action-tail",
  );
  if (tailStart >= 0) {
    const inner = cx("qv-data-stack", "is-column", "gap-" + gap, "qv-stack-scroll-content");
    return (
      <div {...attrs} ref={ref} className={classes}>
        <div className="qv-data-stack-item is-fill qv-stack-scroll">
          <div className={inner}>{children.slice(0, tailStart).map((_, i) => item(i))}</div>
        </div>
        {children.slice(tailStart).map((_, j) => item(tailStart + j))}
      </div>
    );
  }
  return (
    <div {...attrs} ref={ref} className={classes}>
      {children.map((_, i) => item(i))}
    </div>
  );
}

interface PaneContextValue {
  collapsed: boolean;
  toggle: () => void;
}

const PaneContext = createContext<PaneContextValue | null>(null);

export function usePaneContext(): PaneContextValue | null {
  return useContext(PaneContext);
}

export function splitWeights(sizes: unknown, count: number): number[] {
  const given = Array.isArray(sizes) ? sizes : [];
  return Array.from({ length: count }, (_, i) => (typeof given[i] === "number" && given[i] > 0 && Number.isFinite(given[i]) ? (given[i] as number) : 1));
}

/** The first pane's new weight and the second's after moving their boundary to `first` pixels. */
export function resizePair(weights: number[], i: number, available: number, first: number, min: number): number[] | null {
  const total = weights.reduce((a, b) => a + b, 0);
  const pair = (available * (weights[i] + weights[i + 1])) / total;
  if (pair < 2 * min) return null;
  const size = Math.max(min, Math.min(pair - min, first));
  const both = weights[i] + weights[i + 1];
  const next = weights.slice();
  next[i] = (both * size) / pair;
  next[i + 1] = both - next[i];
  return next;
}

export interface SplitViewProps {
  direction: "row" | "column";
  sizes?: unknown;
  children: ReactNode[];
  columnBelow?: number;
  onStacked?: (stacked: boolean) => void;
  attrs?: Record<string, string>;
}

function px(el: Element, name: string, fallback: number): number {
  const v = parseFloat(getComputedStyle(el).getPropertyValue(name));
  return Number.isFinite(v) ? v : fallback;
}

export function SplitView(p: SplitViewProps) {
  const ref = useRef<HTMLDivElement>(null);
  const count = p.children.length;
  const [stacked, setStacked] = useState(false);
  const direction = stacked ? "column" : p.direction;
  const sizesKey = JSON.stringify(p.sizes ?? null) + ":" + count + ":" + direction;
  const [weights, setWeights] = useState(() => ({ key: sizesKey, w: splitWeights(p.sizes, count) }));
  const current = weights.key === sizesKey ? weights.w : splitWeights(p.sizes, count);
  if (weights.key !== sizesKey) setWeights({ key: sizesKey, w: current });
  const [collapsed, setCollapsed] = useState<boolean[]>([]);
  const onStacked = useRef(p.onStacked);
  onStacked.current = p.onStacked;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !p.columnBelow || typeof ResizeObserver === "undefined") return;
    const check = (w: number) => {
      const below = w < p.columnBelow!;
      setStacked(below);
      onStacked.current?.(below);
    };
    check(el.getBoundingClientRect().width);
    const ro = new ResizeObserver((entries) => check(entries[0].contentRect.width));
    ro.observe(el);
    return () => ro.disconnect();
  }, [p.columnBelow]);

  const min = Math.min(...current);
  const tracks: string[] = [];
  current.forEach((w, i) => {
    if (i) tracks.push("var(--qv-line-width)");
    tracks.push(collapsed[i] ? "var(--qv-icon-button-size)" : `minmax(var(--qv-pane-min-size), ${w}fr)`);
  });
  const style: CSSProperties = direction === "row" ? { gridTemplateColumns: tracks.join(" ") } : { gridTemplateRows: tracks.join(" ") };

  const geometry = () => {
    const el = ref.current!;
    const h = px(el, "--qv-line-width", 1);
    const m = px(el, "--qv-pane-min-size", 160);
    const rect = el.getBoundingClientRect();
    const whole = direction === "row" ? rect.width : rect.height;
    return { h, m, available: whole - (count - 1) * h, rect };
  };
  const paneStart = (i: number) => {
    const pane = ref.current!.querySelectorAll<HTMLElement>(":scope > .qv-split-pane")[i];
    const r = pane.getBoundingClientRect();
    return { start: direction === "row" ? r.left : r.top, size: direction === "row" ? r.width : r.height };
  };
  const moveTo = (i: number, first: number) => {
    const g = geometry();
    const next = resizePair(current, i, g.available, first, g.m);
    if (next) setWeights({ key: sizesKey, w: next });
  };
  const onHandleDown = (i: number) => (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const handle = e.currentTarget;
    handle.setPointerCapture(e.pointerId);
    const { start } = paneStart(i);
    const move = (ev: globalThis.PointerEvent) => moveTo(i, (direction === "row" ? ev.clientX : ev.clientY) - start);
    const up = () => {
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", up);
      handle.removeEventListener("pointercancel", up);
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", up);
    handle.addEventListener("pointercancel", up);
  };
  const onHandleKey = (i: number) => (e: KeyboardEvent<HTMLDivElement>) => {
    const back = direction === "row" ? "ArrowLeft" : "ArrowUp";
    const fwd = direction === "row" ? "ArrowRight" : "ArrowDown";
    if (e.key !== back && e.key !== fwd) return;
    e.preventDefault();
    const g = geometry();
    moveTo(i, paneStart(i).size + (e.key === fwd ? g.h : -g.h));
  };

  const out: ReactNode[] = [];
  p.children.forEach((child, i) => {
    if (i) {
      const blocked = collapsed[i - 1] || collapsed[i];
      out.push(
        <div
          key={"h" + i}
          className="qv-split-handle"
          role="separator"
          aria-label="분할 크기 조절"
          aria-orientation={direction === "row" ? "vertical" : "horizontal"}
          tabIndex={blocked ? undefined : 0}
          onPointerDown={blocked ? undefined : onHandleDown(i - 1)}
          onKeyDown={blocked ? undefined : onHandleKey(i - 1)}
        />,
      );
    }
    const toggle = () => setCollapsed((c) => Object.assign([...c], { [i]: !c[i] }));
    out.push(
      <div key={"p" + i} className="qv-split-pane" style={{ ["--qv-stacked-pane-weight" as string]: current[i] / min }}>
        <PaneContext.Provider value={{ collapsed: !!collapsed[i], toggle }}>{child}</PaneContext.Provider>
      </div>,
    );
  });
  return (
    <div {...p.attrs} ref={ref} className={cx("qv-split", "qv-split-" + direction, stacked && "is-stacked")} style={style}>
      {out}
    </div>
  );
}

function SplitBlock({ block, context, pointer }: KindProps<"split">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const children = (Array.isArray(block.children) ? block.children : []).map((c, i) =>
    isObject(c) ? renderBlock(c as RawBlock, context, pointer + "/children/" + i) : null,
  );
  return (
    <SplitView
      direction={block.direction === "column" ? "column" : "row"}
      sizes={block.sizes}
      columnBelow={block.column_below && block.column_below > 0 ? block.column_below : undefined}
      attrs={attrs}
    >
      {children}
    </SplitView>
  );
}

function TabLabel({ pointer, slot, onText }: { pointer: string; slot: unknown; onText?: (t: string) => void }) {
  const label = useBinding(pointer, slot);
  const text = valueText(label);
  useEffect(() => onText?.(text), [text, onText]);
  if (label.status === "failed" && label.id) {
    return (
      <span className="qv-inline-error">
        {label.message} <span className="qv-error-id">{label.id}</span>
      </span>
    );
  }
  return <span className="qv-tab-label">{text}</span>;
}

/** Which tabs fit a list `width` wide: tabs from the first while they fit, the selected one always. */
export function visibleTabs(widths: number[], gap: number, width: number, more: number, selected: number): { shown: number[]; constrained: boolean } {
  const all = widths.reduce((a, w) => a + w, 0) + gap * Math.max(0, widths.length - 1);
  if (all <= width) return { shown: widths.map((_, i) => i), constrained: false };
  const shown: number[] = [];
  let used = more;
  for (let i = 0; i < widths.length; i++) {
    if (used + gap + widths[i] > width) break;
    used += gap + widths[i];
    shown.push(i);
  }
  if (!shown.includes(selected)) {
    while (shown.length && used + gap + widths[selected] > width) used -= gap + widths[shown.pop()!];
    shown.push(selected);
    shown.sort((a, b) => a - b);
  }
  return { shown, constrained: widths[selected] + gap + more > width };
}

function TabsBlock({ block, context, pointer }: KindProps<"tabs">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const tabs = (Array.isArray(block.tabs) ? block.tabs : []).filter(isObject);
  const selectedKey = isObject(block.selected) ? block.selected : undefined;
  const bound = useBinding(pointer + "/selected", selectedKey);
  const [own, setOwn] = useState(0);
  const [pendingIndex, setPendingIndex] = useState<number | null>(null);
  const boundIndex = bound.status === "ready" ? bound.value : 0;
  if (pendingIndex !== null && boundIndex === pendingIndex) setPendingIndex(null);
  const raw = selectedKey ? (pendingIndex ?? boundIndex) : own;
  const selected = typeof raw === "number" && Number.isInteger(raw) && raw >= 0 && raw < tabs.length ? raw : 0;
  const [visited, setVisited] = useState<Set<number>>(() => new Set([selected]));
  if (!visited.has(selected)) setVisited(new Set([...visited, selected]));
  const listRef = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLSpanElement>(null);
  const [fit, setFit] = useState<{ shown: number[] | null; constrained: boolean }>({ shown: null, constrained: false });
  const [menuAnchor, setMenuAnchor] = useState<Element | null>(null);
  const [labels, setLabels] = useState<string[]>([]);
  const pane = usePaneContext();
  const collapsible = block.collapsible === true && pane !== null;
  const collapsed = collapsible && pane!.collapsed;
  const header = block.header !== false && !collapsed;
  const rootRef = useRef<HTMLDivElement>(null);
  useDormantParts(tabs.map((_, i) => [pointer + "/tabs/" + i, collapsed || i !== selected] as const));

  const choose = (i: number, focus = false) => {
    if (!selectedKey) setOwn(i);
    const key = isObject(block.on_change) ? block.on_change.set_state : null;
    if (key) {
      if (selectedKey) setPendingIndex(i);
      patchWindowState({ store: session.store, windowId: session.windowId }, { [key]: i }).catch((e) => {
        setPendingIndex(null);
        session.setNotice(toCoreError(e));
      });
    }
    if (focus) requestAnimationFrame(() => steerFocus(listRef.current?.querySelector<HTMLElement>(`[data-tab-index="${i}"]`), {}));
  };
  const onKey = (i: number) => (e: KeyboardEvent) => {
    const n = tabs.length;
    const to = e.key === "ArrowRight" ? (i + 1) % n : e.key === "ArrowLeft" ? (i - 1 + n) % n : e.key === "Home" ? 0 : e.key === "End" ? n - 1 : -1;
    if (to < 0) return;
    e.preventDefault();
    choose(to, true);
  };

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const buttons = [...list.querySelectorAll<HTMLElement>(":scope > [role='tab']")];
      const style = getComputedStyle(list);
      const gap = parseFloat(style.columnGap) || 0;
      const inner = list.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
      const widths = buttons.map((b) => {
        // the label's full width is the scroll width of the box holding it (the button's item): the label's
        // own inline span has none
        const label = b.firstElementChild as HTMLElement | null;
        const s = getComputedStyle(b);
        const extra = (parseFloat(s.paddingLeft) || 0) + (parseFloat(s.paddingRight) || 0) + (parseFloat(s.borderLeftWidth) || 0) + (parseFloat(s.borderRightWidth) || 0);
        return Math.max(b.getBoundingClientRect().width, (label?.scrollWidth ?? 0) + extra);
      });
      const more = probeRef.current?.getBoundingClientRect().width ?? 32;
      const next = visibleTabs(widths, gap, inner, more, selected);
      const shown = next.shown.length === widths.length ? null : next.shown;
      setFit((f) => (JSON.stringify(f) === JSON.stringify({ shown, constrained: next.constrained }) ? f : { shown, constrained: next.constrained }));
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(list);
    for (const b of list.querySelectorAll(":scope > [role='tab']")) ro.observe(b);
    const mo = new MutationObserver(measure);
    mo.observe(list, { childList: true, subtree: true, characterData: true });
    return () => {
      ro.disconnect();
      mo.disconnect();
    };
  }, [selected, tabs.length, header]);

  const tabId = (i: number) => `${pointer.replace(/\//g, "-")}-tab-${i}`;
  const panelId = (i: number) => `${pointer.replace(/\//g, "-")}-panel-${i}`;
  const overflow = fit.shown ? tabs.map((_, i) => i).filter((i) => !fit.shown!.includes(i)) : [];
  const toggle = (to: "expand" | "collapse") => {
    pane!.toggle();
    requestAnimationFrame(() => rootRef.current?.querySelector<HTMLElement>(to === "expand" ? ".qv-file-tree-collapse button" : ".qv-file-tree-expand button")?.focus());
  };
  if (collapsed) {
    return (
      <div {...attrs} ref={rootRef} className="qv-data-tabs is-collapsed">
        <span className="qv-file-tree-expand">
          <IconButton aria-label="목록 펼치기" onClick={() => toggle("expand")}>
            <ChevronsRight size={16} />
          </IconButton>
        </span>
      </div>
    );
  }
  return (
    <div {...attrs} ref={rootRef} className="qv-data-tabs">
      {header ? (
        <div className="qv-data-tab-header">
          <div ref={listRef} className="qv-data-tab-list" role="tablist">
            {tabs.map((tab, i) => {
              const isOverflow = overflow.includes(i);
              return (
                <button
                  key={i}
                  type="button"
                  role="tab"
                  id={tabId(i)}
                  data-tab-index={i}
                  aria-controls={panelId(i)}
                  aria-selected={i === selected}
                  aria-hidden={isOverflow || undefined}
                  className={cx("qv-button qv-button-default", i === selected && "is-selected", i === selected && fit.constrained && "is-constrained", isOverflow && "is-overflow")}
                  tabIndex={i === selected && !isOverflow ? 0 : -1}
                  onClick={() => choose(i)}
                  onKeyDown={onKey(i)}
                >
                  <span className={cx(i === selected && fit.constrained && "qv-truncate-label")}>
                    <TabLabel
                      pointer={pointer + "/tabs/" + i + "/label"}
                      slot={tab.label}
                      onText={(t) => setLabels((l) => (l[i] === t ? l : Object.assign([...l], { [i]: t })))}
                    />
                  </span>
                </button>
              );
            })}
            <span ref={probeRef} className="qv-data-tab-more-probe" aria-hidden="true">
              <span className="qv-icon-button" />
            </span>
            {overflow.length ? (
              <IconButton aria-label="탭 더 보기" aria-haspopup="menu" aria-expanded={!!menuAnchor} className="qv-data-tab-more" onClick={(e) => setMenuAnchor(e.currentTarget)}>
                <Ellipsis size={16} />
              </IconButton>
            ) : null}
          </div>
          {collapsible ? (
            <span className="qv-file-tree-collapse">
              <IconButton aria-label="목록 접기" onClick={() => toggle("collapse")}>
                <ChevronsLeft size={16} />
              </IconButton>
            </span>
          ) : null}
        </div>
      ) : null}
      {menuAnchor ? (
        <Menu
          anchor={menuAnchor}
          items={overflow.map((i) => ({ id: "tab-" + i, label: labels[i] ?? String(i + 1), checked: i === selected, onSelect: () => choose(i, true) }))}
          onClose={() => setMenuAnchor(null)}
        />
      ) : null}
      {tabs.map((tab, i) => {
        const show = i === selected;
        const keep = block.keep_mounted === true && visited.has(i);
        return (
          <div
            key={i}
            id={panelId(i)}
            className="qv-data-tab-panel"
            role="tabpanel"
            aria-labelledby={header ? tabId(i) : undefined}
            aria-label={header ? undefined : labels[i]}
            hidden={!show}
            inert={!show ? true : undefined}
          >
            {(show || keep) && isObject(tab.child) ? (
              // a collapsible tabs block folds the pane itself: its children no longer see the pane
              <PaneContext.Provider value={collapsible ? null : pane}>{renderBlock(tab.child as RawBlock, context, pointer + "/tabs/" + i + "/child")}</PaneContext.Provider>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}

function ToolbarBlock({ block, context, pointer }: KindProps<"toolbar">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const ref = useRef<HTMLDivElement>(null);
  const group = (name: "start" | "end") =>
    (Array.isArray(block[name]) ? (block[name] as unknown[]) : []).map((c, i) =>
      isObject(c) ? (
        <div key={i} className={cx("qv-data-toolbar-item", c.type === "input" && "is-input", c.type === "text" && "is-text")}>
          {renderBlock(c as RawBlock, context, pointer + "/" + name + "/" + i)}
        </div>
      ) : null,
    );
  // a vertical wheel turn scrolls an overflowing toolbar sideways and goes no further; at the end in that
  // direction the page scrolls as usual (a listener of its own: React's wheel handlers cannot prevent)
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const onWheel = (e: globalThis.WheelEvent) => {
      if (el.scrollWidth <= el.clientWidth || e.deltaY === 0 || Math.abs(e.deltaX) > Math.abs(e.deltaY)) return;
      const atEnd = e.deltaY > 0 ? el.scrollLeft + el.clientWidth >= el.scrollWidth - 1 : el.scrollLeft <= 0;
      if (atEnd) return;
      e.preventDefault();
      el.scrollLeft += e.deltaY;
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, []);
  const onFocus = (e: React.FocusEvent<HTMLDivElement>) => {
    const el = ref.current!;
    const t = (e.target as HTMLElement).getBoundingClientRect();
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    const padL = parseFloat(s.scrollPaddingLeft) || 0, padR = parseFloat(s.scrollPaddingRight) || 0;
    if (t.left < r.left + padL) el.scrollLeft -= r.left + padL - t.left;
    else if (t.right > r.right - padR) el.scrollLeft += t.right - (r.right - padR);
  };
  return (
    // a toolbar has no room: data states inside it are compact
    <DataStateCompactContext.Provider value={true}>
      <div {...attrs} ref={ref} className="qv-data-toolbar" role="toolbar" onFocus={onFocus}>
        <div className="qv-data-toolbar-group is-start">{group("start")}</div>
        <div className="qv-data-toolbar-group is-end">{group("end")}</div>
      </div>
    </DataStateCompactContext.Provider>
  );
}

export const STACK_KIND: BlockKind<"stack"> = { type: "stack", component: StackBlock, label: "구역", children: [{ field: "children", list: true }], arrangesChildren: true };
export const SPLIT_KIND: BlockKind<"split"> = { type: "split", component: SplitBlock, label: "분할", children: [{ field: "children", list: true }] };
export const TABS_KIND: BlockKind<"tabs"> = { type: "tabs", component: TabsBlock, label: "탭", children: [{ field: "tabs", list: true, entry: "child" }] };
export const TOOLBAR_KIND: BlockKind<"toolbar"> = { type: "toolbar", component: ToolbarBlock, label: "도구 막대", children: [{ field: "start", list: true }, { field: "end", list: true }], controlLike: true, actionLike: true, inButtonRow: "beside" };
