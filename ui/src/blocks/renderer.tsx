// Turns one block of an app definition into the component that draws it, with the block's pointer as its
// identity and a failure confined to the block itself.
import { Component, createContext, memo, useContext, type ReactNode } from "react";
import { buildError, toCoreError } from "../runtime/errors";
import type { PageStore } from "../runtime/store";
import { isObject, type AppDefinition, type AppWindow, type Rect } from "../runtime/types";
import { useRepeatScope } from "../runtime/windowData";
import { ErrorNotice } from "./controls/Controls";
import { blockComponents } from "./kinds";

export type RawBlock = { type?: unknown; [key: string]: unknown };

export interface AppWindowContext {
  store: PageStore;
  window: Pick<AppWindow, "id" | "app_id" | "app_version" | "desktop_id">;
  definition: AppDefinition;
  /** The rectangle the window frame proposes for a new window of an app, when it offers one. */
  newWindowRect?: (appId: string) => Rect | null;
}

export interface BlockContextValue {
  windowId: string;
  pointer: string;
  type: string;
  instance?: string;
}

const BlockContext = createContext<BlockContextValue | null>(null);

export function useBlockContext(): BlockContextValue | null {
  return useContext(BlockContext);
}

/** The two attributes every block root carries; nothing outside a block. */
export function useBlockAttributes(): Record<string, string> {
  const ctx = useContext(BlockContext);
  return ctx ? { "data-qv-block": ctx.pointer, "data-qv-block-type": ctx.type } : {};
}

function pick(block: RawBlock, type: string, fields: string[], extra: Record<string, unknown> = {}): RawBlock {
  const out: RawBlock = { type };
  for (const f of fields) if (Object.prototype.hasOwnProperty.call(block, f)) out[f] = block[f];
  return { ...out, ...extra };
}

/** Older block kinds rewritten into current ones; any other block is returned as it is. */
export function normalizeLegacyBlock(block: RawBlock): RawBlock {
  switch (block.type) {
    case "interactive_html":
      return { ...block, type: "sandbox" };
    case "textarea":
      return { ...block, type: "input", multiline: true };
    case "file_tree":
      return pick(block, "folder", ["root", "extensions", "selected", "on_select"], { read_only: true, legacyTreeRoot: true });
    case "tree":
      return "root" in block ? pick(block, "folder", ["root", "extensions", "selected", "on_select"], { read_only: true, legacyTreeRoot: true }) : block;
    case "markdown_editor":
      return pick(block, "markdown", ["file", "document"]);
    case "markdown_view":
      return pick(block, "markdown", ["file", "document", "value"], { read_only: true });
    case "code_editor":
      return pick(block, "code", ["file", "language", "wrap"]);
    case "code_view":
      return pick(block, "code", ["value", "file", "language", "follow", "wrap"], { read_only: true });
    case "agent_chat":
      return { type: "chat" };
    case "keypad":
      return pick(block, "button_grid", ["columns", "buttons", "on_press"]);
    default:
      return block;
  }
}

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** The blocks a (rewritten) block holds, with their paths relative to it, in drawing order. */
export function blockChildren(block: RawBlock): Array<{ path: string; block: RawBlock }> {
  const out: Array<{ path: string; block: RawBlock }> = [];
  const add = (path: string, child: unknown) => {
    if (isObject(child)) out.push({ path, block: child as RawBlock });
  };
  switch (block.type) {
    case "split":
    case "stack":
      list(block.children).forEach((c, i) => add("children/" + i, c));
      break;
    case "toolbar":
      list(block.start).forEach((c, i) => add("start/" + i, c));
      list(block.end).forEach((c, i) => add("end/" + i, c));
      break;
    case "tabs":
      list(block.tabs).forEach((t, i) => add("tabs/" + i + "/child", isObject(t) ? t.child : undefined));
      break;
    case "section":
      list(block.actions).forEach((c, i) => add("actions/" + i, c));
      add("child", block.child);
      break;
    case "when":
    case "dialog":
    case "anchor":
      add("child", block.child);
      break;
    case "repeat":
      add("template", block.template);
      break;
    case "chat":
      add("footer", block.footer);
      add("input_header", block.input_header);
      break;
    case "button":
      add("preview", block.preview);
      break;
  }
  return out;
}

function typeText(block: RawBlock): string {
  return typeof block.type === "string" ? block.type : JSON.stringify(block.type ?? null);
}

interface BoundaryProps {
  block: RawBlock;
  pointer: string;
  children: ReactNode;
}

interface BoundaryState {
  block: RawBlock;
  error: unknown;
  failed: boolean;
}

/** Shows a block's render failure in its place; a new block object renders again. */
export class BlockErrorBoundary extends Component<BoundaryProps, BoundaryState> {
  override state: BoundaryState = { block: this.props.block, error: null, failed: false };

  static getDerivedStateFromProps(props: BoundaryProps, state: BoundaryState): Partial<BoundaryState> | null {
    return props.block !== state.block ? { block: props.block, error: null, failed: false } : null;
  }

  static getDerivedStateFromError(error: unknown): Partial<BoundaryState> {
    return { error, failed: true };
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    const reason = toCoreError(this.state.error).message;
    const error = buildError("SHELL_BLOCK_RENDER_FAILED", { block: typeText(this.props.block), reason });
    return (
      <div className="qv-block-error" data-qv-block={this.props.pointer} data-qv-block-type={typeText(normalizeLegacyBlock(this.props.block))}>
        <ErrorNotice error={error} />
      </div>
    );
  }
}

export function UnsupportedBlock({ text }: { text: string }) {
  const attrs = useBlockAttributes();
  return (
    <div {...attrs} className="qv-unknown-block" role="alert">
      {text}
    </div>
  );
}

export interface BlockProps {
  block: RawBlock;
  context: AppWindowContext;
  pointer: string;
}

function BlockRenderer({ block, context, pointer }: BlockProps) {
  const kind = typeof block.type === "string" ? block.type : "";
  if (kind === "tree" && !("items" in block)) return <UnsupportedBlock text="지원하지 않는 tree 블록 구성" />;
  const kinds = blockComponents();
  const Kind = Object.prototype.hasOwnProperty.call(kinds, kind) ? kinds[kind] : undefined;
  if (!Kind) return <UnsupportedBlock text={"지원하지 않는 블록: " + typeText(block)} />;
  return <Kind block={block} context={context} pointer={pointer} />;
}

function BlockScope({ block, context, pointer }: BlockProps) {
  const rewritten = normalizeLegacyBlock(block);
  const scope = useRepeatScope();
  const value: BlockContextValue = { windowId: context.window.id, pointer, type: typeText(rewritten), instance: scope?.instance };
  return (
    <BlockContext.Provider value={value}>
      <BlockRenderer block={rewritten} context={context} pointer={pointer} />
    </BlockContext.Provider>
  );
}

const RenderedBlock = memo(function RenderedBlock({ block, context, pointer }: BlockProps) {
  return (
    <BlockErrorBoundary block={block} pointer={pointer}>
      <BlockScope block={block} context={context} pointer={pointer} />
    </BlockErrorBoundary>
  );
});

/** The element of one block; the same three inputs give the same rendering. */
export function renderBlock(block: RawBlock, context: AppWindowContext, pointer = "/ui"): ReactNode {
  return <RenderedBlock key={pointer} block={block} context={context} pointer={pointer} />;
}

/** The children of a container, each at its own pointer. */
export function renderChildren(block: RawBlock, context: AppWindowContext, pointer: string, prefix?: string): ReactNode[] {
  return blockChildren(block)
    .filter((c) => prefix === undefined || c.path.startsWith(prefix))
    .map((c) => renderBlock(c.block, context, pointer + "/" + c.path));
}
