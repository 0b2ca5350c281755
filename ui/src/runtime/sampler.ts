// The page's responsiveness sampler: slow input events and long animation frames, reported in batches.

export interface UiInputSample {
  event: string;
  target: string;
  app_id: string | null;
  responding: boolean;
  wait_ms: number;
  processing_ms: number;
  paint_ms: number;
}

export interface UiFrameSample {
  ms: number;
  blocking_ms: number;
  script_ms: number;
  forced_layout_ms: number;
  render_ms: number;
  top_script: string | null;
  input: boolean;
}

const INPUT_EVENTS = new Set(["keydown", "beforeinput", "input", "compositionstart", "compositionupdate", "compositionend", "pointerdown"]);
const MAX_INPUTS = 200;
const MAX_FRAMES = 50;
const REPORT_MS = 2000;

interface EventEntry extends PerformanceEntry {
  processingStart: number;
  processingEnd: number;
  target?: Node | null;
}

interface ScriptEntry {
  duration: number;
  forcedStyleAndLayoutDuration?: number;
  invoker?: string;
}

interface FrameEntry extends PerformanceEntry {
  blockingDuration?: number;
  renderStart?: number;
  firstUIEventTimestamp?: number;
  scripts?: ScriptEntry[];
}

export function inputSample(entry: EventEntry, responding: boolean): UiInputSample | null {
  if (!INPUT_EVENTS.has(entry.name)) return null;
  const target = entry.target;
  if (!target || typeof (target as Element).tagName !== "string") return null;
  const el = target as Element;
  return {
    event: entry.name,
    target: el.tagName.toLowerCase(),
    app_id: el.closest("[data-qv-app-id]")?.getAttribute("data-qv-app-id") ?? null,
    responding,
    wait_ms: entry.processingStart - entry.startTime,
    processing_ms: entry.processingEnd - entry.processingStart,
    paint_ms: Math.max(0, entry.startTime + entry.duration - entry.processingEnd),
  };
}

export function frameSample(entry: FrameEntry): UiFrameSample {
  const scripts = entry.scripts ?? [];
  let top: ScriptEntry | null = null;
  for (const s of scripts) if (!top || s.duration > top.duration) top = s;
  const renderStart = entry.renderStart ?? 0;
  return {
    ms: entry.duration,
    blocking_ms: entry.blockingDuration ?? 0,
    script_ms: scripts.reduce((sum, s) => sum + s.duration, 0),
    forced_layout_ms: scripts.reduce((sum, s) => sum + (s.forcedStyleAndLayoutDuration ?? 0), 0),
    render_ms: renderStart === 0 ? 0 : entry.startTime + entry.duration - renderStart,
    top_script: top?.invoker ?? null,
    input: (entry.firstUIEventTimestamp ?? 0) > 0,
  };
}

export function startResponsivenessSampler(
  report: (inputs: UiInputSample[], frames: UiFrameSample[]) => unknown,
  responding: () => boolean,
): () => void {
  if (typeof PerformanceObserver === "undefined") return () => undefined;
  const supported = PerformanceObserver.supportedEntryTypes ?? [];
  const inputs: UiInputSample[] = [];
  const frames: UiFrameSample[] = [];
  const observers: PerformanceObserver[] = [];
  const start = (type: string, handle: (entry: PerformanceEntry) => void, extra: Record<string, unknown>) => {
    if (!supported.includes(type)) return;
    let observer: PerformanceObserver | null = null;
    try {
      observer = new PerformanceObserver((list) => list.getEntries().forEach(handle));
      observer.observe({ type, buffered: false, ...extra } as PerformanceObserverInit);
      observers.push(observer);
    } catch {
      observer?.disconnect();
    }
  };
  start("event", (e) => {
    const s = inputSample(e as EventEntry, responding());
    if (!s) return;
    inputs.push(s);
    if (inputs.length > MAX_INPUTS) inputs.shift();
  }, { durationThreshold: 16 });
  start("long-animation-frame", (e) => {
    frames.push(frameSample(e as FrameEntry));
    if (frames.length > MAX_FRAMES) frames.shift();
  }, {});
  if (observers.length === 0) return () => undefined;
  let stopped = false;
  const timer = setInterval(() => {
    if (stopped || (inputs.length === 0 && frames.length === 0)) return;
    const i = inputs.splice(0, MAX_INPUTS);
    const f = frames.splice(0, MAX_FRAMES);
    try {
      const r = report(i, f);
      if (r instanceof Promise) r.catch(() => undefined);
    } catch {
      // a failed report is dropped
    }
  }, REPORT_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
    for (const o of observers) o.disconnect();
  };
}
