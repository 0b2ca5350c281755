// One-line text input that commits on Enter, and a small choice control (segmented or drop-down).
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { focusElement } from "../../runtime/focus";
import { cx } from "./Controls";

export interface InlineTextInputProps {
  label: string;
  value: string;
  onCommit: (value: string) => void;
  onCancel?: () => void;
  type?: "text" | "url";
  placeholder?: string;
  persistent?: boolean;
  commitOnBlur?: boolean;
  autoFocus?: boolean;
  className?: string;
  onChange?: (value: string) => void;
}

export function InlineTextInput(p: InlineTextInputProps) {
  const [text, setText] = useState(p.value);
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    if (p.autoFocus && ref.current) {
      focusElement(ref.current, { preventScroll: true });
      ref.current.select();
    }
  }, [p.autoFocus]);
  useEffect(() => {
    if (p.persistent) setText(p.value);
  }, [p.value, p.persistent]);
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      if (!p.persistent) done.current = true;
      p.onCommit(text);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      done.current = true;
      if (p.persistent) setText("");
      p.onCancel?.();
    }
  };
  const onBlur = () => {
    if (done.current || p.persistent) return;
    done.current = true;
    if (p.commitOnBlur ?? true) p.onCommit(text);
    else p.onCancel?.();
  };
  return (
    <input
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
  if (p.segmented) {
    return (
      <div className="qv-select qv-select-segmented" role="radiogroup" aria-label={p.label}>
        {p.items.map((item) => (
          <button
            key={item.value}
            type="button"
            role="radio"
            aria-checked={item.value === p.value}
            className={cx("qv-select-segment", item.value === p.value && "is-selected")}
            disabled={p.disabled}
            onClick={() => item.value !== p.value && p.onChange(item.value)}
          >
            {item.label}
          </button>
        ))}
      </div>
    );
  }
  return (
    <select
      className="qv-select qv-select-button"
      aria-label={p.label}
      value={p.value ?? ""}
      disabled={p.disabled}
      onChange={(e) => p.onChange(e.target.value)}
    >
      {p.value === null ? <option value="" disabled /> : null}
      {p.items.map((item) => (
        <option key={item.value} value={item.value}>
          {item.label}
        </option>
      ))}
    </select>
  );
}
