// What every block kind is handed: the block's description, the window it draws in, its pointer, and the
// block context (its identity attributes and the renderer that draws the blocks it holds).
import { createContext, useContext, type ComponentType, type ReactNode } from "react";
import type { PageStore } from "../runtime/store";
import type { BlockOf, BlockType } from "../runtime/generated/definition";
import type { AppDefinition, AppWindow, Rect } from "../runtime/types";

export type { Block, BlockOf, BlockType } from "../runtime/generated/definition";

/** A block as the renderer is handed it, before its kind is known (an older kind is folded first). */
export type RawBlock = { type?: unknown; [key: string]: unknown };

export interface AppWindowContext {
  store: PageStore;
  window: Pick<AppWindow, "id" | "app_id" | "app_version" | "desktop_id">;
  definition: AppDefinition;
  /** The rectangle the window frame proposes for a new window of an app, when it offers one. */
  newWindowRect?: (appId: string) => Rect | null;
}

export interface BlockProps {
  block: RawBlock;
  context: AppWindowContext;
  pointer: string;
}

/**
 * What the component of one kind is handed: the block with the fields its kind's description gives
 * (generated from the core's block descriptions), so a field renamed there fails the page's type check.
 */
export interface KindProps<T extends BlockType> {
  block: BlockOf<T>;
  context: AppWindowContext;
  pointer: string;
}

/** Draws one block at its pointer. */
export type RenderBlock = (block: RawBlock, context: AppWindowContext, pointer: string) => ReactNode;
/** Draws the blocks a container holds, each at its own pointer, optionally only the slots under a prefix. */
export type RenderChildren = (block: RawBlock, context: AppWindowContext, pointer: string, prefix?: string) => ReactNode[];

export interface BlockContextValue {
  windowId: string;
  pointer: string;
  type: string;
  instance?: string;
  renderBlock: RenderBlock;
  renderChildren: RenderChildren;
}

export type BlockComponent = ComponentType<BlockProps>;
/** The component of one kind. */
export type KindComponent<T extends BlockType> = ComponentType<KindProps<T>>;

export const BlockContext = createContext<BlockContextValue | null>(null);

export function useBlockContext(): BlockContextValue | null {
  return useContext(BlockContext);
}

/** The renderer of the block being drawn, for the blocks it holds. */
export function useBlockRenderer(): Pick<BlockContextValue, "renderBlock" | "renderChildren"> {
  const ctx = useContext(BlockContext);
  if (!ctx) throw new Error("a block kind is drawn outside the block renderer");
  return ctx;
}

/** The two attributes every block root carries; nothing outside a block. */
export function useBlockAttributes(): Record<string, string> {
  const ctx = useContext(BlockContext);
  return ctx ? { "data-qv-block": ctx.pointer, "data-qv-block-type": ctx.type } : {};
}
