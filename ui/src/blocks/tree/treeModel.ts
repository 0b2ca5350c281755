// The tree's rows: nested nodes and a set of expanded identifiers flattened into the visible rows, and the
// rows that take focus after a deletion.
import type { ReactNode } from "react";

export interface TreeNode {
  id: string;
  label: string;
  expandable?: boolean;
  selectable?: boolean;
  ariaSelectable?: boolean;
  checked?: boolean;
  currentOnSelection?: boolean;
  rowClassName?: string;
  leading?: ReactNode;
  leadingImage?: ReactNode;
  subtitle?: ReactNode;
  meta?: ReactNode;
  trailing?: ReactNode;
  content?: ReactNode;
  fullWidth?: boolean;
  interactiveContent?: boolean;
  revealOnInsert?: boolean;
  data?: { filePath?: string; folderPath?: string; directoryPath?: string; [key: string]: unknown };
  children?: TreeNode[];
  after?: TreeNode;
  commentKey?: unknown;
}

export interface TreeRow {
  id: string;
  node: TreeNode;
  parentId: string | null;
  depth: number;
  expanded: boolean;
  hasChildren: boolean;
  position: number;
  setSize: number;
  indent: string | undefined;
}

export const END_ACTION_ID = "tree:end-action";

function shallowEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (!a || !b || typeof a !== "object" || typeof b !== "object") return false;
  const ka = Object.keys(a as object);
  const kb = Object.keys(b as object);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => (a as Record<string, unknown>)[k] === (b as Record<string, unknown>)[k]);
}

/** Elements compare by type and shallowly by properties; objects shallowly; anything else by identity. */
function sameField(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  const ea = a as { $$typeof?: unknown; type?: unknown; props?: unknown } | null;
  const eb = b as { $$typeof?: unknown; type?: unknown; props?: unknown } | null;
  if (ea && eb && typeof ea === "object" && typeof eb === "object" && ea.$$typeof && eb.$$typeof) return ea.type === eb.type && shallowEqual(ea.props, eb.props);
  return shallowEqual(a, b);
}

function sameNode(a: TreeNode, b: TreeNode): boolean {
  if (a === b) return true;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) {
    if (k === "children" || k === "after") continue;
    if (!sameField((a as unknown as Record<string, unknown>)[k], (b as unknown as Record<string, unknown>)[k])) return false;
  }
  return (a.children?.length ?? 0) === (b.children?.length ?? 0) && !!a.after === !!b.after;
}

/** Visible rows in order: each node, its `after` node at the same depth, then its children when expanded. */
export function flattenTree(nodes: TreeNode[], expanded: ReadonlySet<string>, previous?: Map<string, TreeRow>, indentStep?: string): TreeRow[] {
  const out: TreeRow[] = [];
  const walk = (list: TreeNode[], parentId: string | null, depth: number) => {
    const countable = list.filter((n) => n.content === undefined);
    for (const node of list) {
      const hasChildren = node.expandable === true || (node.children?.length ?? 0) > 0;
      const isExpanded = hasChildren && expanded.has(node.id);
      const position = node.content === undefined ? countable.indexOf(node) + 1 : 0;
      const indent = depth > 0 && !node.fullWidth ? (indentStep ? `calc(${depth} * ${indentStep})` : `calc(${depth} * var(--qv-tree-indent, var(--qv-space-4)))`) : undefined;
      const row: TreeRow = { id: node.id, node, parentId, depth, expanded: isExpanded, hasChildren, position, setSize: countable.length, indent };
      const old = previous?.get(node.id);
      const reuse = old && old.parentId === row.parentId && old.depth === depth && old.expanded === isExpanded && old.hasChildren === hasChildren && old.position === position && old.setSize === row.setSize && old.indent === indent && sameNode(old.node, node);
      out.push(reuse ? old : row);
      if (node.after) walk([node.after], parentId, depth);
      if (isExpanded && node.children) walk(node.children, node.id, depth + 1);
    }
  };
  walk(nodes, null, 0);
  return out;
}

export const isTreeItem = (row: TreeRow) => row.node.content === undefined;
export const isSelectableRow = (row: TreeRow) => isTreeItem(row) && row.node.selectable !== false && row.id !== END_ACTION_ID;

/** Rows to try for focus after a deletion: the row, the next and previous surviving rows at the same or a lower depth, the parent, then nothing. */
export function deletionTargets(rows: TreeRow[], rowId: string, deleted: ReadonlySet<string>): Array<string | null> {
  const byId = new Map(rows.map((r) => [r.id, r]));
  const isDeleted = (id: string | null): boolean => {
    for (let cur = id; cur !== null; cur = byId.get(cur)?.parentId ?? null) if (deleted.has(cur)) return true;
    return false;
  };
  const index = rows.findIndex((r) => r.id === rowId);
  const row = rows[index];
  const out: Array<string | null> = [];
  const add = (id: string | null) => {
    if (!out.includes(id)) out.push(id);
  };
  if (!row) return [null];
  if (!isDeleted(row.id)) add(row.id);
  for (let i = index + 1; i < rows.length; i++) {
    const r = rows[i];
    if (isTreeItem(r) && r.depth <= row.depth && !isDeleted(r.id)) {
      add(r.id);
      break;
    }
  }
  for (let i = index - 1; i >= 0; i--) {
    const r = rows[i];
    if (isTreeItem(r) && r.depth <= row.depth && !isDeleted(r.id)) {
      add(r.id);
      break;
    }
  }
  if (row.parentId && !isDeleted(row.parentId)) add(row.parentId);
  add(null);
  return out;
}
