// Comment anchors in an HTML document: made from a selected element or text range, found again after the
// document changed (exact, moved or lost).
import { finder } from "@medv/finder";
import search from "approx-string-match";
import { elementName, sourceHash } from "./identity";

export interface HtmlAnchorAttrs {
  id: string | null;
  role: string | null;
  aria_label: string | null;
  alt: string | null;
  href: string | null;
  src_hash: string | null;
}

export interface HtmlAnchor {
  kind: "text" | "element";
  selector: string;
  selector_stable: boolean;
  path: string;
  tag: string;
  text: string;
  attrs: HtmlAnchorAttrs;
  quote: { exact: string; prefix: string; suffix: string } | null;
  position?: { start: number; end: number };
  label: string;
  heading: string;
  rect: { x: number; y: number; w: number; h: number; vw: number };
}

export type AnchorStatus = "exact" | "moved" | "orphan";

export interface AnchorResolution {
  status: AnchorStatus;
  element: Element | null;
  range?: Range;
}

const SELECTOR_ATTRS = new Set(["role", "aria-label", "alt", "href", "name"]);
const CONTEXT = 32;
const SHORT_QUOTE = 12;

/** The trimmed text content, first 200 characters. */
export function textOf(element: Element): string {
  return (element.textContent ?? "").trim().slice(0, 200);
}

/** Steps from the element up to, not including, the root element, outermost first. */
export function pathOf(element: Element): string {
  const root = element.ownerDocument.documentElement;
  const steps: string[] = [];
  for (let el: Element | null = element; el && el !== root; el = el.parentElement) {
    const tag = el.tagName.toLowerCase();
    const parent = el.parentElement;
    if (!parent) {
      steps.push(tag);
      break;
    }
    const same = Array.from(parent.children).filter((c) => c.tagName === el!.tagName);
    steps.push(same.length > 1 ? tag + ":nth-of-type(" + (same.indexOf(el) + 1) + ")" : tag);
  }
  return steps.reverse().join(" > ");
}

export function isSelectorStable(selector: string): boolean {
  return (/#[\w-]/.test(selector) || /\.[\w-]/.test(selector) || selector.includes("[")) && !selector.includes(":nth-");
}

function bodyOf(doc: Document): HTMLElement | null {
  return doc.body;
}

/** The body's text: all its text nodes in document order. */
export function bodyText(doc: Document): string {
  return bodyOf(doc)?.textContent ?? "";
}

/** The offset of a boundary point in the body's text. */
function offsetOf(doc: Document, node: Node, offset: number): number {
  const body = bodyOf(doc);
  if (!body) return 0;
  const r = doc.createRange();
  r.setStart(body, 0);
  try {
    r.setEnd(node, offset);
  } catch {
    return 0;
  }
  return r.toString().length;
}

/** A range over the body's text nodes from offset start to end, or null when the offsets do not fit. */
export function makeRange(doc: Document, start: number, end: number): Range | null {
  const body = bodyOf(doc);
  if (!body || start < 0 || end < start) return null;
  const walker = doc.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  let pos = 0;
  let startNode: Text | null = null;
  let startOffset = 0;
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const len = node.data.length;
    if (!startNode && start <= pos + len && (start < pos + len || end === start)) {
      startNode = node;
      startOffset = start - pos;
    }
    if (startNode && end <= pos + len) {
      const r = doc.createRange();
      r.setStart(startNode, startOffset);
      r.setEnd(node, end - pos);
      return r;
    }
    pos += len;
  }
  return null;
}

function attrsOf(element: Element): HtmlAnchorAttrs {
  const get = (name: string) => element.getAttribute(name);
  return {
    id: get("id"),
    role: get("role"),
    aria_label: get("aria-label"),
    alt: get("alt"),
    href: get("href") ?? get("data-qv-href"),
    src_hash: sourceHash(get("src")) ?? get("data-qv-src-hash"),
  };
}

function headingOf(element: Element): string {
  const area = element.closest("section, article, main");
  const heading = area?.querySelector("h1, h2, h3, h4, h5, h6");
  return (heading?.textContent ?? "").trim();
}

function selectorOf(element: Element): string {
  try {
    return finder(element, {
      root: element.ownerDocument as unknown as Element,
      attr: (name) => SELECTOR_ATTRS.has(name),
      timeoutMs: 1000,
    });
  } catch {
    return pathOf(element);
  }
}

/** The anchor of a selected element, or of a text range inside it. */
export function createAnchor(element: Element, range?: Range | null): HtmlAnchor {
  const doc = element.ownerDocument;
  const selector = selectorOf(element);
  const box = element.getBoundingClientRect();
  const anchor: HtmlAnchor = {
    kind: range ? "text" : "element",
    selector,
    selector_stable: isSelectorStable(selector),
    path: pathOf(element),
    tag: element.tagName.toLowerCase(),
    text: textOf(element),
    attrs: attrsOf(element),
    quote: null,
    label: elementName(element),
    heading: headingOf(element),
    rect: { x: box.x, y: box.y, w: box.width, h: box.height, vw: doc.defaultView?.innerWidth ?? 0 },
  };
  if (range) {
    const text = bodyText(doc);
    const start = offsetOf(doc, range.startContainer, range.startOffset);
    const exact = range.toString();
    const end = start + exact.length;
    anchor.quote = { exact, prefix: text.slice(Math.max(0, start - CONTEXT), start), suffix: text.slice(end, end + CONTEXT) };
    anchor.position = { start, end };
  }
  return anchor;
}

function safeAll(root: ParentNode, selector: string): Element[] {
  if (!selector) return [];
  try {
    return Array.from(root.querySelectorAll(selector)).filter(isContent);
  } catch {
    return [];
  }
}

/** Elements of the document itself: not the bridge's overlay or injected elements. */
function isContent(el: Element): boolean {
  return !el.hasAttribute("data-qv-overlay") && !el.hasAttribute("data-qv-injected");
}

interface Found {
  start: number;
  end: number;
  errors: number;
  full: boolean;
  score: number;
}

function resolveText(doc: Document, anchor: HtmlAnchor): AnchorResolution {
  const orphan: AnchorResolution = { status: "orphan", element: null };
  const quote = anchor.quote!;
  const exact = quote.exact;
  const text = bodyText(doc);
  const len = exact.length;
  const matches: Array<{ start: number; end: number; errors: number }> = [];
  for (let at = text.indexOf(exact); at >= 0; at = text.indexOf(exact, at + 1)) matches.push({ start: at, end: at + len, errors: 0 });
  if (matches.length === 0 && len >= SHORT_QUOTE) {
    for (const m of search(text, exact, Math.floor(len * 0.2))) matches.push({ start: m.start, end: m.end, errors: m.errors });
  }
  if (matches.length === 0) return orphan;
  const prefix = quote.prefix ?? "";
  const suffix = quote.suffix ?? "";
  const prefixMatched = (start: number) => {
    let k = 0;
    while (k < prefix.length && start - 1 - k >= 0 && text[start - 1 - k] === prefix[prefix.length - 1 - k]) k++;
    return k;
  };
  const suffixMatched = (end: number) => {
    let k = 0;
    while (k < suffix.length && end + k < text.length && text[end + k] === suffix[k]) k++;
    return k;
  };
  const found: Found[] = matches.map((m) => {
    const p = prefixMatched(m.start);
    const s = suffixMatched(m.end);
    const full = m.errors === 0 && p === prefix.length && s === suffix.length;
    const near = anchor.position ? 0.1 / (1 + Math.abs(m.start - anchor.position.start)) : 0.1;
    const context = (prefix.length ? p / prefix.length : 1) + (suffix.length ? s / suffix.length : 1) + near;
    return { ...m, full, score: context + 2 * (1 - m.errors / len) };
  });
  const fulls = found.filter((f) => f.full);
  const ranked = [...found].sort((a, b) => b.score - a.score);
  if (fulls.length !== 1 && ranked.length >= 2 && ranked[0].score - ranked[1].score < 0.05) return orphan;
  const best = fulls.length === 1 ? fulls[0] : ranked[0];
  if (best.errors > 0 && 1 - best.errors / len < 0.8) return orphan;
  if (len < SHORT_QUOTE) {
    const prefixOk = prefixMatched(best.start) === prefix.length;
    const suffixOk = suffixMatched(best.end) === suffix.length;
    if (!(prefixOk && suffixOk)) {
      const sideOk = (prefix.length > 0 && prefixOk) || (suffix.length > 0 && suffixOk);
      if (!(matches.length === 1 && best.errors === 0 && sideOk)) return orphan;
    }
  }
  const range = makeRange(doc, best.start, best.end);
  if (!range) return orphan;
  const common = range.commonAncestorContainer;
  const element = common.nodeType === Node.ELEMENT_NODE ? (common as Element) : common.parentElement;
  if (!element) return orphan;
  return { status: fulls.length === 1 ? "exact" : "moved", element, range };
}

function resolveElement(doc: Document, anchor: HtmlAnchor, sameRevision: boolean): AnchorResolution {
  const root = doc.documentElement;
  if (sameRevision && anchor.path) {
    const byPath = safeAll(root, ":scope > " + anchor.path).filter((el) => el.tagName.toLowerCase() === anchor.tag);
    if (byPath.length === 1) return { status: "exact", element: byPath[0] };
  }
  const bySelector = safeAll(doc, anchor.selector).filter((el) => el.tagName.toLowerCase() === anchor.tag);
  if (bySelector.length === 1) {
    const el = bySelector[0];
    const t = textOf(el);
    if ((t === anchor.text && t !== "") || (t === "" && anchor.text === "" && anchor.selector_stable)) {
      return { status: pathOf(el) === anchor.path ? "exact" : "moved", element: el };
    }
    if (t !== anchor.text && anchor.selector_stable) return { status: "moved", element: el };
  }
  const sameTag = safeAll(doc, anchor.tag.replace(/[^\w-]/g, "") || "*").filter((el) => el.tagName.toLowerCase() === anchor.tag);
  if (anchor.text !== "") {
    const same = sameTag.filter((el) => textOf(el) === anchor.text);
    return same.length === 1 ? { status: "moved", element: same[0] } : { status: "orphan", element: null };
  }
  const keys = ["id", "aria_label", "alt", "href", "src_hash"] as const;
  const attrs = anchor.attrs ?? ({} as HtmlAnchorAttrs);
  const hits = sameTag.filter((el) => {
    const own = attrsOf(el);
    return keys.some((k) => typeof attrs[k] === "string" && attrs[k] !== "" && attrs[k] === own[k]);
  });
  return hits.length === 1 ? { status: "moved", element: hits[0] } : { status: "orphan", element: null };
}

/** Finds an anchor again in the document shown now. Never throws: what cannot be found is "orphan". */
export function resolveAnchor(doc: Document, anchor: HtmlAnchor, sameRevision = false): AnchorResolution {
  try {
    if (anchor.kind === "text" && anchor.quote && anchor.quote.exact) return resolveText(doc, anchor);
    return resolveElement(doc, anchor, sameRevision);
  } catch {
    return { status: "orphan", element: null };
  }
}
