// Before an action of a repeat row runs, the row is found again in the window's current data: the action
// then acts on the item as it is now, and a row whose item went away does not act at all.
import { buildError } from "../errors";
import { isObject } from "../types";
import type { RepeatScope } from "./bindings";

type Resolve<F> = (pointer: string, slot: unknown, scope: RepeatScope | null, fresh: F) => { status: string; value?: unknown };

/** Whether a scope (or one of the scopes around it) came from a repeat that can find its row again. */
export function scopeHasLocator(scope: RepeatScope | null | undefined): boolean {
  for (let s = scope; s; s = s.parentScope) if (s.locator) return true;
  return false;
}

/**
 * The scope as it stands in the fresh data, outer scopes first. A repeat row is looked up by its key in the
 * repeat's items; when those are not ready the row stays as it was; when the key is gone the action is refused.
 */
export function rescope<F>(scope: RepeatScope, fresh: F, resolve: Resolve<F>): RepeatScope {
  const parent = scope.parentScope ? rescope(scope.parentScope, fresh, resolve) : undefined;
  const locator = scope.locator;
  if (!locator) {
    if (parent === scope.parentScope) return scope;
    return { ...copyOf(scope), parent_item: parent?.item, parentScope: parent };
  }
  const items = resolve(locator.pointer + "/items", locator.items, parent ?? null, fresh);
  if (items.status !== "ready") return scope;
  const list = items.value === null || items.value === undefined ? [] : Array.isArray(items.value) ? items.value : [items.value];
  const key = scope.key;
  const index = list.findIndex((entry) => {
    if (!isObject(entry)) return false;
    const own = entry[locator.keyField];
    return (typeof own === "string" || typeof own === "number") && own === key;
  });
  if (index < 0) {
    const refused = buildError("SHELL_ACTION_ITEM_REMOVED");
    refused.details = ["repeat: " + locator.pointer, "key: " + String(key)];
    throw refused;
  }
  return { item: list[index], parent_item: parent?.item, key, index, instance: scope.instance, locator, parentScope: parent };
}

function copyOf(scope: RepeatScope): RepeatScope {
  return { item: scope.item, parent_item: scope.parent_item, key: scope.key, index: scope.index, instance: scope.instance, locator: scope.locator, parentScope: scope.parentScope };
}

/** The scope an action of a block inside a repeat gets when its caller names none: the row itself, or for an
 * item of a collection inside the row, a scope of that item under the row. */
export function scopeForAction(current: RepeatScope, item: unknown): RepeatScope {
  if (item === undefined) return current;
  const own = isObject(item) ? item.key : undefined;
  return {
    item,
    parent_item: current.item,
    key: typeof own === "string" || typeof own === "number" ? own : current.key,
    index: 0,
    instance: current.instance,
    parentScope: current,
  };
}
