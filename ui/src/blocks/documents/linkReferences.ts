// The link reference definitions of a Markdown document ("[label]: target"), kept up to date per edited
// line. Definitions sit in a treap ordered by position; an edit shifts every later definition at once
// through a pending shift on one subtree instead of touching each node.

/** "[label]:" at the start of a line, after white space, quote markers and one list marker. */
const DEFINITION = /^[ \t]*(?:>[ \t]?)*(?:(?:[-+*]|\d+[.)])[ \t]+)?\[([^\]\n]+)\]:/;

export function normalizeLabel(label: string): string {
  return label.trim().replace(/\s+/g, " ").toLowerCase();
}

/** The label of a definition line and the offset of its "[", or null. */
export function definitionOnLine(line: string): { label: string; offset: number } | null {
  const m = DEFINITION.exec(line);
  if (!m) return null;
  const offset = m[0].length - m[1].length - 3;
  return { label: normalizeLabel(m[1]), offset };
}

export interface RefNode {
  label: string;
  pos: number;
  priority: number;
  left: RefNode | null;
  right: RefNode | null;
  parent: RefNode | null;
  shift: number;
}

function mix(n: number): number {
  let x = n >>> 0;
  x = Math.imul(x ^ (x >>> 16), 73244475) >>> 0;
  x = Math.imul(x ^ (x >>> 16), 73244475) >>> 0;
  return (x ^ (x >>> 16)) >>> 0;
}

function push(node: RefNode): void {
  if (node.shift === 0) return;
  if (node.left) {
    node.left.pos += node.shift;
    node.left.shift += node.shift;
  }
  if (node.right) {
    node.right.pos += node.shift;
    node.right.shift += node.shift;
  }
  node.shift = 0;
}

function setLeft(node: RefNode, child: RefNode | null): void {
  node.left = child;
  if (child) child.parent = node;
}

function setRight(node: RefNode, child: RefNode | null): void {
  node.right = child;
  if (child) child.parent = node;
}

/** Nodes before `pos`, nodes at or after it. */
function split(node: RefNode | null, pos: number): [RefNode | null, RefNode | null] {
  if (!node) return [null, null];
  push(node);
  if (node.pos < pos) {
    const [a, b] = split(node.right, pos);
    setRight(node, a);
    if (b) b.parent = null;
    return [node, b];
  }
  const [a, b] = split(node.left, pos);
  setLeft(node, b);
  if (a) a.parent = null;
  return [a, node];
}

function merge(a: RefNode | null, b: RefNode | null): RefNode | null {
  if (!a) return b;
  if (!b) return a;
  if (a.priority < b.priority) {
    push(a);
    setRight(a, merge(a.right, b));
    a.parent = null;
    return a;
  }
  push(b);
  setLeft(b, merge(a, b.left));
  b.parent = null;
  return b;
}

export interface LineSource {
  readonly lines: number;
  line(n: number): { from: number; text: string };
}

export interface ChangedRange {
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
}

export class LinkReferenceIndex {
  private root: RefNode | null = null;
  private serial = 0;
  readonly byLabel = new Map<string, Set<RefNode>>();

  constructor(doc?: LineSource) {
    if (doc) for (let n = 1; n <= doc.lines; n++) this.addLine(doc.line(n));
  }

  /** The absolute position of a node: its own plus the pending shifts of its ancestors. */
  static positionOf(node: RefNode): number {
    let pos = node.pos;
    for (let p = node.parent; p; p = p.parent) pos += p.shift;
    return pos;
  }

  private add(label: string, pos: number): void {
    const node: RefNode = { label, pos, priority: mix(++this.serial), left: null, right: null, parent: null, shift: 0 };
    const [a, b] = split(this.root, pos);
    this.root = merge(merge(a, node), b);
    if (this.root) this.root.parent = null;
    let set = this.byLabel.get(label);
    if (!set) this.byLabel.set(label, (set = new Set()));
    set.add(node);
  }

  private removeAt(pos: number): void {
    const [a, rest] = split(this.root, pos);
    const [mid, b] = split(rest, pos + 1);
    if (mid) this.forget(mid);
    this.root = merge(a, b);
    if (this.root) this.root.parent = null;
  }

  private forget(node: RefNode): void {
    const set = this.byLabel.get(node.label);
    if (set) {
      set.delete(node);
      if (set.size === 0) this.byLabel.delete(node.label);
    }
    if (node.left) this.forget(node.left);
    if (node.right) this.forget(node.right);
  }

  private addLine(line: { from: number; text: string }): void {
    const d = definitionOnLine(line.text);
    if (d) this.add(d.label, line.from + d.offset);
  }

  private removeLine(line: { from: number; text: string }): void {
    const d = definitionOnLine(line.text);
    if (d) this.removeAt(line.from + d.offset);
  }

  /** Brings the index from `before` to `after` given the changed ranges (old and new coordinates). */
  update(before: LineSource & { lineAt(pos: number): { number: number } }, after: LineSource & { lineAt(pos: number): { number: number } }, changes: readonly ChangedRange[]): void {
    const oldLines = new Set<number>();
    const newLines = new Set<number>();
    for (const c of changes) {
      for (let n = before.lineAt(c.fromA).number; n <= before.lineAt(c.toA).number; n++) oldLines.add(n);
      for (let n = after.lineAt(c.fromB).number; n <= after.lineAt(c.toB).number; n++) newLines.add(n);
    }
    for (const n of oldLines) this.removeLine(before.line(n));
    for (let i = changes.length - 1; i >= 0; i--) {
      const c = changes[i];
      const delta = c.toB - c.fromB - (c.toA - c.fromA);
      if (delta === 0) continue;
      const [a, b] = split(this.root, c.toA);
      if (b) {
        b.pos += delta;
        b.shift += delta;
      }
      this.root = merge(a, b);
      if (this.root) this.root.parent = null;
    }
    for (const n of newLines) this.addLine(after.line(n));
  }

  /** Definition positions in document order. */
  positions(): Array<{ label: string; pos: number }> {
    const out: Array<{ label: string; pos: number }> = [];
    const walk = (n: RefNode | null, shift: number) => {
      if (!n) return;
      walk(n.left, shift + n.shift);
      out.push({ label: n.label, pos: n.pos + shift });
      walk(n.right, shift + n.shift);
    };
    walk(this.root, 0);
    return out;
  }

  /**
   * Whether a label is defined: some definition of it lies beyond what is parsed (`parsedTo`) or sits in a
   * link reference node (`isReference` at its position).
   */
  isDefined(label: string, parsedTo: number, isReference: (pos: number) => boolean): boolean {
    const set = this.byLabel.get(normalizeLabel(label));
    if (!set) return false;
    for (const node of set) {
      const pos = LinkReferenceIndex.positionOf(node);
      if (pos >= parsedTo || isReference(pos)) return true;
    }
    return false;
  }
}
