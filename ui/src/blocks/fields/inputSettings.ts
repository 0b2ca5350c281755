// What an input block's attributes and bindings make of the field: its kind, whether it takes edits, when it
// sends, its number, date and time bounds (with the errors of bounds that are not usable), its option list,
// and how a value of the app is shown as text.
import { useMemo } from "react";
import { buildError, type CoreError } from "../../runtime/errors";
import { isObject } from "../../runtime/types";
import { useBinding, useWindowData, type BindingValue } from "../../runtime/windowData";
import type { RawBlock } from "../block";
import { dateTimeCodec, isDateValue, isTimeValue, timeSteps, type DateTimeCodec } from "./dateTime";
import { numberEventValue } from "./numbers";
import { parseInputOptions, type InputOption } from "./options";

export const str = (v: BindingValue) => (v.status === "ready" && typeof v.value === "string" ? v.value : undefined);
const numOf = (v: BindingValue) => (v.status === "ready" && typeof v.value === "number" && Number.isFinite(v.value) ? v.value : null);
const truthy = (v: BindingValue) => v.status === "ready" && v.value === true;

/**
 * The page's language: the browser's when it is a language tag, else Korean. A webview started under the C
 * locale reports "C", which no formatter takes.
 */
function languageTag(text: string): string | null {
  try {
    return text ? (Intl.getCanonicalLocales(text)[0] ?? null) : null;
  } catch {
    return null; // not a language tag
  }
}

function pageLocale(): string {
  return languageTag(typeof navigator !== "undefined" ? navigator.language : "") ?? "ko-KR";
}

/** The app's language: the window-state key that the definition's `locale` names, when it holds a language tag,
 * else the page's. */
function useLocale(pointer: string): string {
  const { definition } = useWindowData();
  const key = isObject(definition.locale) ? definition.locale.state : null;
  const value = useBinding(pointer + "/locale", key ? { state: key } : null);
  const app = value.status === "ready" && typeof value.value === "string" ? languageTag(value.value) : null;
  return app ?? pageLocale();
}

function isObjectFormat(f: unknown): f is { kind: "decimal"; digits: number } {
  return typeof f === "object" && f !== null && (f as { kind?: unknown }).kind === "decimal" && Number.isInteger((f as { digits?: unknown }).digits) && (f as { digits: number }).digits >= 0 && (f as { digits: number }).digits <= 20;
}

/** The value an input's text sends, by its kind. */
export function toEventValue(text: string, kind: string, codec: DateTimeCodec, bounds: { min: number | null; max: number | null; digits: number | null }): unknown {
  if (kind === "date") return isDateValue(text) ? text : codec.parseDate(text).value;
  if (kind === "time") return isTimeValue(text) ? text : codec.parseTime(text).value;
  if (kind === "number") return numberEventValue(text, bounds.min, bounds.max, bounds.digits);
  return text;
}

/** The date or time bounds of a field, each kept only when it is a value of the field's kind. */
function timeBounds(block: RawBlock, kind: string, minB: BindingValue, maxB: BindingValue, stepB: BindingValue) {
  const problems: CoreError[] = [];
  const dates = { min: null as string | null, max: null as string | null };
  const times = { min: null as string | null, max: null as string | null, step: 30 };
  if (kind === "date") {
    for (const [name, b] of [["min", minB], ["max", maxB]] as const) {
      if (block[name] === undefined || b.status !== "ready" || b.value === null) continue;
      if (isDateValue(b.value)) dates[name] = b.value;
      else problems.push(buildError("SHELL_INPUT_DATE_BOUND_INVALID", { field: name }));
    }
  }
  if (kind === "time") {
    for (const [name, b] of [["min", minB], ["max", maxB]] as const) {
      if (block[name] === undefined || b.status !== "ready" || b.value === null) continue;
      if (isTimeValue(b.value)) times[name] = b.value;
      else problems.push(buildError("SHELL_INPUT_TIME_BOUND_INVALID", { field: name }));
    }
    if (block.step !== undefined && stepB.status === "ready") {
      const s = stepB.value;
      if (typeof s === "number" && Number.isInteger(s) && s > 0) times.step = s;
      else problems.push(buildError("SHELL_INPUT_TIME_STEP_INVALID"));
    }
  }
  return { problems, dates, times };
}

export type InputSettings = ReturnType<typeof useInputSettings>;

export function useInputSettings(block: RawBlock, pointer: string) {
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
  const locale = useLocale(pointer);
  const codec = useMemo(() => dateTimeCodec(locale), [locale]);
  const readOnly = truthy(readOnlyB);
  const disabled = truthy(disabledB);
  const isNumber = kind === "number";
  const digits = isObjectFormat(block.format) ? block.format.digits : null;
  const min = isNumber ? numOf(minB) : null;
  const max = isNumber ? numOf(maxB) : null;
  const submitOnly = block.commit === "submit";
  // "blur" fields send what was typed when the person leaves the field (or an action collects it), never after a pause
  const onLeave = block.commit === "blur";
  const hasOptions = block.options !== undefined;
  const parsed = hasOptions && optionsB.status === "ready" ? parseInputOptions(optionsB.value) : null;
  const options = parsed && parsed.ok ? parsed.options : null;
  const optionsOnly = block.options_only === true && hasOptions;
  const { problems, dates, times } = timeBounds(block, kind, minB, maxB, stepB);
  const timeOptions = useMemo<InputOption[] | null>(
    () => (kind === "time" ? timeSteps(times.step, times.min, times.max).map((v, index) => ({ value: v, label: codec.formatTime(v), index, searchValue: v, searchLabel: codec.formatTime(v).toLowerCase() })) : null),
    [kind, times.step, times.min, times.max, codec],
  );

  const display = (v: unknown): string => {
    if (v === null || v === undefined) return "";
    if (kind === "date") return isDateValue(v) ? codec.formatDate(v) : "";
    if (kind === "time") return isTimeValue(v) ? codec.formatTime(v) : "";
    if (isNumber && typeof v === "number" && digits !== null) return v.toFixed(digits);
    if (optionsOnly && options && typeof v === "string") return options.find((o) => o.value === v)?.label ?? v;
    return typeof v === "string" ? v : typeof v === "object" ? JSON.stringify(v) : String(v);
  };
  const boundValue = bound.status === "ready" ? bound.value : null;
  return {
    kind,
    label,
    placeholder,
    optionsB,
    focusValue: focusB.status === "ready" ? focusB.value : undefined,
    locale,
    codec,
    readOnly,
    disabled,
    writable: !readOnly && !disabled,
    isNumber,
    isDateTime: kind === "date" || kind === "time",
    digits,
    min,
    max,
    step: isNumber ? numOf(stepB) ?? 1 : 1,
    multiline: !isNumber && (block.multiline === true || (typeof block.rows === "number" && block.rows >= 2)),
    submitOnly,
    onLeave,
    pauses: !submitOnly && !onLeave,
    hasOptions,
    parsed,
    options,
    optionsOnly,
    problems,
    dateMin: dates.min,
    dateMax: dates.max,
    timeOptions,
    listOptions: timeOptions ?? options,
    display,
    boundValue,
    boundText: display(boundValue),
    toJson: (t: string) => toEventValue(t, kind, codec, { min, max, digits }),
  };
}
