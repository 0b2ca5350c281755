// The select, toggle, slider and colour blocks: one bound value each, changed by the user and sent to the
// app's on_change.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { useWindowShown } from "../../runtime/store";
import { isMediaClock, useClockPosition } from "../clock";
import { classifyBinding, useBinding, useWindowData, type BindingValue } from "../../runtime/windowData";
import { cx } from "../../widgets/Controls";
import { useBlockAttributes, type KindProps } from "../block";
import { DataStateView } from "../views/DataState";
import "../../styles/data-views.css";
import { ChoiceSelect, Toggle, toChoiceOption, type ChoiceGroup, type ChoiceOption } from "../../widgets/Choice";
import { useInputValue } from "./inputValue";
import type { BlockKind } from "../registry";

const text = (v: BindingValue): string | undefined => (v.status === "ready" && typeof v.value === "string" ? v.value : undefined);
const labelClass = (position: unknown) => (typeof position === "string" && position !== "inline" && position !== "hidden" ? "is-label-" + position : null);

/** Options of a select: groups when any item is a group, else a flat list. */
export function selectOptions(value: unknown): { items?: ChoiceOption[]; groups?: ChoiceGroup[] } {
  const list = Array.isArray(value) ? value : value === null || value === undefined ? [] : [value];
  const isGroup = (i: unknown) => typeof i === "object" && i !== null && !Array.isArray(i) && Array.isArray((i as Record<string, unknown>).options);
  if (!list.some(isGroup)) return { items: list.map(toChoiceOption).filter((o): o is ChoiceOption => o !== null) };
  const groups: ChoiceGroup[] = [];
  let loose: ChoiceOption[] = [];
  const flush = () => {
    if (loose.length) groups.push({ options: loose });
    loose = [];
  };
  for (const item of list) {
    if (isGroup(item)) {
      flush();
      const g = item as Record<string, unknown>;
      groups.push({ name: typeof g.name === "string" ? g.name : undefined, options: (g.options as unknown[]).map(toChoiceOption).filter((o): o is ChoiceOption => o !== null) });
    } else {
      const o = toChoiceOption(item);
      if (o) loose.push(o);
    }
  }
  flush();
  return { groups };
}

function Field({ label, position, className, children, asLabel = true }: { label?: string; position: unknown; className: string; children: ReactNode; asLabel?: boolean }) {
  if (label === undefined) return <>{children}</>;
  const hidden = position === "hidden";
  const Tag = asLabel ? "label" : "div";
  return (
    <Tag className={cx("qv-field", className, labelClass(position))}>
      {!hidden ? (
        <span className="qv-field-label" data-qv-share-skip="">
          {label}
        </span>
      ) : null}
      {children}
    </Tag>
  );
}

export function SelectBlock({ block, pointer }: KindProps<"select">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const options = useBinding(pointer + "/options", block.options);
  const value = useBinding(pointer + "/value", block.value);
  const label = useBinding(pointer + "/label", block.label);
  const placeholder = useBinding(pointer + "/placeholder", block.placeholder);
  const disabled = useBinding(pointer + "/disabled", block.disabled);
  if (options.status !== "ready") {
    return (
      <div {...attrs} className="qv-data-select">
        <DataStateView value={options} compact />
      </div>
    );
  }
  const segmented = block.style === "segmented";
  const parsed = selectOptions(options.value);
  const labelText = block.label !== undefined ? text(label) ?? "" : undefined;
  const control = (
    <ChoiceSelect
      {...parsed}
      value={value.status === "ready" ? value.value : null}
      placeholder={text(placeholder) ?? ""}
      segmented={segmented}
      label={labelText}
      disabled={value.status !== "ready" || disabled.status !== "ready" || disabled.value === true}
      onChange={(v) => void session.act(pointer + "/on_change", v, undefined, undefined, undefined, { input: true })}
    />
  );
  return (
    <div {...attrs} className="qv-data-select">
      <Field label={labelText} position={block.label_position} className="qv-select-field" asLabel={!segmented}>
        {control}
      </Field>
    </div>
  );
}

export function ToggleBlock({ block, pointer }: KindProps<"toggle">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const value = useBinding(pointer + "/value", block.value);
  const label = useBinding(pointer + "/label", block.label);
  const disabled = useBinding(pointer + "/disabled", block.disabled);
  const on = value.status === "ready" && !!value.value;
  return (
    <div {...attrs} className="qv-data-toggle-block">
      <Toggle
        checked={on}
        label={block.label !== undefined ? text(label) ?? "" : undefined}
        disabled={value.status !== "ready" || disabled.status !== "ready" || disabled.value === true}
        onChange={(next) => void session.act(pointer + "/on_change", next, undefined, undefined, undefined, { input: true })}
      />
    </div>
  );
}

/** The name a value binds to, for controls without a label. */
function boundName(slot: unknown): string | undefined {
  const { kind, key } = classifyBinding(slot);
  return kind === "state" || kind === "client" ? key : undefined;
}

const num = (v: BindingValue): number | undefined => (v.status === "ready" && typeof v.value === "number" && Number.isFinite(v.value) ? v.value : undefined);

export function SliderBlock({ block, context, pointer }: KindProps<"slider">) {
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/value", block.value);
  const minB = useBinding(pointer + "/min", block.min);
  const maxB = useBinding(pointer + "/max", block.max);
  const stepB = useBinding(pointer + "/step", block.step);
  const label = useBinding(pointer + "/label", block.label);
  const min = num(minB) ?? 0;
  const max = num(maxB) ?? 100;
  const step = num(stepB) ?? 1;
  const clock = value.status === "ready" && isMediaClock(value.value) ? value.value : null;
  const shown = useWindowShown({ store: context.store, windowId: context.window.id });
  const position = useClockPosition(clock, shown);
  const bound = clock ? position : (num(value) ?? min);
  const input = useInputValue<number>(bound, pointer);
  // the native change event ends a move too (a value set by an assistive tool or the keyboard of another
  // device comes without a press or a key-up); the page's own onChange is the input event
  const slider = useRef<HTMLInputElement | null>(null);
  const finish = input.finish;
  useEffect(() => {
    const el = slider.current;
    if (!el) return;
    const onChange = () => finish();
    el.addEventListener("change", onChange);
    return () => el.removeEventListener("change", onChange);
  }, [finish]);
  const id = useId();
  const labelText = block.label !== undefined ? text(label) : undefined;
  const name = labelText ?? boundName(block.value) ?? "슬라이더";
  const showValue = block.show_value !== false;
  return (
    <div {...attrs} className="qv-data-slider">
      <div className={cx("qv-field qv-slider-field", labelClass(block.label_position), !showValue && "is-value-hidden")}>
        {labelText !== undefined && block.label_position !== "hidden" ? (
          <label className="qv-field-label" htmlFor={id} data-qv-share-skip="">
            {labelText}
          </label>
        ) : null}
        <input
          ref={slider}
          id={id}
          className="qv-slider"
          type="range"
          min={min}
          max={max}
          step={step}
          value={input.value}
          aria-label={labelText === undefined || block.label_position === "hidden" ? name : undefined}
          onPointerDown={() => input.hold()}
          onKeyDown={() => input.hold()}
          onInput={(e) => input.change(Number((e.target as HTMLInputElement).value))}
          onChange={(e) => {
            input.change(Number(e.target.value));
          }}
          onPointerUp={() => input.finish()}
          onPointerCancel={() => input.finish()}
          onKeyUp={() => input.finish()}
          onBlur={() => input.finish()}
        />
        {showValue ? <span className="qv-slider-value">{input.value}</span> : null}
      </div>
    </div>
  );
}

export function normaliseColour(value: unknown): string {
  return typeof value === "string" && /^#[0-9a-f]{6}$/i.test(value) ? value.toLowerCase() : "#000000";
}

export function ColorBlock({ block, pointer }: KindProps<"color">) {
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/value", block.value);
  const label = useBinding(pointer + "/label", block.label);
  const disabledB = useBinding(pointer + "/disabled", block.disabled);
  const disabled = value.status !== "ready" || disabledB.status !== "ready" || disabledB.value === true;
  const input = useInputValue<string>(normaliseColour(value.status === "ready" ? value.value : null), pointer);
  const id = useId();
  const labelText = block.label !== undefined ? text(label) : undefined;
  const name = labelText ?? boundName(block.value) ?? "색상";
  return (
    <div {...attrs} className="qv-data-color">
      <div className={cx("qv-field qv-color-field", labelClass(block.label_position), disabled && "is-disabled")}>
        {labelText !== undefined && block.label_position !== "hidden" ? (
          <label className="qv-field-label" htmlFor={id} data-qv-share-skip="">
            {labelText}
          </label>
        ) : null}
        <span className="qv-color-control">
          <input
            id={id}
            className="qv-color-input"
            type="color"
            value={input.value}
            disabled={disabled}
            aria-label={labelText === undefined || block.label_position === "hidden" ? name : undefined}
            onInput={(e) => input.change((e.target as HTMLInputElement).value.toLowerCase())}
            onChange={(e) => {
              input.change(e.target.value.toLowerCase());
              input.finish();
            }}
            onBlur={() => input.finish()}
          />
          <code className="qv-color-code">{input.value}</code>
        </span>
      </div>
    </div>
  );
}

export const SELECT_KIND: BlockKind<"select"> = { type: "select", component: SelectBlock, label: "선택", controlLike: true };
export const TOGGLE_KIND: BlockKind<"toggle"> = { type: "toggle", component: ToggleBlock, label: "스위치", controlLike: true, compactInRow: true };
export const SLIDER_KIND: BlockKind<"slider"> = { type: "slider", component: SliderBlock, label: "슬라이더", controlLike: true };
export const COLOR_KIND: BlockKind<"color"> = { type: "color", component: ColorBlock, label: "색", controlLike: true, compactInRow: true };
