// Pictures of media references loaded from the core at a pixel size, kept per window: a larger picture
// replaces a smaller one, a failure keeps the best picture already there, and a failed load is tried again
// only when the caller retries or the window's media generation moves on.
import { useEffect, useReducer, useState } from "react";
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import { useStoreSelector, type PageStore } from "../../runtime/store";
import { isObject, type StateSnapshot } from "../../runtime/types";
import { baseType } from "./mediaTypes";

export type PictureState = { status: "loading" } | { status: "ready"; url: string; mime: string } | { status: "failed"; error: CoreError };

export interface MediaCacheEntry {
  size: number;
  request: Promise<string>;
  ready?: { url: string; size: number };
  failed?: { error: CoreError; retryKey: string };
  settled: boolean;
}

export interface MediaCache {
  entries: Map<string, MediaCacheEntry>;
  generation: number;
  listeners: Set<() => void>;
}

type Call = (request: Record<string, unknown>) => Promise<unknown>;

function readPicture(reply: unknown): string {
  const m = isObject(reply) && isObject(reply.media) ? reply.media : null;
  if (!m || typeof m.data_base64 !== "string") throw buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "data.media" });
  const mime = typeof m.mime === "string" ? baseType(m.mime) : "";
  return "data:" + (mime || "application/octet-stream") + ";base64," + m.data_base64;
}

export function newMediaCache(): MediaCache {
  return { entries: new Map(), generation: 0, listeners: new Set() };
}

// one cache per window of a store
const caches = new WeakMap<PageStore, Map<string, MediaCache>>();

/** The link a window's pictures come through: mode and server while connected, else none. */
export function linkKeyOf(s: StateSnapshot | null): string | null {
  const link = s?.link;
  return link?.state === "connected" ? (link.mode ?? "") + ":" + (link.server_url ?? "") : null;
}

function uncovered(s: StateSnapshot | null, windowId: string): boolean {
  if (!s) return false;
  const workspace = s.device.active_workspace_id;
  const w = s.shared.windows.find((x) => x.id === windowId);
  if (!w || w.minimized || !workspace) return false;
  if (s.device.active_desktop_ids?.[workspace] !== w.desktop_id) return false;
  return !s.shared.windows.some((o) => o.id !== w.id && o.desktop_id === w.desktop_id && !o.minimized && o.maximized && o.z > w.z);
}

/**
 * A window's cache follows the store: when the link connects again (to another server, or after being away)
 * the pictures are dropped and the generation raised, once the window is seen; a closed window takes its cache
 * with it.
 */
export function mediaCacheOf(store: PageStore, windowId: string): MediaCache {
  let byWindow = caches.get(store);
  if (!byWindow) caches.set(store, (byWindow = new Map()));
  const known = byWindow.get(windowId);
  if (known) return known;
  const cache = newMediaCache();
  byWindow.set(windowId, cache);
  let lastLink = linkKeyOf(store.getSnapshot());
  let pending = false;
  const unsubscribe = store.subscribe(() => {
    const s = store.getSnapshot();
    if (s && !s.shared.windows.some((w) => w.id === windowId)) {
      unsubscribe();
      if (byWindow!.get(windowId) === cache) byWindow!.delete(windowId);
      return;
    }
    const link = linkKeyOf(s);
    if (link !== null && link !== lastLink) pending = true;
    lastLink = link;
    if (pending && link !== null && uncovered(s, windowId)) {
      pending = false;
      cache.entries.clear();
      raiseMediaGeneration(cache);
    }
  });
  return cache;
}

/** Empties a window's pictures, e.g. when its window closes. */
export function dropMediaCache(store: PageStore, windowId: string): void {
  caches.get(store)?.delete(windowId);
}

/** Failed pictures of the window are loaded again by their next user (after a reconnection, say). */
export function raiseMediaGeneration(cache: MediaCache): void {
  cache.generation += 1;
  for (const l of [...cache.listeners]) l();
}

/**
 * Makes sure the cache holds, or is fetching, a picture of at least `px` pixels for the reference; returns
 * the entry. `attempt` is the caller's retry count.
 */
export function ensurePicture(cache: MediaCache, call: Call, windowId: string, media: unknown, px: number, attempt: number | string): MediaCacheEntry {
  const key = JSON.stringify(media);
  const retryKey = key + "\u0000" + attempt + "\u0000" + cache.generation;
  const held = cache.entries.get(key);
  if (held && held.size >= px && !(held.failed && held.failed.retryKey !== retryKey)) return held;
  const entry: MediaCacheEntry = held ?? { size: px, request: Promise.resolve(""), settled: false };
  entry.size = px;
  entry.settled = false;
  const request = call({ op: "data.media", window_id: windowId, media, max_px: px }).then(readPicture);
  entry.request = request;
  request.then(
    (url) => {
      if (entry.request !== request) return;
      if (!entry.ready || entry.ready.size < px) entry.ready = { url, size: px };
      entry.failed = undefined;
      entry.settled = true;
    },
    (e) => {
      if (entry.request !== request) return;
      entry.settled = true;
      if (entry.ready) {
        entry.size = entry.ready.size;
        entry.request = Promise.resolve(entry.ready.url);
      } else entry.failed = { error: toCoreError(e), retryKey };
    },
  );
  cache.entries.set(key, entry);
  return entry;
}

/** What a user asking for `px` pixels sees of an entry. */
export function pictureOf(entry: MediaCacheEntry | undefined, px: number, showSmaller: boolean): PictureState {
  if (!entry) return { status: "loading" };
  const ready = entry.ready;
  if (ready && (ready.size >= px || showSmaller || (entry.settled && entry.failed === undefined && entry.size === ready.size))) {
    return { status: "ready", url: ready.url, mime: ready.url.slice(5, ready.url.indexOf(";")) };
  }
  if (entry.settled && entry.failed) return { status: "failed", error: entry.failed.error };
  return { status: "loading" };
}

/** Whether a window is shown, on the active desktop, not minimised and not under a maximised window. */
export function useWindowUncovered(store: PageStore, windowId: string | null): boolean {
  return useStoreSelector(store, (s) => windowId !== null && uncovered(s, windowId));
}

export function devicePixels(size: number): number {
  const ratio = typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return Math.max(1, Math.ceil(size * ratio - 1e-9));
}

/**
 * The picture of a media reference at `size` CSS pixels (null: not yet known), loaded once the window is
 * seen; `retry` loads a failed picture again.
 */
export function useMediaImage(store: PageStore, windowId: string, media: unknown, size: number | null, options: { showSmaller?: boolean; dormant?: boolean } = {}): [PictureState, () => void] {
  const [attempt, setAttempt] = useState(0);
  const [, rendered] = useReducer((n: number) => n + 1, 0);
  const visible = useWindowUncovered(store, windowId) && options.dormant !== true;
  // a folder granted to the window (or taken back) may cure a failed picture: it counts as a new attempt
  const grants = useStoreSelector(store, (s) =>
    JSON.stringify((s?.device.grants ?? []).filter((g) => g.window_id === windowId).map((g) => [g.permission, g.root_path ?? null])),
  );
  const cache = windowId ? mediaCacheOf(store, windowId) : null;
  const key = JSON.stringify(media ?? null);
  const px = size === null ? null : devicePixels(size);
  const [generation, setGeneration] = useState(cache?.generation ?? 0);
  useEffect(() => {
    if (!cache) return;
    const on = () => setGeneration(cache.generation);
    cache.listeners.add(on);
    return () => void cache.listeners.delete(on);
  }, [cache]);
  useEffect(() => {
    if (!windowId || !cache || media == null || px === null || !visible) return;
    const entry = ensurePicture(cache, (r) => store.call(r as never), windowId, media, px, attempt + "\u0000" + grants);
    if (entry.settled) return;
    let live = true;
    const request = entry.request;
    const done = () => {
      if (!live) return;
      rendered();
      // a failure that fell back to a smaller picture settles with another request
      if (entry.request !== request && !entry.settled) void entry.request.then(done, done);
    };
    request.then(done, done);
    return () => {
      live = false;
    };
    // (the key stands for the reference)
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store, windowId, cache, key, px, visible, attempt, generation, grants]);
  const state = cache && media != null && px !== null ? pictureOf(cache.entries.get(key), px, options.showSmaller === true) : ({ status: "loading" } as const);
  return [state, () => setAttempt((n) => n + 1)];
}
