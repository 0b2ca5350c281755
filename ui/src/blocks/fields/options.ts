// Option lists of input fields: parsed from the bound value, with the reason when they cannot be used.
import { buildError, type CoreError } from "../../runtime/errors";

export interface InputOption {
  value: string;
  label: string;
  description?: string;
  index: number;
  searchValue: string;
  searchLabel: string;
}

export type ParsedOptions =
  | { ok: true; options: InputOption[] }
  | { ok: false; reason: "ARRAY_INVALID" | "ITEM_INVALID" | "KEY_MISSING" | "KEY_NOT_STRING"; index: number; key: string; received: string };

function received(v: unknown): string {
  if (v === undefined) return "undefined";
  return (JSON.stringify(v) ?? "undefined").slice(0, 120);
}

export function parseInputOptions(value: unknown): ParsedOptions {
  if (!Array.isArray(value)) return { ok: false, reason: "ARRAY_INVALID", index: 1, key: "", received: received(value) };
  const options: InputOption[] = [];
  for (let i = 0; i < value.length; i++) {
    const item = value[i];
    let v: unknown;
    let l: unknown;
    let d: unknown;
    if (typeof item === "string") v = l = item;
    else if (typeof item === "object" && item !== null && !Array.isArray(item)) {
      const o = item as Record<string, unknown>;
      for (const key of ["value", "label"]) if (!(key in o)) return { ok: false, reason: "KEY_MISSING", index: i + 1, key, received: received(item) };
      for (const key of ["value", "label", "description"]) {
        if (key === "description" && !(key in o)) continue;
        if (typeof o[key] !== "string") return { ok: false, reason: "KEY_NOT_STRING", index: i + 1, key, received: received(o[key]) };
      }
      v = o.value;
      l = o.label;
      d = o.description;
    } else return { ok: false, reason: "ITEM_INVALID", index: i + 1, key: "", received: received(item) };
    options.push({
      value: v as string,
      label: l as string,
      description: d as string | undefined,
      index: i,
      searchValue: (v as string).toLowerCase(),
      searchLabel: (l as string).toLowerCase(),
    });
  }
  return { ok: true, options };
}

export function optionsError(p: Extract<ParsedOptions, { ok: false }>): CoreError {
  const index = String(p.index);
  switch (p.reason) {
    case "ARRAY_INVALID":
      return buildError("SHELL_INPUT_OPTIONS_ARRAY_INVALID", { received: p.received });
    case "ITEM_INVALID":
      return buildError("SHELL_INPUT_OPTIONS_ITEM_INVALID", { index, received: p.received });
    case "KEY_MISSING":
      return buildError("SHELL_INPUT_OPTIONS_KEY_MISSING", { index, key: p.key });
    default:
      return buildError("SHELL_INPUT_OPTIONS_KEY_NOT_STRING", { index, key: p.key, received: p.received });
  }
}

export function filterOptions(options: InputOption[], text: string): InputOption[] {
  if (text === "") return options;
  const t = text.toLowerCase();
  return options.filter((o) => o.searchValue.includes(t) || o.searchLabel.includes(t));
}

/** The option a typed text names: its exact value, else a value or label equal ignoring case and blanks. */
export function resolveOption(options: InputOption[], text: string): InputOption | null {
  const exact = options.find((o) => o.value === text);
  if (exact) return exact;
  const t = text.trim().toLowerCase();
  return options.find((o) => o.searchValue.trim() === t || o.searchLabel.trim() === t) ?? null;
}
