// What the comment layer reads: the app's comment counters from the snapshot, the comment list following
// their revision while comment mode is on, the definition's fingerprints, and still pictures of the
// window's web views while the layer draws over them.
import { useEffect, useState, useSyncExternalStore } from "react";
import { coverWindowWebViews } from "../blocks/web/webViewTracker";
import { useStoreSelector, type PageStore } from "../runtime/store";
import type { AppDefinition } from "../runtime/types";
import { definitionFingerprints, type FingerprintIndex } from "./anchors";
import { focusContent } from "./layerDom";
import { commentStoreFor, type CommentStore } from "./store";

export type Counters = { revision: number; open_count: number; unsent_count: number; unread_reply_count: number };

/** The app's comment counters; null while the snapshot has no comment counters at all. */
export function useCounters(store: PageStore, appId: string): Counters | null {
  return useStoreSelector(
    store,
    (s) => {
      const map = s?.shared.app_comments;
      if (map == null) return null;
      return map[appId] ?? { revision: 0, open_count: 0, unsent_count: 0, unread_reply_count: 0 };
    },
    (a, b) => JSON.stringify(a) === JSON.stringify(b),
  );
}

/** The app's comment store and its list, read again for each new revision while comment mode is on. */
export function useCommentList(store: PageStore, appId: string, counters: Counters | null, on: boolean) {
  const comments: CommentStore = commentStoreFor(store, appId);
  const list = useSyncExternalStore(comments.subscribe, comments.snapshot);
  useEffect(() => {
    if (!counters) {
      comments.reset();
      return;
    }
    if (on && !list.error) void comments.load(counters.revision);
  }, [on, counters, comments, list.error]);
  return { comments, list };
}

/** The definition's fingerprints, once per definition; null until they are computed. */
export function useFingerprints(definition: AppDefinition | undefined): FingerprintIndex | null {
  const [index, setIndex] = useState<FingerprintIndex | null>(null);
  useEffect(() => {
    let live = true;
    setIndex(null);
    if (definition) void definitionFingerprints(definition).then((i) => live && setIndex(i));
    return () => {
      live = false;
    };
  }, [definition]);
  return index;
}

/** The window's web views show still pictures while the layer is on; true once they do (or could not). */
export function useCoveredWebViews(store: PageStore, covering: boolean, windowId: string, content: HTMLElement | null): boolean {
  const [frozen, setFrozen] = useState(false);
  useEffect(() => {
    if (!covering) return;
    let live = true;
    let release: (() => void) | null = null;
    coverWindowWebViews(store, windowId).then(
      (r) => {
        if (!live) return r();
        release = r;
        setFrozen(true);
        if (content) focusContent(content);
      },
      () => live && setFrozen(true),
    );
    return () => {
      live = false;
      release?.();
      setFrozen(false);
    };
  }, [store, covering, windowId, content]);
  return frozen;
}
