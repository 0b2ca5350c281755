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
import { CHART_BLOCKS } from "./charts/Chart";
import { BUTTON_BLOCKS } from "./display/Button";
import { DISPLAY_BLOCKS } from "./display/Display";
import { LAYOUT_BLOCKS } from "./layout/Layout";
import { SECTION_BLOCKS } from "./layout/Section";
import { MAP_BLOCKS } from "./map/MapBlock";
import { STRUCTURE_BLOCKS } from "./structure/Structure";
import { TIMELINE_BLOCKS } from "./timeline/Timeline";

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

// Built on first use: the kinds' modules import the renderer, which imports this table.
const kindTable = (): Record<string, ComponentType<BlockProps>> => ({
  button_grid: KeypadBlock,
  ...LIST_BLOCKS,
  ...TABLE_BLOCKS,
  ...VALUE_BLOCKS,
  ...INPUT_BLOCKS,
  ...DOCUMENT_BLOCKS,
  ...FILE_BLOCKS,
  ...LAYOUT_BLOCKS,
  ...SECTION_BLOCKS,
  ...BUTTON_BLOCKS,
  ...DISPLAY_BLOCKS,
  ...CHART_BLOCKS,
  ...MAP_BLOCKS,
  ...TIMELINE_BLOCKS,
  ...STRUCTURE_BLOCKS,
});

let table: Record<string, ComponentType<BlockProps>> | null = null;

/** The component of every block kind. */
export function blockComponents(): Record<string, ComponentType<BlockProps>> {
  return (table ??= kindTable());
}
