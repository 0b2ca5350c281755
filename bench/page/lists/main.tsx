// The page of the list benchmark: one long list or table, drawn either by the page's own blocks (inside a
// window data session whose core is a stand-in) or by a page on @tanstack/react-virtual with the same rows.
// ?impl=ours|peer&kind=list|table&rows=N. The driver in ../lists.mjs scrolls it and reads window.__bench.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import "../../../ui/src/styles/index.css";
import "../../../ui/src/kinds";
import { renderBlock, type AppWindowContext } from "../../../ui/src/blocks/renderer";
import { WindowDataProvider } from "../../../ui/src/runtime/windowData";
import type { PageStore } from "../../../ui/src/runtime/store";

const params = new URLSearchParams(location.search);
const impl = params.get("impl") === "peer" ? "peer" : "ours";
const kind = params.get("kind") === "table" ? "table" : "list";
const count = Number(params.get("rows")) || 100_000;

// every third row has a subtitle, so rows are measured taller than estimated as they come into view
const items = Array.from({ length: count }, (_, i) => ({
  key: "k" + i,
  title: "항목 " + (i + 1),
  subtitle: i % 3 === 0 ? "설명이 있는 줄 " + (i + 1) : undefined,
  meta: String((i * 7919) % 1000),
}));
const rows = items.map((it, i) => ({ key: it.key, name: it.title, note: it.subtitle ? it.subtitle + "\n둘째 줄" : "", count: (i * 7919) % 1000 }));
const columns = [
  { field: "name", label: "이름" },
  { field: "note", label: "메모", format: "content" as const },
  { field: "count", label: "수", format: "number" as const, width: "narrow" as const },
];
const contentRows = rows.map((r) => ({ ...r, note: r.note ? { title: r.note.split("\n")[0], subtitle: "둘째 줄" } : null }));

declare global {
  interface Window {
    __bench: { grow: (beforeIndex: number) => void; ready: boolean; container: () => HTMLElement | null };
  }
}

// rows above a given index grow by 24 px when asked: the drift test
let growBefore = -1;
const listeners = new Set<() => void>();
window.__bench = {
  ready: false,
  grow(index) {
    growBefore = index;
    for (const l of listeners) l();
  },
  container: () => document.querySelector<HTMLElement>(impl === "peer" ? "[data-bench-scroll]" : kind === "list" ? ".qv-list.is-virtual" : '.qv-table-scroll[role="table"]'),
};
function useGrow() {
  const [, set] = useState(0);
  useState(() => listeners.add(() => set((n) => n + 1)));
  return growBefore;
}

function viewValues(grow: number): Record<string, unknown> {
  if (kind === "list") {
    const shown = grow < 0 ? items : items.map((it, i) => (i < grow ? { ...it, subtitle: (it.subtitle ?? "") + " 더 긴 줄", meta: it.meta + " +" } : it));
    return { "/ui/items": { status: "ready", value: shown } };
  }
  const shown = grow < 0 ? contentRows : contentRows.map((r, i) => (i < grow ? { ...r, note: { title: "더 긴 칸", subtitle: "둘째 줄" } } : r));
  return { "/ui/rows": { status: "ready", value: shown }, "/ui/columns": { status: "ready", value: columns } };
}

// a stand-in core: attach answers with the values, growing sends them again as an update
function stubStore(): PageStore {
  const snapshot = { shared: { windows: [{ id: "w", state: {} }] } };
  const events = new Set<(e: unknown) => void>();
  listeners.add(() => {
    const event = { event: "data.update", window_id: "w", view: { values: viewValues(growBefore) } };
    for (const l of events) l(event);
  });
  return {
    call: async (request: { op: string }) => (request.op === "data.attach" ? { op: "data.attach", view: { values: viewValues(-1) } } : { op: request.op }),
    subscribe: () => () => undefined,
    subscribeEvents: (l: (e: unknown) => void) => {
      events.add(l);
      return () => events.delete(l);
    },
    getSnapshot: () => snapshot,
  } as unknown as PageStore;
}

const ui =
  kind === "list"
    ? { type: "list", items: { expr: "$items" }, on_select: [] }
    : { type: "table", rows: { expr: "$rows" }, columns: { expr: "$columns" }, on_select: [] };
const definition = { ui };

function Ours() {
  const [store] = useState(stubStore);
  const context: AppWindowContext = { store, window: { id: "w", app_id: "bench", app_version: 1, desktop_id: "d" } as never, definition };
  return (
    <WindowDataProvider store={store} windowId="w" definition={definition}>
      <div className="qv-app-window-content qv-data-window" style={{ height: 700, width: 900 }}>
        <div className="qv-data-window-body">{renderBlock(ui, context, "/ui")}</div>
      </div>
    </WindowDataProvider>
  );
}

function PeerList() {
  const grow = useGrow();
  const ref = useRef<HTMLDivElement | null>(null);
  const v = useVirtualizer({ count: items.length, getScrollElement: () => ref.current, estimateSize: () => (kind === "list" ? 40 : 32), overscan: 4, getItemKey: (i) => items[i].key });
  return (
    <div ref={ref} data-bench-scroll="" className="qv-data-view qv-list is-virtual" style={{ height: 676, overflow: "auto", position: "relative" }}>
      <div style={{ height: v.getTotalSize(), position: "relative", width: "100%" }}>
        {v.getVirtualItems().map((it) => {
          const item = items[it.index];
          const longer = it.index < grow;
          if (kind === "table") {
            const r = contentRows[it.index];
            return (
              <div key={it.key} data-index={it.index} ref={v.measureElement} role="row" className="qv-row qv-table-row" style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${it.start}px)`, display: "grid", gridTemplateColumns: "minmax(64px, 1fr) minmax(64px, 1fr) 96px" }}>
                <div role="cell" className="qv-table-cell">{r.name}</div>
                <div role="cell" className="qv-table-cell">
                  {longer ? (
                    <span className="qv-table-content"><span className="qv-table-content-title">더 긴 칸</span><span className="qv-table-content-subtitle">둘째 줄</span></span>
                  ) : r.note ? (
                    <span className="qv-table-content"><span className="qv-table-content-title">{r.note.title}</span><span className="qv-table-content-subtitle">{r.note.subtitle}</span></span>
                  ) : null}
                </div>
                <div role="cell" className="qv-table-cell is-numeric">{new Intl.NumberFormat().format(r.count)}</div>
              </div>
            );
          }
          return (
            <div key={it.key} data-index={it.index} ref={v.measureElement} className="qv-virtual-row" style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${it.start}px)` }}>
              <div className="qv-list-cell">
                <div role="option" aria-posinset={it.index + 1} aria-setsize={items.length} className="qv-list-row" tabIndex={-1}>
                  <span className="qv-list-content">
                    <span className="qv-list-title qv-list-row-title">{item.title}</span>
                    {item.subtitle || longer ? <span className="qv-list-subtitle qv-list-row-subtitle">{(item.subtitle ?? "") + (longer ? " 더 긴 줄" : "")}</span> : null}
                  </span>
                  <span className="qv-view-meta qv-list-row-meta">{item.meta + (longer ? " +" : "")}</span>
                </div>
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function App() {
  return impl === "ours" ? <Ours /> : <PeerList />;
}

createRoot(document.getElementById("root")!).render(<App />);
const mark = () => {
  if (window.__bench.container()) window.__bench.ready = true;
  else requestAnimationFrame(mark);
};
requestAnimationFrame(mark);
