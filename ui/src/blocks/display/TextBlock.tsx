// The text block: a value shown in a style, a clock's position as a time, and clicks that run an action.
import { TriangleAlert } from "lucide-react";
import { type KeyboardEvent } from "react";
import { useBinding, useRepeatScope, useWindowData } from "../../runtime/windowData";
import { useBlockAttributes, type KindProps } from "../block";
import { formatClock, isMediaClock, useClockPosition } from "../clock";
import { ErrorId, cx } from "../../widgets/Controls";
import { keyModifiers } from "../keyRouting";
import { useWindowShown } from "../../runtime/store";
import { valueText } from "../layout/Layout";
import type { BlockKind } from "../registry";
import { MarkdownText } from "../documents/MarkdownText";
import { DataStateView, isMessageItemError } from "../views/DataState";

const TEXT_STYLES = new Set(["title", "heading", "subheading", "meta", "body", "mono", "error", "caption", "muted", "code", "display", "label"]);

function ClockText({ value, shown }: { value: unknown; shown: boolean }) {
  const position = useClockPosition(isMediaClock(value) ? value : null, shown);
  return <>{formatClock(position)}</>;
}

function TextBlock({ block, context, pointer }: KindProps<"text">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const scope = useRepeatScope();
  const value = useBinding(pointer + "/value", block.value);
  const shown = useWindowShown({ store: context.store, windowId: context.window.id });
  const style = block.style !== undefined && TEXT_STYLES.has(block.style) ? block.style : "body";
  if (value.status !== "ready") {
    if (value.status === "failed" && isMessageItemError(value)) {
      return (
        <div {...attrs} className="qv-data-text is-body qv-data-text-error" role="alert">
          <TriangleAlert size={14} aria-hidden="true" /> {value.message} <ErrorId id={value.id ?? ""} />
        </div>
      );
    }
    return (
      <div {...attrs} className="qv-data-text">
        <DataStateView value={value} compact />
      </div>
    );
  }
  const v = value.value;
  const markdown = block.format === "markdown";
  const content =
    block.format === "time" && isMediaClock(v) ? (
      <ClockText value={v} shown={shown} />
    ) : block.format === "time" && typeof v === "number" ? (
      formatClock(v)
    ) : markdown ? (
      <MarkdownText>{valueText(value)}</MarkdownText>
    ) : (
      valueText(value)
    );
  const interactive = block.on_click !== undefined || block.on_double_click !== undefined;
  if (!interactive) {
    return (
      <div {...attrs} className={cx("qv-data-text", "is-" + style, markdown && "is-markdown")}>
        {content}
      </div>
    );
  }
  const run = (which: "on_click" | "on_double_click", e: { shiftKey: boolean; altKey: boolean; ctrlKey: boolean; metaKey: boolean }) =>
    void session.act(pointer + "/" + which, null, undefined, keyModifiers(e), scope);
  const onKey = (e: KeyboardEvent) => {
    if ((e.key !== "Enter" && e.key !== " ") || e.repeat) return;
    e.preventDefault();
    run(block.on_click !== undefined ? "on_click" : "on_double_click", e);
  };
  return (
    <div
      {...attrs}
      className={cx("qv-data-text", "is-" + style, markdown && "is-markdown", "is-interactive")}
      role="button"
      tabIndex={0}
      onClick={(e) => block.on_click !== undefined && run("on_click", e)}
      onDoubleClick={(e) => block.on_double_click !== undefined && run("on_double_click", e)}
      onKeyDown={onKey}
    >
      {content}
    </div>
  );
}

export const TEXT_KIND: BlockKind<"text"> = { type: "text", component: TextBlock, label: "글", inButtonRow: "beside" };
