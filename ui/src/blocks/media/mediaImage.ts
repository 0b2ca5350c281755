// Pictures of media references for blocks: loaded from the core at a pixel size through the window data
// session's picture cache, once the window is seen and the block's part of the window is shown.
import { useCallback, useEffect, useMemo, useReducer, useState, useSyncExternalStore } from "react";
import { ensurePicture, pictureOf, type PictureState } from "../../runtime/mediaCache";
import { useStoreSelector, type PageStore } from "../../runtime/store";
import { isWindowUncovered, useWindowDataOptional, type WindowDataSession } from "../../runtime/windowData";
import { useBlockContext } from "../block";

export type { PictureState } from "../../runtime/mediaCache";

/** Whether a window is shown, on the active desktop, not minimised and not under a maximised window. */
export function useWindowUncovered(store: PageStore, windowId: string | null): boolean {
  return useStoreSelector(store, (s) => windowId !== null && isWindowUncovered(s, windowId));
}

/** Whether the block around the caller is in a part of the window that is not shown. */
export function useBlockDormant(): boolean {
  const session = useWindowDataOptional();
  const block = useBlockContext();
  const subscribe = useCallback((l: () => void) => (session ? session.subscribeDormant(l) : () => undefined), [session]);
  return useSyncExternalStore(subscribe, () => (session && block ? session.isDormant(block.pointer, block.instance) : false));
}

/**
 * The same object for as long as the value's content is the same: a media reference read from the window's data
 * is a new object on every render, and effects over it should run again only when it names something else.
 */
export function useSameContent<T>(value: T): T {
  const key = JSON.stringify(value ?? null);
  return useMemo(() => JSON.parse(key) as T, [key]);
}

export function devicePixels(size: number): number {
  const ratio = typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return Math.max(1, Math.ceil(size * ratio - 1e-9));
}

/**
 * The picture of a media reference at `size` CSS pixels (null: not yet known), loaded once the window is
 * seen and while the block is not dormant; `retry` loads a failed picture again.
 */
export function useMediaImage(session: WindowDataSession, media: unknown, size: number | null, options: { showSmaller?: boolean } = {}): [PictureState, () => void] {
  const { store, windowId, mediaCache: cache } = session;
  const [attempt, setAttempt] = useState(0);
  const [, rendered] = useReducer((n: number) => n + 1, 0);
  const dormant = useBlockDormant();
  const visible = useWindowUncovered(store, windowId) && !dormant;
  // a folder granted to the window (or taken back) may cure a failed picture: it counts as a new attempt
  const grants = useStoreSelector(store, (s) =>
    JSON.stringify((s?.device.grants ?? []).filter((g) => g.window_id === windowId).map((g) => [g.permission, g.root_path ?? null])),
  );
  const same = useSameContent(media ?? null);
  const key = JSON.stringify(same);
  const px = size === null ? null : devicePixels(size);
  const generation = useSyncExternalStore(
    useCallback((l: () => void) => session.subscribeMedia(l), [session]),
    () => session.getMediaGeneration(),
  );
  useEffect(() => {
    if (same == null || px === null || !visible) return;
    const entry = ensurePicture(cache, store.call, windowId, same, px, attempt + "\u0000" + grants);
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
  }, [store, windowId, cache, same, px, visible, attempt, generation, grants]);
  const state = media != null && px !== null ? pictureOf(cache.entries.get(key), px, options.showSmaller === true) : ({ status: "loading" } as const);
  return [state, () => setAttempt((n) => n + 1)];
}
