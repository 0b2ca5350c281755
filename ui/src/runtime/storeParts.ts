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

/** The records one store holds, one per kind. */
export class StoreParts {
  private readonly held = new Map<StorePart<unknown>, unknown>();

  get<T>(part: StorePart<T>): T {
    if (!this.held.has(part)) this.held.set(part, part.make());
    return this.held.get(part) as T;
  }
}

/** Anything that may hold store parts (a page store; a stand-in store without them gets its own). */
export interface PartHolder {
  readonly parts?: StoreParts;
}

const standIns = new WeakMap<object, StoreParts>();

/** The store's record of that kind. */
export function partOf<T>(store: PartHolder, part: StorePart<T>): T {
  let parts = store.parts;
  if (!parts) {
    parts = standIns.get(store);
    if (!parts) standIns.set(store, (parts = new StoreParts()));
  }
  return parts.get(part);
}
