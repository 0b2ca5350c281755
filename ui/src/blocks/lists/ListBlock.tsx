// The list block: the items of a bound value as rows, cards or icon tiles, optionally in titled groups, with
// single or multiple selection, activation, removal and automatic paging. Only rows near the viewport are in
// the document.
import { FileText, X } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { useBinding, useWindowData, type BindingValue, type WindowDataSession } from "../../runtime/windowData";
import { Button, IconButton, cx } from "../../widgets/Controls";
import { useBlockAttributes, type KindProps, type BlockOf } from "../block";
import { useInputValue } from "../fields/inputValue";
import { DataStateView } from "../views/DataState";
import { CountBadge, DataSkeleton, NoItems, ViewBadges, ViewGroupHeader, isHexColor, isPlainObject, normalizeGroupsWithStatus, type ViewGroup } from "../views/DataView";
import { NamedIcon } from "../views/DataView";
import { ICON_SIZES } from "../../widgets/icons";
import { isNamedIcon } from "../../widgets/icons";
import "../../styles/data-views.css";
import { useItemMenu } from "../layout/itemMenu";
import { AttachmentViewer, type PreviewRequest } from "../media/Attachments";
import { MediaThumbnail } from "../media/Thumbnail";
import { isMediaRef } from "../media/mediaTypes";
import { mountedRange, rangeBetween, toggleInList, useRovingFocus, useScrollbarStabilizer, useVirtualRows, VirtualSpacer } from "../../widgets/virtualRows";
import type { BlockKind } from "../registry";

export interface ListItem {
  key: string;
  title: string;
  subtitle?: string;
  meta?: string;
  badges?: unknown;
  icon?: string;
  image?: unknown;
  color?: string;
  dot?: string;
  selectable: boolean;
  raw: Record<string, unknown>;
}

const DOT_TONES = new Set(["default", "muted", "positive", "negative", "warning", "error"]);

export function toListItem(value: unknown): ListItem | null {
  if (!isPlainObject(value) || typeof value.key !== "string" || typeof value.title !== "string") return null;
  const dot = value.dot === true ? "negative" : typeof value.dot === "string" && DOT_TONES.has(value.dot) ? value.dot : undefined;
  return {
    key: value.key,
    title: value.title,
    subtitle: typeof value.subtitle === "string" ? value.subtitle : undefined,
    meta: typeof value.meta === "string" ? value.meta : undefined,
    badges: value.badges,
    icon: isNamedIcon(value.icon) ? value.icon : undefined,
    image: isMediaRef(value.image) ? value.image : undefined,
    color: isHexColor(value.color) ? value.color : undefined,
    dot,
    selectable: value.selectable !== false,
    raw: value,
  };
}

const isListItem = (v: unknown) => toListItem(v) !== null;

export type DisplayRow =
  | { kind: "heading"; group: ViewGroup; groupIndex: number }
  | { kind: "status"; group: ViewGroup; groupIndex: number }
  | { kind: "items"; items: ListItem[]; first: number; groupIndex: number };

/** The rows of the virtual list: per group a heading, a status row, then rows of up to `columns` items. */
export function buildDisplayRows(groups: ViewGroup[], grouped: boolean, columns: number): { rows: DisplayRow[]; items: ListItem[] } {
  const items: ListItem[] = [];
  const rows: DisplayRow[] = [];
  const total = groups.reduce((n, g) => n + g.items.length, 0);
  groups.forEach((group, groupIndex) => {
    if (total === 0 && !group.status) return;
    if (grouped) rows.push({ kind: "heading", group, groupIndex });
    if (grouped && group.status) rows.push({ kind: "status", group, groupIndex });
    const groupItems = group.items.map(toListItem).filter((i): i is ListItem => i !== null);
    for (let i = 0; i < groupItems.length; i += columns) {
      const slice = groupItems.slice(i, i + columns);
      rows.push({ kind: "items", items: slice, first: items.length, groupIndex });
      items.push(...slice);
    }
  });
  return { rows, items };
}

/** The identity text of a display row in the virtual list. */
export function rowIdentity(row: DisplayRow, index: number): string {
  const N = "\u0000";
  if (row.kind === "items") return index + N + row.items.map((i) => i.key).join(N);
  if (row.kind === "heading") return [index, "heading", row.group.title, row.group.meta ?? ""].join(N);
  const s = row.group.status!;
  return [index, "status", row.group.key ?? row.group.title, s.state, s.message ?? "", s.code ?? ""].join(N);
}

/** Key lists normalised to the order of the selectable items, without duplicates. */
export function normaliseKeys(keys: readonly string[], items: readonly ListItem[]): string[] {
  const wanted = new Set(keys);
  const out: string[] = [];
  for (const item of items) if (item.selectable && wanted.has(item.key) && !out.includes(item.key)) out.push(item.key);
  return out;
}

/** Tiles per row of the icon layout for an available width. */
export function iconColumnsFor(width: number, space6 = 32, space2 = 8, space1 = 4): number {
  return Math.max(1, Math.floor((width + space1) / (3 * space6 + space2 + space1)));
}
/** Cards per row of the grid layout. */
export function gridColumnsFor(width: number, cardWidth = 160, gap = 12): number {
  return Math.max(1, Math.floor((width + gap) / (cardWidth + gap)));
}

function cssPx(el: Element, name: string, fallback: number): number {
  const v = parseFloat(getComputedStyle(el).getPropertyValue(name));
  return Number.isFinite(v) && v > 0 ? v : fallback;
}

/** Number of icon tiles (or cards) per row of an element, kept current with a resize observer. */
function useColumns(ref: React.RefObject<HTMLElement | null>, layout: "rows" | "grid" | "icons", probe: React.RefObject<HTMLElement | null>): number {
  const [columns, setColumns] = useState(1);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || layout === "rows") {
      setColumns(1);
      return;
    }
    const measure = () => {
      const style = getComputedStyle(el);
      const width = el.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
      if (layout === "icons") setColumns(iconColumnsFor(width, cssPx(el, "--qv-space-6", 32), cssPx(el, "--qv-space-2", 8), cssPx(el, "--qv-space-1", 4)));
      else {
        const card = probe.current?.getBoundingClientRect().width || cssPx(el, "--qv-pane-min-size", 160);
        setColumns(gridColumnsFor(width, card, cssPx(el, "--qv-space-3", 12)));
      }
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref, layout, probe]);
  return columns;
}

interface Paging {
  state: "loading" | "ready" | "failed";
  source: string;
  id?: string;
  message?: string;
  retry?: boolean;
}

export function pagingOf(value: BindingValue): Paging | null {
  const more = (value as { more?: unknown }).more;
  if (!isPlainObject(more) || typeof more.source !== "string") return null;
  if (more.state !== "loading" && more.state !== "ready" && more.state !== "failed") return null;
  return {
    state: more.state,
    source: more.source,
    id: typeof more.id === "string" ? more.id : undefined,
    message: typeof more.message === "string" ? more.message : undefined,
    retry: more.retry === true,
  };
}

/** The paging row at the end of a collection: fetches the next page near the end, or offers "더 보기". */
export function LoadMoreRow(p: { paging: Paging | null; rowCount: number; lastRendered: number; session: WindowDataSession | null; visible: boolean; loading?: ReactNode; itemCount?: number }) {
  const itemCount = p.itemCount ?? p.rowCount;
  const inFlight = useRef(false);
  const requestedFor = useRef<number | null>(null);
  const loadingFrom = useRef<number | null>(null);
  const [stalled, setStalled] = useState(false);
  const paging = p.paging;
  const fetch = useCallback(() => {
    if (!paging || !p.session || inFlight.current) return;
    inFlight.current = true;
    const count = itemCount;
    requestedFor.current = count;
    void p.session.more(paging.source).then((came) => {
      inFlight.current = false;
      if (!came && requestedFor.current === count) requestedFor.current = null;
    });
  }, [paging, p.session, itemCount]);

  useEffect(() => {
    if (!paging) {
      loadingFrom.current = null;
      setStalled(false);
      requestedFor.current = null;
      return;
    }
    if (paging.state === "loading" && loadingFrom.current === null) loadingFrom.current = itemCount;
    if (paging.state === "ready" && loadingFrom.current !== null) {
      const grew = itemCount > loadingFrom.current;
      loadingFrom.current = null;
      setStalled(!grew);
      if (grew) requestedFor.current = null;
    }
  }, [paging, itemCount]);

  useEffect(() => {
    if (!paging || paging.state !== "ready" || !p.visible || stalled) return;
    if (p.lastRendered < p.rowCount - 6) return;
    if (requestedFor.current === itemCount) return;
    fetch();
  }, [paging, p.visible, stalled, p.lastRendered, p.rowCount, itemCount, fetch]);

  if (!paging) return null;
  let content: ReactNode = null;
  if (paging.state === "loading") content = p.loading ?? <DataSkeleton compact />;
  else if (paging.state === "failed") {
    content = (
      <DataStateView
        compact
        value={{ status: "failed", message: paging.message ?? "", id: paging.id }}
        onRetry={paging.retry ? () => fetch() : undefined}
      />
    );
  } else if (stalled)
    content = (
      <Button
        onClick={() => {
          setStalled(false);
          fetch();
        }}
      >
        더 보기
      </Button>
    );
  if (!content) return null;
  return <div className="qv-load-more">{content}</div>;
}

export function IconTile(p: { icon: ReactNode; name: string; label?: string; selected?: boolean; badge?: number; dot?: boolean; tone?: string; className?: string; rootProps?: Record<string, unknown> }) {
  const badge = p.badge ?? 0;
  const label = (p.label ?? p.name) + (badge >= 1 ? ", 알림 " + badge + "개" : "");
  return (
    <button type="button" {...p.rootProps} className={cx("qv-icon-tile", p.selected && "is-selected", p.className)} aria-label={label}>
      <span className="qv-icon-tile-icon">
        {p.icon}
        {badge >= 1 ? <CountBadge count={badge} /> : p.dot ? <CountBadge count={0} dot tone={p.tone} /> : null}
      </span>
      <span className="qv-icon-tile-name">{p.name}</span>
    </button>
  );
}

export function IconGridSkeleton({ count, status = true }: { count: number; status?: boolean }) {
  return (
    <div className="qv-icon-grid qv-icon-skeleton-grid" role={status ? "status" : undefined} aria-label={status ? "불러오는 중" : undefined} aria-hidden={status ? undefined : true}>
      {Array.from({ length: count }, (_, i) => (
        <span key={i} className="qv-icon-tile is-skeleton" />
      ))}
    </div>
  );
}

function ListSkeleton({ layout, grouped, columns }: { layout: "rows" | "grid" | "icons"; grouped: boolean; columns: number }) {
  return (
    <div className={cx("qv-data-view qv-list is-loading", layout === "grid" && "is-grid", layout === "icons" && "is-icons")} role="status" aria-label="불러오는 중">
      {grouped ? <div className="qv-view-group is-skeleton" aria-hidden="true" /> : null}
      {layout === "icons" ? (
        <IconGridSkeleton count={columns * 2} status={false} />
      ) : (
        Array.from({ length: layout === "grid" ? 12 : 8 }, (_, i) => <div key={i} className={layout === "grid" ? "qv-list-card is-skeleton" : "qv-list-row is-skeleton"} aria-hidden="true" />)
      )}
    </div>
  );
}


/** Hides badges from the last to the first, then the meta, then lets the content shrink, until the row fits. */
export function fitBadges(row: HTMLElement): void {
  const badgeBox = row.querySelector<HTMLElement>(":scope > .qv-view-badges");
  const badges = badgeBox ? [...badgeBox.querySelectorAll<HTMLElement>(".qv-badge")] : [];
  const meta = row.querySelector<HTMLElement>(":scope > .qv-view-meta");
  const content = row.querySelector<HTMLElement>(":scope > .qv-list-content");
  for (const b of badges) b.style.removeProperty("display");
  badgeBox?.style.removeProperty("display");
  meta?.style.removeProperty("display");
  content?.style.removeProperty("min-width");
  const style = getComputedStyle(row);
  const inner = row.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
  const gap = parseFloat(style.columnGap || "0") || 0;
  const fits = () => {
    const visible = [...row.children].filter((c) => (c as HTMLElement).style.display !== "none" && (c as HTMLElement).offsetParent !== null) as HTMLElement[];
    const width = visible.reduce((w, c) => w + c.getBoundingClientRect().width, 0) + gap * Math.max(0, visible.length - 1);
    return width <= inner + 0.5;
  };
  for (let i = badges.length - 1; i >= 0 && !fits(); i--) {
    badges[i].style.display = "none";
    if (i === 0 && badgeBox) badgeBox.style.display = "none";
  }
  if (!fits() && meta) meta.style.display = "none";
  if (!fits() && content) content.style.minWidth = "0";
}

const badgeObservers = new WeakMap<HTMLElement, ResizeObserver>();
/** Ref callback of a row with badges: fits them now and whenever the row resizes. */
function observeBadges(el: HTMLElement | null): void {
  if (!el || badgeObservers.has(el) || typeof ResizeObserver === "undefined") return;
  const ro = new ResizeObserver(() => {
    if (!el.isConnected) {
      ro.disconnect();
      return;
    }
    fitBadges(el);
  });
  ro.observe(el);
  badgeObservers.set(el, ro);
}

interface Pending {
  keys: string[];
  item: ListItem | null;
  activate?: string;
  select?: false;
}

const ESTIMATES = { grid: 220, icons: 120, rows: 40 } as const;

export function ListBlock({ block, pointer }: KindProps<"list">) {
  const attrs = useBlockAttributes();
  const items = useBinding(pointer + "/items", block.items);
  const layout = block.layout === "grid" ? "grid" : block.layout === "icons" ? "icons" : "rows";
  if (items.status !== "ready") {
    return (
      <div {...attrs} className="qv-list-state">
        <DataStateView value={items} loading={<ListSkeleton layout={layout} grouped={block.grouped === true} columns={4} />} />
      </div>
    );
  }
  const paging = pagingOf(items);
  if ((items.value === null || items.value === undefined) && !paging) return <div {...attrs} className="qv-list-state" />;
  return <ListView block={block} pointer={pointer} attrs={attrs} value={items.value} paging={paging} layout={layout} />;
}

interface ListChoiceContext {
  down: React.RefObject<EventTarget | null>;
  input: ReturnType<typeof useInputValue<Pending>>;
  disabled: boolean;
  multiple: boolean;
  hasActivate: boolean;
  hasSelect: boolean;
  shownKeys: string[];
  anchor: React.RefObject<string | null>;
  focusAtMouseDown: React.RefObject<string | null>;
  items: ListItem[];
  roving: ReturnType<typeof useRovingFocus>;
  lastClicked: React.RefObject<{ key: string; current: unknown } | null>;
  currentB: BindingValue;
  session: WindowDataSession;
  pointer: string;
  scrollRef: React.RefObject<HTMLDivElement | null>;
  setPreview: (p: PreviewRequest | null) => void;
  block: BlockOf<"list">;
  currentKey: string | null;
  selectableKeys: string[];
  columns: number;
}

/**
 * Choosing in a list: a click or key selects (Ctrl toggles and Shift extends a multiple selection from its
 * anchor), activates, or opens an item's picture; arrow keys move the selection where the list selects on focus.
 */
function listChoice(c: ListChoiceContext) {
  const { down, input, disabled, multiple, hasActivate, hasSelect, shownKeys, anchor, focusAtMouseDown, items, roving, lastClicked, currentB, session, pointer, scrollRef, setPreview, block, currentKey, selectableKeys, columns } = c;
  const commit = (p: Pending, coalesce = false) => {
    input.change(p);
    void input.send(p, coalesce).then(() => input.finish(true));
  };

  const choose = (item: ListItem, index: number, e: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; detail?: number; key?: string }) => {
    if (disabled) return;
    const ctrl = e.ctrlKey || e.metaKey;
    const activating = !ctrl && !e.shiftKey && (e.key === "Enter" || e.key === " " || (e.detail ?? 1) <= 1);
    if (!e.key && (e.detail ?? 1) >= 2 && !ctrl && !e.shiftKey && (multiple || !item.selectable)) return;
    if (!item.selectable) {
      if (ctrl || e.shiftKey) {
        if (!e.key) return;
      }
      if (hasActivate && (activating || e.key)) commit({ keys: shownKeys, item, select: false, activate: item.key });
      return;
    }
    if (multiple) {
      let keys: string[];
      let pendingItem: ListItem | null = item;
      if (e.shiftKey) {
        const from = anchor.current ?? focusAtMouseDown.current ?? items[roving.focusedIndex]?.key ?? item.key;
        keys = normaliseKeys(rangeBetween(items.map((i) => i.key), from, item.key), items);
      } else if (ctrl) {
        keys = normaliseKeys(toggleInList(shownKeys, item.key), items);
        if (!keys.includes(item.key)) pendingItem = items.find((i) => i.key === keys[keys.length - 1]) ?? null;
        anchor.current = item.key;
      } else {
        keys = [item.key];
        anchor.current = item.key;
      }
      lastClicked.current = { key: item.key, current: currentB.status === "ready" ? currentB.value : undefined };
      const p: Pending = { keys, item: pendingItem };
      if (activating && hasActivate && !ctrl && !e.shiftKey) p.activate = item.key;
      commit(p);
      return;
    }
    if (hasSelect) {
      if (hasActivate) commit({ keys: [item.key], item, activate: activating ? item.key : undefined });
      else {
        input.change({ keys: [item.key], item });
        void session.act(pointer + "/on_select", item.key, item.raw, undefined, undefined, { input: true }).then(() => input.finish(true));
      }
      return;
    }
    if (activating && hasActivate) void session.act(pointer + "/on_activate", item.key, item.raw, undefined, undefined, { input: true });
    else if (activating && !hasActivate && item.image !== undefined) {
      const trigger = scrollRef.current?.querySelector<HTMLElement>(`[data-focus-index="${index}"]`) ?? null;
      setPreview({ source: { kind: "media", media: item.image }, name: item.title, trigger });
    }
  };

  const onMove = (index: number, e: KeyboardEvent) => {
    if (!hasSelect || disabled) return;
    const item = items[index];
    if (!item) return;
    if (multiple) {
      if (e.shiftKey) {
        const from = anchor.current ?? items[roving.focusedIndex]?.key ?? item.key;
        if (anchor.current === null) anchor.current = from;
        const keys = normaliseKeys(rangeBetween(items.map((i) => i.key), from, item.key), items);
        const named = item.selectable ? item : items.find((i) => i.key === currentKey) ?? null;
        commit({ keys, item: named }, true);
      } else if (item.selectable) {
        anchor.current = item.key;
        commit({ keys: [item.key], item }, true);
      }
    } else if (block.select_on_focus === true && item.selectable) commit({ keys: [item.key], item }, true);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const index = roving.focusedIndex;
    if (index < 0) return;
    // Enter and Space on a remove button press that button
    if ((e.key === "Enter" || e.key === " ") && e.target instanceof Element && e.target.closest(".qv-list-remove")) return;
    if (multiple && !disabled) {
      if (e.key === " ") {
        e.preventDefault();
        choose(items[index], index, { ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, key: " " });
        return;
      }
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "a") {
        e.preventDefault();
        const keys = normaliseKeys(selectableKeys, items);
        const focused = items[index];
        commit({ keys, item: focused && keys.includes(focused.key) ? focused : items.find((i) => i.selectable) ?? null });
        return;
      }
      if (e.key === "Escape" && shownKeys.length > 0) {
        e.preventDefault();
        e.stopPropagation();
        commit({ keys: [], item: null });
        return;
      }
    }
    if (!multiple && e.key === " " && !disabled) {
      e.preventDefault();
      choose(items[index], index, { ctrlKey: false, metaKey: false, shiftKey: false, key: " " });
      return;
    }
    roving.keyDown(e, index, (i) => choose(items[i], i, { ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, key: "Enter" }), columns, onMove);
  };
  // a press and release on the list's empty space clears a multiple selection
  const onEmptyDown = (e: MouseEvent) => {
    down.current = e.target;
    focusAtMouseDown.current = items[roving.focusedIndex]?.key ?? null;
  };
  const onEmptyUp = (e: MouseEvent) => {
    const t = e.target as HTMLElement;
    const onEmpty = !t.closest("[data-row-key], button, input, textarea, select");
    if (!multiple || disabled || !onEmpty) return;
    const i = roving.focusedIndex;
    if (i >= 0) (scrollRef.current?.querySelector(`[data-focus-index="${i}"]`) as HTMLElement | null)?.focus({ preventScroll: true });
    if (down.current === e.target && shownKeys.length > 0) {
      anchor.current = null;
      commit({ keys: [], item: null });
    }
  };
  return { commit, choose, onKeyDown, onEmptyDown, onEmptyUp };
}

interface ListCellContext {
  selectedSet: Set<string>;
  roving: ReturnType<typeof useRovingFocus>;
  removable: boolean;
  items: ListItem[];
  rowReadOnly: (item: ListItem) => boolean;
  focusAtMouseDown: React.RefObject<string | null>;
  choose: ReturnType<typeof listChoice>["choose"];
  disabled: boolean;
  menu: ReturnType<typeof useItemMenu>;
  layout: "rows" | "grid" | "icons";
  block: BlockOf<"list">;
  multiple: boolean;
  currentKey: string | null;
  session: WindowDataSession;
  pointer: string;
}

/** One item of the list as a row, a card or an icon tile, with its remove button when the list removes items. */
function listItemCell(c: ListCellContext, item: ListItem, index: number) {
  const { selectedSet, roving, removable, items, rowReadOnly, focusAtMouseDown, choose, disabled, menu, layout, block, multiple, currentKey, session, pointer } = c;
  const selected = selectedSet.has(item.key) && item.selectable;
  const focused = index === roving.focusedIndex;
  const common = {
    role: removable ? "button" : "option",
    "aria-setsize": removable ? undefined : items.length,
    "aria-posinset": removable ? undefined : index + 1,
    "aria-selected": removable || !item.selectable ? undefined : selected,
    "aria-pressed": removable ? selected : undefined,
    "aria-label": item.title,
    "data-row-key": item.key,
    "data-qv-comment-key": removable ? undefined : JSON.stringify(item.key),
    "data-focus-index": index,
    "data-qv-share-readonly": rowReadOnly(item) ? "true" : undefined,
    tabIndex: focused ? 0 : -1,
    onMouseDown: () => {
      focusAtMouseDown.current = items[roving.focusedIndex]?.key ?? null;
    },
    onClick: (e: MouseEvent) => {
      roving.setFocus(index);
      choose(item, index, e);
    },
    onFocus: () => {
      if (roving.focusedIndex !== index) roving.setFocus(index);
    },
    onContextMenu: (e: MouseEvent<HTMLElement>) => {
      if (disabled || e.defaultPrevented) return;
      e.preventDefault();
      roving.setFocus(index);
      menu.open(e, e.currentTarget, item.raw, item.key, "제목 복사", item.title);
    },
  };
  const named = item.icon ? <NamedIcon name={item.icon} size={layout === "icons" ? "tile" : "inline"} /> : null;
  const lead =
    item.image !== undefined ? (
      layout === "icons" ? (
        <MediaThumbnail media={item.image} icon fallback={named ?? undefined} />
      ) : (
        <MediaThumbnail media={item.image} className={cx("qv-list-lead-thumb", block.image_shape === "circle" && "is-circle")} />
      )
    ) : (
      named
    );
  const dot = item.dot ? <span className={cx("qv-list-dot", "tone-" + item.dot)} aria-hidden="true" /> : null;
  let body: ReactNode;
  if (layout === "icons") {
    body = (
      <IconTile
        icon={lead ?? <FileText size={ICON_SIZES.tile} strokeWidth={1.5} aria-hidden="true" />}
        name={item.title}
        selected={selected}
        dot={!!item.dot}
        tone={item.dot}
        rootProps={{ ...common, className: undefined }}
      />
    );
    return <div key={item.key} className="qv-list-icon-cell">{body}</div>;
  }
  if (layout === "grid") {
    body = (
      <div {...common} className={cx("qv-list-card", selected && "is-selected", multiple && currentKey === item.key && "is-current")}>
        {item.image !== undefined ? (
          <MediaThumbnail media={item.image} className={cx("qv-list-card-image", block.image_shape === "circle" && "is-circle")} />
        ) : (
          <div className="qv-media-thumbnail">{named}</div>
        )}
        <div className="qv-list-content">
          <span className="qv-list-title">
            {item.title}
            {dot}
          </span>
          {item.subtitle ? <span className="qv-list-subtitle">{item.subtitle}</span> : null}
        </div>
        {item.meta ? <span className="qv-view-meta">{item.meta}</span> : null}
        <ViewBadges values={item.badges} />
      </div>
    );
  } else {
    body = (
      <div {...common} ref={item.badges !== undefined ? observeBadges : undefined} className={cx("qv-list-row", selected && "is-selected", focused && "is-focused")}>
        {lead && dot ? (
          <span className="qv-list-lead">
            {lead}
            {dot}
          </span>
        ) : (
          lead ?? (item.color ? <span className="qv-list-color" style={{ background: item.color }} aria-hidden="true" /> : null)
        )}
        <span className="qv-list-content">
          <span className="qv-list-title qv-list-row-title">
            {item.title}
            {!lead ? dot : null}
          </span>
          {item.subtitle ? <span className="qv-list-subtitle qv-list-row-subtitle">{item.subtitle}</span> : null}
        </span>
        <ViewBadges values={item.badges} />
        {item.meta ? <span className="qv-view-meta qv-list-row-meta">{item.meta}</span> : null}
      </div>
    );
  }
  if (!removable) return <div key={item.key} className="qv-list-cell">{body}</div>;
  return (
    <div
      key={item.key}
      role="listitem"
      className={cx("qv-list-item", layout === "grid" && "is-grid", selected && "is-selected", disabled && "is-disabled")}
      data-qv-comment-key={JSON.stringify(item.key)}
      data-list-index={index}
    >
      {body}
      <IconButton className="qv-list-remove" aria-label={item.title + " 빼기"} disabled={disabled} onClick={() => !disabled && void session.act(pointer + "/on_remove", item.key, item.raw, undefined, undefined, { input: true })}>
        <X size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
      </IconButton>
    </div>
  );
}

/** A group's loading, empty or failed state, with the group action the app offers for it. */
function GroupStatusRow({ group, actions, disabled, session, pointer }: { group: ViewGroup; actions: unknown; disabled: boolean; session: WindowDataSession; pointer: string }) {
  const groupActions = Array.isArray(actions) ? actions : [];
  const s = group.status!;
  const actionIndex = group.action !== undefined ? groupActions.findIndex((a) => isPlainObject(a) && a.key === group.action) : -1;
  const entry = actionIndex >= 0 ? (groupActions[actionIndex] as Record<string, unknown>) : null;
  return (
    <div className="qv-load-more qv-list-group-row" data-row-key={group.key ?? group.title}>
      {s.state === "loading" ? <DataSkeleton compact /> : null}
      {s.state === "empty" ? <span className="qv-view-meta">{s.message ?? "없음"}</span> : null}
      {s.state === "error" ? (
        <span className="qv-data-state-compact" role="alert">
          {s.message ?? ""} {s.code ? <code className="qv-error-id">{s.code}</code> : null}
        </span>
      ) : null}
      {entry ? (
        <Button
          disabled={disabled}
          onClick={() =>
            void session.act(pointer + "/group_actions/" + actionIndex + "/on_click", group.action, group.original, undefined, {
              item: group.original,
              key: group.key ?? group.title,
              index: 0,
              instance: "group:" + (group.key ?? group.title),
            })
          }
        >
          {typeof entry.label === "string" ? entry.label : ""}
        </Button>
      ) : null}
    </div>
  );
}

function ListView({ block, pointer, attrs, value, paging, layout }: { block: BlockOf<"list">; pointer: string; attrs: Record<string, string>; value: unknown; paging: Paging | null; layout: "rows" | "grid" | "icons" }) {
  const session = useWindowData();
  const selectedB = useBinding(pointer + "/selected", block.selected);
  const currentB = useBinding(pointer + "/current", block.current);
  const disabledB = useBinding(pointer + "/disabled", block.disabled);
  const grouped = block.grouped === true;
  const multiple = block.selection === "multiple";
  const disabled = disabledB.status === "ready" && disabledB.value === true;
  const removable = block.on_remove !== undefined;
  const hasSelect = block.on_select !== undefined;
  const hasActivate = block.on_activate !== undefined;
  const hasMenu = Array.isArray(block.item_menu) && block.item_menu.length > 0;
  const menu = useItemMenu(block.item_menu, pointer, false);
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const probeRef = useRef<HTMLSpanElement | null>(null);
  const columns = useColumns(scrollRef, layout, probeRef);

  const groups = useMemo(() => normalizeGroupsWithStatus(value, grouped, isListItem), [value, grouped]);
  const { rows, items } = useMemo(() => buildDisplayRows(groups, grouped, columns), [groups, grouped, columns]);
  const rowTexts = useMemo(() => rows.map(rowIdentity), [rows]);
  const rowKeys = useMemo(() => rows.map((r) => (r.kind === "items" ? r.items.map((i) => i.key) : [])), [rows]);
  const itemRowOf = useMemo(() => {
    const map: number[] = [];
    rows.forEach((r, ri) => {
      if (r.kind === "items") r.items.forEach((_, k) => (map[r.first + k] = ri));
    });
    return map;
  }, [rows]);
  const selectableKeys = useMemo(() => items.filter((i) => i.selectable).map((i) => i.key), [items]);

  // selection as bound
  const boundKeys = useMemo(() => {
    if (selectedB.status !== "ready") return [] as string[];
    const v = selectedB.value;
    if (multiple) return normaliseKeys(Array.isArray(v) ? v.filter((k): k is string => typeof k === "string") : [], items);
    return typeof v === "string" ? [v] : [];
  }, [selectedB, multiple, items]);

  const input = useInputValue<Pending>({ keys: boundKeys, item: null }, pointer, {
    sendOnChange: false,
    dispatch: async (p) => {
      if (p.select !== false && hasSelect) {
        const ok = await session.act(pointer + "/on_select", multiple ? p.keys : p.keys[0] ?? null, p.item?.raw, undefined, undefined, { input: true });
        if (!ok) return false;
      }
      if (p.activate !== undefined && hasActivate) {
        const item = items.find((i) => i.key === p.activate);
        return session.act(pointer + "/on_activate", p.activate, item?.raw, undefined, undefined, { input: true });
      }
      return true;
    },
  });
  const shownKeys = input.value.keys;
  const selectedSet = useMemo(() => new Set(shownKeys), [shownKeys]);
  const anchor = useRef<string | null>(null);
  const lastClicked = useRef<{ key: string; current: unknown } | null>(null);
  const focusAtMouseDown = useRef<string | null>(null);

  const sending = input.isSending();
  const currentKey = useMemo(() => {
    if (!multiple) return null;
    const lc = lastClicked.current;
    if (lc && (sending || (currentB.status === "ready" && currentB.value === lc.current))) return lc.key;
    if (currentB.status === "ready" && typeof currentB.value === "string" && selectedSet.has(currentB.value) && selectableKeys.includes(currentB.value)) return currentB.value;
    for (let i = shownKeys.length - 1; i >= 0; i--) if (selectableKeys.includes(shownKeys[i])) return shownKeys[i];
    return null;
  }, [multiple, currentB, selectedSet, selectableKeys, shownKeys, sending]);

  const focusRows = useMemo(() => items.map((i) => ({ key: i.key })), [items]);
  const singleSelected = !multiple ? shownKeys[0] ?? null : currentKey;
  const [headingHeight, setHeadingHeight] = useState(0);
  const focusedRef = useRef(-1);
  const { containerRef, engine, resizeAnchorRef } = useVirtualRows({
    count: rows.length,
    estimateSize: ESTIMATES[layout],
    scrollRef,
    rowKeys,
    rowKeyTexts: rowTexts,
    scrollPaddingStart: grouped ? headingHeight : 0,
    rangeExtractor: mountedRange(focusedRef.current >= 0 ? itemRowOf[focusedRef.current] ?? -1 : -1),
  });
  const indexMapping = useCallback((i: number) => itemRowOf[i] ?? 0, [itemRowOf]);
  const roving = useRovingFocus({ rows: focusRows, selectedKey: singleSelected, containerRef, engine, indexMapping });
  focusedRef.current = roving.focusedIndex;
  const selIndex = singleSelected !== null ? items.findIndex((i) => i.key === singleSelected) : -1;
  resizeAnchorRef.current = selIndex >= 0 ? itemRowOf[selIndex] ?? null : null;
  useScrollbarStabilizer(scrollRef, layout === "grid", items.length);

  // the current item moved from outside: focus follows and scrolls into view
  const lastCurrent = useRef<unknown>(currentB.status === "ready" ? currentB.value : undefined);
  const { setFocus } = roving;
  useEffect(() => {
    if (!multiple || currentB.status !== "ready") return;
    const v = currentB.value;
    if (v === lastCurrent.current) return;
    lastCurrent.current = v;
    if (lastClicked.current && lastClicked.current.key === v) return;
    const i = items.findIndex((it) => it.key === v);
    if (i >= 0) setFocus(i);
  }, [currentB, multiple, items, setFocus]);

  const down = useRef<EventTarget | null>(null);
  const { choose, onKeyDown, onEmptyDown, onEmptyUp } = listChoice({ down, input, disabled, multiple, hasActivate, hasSelect, shownKeys, anchor, focusAtMouseDown, items, roving, lastClicked, currentB, session, pointer, scrollRef, setPreview, block, currentKey, selectableKeys, columns });


  const virtualItems = engine.getVirtualItems();
  const lastRendered = virtualItems.length ? virtualItems[virtualItems.length - 1].index : -1;
  const rowReadOnly = (item: ListItem) => disabled || (!hasSelect && !hasActivate && !removable && !hasMenu && item.image === undefined);

  // the sticky heading: the group of the first visible row when that is not the first row
  const firstVisible = engine.getVirtualItemForOffset(engine.getScrollOffset());
  const stickyGroup = grouped && firstVisible && firstVisible.index > 0 ? rows[firstVisible.index]?.groupIndex : undefined;
  const headingMeasure = useCallback((el: HTMLDivElement | null) => {
    if (el) setHeadingHeight(el.getBoundingClientRect().height);
  }, []);

  if (items.length === 0 && !paging && !rows.some((r) => r.kind === "status")) {
    return (
      <div {...attrs} className="qv-data-view qv-list is-empty">
        <NoItems />
      </div>
    );
  }

  const widthStep = block.item_width ?? null;
  const cells: ListCellContext = { selectedSet, roving, removable, items, rowReadOnly, focusAtMouseDown, choose, disabled, menu, layout, block, multiple, currentKey, session, pointer };
  const itemCell = (item: ListItem, index: number) => listItemCell(cells, item, index);


  return (
    <>
      <div
        {...attrs}
        ref={(el) => {
          scrollRef.current = el;
        }}
        className={cx("qv-data-view qv-list is-virtual", layout === "grid" && "is-grid", layout === "icons" && "is-icons", disabled && "is-disabled")}
        role={removable ? "list" : "listbox"}
        aria-multiselectable={multiple && !removable ? true : undefined}
        aria-disabled={disabled || undefined}
        style={widthStep ? { ["--qv-list-grid-width" as string]: `var(--qv-repeat-grid-item-width-${widthStep})` } : undefined}
        onKeyDown={onKeyDown}
        onMouseDown={onEmptyDown}
        onMouseUp={onEmptyUp}
        onContextMenu={(e) => {
          if (disabled) e.preventDefault();
        }}
      >
        {widthStep ? <span ref={probeRef} className="qv-list-width-probe" aria-hidden="true" style={{ position: "absolute", height: 0, width: `var(--qv-repeat-grid-item-width-${widthStep})`, visibility: "hidden" }} /> : null}
        {stickyGroup !== undefined && groups[stickyGroup] ? (
          <div className="qv-view-sticky" aria-hidden="true">
            <ViewGroupHeader title={groups[stickyGroup].title} meta={groups[stickyGroup].meta} />
          </div>
        ) : null}
        <VirtualSpacer engine={engine}>
          {virtualItems.map((v) => {
            const row = rows[v.index];
            if (!row) return null;
            return (
              <div
                key={v.key}
                data-index={v.index}
                ref={engine.measureElement}
                className={cx("qv-virtual-row", row.kind === "items" && layout !== "rows" && (layout === "grid" ? "qv-list-grid-row" : "qv-list-icon-row"))}
                style={{
                  position: "absolute",
                  top: 0,
                  left: 0,
                  width: "100%",
                  transform: `translateY(${v.start}px)`,
                  ...(row.kind === "items" && layout === "icons" ? { display: "grid", gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` } : null),
                  ...(row.kind === "items" && layout === "grid" ? { display: "grid", gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gap: "var(--qv-space-3)" } : null),
                }}
              >
                {row.kind === "heading" ? (
                  <div ref={v.index === 0 ? headingMeasure : undefined}>
                    <ViewGroupHeader title={row.group.title} meta={row.group.meta} />
                  </div>
                ) : row.kind === "status" ? (
                  <GroupStatusRow group={row.group} actions={block.group_actions} disabled={disabled} session={session} pointer={pointer} />
                ) : (
                  row.items.map((item, k) => itemCell(item, row.first + k))
                )}
              </div>
            );
          })}
        </VirtualSpacer>
        <LoadMoreRow paging={paging} rowCount={rows.length} lastRendered={lastRendered} session={session} visible itemCount={items.length} />
      </div>
      {menu.dialog}
      {preview ? <AttachmentViewer request={preview} onClose={() => setPreview(null)} /> : null}
    </>
  );
}

export const LIST_KIND: BlockKind<"list"> = { type: "list", component: ListBlock, label: "목록", picker: (block) => block.layout === "grid", pickerWhenFilling: true };
