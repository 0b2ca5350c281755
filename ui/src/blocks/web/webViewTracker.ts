// Where each hosted web view belongs. A web view is a native view that the shell lays over the page, so
// it always paints above page content: on every animation frame while any view is registered, each view's
// element is measured and the view is placed exactly over it ("live"), replaced by a still picture while
// a dialog, a menu or a higher window overlaps it ("covered"), or hidden ("hidden").
import type { PageStore } from "../../runtime/store";
import { partOf, storePart } from "../../runtime/storeParts";

export interface WebRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type WebSurfaceState = { kind: "live" } | { kind: "hidden" } | { kind: "covered"; image: string | null };

export interface WebViewRegistration {
  setActive(active: boolean): void;
  unregister(): void;
}

interface Registration {
  element: HTMLElement;
  windowId: string;
  store: PageStore;
  onState: (state: WebSurfaceState) => void;
  kind: "live" | "covered" | "hidden" | null;
  bounds: WebRect | null;
  generation: number;
  active: boolean;
  placeQueue: Promise<unknown>;
  pendingHide: Promise<void> | null;
}

/** How long a picture of a covered view may take before the view is hidden without one. */
export const CAPTURE_WAIT_MS = 300;

const registrations = new Set<Registration>();
/** How many covers hold each window of a store. */
const COVERS = storePart("web view covers", () => new Map<string, number>());
let frame: number | null = null;

export function roundedRect(r: { left: number; top: number; width: number; height: number }): WebRect {
  return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
}

/** Overlap of both width and height above 0; touching edges do not count. */
export function rectsIntersect(a: WebRect, b: WebRect): boolean {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0;
}

function sameRect(a: WebRect | null, b: WebRect | null): boolean {
  return !!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

function displayed(el: Element): boolean {
  if (!el.isConnected || el.getClientRects().length === 0) return false;
  if (el.closest('[data-minimized="true"]')) return false;
  const style = getComputedStyle(el);
  return style.display !== "none" && style.visibility !== "hidden";
}

function zIndexOf(el: Element | null): number {
  if (!el) return 0;
  const z = Number.parseFloat((el as HTMLElement).style?.zIndex || getComputedStyle(el).zIndex);
  return Number.isFinite(z) ? z : 0;
}

interface Piece {
  visible: boolean;
  bounds: WebRect;
}

export interface WebViewMeasurement {
  visible: true;
  bounds: WebRect;
  ownZIndex: number;
  overlays: Piece[];
  windows: Array<Piece & { zIndex: number }>;
}

export function measureWebView(element: HTMLElement): WebViewMeasurement | null {
  if (!displayed(element)) return null;
  const own = element.closest(".qv-window");
  const area = own ? (own.closest(".qv-desktop-area") ?? own.parentElement) : null;
  const overlays: Piece[] = [];
  for (const o of document.querySelectorAll("[data-qv-overlay]")) {
    if (own && o.closest(".qv-window") === own && o.contains(element)) continue;
    overlays.push({ visible: displayed(o), bounds: roundedRect(o.getBoundingClientRect()) });
  }
  const windows: Array<Piece & { zIndex: number }> = [];
  if (area) {
    for (const w of area.querySelectorAll(".qv-window")) {
      if (w === own) continue;
      windows.push({ visible: displayed(w), bounds: roundedRect(w.getBoundingClientRect()), zIndex: zIndexOf(w) });
    }
  }
  return { visible: true, bounds: roundedRect(element.getBoundingClientRect()), ownZIndex: zIndexOf(own), overlays, windows };
}

/** "live", "covered" or "hidden" for a measurement (null: hidden) and the window's cover requests. */
export function classifyWebView(m: WebViewMeasurement | null, covered: boolean): "live" | "covered" | "hidden" {
  if (!m) return "hidden";
  if (covered) return "covered";
  if (m.overlays.some((o) => o.visible && rectsIntersect(o.bounds, m.bounds))) return "covered";
  if (m.windows.some((w) => w.visible && w.zIndex > m.ownZIndex && rectsIntersect(w.bounds, m.bounds))) return "covered";
  return "live";
}

/** Whether the element would be live now. */
export function isElementUnobscured(element: HTMLElement): boolean {
  return classifyWebView(measureWebView(element), false) === "live";
}

function place(r: Registration, bounds: WebRect | null): Promise<unknown> {
  const next = r.placeQueue
    .catch(() => undefined)
    .then(() => r.store.call({ op: "web.place", window_id: r.windowId, bounds }));
  r.placeQueue = next.catch(() => undefined);
  return next;
}

function hide(r: Registration) {
  r.generation += 1;
  r.kind = "hidden";
  r.bounds = null;
  r.pendingHide = null;
  r.onState({ kind: "hidden" });
  void place(r, null).catch(() => undefined);
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

async function captureThenHide(r: Registration, generation: number): Promise<void> {
  let image: string | null = null;
  try {
    const timer = new Promise<null>((resolve) => setTimeout(() => resolve(null), CAPTURE_WAIT_MS));
    const reply = await Promise.race([r.store.call({ op: "web.capture", window_id: r.windowId }), timer]);
    if (reply) image = reply.image;
  } catch {
    image = null;
  }
  const still = () => registrations.has(r) && r.generation === generation && r.kind === "covered";
  if (!still()) return;
  r.onState({ kind: "covered", image });
  await nextFrame();
  if (!still()) return;
  await place(r, null).catch(() => undefined);
}

function evaluate(r: Registration) {
  const m = measureWebView(r.element);
  const kind = classifyWebView(m, (partOf(r.store, COVERS).get(r.windowId) ?? 0) > 0);
  if (kind === "hidden") {
    if (r.kind !== "hidden") hide(r);
    return;
  }
  if (kind === "live") {
    if (r.kind === "live" && sameRect(r.bounds, m!.bounds)) return;
    r.generation += 1;
    r.kind = "live";
    r.bounds = m!.bounds;
    r.pendingHide = null;
    r.onState({ kind: "live" });
    void place(r, m!.bounds).catch(() => undefined);
    return;
  }
  if (r.kind === "covered") return;
  r.generation += 1;
  r.kind = "covered";
  r.bounds = m!.bounds;
  r.pendingHide = captureThenHide(r, r.generation);
}

function anyActive(): boolean {
  for (const r of registrations) if (r.active) return true;
  return false;
}

function loop() {
  frame = null;
  if (!anyActive()) return;
  for (const r of registrations) if (r.active) evaluate(r);
  frame = requestAnimationFrame(loop);
}

function startLoop() {
  if (frame === null && anyActive()) frame = requestAnimationFrame(loop);
}

function stopLoopIfIdle() {
  if (frame !== null && !anyActive()) {
    cancelAnimationFrame(frame);
    frame = null;
  }
}

export function registerWebView(
  element: HTMLElement,
  windowId: string,
  store: PageStore,
  onState: (state: WebSurfaceState) => void,
  active = true,
): WebViewRegistration {
  const r: Registration = {
    element,
    windowId,
    store,
    onState,
    kind: null,
    bounds: null,
    generation: 0,
    active,
    placeQueue: Promise.resolve(),
    pendingHide: null,
  };
  registrations.add(r);
  if (active) startLoop();
  else hide(r);
  return {
    setActive(next: boolean) {
      if (!registrations.has(r) || r.active === next) return;
      r.active = next;
      if (next) startLoop();
      else {
        hide(r);
        stopLoopIfIdle();
      }
    },
    unregister() {
      if (!registrations.has(r)) return;
      if (r.active) hide(r);
      registrations.delete(r);
      stopLoopIfIdle();
    },
  };
}

/** Covers every web view of the window until the returned function is called. */
export async function coverWindowWebViews(store: PageStore, windowId: string): Promise<() => void> {
  const coverCounts = partOf(store, COVERS);
  coverCounts.set(windowId, (coverCounts.get(windowId) ?? 0) + 1);
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    const n = (coverCounts.get(windowId) ?? 1) - 1;
    if (n > 0) coverCounts.set(windowId, n);
    else coverCounts.delete(windowId);
    for (const r of registrations) if (r.windowId === windowId && r.store === store && r.active) evaluate(r);
  };
  const mine = [...registrations].filter((r) => r.windowId === windowId && r.store === store && r.active);
  for (const r of mine) evaluate(r);
  try {
    await Promise.all(mine.map((r) => Promise.all([r.pendingHide ?? Promise.resolve(), r.placeQueue])));
  } catch (e) {
    release();
    throw e;
  }
  return release;
}

/** The rounded rectangle of the window's web view element, or null without a layout box. */
export function webViewBounds(windowId: string, store: PageStore): WebRect | null {
  for (const r of registrations) {
    if (r.windowId !== windowId || r.store !== store) continue;
    if (r.element.getClientRects().length === 0) return null;
    return roundedRect(r.element.getBoundingClientRect());
  }
  return null;
}

/** The element a window's web view is laid over, or null when it has none. */
export function webViewSurfaceOf(windowId: string): HTMLElement | null {
  for (const r of registrations) if (r.windowId === windowId) return r.element;
  return null;
}

/** Places a view that is not live over its element for a capture; the returned function puts it back. */
export async function placeWebViewForCapture(windowId: string, store: PageStore): Promise<() => Promise<void>> {
  const nothing = async () => undefined;
  const r = [...registrations].find((x) => x.windowId === windowId && x.store === store);
  if (!r || r.kind === "live" || r.element.getClientRects().length === 0) return nothing;
  try {
    await store.call({ op: "web.place", window_id: windowId, bounds: roundedRect(r.element.getBoundingClientRect()) });
  } catch {
    return nothing;
  }
  return async () => {
    await store.call({ op: "web.place", window_id: windowId, bounds: null }).catch(() => undefined);
  };
}
