// The items of a list value that can be shown.
import { isObject } from "../../runtime/types";

interface ListItem {
  key: string;
  title: string;
  subtitle?: string;
  meta?: string;
  raw: Record<string, unknown>;
}

/** The items of a list value that can be shown: objects with a text key and a text title. */
export function listItems(value: unknown): ListItem[] {
  const items = value === null || value === undefined ? [] : Array.isArray(value) ? value : [value];
  const out: ListItem[] = [];
  for (const item of items) {
    if (!isObject(item) || typeof item.key !== "string" || typeof item.title !== "string") continue;
    out.push({
      key: item.key,
      title: item.title,
      subtitle: typeof item.subtitle === "string" ? item.subtitle : undefined,
      meta: typeof item.meta === "string" ? item.meta : undefined,
      raw: item,
    });
  }
  return out;
}
