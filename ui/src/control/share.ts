// The share side of a window: publishing the current view of a shared window to the core whenever its
// content changes, and the freeze-isolate-capture sequence that photographs exactly one window (for an
// agent's screenshot, a comment's picture, and covered windows before a conversation reads them).
import { useEffect, type RefObject } from "react";
import { SHARE_PUBLISH_DELAY_MS, trimCapturedText } from "../runtime/constants";
import { buildError, toCoreError } from "../runtime/errors";
import { windowOverlays } from "../runtime/overlays";
import type { PageStore } from "../runtime/store";
import { partOf, storePart, type PartHolder } from "../runtime/storeParts";
import { captureVisibleText, rectsOverlap } from "../runtime/textCapture";
import type { AppCommentImage } from "../runtime/generated/records";
import { isObject, type Json, type ReplyOf, type Rect } from "../runtime/types";

type Obj = Record<string, unknown>;

export interface ShareView {
  text: string;
  visual: boolean;
  image_base64?: string;
  occluded: boolean;
  bounds: Rect;
}

export interface ShareReport {
  text?: string;
  image_base64?: string;
}

/** What a window's client code adds to its share view (its own text, a picture of what it draws). */
export type ShareReporter = (visual: boolean) => Promise<ShareReport | null | undefined> | ShareReport | null | undefined;

/** The reporter of each window of a store. */
const REPORTERS = storePart("share reporters", () => new Map<string, ShareReporter>());

export function registerShareReporter(store: PartHolder, windowId: string, reporter: ShareReporter): () => void {
  const reporters = partOf(store, REPORTERS);
  reporters.set(windowId, reporter);
  return () => {
    if (reporters.get(windowId) === reporter) reporters.delete(windowId);
  };
}

/** How hosted web views take part in a capture: shown live at their place, and where they are drawn. */
export interface WebViewCaptureHooks {
  placeForCapture(windowId: string, store: PageStore): Promise<() => unknown>;
  surfaceOf(windowId: string): Element | null;
}

let webViewHooks: WebViewCaptureHooks = {
  placeForCapture: async () => () => undefined,
  surfaceOf: () => null,
};

export function setWebViewCaptureHooks(hooks: WebViewCaptureHooks): void {
  webViewHooks = hooks;
}

const FRAME_WAIT_MS = 100;
const PAINT_WAIT_MS = 1_000;
const OCCLUDED_BUDGET_MS = 2_500;

function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      resolve();
    };
    requestAnimationFrame(finish);
    setTimeout(finish, FRAME_WAIT_MS);
  });
}

/** Resolves after the next animation frame, or 100 ms, whichever comes first. */
export function waitFrame(): Promise<void> {
  return nextFrame();
}

export async function waitTwoFrames(): Promise<void> {
  await nextFrame();
  await nextFrame();
}

let paintCounter = 0;

/** Resolves once the page has been painted again (or at once while it is hidden). */
export function waitForPaint(): Promise<void> {
  if (document.visibilityState === "hidden") return Promise.resolve();
  const supportsElementTiming = typeof PerformanceObserver !== "undefined" && (PerformanceObserver.supportedEntryTypes ?? []).includes("element");
  if (!supportsElementTiming) {
    return new Promise((resolve) => {
      let frames = 0;
      const timer = setTimeout(resolve, PAINT_WAIT_MS);
      const tick = () => {
        if (++frames >= 3) {
          clearTimeout(timer);
          resolve();
        } else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  }
  return new Promise((resolve) => {
    const id = "qv-share-restore-" + ++paintCounter;
    const span = document.createElement("span");
    span.textContent = ".";
    span.setAttribute("elementtiming", id);
    span.setAttribute("aria-hidden", "true");
    span.style.cssText = "position:fixed;left:0;top:0;font-size:2px;pointer-events:none;user-select:none;z-index:2147483647;";
    let finished = false;
    const observer = new PerformanceObserver((list) => {
      if (list.getEntries().some((e) => (e as PerformanceEntry & { identifier?: string }).identifier === id)) finish();
    });
    const timer = setTimeout(() => finish(), PAINT_WAIT_MS);
    function finish() {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      observer.disconnect();
      span.remove();
      resolve();
    }
    try {
      observer.observe({ type: "element", buffered: true });
    } catch {
      // without the observer the time limit still ends the wait
    }
    document.body.appendChild(span);
  });
}

// ---- comment highlights ----

const highlights = new Map<string, Range[]>();
let suspended = 0;

function showHighlights(): void {
  const registry = (globalThis as { CSS?: { highlights?: Map<string, unknown> } }).CSS?.highlights;
  const Highlight = (globalThis as { Highlight?: new (...ranges: Range[]) => unknown }).Highlight;
  if (!registry || !Highlight) return;
  const all = [...highlights.values()].flat();
  if (suspended > 0 || all.length === 0) registry.delete("qv-comment");
  else registry.set("qv-comment", new Highlight(...all));
}

export function setCommentHighlights(key: string, ranges: Range[]): void {
  if (ranges.length) highlights.set(key, ranges);
  else highlights.delete(key);
  showHighlights();
}

export function suspendCommentHighlights(): () => void {
  suspended++;
  showHighlights();
  let resumed = false;
  return () => {
    if (resumed) return;
    resumed = true;
    suspended--;
    showHighlights();
  };
}

// ---- the capture chain ----

let captureChain: Promise<unknown> = Promise.resolve();

function onCaptureChain<T>(work: () => Promise<T>): Promise<T> {
  const run = captureChain.then(work, work);
  captureChain = run.catch(() => undefined);
  return run;
}

function roundedBox(el: Element): Rect {
  const r = el.getBoundingClientRect();
  return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
}

type CaptureKind = { kind: "control"; requestId: string } | { kind: "comment"; target: Rect };

type CaptureReply<K extends CaptureKind> = K extends { kind: "control" } ? ReplyOf<"window.control.capture"> : ReplyOf<"comment.capture">;

async function freezeIsolateCapture<K extends CaptureKind>(store: PageStore, windowId: string, root: Element | null | undefined, what: K): Promise<CaptureReply<K>> {
  const comment = what.kind === "comment";
  const el = root ?? partOf(store, PUBLISHERS).get(windowId)?.element ?? null;
  const win = el?.closest(".qv-window") ?? null;
  if (!el || !win || (comment && !el.isConnected)) {
    throw comment ? buildError("COMMENT_CAPTURE_WINDOW_NOT_FOUND") : buildError("SHELL_WINDOW_CONTROL_TARGET_HIDDEN", { target: "창" });
  }
  const first = el.getBoundingClientRect();
  if (first.width <= 0 || first.height <= 0) {
    throw comment ? buildError("COMMENT_CAPTURE_IMAGE_UNAVAILABLE") : buildError("SHELL_WINDOW_CONTROL_TARGET_HIDDEN", { target: "창" });
  }
  let frozen: ReplyOf<"share.freeze">;
  try {
    frozen = await store.call({ op: "share.freeze" });
  } catch (e) {
    throw comment ? buildError("COMMENT_CAPTURE_FREEZE_FAILED") : toCoreError(e);
  }
  if (!frozen.frozen) {
    if (comment) throw buildError("COMMENT_CAPTURE_FREEZE_FAILED");
    // A shell that cannot hold its frame still (the page in a browser) takes no picture of one window:
    // that is said as such, since asking again never mends it.
    throw buildError("SHARE_CONTROL_IMAGE_UNAVAILABLE", { window_id: windowId });
  }
  const overlays = windowOverlays(windowId);
  const resume = suspendCommentHighlights();
  document.documentElement.setAttribute("data-share-isolating", "true");
  win.setAttribute("data-share-target", "true");
  for (const o of overlays) o.setAttribute("data-share-target", "true");
  let restore: () => unknown = () => undefined;
  try {
    try {
      restore = await webViewHooks.placeForCapture(windowId, store);
    } catch {
      restore = () => undefined;
    }
    await waitTwoFrames();
    const bounds = roundedBox(el);
    if (what.kind === "control") {
      return (await store.call({ op: "window.control.capture", request_id: what.requestId, window_id: windowId, bounds: bounds })) as CaptureReply<K>;
    }
    const surface = webViewHooks.surfaceOf(windowId);
    return (await store.call({
      op: "comment.capture",
      window_id: windowId,
      bounds: bounds,
      surface_bounds: (surface ? roundedBox(surface) : null),
      target_rect: what.target,
    })) as CaptureReply<K>;
  } finally {
    try {
      await restore();
    } catch {
      // parking the view again is best effort
    }
    win.removeAttribute("data-share-target");
    for (const o of overlays) o.removeAttribute("data-share-target");
    document.documentElement.removeAttribute("data-share-isolating");
    resume();
    await waitForPaint().catch(() => undefined);
    await store.call({ op: "share.unfreeze" }).catch(() => undefined);
  }
}

export interface ControlCapture {
  image_base64: string;
  geometry: { css_width: number; css_height: number; pixel_width: number; pixel_height: number };
}

/** The screenshot of an agent's window-control request. */
export function captureWindowForControl(store: PageStore, windowId: string, requestId: string, root?: Element | null): Promise<ControlCapture> {
  return onCaptureChain(async () => {
    const { image_base64, geometry } = await freezeIsolateCapture(store, windowId, root, { kind: "control", requestId });
    return { image_base64, geometry };
  });
}

/** The picture of a new comment: `target` is relative to `element`. */
export function captureForComment(store: PageStore, windowId: string, element: Element, target: Rect): Promise<AppCommentImage> {
  return onCaptureChain(async () => {
    const reply = await freezeIsolateCapture(store, windowId, element, { kind: "comment", target });
    return reply.image;
  });
}

// ---- publishing ----

interface Publisher {
  element: HTMLElement;
  send: () => Promise<void>;
  last: ShareView | null;
}

/** The shared windows of a store whose views are being published, by window. */
const PUBLISHERS = storePart("share publishers", () => new Map<string, Publisher>());

export async function flushShareViews(store: PageStore): Promise<void> {
  await Promise.all([...partOf(store, PUBLISHERS).values()].map((p) => p.send().catch(() => undefined)));
}

function isShownNow(el: Element): boolean {
  if (!el.isConnected || el.getClientRects().length === 0) return false;
  if (el.closest("[data-minimized='true']")) return false;
  const style = getComputedStyle(el);
  return style.display !== "none" && style.visibility !== "hidden";
}

function boxOf(el: Element) {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

/** True unless the element is not shown, or a visible overlay or a higher window of its desktop covers it. */
export function isContentUnobscured(el: Element): boolean {
  if (!isShownNow(el)) return false;
  const box = boxOf(el);
  const own = el.closest(".qv-window");
  for (const overlay of document.querySelectorAll("[data-qv-overlay]")) {
    if (own?.contains(overlay) && overlay.contains(el)) continue;
    if (overlay.contains(el) || !isShownNow(overlay)) continue;
    if (rectsOverlap(box, boxOf(overlay))) return false;
  }
  if (own) {
    const z = Number.parseInt(getComputedStyle(own).zIndex, 10) || 0;
    const area = own.parentElement;
    for (const other of area?.children ?? []) {
      if (other === own || !other.classList.contains("qv-window") || !isShownNow(other)) continue;
      const oz = Number.parseInt(getComputedStyle(other).zIndex, 10) || 0;
      if (oz > z && rectsOverlap(box, boxOf(other))) return false;
    }
  }
  return true;
}

function buildView(el: HTMLElement): ShareView {
  const captured = captureVisibleText(el, false);
  const view: ShareView = { text: captured.text, visual: captured.visual, occluded: !isContentUnobscured(el), bounds: roundedBox(el) };
  if (captured.image_base64 !== undefined) view.image_base64 = captured.image_base64;
  return view;
}

function startPublisher(windowId: string, el: HTMLElement, store: PageStore): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let chain: Promise<void> = Promise.resolve();
  let lastText: string | null = null;
  const publisher: Publisher = { element: el, send: () => Promise.resolve(), last: null };

  const sendNow = (): Promise<void> => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (stopped) return chain;
    const box = el.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) return chain;
    const view = buildView(el);
    chain = chain.then(async () => {
      if (stopped) return;
      const reporter = partOf(store, REPORTERS).get(windowId);
      if (reporter) {
        try {
          const report = await reporter(view.visual);
          if (report?.text) view.text = trimCapturedText(view.text + "\n" + report.text);
          if (report?.image_base64 && view.image_base64 === undefined) view.image_base64 = report.image_base64;
        } catch {
          // a client that cannot report leaves the page's own view
        }
      }
      const text = JSON.stringify(view);
      if (text === lastText || stopped) return;
      try {
        await store.call({ op: "share.view", window_id: windowId, view: view });
        lastText = text;
        publisher.last = view;
      } catch {
        lastText = null;
      }
    });
    return chain;
  };
  publisher.send = sendNow;
  const debounce = () => {
    if (stopped) return;
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => void sendNow(), SHARE_PUBLISH_DELAY_MS);
  };
  const throttle = () => {
    if (stopped || timer) return;
    timer = setTimeout(() => void sendNow(), SHARE_PUBLISH_DELAY_MS);
  };

  const onScroll = (e: Event) => {
    const t = e.target;
    if (t instanceof Element && t.classList.contains("qv-timeline-scroll")) throttle();
    else debounce();
  };
  el.addEventListener("scroll", onScroll, true);
  el.addEventListener("input", debounce, true);
  window.addEventListener("resize", debounce);

  const content = new MutationObserver((records) => {
    let relevant = false;
    let throttled = false;
    for (const r of records) {
      const t = r.target;
      if (r.type === "attributes" && t instanceof Element) {
        if (r.attributeName === "style" && t.classList.contains("qv-timeline-playhead")) continue;
        if (r.attributeName === "aria-valuenow" && t.classList.contains("qv-timeline-ruler")) continue;
        if (r.attributeName === "data-share-seq") throttled = true;
      }
      relevant = true;
    }
    if (throttled) throttle();
    else if (relevant) debounce();
  });
  content.observe(el, { subtree: true, childList: true, characterData: true, attributes: true });
  const outer = new MutationObserver(() => debounce());
  const win = el.closest(".qv-window");
  if (win) outer.observe(win, { attributes: true, attributeFilter: ["style", "data-minimized"] });
  const grand = el.parentElement?.parentElement;
  if (grand && grand !== win) outer.observe(grand, { attributes: true, attributeFilter: ["style"] });
  const canvas = el.closest(".qv-desktop-canvas");
  if (canvas) outer.observe(canvas, { attributes: true, attributeFilter: ["hidden"] });
  const resize = typeof ResizeObserver === "function" ? new ResizeObserver(() => debounce()) : null;
  resize?.observe(el);

  const publishers = partOf(store, PUBLISHERS);
  publishers.set(windowId, publisher);
  void sendNow();

  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
    timer = null;
    el.removeEventListener("scroll", onScroll, true);
    el.removeEventListener("input", debounce, true);
    window.removeEventListener("resize", debounce);
    content.disconnect();
    outer.disconnect();
    resize?.disconnect();
    if (publishers.get(windowId) === publisher) publishers.delete(windowId);
  };
}

export interface ShareViewPublisherOptions {
  windowId: string;
  root: RefObject<HTMLElement | null>;
  enabled: boolean;
  store: PageStore;
}

/** While enabled, the window's view is published as it changes (with useControlledWindow it takes part in window control). */
export function useShareViewPublisher({ windowId, root, enabled, store }: ShareViewPublisherOptions): void {
  useEffect(() => {
    const element = root.current;
    if (!enabled || !element) return;
    return startPublisher(windowId, element, store);
  }, [windowId, enabled, store, root]);
}

/** Refreshes the pictures of shared windows that something covers; failures are swallowed. */
export function captureOccludedWindows(store: PageStore): Promise<void> {
  return onCaptureChain(async () => {
    try {
      await flushShareViews(store);
      const selected = [...partOf(store, PUBLISHERS).entries()].filter(([, p]) => p.element.isConnected && p.element.getClientRects().length > 0 && p.last?.visual && p.last.occluded);
      if (selected.length === 0) return;
      await waitTwoFrames();
      let frozen: unknown;
      try {
        frozen = await store.call({ op: "share.freeze" });
      } catch {
        return;
      }
      if (!isObject(frozen) || frozen.frozen !== true) return;
      document.documentElement.setAttribute("data-share-isolating", "true");
      const started = performance.now();
      const resume = suspendCommentHighlights();
      try {
        for (const [windowId, p] of selected) {
          if (performance.now() - started >= OCCLUDED_BUDGET_MS) break;
          const win = p.element.closest(".qv-window");
          if (!win) continue;
          win.setAttribute("data-share-target", "true");
          let restore: () => unknown = () => undefined;
          try {
            restore = await webViewHooks.placeForCapture(windowId, store);
          } catch {
            restore = () => undefined;
          }
          await waitTwoFrames();
          await store.call({ op: "share.capture", window_id: windowId }).catch(() => undefined);
          try {
            await restore();
          } catch {
            // best effort
          }
          win.removeAttribute("data-share-target");
        }
      } finally {
        for (const w of document.querySelectorAll(".qv-window[data-share-target]")) w.removeAttribute("data-share-target");
        document.documentElement.removeAttribute("data-share-isolating");
        resume();
        await waitForPaint().catch(() => undefined);
        await store.call({ op: "share.unfreeze" }).catch(() => undefined);
      }
    } catch {
      // covered windows simply keep their older pictures
    }
  });
}

