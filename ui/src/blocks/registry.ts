// The block kinds the renderer knows, as records: each kind's module says everything about it and the kind
// list (src/kinds.ts) registers them. This module imports no kind.
import { isObject } from "../runtime/types";
import type { BlockComponent, BlockType, KindComponent, RawBlock } from "./block";

/** A place in a block that holds blocks: one field, a list field, or a field of each entry of a list. */
export interface ChildSlot {
  field: string;
  /** The field holds a list of blocks (or, with `entry`, a list of entries each holding one block). */
  list?: boolean;
  /** The field of each list entry that holds its block. */
  entry?: string;
}

export interface BlockKind<T extends BlockType = BlockType> {
  /** The block's "type". */
  type: T;
  component: KindComponent<T>;
  /** The name a comment gives a block of this kind. */
  label?: string;
  /** Where the kind holds blocks, in drawing order. */
  children?: ChildSlot[];
  /** A block this kind cannot draw: the text shown in its place, or null. */
  refuse?: (block: RawBlock) => string | null;
  /** Sits in a column at its own height, like a control (a stack's last child fills unless it is one). */
  controlLike?: boolean | ((block: RawBlock) => boolean);
  /** Acts on the window, like a button: a stack keeps a trailing run of these together. */
  actionLike?: boolean;
  /** Keeps its own width as a row's last child. */
  compactInRow?: boolean;
  /** Shows its `child` block and nothing of its own: layout rules look through it to the child. */
  wrapsChild?: boolean;
  /** Shown only at some window widths: a filling one makes its like neighbours fill too. */
  responsive?: (block: RawBlock) => boolean;
  /** Lays out its `children` in a column or a row (`direction`, `place`, `fill`): a stack of like children
   * counts as one of them, and a row of buttons as a control. */
  arrangesChildren?: boolean;
  /** In a row of a stack: "leads" makes the row a button row, "beside" may stand in one beside those that lead. */
  inButtonRow?: "leads" | "beside";
  /** Takes several lines of text: a column lets it take the free space. */
  multiline?: (block: RawBlock) => boolean;
  /** A place to pick from (a dialog that holds one is drawn wider): always, or for some of its blocks. */
  picker?: true | ((block: RawBlock) => boolean);
  /** A place to pick from when it takes a stack's free space. */
  pickerWhenFilling?: boolean;
  /** Draws into surfaces of its own (a canvas, frames): the surfaces a comment pins to inside the block. */
  frame?: (block: Element) => Element[];
}

/** The record of any one kind. */
export type AnyBlockKind = { [T in BlockType]: BlockKind<T> }[BlockType];

/** What the renderer draws a block with once its kind is known by its type. */
export interface KnownKind extends Omit<BlockKind, "type" | "component"> {
  type: BlockType;
  // The core checked the definition against its kinds' descriptions, so a block of this type has its fields.
  component: BlockComponent;
}

const kinds = new Map<string, KnownKind>();
/** Adds kinds. A type named twice is refused, and then none of the list is added. */
export function registerBlockKinds(list: readonly AnyBlockKind[]): void {
  const types = new Set(kinds.keys());
  for (const kind of list) {
    if (types.has(kind.type)) throw new Error("block kind " + kind.type + " is registered twice");
    types.add(kind.type);
  }
  for (const kind of list) kinds.set(kind.type, kind as unknown as KnownKind);
}

/** The record of a kind, by its type. */
export function blockKind(type: unknown): KnownKind | undefined {
  return typeof type === "string" ? kinds.get(type) : undefined;
}

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** The blocks a block holds, with their paths relative to it, in drawing order. */
export function blockChildren(block: RawBlock): Array<{ path: string; block: RawBlock }> {
  const out: Array<{ path: string; block: RawBlock }> = [];
  const add = (path: string, child: unknown) => {
    if (isObject(child)) out.push({ path, block: child as RawBlock });
  };
  for (const slot of blockKind(block.type)?.children ?? []) {
    if (!slot.list) add(slot.field, block[slot.field]);
    else if (slot.entry === undefined) list(block[slot.field]).forEach((c, i) => add(slot.field + "/" + i, c));
    else {
      const entry = slot.entry;
      list(block[slot.field]).forEach((e, i) => add(slot.field + "/" + i + "/" + entry, isObject(e) ? e[entry] : undefined));
    }
  }
  return out;
}

/** The name a comment gives a block of a type. */
export const kindLabel = (type: string | null | undefined): string => blockKind(type)?.label || "블록";

/** The surfaces a comment on a block of a type pins to, or null when the kind draws none of its own. */
export function frameSurfaces(block: Element, type: string): Element[] | null {
  const frame = blockKind(type)?.frame;
  return frame ? frame(block) : null;
}
