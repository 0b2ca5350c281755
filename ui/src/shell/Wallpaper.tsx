// Desktop wallpapers fetched from the store's core once per asset version and held as object URLs.
import { useEffect, useRef, useState } from "react";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { useStoreSelector, type PageStore } from "../runtime/store";
import { partOf, storePart, type PartHolder } from "../runtime/storeParts";
import { isObject, type DesktopWallpaper, type LinkStatus } from "../runtime/types";
import { linkKey } from "./texts";

interface Cache {
  key: string | null;
  promises: Map<string, Promise<string | null>>;
  urls: Map<string, string>;
}

/** The store's pictures: fetched from its core, for the link they were fetched under. */
const WALLPAPERS = storePart("wallpapers", (): Cache => ({ key: null, promises: new Map(), urls: new Map() }));

export function wallpaperCacheOf(store: PartHolder): Cache {
  return partOf(store, WALLPAPERS);
}

export function emptyWallpaperCache(store: PartHolder): void {
  const wallpaperCache = wallpaperCacheOf(store);
  for (const url of wallpaperCache.urls.values()) URL.revokeObjectURL(url);
  wallpaperCache.urls.clear();
  wallpaperCache.promises.clear();
}

function decodeBase64(text: string): Uint8Array {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

export type ImageDecoder = (url: string) => Promise<void>;

const decodeImage: ImageDecoder = (url) => {
  const img = new Image();
  img.src = url;
  return img.decode();
};

export function loadWallpaper(store: PageStore, key: string, record: DesktopWallpaper, decode: ImageDecoder = decodeImage): Promise<string | null> {
  const wallpaperCache = wallpaperCacheOf(store);
  if (wallpaperCache.key !== key) {
    emptyWallpaperCache(store);
    wallpaperCache.key = key;
  }
  const pictureKey = record.asset.id + "\u0000" + record.asset.version;
  const cached = wallpaperCache.promises.get(pictureKey);
  if (cached) return cached;
  const promise = (async () => {
    const reply = await store.call({ op: "desktop.wallpaper.media", desktop_id: record.desktop_id });
    const media = reply.media;
    if (!media) return null;
    const bytes = decodeBase64(media.data_base64);
    const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: media.mime }));
    try {
      await decode(url);
    } catch {
      URL.revokeObjectURL(url);
      throw buildError("SHELL_WALLPAPER_DECODE_FAILED");
    }
    if (wallpaperCache.key === key) wallpaperCache.urls.set(pictureKey, url);
    else URL.revokeObjectURL(url);
    return url;
  })();
  wallpaperCache.promises.set(pictureKey, promise);
  promise.catch(() => {
    if (wallpaperCache.promises.get(pictureKey) === promise) wallpaperCache.promises.delete(pictureKey);
  });
  return promise;
}

export function isQuietFailure(link: LinkStatus | undefined, error: CoreError): boolean {
  if (!link || link.state === "connected" || link.state === "unlinked") return false;
  return error.id === "DESK_WALLPAPER_MEDIA_READ_FAILED" || error.id === "MEDIA_LOAD_SERVER_NOT_CONNECTED";
}

export function WallpaperLayer({ store, desktopId, onError }: { store: PageStore; desktopId: string; onError: (e: CoreError) => void }) {
  const link = useStoreSelector(store, (s) => s?.link);
  const record = useStoreSelector(store, (s) => s?.shared.desktop_wallpapers?.find((w) => w.desktop_id === desktopId));
  const [shown, setShown] = useState<{ key: string; url: string } | null>(null);
  const request = useRef(0);
  const key = linkKey(link);
  useEffect(() => {
    const n = ++request.current;
    if (!record || !key) {
      setShown(null);
      return;
    }
    const shownKey = key + "|" + record.asset.id + "|" + record.asset.version;
    setShown((s) => (s && s.key === shownKey ? s : null));
    loadWallpaper(store, key, record).then(
      (url) => {
        if (n !== request.current) return;
        setShown(url ? { key: shownKey, url } : null);
      },
      (e: unknown) => {
        if (n !== request.current) return;
        setShown(null);
        const error = toCoreError(e);
        if (!isQuietFailure(link, error)) onError(error);
      },
    );
  }, [store, key, record, link, onError]);
  useEffect(() => () => emptyWallpaperCache(store), [store]);
  if (!shown) return null;
  return <div className="qv-wallpaper-layer" aria-hidden="true" style={{ backgroundImage: `url("${shown.url}")` }} />;
}
