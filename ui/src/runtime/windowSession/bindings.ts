// How a window's blocks read their values: a slot as written is a literal or a reference (window state,
// client output, expression, message, repeat item), resolved here or read from the values the core sent.
import { buildError, type CoreError } from "../errors";
import { isObject, type AppDefinition, type JsonObject, type WindowState } from "../types";

export type BindingValue =
  | { status: "ready"; value: unknown }
  | { status: "loading" }
  | { status: "failed"; message: string; id?: string; retry?: string[]; details?: string[] }
  | { status: "login_required"; permission: string };

export const LOADING: BindingValue = Object.freeze({ status: "loading" }) as BindingValue;

export interface RepeatScope {
  item: unknown;
  parent_item?: unknown;
  key?: string | number;
  index: number;
  instance: string;
  /** Where a repeat row came from, so an action can find it again in the current data. */
  locator?: RepeatLocator;
  parentScope?: RepeatScope;
}

export interface RepeatLocator {
  pointer: string;
  items: unknown;
  keyField: string;
}

export type BindingKind = "literal" | "state" | "client" | "expr" | "message" | "message_item" | "item" | "parent_item";

const SINGLE_KEY_KINDS = new Set(["state", "client", "expr", "message", "item", "parent_item"]);

/** What a value slot as written is: a literal, or a reference of one kind with its key or path. */
export function classifyBinding(slot: unknown): { kind: BindingKind; key?: string } {
  if (!isObject(slot)) return { kind: "literal" };
  const keys = Object.keys(slot);
  if (keys.length !== 1) return { kind: "literal" };
  const [name] = keys;
  const inner = slot[name];
  if (name === "message" && isObject(inner)) {
    const innerKeys = Object.keys(inner);
    if (innerKeys.length === 1 && innerKeys[0] === "item" && typeof inner.item === "string") {
      return { kind: "message_item", key: inner.item };
    }
  }
  if (SINGLE_KEY_KINDS.has(name) && typeof inner === "string") return { kind: name as BindingKind, key: inner };
  return { kind: "literal" };
}

/** The value at a dot path of an item; null as soon as a step is not an object or the end is missing. */
export function readItemPath(item: unknown, path: string): unknown {
  let current: unknown = item;
  for (const step of path.split(".")) {
    if (!isObject(current)) return null;
    if (!Object.prototype.hasOwnProperty.call(current, step)) return null;
    current = current[step];
  }
  return current === undefined ? null : current;
}

function localeTables(definition: AppDefinition, windowState: WindowState) {
  const locale = isObject(definition.locale) ? definition.locale : null;
  const stateKey = locale ? locale.state : null;
  const initialState = isObject(definition.state) ? definition.state : {};
  const initial = stateKey && typeof initialState[stateKey] === "string" ? (initialState[stateKey] as string) : null;
  const current = stateKey && typeof windowState[stateKey] === "string" ? (windowState[stateKey] as string) : initial;
  const messages = isObject(definition.messages) ? definition.messages : {};
  const table = (name: string | null) => (name && isObject(messages[name]) ? (messages[name] as Record<string, unknown>) : null);
  return { current, initial, tables: [table(current), table(initial)] };
}

function translate(definition: AppDefinition, windowState: WindowState, key: string): { text: string | null; locale: string } {
  const { current, initial, tables } = localeTables(definition, windowState);
  for (const table of tables) {
    if (table && typeof table[key] === "string") return { text: table[key] as string, locale: current ?? initial ?? "알 수 없음" };
  }
  return { text: null, locale: current ?? initial ?? "알 수 없음" };
}

function failedWith(error: CoreError, details: string[]): BindingValue {
  return { status: "failed", message: error.message, id: error.id, retry: [], details };
}

export interface BindingInputs {
  pointer: string;
  slot: unknown;
  definition: AppDefinition;
  windowState: WindowState;
  scope: RepeatScope | null;
  getValue: (key: string) => BindingValue;
}

/** The value of one slot in a window; literals and scope reads are resolved here, the rest comes from the core. */
export function resolveBinding(p: BindingInputs): BindingValue {
  const { kind, key } = classifyBinding(p.slot);
  switch (kind) {
    case "literal":
      return { status: "ready", value: p.slot };
    case "state":
      return { status: "ready", value: Object.prototype.hasOwnProperty.call(p.windowState, key!) ? p.windowState[key!] : null };
    case "client":
      return p.getValue("@client/" + key);
    case "expr":
      return p.getValue(p.pointer);
    case "item":
      return { status: "ready", value: readItemPath(p.scope?.item, key!) };
    case "parent_item":
      return { status: "ready", value: readItemPath(p.scope?.parent_item, key!) };
    case "message": {
      const found = translate(p.definition, p.windowState, key!);
      if (found.text !== null) return { status: "ready", value: found.text };
      return failedWith(buildError("SHELL_MESSAGE_KEY_NOT_FOUND", { locale: found.locale, key: key! }), [
        "pointer: " + p.pointer,
        "item_path: 고정 키",
        "key: " + key,
        "locale: " + found.locale,
      ]);
    }
    case "message_item": {
      const itemKey = readItemPath(p.scope?.item, key!);
      const { current, initial } = localeTables(p.definition, p.windowState);
      const locale = current ?? initial ?? "알 수 없음";
      const details = [
        "pointer: " + p.pointer,
        "item_path: " + key,
        "item_key: " + (p.scope?.key === undefined ? "없음" : String(p.scope.key)),
        "locale: " + locale,
      ];
      if (itemKey === null) return failedWith(buildError("SHELL_MESSAGE_ITEM_KEY_MISSING", { path: key! }), [...details, "key: 없음"]);
      if (typeof itemKey !== "string") {
        return failedWith(buildError("SHELL_MESSAGE_ITEM_KEY_NOT_STRING", { path: key! }), [...details, "key: " + JSON.stringify(itemKey)]);
      }
      const found = translate(p.definition, p.windowState, itemKey);
      if (found.text !== null) return { status: "ready", value: found.text };
      return failedWith(buildError("SHELL_MESSAGE_KEY_NOT_FOUND", { locale: found.locale, key: itemKey }), [...details, "key: " + itemKey]);
    }
  }
}

/** The object a pointer names inside a definition, or undefined. */
export function atPointer(root: unknown, pointer: string): unknown {
  if (pointer === "") return root;
  let current: unknown = root;
  for (const raw of pointer.split("/").slice(1)) {
    const step = raw.replace(/~1/g, "/").replace(/~0/g, "~");
    if (Array.isArray(current)) current = current[Number(step)];
    else if (isObject(current)) current = current[step];
    else return undefined;
  }
  return current;
}
