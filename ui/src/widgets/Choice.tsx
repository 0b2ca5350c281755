// Single-choice controls: a button that opens a menu of options (or a row of segment buttons), and a switch.
import { ChevronDown, Plus } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { registerSelectEntries } from "../control/registries";
import { windowIdOfElement } from "../runtime/overlays";
import { windowControlPreservesFocus } from "../runtime/windowControl";
import { cx } from "./Controls";
import { Menu, type MenuEntry } from "./Menu";
import { ICON_SIZES } from "./icons";

export interface ChoiceOption {
  value: unknown;
  label: string;
  description?: string;
  disabled?: boolean;
}
export interface ChoiceGroup {
  name?: string;
  options: ChoiceOption[];
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Options of a text or an object with value, label, description and disabled. */
export function toChoiceOption(item: unknown): ChoiceOption | null {
  if (typeof item === "string") return { value: item, label: item };
  if (typeof item !== "object" || item === null || Array.isArray(item)) return null;
  const o = item as Record<string, unknown>;
  if (!("value" in o) && !("label" in o)) return null;
  return {
    value: o.value,
    label: typeof o.label === "string" ? o.label : typeof o.value === "string" ? o.value : JSON.stringify(o.value ?? null),
    description: typeof o.description === "string" ? o.description : undefined,
    disabled: o.disabled === true,
  };
}

/** Group names shown beside an option only when another group has an option with the same label. */
export function contextLabels(groups: ChoiceGroup[]): Map<ChoiceOption, string> {
  const byLabel = new Map<string, Set<number>>();
  groups.forEach((g, gi) => g.options.forEach((o) => byLabel.set(o.label, (byLabel.get(o.label) ?? new Set()).add(gi))));
  const out = new Map<ChoiceOption, string>();
  groups.forEach((g) => {
    if (!g.name) return;
    for (const o of g.options) if ((byLabel.get(o.label)?.size ?? 0) > 1) out.set(o, g.name);
  });
  return out;
}

export interface SelectProps {
  items?: ChoiceOption[];
  groups?: ChoiceGroup[];
  value: unknown;
  onChange: (value: unknown) => void;
  placeholder?: string;
  segmented?: boolean;
  label?: string;
  invalid?: boolean;
  describedBy?: string;
  add?: boolean;
  disabled?: boolean;
  className?: string;
  prefix?: ReactNode;
  suffix?: ReactNode;
  rootProps?: Record<string, unknown>;
  id?: string;
}

export function ChoiceSelect(p: SelectProps) {
  const groups: ChoiceGroup[] = p.groups ?? [{ options: p.items ?? [] }];
  const all = groups.flatMap((g) => g.options);
  const context = contextLabels(groups);
  const selected = all.find((o) => same(o.value, p.value));
  const selectedGroup = selected ? context.get(selected) : undefined;
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement | null>(null);
  const group = useRef<HTMLDivElement | null>(null);
  const disabled = p.disabled || all.length === 0;

  // agents choose among the options by label or value: the segment of that index, or the menu entry
  useEffect(() => {
    const el = p.segmented ? group.current : button.current;
    if (!el) return;
    return registerSelectEntries(
      el,
      all.map((o) => ({ label: o.label, value: o.value, disabled: p.disabled || o.disabled === true })),
    );
  });

  if (p.segmented) {
    return (
      <div {...p.rootProps} ref={group} className={cx("qv-data-segmented", p.className)} role="group" aria-label={p.label}>
        {all.map((o, i) => {
          const ctx = context.get(o);
          return (
            <button
              key={i}
              type="button"
              disabled={p.disabled || o.disabled}
              aria-pressed={same(o.value, p.value)}
              aria-label={ctx ? o.label + " " + ctx : o.label}
              className={cx("qv-data-segment", same(o.value, p.value) && "is-selected")}
              onClick={() => p.onChange(o.value)}
            >
              <span className="qv-truncate-label">{o.label}</span>
              {ctx ? <span className="qv-select-context-label">{ctx}</span> : null}
            </button>
          );
        })}
      </div>
    );
  }

  const entries: MenuEntry[] = [];
  groups.forEach((g, gi) => {
    if (p.groups && g.name) entries.push({ id: "group-" + gi, type: "heading", label: g.name });
    g.options.forEach((o, oi) =>
      entries.push({
        id: p.groups ? "group-" + gi + "-item-" + oi : String(oi),
        label: o.label,
        description: o.description,
        disabled: o.disabled,
        checked: same(o.value, p.value),
        onSelect: () => {
          p.onChange(o.value);
          const el = button.current;
          if (el && !windowControlPreservesFocus(windowIdOfElement(el))) el.focus();
        },
      }),
    );
  });
  const Icon = p.add ? Plus : ChevronDown;
  return (
    <>
      <button
        {...p.rootProps}
        id={p.id}
        ref={button}
        type="button"
        className={cx("qv-select-button", p.className)}
        disabled={disabled}
        aria-label={p.label}
        aria-invalid={p.invalid || undefined}
        aria-describedby={p.describedBy}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => entries.length > 0 && setOpen((o) => !o)}
      >
        {p.prefix}
        <span className="qv-select-choice-label">{selected ? selected.label : p.placeholder ?? ""}</span>
        {selectedGroup ? <span className="qv-select-context-label">{selectedGroup}</span> : null}
        {p.suffix ? <span className="qv-select-group-label">{p.suffix}</span> : null}
        <Icon size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
      </button>
      {open && button.current ? <Menu anchor={button.current} items={entries} onClose={() => setOpen(false)} /> : null}
    </>
  );
}

export interface ToggleProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: string;
  labelVisible?: boolean;
  labelledBy?: string;
  invalid?: boolean;
  describedBy?: string;
  disabled?: boolean;
  rootProps?: Record<string, unknown>;
  id?: string;
}

export function Toggle(p: ToggleProps) {
  const visible = p.labelVisible ?? p.label !== undefined;
  return (
    <button
      {...p.rootProps}
      id={p.id}
      type="button"
      role="switch"
      aria-checked={p.checked}
      aria-label={!visible ? p.label : undefined}
      aria-labelledby={p.labelledBy}
      aria-invalid={p.invalid || undefined}
      aria-describedby={p.describedBy}
      disabled={p.disabled}
      className={cx("qv-data-toggle", p.checked && "is-on")}
      onClick={() => p.onChange(!p.checked)}
    >
      <span className="qv-data-toggle-track" aria-hidden="true">
        <span className="qv-data-toggle-thumb" />
      </span>
      {visible && p.label ? <span className="qv-data-toggle-label">{p.label}</span> : null}
    </button>
  );
}
