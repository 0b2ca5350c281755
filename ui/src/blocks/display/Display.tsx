// Display blocks: code views, properties, notices, metric cards, progress bars and the drawing canvas.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type MouseEvent as ReactMouseEvent, type PointerEvent as ReactPointerEvent } from "react";
import { buildError, toCoreError } from "../../runtime/errors";
import { useWindowGrant } from "../../runtime/store";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { isObject } from "../../runtime/types";
import { useBinding, useRepeatScope, useWindowData, type BindingValue, type SurfaceTarget } from "../../runtime/windowData";
import { Button, ErrorId, ErrorNotice, LinkifiedText, Notice, cx } from "../../widgets/Controls";
import { copyText, openContextMenu } from "../../widgets/Menu";
import { DataStateView } from "../views/DataState";
import { NoItems, colourStyle, isBadgeValue, type BadgeValue } from "../views/DataView";
import { MarkdownText } from "../documents/MarkdownText";
import { MediaThumbnail } from "../media/Thumbnail";
import { valueText } from "../layout/Layout";
import { useBlockAttributes, type KindProps } from "../block";
import { NamedIcon } from "./namedIcon";
import type { BlockKind } from "../registry";

// ---- code

export { languageOfPath } from "../documents/codeLanguages";

// ---- properties

export function isHexColor(v: unknown): v is string {
  return typeof v === "string" && /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(v);
}

/** A badge value as a badge: its text, in its colour when it names one. */
function BadgeOf({ value, title = false }: { value: BadgeValue; title?: boolean }) {
  const text = typeof value === "string" ? value : value.text;
  const style = typeof value === "string" ? null : colourStyle(value.color);
  return (
    <span className="qv-badge" style={style ?? undefined} title={title ? text : undefined}>
      {text}
    </span>
  );
}

function formatDate(v: unknown): string {
  const d = typeof v === "number" ? new Date(v) : typeof v === "string" ? new Date(v) : null;
  if (!d || Number.isNaN(d.getTime())) return typeof v === "string" ? v : JSON.stringify(v);
  return d.toLocaleString(undefined, { dateStyle: "short", timeStyle: "short" });
}

function PropertyRow({ pointer, field }: { pointer: string; field: Record<string, unknown> }) {
  const label = useBinding(pointer + "/label", field.label);
  const value = useBinding(pointer + "/value", field.value);
  if (value.status === "ready" && (value.value === null || value.value === "")) return null;
  const labelNode = label.status === "ready" ? (label.value === null ? "null" : valueText(label)) : <DataStateView value={label} compact />;
  let valueNode: React.ReactNode;
  if (value.status === "loading") valueNode = <span className="qv-property-loading">불러오는 중</span>;
  else if (value.status !== "ready") valueNode = <DataStateView value={value} compact />;
  else {
    const v = value.value;
    switch (field.format) {
      case "swatches":
        valueNode = (Array.isArray(v) ? v : []).filter(isHexColor).map((c, i) => (
          <span key={i} className="qv-property-swatch" role="img" aria-label={c} title={c} style={{ background: c }} />
        ));
        break;
      case "badge":
        valueNode = (Array.isArray(v) ? v : [v]).filter(isBadgeValue).map((b, i) => <BadgeOf key={i} value={b} title />);
        break;
      case "markdown":
        valueNode = typeof v === "string" ? <MarkdownText>{v}</MarkdownText> : valueText(value);
        break;
      case "code":
        valueNode = <code>{valueText(value)}</code>;
        break;
      case "date":
        valueNode = formatDate(v);
        break;
      default:
        valueNode = valueText(value);
    }
  }
  return (
    <>
      <dt className="qv-property-label">{labelNode}</dt>
      <dd className="qv-property-value">{valueNode}</dd>
    </>
  );
}

function PropertiesBlock({ block, pointer }: KindProps<"properties">) {
  const attrs = useBlockAttributes();
  const fields = Array.isArray(block.fields) ? block.fields : [];
  return (
    <div {...attrs} className="qv-properties-container">
      <dl className={cx("qv-properties", block.layout === "rows" && "is-rows")}>
        {fields.map((f, i) => (isObject(f) ? <PropertyRow key={i} pointer={pointer + "/fields/" + i} field={f} /> : null))}
      </dl>
    </div>
  );
}

// ---- notice

function NoticeAction({ pointer, action }: { pointer: string; action: Record<string, unknown> }) {
  const session = useWindowData();
  const scope = useRepeatScope();
  const label = useBinding(pointer + "/label", action.label);
  return (
    <>
      <Button disabled={label.status !== "ready"} onClick={() => void session.act(pointer + "/on_click", null, undefined, undefined, scope)}>
        {valueText(label)}
      </Button>
      {label.status === "failed" && label.id ? (
        <span className="qv-inline-error">
          {label.message} <ErrorId id={label.id} />
        </span>
      ) : null}
    </>
  );
}

function NoticeBlock({ block, pointer }: KindProps<"notice">) {
  const attrs = useBlockAttributes();
  const message = useBinding(pointer + "/message", block.message);
  const errorId = useBinding(pointer + "/error_id", block.error_id ?? null);
  if (block.kind === "loading") {
    return (
      <div {...attrs} className="qv-data-notice is-loading" role="status" aria-label="불러오는 중">
        <span className="qv-data-skeleton" />
        <span className="qv-data-skeleton" />
        <span className="qv-data-skeleton" />
      </div>
    );
  }
  if (message.status !== "ready") {
    return (
      <div {...attrs} className="qv-data-notice">
        <DataStateView value={message} compact />
      </div>
    );
  }
  const actions = (Array.isArray(block.actions) ? block.actions : []).filter(isObject);
  return (
    <div {...attrs} className={cx("qv-data-notice", "is-" + (block.kind ?? "info"))}>
      <Notice
        role={block.kind === "error" ? "alert" : "status"}
        errorId={errorId.status === "ready" && typeof errorId.value === "string" ? errorId.value : undefined}
        actionCount={actions.length}
        actions={actions.length ? actions.map((a, i) => <NoticeAction key={i} pointer={pointer + "/actions/" + i} action={a} />) : undefined}
      >
        <LinkifiedText text={valueText(message)} />
      </Notice>
    </div>
  );
}

// ---- metrics

interface Metric {
  label: string;
  value: string;
  featured: boolean;
  tone: string;
  alignEnd: boolean;
  unit?: string;
  badge?: BadgeValue;
  subtext?: string;
  image?: unknown;
  key: string;
}

export function readMetrics(value: unknown): Metric[] {
  const out: Metric[] = [];
  (Array.isArray(value) ? value : []).forEach((m, i) => {
    if (!isObject(m) || typeof m.label !== "string") return;
    if (!(typeof m.value === "string" || (typeof m.value === "number" && Number.isFinite(m.value)))) return;
    out.push({
      label: m.label,
      value: String(m.value),
      featured: m.featured === true,
      tone: typeof m.tone === "string" ? m.tone : "default",
      alignEnd: m.align === "end",
      unit: typeof m.unit === "string" ? m.unit : undefined,
      badge: isBadgeValue(m.badge) ? m.badge : undefined,
      subtext: typeof m.subtext === "string" && m.subtext !== "" ? m.subtext : undefined,
      image: m.image,
      key: typeof m.key === "string" ? m.key : String(i),
    });
  });
  if (out.length === 1) out[0].featured = true;
  return out;
}

function MetricCard({ m }: { m: Metric }) {
  return (
    <div className={cx("qv-metric-card", "tone-" + m.tone, m.alignEnd && "is-align-end", m.featured && "is-featured", m.image !== undefined && "has-media")} data-qv-comment-key={JSON.stringify(m.key)}>
      {m.image !== undefined ? <MediaThumbnail media={m.image} className="qv-metric-media" /> : null}
      <span className="qv-metric-label">{m.label}</span>
      <span className="qv-metric-value">
        {m.value}
        {m.unit ? <span className="qv-metric-unit">{m.unit}</span> : null}
      </span>
      {m.badge !== undefined ? <BadgeOf value={m.badge} /> : null}
      {m.subtext ? <span className="qv-metric-subvalue">{m.subtext}</span> : null}
    </div>
  );
}

function MetricsBlock({ block, pointer }: KindProps<"metrics">) {
  const attrs = useBlockAttributes();
  const items = useBinding(pointer + "/items", block.items);
  if (items.status !== "ready") {
    return (
      <div {...attrs} className="qv-metrics">
        <DataStateView value={items} />
      </div>
    );
  }
  const list = readMetrics(items.value);
  if (!list.length) {
    return (
      <div {...attrs} className="qv-metrics">
        <NoItems />
      </div>
    );
  }
  const columns = block.columns != null && block.columns >= 1 ? Math.floor(block.columns) : undefined;
  const groups: Array<Metric[] | Metric> = [];
  for (const m of list) {
    const last = groups[groups.length - 1];
    if (m.featured) groups.push(m);
    else if (Array.isArray(last)) last.push(m);
    else groups.push([m]);
  }
  return (
    <div {...attrs} className={cx("qv-metrics", (list.length === 1 || columns === 1) && "is-single")}>
      {groups.map((g, i) =>
        Array.isArray(g) ? (
          <div key={i} className="qv-metrics-grid" style={columns ? { ["--qv-metrics-columns" as string]: Math.min(columns, g.length) } : undefined}>
            {g.map((m) => (
              <MetricCard key={m.key} m={m} />
            ))}
          </div>
        ) : (
          <MetricCard key={g.key} m={g} />
        ),
      )}
    </div>
  );
}

// ---- progress

/** The mask that cuts a bar into n segments; null for anything but an integer of at least 2. */
export function segmentMask(n: unknown): string | null {
  if (typeof n !== "number" || !Number.isInteger(n) || n < 2) return null;
  const stops: string[] = [];
  for (let k = 1; k < n; k++) {
    stops.push(`#000 calc(100% / ${n} * ${k} - var(--qv-line-width) / 2)`);
    stops.push(`transparent calc(100% / ${n} * ${k} - var(--qv-line-width) / 2)`);
    stops.push(`transparent calc(100% / ${n} * ${k} + var(--qv-line-width) / 2)`);
    stops.push(`#000 calc(100% / ${n} * ${k} + var(--qv-line-width) / 2)`);
  }
  return `linear-gradient(to right, ${stops.join(", ")}, #000 100%)`;
}

export function ProgressBar(p: { value: number | null; max: number; label?: string; segments?: unknown; marker?: number | null; color?: string }) {
  const mask = segmentMask(p.segments);
  const fraction = p.value === null ? 0 : p.max > 0 ? p.value / p.max : 0;
  const bar = (
    <div
      className={cx("qv-data-progress", p.value === null && "is-indeterminate", mask && "is-segmented")}
      role="progressbar"
      aria-label={p.label || "진행률"}
      aria-valuemin={0}
      aria-valuemax={p.max}
      aria-valuenow={p.value ?? undefined}
      aria-valuetext={p.value === null ? "미정" : undefined}
      style={mask ? { ["--qv-progress-mask" as string]: mask } : undefined}
    >
      <div className="qv-data-progress-value" style={{ transform: `scaleX(${fraction})`, background: p.color }} />
    </div>
  );
  if (!mask && (p.marker === null || p.marker === undefined)) return bar;
  return (
    <div className="qv-data-progress-pace">
      {bar}
      {p.marker !== null && p.marker !== undefined ? <span className="qv-data-progress-marker" aria-hidden="true" style={{ left: p.marker * 100 + "%" }} /> : null}
    </div>
  );
}

export function progressColor(value: number | null, warningAt: unknown, dangerAt: unknown): string | undefined {
  if (value === null) return undefined;
  if (typeof dangerAt === "number" && value >= dangerAt) return "var(--qv-color-danger)";
  if (typeof warningAt === "number" && value >= warningAt) return "var(--qv-color-warning)";
  return undefined;
}

function MessageError({ v }: { v: BindingValue }) {
  if (v.status !== "failed" || !v.id) return null;
  return (
    <span className="qv-inline-error">
      {v.message} <ErrorId id={v.id} />
    </span>
  );
}

function ProgressBlock({ block, pointer }: KindProps<"progress">) {
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/value", block.value);
  const label = useBinding(pointer + "/label", block.label ?? null);
  const marker = useBinding(pointer + "/marker", block.marker ?? null);
  if (value.status !== "ready") {
    return (
      <div {...attrs} className="qv-data-progress-field">
        <DataStateView value={value} compact />
      </div>
    );
  }
  const max = block.max;
  const v = typeof value.value === "number" && Number.isFinite(value.value) ? Math.max(0, Math.min(max, value.value)) : null;
  const labelText = block.label !== undefined ? valueText(label) : "";
  const m = marker.status === "ready" && typeof marker.value === "number" && Number.isFinite(marker.value) && max > 0 ? Math.max(0, Math.min(1, marker.value / max)) : null;
  return (
    <div {...attrs} className={cx("qv-data-progress-field", block.label_position === "inline" && "is-label-inline")}>
      {labelText && block.label_position !== "hidden" ? <span className="qv-data-progress-label">{labelText}</span> : null}
      <ProgressBar value={v} max={max} label={labelText} segments={block.segments} marker={m} color={progressColor(v, block.warning_at, block.danger_at)} />
      <MessageError v={label} />
      <MessageError v={marker} />
    </div>
  );
}

// ---- canvas

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The drawn box of a canvas with a ratio inside a W × H box, centred. */
export function canvasBox(W: number, H: number, ratio: number | null, fit: string): Box {
  if (!ratio || !(ratio > 0) || W <= 0 || H <= 0) return { left: 0, top: 0, width: Math.max(0, W), height: Math.max(0, H) };
  const h = W / ratio;
  const fullWidth = fit === "contain" ? h <= H : h >= H;
  const width = fullWidth ? W : H * ratio;
  const height = fullWidth ? h : H;
  return { left: (W - width) / 2, top: (H - height) / 2, width, height };
}

/** Backing pixels per CSS pixel: at most 2, the display's ratio, and about 8.3 million pixels in all. */
export function canvasPixelRatio(width: number, height: number, dpr: number): number {
  return Math.min(2, dpr, Math.sqrt(8294400 / Math.max(1, width * height)));
}

function CanvasBlock({ block, pointer }: KindProps<"canvas">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const surface = useBinding(pointer + "/surface", block.surface);
  const ratio = useBinding(pointer + "/aspect_ratio", block.aspect_ratio ?? null);
  const description = useBinding(pointer + "/description", block.description ?? null);
  const loadingValue = useBinding(pointer + "/loading", block.loading ?? false);
  const ref = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [box, setBox] = useState<Box>({ left: 0, top: 0, width: 0, height: 0 });
  const r = ratio.status === "ready" && typeof ratio.value === "number" && ratio.value > 0 ? ratio.value : null;
  const fit = block.fit ?? "contain";
  const surfaceId = surface.status === "ready" && typeof surface.value === "string" ? surface.value : "";
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setBox(canvasBox(el.clientWidth, el.clientHeight, r, fit));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [r, fit]);
  const clientGeneration = useSyncExternalStore(
    (l) => session.subscribeClient(l),
    () => session.getClientGeneration(),
  );
  const clientReady = useSyncExternalStore(
    (l) => session.subscribeClient(l),
    () => session.getClientReady(),
  );
  const clientFailed = useSyncExternalStore(
    (l) => session.subscribeClient(l),
    () => session.getClientFailed() !== null,
  );
  // a new canvas for every surface id, fit and client start; it shows the pictures the client code draws
  const [canvas, setCanvas] = useState<HTMLCanvasElement | null>(null);
  const attached = useRef<{ id: string; generation: number } | null>(null);
  const visible = useRef(true);
  useEffect(() => {
    const host = ref.current;
    if (!surfaceId || !host) return;
    const el = document.createElement("canvas");
    el.className = "qv-canvas-surface";
    if (!el.getContext("bitmaprenderer")) {
      session.setNotice(buildError("SHELL_CANVAS_TRANSFER_UNSUPPORTED"));
      return;
    }
    host.appendChild(el);
    attached.current = null;
    setCanvas(el);
    return () => {
      const held = attached.current;
      attached.current = null;
      if (held) session.detachSurface(held.id, held.generation);
      el.remove();
      setCanvas((c) => (c === el ? null : c));
    };
  }, [surfaceId, fit, session, clientGeneration]);
  useLayoutEffect(() => {
    if (!canvas) return;
    Object.assign(canvas.style, { position: "absolute", left: box.left + "px", top: box.top + "px", width: box.width + "px", height: box.height + "px" });
    const q = canvasPixelRatio(box.width, box.height, window.devicePixelRatio || 1);
    const held = attached.current;
    if (held) {
      session.resizeSurface(held.id, held.generation, box.width, box.height, q);
      return;
    }
    if (box.width <= 0 || box.height <= 0) return;
    canvas.width = Math.max(1, Math.round(box.width * q));
    canvas.height = Math.max(1, Math.round(box.height * q));
    const renderer = canvas.getContext("bitmaprenderer");
    const target: SurfaceTarget = { show: (picture) => renderer?.transferFromImageBitmap(picture) };
    attached.current = { id: surfaceId, generation: session.attachSurface(surfaceId, target, box.width, box.height, q, visible.current) };
  }, [box, canvas, session, surfaceId]);
  // the client may stop drawing while the canvas is scrolled out of sight
  useEffect(() => {
    const host = ref.current;
    if (!host || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver((entries) => {
      const now = entries[entries.length - 1]?.isIntersecting ?? true;
      if (now === visible.current) return;
      visible.current = now;
      const held = attached.current;
      if (held) session.setSurfaceVisible(held.id, held.generation, now);
    });
    io.observe(host);
    return () => io.disconnect();
  }, [session]);
  const pending = useRef<Record<string, unknown> | null>(null);
  const frame = useRef(0);
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const send = (record: Record<string, unknown>) => {
    chain.current = chain.current.then(() => session.act(pointer + "/on_pointer", record, undefined, undefined, undefined, { input: true }));
  };
  const record = (phase: string, e: ReactPointerEvent) => {
    const rect = ref.current!.getBoundingClientRect();
    const x = Math.max(0, Math.min(1, (e.clientX - rect.left - box.left) / (box.width || 1)));
    const y = Math.max(0, Math.min(1, (e.clientY - rect.top - box.top) / (box.height || 1)));
    return { phase, pointer_id: e.pointerId, x, y, buttons: e.buttons, shift: e.shiftKey, alt: e.altKey, ctrl: e.ctrlKey, meta: e.metaKey };
  };
  const flush = () => {
    cancelAnimationFrame(frame.current);
    frame.current = 0;
    if (pending.current) send(pending.current);
    pending.current = null;
  };
  const pointerProps =
    block.on_pointer !== undefined
      ? {
          onPointerDown: (e: ReactPointerEvent<HTMLDivElement>) => {
            const rect = e.currentTarget.getBoundingClientRect();
            const x = e.clientX - rect.left - box.left, y = e.clientY - rect.top - box.top;
            if (x < 0 || y < 0 || x > box.width || y > box.height) return;
            e.currentTarget.setPointerCapture(e.pointerId);
            flush();
            send(record("down", e));
          },
          onPointerMove: (e: ReactPointerEvent<HTMLDivElement>) => {
            if (!e.currentTarget.hasPointerCapture(e.pointerId)) return;
            pending.current = record("move", e);
            if (!frame.current) frame.current = requestAnimationFrame(flush);
          },
          onPointerUp: (e: ReactPointerEvent<HTMLDivElement>) => {
            if (!e.currentTarget.hasPointerCapture(e.pointerId)) return;
            flush();
            send(record("up", e));
          },
          onPointerCancel: (e: ReactPointerEvent<HTMLDivElement>) => {
            flush();
            send(record("cancel", e));
          },
        }
      : {};
  const loading = !clientFailed && (!clientReady || (loadingValue.status === "ready" && loadingValue.value === true));
  const described = description.status === "ready" && typeof description.value === "string" ? description.value : "";
  const label = described || "캔버스";
  // read as text, the canvas is its description; what it shows is a picture the client draws
  useTextCaptureProvider(ref, () => ({ text: described, visual: true }));
  return (
    <div
      {...attrs}
      ref={ref}
      className={r ? "qv-canvas" : "qv-canvas is-free"}
      role="img"
      aria-label={loading ? label + ", 불러오는 중" : label}
      aria-busy={loading || undefined}
      style={r ? { ["--qv-canvas-ratio" as string]: Math.max(r, 1), ["--qv-canvas-native-ratio" as string]: r } : undefined}
      {...pointerProps}
    >
      {loading ? (
        <div className="qv-canvas-loading">
          <ProgressBar value={null} max={1} />
        </div>
      ) : null}
    </div>
  );
}

export const PROPERTIES_KIND: BlockKind<"properties"> = { type: "properties", component: PropertiesBlock, label: "속성" };
export const NOTICE_KIND: BlockKind<"notice"> = { type: "notice", component: NoticeBlock, label: "안내" };
export const METRICS_KIND: BlockKind<"metrics"> = { type: "metrics", component: MetricsBlock, label: "수치" };
export const PROGRESS_KIND: BlockKind<"progress"> = { type: "progress", component: ProgressBlock, label: "진행" };
export const CANVAS_KIND: BlockKind<"canvas"> = { type: "canvas", component: CanvasBlock, label: "캔버스", frame: (block) => [block] };
