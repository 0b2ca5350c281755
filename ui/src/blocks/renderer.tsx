// Turns one block of an app definition into the component that draws it, with the block's pointer as its
// identity and a failure confined to the block itself. The kinds come from the registry; a kind draws the
// blocks it holds with the renderer its block context hands it.
import { Component, memo, type ReactNode } from "react";
import { buildError } from "../runtime/errors";
import { useRepeatScope } from "../runtime/windowData";
import { BlockContext, useBlockAttributes, type AppWindowContext, type BlockContextValue, type BlockProps, type RawBlock } from "./block";
import { ErrorNotice } from "../widgets/Controls";
import { blockChildren, blockKind } from "./registry";

function typeText(block: RawBlock): string {
  return typeof block.type === "string" ? block.type : JSON.stringify(block.type ?? null);
}

/** The failure's own message, or its text form when it is not an error object. */
function failureReason(error: unknown): string {
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") return (error as { message: string }).message;
  try {
    return String(error);
  } catch {
    return Object.prototype.toString.call(error);
  }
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
    const reason = failureReason(this.state.error);
    const error = buildError("SHELL_BLOCK_RENDER_FAILED", { block: typeText(this.props.block), reason });
    return (
      <div className="qv-block-error" data-qv-block={this.props.pointer} data-qv-block-type={typeText(this.props.block)}>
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

function BlockRenderer({ block, context, pointer }: BlockProps) {
  const kind = blockKind(block.type);
  if (!kind) return <UnsupportedBlock text={"지원하지 않는 블록: " + typeText(block)} />;
  const refused = kind.refuse?.(block) ?? null;
  if (refused !== null) return <UnsupportedBlock text={refused} />;
  const Kind = kind.component;
  return <Kind block={block} context={context} pointer={pointer} />;
}

function BlockScope({ block, context, pointer }: BlockProps) {
  const scope = useRepeatScope();
  const value: BlockContextValue = { windowId: context.window.id, pointer, type: typeText(block), instance: scope?.instance, renderBlock, renderChildren };
  return (
    <BlockContext.Provider value={value}>
      <BlockRenderer block={block} context={context} pointer={pointer} />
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
