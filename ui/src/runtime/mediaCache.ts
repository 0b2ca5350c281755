// The pictures and playbacks a window's media blocks share: pictures of media references by pixel size (a
// larger picture replaces a smaller one, a failure keeps the best picture already there, a failed load is tried
// again only for a new attempt or a new media generation), and playback handles shared by their users.
import { buildError, toCoreError, type CoreError } from "./errors";
import type { MediaPlayback, MediaRef } from "./generated/records";
import type { CoreCall, ReplyOf } from "./types";

/**
 * A media reference as an app's data or a block gave it: sent as it is, for the core's own reader checks
 * it (its refusal is the load's failure).
 */
export function appMedia(value: unknown): MediaRef {
  return value as MediaRef;
}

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

export type PictureState = { status: "loading" } | { status: "ready"; url: string; mime: string } | { status: "failed"; error: CoreError };

type Call = CoreCall;

function readPicture({ media }: ReplyOf<"data.media">): string {
  const mime = media.mime.split(";")[0].trim().toLowerCase();
  return "data:" + (mime || "application/octet-stream") + ";base64," + media.data_base64;
}

export function newMediaCache(): MediaCache {
  return { entries: new Map(), generation: 0, listeners: new Set() };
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
  const request = call({ op: "data.media", window_id: windowId, media: appMedia(media), max_px: px }).then(readPicture);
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

/** A playback of a media reference: its bytes inline, or a stream of the loopback media server. */
export type Playback = MediaPlayback;

interface PlaybackEntry {
  request: Promise<Playback>;
  users: number;
  closed: boolean;
}

function readPlayback({ playback }: ReplyOf<"data.media.open">): Playback {
  return playback;
}

/** Playback handles shared per reference and options: opened by the first user, closed after the last. */
export class PlaybackCache {
  private readonly entries = new Map<string, PlaybackEntry>();
  constructor(
    private readonly call: Call,
    private readonly windowId: string,
  ) {}

  acquire(media: unknown, options: unknown = null): { request: Promise<Playback>; release: () => void } {
    const key = JSON.stringify([media, options]);
    let entry = this.entries.get(key);
    if (!entry || entry.closed) {
      const request = this.call({ op: "data.media.open", window_id: this.windowId, media: appMedia(media) }).then(readPlayback);
      const made: PlaybackEntry = { request, users: 0, closed: false };
      entry = made;
      this.entries.set(key, made);
      request.catch(() => {
        if (this.entries.get(key) === made) this.entries.delete(key);
      });
    }
    const held = entry;
    held.users += 1;
    let released = false;
    return {
      request: held.request,
      release: () => {
        if (released) return;
        released = true;
        held.users -= 1;
        if (held.users > 0 || held.closed) return;
        if (this.entries.get(key) === held) this.entries.delete(key);
        this.close(held);
      },
    };
  }

  /** Closes every playback (its users acquire again, e.g. after the link came back). */
  closeAll(): void {
    const all = [...this.entries.values()];
    this.entries.clear();
    for (const entry of all) this.close(entry);
  }

  private close(entry: PlaybackEntry): void {
    if (entry.closed) return;
    entry.closed = true;
    entry.request.then(
      (p) => {
        if (p.kind === "stream") void this.call({ op: "data.media.close", window_id: this.windowId, handle: p.handle }).catch(() => undefined);
      },
      () => undefined,
    );
  }
}
