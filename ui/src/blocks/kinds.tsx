// The block kinds drawn so far: layout (stack, split, tabs, toolbar), section, text, input, button, list and
// the button grid.
import { useEffect, useRef, useState, type ComponentType, type KeyboardEvent } from "react";
import { isObject } from "../runtime/types";
import { useBinding, useWindowData, type BindingValue } from "../runtime/windowData";
import { ErrorNotice, cx } from "./controls/Controls";
import { DOCUMENT_BLOCKS } from "./documents/MarkdownBlock";
import { FILE_BLOCKS } from "./files/FolderBlock";
import { HTML_BLOCKS } from "./html/HtmlViewBlock";
import { type BlockProps } from "./renderer";
import { LIST_BLOCKS } from "./lists/ListBlock";
import { TABLE_BLOCKS } from "./lists/TableBlock";
import { VALUE_BLOCKS } from "./fields/ValueBlocks";
import { INPUT_BLOCKS } from "./fields/InputBlock";
import { CHART_BLOCKS } from "./charts/Chart";
import { CHAT_BLOCKS } from "./chat/ChatBlock";
import { MEDIA_BLOCKS } from "./media/MediaBlocks";
import { FEED_BLOCKS } from "./feed";
import { BUTTON_BLOCKS } from "./display/Button";
import { DISPLAY_BLOCKS } from "./display/Display";
import { KEYPAD_BLOCKS } from "./display/Keypad";
import { LAYOUT_BLOCKS } from "./layout/Layout";
import { SECTION_BLOCKS } from "./layout/Section";
import { MAP_BLOCKS } from "./map/MapBlock";
import { STRUCTURE_BLOCKS } from "./structure/Structure";
import { TIMELINE_BLOCKS } from "./timeline/Timeline";
import { WEB_BLOCKS } from "./web/WebViewBlock";
import { SANDBOX_BLOCKS } from "../client/SandboxBlock";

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

export { keypadButtons } from "./display/Keypad";

// Built on first use: the kinds' modules import the renderer, which imports this table.
const kindTable = (): Record<string, ComponentType<BlockProps>> => ({
  ...LIST_BLOCKS,
  ...TABLE_BLOCKS,
  ...VALUE_BLOCKS,
  ...INPUT_BLOCKS,
  ...DOCUMENT_BLOCKS,
  ...FILE_BLOCKS,
  ...HTML_BLOCKS,
  ...LAYOUT_BLOCKS,
  ...SECTION_BLOCKS,
  ...BUTTON_BLOCKS,
  ...KEYPAD_BLOCKS,
  ...DISPLAY_BLOCKS,
  ...CHART_BLOCKS,
  ...MAP_BLOCKS,
  ...TIMELINE_BLOCKS,
  ...STRUCTURE_BLOCKS,
  ...WEB_BLOCKS,
  ...SANDBOX_BLOCKS,
  ...CHAT_BLOCKS,
  ...MEDIA_BLOCKS,
  ...FEED_BLOCKS,
});

let table: Record<string, ComponentType<BlockProps>> | null = null;

/** The component of every block kind. */
export function blockComponents(): Record<string, ComponentType<BlockProps>> {
  return (table ??= kindTable());
}
