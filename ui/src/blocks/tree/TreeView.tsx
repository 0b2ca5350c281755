// The page's one tree control: visible rows of nested nodes drawn as virtual rows of a fixed height, with the
// tree keyboard model, single and multiple selection, check boxes, content rows and an action row at the end.
import { FileText } from "lucide-react";
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent, type ReactNode, type RefObject } from "react";
import { buildError } from "../../runtime/errors";
import { steerFocus } from "../../runtime/focus";
import { cx } from "../../widgets/Controls";
import { ChevronIcon, CheckIcon } from "../views/DataView";
import { ICON_SIZES } from "../../widgets/icons";
import { mountedRange, rangeBetween, useVirtualRows, VirtualSpacer } from "../../widgets/virtualRows";
import "../../styles/data-views.css";
import { deletionTargets, END_ACTION_ID, flattenTree, isSelectableRow, isTreeItem, type TreeNode, type TreeRow } from "./treeModel";

export interface TreeFocusController {
  row(id: string | null, wait?: boolean, select?: boolean): void;
  visibleRow(id: string | null): void;
  rows(ids: string[]): TreeRow[];
  deletionTargets(row: TreeRow, deleted?: string[]): Array<string | null>;
  afterDelete(targets: Array<string | null>): void;
}

export interface TreeViewProps {
  rootProps?: Record<string, unknown>;
  commentKey?: (row: TreeRow) => unknown;
  nodes: TreeNode[];
  expanded: ReadonlySet<string>;
  selectedId?: string | null;
  label: string;
  className?: string;
  empty?: ReactNode;
  endAction?: { label: string; leading?: ReactNode; onActivate: () => void };
  onExpandedChange?: (id: string, expanded: boolean) => void;
  onActivate?: (row: TreeRow, details: { source: "click" | "enter"; element: HTMLElement; clickCount?: number }) => void;
  onCheck?: (row: TreeRow) => void;
  onContextMenu?: (row: TreeRow | null, anchor: HTMLElement, x: number, y: number, controller: TreeFocusController, event: MouseEvent) => void;
  onCommandKey?: (row: TreeRow | null, event: KeyboardEvent, controller: TreeFocusController) => boolean;
  onDoubleClick?: (row: TreeRow, element: HTMLElement) => void;
  menuTargetId?: string | null;
  onFocusController?: (controller: TreeFocusController) => void;
  selection?: string[];
  onSelectionChange?: (ids: string[]) => void;
  drag?: TreeDrag;
  /** The empty content is itself where things are dropped (then the tree does not mark itself). */
  emptyIsDropTarget?: boolean;
}

/** Drag and drop as the owner runs it: rows are resolved here, the rules and the hover state are the owner's. */
export interface TreeDrag {
  enabled: boolean;
  /** Where the drop would go: a row, null for the tree itself, undefined while nothing is hovered. */
  target?: string | null;
  hovered?: string | null;
  valid: boolean;
  position?: string;
  onStart(row: TreeRow, event: DragEvent): void;
  onOver(row: TreeRow | null, event: DragEvent): void;
  onDrop(row: TreeRow | null, event: DragEvent): void;
  onEnd(event: DragEvent): void;
  onLeave(event: DragEvent): void;
}

/** A text inside a double-quoted attribute selector. */
const cssString = (text: string) => text.replace(/["\\]/g, "\\$&");

/**
 * How far a scroller must scroll for a row to show whole above its bottom padding: 0 when it does; never so
 * far that the row's top leaves the view.
 */
export function revealScroll(row: { top: number; bottom: number }, view: { top: number; bottom: number }, paddingBottom: number): number {
  const below = row.bottom + paddingBottom - view.bottom;
  if (below > 0) return Math.min(below, row.top - view.top);
  return row.top < view.top ? row.top - view.top : 0;
}

function rowHeight(): number {
  const v = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--qv-control-height"));
  if (!Number.isFinite(v) || v <= 0) throw buildError("SHELL_TREE_CONTROL_HEIGHT_MISSING");
  return v;
}

interface TreeKeyContext {
  p: TreeViewProps;
  rows: TreeRow[];
  items: TreeRow[];
  selectable: string[];
  multi: boolean;
  focusRow: string | null;
  anchor: RefObject<string | null>;
  scrollRef: RefObject<HTMLDivElement | null>;
  setSelection: (ids: string[]) => void;
  moveFocus: (id: string) => void;
  activate: (row: TreeRow, source: "click" | "enter", element: HTMLElement) => void;
  controller: TreeFocusController;
}

/** The tree's keys: moving (Shift extends a multiple selection from its anchor), opening and closing rows, checking, activating, and the owner's command keys. */
function treeKeyHandlers(c: TreeKeyContext) {
  const { p, rows, items, selectable, multi, focusRow, anchor, scrollRef, setSelection, moveFocus, activate, controller } = c;
  const moveTo = (target: TreeRow, e: KeyboardEvent) => {
    if (multi) {
      if (e.shiftKey) {
        const from = anchor.current ?? focusRow ?? target.id;
        if (anchor.current === null) anchor.current = from;
        const list = [...selectable, ...(p.endAction ? [END_ACTION_ID] : [])];
        setSelection(rangeBetween(list, from, target.id).filter((id) => id !== END_ACTION_ID));
      } else if (target.id !== END_ACTION_ID && isSelectableRow(target)) {
        anchor.current = target.id;
        setSelection([target.id]);
      }
    }
    moveFocus(target.id);
  };

  const onRowKey = (e: KeyboardEvent, row: TreeRow) => {
    const ctrl = e.ctrlKey || e.metaKey;
    const i = items.indexOf(row);
    let handled = true;
    if (ctrl && e.key.toLowerCase() === "a" && multi) setSelection(selectable);
    else if (e.key === "Home" && items.length) moveTo(items[0], e);
    else if (e.key === "End" && items.length) moveTo(items[items.length - 1], e);
    else if (e.key === "ArrowDown" && i < items.length - 1) moveTo(items[i + 1], e);
    else if (e.key === "ArrowUp" && i > 0) moveTo(items[i - 1], e);
    else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      /* at the edge */
    } else if (e.key === "ArrowRight" && row.hasChildren) {
      if (!row.expanded) p.onExpandedChange?.(row.id, true);
      else {
        const next = rows[rows.indexOf(row) + 1];
        if (next && next.parentId === row.id && isTreeItem(next)) moveFocus(next.id);
      }
    } else if (e.key === "ArrowLeft" && (row.expanded || row.parentId)) {
      if (row.expanded) p.onExpandedChange?.(row.id, false);
      else if (row.parentId) moveFocus(row.parentId);
    } else if (e.key === " " && row.node.checked !== undefined) p.onCheck?.(row);
    else if (e.key === "Enter") activate(row, "enter", e.currentTarget as HTMLElement);
    else handled = !!p.onCommandKey?.(row.id === END_ACTION_ID ? null : row, e, controller);
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  const onTreeKey = (e: KeyboardEvent) => {
    if (e.target !== scrollRef.current) return;
    const ctrl = e.ctrlKey || e.metaKey;
    let handled = true;
    if (ctrl && e.key.toLowerCase() === "a" && multi) setSelection(selectable);
    else if ((e.key === "ArrowDown" || e.key === "ArrowUp") && focusRow) moveTo(items.find((r) => r.id === focusRow)!, e);
    else if (e.key === "Home" && items.length) moveTo(items[0], e);
    else if (e.key === "End" && items.length) moveTo(items[items.length - 1], e);
    else handled = !!p.onCommandKey?.(null, e, controller);
    if (handled) e.preventDefault();
  };

  return { onRowKey, onTreeKey };
}

export function TreeView(p: TreeViewProps) {
  const [height] = useState(rowHeight);
  const { rows, hasImage, columnFlags } = useTreeRows(p.nodes, p.expanded, p.endAction);
  const items = useMemo(() => rows.filter(isTreeItem), [rows]);
  const selectable = useMemo(() => rows.filter(isSelectableRow).map((r) => r.id), [rows]);
  const multi = p.selection !== undefined;
  const selection = useMemo(() => (p.selection ?? []).filter((id) => selectable.includes(id)), [p.selection, selectable]);
  const anchor = useRef<string | null>(null);
  const [focusId, setFocusId] = useState<string | null>(null);
  const selectedRow = p.selectedId && selectable.includes(p.selectedId) ? p.selectedId : null;
  const focusRow = (focusId && items.some((r) => r.id === focusId) ? focusId : null) ?? selectedRow ?? items[0]?.id ?? null;
  const focusIndex = rows.findIndex((r) => r.id === focusRow);
  const interactiveIndex = rows.findIndex((r) => r.node.interactiveContent);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const rowKeys = useMemo(() => rows.map((r) => r.id), [rows]);
  const { engine } = useVirtualRows({ count: rows.length, estimateSize: height, scrollRef, rowKeyTexts: rowKeys, rangeExtractor: mountedRange(focusIndex, interactiveIndex) });

  const setSelection = (ids: string[]) => p.onSelectionChange?.(ids);

  const { controller, moveFocus, rowsRef, dropWaiting } = useTreeFocusController({ rows, engine, scrollRef, setFocusId, focusRow, select: (id) => multi && setSelection([id]) });

  // a new selected row is scrolled into view
  const lastSelected = useRef(selectedRow);
  useEffect(() => {
    if (selectedRow && selectedRow !== lastSelected.current) {
      const i = rows.findIndex((r) => r.id === selectedRow);
      if (i >= 0) engine.scrollToIndex(i, { align: "auto" });
    }
    lastSelected.current = selectedRow;
  }, [selectedRow, rows, engine]);

  useContentRowReveal(rows, engine, scrollRef, interactiveIndex, dropWaiting);

  const onFocusController = p.onFocusController;
  useEffect(() => onFocusController?.(controller), [controller, onFocusController]);

  const activate = (row: TreeRow, source: "click" | "enter", element: HTMLElement, clickCount?: number) => {
    if (row.id === END_ACTION_ID) {
      p.endAction?.onActivate();
      return;
    }
    p.onActivate?.(row, { source, element, clickCount });
  };

  const { onRowKey, onTreeKey } = treeKeyHandlers({ p, rows, items, selectable, multi, focusRow, anchor, scrollRef, setSelection, moveFocus, activate, controller });

  const onRowClick = (e: MouseEvent, row: TreeRow) => {
    if (row.id === END_ACTION_ID) {
      p.endAction?.onActivate();
      return;
    }
    const ctrl = e.ctrlKey || e.metaKey;
    setFocusId(row.id);
    if (multi && isSelectableRow(row)) {
      if (e.shiftKey) {
        setSelection(rangeBetween(selectable, anchor.current, row.id));
        return;
      }
      if (ctrl) {
        anchor.current = row.id;
        setSelection(selection.includes(row.id) ? selection.filter((x) => x !== row.id) : [...selection, row.id]);
        return;
      }
      anchor.current = row.id;
      setSelection([row.id]);
    } else if (multi && (e.shiftKey || ctrl)) {
      // a row that cannot be chosen (a folder among files) is neither added to the selection nor opened: the
      // rows chosen so far stay chosen
      return;
    }
    activate(row, "click", e.currentTarget as HTMLElement, e.detail);
  };

  const drag = p.drag?.enabled ? p.drag : null;
  const { dropAttrs, treeDropAttrs, dragHandlers } = treeDragBindings(drag, rows, rowsRef, scrollRef, !!p.emptyIsDropTarget);

  const virtual = engine.getVirtualItems();
  const emptyFocusable = rows.length === 0;
  return (
    <div
      {...p.rootProps}
      ref={(el) => {
        scrollRef.current = el;
      }}
      role="tree"
      aria-label={p.label}
      aria-rowcount={rows.length}
      aria-multiselectable={multi || undefined}
      tabIndex={emptyFocusable ? 0 : -1}
      className={cx("qv-data-view qv-data-tree qv-tree-scroll", hasImage.image && "has-image", hasImage.large && "has-large-image", p.className)}
      style={{ overflow: "auto", position: "relative" }}
      {...treeDropAttrs}
      {...dragHandlers}
      onKeyDown={onTreeKey}
      onClick={(e) => {
        const t = e.target as HTMLElement;
        if (t.closest("[data-tree-row], button, input, textarea, select, [contenteditable]")) return;
        anchor.current = null;
        if (multi) setSelection([]);
        scrollRef.current?.focus();
      }}
      onContextMenu={(e) => {
        const t = e.target as HTMLElement;
        const rowEl = t.closest<HTMLElement>("[data-tree-row]");
        if (rowEl && !rowEl.querySelector(".qv-file-tree-entry")) return;
        if (t.closest("input, textarea")) return;
        const row = rowEl ? rows.find((r) => r.id === rowEl.getAttribute("data-tree-row")) ?? null : null;
        if (!p.onContextMenu) return;
        e.preventDefault();
        p.onContextMenu(row && (isTreeItem(row) || row.node.data?.directoryPath) ? row : null, scrollRef.current!, e.clientX, e.clientY, controller, e);
      }}
    >
      <TreeColumnsContext.Provider value={columnFlags}>
        {emptyFocusable ? (
          p.empty ?? null
        ) : (
          <VirtualSpacer engine={engine}>
            {virtual.map((v) => {
              const row = rows[v.index];
              if (!row) return null;
              const n = row.node;
              const commentKey = p.commentKey ? p.commentKey(row) : n.commentKey ?? row.id;
              const style = { position: "absolute" as const, top: 0, left: 0, width: "100%", height, transform: `translateY(${v.start}px)`, paddingInlineStart: row.indent };
              if (n.content !== undefined) {
                return (
                  <div key={v.key} className="qv-tree-virtual-row" data-index={v.index} data-tree-row={row.id} data-qv-comment-key={JSON.stringify(commentKey)} style={{ ...style, height: undefined }} ref={engine.measureElement} {...dropAttrs(row.id)}>
                    <div className="qv-file-tree-entry">{n.content}</div>
                  </div>
                );
              }
              const multiSelected = multi && selection.includes(row.id);
              const selected = row.id === selectedRow;
              return (
                <div key={v.key} className="qv-tree-virtual-row" data-index={v.index} data-tree-row={row.id} data-qv-comment-key={JSON.stringify(commentKey)} style={style}>
                  <TreeItem
                    row={row}
                    index={v.index}
                    columns={iconColumns(row, columnFlags, { onCheck: () => p.onCheck?.(row), onToggle: () => p.onExpandedChange?.(row.id, !row.expanded) })}
                    selected={multi ? multiSelected : selected}
                    ariaSelected={multi ? multiSelected : n.ariaSelectable === false ? undefined : selected}
                    current={selected && !!n.currentOnSelection}
                    openFile={multi && multiSelected && selected && selection.length > 1}
                    focused={row.id === focusRow}
                    menuTarget={p.menuTargetId === row.id}
                    draggable={!!drag}
                    dropAttrs={dropAttrs(row.id)}
                    onClick={(e) => onRowClick(e, row)}
                    onDoubleClick={(e) => p.onDoubleClick?.(row, e.currentTarget)}
                    onKeyDown={(e) => onRowKey(e, row)}
                    onFocus={() => setFocusId(row.id)}
                    onContextMenu={(e) => {
                      if (!p.onContextMenu) return;
                      e.preventDefault();
                      e.stopPropagation();
                      if (multi && !selection.includes(row.id)) anchor.current = row.id;
                      p.onContextMenu(row.id === END_ACTION_ID ? null : row, e.currentTarget, e.clientX, e.clientY, controller, e);
                    }}
                  />
                </div>
              );
            })}
          </VirtualSpacer>
        )}
      </TreeColumnsContext.Provider>
    </div>
  );
}

/** Drag and drop: the row under the pointer (a tree row, or an empty folder's placeholder), else the tree, and the owner's drop state drawn on it. */
function treeDragBindings(drag: TreeDrag | null, rows: TreeRow[], rowsRef: RefObject<TreeRow[]>, scrollRef: RefObject<HTMLDivElement | null>, emptyIsDropTarget: boolean) {
  const dragRowOf = (e: DragEvent): TreeRow | null => {
    const el = (e.target as Element).closest?.<HTMLElement>("[data-tree-id], [data-tree-row]");
    if (!el || !scrollRef.current?.contains(el)) return null;
    const id = el.getAttribute("data-tree-id") ?? el.getAttribute("data-tree-row");
    const row = rowsRef.current.find((r) => r.id === id) ?? null;
    if (!row) return null;
    if (row.node.content !== undefined) return row.node.data?.directoryPath !== undefined ? row : null;
    return row;
  };
  const dropRow = (() => {
    if (!drag || drag.target === undefined) return undefined;
    if (drag.target === null) return null;
    return rows.some((r) => r.id === drag.target) ? drag.target : (drag.hovered ?? undefined);
  })();
  const dropAttrs = (id: string) =>
    dropRow === id ? { "data-drop-state": drag!.valid ? "valid" : "invalid", "data-drop-position": drag!.position } : {};
  const treeDropAttrs = dropRow === null && !(emptyIsDropTarget && rows.length === 0) ? { "data-drop-state": drag!.valid ? "valid" : "invalid" } : {};
  const dragHandlers = drag
    ? {
        onDragStart: (e: DragEvent) => {
          const row = dragRowOf(e);
          if (!row || row.node.content !== undefined) return;
          drag.onStart(row, e);
        },
        onDragOver: (e: DragEvent) => drag.onOver(dragRowOf(e), e),
        onDrop: (e: DragEvent) => drag.onDrop(dragRowOf(e), e),
        onDragEnd: (e: DragEvent) => drag.onEnd(e),
        onDragLeave: (e: DragEvent) => {
          if (!scrollRef.current?.contains(e.relatedTarget as Node | null)) drag.onLeave(e);
        },
      }
    : {};

  return { dropAttrs, treeDropAttrs, dragHandlers };
}

interface TreeItemProps {
  row: TreeRow;
  columns: ReactNode;
  /** the row's place among the shown rows */
  index: number;
  selected: boolean;
  ariaSelected: boolean | undefined;
  current: boolean;
  openFile: boolean;
  focused: boolean;
  menuTarget: boolean;
  draggable: boolean;
  dropAttrs: Record<string, string | undefined>;
  onClick(e: MouseEvent<HTMLButtonElement>): void;
  onDoubleClick(e: MouseEvent<HTMLButtonElement>): void;
  onKeyDown(e: KeyboardEvent<HTMLButtonElement>): void;
  onFocus(): void;
  onContextMenu(e: MouseEvent<HTMLButtonElement>): void;
}

/** One tree item: its icon columns, its name (with the subtitle), its meta and what trails it. */
function TreeItem({ row, columns, ...t }: TreeItemProps) {
  const n = row.node;
  const name = <span className={cx("qv-file-tree-name qv-tree-name", n.checked && "is-checked")}>{n.label}</span>;
  return (
    <button
      type="button"
      role="treeitem"
      aria-level={row.depth + 1}
      aria-posinset={row.position || undefined}
      aria-setsize={row.setSize || undefined}
      data-index={t.index}
      aria-expanded={row.hasChildren ? row.expanded : undefined}
      aria-checked={n.checked !== undefined ? n.checked : undefined}
      aria-current={t.current ? "page" : undefined}
      aria-selected={t.ariaSelected}
      tabIndex={t.focused ? 0 : -1}
      className={cx("qv-row qv-file-tree-row", t.selected && "is-selected", t.openFile && "is-open-file", n.rowClassName)}
      data-tree-id={row.id}
      data-file-path={n.data?.filePath}
      data-folder-path={n.data?.folderPath}
      data-selectable={n.selectable === false ? "false" : undefined}
      data-menu-target={t.menuTarget ? "" : undefined}
      draggable={t.draggable || undefined}
      {...t.dropAttrs}
      onClick={t.onClick}
      onDoubleClick={t.onDoubleClick}
      onKeyDown={t.onKeyDown}
      onFocus={t.onFocus}
      onContextMenu={t.onContextMenu}
    >
      {columns}
      {n.subtitle !== undefined ? (
        <span className="qv-tree-title-block">
          {name}
          <span className="qv-view-meta qv-tree-subtitle">{n.subtitle}</span>
        </span>
      ) : (
        name
      )}
      {n.meta !== undefined ? <span className="qv-view-meta">{n.meta}</span> : null}
      {n.trailing}
    </button>
  );
}

/** The visible rows of the nodes (unchanged rows kept from the last time) and the icon columns they share. */
function useTreeRows(nodes: TreeNode[], expanded: ReadonlySet<string>, endAction: TreeViewProps["endAction"]) {
  const previous = useRef(new Map<string, TreeRow>());
  const hasImage = useMemo(() => {
    const any = (list: TreeNode[] | undefined, f: (n: TreeNode) => boolean): boolean => !!list?.some((n) => f(n) || any(n.children, f) || (n.after ? any([n.after], f) : false));
    const image = any(nodes, (n) => n.leadingImage !== undefined);
    return { image, large: image && any(nodes, (n) => n.subtitle !== undefined), checking: any(nodes, (n) => n.checked !== undefined) };
  }, [nodes]);
  const columnFlags = useMemo(() => ({ image: hasImage.image, large: hasImage.large, checking: hasImage.checking }), [hasImage]);
  const rows = useMemo(() => {
    const flat = flattenTree(nodes, expanded, previous.current, hasImage.large ? "calc(var(--qv-control-height) + var(--qv-space-2))" : undefined);
    if (endAction) flat.push({ id: END_ACTION_ID, node: { id: END_ACTION_ID, label: endAction.label, leading: endAction.leading, selectable: false, ariaSelectable: false, rowClassName: "qv-tree-end-action" }, parentId: null, depth: 0, expanded: false, hasChildren: false, position: 0, setSize: 0, indent: undefined });
    previous.current = new Map(flat.map((r) => [r.id, r]));
    return flat;
  }, [nodes, expanded, endAction, hasImage.large]);
  return { rows, hasImage, columnFlags };
}

type Engine = ReturnType<typeof useVirtualRows>["engine"];

/** Focus requests of the tree's owner: each waits, when asked, until its row is drawn, and the last one wins. */
function useTreeFocusController(o: { rows: TreeRow[]; engine: Engine; scrollRef: RefObject<HTMLDivElement | null>; setFocusId(id: string): void; focusRow: string | null; select(id: string): void }) {
  const { rows, engine, scrollRef, setFocusId } = o;
  const pending = useRef<{ token: number; targets: Array<string | null>; wait: boolean; select: boolean; visibleOnly: boolean } | null>(null);
  const token = useRef(0);
  const focusElementOf = useCallback((id: string) => scrollRef.current?.querySelector<HTMLElement>(`[data-tree-id="${cssString(id)}"]`) ?? null, [scrollRef]);
  // a later move, or an input that appears, makes an earlier move that still waits for its row moot
  const moves = useRef(0);
  const moveFocus = useCallback(
    (id: string) => {
      setFocusId(id);
      const move = ++moves.current;
      const index = rows.findIndex((r) => r.id === id);
      if (index >= 0) engine.scrollToIndex(index, { align: "auto" });
      const drawn = focusElementOf(id);
      if (drawn) return void steerFocus(drawn);
      requestAnimationFrame(() => {
        if (move === moves.current) steerFocus(focusElementOf(id));
      });
    },
    [rows, engine, focusElementOf, setFocusId],
  );

  const controller = useMemo<TreeFocusController>(
    () => ({
      row: (id, wait = false, select = false) => {
        pending.current = { token: ++token.current, targets: [id], wait, select, visibleOnly: false };
        resolveRef.current();
      },
      visibleRow: (id) => {
        pending.current = { token: ++token.current, targets: [id], wait: false, select: false, visibleOnly: true };
        resolveRef.current();
      },
      rows: (ids) => rowsRef.current.filter((r) => ids.includes(r.id)),
      deletionTargets: (row, deleted) => deletionTargets(rowsRef.current, row.id, new Set(deleted ?? [row.id])),
      afterDelete: (targets) => {
        pending.current = { token: ++token.current, targets, wait: false, select: false, visibleOnly: false };
        resolveRef.current();
      },
    }),
    [],
  );
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const resolvePending = () => {
    const req = pending.current;
    if (!req) return;
    const present = req.targets.find((t) => t === null || rowsRef.current.some((r) => r.id === t));
    if (present === undefined) {
      if (req.wait) return;
      pending.current = null;
      scrollRef.current?.focus();
      return;
    }
    pending.current = null;
    // nothing: the row that has the focus in the tree, else the tree itself
    if (present === null) {
      const current = o.focusRow;
      if (current !== null && rowsRef.current.some((r) => r.id === current)) moveFocus(current);
      else scrollRef.current?.focus();
      return;
    }
    if (req.visibleOnly) {
      const el = focusElementOf(present);
      const box = scrollRef.current?.getBoundingClientRect();
      const r = el?.getBoundingClientRect();
      if (!el || !box || !r || r.bottom <= box.top || r.top >= box.bottom) {
        scrollRef.current?.focus();
        return;
      }
    }
    if (req.select) o.select(present);
    moveFocus(present);
  };
  // the controller, made once, always resolves with this render's rows
  const resolveRef = useRef(resolvePending);
  resolveRef.current = resolvePending;
  useLayoutEffect(() => resolvePending());
  /** Drops a request still waiting for its row (an input that appears takes the focus instead). */
  const dropWaiting = useCallback(() => {
    if (pending.current?.wait) pending.current = null;
    moves.current++;
  }, []);
  return { controller, moveFocus, rowsRef, dropWaiting };
}

/**
 * A content row that appears with an input, or marked to be revealed, is scrolled into view whole and its
 * input focused; while the row with an input stays, a change of its height keeps its bottom in view.
 */
function useContentRowReveal(rows: TreeRow[], engine: Engine, scrollRef: RefObject<HTMLDivElement | null>, interactiveIndex: number, onInput: () => void) {
  // a row shown whole: the tree scrolls just enough, its bottom padding included
  const rowElementOf = useCallback((id: string) => scrollRef.current?.querySelector<HTMLElement>(`[data-tree-row="${cssString(id)}"]`) ?? null, [scrollRef]);
  const revealWhole = useCallback(
    (id: string) => {
      const scroller = scrollRef.current;
      const el = rowElementOf(id);
      if (!scroller || !el) return false;
      const box = scroller.getBoundingClientRect();
      const top = box.top + scroller.clientTop;
      const by = revealScroll(el.getBoundingClientRect(), { top, bottom: top + scroller.clientHeight }, parseFloat(getComputedStyle(scroller).paddingBottom) || 0);
      if (by !== 0) scroller.scrollTop += by;
      return true;
    },
    [rowElementOf, scrollRef],
  );

  // a content row that appears with an input, or marked to be revealed, is scrolled into view (whole), and
  // its input focused
  const seen = useRef(new Set<string>());
  useLayoutEffect(() => {
    const ids = new Set(rows.map((r) => r.id));
    for (const r of rows) {
      if (seen.current.has(r.id)) continue;
      if (r.node.interactiveContent || r.node.revealOnInsert) {
        if (r.node.interactiveContent) onInput();
        const i = rows.indexOf(r);
        engine.scrollToIndex(i, { align: "auto" });
        // once the row is drawn where the scroll put it (a frame or two later)
        let tries = 3;
        const settle = () => {
          if (!revealWhole(r.id) && --tries > 0) return void requestAnimationFrame(settle);
          if (r.node.interactiveContent) steerFocus(rowElementOf(r.id)?.querySelector<HTMLElement>("input, textarea, [contenteditable]"), {});
        };
        requestAnimationFrame(settle);
      }
    }
    seen.current = ids;
  }, [rows, engine, revealWhole, rowElementOf, onInput]);

  // while the row with an input stays, a change of its height keeps its bottom in view
  const interactiveId = interactiveIndex >= 0 ? rows[interactiveIndex].id : null;
  useEffect(() => {
    if (interactiveId === null || typeof ResizeObserver === "undefined") return;
    let observed: HTMLElement | null = null;
    let height = -1;
    const ro = new ResizeObserver(() => {
      const h = observed?.getBoundingClientRect().height ?? -1;
      if (height >= 0 && h !== height) revealWhole(interactiveId);
      height = h;
    });
    const frame = requestAnimationFrame(() => {
      observed = rowElementOf(interactiveId);
      if (observed) ro.observe(observed);
    });
    return () => {
      cancelAnimationFrame(frame);
      ro.disconnect();
    };
  }, [interactiveId, revealWhole, rowElementOf]);

}

/**
 * The icon columns before a row's name. A tree with pictures gives every row a chevron column, a check column
 * when it has check boxes, and the picture; a tree with check boxes gives a chevron and a marker column (a
 * parent without a check box only its chevron); any other tree one column, the chevron or the marker.
 */
export function iconColumns(row: TreeRow, tree: { image: boolean; large: boolean; checking: boolean }, on: { onCheck(): void; onToggle(): void }): ReactNode {
  const n = row.node;
  const column = (key: string, content: ReactNode, className?: string, onClick?: (e: MouseEvent) => void) => (
    <span key={key} className={cx("qv-file-tree-icon", className)} aria-hidden="true" onClick={onClick}>
      {content}
    </span>
  );
  const chevron = column("chevron", row.hasChildren ? <ChevronIcon expanded={row.expanded} /> : null, row.hasChildren ? "is-directory" : undefined, (e) => {
    // with check boxes a click on the chevron only opens or closes
    if (!tree.checking || !row.hasChildren) return;
    e.stopPropagation();
    on.onToggle();
  });
  const box =
    n.checked !== undefined ? (
      <span
        className={cx("qv-tree-check", n.checked && "is-checked")}
        data-tree-check=""
        onClick={(e) => {
          e.stopPropagation();
          on.onCheck();
        }}
      >
        {n.checked ? <CheckIcon size="chrome" /> : null}
      </span>
    ) : null;
  const leaf = n.leading ?? <FileText size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />;
  if (tree.image)
    return [chevron, tree.checking ? column("check", box) : null, n.leadingImage !== undefined ? <span key="image" className={cx("qv-file-tree-icon is-image", tree.large && "is-large")}>{n.leadingImage}</span> : column("image", null, cx("is-image", tree.large && "is-large"))];
  if (tree.checking && !(row.hasChildren && box === null)) return [chevron, column("marker", box ?? (row.hasChildren ? null : leaf))];
  return row.hasChildren ? chevron : column("marker", box ?? leaf);
}

/** The icon columns a tree gives its rows, for content rows (an inline edit row) that line up with them. */
export const TreeColumnsContext = createContext<{ image: boolean; large: boolean; checking: boolean }>({ image: false, large: false, checking: false });

/** A node's icon columns as its tree row draws them, without their click handlers. */
export function TreeRowColumns({ node, hasChildren, expanded }: { node: TreeNode; hasChildren: boolean; expanded: boolean }) {
  const tree = useContext(TreeColumnsContext);
  const row: TreeRow = { id: node.id, node, parentId: null, depth: 0, expanded, hasChildren, position: 0, setSize: 0, indent: undefined };
  return <>{iconColumns(row, tree, { onCheck: () => undefined, onToggle: () => undefined })}</>;
}
