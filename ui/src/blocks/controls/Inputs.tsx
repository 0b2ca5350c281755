// One-line text input that commits on Enter, and a small choice control (segmented or drop-down).
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import type { CoreError } from "../../runtime/errors";
import { focusElement } from "../../runtime/focus";
import { ChoiceSelect } from "../fields/Choice";
import { cx, ErrorId } from "./Controls";

export interface InlineTextInputProps {
  label: string;
  value: string;
  onCommit: (value: string) => void;
  /** Escape or blur ended the edit; a persistent field shows the returned text, else its last committed text. */
  onCancel?: (reason?: "blur" | "escape") => string | void;
  type?: "text" | "url";
  placeholder?: string;
  persistent?: boolean;
  commitOnBlur?: boolean;
  cancelOnBlur?: boolean;
  cancelOnEscape?: boolean;
  /** Select the text before the last "." instead of all of it (file names keep their extension). */
  selectBeforeExtension?: boolean;
  autoFocus?: boolean;
  className?: string;
  onChange?: (value: string) => void;
  inputProps?: Record<string, string | undefined>;
}

/** The part of a file name before its extension: up to the last "." unless that dot starts the name. */
export function stemEnd(text: string): number {
  const dot = text.lastIndexOf(".");
  return dot > 0 ? dot : text.length;
}

export function InlineTextInput(p: InlineTextInputProps) {
  const [text, setText] = useState(p.value);
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const committed = useRef(p.value);
  useEffect(() => {
    const el = ref.current;
    if (p.autoFocus && el) {
      focusElement(el, { preventScroll: true });
      if (p.selectBeforeExtension) el.setSelectionRange(0, stemEnd(el.value));
      else el.select();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- focus and select once, when the field appears; a later selection option must not select the text again
  }, [p.autoFocus]);
  // a persistent field shows each new value it is given
  const [seen, setSeen] = useState({ value: p.value, persistent: p.persistent });
  if (seen.value !== p.value || seen.persistent !== p.persistent) {
    setSeen({ value: p.value, persistent: p.persistent });
    if (p.persistent) setText(p.value);
  }
  const cancel = (reason?: "blur" | "escape") => {
    if (!p.persistent) done.current = true;
    const replacement = p.onCancel?.(reason);
    if (p.persistent) setText(typeof replacement === "string" ? replacement : committed.current);
  };
  const commit = (value: string) => {
    if (!p.persistent) {
      done.current = true;
      if (value.trim() === "") {
        p.onCancel?.();
        return;
      }
    }
    committed.current = value;
    p.onCommit(value);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (done.current) return;
    if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      // the field's own value: it may have been filled without an input event
      commit(e.currentTarget.value);
    } else if (e.key === "Escape" && (p.cancelOnEscape || !p.persistent || text !== committed.current)) {
      e.preventDefault();
      e.stopPropagation();
      cancel("escape");
    }
  };
  const onBlur = () => {
    if (done.current || p.persistent) return;
    if (p.commitOnBlur ?? true) commit(ref.current?.value ?? text);
    else if (p.cancelOnBlur) cancel("blur");
  };
  return (
    <input
      {...p.inputProps}
      ref={ref}
      className={cx("qv-inline-text-input", p.className)}
      aria-label={p.label}
      type={p.type ?? "text"}
      value={text}
      placeholder={p.placeholder}
      onChange={(e) => {
        setText(e.target.value);
        p.onChange?.(e.target.value);
      }}
      onKeyDown={onKeyDown}
      onFocus={() => {
        committed.current = text;
      }}
      onBlur={onBlur}
    />
  );
}

export interface SelectItem {
  value: string;
  label: string;
}

export function Select(p: {
  label: string;
  items: SelectItem[];
  value: string | null;
  onChange: (value: string) => void;
  disabled?: boolean;
  segmented?: boolean;
}) {
  // a button that opens a menu of the options, or the shared segment row; choosing the current one changes nothing
  return (
    <ChoiceSelect
      segmented={p.segmented}
      label={p.label}
      items={p.items}
      value={p.value}
      disabled={p.disabled}
      onChange={(value) => typeof value === "string" && value !== p.value && p.onChange(value)}
    />
  );
}

export interface InlineEditFieldProps {
  /** A new key starts a new single-use field. */
  inputKey: string | number;
  label: string;
  value: string;
  /** Selector of the control that takes focus back when the edited row is drawn again. */
  focusReturn?: string;
  cancelOnBlur?: boolean;
  cancelOnEscape?: boolean;
  commitOnBlur?: boolean;
  selectBeforeExtension?: boolean;
  onCommit: (value: string) => void;
  onCancel: (reason?: "blur" | "escape") => void;
}

/** The one-line editor shown in place of a row while an entry is created or renamed. */
export function InlineEditField(p: InlineEditFieldProps) {
  return (
    <InlineTextInput
      key={p.inputKey}
      label={p.label}
      value={p.value}
      autoFocus
      commitOnBlur={p.commitOnBlur ?? true}
      cancelOnBlur={p.cancelOnBlur ?? false}
      cancelOnEscape={p.cancelOnEscape ?? false}
      selectBeforeExtension={p.selectBeforeExtension ?? false}
      inputProps={p.focusReturn ? { "data-focus-return": p.focusReturn } : undefined}
      onCommit={p.onCommit}
      onCancel={(reason) => p.onCancel(reason)}
    />
  );
}

export interface InlineEditRowProps extends InlineEditFieldProps {
  /** Icon columns drawn before the field. */
  columns?: ReactNode;
  rowClassName?: string;
  /** Indentation drawn before the field; the field then sits in a title span after it. */
  sizer?: ReactNode;
  style?: CSSProperties;
  error?: CoreError | null;
}

export function InlineEditRow(p: InlineEditRowProps) {
  const { columns, rowClassName, sizer, style, error, ...field } = p;
  const input = <InlineEditField {...field} />;
  return (
    // keys typed into the field never reach the tree around it
    <div className="qv-file-tree-entry" role="none" onKeyDown={(e) => e.stopPropagation()}>
      <div className={cx("qv-row qv-file-tree-row qv-file-tree-create-row", rowClassName)} style={style}>
        {columns}
        {sizer !== undefined ? (
          <span className="qv-tree-edit-title">
            {sizer}
            {input}
          </span>
        ) : (
          input
        )}
      </div>
      {error ? (
        <span className="qv-inline-error" role="alert">
          {error.message} {error.id ? <ErrorId id={error.id} /> : null}
        </span>
      ) : null}
    </div>
  );
}
