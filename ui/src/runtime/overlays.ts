// Which window an element belongs to, including overlays drawn outside the window's own element tree, and
// the placement of floating elements next to their anchors.

interface OverlayOwner {
  windowId: string;
  anchor: Element | null;
}

const owners = new WeakMap<Element, OverlayOwner>();
const byWindow = new Map<string, Set<WeakRef<Element>>>();

export function registerWindowOverlay(element: Element, windowId: string, anchor: Element | null): () => void {
  owners.set(element, { windowId, anchor });
  const ref = new WeakRef(element);
  let set = byWindow.get(windowId);
  if (!set) byWindow.set(windowId, (set = new Set()));
  set.add(ref);
  return () => {
    if (owners.get(element)?.windowId === windowId) owners.delete(element);
    const s = byWindow.get(windowId);
    if (!s) return;
    s.delete(ref);
    if (s.size === 0) byWindow.delete(windowId);
  };
}

export function overlayOwnerOf(element: Element | null): OverlayOwner | undefined {
  for (let e: Element | null = element; e; e = e.parentElement) {
    const owner = owners.get(e);
    if (owner) return owner;
  }
  return undefined;
}

export function windowIdOfElement(element: Element | null): string | undefined {
  if (!element) return undefined;
  const owner = overlayOwnerOf(element);
  if (owner) return owner.windowId;
  for (let e: Element | null = element.closest(".qv-data-window, .qv-window"); e; e = e.parentElement?.closest(".qv-data-window, .qv-window") ?? null) {
    const id = e.getAttribute("data-window-id");
    if (id) return id;
  }
  return undefined;
}

export function windowOverlays(windowId: string): Element[] {
  const set = byWindow.get(windowId);
  if (!set) return [];
  const out: Element[] = [];
  for (const ref of set) {
    const e = ref.deref();
    if (e && e.isConnected) out.push(e);
  }
  return out;
}

export function isInsideUserConsent(element: Element | null): boolean {
  const seen = new Set<Element>();
  for (let e = element; e && !seen.has(e); ) {
    seen.add(e);
    if (e.closest("[data-qv-user-consent]")) return true;
    e = overlayOwnerOf(e)?.anchor ?? null;
  }
  return false;
}

export interface PlacementInput {
  anchor: { left: number; top: number; right: number; bottom: number };
  width: number;
  height: number;
  viewportWidth: number;
  viewportHeight: number;
  inset: number;
  anchorPoint?: { x: number; y: number } | null;
  keyboardRect?: { left: number; top: number; bottom: number } | null;
  preferAbove?: boolean;
  offset?: number;
  alignEndOnOverflow?: boolean;
}

export function placeOverlay(p: PlacementInput): { left: number; top: number } {
  const offset = p.offset ?? 0;
  const belowTop = (p.keyboardRect?.bottom ?? p.anchorPoint?.y ?? p.anchor.bottom) + offset;
  const aboveTop = (p.keyboardRect?.top ?? p.anchorPoint?.y ?? p.anchor.top) - p.height - offset;
  let left = p.keyboardRect?.left ?? p.anchorPoint?.x ?? p.anchor.left;
  if (p.alignEndOnOverflow && left + p.width > p.viewportWidth - p.inset) left = p.anchor.right - p.width;
  const fitsBelow = belowTop >= p.inset && belowTop + p.height <= p.viewportHeight - p.inset;
  const fitsAbove =
    aboveTop >= p.inset && (p.keyboardRect != null || p.anchorPoint != null || p.anchor.top <= p.viewportHeight - p.inset);
  const fallback = p.viewportHeight - p.inset - p.height;
  let top: number;
  if (p.preferAbove) top = fitsAbove ? aboveTop : fitsBelow ? belowTop : fallback;
  else top = fitsBelow ? belowTop : fitsAbove ? aboveTop : fallback;
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(hi, lo));
  return {
    left: clamp(left, p.inset, p.viewportWidth - p.width - p.inset),
    top: clamp(top, p.inset, p.viewportHeight - p.height - p.inset),
  };
}

/** A CSS length custom property of an element in pixels, or null when it is not a finite number. */
export function readPixelToken(element: Element, name: string): number | null {
  const raw = getComputedStyle(element).getPropertyValue(name).trim();
  if (raw === "") return null;
  const value = Number.parseFloat(raw);
  return Number.isFinite(value) ? value : null;
}
