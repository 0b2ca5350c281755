// Where a comment points: built from the element a person picked, found again in the definition by content
// fingerprints after the app changed, and found again in the page (element, row, text range or point).
import type { RawBlock } from "../blocks/block";
import { blockChildren, frameSurfaces, kindLabel } from "../blocks/registry";
import { overlayOwnerOf, windowIdOfElement, windowOverlays } from "../runtime/overlays";
import type { PageStore } from "../runtime/store";
import { isObject } from "../runtime/types";

export interface AppCommentAnchor {
  schema_version: 1;
  kind: "block" | "row" | "control" | "text" | "point";
  pointer: string;
  normalized_type: string;
  own_fingerprint?: string;
  parent_child_types?: string[];
  repeat_chain?: unknown[];
  row_identity?: unknown;
  element?: { tag: string; role?: string; description?: string };
  quote?: { exact: string; prefix: string; suffix: string };
  frame_css_width?: number;
  frame_css_height?: number;
  frame_rel?: { x: number; y: number };
}

export interface PickedTarget {
  anchor: AppCommentAnchor;
  path: string;
  name: string;
  element: Element;
  rect: DOMRect;
  range?: Range;
  input?: "pointer" | "keyboard";
}

const CONTROL = 'button, input:not([type="hidden"]), textarea, select, [role="button"], [role="tab"], [role="checkbox"], [role="switch"], [role="combobox"], [role="slider"]';
const ROW_LIKE = '[role="row"], [role="option"], [role="treeitem"], .qv-feed-entry, [data-repeat-key]';

function parseKey(text: string | null): { ok: true; value: unknown } | { ok: false } {
  if (text === null) return { ok: false };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function elementText(el: Element): string {
  return (el.getAttribute("aria-label") || el.getAttribute("title") || (el.textContent ?? "").trim()).slice(0, 200);
}

function boxOf(el: Element): DOMRect {
  const r = el.getBoundingClientRect();
  if (r.width || r.height || !el.children.length) return r;
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const c of el.children) {
    const b = c.getBoundingClientRect();
    left = Math.min(left, b.left);
    top = Math.min(top, b.top);
    right = Math.max(right, b.right);
    bottom = Math.max(bottom, b.bottom);
  }
  return left === Infinity ? r : new DOMRect(left, top, right - left, bottom - top);
}

/** The element's parent, except that an overlay drawn elsewhere continues at the element it was opened from. */
function logicalParent(el: Element): Element | null {
  const own = overlayOwnerOf(el);
  const parent = el.parentElement;
  if (own && own.anchor && own !== overlayOwnerOf(parent)) return own.anchor;
  return parent;
}

/** The element and its logical ancestors, ending before `stop` or at an element already passed. */
function logicalChain(el: Element, stop?: Element): Element[] {
  const out: Element[] = [];
  const seen = new Set<Element>();
  for (let a: Element | null = el; a && a !== stop && !seen.has(a); a = logicalParent(a)) {
    seen.add(a);
    out.push(a);
  }
  return out;
}

function logicallyInside(el: Element, ancestor: Element): boolean {
  return ancestor.contains(el) || logicalChain(el).includes(ancestor);
}

function closestLogical(el: Element, selector: string): Element | null {
  return logicalChain(el).find((a) => a.matches(selector)) ?? null;
}

/**
 * Whether an element is part of the app content shown in `content`: inside it, or in an overlay of its window
 * opened from inside it (a menu, a viewer), not one opened from the window's own chrome and not the page's
 * context menu (whose entries, "커멘트 달기…" among them, keep working in comment mode).
 */
export function belongsToWindowContent(el: Element, content: Element): boolean {
  if (content.contains(el)) return true;
  if (el.closest("[data-qv-context-menu]")) return false;
  const windowId = content.closest("[data-window-id]")?.getAttribute("data-window-id");
  return !!windowId && overlayOwnerOf(el) !== undefined && windowIdOfElement(el) === windowId && logicallyInside(el, content);
}

export function buildCommentAnchor(t: Element, content: Element, framePoint?: { x: number; y: number }): PickedTarget | null {
  if (!belongsToWindowContent(t, content)) return null;
  const block = closestLogical(t, "[data-qv-block]");
  if (!block || !logicallyInside(block, content)) return null;
  const pointer = block.getAttribute("data-qv-block") ?? "";
  const type = block.getAttribute("data-qv-block-type") ?? "";
  let row: Element | null = null;
  let rowIdentity: unknown;
  const chain: unknown[] = [];
  for (const el of logicalChain(t, content)) {
    const key = parseKey(el.getAttribute("data-qv-comment-key"));
    if (!key.ok) continue;
    if (el.hasAttribute("data-repeat-key")) {
      if (type === "repeat" && logicallyInside(el, block) && !row) {
        row = el;
        rowIdentity = key.value;
      } else chain.unshift(key.value);
    } else if (!row) {
      row = el;
      rowIdentity = key.value;
    }
  }
  const scope = row ?? block;
  const sel = t.ownerDocument.getSelection();
  let range: Range | undefined;
  if (sel && sel.rangeCount && !sel.isCollapsed) {
    const r = sel.getRangeAt(0);
    const common = r.commonAncestorContainer;
    const at = common instanceof Element ? common : common.parentElement;
    if (scope.contains(common) || (at && logicallyInside(at, scope))) range = r;
  }
  let control: Element | null = null;
  const rowLike = closestLogical(t, ROW_LIKE);
  if (!(rowLike && !rowLike.hasAttribute("data-qv-comment-key") && logicallyInside(rowLike, block))) {
    const c = closestLogical(t, CONTROL);
    if (c && logicallyInside(c, block)) control = c;
  }
  const surface = frameSurfaces(block, type)?.find((s) => s === t || s.contains(t) || (framePoint && t.contains(s))) ?? null;
  let kind: AppCommentAnchor["kind"];
  let anchored: Element;
  if (range) [kind, anchored] = ["text", scope];
  else if (surface) [kind, anchored] = ["point", surface];
  else if (row) [kind, anchored] = ["row", row];
  else if (control) [kind, anchored] = ["control", control];
  else [kind, anchored] = ["block", block];
  const label = shownKindLabel(type, block.matches(".qv-folder-block"));
  const text = elementText(anchored);
  let path = label;
  let name = text === label ? "" : text;
  let description = text;
  if (row) {
    let rowText = (row.querySelector(".qv-feed-body")?.textContent ?? "").trim();
    if (!rowText) {
      const cells = [...row.querySelectorAll('[role="cell"], [role="gridcell"]')].map((c) => (c.textContent ?? "").trim()).filter((s) => /[^\d]/.test(s));
      rowText = cells.sort((a, b) => b.length - a.length)[0] ?? "";
    }
    const number = row.getAttribute("aria-rowindex") ?? row.getAttribute("aria-posinset");
    path = label + " › " + (number ? number + "행" : "행");
    name = "“" + (rowText || text).slice(0, 200) + "”";
    description = path.replace(" › ", " ") + " " + (range ? "“" + range.toString() + "”" : name);
  }
  const anchor: AppCommentAnchor = { schema_version: 1, kind, pointer, normalized_type: type };
  if (chain.length) anchor.repeat_chain = chain;
  if (row) anchor.row_identity = rowIdentity;
  anchor.element = { tag: anchored.tagName.toLowerCase(), ...(anchored.getAttribute("role") ? { role: anchored.getAttribute("role")! } : {}), ...(description ? { description } : {}) };
  if (range) {
    const whole = scope.textContent ?? "";
    const pre = document.createRange();
    pre.selectNodeContents(scope);
    pre.setEnd(range.startContainer, range.startOffset);
    const start = pre.toString().length;
    const exact = range.toString();
    anchor.quote = { exact, prefix: whole.slice(Math.max(0, start - 32), start), suffix: whole.slice(start + exact.length, start + exact.length + 32) };
  }
  if (kind === "point") {
    const b = anchored.getBoundingClientRect();
    anchor.frame_css_width = b.width;
    anchor.frame_css_height = b.height;
    anchor.frame_rel = framePoint ?? { x: 0.5, y: 0.5 };
  }
  return { anchor, path, name, element: anchored, rect: boxOf(anchored), ...(range ? { range } : {}) };
}

export function anchorAtPoint(content: Element, element: Element, x: number, y: number): PickedTarget | null {
  const block = closestLogical(element, "[data-qv-block]");
  const type = block?.getAttribute("data-qv-block-type") ?? "";
  if (block) {
    for (const s of frameSurfaces(block, type) ?? []) {
      const b = s.getBoundingClientRect();
      if (b.width && b.height && x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) return buildCommentAnchor(s, content, { x: (x - b.left) / b.width, y: (y - b.top) / b.height });
    }
  }
  return buildCommentAnchor(element, content);
}

// ---- fingerprints ----

/** JSON text with object keys sorted by code unit, undefined members dropped. */
export function canonicalJson(value: unknown): string {
  if (value === undefined) return "null";
  if (Array.isArray(value)) return "[" + value.map((v) => (v === undefined ? "null" : canonicalJson(v))).join(",") + "]";
  if (isObject(value)) {
    const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    return "{" + keys.map((k) => JSON.stringify(k) + ":" + canonicalJson(value[k])).join(",") + "}";
  }
  return JSON.stringify(value);
}

export async function fingerprint(value: unknown): Promise<string> {
  const bytes = new TextEncoder().encode(canonicalJson(value));
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return "sha256:" + [...digest].map((b) => b.toString(16).padStart(2, "0")).join("");
}

export interface FingerprintEntry {
  type: string;
  /** The kind comments made by earlier pages name the block by: a tree of a folder's files was drawn as a folder. */
  earlier_type?: string;
  own_fingerprint: string;
  parent_child_types: string[];
  meaningful: boolean;
  empty_fingerprint: string;
}

export interface FingerprintIndex {
  digest: string;
  entries: Map<string, FingerprintEntry>;
}

const escapeToken = (s: string) => s.replace(/~/g, "~0").replace(/\//g, "~1");

function ownCopy(block: RawBlock): RawBlock {
  const copy = JSON.parse(JSON.stringify(block)) as RawBlock;
  for (const { path } of blockChildren(block)) {
    const steps = path.split("/");
    let parent: unknown = copy;
    for (const s of steps.slice(0, -1)) parent = Array.isArray(parent) ? parent[Number(s)] : isObject(parent) ? parent[s] : undefined;
    const last = steps[steps.length - 1];
    if (Array.isArray(parent)) parent[Number(last)] = undefined;
    else if (isObject(parent)) delete parent[last];
  }
  if (["split", "stack", "toolbar", "section"].includes(String(block.type))) for (const k of ["children", "start", "end", "actions"]) delete copy[k];
  return copy;
}

export async function definitionFingerprints(definition: unknown): Promise<FingerprintIndex> {
  const entries = new Map<string, FingerprintEntry>();
  const ui = isObject(definition) && isObject(definition.ui) ? (definition.ui as RawBlock) : null;
  const walk = async (block: RawBlock, pointer: string, siblings: string[]) => {
    const type = String(block.type ?? "");
    const own = ownCopy(block);
    const children = blockChildren(block);
    const childTypes = children.map((c) => String(c.block.type ?? ""));
    entries.set(pointer, {
      type,
      ...(type === "tree" && "root" in block ? { earlier_type: "folder" } : {}),
      own_fingerprint: await fingerprint(own),
      meaningful: Object.keys(own).some((k) => k !== "type"),
      empty_fingerprint: await fingerprint({ type }),
      parent_child_types: siblings,
    });
    for (const c of children) await walk(c.block, pointer + "/" + c.path.split("/").map(escapeToken).join("/"), childTypes);
  };
  if (ui) await walk(ui, "/ui", [String(ui.type ?? "")]);
  return { digest: await fingerprint(definition), entries };
}

export type Relocation = { kind: "exact"; pointer: string } | { kind: "moved"; pointer: string } | { kind: "orphan" };

const sameList = (a?: string[], b?: string[]) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/** Whether a comment naming a kind was made on a block of this entry. */
const ofKind = (e: FingerprintEntry | undefined, type: string | undefined) => !!e && (e.type === type || (e.earlier_type !== undefined && e.earlier_type === type));

export function relocateAnchor(anchor: AppCommentAnchor, createdDigest: string, entries: Map<string, FingerprintEntry>, digest: string): Relocation {
  const at = entries.get(anchor.pointer);
  if (createdDigest === digest) return ofKind(at, anchor.normalized_type) ? { kind: "exact", pointer: anchor.pointer } : { kind: "orphan" };
  if (anchor.kind === "point" || !anchor.own_fingerprint || !anchor.normalized_type) return { kind: "orphan" };
  const ofType = [...entries].filter(([, e]) => ofKind(e, anchor.normalized_type));
  if (!ofType.length || ofType[0][1].empty_fingerprint === anchor.own_fingerprint) return { kind: "orphan" };
  const matches = ofType.filter(([, e]) => e.own_fingerprint === anchor.own_fingerprint);
  const meaningful = matches.filter(([, e]) => e.meaningful);
  if (at && at.meaningful && at.own_fingerprint === anchor.own_fingerprint && ofKind(at, anchor.normalized_type) && (meaningful.length === 1 || sameList(at.parent_child_types, anchor.parent_child_types))) return { kind: "exact", pointer: anchor.pointer };
  if (meaningful.length === 1) return { kind: "moved", pointer: meaningful[0][0] };
  if (!matches.length && at && ofKind(at, anchor.normalized_type) && sameList(at.parent_child_types, anchor.parent_child_types)) return { kind: "exact", pointer: anchor.pointer };
  return { kind: "orphan" };
}

// ---- finding the place in the page ----

export type Located = { kind: "exact" | "moved"; element: Element; rect: DOMRect; range?: Range } | { kind: "not_visible" } | { kind: "orphan" };

function visible(el: Element, includeOffscreen: boolean): DOMRect | null {
  for (let a: Element | null = el; a; a = a.parentElement) {
    if (a.hasAttribute("hidden") || a.getAttribute("aria-hidden") === "true") return null;
    const s = getComputedStyle(a);
    if (s.display === "none" || s.visibility === "hidden") return null;
  }
  const r = boxOf(el);
  if (!(r.width > 0 && r.height > 0)) return null;
  if (includeOffscreen) return r;
  let clip = new DOMRect(0, 0, window.innerWidth, window.innerHeight);
  for (let a = el.parentElement; a; a = a.parentElement) {
    const s = getComputedStyle(a);
    if (s.overflow !== "visible" || s.overflowX !== "visible" || s.overflowY !== "visible") {
      const b = a.getBoundingClientRect();
      const left = Math.max(clip.left, b.left), top = Math.max(clip.top, b.top);
      clip = new DOMRect(left, top, Math.max(0, Math.min(clip.right, b.right) - left), Math.max(0, Math.min(clip.bottom, b.bottom) - top));
    }
  }
  return r.right > clip.left && r.left < clip.right && r.bottom > clip.top && r.top < clip.bottom ? r : null;
}

function repeatKeysOf(el: Element, content: Element): string {
  const keys: string[] = [];
  for (const a of logicalChain(el, content).slice(1)) if (a.hasAttribute("data-repeat-key")) keys.unshift(a.getAttribute("data-qv-comment-key") ?? "");
  return JSON.stringify(keys.map((k) => parseKey(k)).map((k) => (k.ok ? k.value : null)));
}

export function locateCommentAnchor(anchor: AppCommentAnchor, relocation: Relocation, content: Element, ids: { windowId: string; sourceWindowId?: string }, options: { includeOffscreen?: boolean } = {}): Located {
  if (relocation.kind === "orphan") return { kind: "orphan" };
  const chain = JSON.stringify(anchor.repeat_chain ?? []);
  const roots = [content, ...windowOverlays(ids.windowId).filter((o) => !content.contains(o))];
  const blocks = new Set(roots.flatMap((r) => [...(r.matches("[data-qv-block]") ? [r] : []), ...r.querySelectorAll("[data-qv-block]")]));
  let candidates = [...blocks].filter((el) => el.getAttribute("data-qv-block") === relocation.pointer && belongsToWindowContent(el, content) && repeatKeysOf(el, content) === chain);
  if (anchor.row_identity !== undefined) {
    const want = JSON.stringify(anchor.row_identity);
    candidates = candidates.flatMap((c) =>
      [c, ...c.querySelectorAll("[data-qv-comment-key]")].filter((el) => {
        if (el.hasAttribute("data-repeat-key") && anchor.normalized_type !== "repeat") return false;
        const k = parseKey(el.getAttribute("data-qv-comment-key"));
        return k.ok && JSON.stringify(k.value) === want;
      }),
    );
  }
  if (anchor.kind === "control") {
    const tag = anchor.element?.tag;
    const role = anchor.element?.role ?? null;
    const desc = anchor.element?.description;
    candidates = candidates.flatMap((c) => [...c.querySelectorAll(tag ?? "*")].filter((el) => el.getAttribute("role") === role && (desc === undefined || elementText(el) === desc)));
  }
  if (anchor.kind === "point") {
    if (ids.windowId !== ids.sourceWindowId || !anchor.frame_rel || anchor.frame_css_width === undefined) return { kind: "not_visible" };
    const w = Math.round(anchor.frame_css_width), h = Math.round(anchor.frame_css_height ?? 0);
    candidates = candidates.flatMap((c) => frameSurfaces(c, anchor.normalized_type) ?? []).filter((s) => {
      const b = s.getBoundingClientRect();
      return Math.round(b.width) === w && Math.round(b.height) === h;
    });
  }
  if (anchor.kind === "text") {
    const q = anchor.quote;
    if (!q) return { kind: "not_visible" };
    let found: { range: Range; element: Element } | null = null;
    for (const c of candidates) {
      const nodes: Text[] = [];
      const walker = document.createTreeWalker(c, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n as Text);
      const whole = nodes.map((n) => n.data).join("");
      const hits: number[] = [];
      for (let i = whole.indexOf(q.exact); i >= 0 && q.exact; i = whole.indexOf(q.exact, i + 1)) if (whole.slice(0, i).endsWith(q.prefix) && whole.slice(i + q.exact.length).startsWith(q.suffix)) hits.push(i);
      if (hits.length > 1) return { kind: "not_visible" };
      if (hits.length === 1) {
        if (found) return { kind: "not_visible" };
        const range = document.createRange();
        let pos = 0;
        const start = hits[0], end = start + q.exact.length;
        for (const n of nodes) {
          const next = pos + n.data.length;
          if (start >= pos && start <= next) range.setStart(n, start - pos);
          if (end >= pos && end <= next) {
            range.setEnd(n, end - pos);
            break;
          }
          pos = next;
        }
        found = { range, element: c };
      }
    }
    if (!found) return { kind: "not_visible" };
    const rect = found.range.getBoundingClientRect();
    return { kind: relocation.kind, element: found.element, rect, range: found.range };
  }
  const counted = candidates.map((el) => ({ el, rect: visible(el, !!options.includeOffscreen) })).filter((c): c is { el: Element; rect: DOMRect } => c.rect !== null);
  if (!counted.length || (counted.length > 1 && (anchor.row_identity !== undefined || anchor.kind === "control" || anchor.kind === "point"))) return { kind: "not_visible" };
  let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
  for (const c of counted) {
    left = Math.min(left, c.rect.left);
    top = Math.min(top, c.rect.top);
    right = Math.max(right, c.rect.right);
    bottom = Math.max(bottom, c.rect.bottom);
  }
  let rect = new DOMRect(left, top, right - left, bottom - top);
  if (anchor.kind === "point" && anchor.frame_rel) rect = new DOMRect(left + anchor.frame_rel.x * rect.width, top + anchor.frame_rel.y * rect.height, 0, 0);
  return { kind: relocation.kind, element: counted[0].el, rect };
}

/**
 * The kind a person is told a comment is on. A tree of a folder's files keeps its kind "tree" in the definition and
 * in the anchor, but the person saw a folder, so it is named as one.
 */
function shownKindLabel(type: string, drawnAsFolder: boolean): string {
  return kindLabel(type === "tree" && drawnAsFolder ? "folder" : type);
}

/** The definition a window shows now, read from the store's last state; undefined while it is not known. */
export function windowDefinition(store: PageStore, windowId: string): unknown {
  const snapshot = store.getSnapshot();
  const w = snapshot?.shared.windows.find((x) => x.id === windowId);
  return w ? snapshot?.shared.app_versions.find((v) => v.app_id === w.app_id && v.version === w.app_version)?.definition : undefined;
}

/** The shown kind of a stored anchor in the definition of its window now (a tree with a `root` is a folder). */
export function anchorKindLabel(anchor: AppCommentAnchor, definition?: unknown): string {
  let folder = false;
  if (anchor.normalized_type === "tree" && isObject(definition)) {
    let at: unknown = definition;
    for (const step of anchor.pointer.split("/").slice(1)) {
      const key = step.replace(/~1/g, "/").replace(/~0/g, "~");
      at = Array.isArray(at) ? at[Number(key)] : isObject(at) ? at[key] : undefined;
    }
    folder = isObject(at) && "root" in at;
  }
  return shownKindLabel(anchor.normalized_type, folder);
}

export function describeAnchor(anchor: AppCommentAnchor, omitType = false, definition?: unknown): string {
  const label = anchorKindLabel(anchor, definition);
  if (anchor.kind === "text" && anchor.row_identity === undefined && anchor.quote) return label + " “" + anchor.quote.exact + "”";
  if (anchor.row_identity !== undefined || anchor.kind === "text") return anchor.element?.description || (anchor.quote ? "“" + anchor.quote.exact + "”" : label);
  const d = (anchor.element?.description ?? "").replace(/\s+/g, " ").trim();
  const quoted = d && d !== label ? "“" + (d.length > 48 ? d.slice(0, 48) + "…" : d) + "”" : "";
  return [omitType ? "" : label, quoted].filter(Boolean).join(" ");
}
