// What the feed and tree blocks compute without drawing: feed entries settled from their values, threads
// flattened with depths and reply counts, the rows a fold hides, the fold texts, and tree nodes built from
// nested children or from slash-separated paths.
import { isObject } from "../../runtime/types";
import { isBadgeValue, type BadgeValue } from "../views/DataView";

export interface FeedMedia {
  kind: string;
  image: unknown;
  alt: string | null;
}

export interface FeedEntry {
  key: string;
  body: string[];
  name: string | null;
  meta: string | null;
  depth: number | null;
  collapsed: boolean | null;
  checked: boolean | null;
  table: boolean | null;
  badges: BadgeValue[];
  children: FeedEntry[];
  image: unknown;
  color: string | null;
  link: string | null;
  tone: string;
  media: FeedMedia[];
  raw: Record<string, unknown>;
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const bool = (v: unknown): boolean | null => (typeof v === "boolean" ? v : null);

/** One entry of a feed; null for values that are not entries. */
export function normalizeEntry(v: unknown): FeedEntry | null {
  if (!isObject(v) || typeof v.key !== "string") return null;
  const body = typeof v.body === "string" ? [v.body] : Array.isArray(v.body) && v.body.every((b) => typeof b === "string") ? (v.body as string[]) : null;
  if (!body) return null;
  const depth = typeof v.depth === "number" && Number.isFinite(v.depth) && v.depth >= 0 ? Math.floor(v.depth) : null;
  return {
    key: v.key,
    body,
    name: text(v.name) ?? text(v.author),
    meta: text(v.meta) ?? text(v.timestamp),
    depth,
    collapsed: bool(v.collapsed),
    checked: bool(v.checked),
    table: bool(v.table),
    badges: Array.isArray(v.badges) ? v.badges.filter(isBadgeValue) : [],
    children: Array.isArray(v.children) ? v.children.map(normalizeEntry).filter((e): e is FeedEntry => e !== null) : [],
    image: v.image ?? null,
    color: text(v.color),
    link: text(v.link),
    tone: text(v.tone) ?? "default",
    media: Array.isArray(v.media)
      ? v.media.filter(isObject).map((m) => ({ kind: typeof m.kind === "string" ? m.kind : "image", image: m.image ?? null, alt: text(m.alt) }))
      : [],
    raw: v,
  };
}

export interface FlatEntry {
  entry: FeedEntry;
  depth: number;
  replies: number;
}

/** Entries depth first, each followed by its children, with depths and reply counts. */
export function flattenEntries(entries: readonly FeedEntry[]): FlatEntry[] {
  const out: FlatEntry[] = [];
  const walk = (list: readonly FeedEntry[], parentDepth: number | null) => {
    for (const e of list) {
      out.push({ entry: e, depth: e.depth ?? (parentDepth === null ? 0 : parentDepth + 1), replies: 0 });
      if (e.children.length) walk(e.children, out[out.length - 1].depth);
    }
  };
  walk(entries, null);
  for (let i = 0; i < out.length; i++) {
    let n = 0;
    for (let j = i + 1; j < out.length && out[j].depth > out[i].depth; j++) n++;
    out[i].replies = n;
  }
  return out;
}

/** The entries a fold leaves visible: those below a folded entry (a greater depth after it) are hidden. */
export function visibleEntries(flat: readonly FlatEntry[], folded: ReadonlySet<string>): FlatEntry[] {
  const out: FlatEntry[] = [];
  let hideBelow: number | null = null;
  for (const f of flat) {
    if (hideBelow !== null) {
      if (f.depth > hideBelow) continue;
      hideBelow = null;
    }
    out.push(f);
    if (folded.has(f.entry.key)) hideBelow = f.depth;
  }
  return out;
}

/**
 * The folded set after new data: entries whose `collapsed` changed take the new value; the user's own
 * toggles of other entries stay.
 */
export function nextFolded(folded: ReadonlySet<string>, before: ReadonlyMap<string, boolean | null>, flat: readonly FlatEntry[]): Set<string> {
  const out = new Set(folded);
  for (const { entry } of flat) {
    const was = before.get(entry.key);
    if (was === undefined ? entry.collapsed === true : was !== entry.collapsed) {
      if (entry.collapsed) out.add(entry.key);
      else out.delete(entry.key);
    }
  }
  return out;
}

export function hasBodyText(e: FeedEntry): boolean {
  return e.body.some((b) => b.trim() !== "");
}

export function foldable(f: FlatEntry, collapsible: boolean): boolean {
  return f.replies > 0 || (collapsible && (hasBodyText(f.entry) || f.entry.media.length > 0));
}

export function foldBadge(f: FlatEntry, folded: boolean): string | null {
  if (folded) return f.replies > 0 ? "답글 " + f.replies + "개 접힘" : f.entry.table ? null : "접힘";
  return f.replies > 0 ? "답글 " + f.replies : null;
}

export function foldButtonLabel(f: FlatEntry, folded: boolean): string {
  if (folded) return f.replies > 0 ? "답글 " + f.replies + "개 펴기" : "본문 펴기";
  return f.replies > 0 ? "답글 " + f.replies + "개 접기" : "접기";
}

/** A feed of pictures alone: no grouping or folding, some media, no text and nothing else per entry. */
export function isMediaOnly(flat: readonly FlatEntry[], grouped: boolean, collapsible: boolean): boolean {
  if (grouped || collapsible) return false;
  if (!flat.some((f) => f.entry.media.some((m) => m.image != null))) return false;
  return flat.every(({ entry: e }) => !hasBodyText(e) && !e.name && !e.meta && !e.badges.length && e.checked === null && e.table === null && !e.children.length && e.image == null);
}

// ---- tree nodes ----

export interface TreeItem {
  key: string;
  title: string | null;
  subtitle: string | null;
  meta: string | null;
  path: string | null;
  checked: boolean | null;
  editing: boolean;
  children: TreeItem[];
  badges: BadgeValue[];
  image: unknown;
  raw: Record<string, unknown>;
}

export function normalizeTreeItem(v: unknown): TreeItem | null {
  if (!isObject(v) || typeof v.key !== "string") return null;
  const kids = Array.isArray(v.children) ? v.children : isObject(v.children) ? Object.values(v.children) : [];
  return {
    key: v.key,
    title: text(v.title),
    subtitle: text(v.subtitle),
    meta: text(v.meta),
    path: text(v.path),
    checked: bool(v.checked),
    editing: v.editing === true,
    children: kids.map(normalizeTreeItem).filter((i): i is TreeItem => i !== null),
    badges: Array.isArray(v.badges) ? v.badges.filter(isBadgeValue) : [],
    image: v.image ?? null,
    raw: v,
  };
}

export interface ItemNode {
  id: string;
  label: string;
  item: TreeItem | null;
  commentKey: string[];
  selectable: boolean;
  children: ItemNode[];
}

const lastSegment = (path: string | null) => (path ? (path.split("/").filter(Boolean).pop() ?? "") : "");

/** Nested nodes from the items' children; items with no label that are not being edited are left out. */
export function nestedNodes(items: readonly TreeItem[], labelOf: (i: TreeItem) => string | null = (i) => i.title, parents: string[] = []): ItemNode[] {
  const out: ItemNode[] = [];
  for (const item of items) {
    const label = labelOf(item) ?? lastSegment(item.path);
    if (!label && !item.editing) continue;
    const key = [...parents, item.key];
    out.push({ id: "item:" + item.key, label, item, commentKey: key, selectable: true, children: nestedNodes(item.children, labelOf, key) });
  }
  return out;
}

const collator = new Intl.Collator("ko");

/** Nodes under folders built from the items' slash-separated paths; folders first, then by label. */
export function pathNodes(items: readonly TreeItem[]): ItemNode[] {
  interface Folder {
    node: ItemNode;
    folders: Map<string, Folder>;
  }
  const root: Folder = { node: { id: "", label: "", item: null, commentKey: [], selectable: false, children: [] }, folders: new Map() };
  for (const item of items) {
    const segments = (item.path ?? "").split("/").filter(Boolean);
    if (!segments.length) continue;
    let at = root;
    for (let i = 0; i < segments.length - 1; i++) {
      let next = at.folders.get(segments[i]);
      if (!next) {
        const id = "folder:" + segments.slice(0, i + 1).join("/");
        next = { node: { id, label: segments[i], item: null, commentKey: [id], selectable: false, children: [] }, folders: new Map() };
        at.folders.set(segments[i], next);
        at.node.children.push(next.node);
      }
      at = next;
    }
    at.node.children.push({ id: "item:" + item.key, label: item.title ?? segments[segments.length - 1], item, commentKey: [item.key], selectable: true, children: [] });
  }
  const sort = (nodes: ItemNode[]) => {
    nodes.sort((a, b) => Number(b.children.length > 0) - Number(a.children.length > 0) || collator.compare(a.label, b.label));
    for (const n of nodes) sort(n.children);
  };
  sort(root.node.children);
  return root.node.children;
}

/** The ids of a node's ancestors. */
export function ancestorsOf(nodes: readonly ItemNode[], id: string): string[] | null {
  for (const n of nodes) {
    if (n.id === id) return [];
    const below = ancestorsOf(n.children, id);
    if (below) return [n.id, ...below];
  }
  return null;
}

/** Whether `inner` is `outer` or inside it. */
export function isWithin(nodes: readonly ItemNode[], outer: string, inner: string): boolean {
  if (outer === inner) return true;
  const path = ancestorsOf(nodes, inner);
  return !!path && path.includes(outer);
}

/** The drop position from the pointer's height in a row: top quarter before, bottom quarter after. */
export function dropPosition(offsetY: number, height: number): "before" | "after" | "inside" {
  if (offsetY < height / 4) return "before";
  if (offsetY > (height * 3) / 4) return "after";
  return "inside";
}
