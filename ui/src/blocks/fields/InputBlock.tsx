// The input block: text, search, number (with spin buttons), multi-line, date and time fields, and fields with
// an option list. It decides when typed text goes to the app (debounced, on submit, on leaving), keeps the
// shown text in step with the bound value, and lets actions that run meanwhile collect the pending text. The
// workings are in inputField.ts; this module draws the field, its buttons and popups.
import { Calendar as CalendarIcon, ChevronDown, Minus, Plus, Search, X } from "lucide-react";
import { useId, useLayoutEffect, type ReactNode } from "react";
import { cx, ErrorId, ErrorNotice } from "../../widgets/Controls";
import { useBlockAttributes, type KindProps, type RawBlock } from "../block";
import { DataStateView, isMessageItemError } from "../views/DataState";
import { ICON_SIZES } from "../../widgets/icons";
import "../../styles/data-views.css";
import { isDateValue } from "./dateTime";
import { CalendarPopup } from "./Calendar";
import { ComboboxPopup } from "./Combobox";
import { onFieldBlur, onFieldKey, useFieldPointer, useInputField, type FieldElement, type InputField } from "./inputField";
import { str } from "./inputSettings";
import { numberEventValue } from "./numbers";
import { optionsError } from "./options";
import type { BlockKind } from "../registry";

export { toEventValue } from "./inputSettings";

/** The buttons and marks inside the field: search's clear, the date button, the list indicator, the spin buttons. */
function FieldAdornments({ c }: { c: InputField }) {
  const { s, block, text, steps } = c;
  const { kind, writable, readOnly, disabled, min, max } = s;
  const current = numberEventValue(text, min, max, s.digits);
  const spin = (count: 1 | -1, label: string, atBound: boolean, icon: ReactNode) => (
    <button
      type="button"
      tabIndex={-1}
      className="qv-icon-button"
      aria-label={label}
      disabled={steps.spinning !== count && (readOnly || disabled || atBound)}
      onPointerDown={(e) => steps.startSpin(e, count)}
      onClick={() => steps.spinClick(count)}
    >
      {icon}
    </button>
  );
  return (
    <>
      {kind === "search" && text !== "" && writable ? (
        <span className="qv-data-input-clear">
          <button
            type="button"
            className="qv-icon-button"
            aria-label="지우기"
            onClick={() => {
              c.commits.markEdited();
              c.buffer.change("");
              void c.commits.sendText("");
              c.dispatch({ type: "close" });
              c.field.current?.focus();
            }}
          >
            <X size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
          </button>
        </span>
      ) : null}
      {kind === "date" ? (
        <span className="qv-data-input-clear">
          <button type="button" className="qv-icon-button" aria-label="날짜 선택" disabled={!writable} onMouseDown={(e) => e.preventDefault()} onClick={() => c.dispatch({ type: "calendar", open: "toggle" })}>
            <CalendarIcon size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
          </button>
        </span>
      ) : null}
      {s.optionsOnly && kind !== "search" ? <ChevronDown className="qv-combobox-indicator" size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" /> : null}
      {s.isNumber && block.spin === true ? (
        <span className="qv-number-spin">
          {spin(1, "늘리기", max !== null && current !== null && current >= max, <Plus size={ICON_SIZES.chrome} strokeWidth={1.5} aria-hidden="true" />)}
          {spin(-1, "줄이기", min !== null && current !== null && current <= min, <Minus size={ICON_SIZES.chrome} strokeWidth={1.5} aria-hidden="true" />)}
        </span>
      ) : null}
    </>
  );
}

/** The text field or text area itself. */
/**
 * A multi-line field of fewer than two rows is as high as its text (its scroll height and its border), measured
 * again when the text or the field's width changes; a field that fills its stack keeps the stack's height.
 */
function useGrowingField(c: InputField, grows: boolean) {
  const { field, text } = c;
  useLayoutEffect(() => {
    const el = field.current;
    if (!grows || !(el instanceof HTMLTextAreaElement)) return;
    let width = -1;
    const fit = () => {
      const style = getComputedStyle(el);
      if (style.getPropertyValue("--qv-textarea-fill").trim() === "100%") {
        el.style.height = "";
        return;
      }
      const border = (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0);
      el.style.height = "auto";
      el.style.height = el.scrollHeight + border + "px";
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      fit();
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [field, text, grows]);
}

/**
 * The field itself. A visible label names it by its id: the label element also holds the field's own buttons
 * (spin, clear, date), whose names would otherwise run into the field's.
 */
function FieldControl({ c, label, labelId }: { c: InputField; label: string | undefined; labelId: string | undefined }) {
  const { s, block, text, list, listId } = c;
  const { kind, isNumber, listOptions, min, max, digits } = s;
  const pointerHandlers = useFieldPointer(c);
  useGrowingField(c, s.multiline && !(typeof block.rows === "number" && block.rows >= 2));
  const common = {
    ref: (el: FieldElement | null) => {
      c.field.current = el;
    },
    className: "qv-text-input",
    value: text,
    placeholder: str(s.placeholder),
    readOnly: s.readOnly,
    disabled: s.disabled,
    "aria-label": label !== undefined && block.label_position === "hidden" ? label : undefined,
    "aria-labelledby": labelId,
    onKeyDown: (e: React.KeyboardEvent<FieldElement>) => onFieldKey(c, e),
    onBlur: () => onFieldBlur(c),
    ...pointerHandlers,
    onCompositionStart: () => (c.composing.current = true),
    onCompositionEnd: () => (c.composing.current = false),
  };
  if (s.multiline) return <textarea {...common} rows={typeof block.rows === "number" ? block.rows : undefined} onChange={(e) => c.change(e.target.value)} />;
  return (
    <input
      {...common}
      type={kind === "search" ? "search" : "text"}
      inputMode={isNumber ? "decimal" : undefined}
      role={isNumber ? "spinbutton" : listOptions ? "combobox" : undefined}
      aria-valuemin={isNumber && min !== null ? min : undefined}
      aria-valuemax={isNumber && max !== null ? max : undefined}
      aria-valuenow={isNumber ? numberEventValue(text, min, max, digits) ?? undefined : undefined}
      aria-expanded={listOptions ? list.open : undefined}
      aria-controls={listOptions && list.open ? listId : undefined}
      aria-autocomplete={listOptions ? "list" : undefined}
      aria-activedescendant={list.open && list.active >= 0 ? listId + "-" + list.active : undefined}
      onChange={(e) => c.change(e.target.value)}
    />
  );
}

/** The root's classes and the sizes the style sheet reads. */
function fieldLook(block: RawBlock, kind: string) {
  const isNumber = kind === "number";
  const className = cx(
    "qv-data-input",
    kind === "date" && "has-date-time",
    kind === "search" && "is-search",
    isNumber && "is-number",
    isNumber && block.spin === true && "has-spin",
    typeof block.rows === "number" && block.rows >= 2 && "has-rows",
    typeof block.max_rows === "number" && "has-max-rows",
    typeof block.columns === "number" && "has-columns",
  );
  const style = {
    ["--qv-input-columns" as string]: typeof block.columns === "number" ? block.columns + "ch" : undefined,
    ["--qv-input-rows" as string]: typeof block.rows === "number" ? block.rows : 1,
    ["--qv-input-max-rows" as string]: typeof block.max_rows === "number" ? block.max_rows : undefined,
  };
  return { className, style };
}

export function InputBlock({ block, pointer }: KindProps<"input">) {
  const attrs = useBlockAttributes();
  const c = useInputField(block, pointer);
  const { s, list, field } = c;
  const { kind, listOptions, optionsB } = s;
  const lbl = block.label !== undefined ? str(s.label) ?? "" : undefined;
  const hiddenLabel = block.label_position === "hidden";
  const labelId = useId();
  const shownLabel = lbl !== undefined && !hiddenLabel;
  const body = (
    <span className="qv-data-input-control">
      {kind === "search" ? <Search key="s" className="qv-data-input-search" size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" /> : null}
      <FieldControl c={c} label={lbl} labelId={shownLabel ? labelId : undefined} />
      <FieldAdornments c={c} />
    </span>
  );
  const { className, style } = fieldLook(block, kind);
  const below: ReactNode[] = [];
  if (s.hasOptions && optionsB.status !== "ready") below.push(<DataStateView key="o" value={optionsB} compact />);
  if (s.parsed && !s.parsed.ok) below.push(<ErrorNotice key="p" error={optionsError(s.parsed)} />);
  for (const [i, e] of s.problems.entries()) below.push(<ErrorNotice key={"b" + i} error={e} />);
  if (s.label.status === "failed" && isMessageItemError(s.label))
    below.push(
      <div key="l" className="qv-inline-error" role="alert">
        {s.label.message} <ErrorId id={s.label.id ?? ""} />
      </div>,
    );
  return (
    <div {...attrs} className={className} style={style}>
      {shownLabel ? (
        <label className={cx("qv-field qv-input-field", typeof block.label_position === "string" && block.label_position !== "inline" && "is-label-" + block.label_position)}>
          <span className="qv-field-label" id={labelId} data-qv-share-skip="">
            {lbl}
          </span>
          {body}
        </label>
      ) : (
        body
      )}
      {below}
      {list.open && listOptions && s.writable && c.shown ? (
        <ComboboxPopup
          anchor={field.current}
          options={c.filtered}
          loading={s.hasOptions && optionsB.status === "loading"}
          active={list.active}
          selectedValue={typeof s.boundValue === "string" ? s.boundValue : null}
          hideValue={kind === "time"}
          onChoose={c.choose}
          onHover={(index) => c.dispatch({ type: "hover", index })}
          onAway={() => c.dispatch({ type: "close" })}
          id={c.listId}
        />
      ) : null}
      {list.calendar && field.current ? (
        <CalendarPopup
          anchor={field.current.closest(".qv-data-input-control") as HTMLElement}
          label={lbl || "날짜 선택"}
          value={isDateValue(s.boundValue) ? s.boundValue : s.codec.parseDate(c.text).value}
          min={s.dateMin}
          max={s.dateMax}
          locale={s.locale}
          onChoose={(d) => {
            c.dispatch({ type: "calendar", open: false });
            c.commits.markEdited();
            c.buffer.change(s.codec.formatDate(d));
            void c.commits.sendText(s.codec.formatDate(d));
            field.current?.focus();
          }}
          onClose={() => {
            c.dispatch({ type: "calendar", open: false });
            field.current?.focus();
          }}
        />
      ) : null}
    </div>
  );
}

const multilineInput = (block: RawBlock) => block.multiline === true || (typeof block.rows === "number" && block.rows >= 2);

export const INPUT_KIND: BlockKind<"input"> = { type: "input", component: InputBlock, label: "입력", multiline: multilineInput, controlLike: (block) => !multilineInput(block) };
