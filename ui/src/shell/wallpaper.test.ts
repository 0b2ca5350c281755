// The wallpaper cache: one fetch per picture version while linked to one server, object URLs given back when
// the server changes, and failures that let the next request try again.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DesktopWallpaper } from "../runtime/types";
import { fakeStore } from "../testing/fakeStore";
import { testLink, testWallpaper } from "../testing/records";
import type { PageStore } from "../runtime/store";
import { emptyWallpaperCache, isQuietFailure, loadWallpaper, wallpaperCacheOf } from "./Wallpaper";

const picture = (desktop: string, asset: string, version: number): DesktopWallpaper => testWallpaper({ desktop_id: desktop, asset: { id: asset, version } });
const media = { op: "desktop.wallpaper.media", media: { mime: "image/png", data_base64: btoa("png bytes") } };

let made: string[];
let revoked: string[];

beforeEach(() => {
  made = [];
  revoked = [];
  let n = 0;
  // the page's object URLs, counted (the test document has none of its own)
  Object.assign(URL, {
    createObjectURL: () => {
      const url = "blob:picture-" + ++n;
      made.push(url);
      return url;
    },
    revokeObjectURL: (url: string) => void revoked.push(url),
  });
});

const stores: PageStore[] = [];
afterEach(() => {
  for (const store of stores.splice(0)) emptyWallpaperCache(store);
});

/** A core answering each desktop's picture as the test says; `asked` lists the desktops asked for. */
async function storeAnswering(reply: (desktop: string) => Promise<unknown>) {
  const asked: string[] = [];
  const { store } = await fakeStore({
    fallback: (r) => {
      asked.push(String(r.desktop_id));
      return reply(String(r.desktop_id));
    },
  });
  stores.push(store);
  return { store, asked };
}

const decoded = () => Promise.resolve();

describe("the wallpaper cache", () => {
  it("fetches each picture version once while the server stays, and again after a change of server", async () => {
    const { store, asked } = await storeAnswering(() => Promise.resolve(media));
    const a = picture("d1", "p", 1);
    const b = picture("d2", "q", 1);
    const first = await loadWallpaper(store, "server:https://one.test", a, decoded);
    expect(await loadWallpaper(store, "server:https://one.test", b, decoded)).not.toBe(first);
    expect(await loadWallpaper(store, "server:https://one.test", a, decoded)).toBe(first);
    // a desktop sharing the same asset version shares the fetch
    expect(await loadWallpaper(store, "server:https://one.test", picture("d3", "p", 1), decoded)).toBe(first);
    expect(asked).toEqual(["d1", "d2"]);
    // a new version is a new picture
    await loadWallpaper(store, "server:https://one.test", picture("d1", "p", 2), decoded);
    expect(asked).toEqual(["d1", "d2", "d1"]);
    expect(revoked).toEqual([]);
    await loadWallpaper(store, "server:https://two.test", a, decoded);
    expect(asked).toEqual(["d1", "d2", "d1", "d1"]);
    expect(revoked.sort()).toEqual(made.slice(0, 3).sort());
  });

  it("gives nothing for a reply without a picture, and fails a picture that does not decode so that the next request tries again", async () => {
    const replies = [Promise.resolve({ op: "desktop.wallpaper.media" }), Promise.resolve(media), Promise.resolve(media)];
    const { store, asked } = await storeAnswering(() => replies.shift()!);
    const key = "unlinked";
    expect(await loadWallpaper(store, key, picture("d1", "p", 1), decoded)).toBeNull();
    await expect(loadWallpaper(store, key, picture("d2", "q", 1), () => Promise.reject(new Error("bad image")))).rejects.toMatchObject({ id: "SHELL_WALLPAPER_DECODE_FAILED" });
    expect(revoked).toEqual([made[0]]);
    expect(await loadWallpaper(store, key, picture("d2", "q", 1), decoded)).toBe(made[1]);
    expect(asked).toEqual(["d1", "d2", "d2"]);
  });

  it("gives back a picture that arrives after the server changed, and still hands it to its caller", async () => {
    const answers: Array<(v: unknown) => void> = [];
    const { store } = await storeAnswering(() => new Promise((r) => answers.push(r)));
    const late = loadWallpaper(store, "server:https://one.test", picture("d1", "p", 1), decoded);
    void loadWallpaper(store, "pairing:https://two.test", picture("d9", "z", 1), decoded);
    answers[0](media);
    const url = await late;
    expect(url).toBe(made[0]);
    expect(revoked).toContain(url);
    expect([...wallpaperCacheOf(store).urls.values()]).not.toContain(url);
  });

  it("keeps each store's pictures: another store under the same link asks its own core, and emptying it gives back only its own", async () => {
    const one = await storeAnswering(() => Promise.resolve(media));
    const two = await storeAnswering(() => Promise.resolve(media));
    const first = await loadWallpaper(one.store, "unlinked", picture("d1", "p", 1), decoded);
    const second = await loadWallpaper(two.store, "unlinked", picture("d1", "p", 1), decoded);
    expect([second === first, one.asked, two.asked]).toEqual([false, ["d1"], ["d1"]]);
    emptyWallpaperCache(two.store);
    expect(revoked).toEqual([second]);
    expect(await loadWallpaper(one.store, "unlinked", picture("d1", "p", 1), decoded)).toBe(first);
  });

  it.each([
    { state: "connected", id: "DESK_WALLPAPER_MEDIA_READ_FAILED", quiet: false },
    { state: "unlinked", id: "MEDIA_LOAD_SERVER_NOT_CONNECTED", quiet: false },
    { state: "offline", id: "DESK_WALLPAPER_MEDIA_READ_FAILED", quiet: true },
    { state: "pairing", id: "MEDIA_LOAD_SERVER_NOT_CONNECTED", quiet: true },
    { state: "revoked", id: "DESK_WALLPAPER_MEDIA_READ_FAILED", quiet: true },
    { state: "offline", id: "SHELL_WALLPAPER_DECODE_FAILED", quiet: false },
  ] as const)("reports a $id while $state: quiet $quiet", ({ state, id, quiet }) => {
    expect(isQuietFailure(testLink(state), { id, code: "io", message: "", details: [] })).toBe(quiet);
  });
});
