// The input block: text, search, number (with spin buttons), multi-line, date and time fields, and fields with
// an option list. It decides when typed text goes to the app (debounced, on submit, on leaving), keeps the
// shown text in step with the bound value, and lets actions that run meanwhile collect the pending text.
import { Calendar as CalendarIcon, ChevronDown, ChevronLeft, ChevronRight, Minus, Plus, Search, X } from "lucide-react";
import { registerInputSettler, registerSelectEntries } from "../../control/registries";
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { buildError, type CoreError } from "../../runtime/errors";
import { useBinding, useWindowData, type BindingValue } from "../../runtime/windowData";
import { cx, ErrorNotice } from "../controls/Controls";
import { useBlockAttributes, type KindProps, type RawBlock } from "../block";
import { DataStateView } from "../views/DataState";
import { mountedRange, useVirtualRows, VirtualSpacer } from "../lists/virtualRows";
import { ICON_SIZES } from "../views/icons";
import "../../styles/data-views.css";
import { addDays, addMonths, clampDate, dateTimeCodec, firstDayOfWeek, isDateValue, isTimeValue, monthGrid, splitDate, timeSteps, weekday, type DateTimeCodec } from "./dateTime";
import { useInputValue } from "./inputValue";
import { startSpinHold } from "./spinHold";
import { useWindowShown } from "../../runtime/store";
import { NUMBER_TEXT, formatNumber, numberEventValue, stepNumber } from "./numbers";
import { filterOptions, optionsError, parseInputOptions, resolveOption, type InputOption } from "./options";
import { placeCombobox, scrolledAway, type ComboPlacement } from "./comboPlacement";
import type { BlockKind } from "../registry";

const DEBOUNCE_MS = 300;
const str = (v: BindingValue) => (v.status === "ready" && typeof v.value === "string" ? v.value : undefined);
const numOf = (v: BindingValue) => (v.status === "ready" && typeof v.value === "number" && Number.isFinite(v.value) ? v.value : null);
const truthy = (v: BindingValue) => v.status === "ready" && v.value === true;

function useLocale(): string {
  return typeof navigator !== "undefined" && navigator.language ? navigator.language : "ko-KR";
}

interface ComboProps {
  anchor: HTMLElement | null;
  options: InputOption[];
  loading: boolean;
  active: number;
  selectedValue: string | null;
  hideValue?: boolean;
  onChoose: (o: InputOption) => void;
  onHover: (i: number) => void;
  id: string;
}

/** The options as virtual rows: a long list keeps only the rows in view (and the active one) in the page. */
function OptionRows(p: ComboProps & { scrollRef: RefObject<HTMLDivElement | null> }) {
  const keys = useMemo(() => p.options.map((o) => o.index + ":" + o.value), [p.options]);
  const { engine } = useVirtualRows({ count: p.options.length, estimateSize: 40, scrollRef: p.scrollRef, rowKeyTexts: keys, rangeExtractor: mountedRange(p.active) });
  useEffect(() => {
    if (p.active >= 0 && p.active < p.options.length) engine.scrollToIndex(p.active, { align: "auto" });
  }, [p.active, p.options.length, engine]);
  return (
    <VirtualSpacer engine={engine}>
      {engine.getVirtualItems().map((v) => {
        const o = p.options[v.index];
        if (!o) return null;
        const i = v.index;
        return (
          <div
            key={v.key}
            ref={engine.measureElement}
            data-index={i}
            id={p.id + "-" + i}
            role="option"
            aria-posinset={i + 1}
            aria-setsize={p.options.length}
            aria-selected={o.value === p.selectedValue}
            className={cx("qv-menu-item qv-combobox-option", i === p.active && "is-active")}
            style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${v.start}px)` }}
            onMouseEnter={() => p.onHover(i)}
            onClick={() => p.onChoose(o)}
          >
            <span className="qv-menu-item-label">{o.label}</span>
            {!p.hideValue && o.value !== o.label ? <span className="qv-menu-item-description">{o.value}</span> : null}
            {o.value === p.selectedValue ? <span className="qv-menu-check">✓</span> : null}
          </div>
        );
      })}
    </VirtualSpacer>
  );
}

const pixels = (el: Element, name: string, fallback: number) => {
  const v = parseFloat(getComputedStyle(el).getPropertyValue(name));
  return Number.isFinite(v) ? v : fallback;
};

/**
 * The option list under a field, in the page body: below the field or above it, inside the field's window, the
 * active option's description beside the list or, when there is no room beside, below it.
 */
function ComboboxPopup(p: ComboProps & { onAway: () => void }) {
  const listRef = useRef<HTMLDivElement | null>(null);
  const popupRef = useRef<HTMLDivElement | null>(null);
  const measureRef = useRef<HTMLDivElement | null>(null);
  const [pos, setPos] = useState<ComboPlacement | null>(null);
  const held = useRef<{ key: string; above: boolean } | null>(null);
  // the highest description per option list and width (a far list keeps one height while the active option moves)
  const heights = useRef<{ options: InputOption[]; width: number; height: number } | null>(null);
  const latest = useRef(p);
  latest.current = p;
  useLayoutEffect(() => {
    const a = p.anchor;
    if (!a) return;
    let frame = 0;
    const place = () => {
      const { options, loading, onAway } = latest.current;
      const windowElement = a.closest(".qv-window");
      if (scrolledAway(a, windowElement)) return onAway();
      const root = document.documentElement;
      const tokens = { inset: pixels(root, "--qv-space-3", 12), offset: pixels(root, "--qv-space-2", 8), pane: pixels(root, "--qv-pane-min-size", 160), line: pixels(root, "--qv-line-width", 1), padding: pixels(root, "--qv-space-1", 4) };
      const body = parseFloat(getComputedStyle(popupRef.current ?? document.body).lineHeight) || 21;
      const meta = pixels(root, "--qv-type-meta", 12) * (pixels(root, "--qv-line-body", 1.5) || 1.5);
      const twoLines = options.some((o) => o.value !== o.label);
      const rowHeight = Math.max(pixels(root, "--qv-control-height", 32), body + (twoLines ? meta : 0) + 2 * tokens.offset);
      const w = windowElement?.getBoundingClientRect() ?? { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
      const descriptionHeight = (width: number) => {
        const known = heights.current;
        if (known && known.options === options && known.width === width) return known.height;
        const probe = measureRef.current;
        let height = 0;
        if (probe) {
          // the popup's padding and border are inside its width
          probe.style.width = Math.max(0, width - 2 * (tokens.padding + tokens.line)) + "px";
          for (const text of new Set(options.map((o) => o.description).filter((d): d is string => !!d))) {
            probe.textContent = text;
            height = Math.max(height, Math.min(tokens.pane, probe.getBoundingClientRect().height));
          }
          probe.textContent = "";
        }
        heights.current = { options, width, height };
        return height;
      };
      const placed = placeCombobox({
        field: a.getBoundingClientRect(),
        window: w,
        viewport: { width: window.innerWidth, height: window.innerHeight },
        tokens,
        rowHeight,
        rows: options.length,
        loading,
        described: options.some((o) => !!o.description),
        descriptionHeight,
        held: held.current,
      });
      held.current = { key: placed.key, above: placed.above };
      setPos((cur) => (cur && JSON.stringify(cur) === JSON.stringify(placed) ? cur : placed));
    };
    place();
    const again = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(place);
    };
    window.addEventListener("resize", again);
    window.addEventListener("scroll", again, true);
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(again);
    ro?.observe(a);
    const w = a.closest(".qv-window");
    if (w) ro?.observe(w);
    if (popupRef.current) ro?.observe(popupRef.current);
    return () => {
      cancelAnimationFrame(frame);
      ro?.disconnect();
      window.removeEventListener("resize", again);
      window.removeEventListener("scroll", again, true);
    };
  }, [p.anchor, p.options, p.active, p.loading]);
  const active = p.options[p.active];
  const vars = pos ? { "--qv-combobox-list-limit": pos.listLimit + "px", "--qv-combobox-description-limit": pos.descriptionLimit + "px", "--qv-combobox-list-width": pos.width + "px" } : {};
  return createPortal(
    <div
      ref={popupRef}
      className={cx("qv-anchored-overlay qv-combobox-popup", pos?.far && "is-far", pos?.above && "is-above")}
      data-qv-overlay=""
      style={{ position: "fixed", left: pos?.left, top: pos?.top, bottom: pos?.bottom, maxHeight: pos?.maxHeight, visibility: pos ? "visible" : "hidden", zIndex: 1000, ...vars } as CSSProperties}
      onMouseDown={(e) => e.preventDefault()}
    >
      <div className="qv-combobox-list" role="listbox" id={p.id} ref={listRef}>
        {p.loading ? (
          <div className="qv-data-skeleton qv-combobox-skeleton" role="status" aria-label="불러오는 중">
            <span className="qv-data-skeleton-bar" />
            <span className="qv-data-skeleton-bar" />
            <span className="qv-data-skeleton-bar" />
          </div>
        ) : p.options.length === 0 ? (
          <div className="qv-combobox-empty">일치 없음</div>
        ) : (
          <OptionRows {...p} scrollRef={listRef} />
        )}
      </div>
      {active?.description ? (
        <div className="qv-combobox-description">
          <span className="qv-combobox-separator" aria-hidden="true" />
          {active.description}
        </div>
      ) : pos?.far && pos.descriptionLimit > 0 ? (
        <div className="qv-combobox-description is-empty" aria-hidden="true" />
      ) : null}
      <div ref={measureRef} className="qv-combobox-description qv-combobox-measure" aria-hidden="true" />
    </div>,
    document.body,
  );
}

/** The month calendar of the date popup. */
export function Calendar(p: { value: string | null; min: string | null; max: string | null; locale: string; onChoose: (v: string) => void; onEscape: () => void }) {
  const today = useMemo(() => {
    const d = new Date();
    return `${String(d.getFullYear()).padStart(4, "0")}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  }, []);
  const [focused, setFocused] = useState(() => clampDate(p.value && isDateValue(p.value) ? p.value : today, p.min, p.max));
  const grid = useRef<HTMLDivElement | null>(null);
  const moved = useRef(false);
  const [y, m] = splitDate(focused);
  const first = firstDayOfWeek(p.locale);
  const weeks = monthGrid(y, m, first);
  const headingId = useId();
  const monthName = new Intl.DateTimeFormat(p.locale, { year: "numeric", month: "long", timeZone: "UTC" }).format(new Date(Date.UTC(y, m - 1, 1)));
  const dayFmt = new Intl.DateTimeFormat(p.locale, { day: "numeric", timeZone: "UTC" });
  const fullFmt = new Intl.DateTimeFormat(p.locale, { dateStyle: "full", timeZone: "UTC" });
  const weekdayFmt = new Intl.DateTimeFormat(p.locale, { weekday: "short", timeZone: "UTC" });
  const allowed = (d: string) => (!p.min || d >= p.min) && (!p.max || d <= p.max);
  const prevEnd = addDays(`${splitDate(focused)[0].toString().padStart(4, "0")}-${String(m).padStart(2, "0")}-01`, -1);
  const nextStart = addMonths(`${String(y).padStart(4, "0")}-${String(m).padStart(2, "0")}-01`, 1);
  const toDate = (v: string) => {
    const [yy, mm, dd] = splitDate(v);
    const t = new Date(0);
    t.setUTCFullYear(yy, mm - 1, dd);
    return t;
  };
  useLayoutEffect(() => {
    if (!moved.current) return;
    grid.current?.querySelector<HTMLElement>(`[data-date="${focused}"]`)?.focus();
  }, [focused]);
  const move = (to: string) => {
    moved.current = true;
    setFocused(clampDate(to, p.min, p.max));
  };
  const onKey = (e: KeyboardEvent) => {
    const rtl = getComputedStyle(e.currentTarget).direction === "rtl";
    let to: string | null = null;
    switch (e.key) {
      case "Enter":
      case " ":
        e.preventDefault();
        if (allowed(focused)) p.onChoose(focused);
        return;
      case "ArrowLeft":
        to = addDays(focused, rtl ? 1 : -1);
        break;
      case "ArrowRight":
        to = addDays(focused, rtl ? -1 : 1);
        break;
      case "ArrowUp":
        to = addDays(focused, -7);
        break;
      case "ArrowDown":
        to = addDays(focused, 7);
        break;
      case "Home":
        to = addDays(focused, -((weekday(focused) - first + 7) % 7));
        break;
      case "End":
        to = addDays(focused, 6 - ((weekday(focused) - first + 7) % 7));
        break;
      case "PageUp":
        to = addMonths(focused, e.shiftKey ? -12 : -1);
        break;
      case "PageDown":
        to = addMonths(focused, e.shiftKey ? 12 : 1);
        break;
      case "Escape":
        e.preventDefault();
        p.onEscape();
        return;
      default:
        return;
    }
    e.preventDefault();
    move(to);
  };
  const headers = Array.from({ length: 7 }, (_, i) => weekdayFmt.format(new Date(Date.UTC(2023, 0, 1 + ((first + i) % 7)))));
  return (
    <div className="qv-calendar" onKeyDown={onKey}>
      <div className="qv-calendar-header">
        <button type="button" className="qv-icon-button" aria-label="이전 달" disabled={!!p.min && prevEnd < p.min} onClick={() => move(addMonths(focused, -1))}>
          <ChevronLeft size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
        </button>
        <div className="qv-calendar-heading" id={headingId} aria-live="polite">
          {monthName}
        </div>
        <button type="button" className="qv-icon-button" aria-label="다음 달" disabled={!!p.max && nextStart > p.max} onClick={() => move(addMonths(focused, 1))}>
          <ChevronRight size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
        </button>
      </div>
      <div role="grid" aria-labelledby={headingId} ref={grid} className="qv-calendar-grid">
        <div role="row" className="qv-calendar-row">
          {headers.map((h, i) => (
            <span key={i} role="columnheader" className="qv-calendar-weekday">
              {h}
            </span>
          ))}
        </div>
        {weeks.map((week, wi) => (
          <div role="row" key={wi} className="qv-calendar-row">
            {week.map((d, di) =>
              d === null ? (
                <span key={di} role="gridcell" className="qv-calendar-empty" />
              ) : (
                <span key={di} role="gridcell" aria-selected={d === p.value || undefined}>
                  <button
                    type="button"
                    data-date={d}
                    className={cx("qv-icon-button qv-calendar-day", d === p.value && "is-selected", d === today && "is-today")}
                    aria-label={fullFmt.format(toDate(d))}
                    aria-current={d === today ? "date" : undefined}
                    aria-pressed={d === p.value}
                    disabled={!allowed(d)}
                    tabIndex={d === focused ? 0 : -1}
                    onClick={() => p.onChoose(d)}
                  >
                    {dayFmt.format(toDate(d))}
                  </button>
                </span>
              ),
            )}
          </div>
        ))}
      </div>
    </div>
  );
}

function CalendarPopup(p: { anchor: HTMLElement; label: string; value: string | null; min: string | null; max: string | null; locale: string; onChoose: (v: string) => void; onClose: () => void }) {
  const ref = useRef<HTMLDivElement | null>(null);
  const r = p.anchor.getBoundingClientRect();
  useEffect(() => {
    ref.current?.querySelector<HTMLElement>(".qv-calendar-day[tabindex='0']")?.focus();
    const onDown = (e: PointerEvent) => {
      if (ref.current?.contains(e.target as Node) || p.anchor.contains(e.target as Node)) return;
      p.onClose();
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the popup lives for one anchor and focuses its day once; its owner's onClose is rebuilt each render
  }, []);
  return createPortal(
    <div
      ref={ref}
      className="qv-anchored-overlay qv-calendar-popup"
      role="dialog"
      aria-modal="true"
      aria-label={p.label}
      data-qv-overlay=""
      style={{ position: "fixed", left: r.left, top: r.bottom + 4, zIndex: 1000 }}
      onKeyDown={(e) => {
        if (e.key === "Tab") {
          const buttons = [...(ref.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])].filter((b) => b.tabIndex >= 0);
          if (buttons.length === 0) return;
          const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
          e.preventDefault();
          buttons[(i + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length].focus();
        }
      }}
    >
      <Calendar value={p.value} min={p.min} max={p.max} locale={p.locale} onChoose={p.onChoose} onEscape={p.onClose} />
    </div>,
    document.body,
  );
}

/** The value an input's text sends, by its kind. */
export function toEventValue(text: string, kind: string, codec: DateTimeCodec, bounds: { min: number | null; max: number | null; digits: number | null }): unknown {
  if (kind === "date") return isDateValue(text) ? text : codec.parseDate(text).value;
  if (kind === "time") return isTimeValue(text) ? text : codec.parseTime(text).value;
  if (kind === "number") return numberEventValue(text, bounds.min, bounds.max, bounds.digits);
  return text;
}

export function InputBlock({ block, pointer }: KindProps<"input">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const kind = ["number", "search", "date", "time"].includes(block.kind as string) ? (block.kind as string) : "text";
  const bound = useBinding(pointer + "/value", block.value);
  const label = useBinding(pointer + "/label", block.label);
  const placeholder = useBinding(pointer + "/placeholder", block.placeholder);
  const optionsB = useBinding(pointer + "/options", block.options);
  const minB = useBinding(pointer + "/min", block.min);
  const maxB = useBinding(pointer + "/max", block.max);
  const stepB = useBinding(pointer + "/step", block.step);
  const readOnlyB = useBinding(pointer + "/read_only", block.read_only);
  const disabledB = useBinding(pointer + "/disabled", block.disabled);
  const focusB = useBinding(pointer + "/focus", block.focus);
  const locale = useLocale();
  const codec = useMemo(() => dateTimeCodec(locale), [locale]);
  const readOnly = truthy(readOnlyB);
  const disabled = truthy(disabledB);
  const writable = !readOnly && !disabled;
  const isNumber = kind === "number";
  const isDateTime = kind === "date" || kind === "time";
  const digits = isObjectFormat(block.format) ? block.format.digits : null;
  const min = isNumber ? numOf(minB) : null;
  const max = isNumber ? numOf(maxB) : null;
  const step = isNumber ? numOf(stepB) ?? 1 : 1;
  const multiline = !isNumber && (block.multiline === true || (typeof block.rows === "number" && block.rows >= 2));
  const submitOnly = block.commit === "submit";
  // "blur" fields send what was typed when the person leaves the field (or an action collects it), never after a pause
  const onLeave = block.commit === "blur";
  const pauses = !submitOnly && !onLeave;
  const hasOptions = block.options !== undefined;
  const parsed = hasOptions && optionsB.status === "ready" ? parseInputOptions(optionsB.value) : null;
  const options = parsed && parsed.ok ? parsed.options : kind === "time" ? null : null;
  const optionsOnly = block.options_only === true && hasOptions;

  // date and time bounds
  const problems: CoreError[] = [];
  let dateMin: string | null = null;
  let dateMax: string | null = null;
  if (kind === "date") {
    for (const [name, b] of [["min", minB], ["max", maxB]] as const) {
      if (block[name] === undefined || b.status !== "ready" || b.value === null) continue;
      if (isDateValue(b.value)) name === "min" ? (dateMin = b.value) : (dateMax = b.value);
      else problems.push(buildError("SHELL_INPUT_DATE_BOUND_INVALID", { field: name }));
    }
  }
  let timeMin: string | null = null;
  let timeMax: string | null = null;
  let timeStep = 30;
  if (kind === "time") {
    for (const [name, b] of [["min", minB], ["max", maxB]] as const) {
      if (block[name] === undefined || b.status !== "ready" || b.value === null) continue;
      if (isTimeValue(b.value)) name === "min" ? (timeMin = b.value) : (timeMax = b.value);
      else problems.push(buildError("SHELL_INPUT_TIME_BOUND_INVALID", { field: name }));
    }
    if (block.step !== undefined && stepB.status === "ready") {
      const s = stepB.value;
      if (typeof s === "number" && Number.isInteger(s) && s > 0) timeStep = s;
      else problems.push(buildError("SHELL_INPUT_TIME_STEP_INVALID"));
    }
  }
  const timeOptions = useMemo<InputOption[] | null>(
    () => (kind === "time" ? timeSteps(timeStep, timeMin, timeMax).map((v, index) => ({ value: v, label: codec.formatTime(v), index, searchValue: v, searchLabel: codec.formatTime(v).toLowerCase() })) : null),
    [kind, timeStep, timeMin, timeMax, codec],
  );
  const listOptions = timeOptions ?? options;

  const display = (v: unknown): string => {
    if (v === null || v === undefined) return "";
    if (kind === "date") return isDateValue(v) ? codec.formatDate(v) : "";
    if (kind === "time") return isTimeValue(v) ? codec.formatTime(v) : "";
    if (isNumber && typeof v === "number" && digits !== null) return v.toFixed(digits);
    if (optionsOnly && options && typeof v === "string") return options.find((o) => o.value === v)?.label ?? v;
    return typeof v === "string" ? v : typeof v === "object" ? JSON.stringify(v) : String(v);
  };
  const boundValue = bound.status === "ready" ? bound.value : null;
  const boundText = display(boundValue);
  const toJson = (t: string) => toEventValue(t, kind, codec, { min, max, digits });
  const buffer = useInputValue<string>(boundText, pointer, { sendOnChange: false, resetOnFailure: false, syncOnSuccess: true, toJson, item: undefined });
  const text = buffer.value;
  const edited = useRef(false);
  // each edit of the person counts; an answer clears the edited mark only when nothing was edited since its send,
  // and a commit that already sent the current edit does not send it again (Tab commits, then the blur would)
  const edits = useRef(0);
  const committedEdit = useRef(-1);
  const sentEdit = useRef(-1);
  const markEdited = () => {
    edited.current = true;
    edits.current++;
  };
  const lastCommitted = useRef(boundText);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const field = useRef<HTMLInputElement | HTMLTextAreaElement | null>(null);
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [active, setActive] = useState(-1);
  const [calendar, setCalendar] = useState(false);
  const listId = useId();
  const composing = useRef(false);

  useEffect(() => {
    if (!edited.current) lastCommitted.current = boundText;
  }, [boundText]);

  const clearTimer = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const sendText = (t: string, shownText = t) => {
    clearTimer();
    if (block.on_change === undefined) {
      edited.current = false;
      return Promise.resolve(true);
    }
    lastCommitted.current = shownText;
    const edit = edits.current;
    sentEdit.current = edit;
    return buffer.send(t).then((ok) => {
      if (ok && edits.current === edit) edited.current = false;
      return ok;
    });
  };

  /** Commits the typed text; false when it was refused (and the last committed text is back). */
  const commit = (_submitting: boolean): boolean => {
    if (readOnly || !edited.current) return true;
    if ((isDateTime || (optionsOnly && options)) && committedEdit.current === edits.current) return true;
    if (isDateTime) {
      const p = kind === "date" ? codec.parseDate(text) : codec.parseTime(text);
      if (!p.valid) {
        buffer.change(lastCommitted.current);
        edited.current = false;
        return false;
      }
      const shown = kind === "date" ? codec.formatDate(p.value) : codec.formatTime(p.value);
      if (shown !== lastCommitted.current) {
        buffer.change(shown);
        committedEdit.current = edits.current;
        void sendText(shown);
      } else edited.current = false;
      return true;
    }
    if (optionsOnly && options) {
      const match = resolveOption(options, text);
      if (!match) {
        buffer.change(lastCommitted.current);
        edited.current = false;
        return false;
      }
      if (match.value !== boundValue) {
        buffer.change(display(match.value));
        committedEdit.current = edits.current;
        void sendText(match.value, display(match.value));
      } else {
        buffer.change(display(match.value));
        edited.current = false;
      }
      return true;
    }
    void sendText(text);
    return true;
  };

  // settle before an action runs
  const latest = useRef({ commit, text, sendText });
  latest.current = { commit, text, sendText };
  useEffect(
    () =>
      session.holdInput(() => {
        if (!edited.current) return true;
        if (kind === "text" && submitOnly) return true;
        if (isDateTime || optionsOnly) return latest.current.commit(false);
        if (timer.current || (onLeave && sentEdit.current !== edits.current)) return latest.current.sendText(latest.current.text);
        return true;
      }),
    [session, kind, submitOnly, onLeave, optionsOnly, isDateTime],
  );
  useEffect(() => clearTimer, []);
  // an agent's typing is sent at once instead of after the pause; the field, which the agent never
  // focused, then follows the bound value again as after leaving it
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    return registerInputSettler(el, async () => {
      if (timer.current || (onLeave && edited.current && sentEdit.current !== edits.current)) await sendText(latest.current.text);
      if (document.activeElement !== el && !edited.current) buffer.finish(false);
    });
  });

  // read-only or disabled: the edit is dropped
  useEffect(() => {
    if (!writable && edited.current) {
      clearTimer();
      edited.current = false;
      buffer.change(boundText);
      buffer.finish(true);
      setOpen(false);
      setCalendar(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs when the field stops being writable: the edit dropped is the one buffered at that moment
  }, [writable]);

  // a focus binding that turns true focuses and selects the field
  const focusValue = focusB.status === "ready" ? focusB.value : undefined;
  useEffect(() => {
    if (focusValue === undefined || focusValue === null || focusValue === false) return;
    const el = field.current;
    const activeEl = document.activeElement;
    if (!el || (activeEl && activeEl !== document.body && activeEl !== el && (activeEl instanceof HTMLInputElement || activeEl instanceof HTMLTextAreaElement))) return;
    el.focus();
    el.select();
  }, [focusValue]);

  // opening a list shows every option with the chosen one active
  const openList = () => {
    if (!listOptions) return;
    setFilter("");
    setActive(listOptions.findIndex((o) => o.value === boundValue));
    setOpen(true);
  };
  // whether the press that may focus the field came from a pointer, and whether the list was open at that press
  const press = useRef<{ open: boolean } | null>(null);

  const change = (t: string) => {
    if (isNumber && !NUMBER_TEXT.test(t)) return;
    markEdited();
    buffer.change(t);
    clearTimer();
    if (listOptions) {
      setFilter(optionsOnly ? t.trim() : t);
      setActive(-1);
      if (writable) setOpen(true);
    }
    const parses = !isDateTime || (kind === "date" ? codec.parseDate(t).valid : codec.parseTime(t).valid);
    if (pauses && !optionsOnly && parses && !composing.current) timer.current = setTimeout(() => void sendText(t), DEBOUNCE_MS);
  };

  const choose = (o: InputOption) => {
    setOpen(false);
    if (optionsOnly && o.value === boundValue) {
      buffer.change(display(o.value));
      edited.current = false;
      return;
    }
    markEdited();
    const shown = kind === "time" ? o.label : optionsOnly ? o.label : o.value;
    buffer.change(shown);
    committedEdit.current = edits.current;
    void sendText(kind === "time" ? o.label : o.value, shown);
    // the text is selected in the field that has the focus; an agent's choice leaves the user's focus alone
    if (optionsOnly)
      requestAnimationFrame(() => {
        if (field.current && document.activeElement === field.current) field.current.select();
      });
  };

  // agents choose an option of the list by label or value, as a click on it would
  useEffect(() => {
    const el = field.current;
    if (!el || !listOptions) return;
    const choosable = writable && (timeOptions !== null || optionsB.status === "ready");
    return registerSelectEntries(
      el,
      listOptions.map((o) => ({ label: o.label, value: o.value, disabled: !choosable })),
      (index) => {
        const o = listOptions[index];
        if (!o || !choosable) return false;
        choose(o);
        return true;
      },
    );
  });

  // one step from the text shown; null when it changes nothing
  const shownText = useRef(text);
  shownText.current = text;
  const stepText = (count: number): string | null => {
    const from = shownText.current;
    const t = formatNumber(stepNumber(numberEventValue(from, min, max, digits), step, count, min, max, digits), digits);
    if (t === from) return null;
    markEdited();
    shownText.current = t;
    buffer.change(t);
    return t;
  };
  const stepBy = (count: number) => {
    if (!writable) return;
    const t = stepText(count);
    if (t === null) return;
    clearTimer();
    if (pauses) timer.current = setTimeout(() => void sendText(t), DEBOUNCE_MS);
  };

  // press and hold on a spin button: nothing is sent while held, the value goes 300 ms after the end
  const [spinning, setSpinning] = useState<1 | -1 | null>(null);
  const endSpin = useRef<() => void>(() => undefined);
  const spinPressed = useRef(false);
  const startSpin = (e: ReactPointerEvent<HTMLButtonElement>, count: 1 | -1) => {
    if (e.button !== 0 || !writable) return;
    e.preventDefault();
    endSpin.current();
    clearTimer();
    spinPressed.current = true;
    let changed = false;
    const stop = startSpinHold(() => {
      const t = stepText(count);
      if (t !== null) changed = true;
      return t !== null;
    });
    const button = e.currentTarget;
    try {
      button.setPointerCapture(e.pointerId);
    } catch {
      // a pointer that is already gone ends the hold at once below
    }
    const end = () => {
      stop();
      window.removeEventListener("pointerup", end, true);
      window.removeEventListener("pointercancel", end, true);
      window.removeEventListener("blur", end);
      document.removeEventListener("visibilitychange", onHidden);
      button.removeEventListener("lostpointercapture", end);
      endSpin.current = () => undefined;
      setSpinning(null);
      setTimeout(() => (spinPressed.current = false), 0);
      if (changed && !submitOnly) {
        clearTimer();
        timer.current = setTimeout(() => void sendText(shownText.current), DEBOUNCE_MS);
      }
    };
    const onHidden = () => document.hidden && end();
    window.addEventListener("pointerup", end, true);
    window.addEventListener("pointercancel", end, true);
    window.addEventListener("blur", end);
    document.addEventListener("visibilitychange", onHidden);
    button.addEventListener("lostpointercapture", end);
    endSpin.current = end;
    setSpinning(count);
  };
  const shown = useWindowShown(session);
  useEffect(() => {
    if (writable && shown) return;
    endSpin.current();
    // a list or calendar of a field that turned read-only, disabled or hidden closes, and stays closed
    setOpen(false);
    setCalendar(false);
  }, [writable, shown]);
  useEffect(() => () => endSpin.current(), []);
  const spinClick = (count: 1 | -1) => {
    if (spinPressed.current) return;
    stepBy(count);
  };

  const filtered = listOptions ? filterOptions(listOptions, filter) : [];
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (listOptions && writable) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        if (!open) {
          setFilter("");
          setOpen(true);
          const sel = listOptions.findIndex((o) => o.value === (kind === "time" ? boundValue : boundValue));
          setActive(sel >= 0 ? Math.max(0, Math.min(listOptions.length - 1, sel + (e.key === "ArrowDown" ? 1 : -1))) : e.key === "ArrowDown" ? 0 : listOptions.length - 1);
          return;
        }
        const n = filtered.length;
        if (n === 0) return;
        setActive((a) => (a < 0 ? (e.key === "ArrowDown" ? 0 : n - 1) : (a + (e.key === "ArrowDown" ? 1 : -1) + n) % n));
        return;
      }
      if (e.key === "Escape" && open) {
        e.preventDefault();
        e.stopPropagation();
        setOpen(false);
        if (optionsOnly) {
          buffer.change(lastCommitted.current);
          edited.current = false;
        }
        return;
      }
      if (e.key === "Enter" && open) {
        const pick = filtered[active] ?? (optionsOnly ? (filtered.length === 1 ? filtered[0] : resolveOption(listOptions, text.trim().toLowerCase())) : undefined);
        if (pick) {
          e.preventDefault();
          choose(pick);
          return;
        }
        setOpen(false);
      }
      if (e.key === "Tab" && open) {
        setOpen(false);
        commit(false);
      }
    }
    if (kind === "date" && e.altKey && e.key === "ArrowDown") {
      e.preventDefault();
      setCalendar(true);
      return;
    }
    if (isNumber) {
      const keys: Record<string, number> = { ArrowUp: 1, ArrowDown: -1, PageUp: 10, PageDown: -10 };
      if (e.key in keys) {
        e.preventDefault();
        stepBy(keys[e.key]);
        return;
      }
      if (e.key === "Home" && min !== null) {
        e.preventDefault();
        change(formatNumber(min, digits));
        return;
      }
      if (e.key === "End" && max !== null) {
        e.preventDefault();
        change(formatNumber(max, digits));
        return;
      }
    }
    if (e.key === "Enter" && (!multiline || e.ctrlKey)) {
      const normalised = isNumber && edited.current ? formatNumber(numberEventValue(text, min, max, digits), digits) : text;
      if (isNumber && normalised !== text) buffer.change(normalised);
      const cancels = isDateTime || submitOnly || block.on_submit !== undefined;
      if (cancels) {
        e.preventDefault();
        if (isNumber) markEdited();
        if (edited.current && !commitWith(normalised)) return;
      }
      if (block.on_submit !== undefined) {
        const mark = buffer.mark();
        void (async () => {
          await session.settleInput();
          const ok = await session.act(pointer + "/on_submit", toJson(normalised), undefined, undefined, undefined, { input: true });
          if (ok) buffer.adopt(mark);
        })();
      }
      return;
    }
    if (e.key === "Escape" && block.on_cancel !== undefined) {
      e.preventDefault();
      clearTimer();
      edited.current = false;
      buffer.change(boundText);
      buffer.finish(true);
      void session.act(pointer + "/on_cancel", null, undefined, undefined, undefined, { input: true });
    }
  };
  const commitWith = (t: string): boolean => {
    latest.current.text = t;
    if (t !== text) {
      markEdited();
      void sendText(t);
      return true;
    }
    return commit(true);
  };

  const onBlur = () => {
    endSpin.current();
    if (calendar) return;
    setOpen(false);
    if (isNumber && edited.current) {
      const t = formatNumber(numberEventValue(text, min, max, digits), digits);
      if (t !== text) {
        buffer.change(t);
        if (!submitOnly) void sendText(t);
        buffer.finish(false);
        return;
      }
    }
    if (submitOnly && !isDateTime && !optionsOnly) {
      buffer.finish(false);
      return;
    }
    if (edited.current || timer.current) commit(false);
    buffer.finish(!edited.current);
  };

  const lbl = block.label !== undefined ? str(label) ?? "" : undefined;
  const hiddenLabel = block.label_position === "hidden";
  const common = {
    ref: (el: HTMLInputElement | HTMLTextAreaElement | null) => {
      field.current = el;
    },
    className: "qv-text-input",
    value: text,
    placeholder: str(placeholder),
    readOnly,
    disabled,
    "aria-label": lbl !== undefined && hiddenLabel ? lbl : undefined,
    onKeyDown,
    onBlur,
    onPointerDown: () => {
      const mark = { open };
      press.current = mark;
      // a press that ends without a click on the field leaves nothing behind
      window.addEventListener("pointerup", () => setTimeout(() => press.current === mark && (press.current = null)), { once: true, capture: true });
    },
    onFocus: () => {
      const byPointer = press.current !== null;
      if (listOptions && writable) {
        openList();
        if (optionsOnly && !byPointer) field.current?.select();
      }
    },
    // a field that already has the focus (given to it when its window came up) opens its list on a click; the
    // trailing indicator of an options-only field closes an open list
    onClick: (e: React.MouseEvent<HTMLInputElement | HTMLTextAreaElement>) => {
      const wasOpen = press.current ? press.current.open : open;
      press.current = null;
      if (!listOptions || !writable) return;
      const el = e.currentTarget;
      if (optionsOnly && wasOpen) {
        const size = parseFloat(getComputedStyle(el).getPropertyValue("--qv-icon-button-size"));
        if (size > 0 && e.clientX >= el.getBoundingClientRect().right - size) {
          setOpen(false);
          return;
        }
      }
      if (!open) openList();
      if (optionsOnly)
        requestAnimationFrame(() => {
          if (document.activeElement === el && el.selectionStart === el.selectionEnd) el.select();
        });
    },
    onCompositionStart: () => (composing.current = true),
    onCompositionEnd: () => (composing.current = false),
  };
  const input = multiline ? (
    <textarea {...common} rows={typeof block.rows === "number" ? block.rows : undefined} onChange={(e) => change(e.target.value)} />
  ) : (
    <input
      {...common}
      type={kind === "search" ? "search" : "text"}
      inputMode={isNumber ? "decimal" : undefined}
      role={isNumber ? "spinbutton" : listOptions ? "combobox" : undefined}
      aria-valuemin={isNumber && min !== null ? min : undefined}
      aria-valuemax={isNumber && max !== null ? max : undefined}
      aria-valuenow={isNumber ? numberEventValue(text, min, max, digits) ?? undefined : undefined}
      aria-expanded={listOptions ? open : undefined}
      aria-controls={listOptions && open ? listId : undefined}
      aria-autocomplete={listOptions ? "list" : undefined}
      aria-activedescendant={open && active >= 0 ? listId + "-" + active : undefined}
      onChange={(e) => change(e.target.value)}
    />
  );
  const current = numberEventValue(text, min, max, digits);
  const adornments: ReactNode[] = [];
  if (kind === "search") adornments.push(<Search key="s" className="qv-data-input-search" size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />);
  const body = (
    <span className="qv-data-input-control">
      {adornments}
      {input}
      {kind === "search" && text !== "" && writable ? (
        <span className="qv-data-input-clear">
          <button
            type="button"
            className="qv-icon-button"
            aria-label="지우기"
            onClick={() => {
              markEdited();
              buffer.change("");
              void sendText("");
              setOpen(false);
              field.current?.focus();
            }}
          >
            <X size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
          </button>
        </span>
      ) : null}
      {kind === "date" ? (
        <span className="qv-data-input-clear">
          <button type="button" className="qv-icon-button" aria-label="날짜 선택" disabled={!writable} onMouseDown={(e) => e.preventDefault()} onClick={() => setCalendar((c) => !c)}>
            <CalendarIcon size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
          </button>
        </span>
      ) : null}
      {optionsOnly && kind !== "search" ? <ChevronDown className="qv-combobox-indicator" size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" /> : null}
      {isNumber && block.spin === true ? (
        <span className="qv-number-spin">
          <button
            type="button"
            tabIndex={-1}
            className="qv-icon-button"
            aria-label="늘리기"
            disabled={spinning !== 1 && (readOnly || disabled || (max !== null && current !== null && current >= max))}
            onPointerDown={(e) => startSpin(e, 1)}
            onClick={() => spinClick(1)}
          >
            <Plus size={ICON_SIZES.chrome} strokeWidth={1.5} aria-hidden="true" />
          </button>
          <button
            type="button"
            tabIndex={-1}
            className="qv-icon-button"
            aria-label="줄이기"
            disabled={spinning !== -1 && (readOnly || disabled || (min !== null && current !== null && current <= min))}
            onPointerDown={(e) => startSpin(e, -1)}
            onClick={() => spinClick(-1)}
          >
            <Minus size={ICON_SIZES.chrome} strokeWidth={1.5} aria-hidden="true" />
          </button>
        </span>
      ) : null}
    </span>
  );
  const root = cx(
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
  const below: ReactNode[] = [];
  if (hasOptions && optionsB.status !== "ready") below.push(<DataStateView key="o" value={optionsB} compact />);
  if (parsed && !parsed.ok) below.push(<ErrorNotice key="p" error={optionsError(parsed)} />);
  for (const [i, e] of problems.entries()) below.push(<ErrorNotice key={"b" + i} error={e} />);
  return (
    <div {...attrs} className={root} style={style}>
      {lbl !== undefined && !hiddenLabel ? (
        <label className={cx("qv-field qv-input-field", typeof block.label_position === "string" && block.label_position !== "inline" && "is-label-" + block.label_position)}>
          <span className="qv-field-label" data-qv-share-skip="">
            {lbl}
          </span>
          {body}
        </label>
      ) : (
        body
      )}
      {below}
      {open && listOptions && writable && shown ? (
        <ComboboxPopup
          anchor={field.current}
          options={filtered}
          loading={hasOptions && optionsB.status === "loading"}
          active={active}
          selectedValue={kind === "time" ? (typeof boundValue === "string" ? boundValue : null) : typeof boundValue === "string" ? boundValue : null}
          hideValue={kind === "time"}
          onChoose={choose}
          onHover={setActive}
          onAway={() => setOpen(false)}
          id={listId}
        />
      ) : null}
      {calendar && field.current ? (
        <CalendarPopup
          anchor={field.current.closest(".qv-data-input-control") as HTMLElement}
          label={lbl || "날짜 선택"}
          value={isDateValue(boundValue) ? boundValue : codec.parseDate(text).value}
          min={dateMin}
          max={dateMax}
          locale={locale}
          onChoose={(d) => {
            setCalendar(false);
            markEdited();
            buffer.change(codec.formatDate(d));
            void sendText(codec.formatDate(d));
            field.current?.focus();
          }}
          onClose={() => {
            setCalendar(false);
            field.current?.focus();
          }}
        />
      ) : null}
    </div>
  );
}

function isObjectFormat(f: unknown): f is { kind: "decimal"; digits: number } {
  return typeof f === "object" && f !== null && (f as { kind?: unknown }).kind === "decimal" && Number.isInteger((f as { digits?: unknown }).digits) && (f as { digits: number }).digits >= 0 && (f as { digits: number }).digits <= 20;
}

const multilineInput = (block: RawBlock) => block.multiline === true || (typeof block.rows === "number" && block.rows >= 2);

export const INPUT_KIND: BlockKind<"input"> = { type: "input", component: InputBlock, label: "입력", folds: { textarea: (block) => ({ ...block, type: "input", multiline: true }) }, multiline: multilineInput, controlLike: (block) => !multilineInput(block) };
