import { describe, expect, it } from "vitest";
import { ensurePicture, newMediaCache, pictureOf, raiseMediaGeneration } from "../../runtime/mediaCache";
import type { PageStore } from "../../runtime/store";
import { typedCall, type CoreRequest, type LooseRequest } from "../../runtime/types";
import { WindowDataSession } from "../../runtime/windowData";
import { cropStyle, isOneColourSvg, thumbnailPixels } from "./Thumbnail";
import { fakeStore } from "../../testing/fakeStore";
import { testDefinition } from "../../testing/records";

const svg = (body: string, root = "") => `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"${root}>${body}</svg>`;

describe("thumbnail sizes and crops", () => {
  it("asks for the first pixel step that covers the box, more for files than for assets", () => {
    const cases: Array<[number, number, boolean, number]> = [
      [100, 1.5, false, 256], // 150 × 1.5 = 225
      [100, 1.5, true, 256], // 150
      [24, 1, false, 128], // at least 128 device pixels
      [24, 1, true, 64],
      [40, 2, true, 128],
      [700, 2, true, 1400], // above the largest step: the size itself
    ];
    for (const [side, ratio, asset, px] of cases) expect([side, ratio, asset, thumbnailPixels(side, ratio, asset)]).toEqual([side, ratio, asset, px]);
  });

  it("places a cropped picture so that the crop fills the box", () => {
    expect(cropStyle({ x: 0.25, y: 0.5, w: 0.5, h: 0.25 })).toMatchObject({ width: "200%", height: "400%", left: "-50%", top: "-200%" });
    expect(cropStyle({ x: 0, y: 0, w: 0, h: 1 })).toBeUndefined();
  });
});

describe("one-colour icons", () => {
  it("takes only SVGs painted in the current colour", () => {
    const cases: Array<[string, boolean]> = [
      [svg('<path d="M0 0h24v24z" fill="currentColor"/>'), true],
      [svg('<g stroke="currentColor"><line x1="0" y1="0" x2="1" y2="1"/></g>', ' fill="none"'), true],
      [svg('<path style="fill: currentcolor" d="M0 0"/>'), true],
      [svg('<path d="M0 0"/>'), false], // black by default
      [svg('<path d="M0 0" fill="currentColor" stroke="#333"/>'), false],
      [svg('<defs><linearGradient id="g"/></defs><path d="M0 0" fill="currentColor"/>'), false],
      [svg('<path d="M0 0" fill="none"/>'), false], // nothing in the current colour
      [svg('<g fill="currentColor"><path d="M0 0" fill="inherit"/></g>'), true],
      ["<html><body/></html>", false],
      ["<svg", false],
    ];
    for (const [text, one] of cases) expect([text, isOneColourSvg(text)]).toEqual([text, one]);
  });
});

describe("window picture cache", () => {
  const reply = (px: number) => ({ media: { mime: "image/png", data_base64: "P" + px } });
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("keeps the larger picture, shows a smaller one only when asked to, and asks again for more pixels", async () => {
    const cache = newMediaCache();
    const calls: number[] = [];
    const call = typedCall(async (r: LooseRequest) => ({ op: r.op, ...(calls.push(r.max_px as number), reply(r.max_px as number)) }));
    const media = { asset: "a" };
    ensurePicture(cache, call, "w", media, 128, 0);
    await settle();
    expect(pictureOf(cache.entries.get('{"asset":"a"}'), 128, false)).toMatchObject({ status: "ready", url: "data:image/png;base64,P128" });
    ensurePicture(cache, call, "w", media, 64, 0); // smaller: served from the cache
    expect(calls).toEqual([128]);
    const entry = ensurePicture(cache, call, "w", media, 256, 0);
    expect(pictureOf(entry, 256, false).status).toBe("loading");
    expect(pictureOf(entry, 256, true)).toMatchObject({ status: "ready", url: "data:image/png;base64,P128" });
    await settle();
    expect(pictureOf(entry, 256, false)).toMatchObject({ url: "data:image/png;base64,P256" });
    expect(calls).toEqual([128, 256]);
  });

  it("retries a failure only for a new attempt or a new media generation; a failure keeps a held picture", async () => {
    const cache = newMediaCache();
    let fail = true;
    let calls = 0;
    const call = typedCall(async (r: LooseRequest) => {
      calls++;
      if (fail) throw { id: "MEDIA_LOAD_FAILED", message: "없음" };
      return { op: r.op, ...reply(r.max_px as number) };
    });
    const media = { permission: "p", path: "x.png" };
    ensurePicture(cache, call, "w", media, 64, 0);
    await settle();
    expect(pictureOf(cache.entries.get(JSON.stringify(media)), 64, false).status).toBe("failed");
    ensurePicture(cache, call, "w", media, 64, 0);
    expect(calls).toBe(1);
    raiseMediaGeneration(cache);
    ensurePicture(cache, call, "w", media, 64, 0);
    expect(calls).toBe(2);
    await settle();
    ensurePicture(cache, call, "w", media, 64, 1);
    expect(calls).toBe(3);
    fail = false;
    await settle();
    ensurePicture(cache, call, "w", media, 64, 2);
    await settle();
    fail = true;
    const entry = ensurePicture(cache, call, "w", media, 512, 2);
    await settle();
    await settle();
    expect(pictureOf(entry, 512, false)).toMatchObject({ status: "ready", url: "data:image/png;base64,P64" });
  });
});

describe("the window's media on its data session", () => {
  const settle = () => new Promise((r) => setTimeout(r, 0));
  async function sessionStore(windows: object[]) {
    let snapshot = {
      link: { state: "connected", mode: "remote", server_url: "https://a" },
      device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d1" } },
      shared: { windows },
    };
    let handles = 0;
    const open = () => ({ playback: { kind: "stream", url: "http://127.0.0.1/m", mime: "audio/mpeg", handle: "h" + ++handles } });
    const core = await fakeStore({ snapshot, answers: { "data.media.open": open } });
    const set = (next: object) => void core.publish((snapshot = { ...snapshot, ...next }));
    return { store: core.store, calls: core.calls, set };
  }

  it("drops pictures and playbacks after a reconnection once the window is seen, and on unmount", async () => {
    const { store, calls, set } = await sessionStore([{ id: "w", desktop_id: "d1", minimized: true, maximized: false, z: 1 }]);
    const session = new WindowDataSession(store, "w", testDefinition());
    const unmount = session.mount();
    const cache = session.mediaCache;
    let told = 0;
    session.subscribeMedia(() => told++);
    cache.entries.set("x", { size: 64, request: Promise.resolve("u"), ready: { url: "u", size: 64 }, settled: true });
    const playback = session.acquirePlayback({ asset: "song" });
    await playback.request;
    set({ link: { state: "offline", mode: "remote", server_url: "https://a" } });
    set({ link: { state: "connected", mode: "remote", server_url: "https://b" } });
    expect([cache.entries.size, session.getMediaGeneration(), told]).toEqual([1, 0, 0]); // minimised: waits
    set({ shared: { windows: [{ id: "w", desktop_id: "d1", minimized: false, maximized: false, z: 1 }] } });
    expect([cache.entries.size, session.getMediaGeneration(), told]).toEqual([0, 1, 1]);
    await settle();
    expect(calls.filter((c) => c.op === "data.media.close")).toEqual([{ op: "data.media.close", window_id: "w", handle: "h1" }]);
    set({ shared: { windows: [{ id: "w", desktop_id: "d1", minimized: false, maximized: false, z: 1 }] } });
    expect(session.getMediaGeneration()).toBe(1);
    // the block acquires again after the new generation; releasing the old handle closes nothing twice
    playback.release();
    const again = session.acquirePlayback({ asset: "song" });
    await again.request;
    cache.entries.set("y", { size: 64, request: Promise.resolve("u"), ready: { url: "u", size: 64 }, settled: true });
    unmount();
    await settle();
    expect(cache.entries.size).toBe(0);
    expect(calls.filter((c) => c.op === "data.media.close").map((c) => (c as { handle?: string }).handle)).toEqual(["h1", "h2"]);
  });

  it("shares one playback per reference and options, and closes a stream after its last user", async () => {
    const { store, calls } = await sessionStore([{ id: "w", desktop_id: "d1", minimized: false, maximized: false, z: 1 }]);
    const session = new WindowDataSession(store, "w", testDefinition());
    const a = session.acquirePlayback({ asset: "song" });
    const b = session.acquirePlayback({ asset: "song" });
    const retried = session.acquirePlayback({ asset: "song" }, { attempt: 1 });
    expect([await a.request, await b.request].map((p) => (p as { handle: string }).handle)).toEqual(["h1", "h1"]);
    expect(((await retried.request) as { handle: string }).handle).toBe("h2");
    a.release();
    a.release();
    await settle();
    expect(calls.filter((c) => c.op === "data.media.close")).toEqual([]);
    b.release();
    await settle();
    expect(calls.filter((c) => c.op === "data.media.close").map((c) => (c as { handle?: string }).handle)).toEqual(["h1"]);
    expect(calls.filter((c) => c.op === "data.media.open")).toHaveLength(2);
  });
});
