// What a file tree knows of its folders: which are open, their listings, which are being listed, their errors
// and which are stale (to list again when the window is shown). A reducer, so every change to it is one step
// that can be tried on its own; the hook beside it asks the source and follows the core's events.
import { useCallback, useEffect, useEffectEvent, useReducer, useRef } from "react";
import { toCoreError, type CoreError } from "../../runtime/errors";
import { useStoreSelector, useWindowShown, type PageStore } from "../../runtime/store";
import type { CoreEvent } from "../../runtime/types";
import { linkKeyOf } from "../../runtime/windowData";
import { parentOf, type FileEntry, type FileSource } from "./fileSource";

export interface Listings {
  expanded: ReadonlySet<string>;
  listings: ReadonlyMap<string, FileEntry[]>;
  loading: ReadonlySet<string>;
  errors: ReadonlyMap<string, CoreError>;
  stale: ReadonlySet<string>;
}

export type ListingsAction =
  | { type: "reset" }
  | { type: "expand"; dirs: string[] }
  | { type: "collapse"; dir: string }
  | { type: "listing"; dir: string }
  | { type: "listed"; dir: string; entries: FileEntry[] }
  | { type: "failed"; dir: string; error: CoreError }
  | { type: "stale"; dirs: string[] }
  | { type: "moved"; from: string; to: string };

export const emptyListings = (): Listings => ({ expanded: new Set([""]), listings: new Map(), loading: new Set(), errors: new Map(), stale: new Set() });

/** `path` under a moved `from` with the `to` prefix, or null when it is not under it. */
export function movedPath(path: string, from: string, to: string): string | null {
  return path === from ? to : path.startsWith(from + "/") ? to + path.slice(from.length) : null;
}

const without = <T>(set: ReadonlySet<T>, v: T) => {
  const n = new Set(set);
  n.delete(v);
  return n;
};
const withoutKey = <K, V>(map: ReadonlyMap<K, V>, k: K) => {
  const n = new Map(map);
  n.delete(k);
  return n;
};

export function listingsReducer(s: Listings, a: ListingsAction): Listings {
  switch (a.type) {
    case "reset":
      return emptyListings();
    case "expand":
      return a.dirs.every((d) => s.expanded.has(d)) ? s : { ...s, expanded: new Set([...s.expanded, ...a.dirs]) };
    case "collapse":
      return { ...s, expanded: without(s.expanded, a.dir) };
    case "listing":
      return { ...s, loading: new Set(s.loading).add(a.dir), errors: withoutKey(s.errors, a.dir), stale: without(s.stale, a.dir) };
    case "listed":
      return { ...s, listings: new Map(s.listings).set(a.dir, a.entries), loading: without(s.loading, a.dir) };
    case "failed":
      return { ...s, errors: new Map(s.errors).set(a.dir, a.error), loading: without(s.loading, a.dir) };
    case "stale":
      return { ...s, stale: new Set([...s.stale, ...a.dirs]) };
    case "moved": {
      // a moved folder keeps its expansion, its listings (whose entries name their new paths, so choosing one
      // never writes a gone path) and its stale marks
      const move = (d: string) => movedPath(d, a.from, a.to) ?? d;
      const carry = (e: FileEntry) => {
        const path = movedPath(e.path, a.from, a.to);
        return path === null ? e : { ...e, path };
      };
      const listings = new Map<string, FileEntry[]>();
      for (const [d, v] of s.listings) {
        const dir = movedPath(d, a.from, a.to);
        listings.set(dir ?? d, dir === null ? v : v.map(carry));
      }
      return { ...s, expanded: new Set([...s.expanded].map(move)), listings, stale: new Set([...s.stale].map(move)) };
    }
  }
}

/** The selected path after a folder change: moved along, or null when it lay under a deleted path. */
export function selectedAfterChanges(selected: string | null, changes: ReadonlyArray<{ from?: string; to?: string }>): string | null {
  let out = selected;
  for (const c of changes) {
    if (c.from === undefined || out === null) continue;
    if (c.to !== undefined) out = movedPath(out, c.from, c.to) ?? out;
    else if (out === c.from || out.startsWith(c.from + "/")) out = null;
  }
  return out;
}

export interface ListingsOptions {
  store: PageStore;
  windowId: string;
  source: FileSource | null;
  mode: "files" | "folders";
  selectedPath: string | null;
  onSelectedMoved?: (path: string | null) => void;
}

/** The listings of a tree over its source, kept in step with the core's changes and the window being shown. */
export function useFileListings(o: ListingsOptions) {
  const { store, source } = o;
  const [state, dispatch] = useReducer(listingsReducer, undefined, emptyListings);
  const stateRef = useRef(state);
  stateRef.current = state;
  const generation = useRef(0);
  const shown = useWindowShown({ store, windowId: o.windowId });
  const shownRef = useRef(shown);
  const identity = source ? source.identity + "|" + source.rootPath : "";

  const list = useCallback(
    async (dir: string) => {
      if (!source) return;
      const gen = generation.current;
      dispatch({ type: "listing", dir });
      try {
        const entries = await source.list(dir);
        if (gen === generation.current) dispatch({ type: "listed", dir, entries });
      } catch (error) {
        if (gen === generation.current) dispatch({ type: "failed", dir, error: toCoreError(error) });
      }
    },
    [source],
  );

  // a new source or root starts over (identity is made of both), not a source object rebuilt over the same ones
  const startOver = useEffectEvent(() => {
    generation.current++;
    dispatch({ type: "reset" });
    if (source) void list("");
  });
  useEffect(() => startOver(), [identity]);

  // folders mode: open the way to the selected folder
  useEffect(() => {
    if (o.mode !== "folders" || !o.selectedPath || !source) return;
    const steps = o.selectedPath.split("/");
    const dirs = [""];
    for (let i = 1; i < steps.length; i++) dirs.push(steps.slice(0, i).join("/"));
    dispatch({ type: "expand", dirs });
    void (async () => {
      for (const d of dirs) if (!stateRef.current.listings.has(d)) await list(d);
    })();
  }, [o.mode, o.selectedPath, source, list]);

  const refreshExpanded = useCallback(() => {
    const s = stateRef.current;
    for (const d of s.expanded) if (s.listings.has(d) || d === "") void list(d);
  }, [list]);

  useEffect(() => {
    if (shown && !shownRef.current) refreshExpanded();
    shownRef.current = shown;
  }, [shown, refreshExpanded]);

  useEffect(() => {
    const onFocus = () => {
      if (shownRef.current) refreshExpanded();
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [refreshExpanded]);

  /** Lists a folder again now when it is open and the window shown, else marks it stale. */
  const relist = useCallback(
    (dirs: string[]) => {
      const open = shownRef.current ? dirs.filter((d) => stateRef.current.expanded.has(d)) : [];
      const later = dirs.filter((d) => !open.includes(d));
      if (later.length) dispatch({ type: "stale", dirs: later });
      for (const d of open) void list(d);
    },
    [list],
  );

  const toggle = useCallback(
    (dir: string) => {
      const s = stateRef.current;
      if (s.expanded.has(dir)) return dispatch({ type: "collapse", dir });
      dispatch({ type: "expand", dirs: [dir] });
      if (!s.listings.has(dir) || s.stale.has(dir)) void list(dir);
    },
    [list],
  );

  /** Opens the root and every folder down to `path` (itself included), listing those missing or stale. */
  const prepare = useCallback(
    async (path: string) => {
      const dirs = [""];
      const steps = path === "" ? [] : path.split("/");
      for (let i = 1; i <= steps.length; i++) dirs.push(steps.slice(0, i).join("/"));
      dispatch({ type: "expand", dirs });
      const s = stateRef.current;
      await Promise.all(dirs.filter((d) => !s.listings.has(d) || s.stale.has(d)).map((d) => list(d)));
    },
    [list],
  );

  const events = useRef<(e: CoreEvent) => void>(() => undefined);
  events.current = (event) => {
    if (event.event === "files.changed") {
      const changes = event.changes.map((c) => ({ from: c.from ?? undefined, to: c.to ?? undefined }));
      const selected = selectedAfterChanges(o.selectedPath, changes);
      if (selected !== o.selectedPath) o.onSelectedMoved?.(selected);
      for (const c of changes) if (c.from !== undefined && c.to !== undefined) dispatch({ type: "moved", from: c.from, to: c.to });
      const parents = new Set<string>();
      for (const c of changes) {
        if (c.from !== undefined) parents.add(parentOf(c.from));
        if (c.to !== undefined) parents.add(parentOf(c.to));
      }
      // after the moves above have been applied
      setTimeout(() => relist([...parents]), 0);
      return;
    }
    if (event.event === "storage.update") {
      const u = event.update;
      if (u.kind === "moved" && o.selectedPath && u.moved.from_doc === o.selectedPath) o.onSelectedMoved?.(u.moved.to_doc);
      if (u.kind === "changed" && u.changed.item.exists === false && o.selectedPath && source?.prefix !== undefined) {
        if (u.changed.item.key === source.prefix + "/" + o.selectedPath) o.onSelectedMoved?.(null);
      }
      relist([""]);
    }
  };
  useEffect(() => {
    if (!source) return;
    return store.subscribeEvents((event) => {
      if (source.matchesEvent(event)) events.current(event);
    });
  }, [store, source]);

  // a collection lives on the linked server: another server means other documents
  const link = useStoreSelector(store, linkKeyOf);
  const lastLink = useRef(link);
  const isCollection = source?.kind === "collection";
  useEffect(() => {
    const before = lastLink.current;
    lastLink.current = link;
    if (isCollection && link !== null && link !== before) relist([""]);
  }, [link, isCollection, relist]);

  return { state, stateRef, list, toggle, prepare, relist };
}
