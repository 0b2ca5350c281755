// What a block is for layout purposes: whether it fills, acts as a control, or holds a picker.
import { isObject } from "../../runtime/types";
import type { RawBlock } from "../block";
import { blockKind } from "../registry";

const kids = (b: RawBlock): RawBlock[] => (Array.isArray(b.children) ? (b.children.filter(isObject) as RawBlock[]) : []);

/** The block itself, looking through the wrappers that show one child. */
export function through(b: RawBlock): RawBlock {
  let cur = b;
  for (let i = 0; i < 32 && blockKind(cur.type)?.wrapsChild === true && isObject(cur.child); i++) cur = cur.child as RawBlock;
  return cur;
}

/** Whether the block (through wrappers) takes several lines of text. */
export function isMultilineInput(raw: RawBlock): boolean {
  const b = through(raw);
  return blockKind(b.type)?.multiline?.(b) === true;
}

const centred = (b: RawBlock) => b.place === "center";
const arranges = (b: RawBlock) => blockKind(b.type)?.arrangesChildren === true;

export function isButtonRow(raw: RawBlock): boolean {
  const b = through(raw);
  if (!arranges(b) || b.direction !== "row" || centred(b)) return false;
  const c = kids(b).map((x) => blockKind(through(x).type)?.inButtonRow);
  return c.length > 0 && c.every((x) => x !== undefined) && c.some((x) => x === "leads");
}

function stackOf(b: RawBlock, test: (x: RawBlock) => boolean, buttonRow: boolean): boolean {
  if (!arranges(b) || centred(b)) return false;
  const c = kids(b);
  return c.length > 0 && (c.every(test) || (buttonRow && isButtonRow(b)));
}

/** The record of the block's kind, looking through wrappers. */
const kindOf = (raw: RawBlock) => {
  const b = through(raw);
  return { b, kind: blockKind(b.type) };
};

export function isControlLike(raw: RawBlock): boolean {
  const { b, kind } = kindOf(raw);
  const control = kind?.controlLike;
  if (typeof control === "function" ? control(b) : control === true) return true;
  return stackOf(b, isControlLike, true);
}

export function isActionLike(raw: RawBlock): boolean {
  const { b, kind } = kindOf(raw);
  if (kind?.actionLike === true) return true;
  return stackOf(b, isActionLike, true);
}

export function isCompactInRow(raw: RawBlock): boolean {
  const { b, kind } = kindOf(raw);
  if (kind?.compactInRow === true) return true;
  return stackOf(b, isCompactInRow, false);
}

const responsive = (b: RawBlock | undefined) => !!b && blockKind(b.type)?.responsive?.(b) === true;

/** Indices of the children that take the free space of a stack. */
export function fillSet(block: RawBlock): { fill: Set<number>; explicit: boolean } {
  const children = Array.isArray(block.children) ? (block.children as RawBlock[]) : [];
  const fill = new Set<number>();
  if (centred(block)) return { fill, explicit: false };
  const column = block.direction !== "row";
  const explicit = block.fill !== undefined && block.fill !== null;
  if (!explicit) {
    const last = children.length - 1;
    if (last >= 0 && isObject(children[last])) {
      const lb = children[last];
      if (!(column ? isControlLike(lb) : isCompactInRow(lb))) fill.add(last);
    }
    return { fill, explicit };
  }
  const given = Array.isArray(block.fill) ? block.fill : [block.fill];
  for (const f of given) if (typeof f === "number" && Number.isInteger(f) && f >= 0 && f < children.length) fill.add(f);
  for (const f of [...fill]) {
    if (!responsive(children[f])) continue;
    for (let i = f - 1; i >= 0 && responsive(children[i]); i--) fill.add(i);
    for (let i = f + 1; i < children.length && responsive(children[i]); i++) fill.add(i);
  }
  return { fill, explicit };
}

/** Whether a block tree holds a picker-like block: one that is a picker itself, or one that is when it fills a stack. */
export function holdsPicker(raw: unknown, depth = 0): boolean {
  if (!isObject(raw) || depth > 64) return false;
  const b = raw as RawBlock;
  const picker = blockKind(b.type)?.picker;
  if (picker === true || (typeof picker === "function" && picker(b))) return true;
  if (arranges(b)) {
    const children = kids(b);
    const { fill } = fillSet(b);
    if ([...fill].some((i) => children[i] && blockKind(through(children[i]).type)?.pickerWhenFilling === true)) return true;
  }
  const nested: unknown[] = [];
  for (const key of ["children", "start", "end", "actions"]) if (Array.isArray(b[key])) nested.push(...(b[key] as unknown[]));
  if (Array.isArray(b.tabs)) for (const t of b.tabs) if (isObject(t)) nested.push(t.child);
  for (const key of ["child", "template", "footer", "input_header", "preview"]) nested.push(b[key]);
  return nested.some((c) => holdsPicker(c, depth + 1));
}
