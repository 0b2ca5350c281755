// A window's visible content as text: what the user sees now, in reading order, with lists and tables
// summarised by position, form fields with their labels and values, pictures and media named, and only the
// visible part of scrolled content. Agents and the share view read windows through it.
//
// Whatever leaves the page through this capture never carries a password's value or anything inside an
// area where the user gives consent, whoever asks for it; the agent flag only adds that inert parts are
// left out as well.
import { useEffect, type RefObject } from "react";
import { trimCapturedText } from "./constants";
import { isInsideUserConsent } from "./overlays";

export interface ClipRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface CaptureResult {
  text: string;
  visual: boolean;
  image_base64?: string;
}

export interface TextProviderResult {
  text: string;
  visual?: boolean;
  image_base64?: string;
  /** Also walk the element's own children after the provided text. */
  continue?: boolean;
}

export type TextProvider = () => TextProviderResult | null | undefined;

export const MASKED_PASSWORD = "••••";

const providers = new WeakMap<Element, TextProvider>();

export function registerTextProvider(element: Element, provider: TextProvider): () => void {
  providers.set(element, provider);
  return () => {
    if (providers.get(element) === provider) providers.delete(element);
  };
}

/** Registers `provider` for the referenced element after every render; removed on unmount or change. */
export function useTextCaptureProvider(ref: RefObject<Element | null>, provider: TextProvider): void {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    return registerTextProvider(el, provider);
  });
}

function rectOf(r: { left: number; top: number; right: number; bottom: number }): ClipRect {
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

export function intersectClip(a: ClipRect, b: ClipRect): ClipRect {
  return { left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) };
}

export function rectsOverlap(a: ClipRect, b: ClipRect): boolean {
  return a.right > b.left && b.right > a.left && a.bottom > b.top && b.bottom > a.top;
}

function rectInside(inner: ClipRect, outer: ClipRect): boolean {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

export function viewportClip(): ClipRect {
  return { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
}

export function clipsOverflow(style: CSSStyleDeclaration): boolean {
  return style.overflowX !== "visible" || style.overflowY !== "visible";
}

/** The viewport cut by the element and every ancestor whose overflow is not visible. */
export function visibleClip(element: Element): ClipRect {
  let clip = viewportClip();
  for (let e: Element | null = element; e; e = e.parentElement) {
    if (clipsOverflow(getComputedStyle(e))) clip = intersectClip(clip, rectOf(e.getBoundingClientRect()));
  }
  return clip;
}

interface Container {
  label: string;
  item: string;
  unit: string;
}

const CONTAINERS: Record<string, Container> = {
  table: { label: "표", item: "[role='row']", unit: "줄" },
  grid: { label: "표", item: "[role='row']", unit: "줄" },
  treegrid: { label: "표", item: "[role='row']", unit: "줄" },
  listbox: { label: "목록", item: "[role='option']", unit: "개" },
  list: { label: "목록", item: "[role='listitem']", unit: "개" },
  tree: { label: "트리", item: "[role='treeitem']", unit: "개" },
  feed: { label: "흐름", item: "article", unit: "개" },
};
const CONTAINER_SELECTOR = Object.keys(CONTAINERS).map((r) => `[role='${r}']`).join(", ");
const CELL_ROLES = new Set(["cell", "gridcell", "columnheader", "rowheader"]);
// elements that draw themselves rather than what they hold
const REPLACED = new Set(["IMG", "VIDEO", "AUDIO", "CANVAS", "IFRAME", "INPUT", "TEXTAREA", "SELECT", "OBJECT", "EMBED", "SVG"]);
const BLOCK_DISPLAYS = ["block", "flex", "grid", "list-item", "table", "table-row", "table-cell", "flow-root"];

class Output {
  text = "";
  brk(): void {
    if (this.text === "" || this.text.endsWith("\n") || this.text.endsWith("› ")) return;
    this.text = this.text.replace(/ +$/, "") + "\n";
  }
  plain(t: string): void {
    const s = t.replace(/\s+/g, " ");
    if (s === "") return;
    if (s === " " && (this.text === "" || this.text.endsWith(" ") || this.text.endsWith("\n"))) return;
    this.text += s;
  }
  raw(t: string): void {
    this.text += t;
  }
}

interface Walk {
  out: Output;
  forAgent: boolean;
  visual: boolean;
  image?: string;
  canvasSeen: boolean;
}

function collapse(t: string): string {
  return t.replace(/\s+/g, " ").trim();
}

function lastSegment(src: string): string {
  try {
    const u = new URL(src, document.baseURI);
    if (u.protocol !== "http:" && u.protocol !== "https:") return "";
    const parts = u.pathname.split("/").filter(Boolean);
    return decodeURIComponent(parts[parts.length - 1] ?? "");
  } catch {
    return "";
  }
}

function textWithout(el: Element, skip: string): string {
  const copy = el.cloneNode(true) as Element;
  for (const inner of copy.querySelectorAll(skip)) inner.remove();
  return collapse(copy.textContent ?? "");
}

/** The label of a form field as the capture writes it. */
export function fieldLabelOf(el: HTMLElement): string {
  const aria = el.getAttribute("aria-label");
  if (aria && aria.trim()) return collapse(aria);
  const labels = (el as HTMLInputElement).labels;
  if (labels && labels.length) {
    const texts = [...labels].map((l) => {
      const own = l.querySelector(".qv-field-label");
      return own ? collapse(own.textContent ?? "") : textWithout(l, "input, textarea, select, button");
    });
    const joined = collapse(texts.join(" "));
    if (joined) return joined;
  }
  const placeholder = el.getAttribute("placeholder");
  if (placeholder && placeholder.trim()) return collapse(placeholder);
  return "";
}

function isCheckboxLike(el: HTMLElement): boolean {
  if (el instanceof HTMLInputElement && el.type === "checkbox") return true;
  const role = el.getAttribute("role");
  return role === "checkbox" || role === "switch";
}

function isChecked(el: HTMLElement): boolean {
  if (el instanceof HTMLInputElement && (el.type === "checkbox" || el.type === "radio")) return el.checked;
  return el.getAttribute("aria-checked") === "true";
}

function fieldValueOf(el: HTMLElement): string {
  if (el instanceof HTMLInputElement) {
    if (el.type === "password") return el.value === "" ? "" : MASKED_PASSWORD;
    if (el.type === "radio") return el.checked ? "선택됨" : "";
    return el.value;
  }
  if (el instanceof HTMLTextAreaElement) return el.value;
  if (el instanceof HTMLSelectElement) return el.value;
  return collapse(el.textContent ?? "");
}

function writeField(el: HTMLElement, w: Walk): void {
  const label = fieldLabelOf(el);
  w.out.brk();
  if (isCheckboxLike(el)) {
    w.out.raw(isChecked(el) ? "[x]" : "[ ]");
    w.out.plain(" ");
    w.out.plain(label || collapse(el.textContent ?? ""));
  } else {
    const value = fieldValueOf(el);
    if (label) {
      w.out.plain(label);
      w.out.raw(": ");
    }
    w.out.plain(value);
  }
  w.out.brk();
}

function isShown(style: CSSStyleDeclaration): boolean {
  return style.display !== "none" && style.visibility !== "hidden" && style.visibility !== "collapse";
}

function summaryOf(container: Element, meta: Container): string {
  const items: Element[] = [];
  const isTree = meta.label === "트리";
  for (const item of container.querySelectorAll(meta.item)) {
    if (item.parentElement?.closest(CONTAINER_SELECTOR) !== container) continue;
    if (meta.label === "표" && item.querySelector("[role='columnheader']")) continue;
    let probe: Element = item;
    if (isTree && item.firstElementChild instanceof HTMLButtonElement) probe = item.firstElementChild;
    if (!isShown(getComputedStyle(probe))) continue;
    if (!rectsOverlap(rectOf(probe.getBoundingClientRect()), visibleClip(probe))) continue;
    items.push(item);
  }
  const num = (el: Element, name: string): number | null => {
    const v = el.getAttribute(name);
    if (v === null || v.trim() === "") return null;
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  };
  const positions: number[] = [];
  for (const item of items) {
    const dataIndex = num(item, "data-index");
    let p: number;
    if (isTree && dataIndex !== null) p = dataIndex + 1;
    else p = num(item, "aria-rowindex") ?? num(item, "aria-posinset") ?? (dataIndex !== null ? dataIndex + 1 : 0);
    if (p !== 0) positions.push(p);
  }
  const rowcount = meta.label === "표" || isTree ? num(container, "aria-rowcount") : null;
  const setsize = items.length ? num(items[0]!, "aria-setsize") : null;
  const total = rowcount ?? setsize ?? items.length;
  if (positions.length) {
    return `[${meta.label}, 전체 ${total}${meta.unit} 중 ${Math.min(...positions)}~${Math.max(...positions)}번째]`;
  }
  return `[${meta.label}, 전체 ${total}${meta.unit}]`;
}

function writeTextNode(node: Text, clip: ClipRect, w: Walk): void {
  const data = node.data;
  if (data === "") return;
  const parent = node.parentElement;
  const pre = parent ? /^pre/.test(getComputedStyle(parent).whiteSpace) || getComputedStyle(parent).whiteSpace === "break-spaces" : false;
  const range = document.createRange();
  const write = (t: string) => (pre ? w.out.raw(t) : w.out.plain(t));
  const runs = data.match(/\s+|\S+/g) ?? [];
  let offset = 0;
  for (const run of runs) {
    const start = offset;
    offset += run.length;
    range.setStart(node, start);
    range.setEnd(node, offset);
    const boxes = [...range.getClientRects()].map(rectOf);
    if (boxes.length === 0) {
      // a collapsed run of blanks has no box: it still separates words
      if (!pre && /^\s+$/.test(run)) w.out.plain(" ");
      continue;
    }
    const any = boxes.some((b) => rectsOverlap(b, clip));
    if (!any) continue;
    if (boxes.every((b) => rectInside(b, clip))) {
      write(run);
      continue;
    }
    let i = start;
    for (const ch of run) {
      range.setStart(node, i);
      range.setEnd(node, i + ch.length);
      i += ch.length;
      if ([...range.getClientRects()].some((b) => rectsOverlap(rectOf(b), clip))) write(ch);
    }
  }
  range.detach?.();
}

function labelledField(label: HTMLLabelElement): HTMLElement | null {
  const field = label.control;
  if (!field || !field.isConnected || field.getClientRects().length === 0 && field.getBoundingClientRect().width <= 0) return null;
  const style = getComputedStyle(field);
  return isShown(style) ? field : null;
}

function walkRowCells(row: HTMLElement, clip: ClipRect, w: Walk): boolean {
  const cells = [...row.children].filter((c) => CELL_ROLES.has(c.getAttribute("role") ?? ""));
  if (cells.length === 0) return false;
  w.out.brk();
  cells.forEach((cell, i) => {
    if (i > 0) w.out.raw(" | ");
    walkElement(cell, clip, w, true);
  });
  w.out.brk();
  return true;
}

function walkChildren(el: Element, clip: ClipRect, w: Walk, inCell: boolean): void {
  for (const child of el.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) writeTextNode(child as Text, clip, w);
    else if (child.nodeType === Node.ELEMENT_NODE) walkElement(child as Element, clip, w, inCell);
  }
}

/** A picture drawn by the page (a trend line, a colour swatch, a placeholder) that names itself: its name in
 *  brackets, as an image's description is written. Canvases keep their own handling. */
function writeNamedPicture(el: Element, clip: ClipRect, w: Walk): boolean {
  if (el.getAttribute("role") !== "img" || el instanceof HTMLCanvasElement) return false;
  const name = collapse(el.getAttribute("aria-label") ?? "");
  if (!name) return false;
  if (el.getAttribute("aria-hidden") === "true" || !isShown(getComputedStyle(el))) return true;
  const box = rectOf(el.getBoundingClientRect());
  if (box.right - box.left <= 0 || box.bottom - box.top <= 0 || !rectsOverlap(box, clip)) return true;
  w.out.raw(`[이미지: ${name}]`);
  return true;
}

/** How far a progress bar has gone, as the person reads it off the bar: its value text ("미정"), else the
 *  value against its end; a bar that only runs (a picture loading) says what it waits for. */
function progressText(el: Element): string {
  const said = collapse(el.getAttribute("aria-valuetext") ?? "");
  if (said) return `[진행: ${said}]`;
  const now = el.getAttribute("aria-valuenow");
  const max = el.getAttribute("aria-valuemax");
  if (now === null || now.trim() === "") return `[진행: ${collapse(el.getAttribute("aria-label") ?? "") || "미정"}]`;
  return `[진행: ${now}${max !== null && max.trim() !== "" ? " / " + max : ""}]`;
}

function walkElement(el: Element, clip: ClipRect, w: Walk, inCell: boolean): void {
  if (!(el instanceof HTMLElement)) {
    if (el instanceof SVGElement) writeNamedPicture(el, clip, w);
    return;
  }
  if (el.hidden || el.getAttribute("aria-hidden") === "true" || el.hasAttribute("data-qv-share-skip")) return;
  if (w.forAgent && el.hasAttribute("inert")) return;
  if (el.hasAttribute("data-qv-user-consent") || isInsideUserConsent(el)) return;
  const style = getComputedStyle(el);
  if (!isShown(style)) return;
  const box = rectOf(el.getBoundingClientRect());
  // a box without width or height that lets its overflow show (a wrapper that floats its content over
  // something else) draws nothing of its own, but what it holds may be seen: it is walked through as a box
  // without one would be; one that clips shows nothing
  const empty = box.right - box.left <= 0 || box.bottom - box.top <= 0;
  const contents = style.display === "contents" || (empty && !clipsOverflow(style) && el.firstElementChild !== null && !REPLACED.has(el.tagName));
  if (!contents && (empty || !rectsOverlap(box, clip))) return;
  const inner = !contents && clipsOverflow(style) ? intersectClip(clip, box) : clip;

  const provider = providers.get(el);
  if (provider) {
    let provided: TextProviderResult | null | undefined = null;
    try {
      provided = provider();
    } catch {
      provided = null;
    }
    if (provided) {
      w.out.brk();
      w.out.raw(provided.text);
      w.out.brk();
      if (provided.visual) w.visual = true;
      if (provided.image_base64 && w.image === undefined) w.image = provided.image_base64;
      if (!provided.continue) return;
    }
  }

  if (writeNamedPicture(el, clip, w)) return;

  const role = el.getAttribute("role") ?? "";
  // a status drawn without words (a loading skeleton, a saving dot) is written by its name, as a person sees
  // that something is on its way
  if (role === "status" && !el.textContent?.trim()) {
    const name = collapse(el.getAttribute("aria-label") ?? "");
    if (name) {
      w.out.raw(`[${name}]`);
      return;
    }
  }
  if (role === "progressbar") {
    w.out.raw(progressText(el));
    return;
  }
  const meta = CONTAINERS[role];
  if (meta) {
    w.out.brk();
    w.out.raw(summaryOf(el, meta));
    w.out.brk();
  }

  const block = !inCell && BLOCK_DISPLAYS.some((d) => style.display.startsWith(d) || style.display.includes(" " + d));
  if (block) w.out.brk();

  const current = el.getAttribute("aria-current");
  if (el.getAttribute("aria-selected") === "true" || (current !== null && current !== "false")) w.out.raw("› ");
  if (role === "treeitem" && el.hasAttribute("aria-checked")) w.out.raw(el.getAttribute("aria-checked") === "true" ? "[x] " : "[ ] ");

  const tag = el.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || role === "checkbox" || role === "switch") {
    writeField(el, w);
  } else if (el instanceof HTMLImageElement) {
    const name = el.alt.trim() || lastSegment(el.currentSrc || el.src);
    if (name) w.out.raw(`[이미지: ${collapse(name)}]`);
    if (box.right - box.left > 24 || box.bottom - box.top > 24) w.visual = true;
  } else if (el instanceof HTMLVideoElement || el instanceof HTMLAudioElement) {
    const video = el instanceof HTMLVideoElement;
    const name = el.getAttribute("aria-label")?.trim() || el.getAttribute("title")?.trim() || lastSegment(el.currentSrc || el.src);
    w.out.raw(`[${video ? "영상" : "소리"}: ${collapse(name)}]`);
    if (video) w.visual = true;
  } else if (el instanceof HTMLCanvasElement) {
    w.visual = true;
    if (!w.canvasSeen) {
      w.canvasSeen = true;
      try {
        const url = el.toDataURL("image/png");
        const prefix = "data:image/png;base64,";
        if (url.startsWith(prefix) && w.image === undefined) w.image = url.slice(prefix.length);
      } catch {
        // a tainted or unavailable canvas gives no picture
      }
    }
  } else if (el instanceof HTMLLabelElement && labelledField(el)) {
    // the label's text is written with its field; inside it only the field itself remains
    const field = labelledField(el)!;
    if (el.contains(field)) walkElement(field, inner, w, inCell);
  } else if (!(role === "row" && walkRowCells(el, inner, w))) {
    walkChildren(el, inner, w, inCell);
  }
  if (block) w.out.brk();
}

/** The visible content of `root` as text; with `forAgent`, inert parts are left out too. */
export function captureVisibleText(root: Element, forAgent = false): CaptureResult {
  const w: Walk = { out: new Output(), forAgent, visual: false, canvasSeen: false };
  const clip = visibleClip(root);
  walkElement(root, clip, w, false);
  const result: CaptureResult = { text: trimCapturedText(w.out.text), visual: w.visual };
  if (w.image !== undefined) result.image_base64 = w.image;
  return result;
}
