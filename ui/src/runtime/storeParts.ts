// Page state that belongs to one store: what the page's parts hold per window, per session or for the
// whole page (senders the shell root installs, open document sessions, named places) lives in a record
// of the store, made on first use, so two stores in one page never share it.

/** One kind of record a store holds, with how it is made. */
export interface StorePart<T> {
  readonly name: string;
  readonly make: () => T;
}

export function storePart<T>(name: string, make: () => T): StorePart<T> {
  return { name, make };
}

/** Anything a store's records hang off: the page store, or any object standing in for one. */
export type PartHolder = object;

const held = new WeakMap<PartHolder, Map<StorePart<unknown>, unknown>>();

/** The store's record of that kind, made on first use. */
export function partOf<T>(store: PartHolder, part: StorePart<T>): T {
  let parts = held.get(store);
  if (!parts) held.set(store, (parts = new Map()));
  if (!parts.has(part)) parts.set(part, part.make());
  return parts.get(part) as T;
}
