// The block kinds drawn so far: layout (stack, split, tabs, toolbar), section, text, input, button, list and
// the button grid.
import { useEffect, useRef, useState, type ComponentType, type KeyboardEvent } from "react";
import { isObject } from "../runtime/types";
import { useBinding, useWindowData, type BindingValue } from "../runtime/windowData";
import { Button, ErrorNotice, cx } from "./controls/Controls";
import { DOCUMENT_BLOCKS } from "./documents/MarkdownBlock";
import { FILE_BLOCKS } from "./files/FolderBlock";
import { renderBlock, renderChildren, useBlockAttributes, type BlockProps } from "./renderer";
import { LIST_BLOCKS } from "./lists/ListBlock";
import { TABLE_BLOCKS } from "./lists/TableBlock";
import { VALUE_BLOCKS } from "./fields/ValueBlocks";
import { INPUT_BLOCKS } from "./fields/InputBlock";

/** Shows a value that is not ready: loading, failed or waiting for a login. */
export function DataStateView({ value, compact }: { value: BindingValue; compact?: boolean }) {
  if (value.status === "failed") {
    return (
      <div className={cx("qv-data-state is-failed", compact && "is-compact")}>
        <ErrorNotice error={{ id: value.id, code: "io", message: value.message, details: value.details ?? [] } as never} />
      </div>
    );
  }
  if (value.status === "login_required") {
    return (
      <div className={cx("qv-data-state is-login", compact && "is-compact")} role="status">
        로그인이 필요합니다
      </div>
    );
  }
  return (
    <div className={cx("qv-data-state is-loading", compact && "is-compact")} role="status" aria-label="불러오는 중">
      불러오는 중
    </div>
  );
}

export function NoItems() {
  return <p className="qv-empty-state-text qv-no-items">없음</p>;
}

function textOf(value: BindingValue, fallback = ""): string {
  if (value.status !== "ready" || value.value === null || value.value === undefined) return fallback;
  return typeof value.value === "string" ? value.value : typeof value.value === "object" ? JSON.stringify(value.value) : String(value.value);
}

const GAPS = new Set(["none", "small", "medium", "large"]);

function StackBlock({ block, context, pointer }: BlockProps) {
  const attrs = useBlockAttributes();
  const direction = block.direction === "row" ? "row" : "column";
  const gap = typeof block.gap === "string" && GAPS.has(block.gap) ? block.gap : "medium";
  return (
    <div {...attrs} className={cx("qv-stack", "is-" + direction, "gap-" + gap)} style={{ display: "flex", flexDirection: direction, gap: `var(--qv-space-${gap === "none" ? 0 : gap === "small" ? 2 : gap === "large" ? 5 : 3}, 8px)` }}>
      {renderChildren(block, context, pointer)}
    </div>
  );
}

function SplitBlock({ block, context, pointer }: BlockProps) {
  const attrs = useBlockAttributes();
  const vertical = block.direction === "column" || block.direction === "vertical";
  return (
    <div {...attrs} className={cx("qv-split", vertical ? "is-vertical" : "is-horizontal")} style={{ display: "flex", flexDirection: vertical ? "column" : "row", minHeight: 0 }}>
      {renderChildren(block, context, pointer).map((child, i) => (
        <div key={i} className="qv-split-pane" style={{ flex: "1 1 0", minWidth: 0, minHeight: 0, overflow: "auto" }}>
          {child}
        </div>
      ))}
    </div>
  );
}

function TabLabel({ pointer, slot }: { pointer: string; slot: unknown }) {
  const label = useBinding(pointer, slot);
  return <>{textOf(label, "")}</>;
}

function TabsBlock({ block, context, pointer }: BlockProps) {
  const attrs = useBlockAttributes();
  const tabs = Array.isArray(block.tabs) ? block.tabs.filter(isObject) : [];
  const [selected, setSelected] = useState(0);
  const current = Math.min(selected, Math.max(0, tabs.length - 1));
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowRight") setSelected((current + 1) % tabs.length);
    else if (e.key === "ArrowLeft") setSelected((current - 1 + tabs.length) % tabs.length);
  };
  if (tabs.length === 0) return <div {...attrs} className="qv-tabs" />;
  const child = tabs[current].child;
  return (
    <div {...attrs} className="qv-tabs">
      <div className="qv-tab-list" role="tablist" onKeyDown={onKey}>
        {tabs.map((tab, i) => (
          <button
            key={i}
            type="button"
            role="tab"
            className={cx("qv-tab", i === current && "is-selected")}
            aria-selected={i === current}
            tabIndex={i === current ? 0 : -1}
            onClick={() => setSelected(i)}
          >
            <TabLabel pointer={pointer + "/tabs/" + i + "/label"} slot={tab.label} />
          </button>
        ))}
      </div>
      <div className="qv-tab-panel" role="tabpanel">
        {isObject(child) ? renderBlock(child, context, pointer + "/tabs/" + current + "/child") : null}
      </div>
    </div>
  );
}

function ToolbarBlock({ block, context, pointer }: BlockProps) {
  const attrs = useBlockAttributes();
  return (
    <div {...attrs} className="qv-toolbar" role="toolbar" style={{ display: "flex", alignItems: "center", gap: "var(--qv-space-2, 8px)" }}>
      <div className="qv-toolbar-start" style={{ display: "flex", gap: "inherit" }}>
        {renderChildren(block, context, pointer, "start/")}
      </div>
      <div className="qv-toolbar-end" style={{ display: "flex", gap: "inherit", marginLeft: "auto" }}>
        {renderChildren(block, context, pointer, "end/")}
      </div>
    </div>
  );
}

function SectionBlock({ block, context, pointer }: BlockProps) {
  const attrs = useBlockAttributes();
  const title = useBinding(pointer + "/title", block.title);
  const child = isObject(block.child) ? renderBlock(block.child, context, pointer + "/child") : null;
  return (
    <section {...attrs} className="qv-section">
      <header className="qv-section-header">
        {block.title !== undefined ? <h3 className="qv-section-title">{textOf(title)}</h3> : null}
        <div className="qv-section-actions">{renderChildren(block, context, pointer, "actions/")}</div>
      </header>
      <div className="qv-section-body">{child}</div>
    </section>
  );
}

const TEXT_STYLES = new Set(["title", "heading", "meta", "body", "mono", "error"]);

function TextBlock({ block, pointer }: BlockProps) {
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/value", block.value);
  const style = typeof block.style === "string" && TEXT_STYLES.has(block.style) ? block.style : "body";
  if (value.status !== "ready") {
    return (
      <div {...attrs} className="qv-text">
        <DataStateView value={value} compact />
      </div>
    );
  }
  return (
    <p {...attrs} className={cx("qv-text", "is-" + style)} style={{ whiteSpace: "pre-wrap", margin: 0 }}>
      {textOf(value)}
    </p>
  );
}

const BUTTON_VARIANTS = new Set(["default", "primary", "danger", "ghost", "chip", "row"]);

function ButtonBlock({ block, context, pointer }: BlockProps) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const label = useBinding(pointer + "/label", block.label);
  const disabled = useBinding(pointer + "/disabled", block.disabled);
  const pressed = useBinding(pointer + "/pressed", block.pressed);
  const variant = useBinding(pointer + "/variant", block.variant);
  const [busy, setBusy] = useState(false);
  const v = variant.status === "ready" && typeof variant.value === "string" && BUTTON_VARIANTS.has(variant.value) ? variant.value : "default";
  const onClick = async () => {
    if (busy || block.on_click === undefined) return;
    setBusy(true);
    try {
      await session.act(pointer + "/on_click", null);
    } finally {
      setBusy(false);
    }
  };
  return (
    <span {...attrs} className={cx("qv-data-button", "is-" + v)}>
      <Button
        variant={v === "primary" ? "emphasis" : v === "ghost" ? "quiet" : "default"}
        disabled={disabled.status === "ready" && disabled.value === true}
        pressed={pressed.status === "ready" && typeof pressed.value === "boolean" ? pressed.value : undefined}
        busy={busy}
        onClick={() => void onClick()}
      >
        {isObject(block.preview) ? renderBlock(block.preview, context, pointer + "/preview") : textOf(label)}
      </Button>
    </span>
  );
}

interface ListItem {
  key: string;
  title: string;
  subtitle?: string;
  meta?: string;
  raw: Record<string, unknown>;
}

/** The items of a list value that can be shown: objects with a text key and a text title. */
export function listItems(value: unknown): ListItem[] {
  const items = value === null || value === undefined ? [] : Array.isArray(value) ? value : [value];
  const out: ListItem[] = [];
  for (const item of items) {
    if (!isObject(item) || typeof item.key !== "string" || typeof item.title !== "string") continue;
    out.push({
      key: item.key,
      title: item.title,
      subtitle: typeof item.subtitle === "string" ? item.subtitle : undefined,
      meta: typeof item.meta === "string" ? item.meta : undefined,
      raw: item,
    });
  }
  return out;
}

interface KeypadButton {
  key: string;
  label: string;
  variant?: string;
  disabled: boolean;
  span: number;
  raw: Record<string, unknown>;
}

export function keypadButtons(value: unknown): KeypadButton[] {
  const out: KeypadButton[] = [];
  for (const b of Array.isArray(value) ? value : []) {
    if (!isObject(b) || typeof b.key !== "string") continue;
    out.push({
      key: b.key,
      label: typeof b.label === "string" ? b.label : b.key,
      variant: typeof b.variant === "string" ? b.variant : undefined,
      disabled: b.disabled === true,
      span: typeof b.span === "number" && b.span >= 1 ? Math.floor(b.span) : 1,
      raw: b,
    });
  }
  return out;
}

function KeypadBlock({ block, pointer }: BlockProps) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const buttons = useBinding(pointer + "/buttons", block.buttons);
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  if (buttons.status !== "ready") {
    return (
      <div {...attrs} className="qv-keypad">
        <DataStateView value={buttons} />
      </div>
    );
  }
  const list = keypadButtons(buttons.value);
  if (list.length === 0) {
    return (
      <div {...attrs} className="qv-keypad">
        <NoItems />
      </div>
    );
  }
  const columns = typeof block.columns === "number" && block.columns >= 1 ? Math.floor(block.columns) : 3;
  // presses run one after another, each after the previous press's action finished
  const press = (b: KeypadButton) => {
    if (b.disabled) return;
    chain.current = chain.current.then(() => session.act(pointer + "/on_press", b.key, b.raw));
  };
  return (
    <div {...attrs} className="qv-keypad" style={{ display: "grid", gridTemplateColumns: `repeat(${columns}, 1fr)`, gap: "var(--qv-space-2, 8px)", ["--qv-keypad-columns" as string]: columns }}>
      {list.map((b) => (
        <span key={b.key} className={cx("qv-keypad-cell", b.variant && "is-" + b.variant)} data-key={b.key} style={{ gridColumn: `span ${b.span}` }}>
          <Button variant={b.variant === "primary" ? "emphasis" : "default"} disabled={b.disabled} onClick={() => press(b)}>
            {b.label}
          </Button>
        </span>
      ))}
    </div>
  );
}

export const BLOCK_COMPONENTS: Record<string, ComponentType<BlockProps>> = {
  stack: StackBlock,
  split: SplitBlock,
  tabs: TabsBlock,
  toolbar: ToolbarBlock,
  section: SectionBlock,
  text: TextBlock,
  button: ButtonBlock,
  button_grid: KeypadBlock,
  ...LIST_BLOCKS,
  ...TABLE_BLOCKS,
  ...VALUE_BLOCKS,
  ...INPUT_BLOCKS,
  ...DOCUMENT_BLOCKS,
  ...FILE_BLOCKS,
};
