// One-line text input that commits on Enter, and a small choice control (segmented or drop-down).
import { useEffect, useEffectEvent, useRef, useState, type CSSProperties, type FocusEvent, type InputHTMLAttributes, type KeyboardEvent, type ReactNode } from "react";
import type { CoreError } from "../runtime/errors";
import { focusElement } from "../runtime/focus";
import { ChoiceSelect } from "./Choice";
import { cx, ErrorId } from "./Controls";

export interface InlineTextInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "defaultValue" | "size" | "onChange" | "onFocus" | "onBlur" | "onKeyDown"> {
  /** "compact" draws the smaller field of toolbars. */
  size?: "compact" | "regular";
  value: string;
  /** A persistent field stays after a commit or cancel and follows its value; otherwise it is used once. */
  persistent?: boolean;
  commitOnBlur?: boolean;
  cancelOnBlur?: boolean;
  /** A persistent field takes a new value even while it has the focus. */
  syncWhileFocused?: boolean;
  cancelOnEscape?: boolean;
  /** Select the text before the last "." instead of all of it (file names keep their extension). */
  selectBeforeExtension?: boolean;
  onEdit?: (text: string) => void;
  /** Enter or blur committed the text; a persistent field shows a returned text instead (a value it refused). */
  onCommit: (text: string) => string | void;
  /** Escape or blur ended the edit; a persistent field shows the returned text, else its last committed text. */
  onCancel?: (reason?: "blur" | "escape") => string | void;
  onFocus?: (e: FocusEvent<HTMLInputElement>) => void;
}

/** The part of a file name before its extension: up to the last "." unless that dot starts the name. */
export function stemEnd(text: string): number {
  const dot = text.lastIndexOf(".");
  return dot > 0 ? dot : text.length;
}

export function InlineTextInput(p: InlineTextInputProps) {
  const {
    size,
    value,
    persistent = false,
    commitOnBlur = true,
    cancelOnBlur = false,
    syncWhileFocused = false,
    cancelOnEscape = false,
    selectBeforeExtension = false,
    onEdit,
    onCommit,
    onCancel,
    onFocus,
    className,
    type,
    ...rest
  } = p;
  const [text, setText] = useState(value);
  const [focused, setFocused] = useState(false);
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const committed = useRef(value);
  // a field used once takes the focus when it appears (and only then), with its text selected
  const appeared = useEffectEvent(() => {
    const el = ref.current;
    if (persistent || !el) return;
    focusElement(el, { preventScroll: true });
    if (selectBeforeExtension) el.setSelectionRange(0, stemEnd(el.value));
    else el.select();
  });
  useEffect(() => appeared(), []);
  // a persistent field takes each new value it is given while it is not focused (or always, when asked);
  // a value that came while it was focused is taken when the focus leaves
  const [taken, setTaken] = useState(value);
  if (persistent && taken !== value && (!focused || syncWhileFocused)) {
    setTaken(value);
    setText(value);
  }
  const cancel = (reason?: "blur" | "escape") => {
    if (!persistent) done.current = true;
    const replacement = onCancel?.(reason);
    if (persistent) setText(typeof replacement === "string" ? replacement : committed.current);
  };
  const commit = (next: string) => {
    if (!persistent) {
      done.current = true;
      if (next.trim() === "") {
        onCancel?.();
        return;
      }
    }
    committed.current = next;
    const replacement = onCommit(next);
    if (persistent && typeof replacement === "string") {
      committed.current = replacement;
      setText(replacement);
    }
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (done.current) return;
    if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      // the field's own value: it may have been filled without an input event
      commit(e.currentTarget.value);
    } else if (e.key === "Escape" && (cancelOnEscape || !persistent || text !== committed.current)) {
      e.preventDefault();
      e.stopPropagation();
      cancel("escape");
    }
  };
  const onBlur = () => {
    setFocused(false);
    if (done.current) return;
    if (commitOnBlur) commit(ref.current?.value ?? text);
    else if (cancelOnBlur) cancel("blur");
  };
  return (
    <input
      {...rest}
      ref={ref}
      className={cx("qv-text-input", size === "compact" && "qv-text-input-compact", "qv-inline-text-input", className)}
      type={type ?? "text"}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onEdit?.(e.target.value);
      }}
      onKeyDown={onKeyDown}
      onFocus={(e) => {
        setFocused(true);
        committed.current = text;
        onFocus?.(e);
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
      aria-label={p.label}
      value={p.value}
      commitOnBlur={p.commitOnBlur ?? true}
      cancelOnBlur={p.cancelOnBlur ?? false}
      cancelOnEscape={p.cancelOnEscape ?? false}
      selectBeforeExtension={p.selectBeforeExtension ?? false}
      data-focus-return={p.focusReturn}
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
