// The virtual list engine: keeps the start and size of every item (estimated until measured), works out which
// items meet the viewport, and carries out scroll commands that land exactly while rows are still measured.
// When rows above the viewport change size the scroll position moves by the same amount; where writing the
// scroll position is not safe (a finger moving the content on iOS, an overscroll bounce) the correction is
// held and the rows are drawn shifted by it until a write is safe. It knows nothing of React or the page.

export type Key = string | number;
export type ScrollAlignment = "start" | "end" | "center" | "auto";
export type ScrollBehaviorOption = "auto" | "smooth" | "instant";

export interface VirtualItem {
  index: number;
  key: Key;
  start: number;
  size: number;
  end: number;
  lane: 0;
}

export interface Rect {
  width: number;
  height: number;
}

export interface Range {
  startIndex: number;
  endIndex: number;
  overscan: number;
  count: number;
}

type ScrollTarget = Element | Window;

export interface VirtualOptions<S extends ScrollTarget = Element, I extends Element = Element> {
  count: number;
  getScrollElement: () => S | null;
  estimateSize: (index: number) => number;
  scrollToFn: (offset: number, options: { adjustments?: number; behavior?: ScrollBehaviorOption }, engine: VirtualList<S, I>) => void;
  observeElementRect: (engine: VirtualList<S, I>, cb: (rect: Rect) => void) => void | (() => void);
  observeElementOffset: (engine: VirtualList<S, I>, cb: (offset: number, isScrolling: boolean) => void) => void | (() => void);
  overscan?: number;
  horizontal?: boolean;
  paddingStart?: number;
  paddingEnd?: number;
  scrollPaddingStart?: number;
  scrollPaddingEnd?: number;
  scrollMargin?: number;
  gap?: number;
  getItemKey?: (index: number) => Key;
  rangeExtractor?: (range: Range) => number[];
  measureElement?: (element: I, entry: ResizeObserverEntry | undefined, engine: VirtualList<S, I>) => number;
  initialRect?: Rect;
  initialOffset?: number | (() => number);
  indexAttribute?: string;
  isScrollingResetDelay?: number;
  useScrollendEvent?: boolean;
  useAnimationFrameWithResizeObserver?: boolean;
  isRtl?: boolean;
  enabled?: boolean;
  onChange?: (engine: VirtualList<S, I>, sync: boolean) => void;
}

type Resolved<S extends ScrollTarget, I extends Element> = Required<Omit<VirtualOptions<S, I>, "onChange" | "initialOffset">> & {
  onChange?: VirtualOptions<S, I>["onChange"];
  initialOffset: number | (() => number);
};

export const defaultKeyExtractor = (index: number): Key => index;

/** The visible range widened by the overscan on both ends and clipped to the list. */
export function defaultRangeExtractor(range: Range): number[] {
  const start = Math.max(range.startIndex - range.overscan, 0);
  const end = Math.min(range.endIndex + range.overscan, range.count - 1);
  const out: number[] = [];
  for (let i = start; i <= end; i++) out.push(i);
  return out;
}

type Phase = "queued" | "instant" | "smooth" | "smoothLanded" | "smoothFinishing";

interface Command {
  index: number | null;
  align: ScrollAlignment;
  toEnd: boolean;
  startedAt: number;
  lastTarget: number;
  stableFrames: number;
  behavior: ScrollBehaviorOption;
  phase: Phase;
  samples: Array<{ t: number; offset: number }>;
}

const TOLERANCE = 1.5;
const LANDED = 1.01;
const COMMAND_TIMEOUT_MS = 5000;
const TAIL_MS = 150;
const LATE_FLING_MS = 1000;

const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

function nextFrame(fn: () => void): number {
  if (typeof requestAnimationFrame === "function") return requestAnimationFrame(fn);
  return setTimeout(fn, 16) as unknown as number;
}
function cancelFrame(id: number) {
  if (typeof cancelAnimationFrame === "function") cancelAnimationFrame(id);
  else clearTimeout(id);
}

/** Whether this is iOS, where writing the scroll position while a finger moves the content fights it. */
export function detectIOS(nav: { userAgent?: string; platform?: string; maxTouchPoints?: number } | undefined = typeof navigator !== "undefined" ? navigator : undefined): boolean {
  if (!nav) return false;
  if (/iPhone|iPod|iPad/.test(nav.userAgent ?? "")) return true;
  return nav.platform === "MacIntel" && (nav.maxTouchPoints ?? 0) > 1;
}

type TouchPhase = "none" | "down" | "tail" | "lateFling";

/** Follows one finger on the content: down, the tail after it lifts, and the late fling after that. */
export class TouchGestureTracker {
  phase: TouchPhase = "none";
  moved = false;
  awaitingFling = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lateUntil = 0;

  constructor(private readonly onTailTimer: () => boolean, private readonly onClose: () => void) {}

  get inMotion(): boolean {
    this.expire();
    return this.phase === "down" || this.phase === "tail";
  }
  get tailOpen(): boolean {
    return this.phase === "tail";
  }
  get kind(): "fling" | "tap" {
    return this.moved ? "fling" : "tap";
  }

  down() {
    this.clearTimer();
    this.phase = "down";
    this.moved = false;
  }
  up() {
    if (this.phase !== "down") return;
    this.openTail(this.moved);
  }
  /** A scroll event that is not the engine's own read-back. */
  scrolled(moving: boolean) {
    this.expire();
    if (this.phase === "down" && moving) this.moved = true;
    else if (this.phase === "tail") this.openTail(this.moved);
    else if (this.phase === "lateFling" && moving) this.openTail(true);
  }
  end() {
    this.clearTimer();
    this.phase = "none";
    this.moved = false;
  }
  dispose() {
    this.end();
  }

  private openTail(moved: boolean) {
    this.clearTimer();
    this.phase = "tail";
    this.moved = moved;
    this.awaitingFling = moved;
    this.timer = setTimeout(() => this.fire(), TAIL_MS);
  }
  private fire() {
    this.timer = null;
    if (this.onTailTimer()) {
      this.timer = setTimeout(() => this.fire(), TAIL_MS);
      return;
    }
    if (this.awaitingFling) {
      this.phase = "lateFling";
      this.lateUntil = now() + LATE_FLING_MS;
    } else this.phase = "none";
    this.onClose();
  }
  private expire() {
    if (this.phase === "lateFling" && now() > this.lateUntil) this.phase = "none";
  }
  private clearTimer() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

export class VirtualList<S extends ScrollTarget = Element, I extends Element = Element> {
  options!: Resolved<S, I>;
  scrollElement: S | null = null;
  targetWindow: (Window & typeof globalThis) | null = null;
  isScrolling = false;
  scrollDirection: "forward" | "backward" | null = null;
  scrollRect: Rect | null = null;
  /** Layout offset of the content: the element's offset plus the held correction. */
  scrollOffset: number | null = null;
  /** A correction not yet written to the element; items are drawn shifted by it. */
  heldOffset = 0;
  /** Set on iOS; tests set it too. */
  ios = detectIOS();
  readonly elementsCache = new Map<Key, I>();

  private starts = new Float64Array(0);
  private sizes = new Float64Array(0);
  private keys: Key[] = [];
  private measuredCount = -1;
  private readonly sizeCache = new Map<Key, number>();
  private cacheVersion = 0;
  private lowestChanged: number | null = 0;
  /** Size changes not yet folded into the starts: (index, change). */
  private pendingDeltas: Array<[number, number]> = [];
  private layoutSignature: unknown[] = [];
  private range: { startIndex: number; endIndex: number } | null = null;
  private itemsMemo: { version: unknown[]; items: VirtualItem[] } | null = null;
  private lastNotified: { start: number; end: number; scrolling: boolean } | null = null;
  private command: Command | null = null;
  private frame: number | null = null;
  private pendingWrite: { target: number; smooth: boolean; lowMaxima: number[] } | null = null;
  private clamped: { target: number; max: number } | null = null;
  private overscroll = false;
  private unsubs: Array<() => void> = [];
  private observer: ResizeObserver | null = null;
  private batching = false;
  private batchChanged = false;
  private batchAdjusted = false;
  private touch: TouchGestureTracker;
  private momentumStop: { restore: () => void } | null = null;
  private lastTailOffset: number | null = null;

  constructor(options: VirtualOptions<S, I>) {
    this.touch = new TouchGestureTracker(
      () => this.tailStillMoving(),
      () => this.tailClosed(),
    );
    this.setOptions(options);
  }

  setOptions(options: VirtualOptions<S, I>): void {
    const defaults = {
      overscan: 1,
      horizontal: false,
      paddingStart: 0,
      paddingEnd: 0,
      scrollPaddingStart: 0,
      scrollPaddingEnd: 0,
      scrollMargin: 0,
      gap: 0,
      getItemKey: defaultKeyExtractor,
      rangeExtractor: defaultRangeExtractor,
      measureElement: measureBorderBox as unknown as Resolved<S, I>["measureElement"],
      initialRect: { width: 0, height: 0 },
      initialOffset: 0,
      indexAttribute: "data-index",
      isScrollingResetDelay: 150,
      useScrollendEvent: false,
      useAnimationFrameWithResizeObserver: false,
      isRtl: false,
      enabled: true,
    };
    const merged: Record<string, unknown> = { ...defaults };
    for (const [k, v] of Object.entries(options)) if (v !== undefined) merged[k] = v;
    this.options = merged as unknown as Resolved<S, I>;
    const signature = [
      this.options.count,
      this.options.paddingStart,
      this.options.scrollMargin,
      this.options.gap,
      this.options.estimateSize,
      this.options.getItemKey,
      this.options.enabled,
    ];
    if (signature.some((v, i) => v !== this.layoutSignature[i])) {
      this.layoutSignature = signature;
      this.lowestChanged = 0;
    }
  }

  // ---- measurements ----

  private computeMeasurements(): void {
    const { count, enabled } = this.options;
    const n = enabled ? Math.max(0, Math.floor(count)) : 0;
    if (this.lowestChanged === null && this.measuredCount === n) return;
    const from = this.measuredCount === n && this.lowestChanged !== null ? this.lowestChanged : 0;
    if (this.starts.length !== n) {
      const starts = new Float64Array(n);
      const sizes = new Float64Array(n);
      if (from > 0) {
        starts.set(this.starts.subarray(0, Math.min(from, this.starts.length)));
        sizes.set(this.sizes.subarray(0, Math.min(from, this.sizes.length)));
      }
      this.starts = starts;
      this.sizes = sizes;
      this.keys.length = n;
    }
    const { paddingStart, scrollMargin, gap, estimateSize, getItemKey } = this.options;
    for (let i = from; i < n; i++) {
      const key = getItemKey(i);
      this.keys[i] = key;
      const start = i === 0 ? paddingStart + scrollMargin : this.starts[i - 1] + this.sizes[i - 1] + gap;
      const cached = this.sizeCache.get(key);
      this.starts[i] = start;
      this.sizes[i] = cached !== undefined ? cached : estimateSize(i);
    }
    this.measuredCount = n;
    this.lowestChanged = null;
    this.pendingDeltas = [];
    this.itemsMemo = null;
  }

  /** Number of items as the options say, without folding pending measurements in. */
  private get itemCount(): number {
    return this.options.enabled ? Math.max(0, Math.floor(this.options.count)) : 0;
  }

  /** Arrays sized and keyed for the current options; a full recompute only when those changed. */
  private ensureShape(): void {
    if (this.lowestChanged === 0 || this.measuredCount !== this.itemCount) this.computeMeasurements();
  }

  /** Start of an item counting the changes not yet folded in. */
  private startOf(i: number): number {
    let s = this.starts[i];
    for (const [j, d] of this.pendingDeltas) if (j < i) s += d;
    return s;
  }

  get count(): number {
    this.computeMeasurements();
    return this.starts.length;
  }

  private item(i: number): VirtualItem {
    const start = this.starts[i] - this.heldOffset;
    return { index: i, key: this.keys[i], start, size: this.sizes[i], end: start + this.sizes[i], lane: 0 };
  }

  /** Forgets every measured size. */
  measure(): void {
    this.sizeCache.clear();
    this.cacheVersion++;
    this.lowestChanged = 0;
    this.notify(false);
  }

  getSize(): number {
    const rect = this.scrollRect ?? this.options.initialRect;
    return this.options.horizontal ? rect.width : rect.height;
  }

  getScrollOffset(): number {
    if (this.scrollOffset === null) {
      const initial = this.options.initialOffset;
      this.scrollOffset = typeof initial === "function" ? initial() : initial;
    }
    return this.scrollOffset;
  }

  getTotalSize(): number {
    const n = this.count;
    const end = n === 0 ? this.options.paddingStart : this.starts[n - 1] + this.sizes[n - 1];
    return Math.max(end - this.options.scrollMargin + this.options.paddingEnd - this.heldOffset, 0);
  }

  /** The element's largest offset as the engine counts it: from the element when it knows, plus the held offset. */
  private elementMax(): number {
    const el = this.scrollElement as unknown as { scrollHeight?: number; scrollWidth?: number; clientHeight?: number; clientWidth?: number; document?: unknown } | null;
    if (el && !("document" in el && el.document) && typeof el.scrollHeight === "number") {
      const max = this.options.horizontal ? (el.scrollWidth ?? 0) - (el.clientWidth ?? 0) : el.scrollHeight - (el.clientHeight ?? 0);
      return Math.max(0, max);
    }
    return Math.max(0, this.getTotalSize() + this.options.scrollMargin - this.getSize());
  }

  getMaxScrollOffset(): number {
    return this.elementMax() + this.heldOffset;
  }

  private calculateRange(): { startIndex: number; endIndex: number } | null {
    const n = this.count;
    const size = this.getSize();
    if (n === 0 || size === 0) return null;
    const offset = this.getScrollOffset();
    let startIndex = 0;
    if (n >= 2) {
      let lo = 0;
      let hi = n - 1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        if (this.starts[mid] <= offset) {
          startIndex = mid;
          lo = mid + 1;
        } else hi = mid - 1;
      }
    }
    let endIndex = startIndex;
    while (endIndex < n - 1 && this.starts[endIndex] + this.sizes[endIndex] < offset + size) endIndex++;
    return { startIndex, endIndex };
  }

  getVirtualIndexes(): number[] {
    const range = (this.range = this.calculateRange());
    if (!range) return [];
    return this.options.rangeExtractor({ ...range, overscan: this.options.overscan, count: this.count });
  }

  getVirtualItems(): VirtualItem[] {
    const indexes = this.getVirtualIndexes();
    const version = [this.cacheVersion, this.measuredCount, this.heldOffset, ...indexes];
    const memo = this.itemsMemo;
    if (memo && memo.version.length === version.length && memo.version.every((v, i) => v === version[i])) return memo.items;
    const items = indexes.filter((i) => i >= 0 && i < this.starts.length).map((i) => this.item(i));
    this.itemsMemo = { version, items };
    return items;
  }

  getVirtualItemForOffset(offset: number): VirtualItem | undefined {
    const n = this.count;
    if (n === 0) return undefined;
    let lo = 0;
    let hi = n - 1;
    let found = 0;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (this.starts[mid] - this.heldOffset <= offset) {
        found = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    return this.item(found);
  }

  getRange(): { startIndex: number; endIndex: number } | null {
    return this.range ?? this.calculateRange();
  }

  getOffsetForAlignment(toOffset: number, align: ScrollAlignment, itemSize = 0): number {
    const size = this.getSize();
    let offset = toOffset;
    if (align === "end") offset -= size;
    else if (align === "center") offset += (itemSize - size) / 2;
    return Math.max(Math.min(offset, this.getMaxScrollOffset()), 0);
  }

  /** The offset that shows an item as asked, or the current offset when "auto" needs no scroll. */
  getOffsetForIndex(index: number, align: ScrollAlignment = "auto"): [number, ScrollAlignment] | undefined {
    const n = this.count;
    if (n === 0) return undefined;
    const i = Math.max(0, Math.min(index, n - 1));
    const { scrollPaddingStart, scrollPaddingEnd, paddingEnd } = this.options;
    const start = this.starts[i];
    const end = start + this.sizes[i];
    const offset = this.getScrollOffset();
    const size = this.getSize();
    if (align === "auto") {
      if (end >= offset + size - scrollPaddingEnd) align = "end";
      else if (start <= offset + scrollPaddingStart) align = "start";
      else return [offset, align];
    }
    if (align === "end" && i === n - 1) return [Math.max(0, this.getMaxScrollOffset() - paddingEnd + scrollPaddingEnd), align];
    const to = align === "end" ? end + scrollPaddingEnd : start - scrollPaddingStart;
    return [this.getOffsetForAlignment(to, align, this.sizes[i]), align];
  }

  isAtEnd(threshold = 1): boolean {
    return this.getDistanceFromEnd() <= threshold;
  }
  getDistanceFromEnd(): number {
    return Math.max(0, this.getMaxScrollOffset() - this.getScrollOffset());
  }

  indexFromElement(element: Element): number {
    const attr = this.options.indexAttribute;
    const text = element.getAttribute(attr);
    if (text === null) {
      console.warn(`Missing attribute name '${attr}={index}' on measured element.`);
      return -1;
    }
    return parseInt(text, 10);
  }

  // ---- element measuring ----

  private getObserver(): ResizeObserver | null {
    if (this.observer) return this.observer;
    if (typeof ResizeObserver === "undefined") return null;
    this.observer = new ResizeObserver((entries) => {
      const run = () => this.batch(() => {
        for (const entry of entries) {
          const el = entry.target as I;
          if (!el.isConnected) {
            this.observer?.unobserve(el);
            continue;
          }
          this.measureOne(el, entry);
        }
      });
      if (this.options.useAnimationFrameWithResizeObserver) nextFrame(run);
      else run();
    });
    return this.observer;
  }

  /** Measures a rendered item (as a ref callback); nothing does nothing. */
  measureElement = (element: I | null): void => {
    if (!element) {
      for (const [key, cached] of this.elementsCache) if (!cached.isConnected) this.elementsCache.delete(key);
      return;
    }
    // elements rendered together are measured together, with one notification at the end
    this.refQueue.push(element);
    if (this.refQueue.length > 1) return;
    queueMicrotask(() => {
      const queued = this.refQueue;
      this.refQueue = [];
      // every size is read before any adjustment writes the scroll position, so layout runs once
      const sizes = queued.map((el) => (el.isConnected ? this.options.measureElement(el, undefined, this) : -1));
      this.batch(() => {
        queued.forEach((el, i) => {
          if (sizes[i] >= 0) this.measureOne(el, undefined, sizes[i]);
        });
      });
    });
  };
  private refQueue: I[] = [];

  private measureOne(element: I, entry: ResizeObserverEntry | undefined, measured?: number): void {
    const index = this.indexFromElement(element);
    this.ensureShape();
    if (index < 0 || index >= this.itemCount) return;
    const key = this.keys[index];
    const previous = this.elementsCache.get(key);
    if (previous !== element) {
      if (previous) this.observer?.unobserve(previous);
      this.getObserver()?.observe(element);
      this.elementsCache.set(key, element);
    }
    if (this.command && (this.command.phase === "smooth" || this.command.phase === "smoothLanded") && !this.nearSmoothTarget(index)) return;
    if (!element.isConnected) return;
    this.resizeItem(index, measured ?? this.options.measureElement(element, entry, this));
  }

  private nearSmoothTarget(index: number): boolean {
    const c = this.command!;
    const target = c.index ?? this.getVirtualItemForOffset(c.lastTarget)?.index ?? 0;
    const range = this.range;
    const span = range ? Math.ceil((range.endIndex - range.startIndex + 1) / 2) : 0;
    return Math.abs(index - target) <= Math.max(this.options.overscan, span);
  }

  private batch(fn: () => void): void {
    const outer = this.batching;
    this.batching = true;
    try {
      fn();
    } finally {
      this.batching = outer;
    }
    if (outer) return;
    const changed = this.batchChanged;
    const adjusted = this.batchAdjusted;
    this.batchChanged = this.batchAdjusted = false;
    if (changed) this.notify(adjusted);
    this.flushHeld();
    this.retryClamped();
  }

  /** A new size for one item; rows above the viewport move the scroll position by the change. */
  resizeItem(index: number, size: number): void {
    this.ensureShape();
    if (index < 0 || index >= this.itemCount) return;
    const key = this.keys[index];
    const cached = this.sizeCache.get(key);
    const previous = cached ?? this.sizes[index];
    const delta = size - previous;
    if (delta === 0) {
      if (cached === undefined) this.sizeCache.set(key, size);
      return;
    }
    const offset = this.getScrollOffset();
    const smoothRunning = !!this.command && this.command.phase !== "instant" && this.command.phase !== "queued" && this.command.behavior === "smooth";
    const start = this.startOf(index);
    const follows =
      !smoothRunning && (cached === undefined ? start < offset : start + previous <= offset && this.scrollDirection !== "backward");
    this.sizeCache.set(key, size);
    this.sizes[index] = size;
    this.pendingDeltas.push([index, delta]);
    this.cacheVersion++;
    this.lowestChanged = this.lowestChanged === null ? index : Math.min(this.lowestChanged, index);
    let adjusted = false;
    if (follows) {
      const waitingForOwnWrite = !!this.command && !!this.pendingWrite && !this.pendingWrite.smooth && Math.abs(this.pendingWrite.target - offset) > LANDED;
      if (!waitingForOwnWrite) {
        adjusted = true;
        if (this.writeAllowed() && this.heldOffset === 0) {
          this.write(offset, delta, "auto", true);
          this.scrollOffset = Math.max(0, offset + delta);
        } else {
          this.heldOffset += delta;
          this.scrollOffset = Math.max(0, offset + delta);
        }
      }
    }
    if (this.batching) {
      this.batchChanged = true;
      this.batchAdjusted ||= adjusted;
    } else {
      this.notify(adjusted);
      if (adjusted) this.flushHeld();
    }
  }

  // ---- writing and reading back the scroll position ----

  private writeAllowed(): boolean {
    if (this.ios && this.touch.inMotion) return false;
    return !this.overscroll;
  }

  private write(offset: number, adjustments: number, behavior: ScrollBehaviorOption, isAdjustment = false): void {
    const target = offset + adjustments;
    const max = this.elementMax();
    this.pendingWrite = { target, smooth: behavior === "smooth", lowMaxima: [] };
    if (isAdjustment && target > max + 0.5) this.clamped = { target, max };
    this.options.scrollToFn(offset - this.heldOffset, { adjustments, behavior }, this);
  }

  private flushHeld(): void {
    if (this.heldOffset === 0 || !this.writeAllowed()) return;
    if (this.command && this.command.behavior === "smooth" && this.command.phase !== "instant") return;
    const target = this.command ? this.command.lastTarget : this.getScrollOffset();
    this.heldOffset = 0;
    if (this.scrollOffset !== null && this.scrollOffset < 0) this.scrollOffset = 0;
    this.itemsMemo = null;
    this.notify(true);
    const max = this.elementMax();
    if (target > max + 0.5) this.clamped = { target, max };
    this.pendingWrite = { target, smooth: false, lowMaxima: [] };
    this.options.scrollToFn(target, { behavior: "auto" }, this);
  }

  private retryClamped(): void {
    const c = this.clamped;
    if (!c) return;
    const max = this.elementMax();
    if (max > c.max + 0.5) {
      this.clamped = null;
      this.write(c.target, 0, "auto", true);
      this.scrollOffset = c.target;
    }
  }

  /** Handles one offset report of the element; exported for the observer helpers and tests. */
  onOffset(reported: number, isScrolling: boolean): void {
    const offset = reported + this.heldOffset;
    const max = this.elementMax();
    this.overscroll = reported < -1 || reported > max + 1;
    const pending = this.pendingWrite;
    const known = this.scrollOffset ?? 0;
    let kind: "spurious" | "readBack" | "clampedReadBack" | "clampedEcho" | "external";
    if (isScrolling && !pending && Math.abs(offset - known) <= TOLERANCE) kind = "spurious";
    else if (pending && Math.abs(offset - pending.target) <= TOLERANCE) kind = "readBack";
    else if (pending && !pending.smooth && pending.target > max && (Math.abs(offset - max) <= TOLERANCE || pending.lowMaxima.some((m) => Math.abs(offset - m) <= TOLERANCE)))
      kind = "clampedReadBack";
    else if (this.clamped && Math.abs(offset - this.clamped.max) <= TOLERANCE) kind = "clampedEcho";
    else kind = "external";
    if (kind === "spurious") return;
    if (pending && !pending.smooth && kind === "external") pending.lowMaxima.push(max);

    if (kind === "readBack") {
      this.scrollOffset = pending!.target;
      this.pendingWrite = null;
    } else if (kind === "clampedReadBack") {
      this.scrollOffset = offset;
      if (this.command && this.command.index !== null && offset < max - TOLERANCE) this.command.lastTarget = offset;
      this.pendingWrite = null;
    } else {
      if (kind === "external") {
        this.scrollDirection = offset < known ? "backward" : offset > known ? "forward" : this.scrollDirection;
        if (this.clamped && Math.abs(offset - this.clamped.max) >= TOLERANCE) this.clamped = null;
        this.touch.scrolled(Math.abs(offset - known) >= 1);
        this.cancelOnExternal(offset);
        if (pending && !pending.smooth) this.pendingWrite = null;
      }
      this.scrollOffset = offset;
    }
    this.isScrolling = isScrolling;
    if (!isScrolling) this.scrollDirection = null;
    this.maybeNotify();
  }

  private cancelOnExternal(offset: number): void {
    const c = this.command;
    if (!c) return;
    if (c.phase === "queued") {
      this.sampleQueued(offset);
      return;
    }
    if (c.index === null || c.behavior === "smooth") return;
    const current = this.commandTarget(c);
    if (Math.abs(offset - c.lastTarget) > LANDED && Math.abs(offset - current) > LANDED) this.cancelScroll();
  }

  private sampleQueued(offset: number): void {
    const c = this.command!;
    const t = now();
    if (this.overscroll) c.samples = [];
    c.samples.push({ t, offset });
    c.samples = c.samples.filter((s) => t - s.t <= 200);
    const s = c.samples;
    if (s.length >= 3) {
      const a = s[s.length - 1].offset - s[s.length - 2].offset;
      const b = s[s.length - 2].offset - s[s.length - 3].offset;
      if (a * b < 0) {
        this.cancelScroll();
        return;
      }
    }
    if (isAcceleratingFling(s)) this.cancelScroll();
  }

  private onRect(rect: Rect): void {
    this.scrollRect = rect;
    this.maybeNotify();
  }

  private maybeNotify(): void {
    const range = this.calculateRange();
    this.range = range;
    const start = range?.startIndex ?? -1;
    const end = range?.endIndex ?? -1;
    const last = this.lastNotified;
    if (!last || last.start !== start || last.end !== end || last.scrolling !== this.isScrolling) this.notify(false);
  }

  private notify(sync: boolean): void {
    const range = this.range;
    this.lastNotified = { start: range?.startIndex ?? -1, end: range?.endIndex ?? -1, scrolling: this.isScrolling };
    this.options.onChange?.(this, sync);
  }

  // ---- scroll commands ----

  private commandTarget(c: Command): number {
    if (c.toEnd) return this.getMaxScrollOffset();
    if (c.index !== null) return this.getOffsetForIndex(c.index, c.align)?.[0] ?? 0;
    return c.lastTarget;
  }

  private startCommand(c: Omit<Command, "startedAt" | "stableFrames" | "phase" | "samples" | "lastTarget">, target: number): void {
    this.clamped = null;
    const smooth = c.behavior === "smooth";
    const command: Command = { ...c, startedAt: now(), stableFrames: 0, lastTarget: target, phase: smooth ? "smooth" : "instant", samples: [] };
    if (smooth && c.index !== null && Math.abs(target - this.getScrollOffset()) <= LANDED) command.phase = "smoothLanded";
    this.command = command;
    if (this.touch.tailOpen) {
      if (this.touch.kind === "fling" && this.canStopMomentum()) {
        command.phase = "queued";
        this.stopMomentum();
        this.schedule();
        return;
      }
      this.touch.end();
    }
    this.write(target, 0, c.behavior);
    this.schedule();
  }

  scrollToIndex(index: number, { align = "auto", behavior = "auto" }: { align?: ScrollAlignment; behavior?: ScrollBehaviorOption } = {}): void {
    const found = this.getOffsetForIndex(index, align);
    if (!found) return;
    this.startCommand({ index: Math.max(0, Math.min(index, this.count - 1)), align, toEnd: false, behavior }, found[0]);
  }

  scrollToOffset(offset: number, { align = "start", behavior = "auto" }: { align?: ScrollAlignment; behavior?: ScrollBehaviorOption } = {}): void {
    this.startCommand({ index: null, align, toEnd: false, behavior }, this.getOffsetForAlignment(offset, align));
  }

  scrollBy(delta: number, { behavior = "auto" }: { behavior?: ScrollBehaviorOption } = {}): void {
    const base = this.command && this.pendingWrite && !this.pendingWrite.smooth ? this.pendingWrite.target : this.getScrollOffset();
    this.startCommand({ index: null, align: "start", toEnd: false, behavior }, Math.max(0, base + delta));
  }

  scrollToEnd({ behavior = "auto" }: { behavior?: ScrollBehaviorOption } = {}): void {
    const target = this.count === 0 ? Math.max(0, this.getTotalSize() - this.getSize()) : this.getMaxScrollOffset();
    this.startCommand({ index: null, align: "end", toEnd: true, behavior }, target);
  }

  cancelScroll(): void {
    this.command = null;
    if (this.frame !== null) cancelFrame(this.frame);
    this.frame = null;
  }

  /** Whether a scroll command is still running (for owners and tests). */
  get commandActive(): boolean {
    return this.command !== null;
  }

  private schedule(): void {
    if (this.frame !== null) return;
    this.frame = nextFrame(() => {
      this.frame = null;
      this.reconcile();
    });
  }

  private reconcile(): void {
    const c = this.command;
    if (!c) return;
    if (now() - c.startedAt > COMMAND_TIMEOUT_MS) {
      this.command = null;
      return;
    }
    if (c.phase === "queued") {
      this.schedule();
      return;
    }
    const target = this.commandTarget(c);
    const offset = this.getScrollOffset();
    if (Math.abs(target - c.lastTarget) <= LANDED) {
      if (Math.abs(offset - target) <= LANDED) {
        c.stableFrames++;
        if (c.phase === "smooth") c.phase = "smoothLanded";
        else if (c.phase === "smoothFinishing") c.phase = "instant";
        const needed = c.index === null ? 1 : this.options.useAnimationFrameWithResizeObserver ? 3 : 2;
        if (c.stableFrames >= needed) {
          if (offset !== target) {
            this.write(target, 0, "auto");
            this.scrollOffset = target;
          }
          this.command = null;
          this.maybeNotify();
          return;
        }
      } else {
        c.stableFrames = 0;
        // a target beyond the content of the last write: write again once the content has grown towards it
        const max = this.elementMax();
        if (!this.pendingWrite && c.behavior !== "smooth" && target > offset + LANDED && max > offset + LANDED) this.write(target, 0, "auto");
      }
      this.schedule();
      return;
    }
    c.stableFrames = 0;
    c.lastTarget = target;
    const size = this.getSize() || 600;
    if (c.behavior === "smooth" && Math.abs(target - offset) > size) {
      c.phase = "smooth";
      this.write(target, 0, "smooth");
    } else {
      if (c.phase === "smooth") c.phase = "smoothFinishing";
      else if (c.phase === "smoothLanded") c.phase = "instant";
      this.write(target, 0, "auto");
    }
    this.schedule();
  }

  // ---- touch ----

  private canStopMomentum(): boolean {
    if (!this.ios) return true;
    return typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("overflow-anchor", "auto");
  }

  private stopMomentum(): void {
    const el = this.scrollElement as unknown as HTMLElement | null;
    if (!el || !el.style || this.momentumStop) return;
    const prop = this.options.horizontal ? "overflow-x" : "overflow-y";
    const before = el.style.getPropertyValue(prop);
    const priority = el.style.getPropertyPriority(prop);
    const across = this.options.horizontal ? el.clientHeight : el.clientWidth;
    el.style.setProperty(prop, "hidden", "important");
    const restore = () => {
      if (el.style.getPropertyValue(prop) === "hidden") {
        if (before) el.style.setProperty(prop, before, priority);
        else el.style.removeProperty(prop);
      }
      this.momentumStop = null;
    };
    if ((this.options.horizontal ? el.clientHeight : el.clientWidth) !== across) {
      restore();
      return;
    }
    this.momentumStop = { restore };
    nextFrame(() =>
      nextFrame(() => {
        restore();
        this.touch.end();
        this.releaseQueued();
      }),
    );
  }

  private releaseQueued(): void {
    const c = this.command;
    if (!c || c.phase !== "queued") return;
    c.phase = c.behavior === "smooth" ? "smooth" : "instant";
    c.lastTarget = this.commandTarget(c);
    this.write(c.lastTarget, 0, c.behavior);
    this.schedule();
  }

  private tailStillMoving(): boolean {
    const c = this.command;
    const offset = this.elementOffset();
    const moving = offset !== null && this.lastTailOffset !== null && Math.abs(offset - this.lastTailOffset) >= 1;
    this.lastTailOffset = offset;
    if (c && c.phase === "queued" && !this.pendingWrite && moving) {
      c.samples.push({ t: now(), offset: offset! });
      return true;
    }
    return false;
  }

  private tailClosed(): void {
    this.lastTailOffset = null;
    const c = this.command;
    if (c && c.phase === "queued" && stillMoving(c.samples)) this.cancelScroll();
    this.flushHeld();
    this.releaseQueued();
    this.retryClamped();
  }

  private elementOffset(): number | null {
    const el = this.scrollElement as unknown as { scrollTop?: number; scrollLeft?: number; scrollY?: number; scrollX?: number } | null;
    if (!el) return null;
    if (typeof el.scrollTop === "number") return this.options.horizontal ? el.scrollLeft ?? 0 : el.scrollTop;
    return this.options.horizontal ? el.scrollX ?? 0 : el.scrollY ?? 0;
  }

  // ---- lifecycle ----

  private cleanup(): void {
    for (const u of this.unsubs) u();
    this.unsubs = [];
    this.observer?.disconnect();
    this.observer = null;
    this.cancelScroll();
    this.pendingWrite = null;
    this.heldOffset = 0;
    this.clamped = null;
    this.overscroll = false;
    this.momentumStop?.restore();
    this.touch.end();
    this.scrollElement = null;
    this.targetWindow = null;
  }

  /** On mount: returns the clean-up. */
  _didMount(): () => void {
    return () => this.cleanup();
  }

  /** After every render: attach to a changed scroll element and flush the held offset. */
  _willUpdate(): void {
    const el = this.options.enabled ? this.options.getScrollElement() : null;
    if (el !== this.scrollElement) {
      this.cleanup();
      if (!el) {
        this.maybeNotify();
        return;
      }
      this.scrollElement = el;
      const doc = (el as unknown as { ownerDocument?: Document; document?: Document }).ownerDocument ?? (el as unknown as { document?: Document }).document;
      this.targetWindow = (doc?.defaultView as (Window & typeof globalThis) | null) ?? null;
      for (const cached of this.elementsCache.values()) if (cached.isConnected) this.getObserver()?.observe(cached);
      const offRect = this.options.observeElementRect(this, (rect) => this.onRect(rect));
      const offOffset = this.options.observeElementOffset(this, (offset, scrolling) => this.onOffset(offset, scrolling));
      if (offRect) this.unsubs.push(offRect);
      if (offOffset) this.unsubs.push(offOffset);
      const target = el as unknown as EventTarget;
      if (typeof target.addEventListener === "function") {
        const opts = { passive: true, capture: true } as AddEventListenerOptions;
        const down = () => this.touch.down();
        const up = () => this.touch.up();
        target.addEventListener("touchstart", down, opts);
        target.addEventListener("touchend", up, opts);
        target.addEventListener("touchcancel", up, opts);
        this.unsubs.push(() => {
          target.removeEventListener("touchstart", down, opts);
          target.removeEventListener("touchend", up, opts);
          target.removeEventListener("touchcancel", up, opts);
        });
      }
      const offset = this.getScrollOffset();
      this.options.scrollToFn(offset, { behavior: undefined, adjustments: undefined }, this);
    }
    this.flushHeld();
  }

  /** Ends the tracker's gesture state (tests and owners). */
  get touchTracker(): TouchGestureTracker {
    return this.touch;
  }
}

function isAcceleratingFling(samples: Array<{ t: number; offset: number }>): boolean {
  if (samples.length < 3) return false;
  const e = samples[samples.length - 1];
  let i: { t: number; offset: number } | undefined;
  for (let k = samples.length - 2; k >= 0; k--) if (e.t - samples[k].t >= 40) {
    i = samples[k];
    break;
  }
  if (!i) return false;
  let r: { t: number; offset: number } | undefined;
  for (let k = samples.indexOf(i) - 1; k >= 0; k--) if (i.t - samples[k].t >= 40) {
    r = samples[k];
    break;
  }
  if (!r) return false;
  const a = (e.offset - i.offset) / (e.t - i.t);
  const o = (i.offset - r.offset) / (i.t - r.t);
  return Math.sign(a) === Math.sign(o) && a !== 0 && Math.abs(a) >= 2 * Math.abs(o) && Math.abs(a) - Math.abs(o) >= 0.8;
}

function stillMoving(samples: Array<{ t: number; offset: number }>): boolean {
  if (samples.length < 2) return false;
  const last = samples[samples.length - 1];
  const first = samples.find((s) => last.t - s.t <= 40) ?? samples[0];
  if (last.t === first.t) return false;
  return Math.abs(last.offset - first.offset) / (last.t - first.t) >= 0.05;
}

// ---- page-side helpers ----

/** Border-box size of an item on the engine's axis. */
export function measureBorderBox<S extends ScrollTarget, I extends Element>(element: I, entry: ResizeObserverEntry | undefined, engine: VirtualList<S, I>): number {
  const box = entry?.borderBoxSize?.[0];
  if (box) return Math.round(engine.options.horizontal ? box.inlineSize : box.blockSize);
  const rect = element.getBoundingClientRect();
  return Math.round(engine.options.horizontal ? rect.width : rect.height);
}

/** Reports the scroll element's content-box size, rounded to whole pixels. */
export function observeElementRect<I extends Element>(engine: VirtualList<Element, I>, cb: (rect: Rect) => void): (() => void) | void {
  const el = engine.scrollElement as HTMLElement | null;
  if (!el) return;
  const report = (width: number, height: number) => cb({ width: Math.round(width), height: Math.round(height) });
  report(el.clientWidth, el.clientHeight);
  if (typeof ResizeObserver === "undefined") return;
  const ro = new ResizeObserver((entries) => {
    const run = () => {
      const box = entries[0]?.contentBoxSize?.[0];
      if (box) report(box.inlineSize, box.blockSize);
      else report(el.clientWidth, el.clientHeight);
    };
    if (engine.options.useAnimationFrameWithResizeObserver) nextFrame(run);
    else run();
  });
  ro.observe(el, { box: "content-box" });
  return () => ro.disconnect();
}

/** Reports the scroll offset; scrolling ends after the reset delay (or at scroll end when asked). */
export function observeElementOffset<I extends Element>(engine: VirtualList<Element, I>, cb: (offset: number, isScrolling: boolean) => void): (() => void) | void {
  const el = engine.scrollElement as HTMLElement | null;
  if (!el) return;
  const { horizontal, isRtl, isScrollingResetDelay, useScrollendEvent } = engine.options;
  const read = () => (horizontal ? el.scrollLeft * (isRtl ? -1 : 1) : el.scrollTop);
  let timer: ReturnType<typeof setTimeout> | null = null;
  const supportsEnd = useScrollendEvent && "onscrollend" in el;
  const onScroll = () => {
    cb(read(), true);
    if (!supportsEnd) {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        cb(read(), false);
      }, isScrollingResetDelay);
    }
  };
  const onEnd = () => cb(read(), false);
  cb(read(), false);
  el.addEventListener("scroll", onScroll, { passive: true });
  if (supportsEnd) el.addEventListener("scrollend", onEnd, { passive: true });
  return () => {
    el.removeEventListener("scroll", onScroll);
    if (supportsEnd) el.removeEventListener("scrollend", onEnd);
    if (timer) clearTimeout(timer);
  };
}

/** Writes the scroll position of an element: the offset plus adjustments, with the behaviour. */
export function elementScroll<I extends Element>(offset: number, { adjustments = 0, behavior }: { adjustments?: number; behavior?: ScrollBehaviorOption }, engine: VirtualList<Element, I>): void {
  const el = engine.scrollElement as HTMLElement | null;
  if (!el) return;
  const to = offset + adjustments;
  const behaviour = (behavior === "smooth" ? "smooth" : "instant") as ScrollBehavior;
  if (typeof el.scrollTo === "function") el.scrollTo({ [engine.options.horizontal ? "left" : "top"]: to, behavior: behaviour });
  else if (engine.options.horizontal) el.scrollLeft = to;
  else el.scrollTop = to;
}
