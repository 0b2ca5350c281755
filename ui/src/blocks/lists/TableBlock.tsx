// The table block and the data table it draws: a sortable table of whole rows, or with cell selection a grid
// in which one cell at a time is focused and chosen. Rows are virtual.
import { ChevronDown, ChevronUp } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { buildError, type CoreError } from "../../runtime/errors";
import { useBinding, useWindowData, type BindingValue, type WindowDataSession } from "../../runtime/windowData";
import { cx, ErrorNotice } from "../../widgets/Controls";
import { useInputValue } from "../fields/inputValue";
import { useItemMenu } from "../layout/itemMenu";
import { useBlockAttributes, type KindProps } from "../block";
import { DataStateView } from "../views/DataState";
import { Badge, NoItems, ViewBadges, colourStyle, isBadgeValue, isPlainObject } from "../views/DataView";
import { ICON_SIZES } from "../../widgets/icons";
import "../../styles/data-views.css";
import { LoadMoreRow, pagingOf } from "./ListBlock";
import {
  cellText,
  checkColumns,
  columnTracks,
  contentCell,
  createTextMeasure,
  deltaText,
  isNumericColumn,
  keyedRows,
  nextSort,
  sortRows,
  sparklinePoints,
  sparklineValues,
  type Column,
  type Row,
  type SortSpec,
} from "./tableModel";
import { mountedRange, useRovingFocus, useVirtualRows, VirtualSpacer } from "../../widgets/virtualRows";
import type { BlockKind } from "../registry";

let textMeasure: ReturnType<typeof createTextMeasure> | null = null;
const measurer = () => (textMeasure ??= createTextMeasure());

function cssNumber(name: string, fallback: number): number {
  if (typeof document === "undefined") return fallback;
  const v = parseFloat(getComputedStyle(document.documentElement).getPropertyValue(name));
  return Number.isFinite(v) && v > 0 ? v : fallback;
}

type MeasureText = (text: string, kind: "meta" | "body") => number | null;
const measureText = (): MeasureText => (text, kind) => measurer().measure(text, `var(--qv-type-${kind})`, kind === "body");

/** The columns' text measure: a new one once a font has loaded, so that the columns are measured again. */
function useTextMeasure(): MeasureText {
  const [measure, setMeasure] = useState(() => measureText());
  useEffect(() => measurer().onReady(() => setMeasure(() => measureText())), []);
  return measure;
}

function Sparkline({ value }: { value: unknown }) {
  const values = sparklineValues(value);
  const points = sparklinePoints(values);
  if (!points) return <>—</>;
  const nf = new Intl.NumberFormat();
  const line = points.map(([x, y]) => `${x.toFixed(2)},${y.toFixed(2)}`).join(" ");
  const [lx, ly] = points[points.length - 1];
  const up = values[values.length - 1] >= values[0];
  return (
    <svg className={cx("qv-table-sparkline", up ? "up" : "down")} viewBox="0 0 88 24" width={88} height={24} role="img" aria-label={"추이 " + nf.format(values[0]) + " → " + nf.format(values[values.length - 1])}>
      <polygon points={`2,23 ${line} 86,23`} fill="currentColor" fillOpacity={0.14} stroke="none" />
      <polyline points={line} fill="none" stroke="currentColor" strokeWidth={1.6} />
      <circle cx={lx} cy={ly} r={2.2} fill="currentColor" />
    </svg>
  );
}

/** A cell's display by its column's format, and the accessible text for grids. */
export function formatCell(row: Row, column: Column): { display: ReactNode; label: string; invalid?: CoreError } {
  const value = row[column.field];
  switch (column.format) {
    case "badge":
      return { display: isBadgeValue(value) ? <Badge value={value} /> : null, label: cellText(isPlainObject(value) ? value.text : value, "text") };
    case "delta": {
      const d = deltaText(value);
      return { display: <span className={cx("qv-table-delta", d.trend)}>{d.text}</span>, label: d.text };
    }
    case "sparkline":
      return { display: <Sparkline value={value} />, label: cellText(value, "text") };
    case "content": {
      const c = contentCell(value);
      if (c === null) return { display: null, label: "" };
      if (c === "invalid") {
        const error = buildError("SHELL_TABLE_CELL_CONTENT_INVALID", { field: column.field });
        return {
          display: (
            <span className="qv-table-cell-error" role="alert" title={error.message + " " + error.id} aria-label={"오류: " + error.message + ", " + error.id}>
              {error.id}
            </span>
          ),
          label: "오류: " + error.message + ", " + error.id,
          invalid: error,
        };
      }
      const colours = colourStyle(c.color);
      return {
        display: (
          <span
            className={cx("qv-table-content", c.muted && "is-muted", colours && "has-color")}
            style={{ WebkitLineClamp: column.max_lines ?? 3, ...(colours ? { ["--qv-table-color" as string]: colours.background, ["--qv-table-on" as string]: colours.color, background: colours.background, color: colours.color } : null) }}
          >
            <span className="qv-table-content-title">{c.title}</span>
            {c.subtitle ? <span className="qv-table-content-subtitle">{c.subtitle}</span> : null}
            <ViewBadges values={c.badges} />
          </span>
        ),
        label: c.title,
      };
    }
    default: {
      const text = cellText(value, column.format);
      return { display: text, label: text };
    }
  }
}

export interface DataTableProps {
  rootProps?: Record<string, unknown>;
  columns: Column[];
  rows: Row[];
  initialSort?: SortSpec | null;
  selectedKey?: string | null;
  selection?: "row" | "cell";
  selectedCell?: { row: string; column: string } | null;
  rowHeader?: string;
  onChooseRow?: (row: Row) => void;
  onActivateRow?: (row: Row, element: HTMLElement) => void;
  onContextMenu?: (row: Row, element: HTMLElement, event: MouseEvent) => void;
  cellRenderer?: (row: Row, column: Column) => ReactNode | undefined;
  rowComparer?: (a: Row, b: Row, sort: SortSpec) => number | null | undefined;
  rowAttributes?: (row: Row) => Record<string, unknown>;
  onChooseCell?: (row: Row, field: string) => void;
  onCellMoved?: (cell: { row: string; column: string }, row: Row) => void;
  onCellSettled?: () => void;
  paging?: ReturnType<typeof pagingOf>;
  session?: WindowDataSession | null;
  visible?: boolean;
  label?: string;
  readOnlyRows?: boolean;
}

export function DataTable(p: DataTableProps) {
  const measure = useTextMeasure();
  const hasContent = p.columns.some((c) => c.format === "content");
  const grid = p.selection === "cell";
  const tracks = useMemo(
    () =>
      columnTracks(p.columns, {
        rows: p.rows,
        hasContent,
        rowTable: !grid,
        cellGrid: grid,
        rowHeader: p.rowHeader,
        bodySize: cssNumber("--qv-type-body", 14),
        metaSize: cssNumber("--qv-type-meta", 12),
        measure,
      }),
    [p.columns, p.rows, hasContent, grid, p.rowHeader, measure],
  );
  const lines = Math.max(0, ...p.columns.filter((c) => c.format === "content").map((c) => c.max_lines ?? 3));
  const style = { ["--qv-table-columns" as string]: tracks, ["--qv-grid-lines" as string]: lines };
  return grid ? <CellGrid {...p} style={style} hasContent={hasContent} /> : <RowTable {...p} style={style} hasContent={hasContent} />;
}

type Inner = DataTableProps & { style: Record<string, unknown>; hasContent: boolean };

function RowTable(p: Inner) {
  const [sort, setSort] = useState<SortSpec | null>(p.initialSort ?? null);
  const rows = useMemo(() => sortRows(p.rows, p.columns, sort, p.rowComparer), [p.rows, p.columns, sort, p.rowComparer]);
  const keys = useMemo(() => rows.map((r) => r.key), [rows]);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const focusedRef = useRef(-1);
  const { containerRef, engine, resizeAnchorRef } = useVirtualRows({ count: rows.length, estimateSize: 32, scrollRef, rowKeyTexts: keys, rangeExtractor: mountedRange(focusedRef.current) });
  const focusRows = useMemo(() => rows.map((r) => ({ key: r.key })), [rows]);
  const roving = useRovingFocus({ rows: focusRows, selectedKey: p.selectedKey ?? null, containerRef, engine });
  focusedRef.current = roving.focusedIndex;
  const selIndex = p.selectedKey ? keys.indexOf(p.selectedKey) : -1;
  resizeAnchorRef.current = selIndex >= 0 ? selIndex : null;
  const activatable = !!p.onActivateRow;
  const items = engine.getVirtualItems();
  const lastRendered = items.length ? items[items.length - 1].index : -1;

  const onKeyDown = (e: KeyboardEvent, index: number, row: Row) => {
    if (e.key === "Enter") {
      e.preventDefault();
      if (p.onActivateRow) p.onActivateRow(row, e.currentTarget as HTMLElement);
      else p.onChooseRow?.(row);
      return;
    }
    roving.keyDown(e, index);
  };

  return (
    <div
      {...p.rootProps}
      ref={(el) => {
        scrollRef.current = el;
      }}
      role="table"
      aria-rowcount={rows.length}
      aria-label={p.label ?? "표"}
      className={cx("qv-data-view qv-table-scroll qv-table-rows", p.hasContent && "has-content")}
      style={p.style}
    >
      <div className="qv-table-inner">
        <div className="qv-table-header" role="row">
          {p.columns.map((c) => {
            const sorted = sort && sort.field === c.field ? (sort.desc ? "descending" : "ascending") : "none";
            return (
              <div key={c.field} role="columnheader" aria-sort={sorted} className={cx("qv-table-header-cell", isNumericColumn(c) && "is-numeric")}>
                <button type="button" className="qv-table-sort" onClick={() => setSort((s) => nextSort(s, c.field))}>
                  <span className="qv-truncate-label">{c.label}</span>
                  {sorted === "ascending" ? <ChevronUp size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" /> : sorted === "descending" ? <ChevronDown size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" /> : null}
                </button>
              </div>
            );
          })}
        </div>
        {rows.length === 0 ? (
          <NoItems />
        ) : (
          <VirtualSpacer engine={engine} className="qv-table-body">
            {items.map((v) => {
              const row = rows[v.index];
              if (!row) return null;
              const selected = row.key === p.selectedKey;
              return (
                <div
                  key={v.key}
                  ref={engine.measureElement}
                  role="row"
                  aria-rowindex={v.index + 1}
                  aria-selected={selected}
                  data-row-key={row.key}
                  data-focus-index={v.index}
                  data-index={v.index}
                  data-qv-comment-key={JSON.stringify(row.key)}
                  data-qv-share-readonly={p.readOnlyRows ? "true" : undefined}
                  tabIndex={v.index === roving.focusedIndex ? 0 : -1}
                  className={cx("qv-row qv-table-row", selected && "is-selected", activatable && "is-activatable")}
                  style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${v.start}px)` }}
                  {...p.rowAttributes?.(row)}
                  onClick={() => {
                    roving.setFocus(v.index);
                    p.onChooseRow?.(row);
                  }}
                  onDoubleClick={(e) => p.onActivateRow?.(row, e.currentTarget)}
                  onKeyDown={(e) => onKeyDown(e, v.index, row)}
                  onFocus={() => {
                    if (roving.focusedIndex !== v.index) roving.setFocus(v.index);
                  }}
                  onContextMenu={(e) => {
                    if (e.defaultPrevented || !p.onContextMenu) return;
                    e.preventDefault();
                    p.onContextMenu(row, e.currentTarget, e);
                  }}
                >
                  {p.columns.map((c) => {
                    const own = p.cellRenderer?.(row, c);
                    const f = formatCell(row, c);
                    return (
                      <div key={c.field} role="cell" title={cellText(row[c.field], c.format)} className={cx("qv-table-cell", isNumericColumn(c) && "is-numeric")}>
                        {own !== undefined ? own : f.display}
                      </div>
                    );
                  })}
                </div>
              );
            })}
          </VirtualSpacer>
        )}
        <LoadMoreRow paging={p.paging ?? null} rowCount={rows.length} lastRendered={lastRendered} session={p.session ?? null} visible={p.visible ?? true} />
      </div>
    </div>
  );
}

interface Cell {
  row: string;
  column: string;
}

function CellGrid(p: Inner) {
  const rows = p.rows;
  const dataColumns = useMemo(() => p.columns.filter((c) => c.field !== p.rowHeader), [p.columns, p.rowHeader]);
  const headerColumn = p.rowHeader ? p.columns.find((c) => c.field === p.rowHeader) : undefined;
  const keys = useMemo(() => rows.map((r) => r.key), [rows]);
  const [estimate, setEstimate] = useState(32);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const [focus, setFocusCell] = useState<Cell | null>(p.selectedCell ?? (rows[0] && dataColumns[0] ? { row: rows[0].key, column: dataColumns[0].field } : null));
  const lastIndex = useRef({ r: 0, c: 0 });
  let fr = focus ? keys.indexOf(focus.row) : -1;
  let fc = focus ? dataColumns.findIndex((c) => c.field === focus.column) : -1;
  if (rows.length && dataColumns.length) {
    if (fr < 0) fr = Math.min(lastIndex.current.r, rows.length - 1);
    if (fc < 0) fc = Math.min(lastIndex.current.c, dataColumns.length - 1);
    lastIndex.current = { r: fr, c: fc };
  }
  const { engine } = useVirtualRows({ count: rows.length, estimateSize: estimate, scrollRef, rowKeyTexts: keys, rangeExtractor: mountedRange(fr) });
  const keyboard = useRef(false);
  const pressAt = useRef<{ x: number; y: number } | null>(null);

  const lines = p.style["--qv-grid-lines"];
  const visible = p.visible ?? true;
  // each time the grid comes out of hiding (a tab or a desktop shown again) its rows are measured again
  const [shownCount, setShownCount] = useState(0);
  useLayoutEffect(() => {
    const grid = scrollRef.current;
    if (!grid || typeof ResizeObserver === "undefined") return;
    let shown = grid.clientHeight > 0;
    const ro = new ResizeObserver(() => {
      const now = grid.clientHeight > 0;
      if (now && !shown) setShownCount((n) => n + 1);
      shown = now;
    });
    ro.observe(grid);
    return () => ro.disconnect();
  }, []);
  useLayoutEffect(() => {
    const first = scrollRef.current?.querySelector<HTMLElement>(".qv-grid-row");
    if (!first) return;
    const h = Math.round(first.getBoundingClientRect().height);
    if (h > 0 && h !== estimate) setEstimate(h);
  }, [p.columns, lines, rows.length, visible, shownCount, estimate]);

  const focusedElement = useCallback(() => scrollRef.current?.querySelector<HTMLElement>(`[data-focus-index="${fr * dataColumns.length + fc}"]`) ?? null, [fr, fc, dataColumns.length]);
  const focusCell = useCallback(
    (r: number, c: number) => {
      engine.scrollToIndex(r, { align: "auto" });
      const index = r * dataColumns.length + c;
      const tryFocus = () => {
        const grid = scrollRef.current;
        const el = grid?.querySelector<HTMLElement>(`[data-focus-index="${index}"]`);
        if (grid && el) {
          el.focus({ preventScroll: true });
          scrollCellIntoView(grid, el);
        }
        return !!el;
      };
      if (!tryFocus()) requestAnimationFrame(() => void tryFocus());
    },
    [engine, dataColumns.length],
  );

  // a cell found again at another place (its row or column went) takes the focus when nothing in the page has it
  const effective = fr >= 0 && fc >= 0 && rows[fr] && dataColumns[fc] ? rows[fr].key + "\u0000" + dataColumns[fc].field : null;
  const lastEffective = useRef(effective);
  useEffect(() => {
    const before = lastEffective.current;
    lastEffective.current = effective;
    if (effective === null || before === null || before === effective || !visible) return;
    const active = document.activeElement;
    if (active && active !== document.body) return;
    focusCell(fr, fc);
  }, [effective, fr, fc, visible, focusCell]);

  // whether the focused cell was wholly in view after the last scroll; when the grid shrinks and hides it, it is brought back
  const wasInView = useRef(false);
  const remember = useCallback(() => {
    const grid = scrollRef.current;
    const el = focusedElement();
    wasInView.current = !!grid && !!el && cellScroll(grid, el).every((d) => d === 0);
  }, [focusedElement]);
  useLayoutEffect(() => {
    const grid = scrollRef.current;
    if (!grid || typeof ResizeObserver === "undefined") return;
    let size = { w: grid.clientWidth, h: grid.clientHeight };
    const ro = new ResizeObserver(() => {
      const next = { w: grid.clientWidth, h: grid.clientHeight };
      const shrank = next.w < size.w || next.h < size.h;
      size = next;
      const el = focusedElement();
      if (shrank && wasInView.current && el && cellScroll(grid, el).some((d) => d !== 0)) scrollCellIntoView(grid, el);
      remember();
    });
    ro.observe(grid);
    return () => ro.disconnect();
  }, [focusedElement, remember]);

  const moveTo = (r: number, c: number) => {
    const rr = Math.max(0, Math.min(rows.length - 1, r));
    const cc = Math.max(0, Math.min(dataColumns.length - 1, c));
    const cell = { row: rows[rr].key, column: dataColumns[cc].field };
    setFocusCell(cell);
    keyboard.current = true;
    focusCell(rr, cc);
    if (!p.selectedCell || p.selectedCell.row !== cell.row || p.selectedCell.column !== cell.column) p.onCellMoved?.(cell, rows[rr]);
  };

  const onKeyDown = (e: KeyboardEvent, r: number, c: number) => {
    const row = rows[r];
    const ctrl = e.ctrlKey || e.metaKey;
    const moves: Record<string, [number, number]> = {
      ArrowDown: [r + 1, c],
      ArrowUp: [r - 1, c],
      ArrowRight: [r, c + 1],
      ArrowLeft: [r, c - 1],
      Home: [ctrl ? 0 : r, 0],
      End: [ctrl ? rows.length - 1 : r, dataColumns.length - 1],
    };
    if (e.key === "Enter" || e.key === " ") p.onChooseCell?.(row, dataColumns[c].field);
    else if (Object.hasOwn(moves, e.key)) moveTo(...moves[e.key]);
    else if (e.key === "F10" && e.shiftKey && p.onContextMenu) p.onContextMenu(row, e.currentTarget as HTMLElement, e as unknown as MouseEvent);
    else return;
    e.preventDefault();
  };

  const items = engine.getVirtualItems();
  const lastRendered = items.length ? items[items.length - 1].index : -1;
  return (
    <div
      {...p.rootProps}
      ref={(el) => {
        scrollRef.current = el;
      }}
      role="grid"
      aria-rowcount={rows.length + 1}
      aria-colcount={p.columns.length}
      aria-label={p.label ?? "표"}
      className={cx("qv-data-view qv-table-scroll qv-table-grid", p.hasContent && "has-content")}
      style={p.style}
      onPointerDown={(e) => {
        pressAt.current = { x: e.clientX, y: e.clientY };
        keyboard.current = false;
        scrollRef.current?.querySelectorAll("[data-keyboard-focus]").forEach((el) => el.removeAttribute("data-keyboard-focus"));
      }}
      onMouseDown={(e) => {
        if (e.detail >= 2) e.preventDefault();
      }}
      onScroll={remember}
      onKeyUp={() => p.onCellSettled?.()}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) p.onCellSettled?.();
      }}
    >
      <div className="qv-table-inner">
        <div className="qv-table-header" role="row" aria-rowindex={1}>
          {headerColumn ? <div role="columnheader" className="qv-table-header-cell qv-grid-corner">{headerColumn.label}</div> : null}
          {dataColumns.map((c, i) => (
            <div key={c.field} role="columnheader" aria-colindex={i + 1 + (headerColumn ? 1 : 0)} className={cx("qv-table-header-cell", isNumericColumn(c) && "is-numeric")}>
              {c.label}
            </div>
          ))}
        </div>
        {rows.length === 0 ? (
          <NoItems />
        ) : (
          <VirtualSpacer engine={engine} className="qv-table-body">
            {items.map((v) => {
              const row = rows[v.index];
              if (!row) return null;
              const rowLabel = headerColumn ? cellText(row[headerColumn.field], "text") || row.key : row.key;
              return (
                <div
                  key={v.key}
                  ref={engine.measureElement}
                  role="row"
                  aria-rowindex={v.index + 2}
                  data-index={v.index}
                  data-row-key={row.key}
                  data-qv-comment-key={JSON.stringify(row.key)}
                  className="qv-row qv-table-row qv-grid-row"
                  style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${v.start}px)` }}
                >
                  {headerColumn ? (
                    <div
                      role="rowheader"
                      className="qv-table-cell qv-grid-rowheader"
                      onContextMenu={(e) => {
                        if (!p.onContextMenu) return;
                        e.preventDefault();
                        const firstCell = e.currentTarget.parentElement?.querySelector<HTMLElement>('[role="gridcell"]') ?? e.currentTarget;
                        p.onContextMenu(row, firstCell, e);
                      }}
                    >
                      <span className="qv-truncate-label">{rowLabel}</span>
                    </div>
                  ) : null}
                  {dataColumns.map((c, ci) => {
                    const f = formatCell(row, c);
                    const own = p.cellRenderer?.(row, c);
                    const selected = p.selectedCell?.row === row.key && p.selectedCell.column === c.field;
                    const focused = v.index === fr && ci === fc;
                    const value = row[c.field];
                    const text = f.invalid ? f.label : value === null || value === undefined || f.label === "" ? "빈 칸" : f.label;
                    return (
                      <div
                        key={c.field}
                        role="gridcell"
                        aria-colindex={ci + 1 + (headerColumn ? 1 : 0)}
                        aria-selected={selected || undefined}
                        aria-label={rowLabel + ", " + c.label + ", " + text}
                        data-focus-index={v.index * dataColumns.length + ci}
                        data-keyboard-focus={focused && keyboard.current ? "" : undefined}
                        tabIndex={focused ? 0 : -1}
                        className={cx("qv-table-cell qv-grid-cell", isNumericColumn(c) && "is-numeric", selected && "is-selected")}
                        onKeyDown={(e) => onKeyDown(e, v.index, ci)}
                        onClick={(e) => {
                          const start = pressAt.current;
                          if (start && Math.hypot(e.clientX - start.x, e.clientY - start.y) > 4) return;
                          window.getSelection()?.removeAllRanges();
                          setFocusCell({ row: row.key, column: c.field });
                          e.currentTarget.focus({ preventScroll: true });
                          p.onChooseCell?.(row, c.field);
                        }}
                        onContextMenu={(e) => {
                          if (!p.onContextMenu) return;
                          e.preventDefault();
                          p.onContextMenu(row, e.currentTarget, e);
                        }}
                      >
                        {own !== undefined ? own : f.display}
                      </div>
                    );
                  })}
                </div>
              );
            })}
          </VirtualSpacer>
        )}
        <LoadMoreRow paging={p.paging ?? null} rowCount={rows.length} lastRendered={lastRendered} session={p.session ?? null} visible={p.visible ?? true} />
      </div>
    </div>
  );
}

/**
 * How far a grid would scroll (x, y) to show a cell whole: the part of the grid not under its sticky header row
 * and row-header column, inset by the focus ring (and on the left by the row's column gap when that is larger).
 */
function cellScroll(grid: HTMLElement, cell: HTMLElement): [number, number] {
  const g = grid.getBoundingClientRect();
  const c = cell.getBoundingClientRect();
  const row = cell.parentElement;
  const ring = parseFloat(getComputedStyle(grid).getPropertyValue("--qv-focus-width")) || 0;
  const gap = row ? parseFloat(getComputedStyle(row).columnGap) || 0 : 0;
  const innerLeft = g.left + grid.clientLeft;
  const innerTop = g.top + grid.clientTop;
  const header = grid.querySelector<HTMLElement>(".qv-table-header");
  const rowHeader = row?.querySelector<HTMLElement>(".qv-grid-rowheader");
  const left = innerLeft + (rowHeader ? rowHeader.offsetWidth : 0) + Math.max(ring, gap);
  const right = innerLeft + grid.clientWidth - ring;
  const top = innerTop + (header ? header.offsetHeight : 0) + ring;
  const bottom = innerTop + grid.clientHeight - ring;
  const along = (start: number, end: number, lo: number, hi: number) => (start < lo || end - start > hi - lo ? start - lo : end > hi ? end - hi : 0);
  return [Math.round(along(c.left, c.right, left, right)), Math.round(along(c.top, c.bottom, top, bottom))];
}

function scrollCellIntoView(grid: HTMLElement, cell: HTMLElement) {
  const [dx, dy] = cellScroll(grid, cell);
  if (dx) grid.scrollLeft += dx;
  if (dy) grid.scrollTop += dy;
}

function isCell(v: unknown): v is Cell {
  return isPlainObject(v) && typeof v.row === "string" && typeof v.column === "string";
}

/** The texts of a row's cells, as shown, separated by tabs. */
export function rowCopyText(element: Element): string {
  const row = element.closest("[role=row]") ?? element;
  return [...row.querySelectorAll<HTMLElement>("[role=cell], [role=gridcell], [role=rowheader]")]
    .map((cell) => (cell.innerText ?? cell.textContent ?? "").replace(/\s+/g, " ").trim())
    .join("\t");
}

export function TableBlock({ block, pointer }: KindProps<"table">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const rowsB = useBinding(pointer + "/rows", block.rows);
  const columnsB = useBinding(pointer + "/columns", block.columns);
  const selectedB = useBinding(pointer + "/selected", block.selected);
  const cellMode = block.selection === "cell";
  const rowHeader = block.row_header ?? undefined;
  const menu = useItemMenu(block.item_menu, pointer, false);
  const notReady: BindingValue | null = rowsB.status !== "ready" ? rowsB : columnsB.status !== "ready" ? columnsB : null;
  const checked = useMemo(() => (columnsB.status === "ready" ? checkColumns(columnsB.value, rowHeader, cellMode) : null), [columnsB, rowHeader, cellMode]);
  const keyed = useMemo(() => (rowsB.status === "ready" ? keyedRows(rowsB.value) : { rows: [], missing: 0 }), [rowsB]);
  const boundCell = selectedB.status === "ready" && isCell(selectedB.value) ? selectedB.value : null;
  const cellInput = useInputValue<Cell | null>(boundCell, pointer, {
    sendOnChange: true,
    dispatch: (cell) => {
      if (!cell || block.on_select === undefined) return true;
      const row = keyed.rows.find((r) => r.key === cell.row);
      return session.act(pointer + "/on_select", { row: cell.row, column: cell.column }, row, undefined, undefined, { input: true });
    },
  });
  const initialSort = useMemo(() => (isPlainObject(block.sort) ? { field: block.sort.field, desc: block.sort.desc === true } : null), [block.sort]);

  if (notReady) {
    return (
      <div {...attrs} className="qv-table-state">
        <DataStateView value={notReady} loading={cellMode ? "table-grid" : "table"} />
      </div>
    );
  }
  if (checked && "error" in checked) {
    return (
      <div {...attrs} className="qv-table-state">
        <DataStateView value={{ status: "failed", message: checked.error.message, id: checked.error.id }} />
      </div>
    );
  }
  const columns = checked ? checked.columns : [];
  if (columns.length === 0) {
    return (
      <div {...attrs} className="qv-table-state">
        <NoItems />
      </div>
    );
  }
  if (keyed.missing > 0 && keyed.rows.length === 0) {
    const e = buildError("SHELL_TABLE_ROW_KEY_MISSING", { count: String(keyed.missing) });
    return (
      <div {...attrs} className="qv-table-state">
        <DataStateView value={{ status: "failed", message: e.message, id: e.id }} />
      </div>
    );
  }
  const hasSelect = block.on_select !== undefined;
  const hasMenu = Array.isArray(block.item_menu) && block.item_menu.length > 0;
  const table = (
    <DataTable
      rootProps={keyed.missing > 0 ? undefined : attrs}
      columns={columns}
      rows={keyed.rows}
      initialSort={initialSort}
      selection={cellMode ? "cell" : "row"}
      rowHeader={rowHeader}
      selectedKey={!cellMode && selectedB.status === "ready" && typeof selectedB.value === "string" ? selectedB.value : null}
      selectedCell={cellMode ? cellInput.value : null}
      onChooseRow={hasSelect ? (row) => void session.act(pointer + "/on_select", row.key, row, undefined, undefined, { input: true }) : undefined}
      onChooseCell={(row, field) => {
        const cell = { row: row.key, column: field };
        cellInput.finish(false);
        if (hasSelect) void session.act(pointer + "/on_select", cell, row, undefined, undefined, { input: true });
      }}
      onCellMoved={(cell) => cellInput.change(cell)}
      onCellSettled={() => cellInput.finish(true)}
      paging={pagingOf(rowsB)}
      session={session}
      readOnlyRows={!hasSelect && !hasMenu}
      onContextMenu={(row, element, event) => {
        event.preventDefault();
        menu.open(event.type === "contextmenu" ? event : null, element, row, row.key, "행 복사", rowCopyText(element));
      }}
    />
  );
  if (keyed.missing === 0)
    return (
      <>
        {table}
        {menu.dialog}
      </>
    );
  return (
    <div {...attrs} className="qv-table-with-notice">
      <ErrorNotice error={buildError("SHELL_TABLE_ROW_KEY_MISSING", { count: String(keyed.missing) })} />
      {table}
      {menu.dialog}
    </div>
  );
}

export const TABLE_KIND: BlockKind<"table"> = { type: "table", component: TableBlock, label: "표", picker: true };
