// The chart block: series over a shared category axis as lines, areas, bars or candles, with a readout of
// the point under the pointer or the keyboard and an accessible data table.
import { useId, useLayoutEffect, useState, type KeyboardEvent, type PointerEvent } from "react";
import { isObject } from "../../runtime/types";
import { useBinding, useWindowData } from "../../runtime/windowData";
import { cx } from "../../widgets/Controls";
import { DataStateView } from "../views/DataState";
import { NoItems } from "../views/DataView";
import { useBlockAttributes, type KindProps } from "../block";
import { layoutChart, makeValueText, readSeries, seriesColor, type ChartKind, type NumberFormatSpec } from "./chartLayout";
import type { BlockKind } from "../registry";

type Layout = ReturnType<typeof layoutChart>;
type SeriesList = ReturnType<typeof readSeries>;

/** The plot: grid lines, the band or guide at the current point, and each series' candles, bars, areas and lines. */
function ChartSvg({ uid, kind, l, list, current, guides }: { uid: string; kind: ChartKind; l: Layout; list: SeriesList; current: number; guides: boolean }) {
  return (
    <svg className="qv-chart-svg" viewBox="0 0 1000 160" preserveAspectRatio="none" aria-hidden="true">
      <defs>
        {l.lines.map((line) => (
          <linearGradient key={line.series} id={`${uid}-fill-${line.series}`} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor={seriesColor(list[line.series].color, line.series)} stopOpacity={0.22} />
            <stop offset="100%" stopColor={seriesColor(list[line.series].color, line.series)} stopOpacity={0} />
          </linearGradient>
        ))}
      </defs>
      {[10, 80, 150].map((y) => (
        <line key={y} className="qv-chart-grid" x1={0} x2={1000} y1={y} y2={y} vectorEffect="non-scaling-stroke" />
      ))}
      {kind === "bar" && guides ? <rect className="qv-chart-band" x={current * l.slot} y={10} width={l.slot} height={140} /> : null}
      {list.map((s, si) => {
        const color = seriesColor(s.color, si);
        const line = l.lines.find((x) => x.series === si);
        return (
          <g key={s.key} className={cx("qv-chart-series", "is-series-" + (si % 4))} style={{ color }}>
            {l.candles
              .filter((c) => c.series === si)
              .map((c) => (
                <g key={c.label} className={cx("qv-chart-candle", "is-" + c.tone)}>
                  <title>{c.title}</title>
                  <line x1={c.x} x2={c.x} y1={c.wickTop} y2={c.wickBottom} vectorEffect="non-scaling-stroke" stroke="currentColor" />
                  <rect x={c.x - c.width / 2} y={c.bodyTop} width={c.width} height={c.bodyHeight} rx={1.5} fill="currentColor" />
                </g>
              ))}
            {l.bars
              .filter((b) => b.series === si)
              .map((b) => (
                <rect key={b.label} className="qv-chart-bar" x={b.x} y={b.y} width={b.width} height={b.height} fill="currentColor">
                  {b.title ? <title>{b.title}</title> : null}
                </rect>
              ))}
            {line?.areas.map((d, i) => <path key={"a" + i} className="qv-chart-area" d={d} fill={`url(#${uid}-fill-${si})`} />)}
            {line?.paths.map((d, i) => (
              <path key={"l" + i} className="qv-chart-line" d={d} fill="none" stroke="currentColor" vectorEffect="non-scaling-stroke" />
            ))}
          </g>
        );
      })}
      {kind !== "bar" && guides ? <line className="qv-chart-guide" x1={l.xs[current]} x2={l.xs[current]} y1={10} y2={150} vectorEffect="non-scaling-stroke" /> : null}
    </svg>
  );
}

/** The chart's data as a table for assistive technology. */
function ChartTable({ l, list, stacked }: { l: Layout; list: SeriesList; stacked: boolean }) {
  return (
    <table className="qv-visually-hidden">
      <caption>차트 데이터</caption>
      <thead>
        <tr>
          <th>시점</th>
          {l.drawn.map((si) => (
            <th key={si}>{list[si].name}</th>
          ))}
          {stacked ? <th>합계</th> : null}
        </tr>
      </thead>
      <tbody>
        {l.labels.map((label, i) => (
          <tr key={i} data-qv-comment-key={JSON.stringify(label)}>
            <td>{label}</td>
            {l.drawn.map((si) => (
              <td key={si}>{l.readout[i].values[si]}</td>
            ))}
            {stacked ? <td>{l.readout[i].total}</td> : null}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function ChartBlock({ block, pointer }: KindProps<"chart">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const uid = useId().replace(/:/g, "");
  const series = useBinding(pointer + "/series", block.series);
  const selectedValue = useBinding(pointer + "/selected", block.selected ?? null);
  // the graph is measured whenever it is drawn: a chart that starts empty gets it only with its first point
  const [graph, graphRef] = useState<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(320);
  const [hover, setHover] = useState<number | null>(null);
  const [local, setLocal] = useState<string | null>(null);
  const kind: ChartKind = block.kind ?? "line";
  const height = block.height ?? "medium";
  useLayoutEffect(() => {
    const el = graph;
    if (!el) return;
    const measure = () => {
      const w = el.getBoundingClientRect().width;
      if (w > 0) setWidth(w);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [graph]);

  if (series.status !== "ready") {
    if (series.status === "loading") {
      return (
        <div {...attrs} className={cx("qv-chart qv-chart-loading", "is-" + height)} role="status" aria-label="불러오는 중">
          <div className="qv-chart-readout qv-data-skeleton" />
          <div className="qv-chart-plot qv-data-skeleton" />
        </div>
      );
    }
    return (
      <div {...attrs} className={cx("qv-chart", "is-" + height)}>
        <DataStateView value={series} />
      </div>
    );
  }
  const list = readSeries(series.value, kind);
  const unit = block.y_unit ?? "";
  const format = isObject(block.number_format) ? (block.number_format as NumberFormatSpec) : null;
  const vt = makeValueText(format, kind);
  const stacked = block.stacked === true && kind === "bar";
  const l = layoutChart(list, kind, width, unit, stacked, vt);
  const n = l.labels.length;
  if (n === 0 || !list.some((s) => s.points.length)) {
    return (
      <div {...attrs} className={cx("qv-chart", "is-" + height)}>
        <NoItems />
      </div>
    );
  }
  // the chart's own selection is forgotten once its label is gone
  if (local !== null && !l.labels.includes(local)) setLocal(null);
  const hasSelected = block.selected !== undefined;
  const selectedLabel = hasSelected ? (selectedValue.status === "ready" && typeof selectedValue.value === "string" ? selectedValue.value : null) : local;
  let selectedIndex = selectedLabel !== null ? l.labels.indexOf(selectedLabel) : -1;
  if (selectedIndex < 0) {
    for (let i = n - 1; i >= 0 && selectedIndex < 0; i--) if (l.drawn.some((si) => list[si].points.some((p) => p.x === l.labels[i] && p.y !== null))) selectedIndex = i;
    if (selectedIndex < 0) selectedIndex = n - 1;
  }
  const current = hover ?? selectedIndex;
  const guides = !hasSelected || (selectedValue.status === "ready" && typeof selectedValue.value === "string") || hover !== null;
  const indexAt = (e: PointerEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const t = r.width > 0 ? (e.clientX - r.left) / r.width : 0;
    const i = kind === "bar" ? Math.floor(t * n) : Math.round(t * (n - 1));
    return Math.max(0, Math.min(n - 1, i));
  };
  const select = (i: number) => {
    if (block.on_select === undefined) return;
    if (!hasSelected) setLocal(l.labels[i]);
    const label = l.labels[i];
    const first = list[0];
    const points = list.map((s) => ({ s, p: s.points.find((p) => p.x === label) }));
    const chosen = points.find((x) => x.p && x.p.y !== null) ?? (first ? { s: first, p: first.points.find((p) => p.x === label) } : undefined);
    const p = chosen?.p;
    const item: Record<string, unknown> = { series: chosen?.s.key ?? null, x: label, y: p?.y ?? null };
    if (kind === "candlestick") Object.assign(item, { open: p?.open ?? null, high: p?.high ?? null, low: p?.low ?? null, close: p?.close ?? null, label: p?.label ?? null });
    else if (p?.label) item.label = p.label;
    void session.act(pointer + "/on_select", label, item, undefined, undefined, { input: true });
  };
  const onKey = (e: KeyboardEvent) => {
    const to = e.key === "ArrowLeft" ? current - 1 : e.key === "ArrowRight" ? current + 1 : e.key === "Home" ? 0 : e.key === "End" ? n - 1 : null;
    if (to !== null) {
      e.preventDefault();
      setHover(Math.max(0, Math.min(n - 1, to)));
    } else if (e.key === "Enter" && block.on_select !== undefined) {
      e.preventDefault();
      select(current);
    }
  };
  const drawnNames = l.drawn.length > 1;
  const readoutParts = l.drawn.map((si) => l.readout[current].values[si]);
  const valueTextFor = (i: number) => [l.labels[i], ...l.drawn.map((si) => list[si].name + " " + l.readout[i].values[si])].join(", ");
  const pct = (v: number, of: number) => (v / of) * 100 + "%";
  return (
    <div {...attrs} className={cx("qv-chart", "is-" + kind, "is-" + height)}>
      <div className="qv-chart-readout">
        <span className="qv-chart-readout-label">{l.labels[current]}</span>
        {stacked ? (
          <b className="qv-chart-readout-value">{l.readout[current].total}</b>
        ) : (
          l.drawn.map((si, k) => (
            <span key={si} className="qv-chart-readout-series">
              {drawnNames ? (
                <>
                  <span className="qv-chart-dot" style={{ background: seriesColor(list[si].color, si) }} /> {list[si].name}{" "}
                </>
              ) : null}
              <b className="qv-chart-readout-value">{readoutParts[k]}</b>
            </span>
          ))
        )}
      </div>
      <div className="qv-chart-body">
        <div className="qv-chart-axis-y" aria-hidden="true">
          {l.ticks.map((t, i) => (
            <span key={i} className="qv-chart-tick" style={{ top: pct(t.y, 160) }}>
              {t.text}
              {unit}
            </span>
          ))}
        </div>
        <div
          ref={graphRef}
          className="qv-chart-graph"
          role="slider"
          tabIndex={0}
          aria-label="차트 시점"
          aria-valuemin={0}
          aria-valuemax={n - 1}
          aria-valuenow={current}
          aria-valuetext={valueTextFor(current)}
          onPointerMove={(e) => setHover(indexAt(e))}
          onPointerLeave={() => setHover(null)}
          onBlur={() => setHover(null)}
          onClick={(e) => {
            const i = indexAt(e as unknown as PointerEvent<HTMLDivElement>);
            setHover(i);
            select(i);
          }}
          onKeyDown={onKey}
        >
          <ChartSvg uid={uid} kind={kind} l={l} list={list} current={current} guides={guides} />
          {l.lines.flatMap((line) =>
            line.dots
              .filter((d) => d.label !== current)
              .map((d) => <span key={`i${line.series}-${d.label}`} className="qv-chart-point is-isolated" style={{ left: pct(d.x, 1000), top: pct(d.y, 160), background: seriesColor(list[line.series].color, line.series) }} />),
          )}
          {l.lines.map((line) => {
            const p = line.points[current];
            return p ? <span key={"c" + line.series} className="qv-chart-point is-current" style={{ left: pct(p.x, 1000), top: pct(p.y, 160), background: seriesColor(list[line.series].color, line.series) }} /> : null;
          })}
        </div>
        <div className="qv-chart-axis-x" aria-hidden="true">
          {l.axis.map((a) => (
            <span key={a.index} className={cx("qv-chart-category", "is-" + a.align)} style={{ left: a.anchor + "px" }}>
              {a.text}
            </span>
          ))}
        </div>
      </div>
      {drawnNames ? (
        <div className="qv-chart-legend">
          {l.drawn.map((si) => (
            <span key={si} className="qv-chart-legend-item">
              <span className="qv-chart-dot" style={{ background: seriesColor(list[si].color, si) }} />
              {list[si].name}
            </span>
          ))}
        </div>
      ) : null}
      <ChartTable l={l} list={list} stacked={stacked} />
    </div>
  );
}

export const CHART_KIND: BlockKind<"chart"> = { type: "chart", component: ChartBlock, label: "차트" };
