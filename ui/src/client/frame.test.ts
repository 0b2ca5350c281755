// The frame's side: the prepared document, and the bridge object and shim running in a window of their own.
import { JSDOM } from "jsdom";
import { afterEach, describe, expect, it } from "vitest";
import { buildClientDocument, buildFrameBootstrap, frameErrorTemplates, prepareSandboxDocument, type FrameBootstrapConfig } from "./frameDocument";
import { frameMain, type FrameWindow } from "./frame/main";
import { createRealtime } from "../runtime/realtime-socket";
import { eventually } from "../testing/eventually";

const baseConfig = (over: Partial<FrameBootstrapConfig> = {}): FrameBootstrapConfig => ({
  token: "tok-1",
  state: { a: 1 },
  stateKeys: ["a"],
  storageEntries: ["notes"],
  actions: ["go"],
  errors: frameErrorTemplates(),
  ...over,
});

function decodeDataUrl(url: string): string {
  const base64 = url.slice(url.indexOf(",") + 1);
  return new TextDecoder().decode(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
}

describe("prepared frame documents", () => {
  const parse = (html: string) => new DOMParser().parseFromString(prepareSandboxDocument(html, baseConfig()), "text/html");

  it("rewrites handlers, drops navigating ones and outside addresses, keeps local ones", () => {
    const doc = parse(
      `<body onload="this.dataset.loaded='1'"><button id="nav" onclick="location.href = 'https://x'">a</button>` +
        `<button id="run" onclick="go(this)">b</button><a id="out" href=" HTTPS://example.com">c</a><a id="frag" href="#top">d</a>` +
        `<img id="pic" src="data:image/png;base64,AAAA"><a id="js" href="javascript:alert(1)">e</a></body>`,
    );
    expect(doc.getElementById("nav")!.hasAttribute("onclick")).toBe(false);
    expect(doc.getElementById("nav")!.getAttribute("data-qv-on-id")).not.toBeNull();
    expect(doc.getElementById("out")!.hasAttribute("href")).toBe(false);
    expect(doc.getElementById("js")!.hasAttribute("href")).toBe(false);
    expect(doc.getElementById("frag")!.getAttribute("href")).toBe("#top");
    expect(doc.getElementById("pic")!.getAttribute("src")).toMatch(/^data:image/);
    const handlers = [...doc.querySelectorAll("body > script[data-qv-injected]")].map((s) => decodeDataUrl(s.getAttribute("src")!)).join("");
    expect(handlers).toContain("go(this)");
    expect(handlers).toContain("this.dataset.loaded");
    expect(handlers).not.toContain("location.href");
  });

  it("moves inline scripts to data addresses after the policy and the bootstrap, leaves data blocks", () => {
    const doc = parse(`<head><script>window.x=1</script><script type="application/json" id="d">{"a":1}</script></head><body></body>`);
    const head = [...doc.head.children];
    expect(head[0].tagName).toBe("META");
    expect(head[0].getAttribute("http-equiv")).toBe("Content-Security-Policy");
    expect(head[0].getAttribute("content")).toContain("default-src 'none'");
    expect(head[1].tagName).toBe("SCRIPT");
    expect(head[1].hasAttribute("data-qv-injected")).toBe(true);
    const app = head.find((e) => e.tagName === "SCRIPT" && !e.hasAttribute("data-qv-injected") && e.id !== "d")!;
    expect(decodeDataUrl(app.getAttribute("src")!)).toBe("window.x=1");
    expect(app.textContent).toBe("");
    expect(doc.getElementById("d")!.hasAttribute("src")).toBe(false);
    expect(doc.getElementById("d")!.textContent).toBe('{"a":1}');
  });

  it("removes nested frames, base and http-equiv meta, also inside templates", () => {
    const doc = parse(
      `<head><base href="/x/"><meta http-equiv="refresh" content="0;url=https://x"></head><body><iframe src="data:text/html,x"></iframe>` +
        `<template id="t"><iframe></iframe><object></object><p>kept</p></template><embed></body>`,
    );
    expect(doc.querySelector("base, iframe, embed, object")).toBeNull();
    expect(doc.querySelectorAll("meta[http-equiv]").length).toBe(1);
    const t = doc.getElementById("t") as HTMLTemplateElement;
    expect(t.content.querySelector("iframe, object")).toBeNull();
    expect(t.content.querySelector("p")).not.toBeNull();
  });

  it("escapes the configuration so a closing script tag cannot end the bootstrap", () => {
    const html = buildClientDocument("void 0", baseConfig({ state: { a: "</script><script>alert(1)</script>" } }));
    const doc = new DOMParser().parseFromString(html, "text/html");
    const boot = decodeDataUrl(doc.querySelector("script[data-qv-injected]")!.getAttribute("src")!);
    expect(boot).not.toContain("</script>");
    expect(boot).toContain("\\u003c/script>");
  });
  it("keeps the other inline handlers working when one of them does not parse", () => {
    const prepared = new DOMParser().parseFromString(
      prepareSandboxDocument(`<body><button id="bad" onclick="(">a</button><button id="good" onclick="this.dataset.ran = '1'; return false">b</button></body>`, baseConfig()),
      "text/html",
    );
    const script = decodeDataUrl(prepared.querySelector("body > script[data-qv-injected]")!.getAttribute("src")!);
    prepared.querySelector("body > script[data-qv-injected]")!.remove();
    const dom = new JSDOM("<!doctype html><html><head></head>" + prepared.body.outerHTML + "</html>", { runScripts: "outside-only" });
    const reported: unknown[] = [];
    (dom.window as unknown as { reportError(e: unknown): void }).reportError = (e) => reported.push(e);
    (dom.window as unknown as { eval(code: string): void }).eval(script);
    const good = dom.window.document.getElementById("good")!;
    const click = new dom.window.MouseEvent("click", { bubbles: true, cancelable: true });
    good.dispatchEvent(click);
    expect([good.dataset.ran, click.defaultPrevented, reported.length]).toEqual(["1", true, 1]);
    dom.window.close();
  });

  it("runs the bundled frame code from the bootstrap text: the bridge is installed and nothing else is left on the window", async () => {
    const dom = new JSDOM("<!doctype html><html><head></head><body></body></html>", { runScripts: "outside-only", pretendToBeVisual: true });
    const win = dom.window as unknown as Window & Record<string, unknown>;
    const before = new Set(Object.getOwnPropertyNames(win));
    const sent: unknown[] = [];
    win.addEventListener("message", (e) => sent.push((e as MessageEvent).data));
    (win as unknown as { eval(code: string): void }).eval(buildFrameBootstrap(baseConfig({ state: { a: "</script>" } })));
    const bridge = win.quorvellanta as { getState(key: string): unknown };
    expect(bridge.getState("a")).toBe("</script>");
    expect(Object.getOwnPropertyDescriptor(win, "quorvellanta")).toMatchObject({ writable: false, configurable: false, enumerable: false });
    expect(Object.getOwnPropertyNames(win).filter((name) => !before.has(name))).toEqual(["quorvellanta"]);
    expect(await eventually(() => sent.some((m) => (m as { type?: string }).type === "qv-sandbox-ready"))).toBe(true);
    dom.window.close();
  });
});

// ---- the bridge in a window of its own ----

interface Frame {
  win: Window & { quorvellanta: any };
  sent: any[];
  deliver(data: any): void;
  close(): void;
}

const frames: Frame[] = [];
afterEach(() => {
  for (const f of frames.splice(0)) f.close();
});

async function startFrame(config: FrameBootstrapConfig, body = ""): Promise<Frame> {
  const dom = new JSDOM(`<!doctype html><html><head></head><body>${body}</body></html>`, { pretendToBeVisual: true });
  const win = dom.window as unknown as Frame["win"];
  const sent: any[] = [];
  const parent = { postMessage: (m: any) => sent.push(m) };
  frameMain(config, win as unknown as FrameWindow, parent, createRealtime);
  const frame: Frame = {
    win,
    sent,
    deliver(data: any) {
      const e = new (win as unknown as typeof globalThis).Event("message");
      Object.defineProperty(e, "data", { value: data });
      Object.defineProperty(e, "source", { value: parent });
      win.dispatchEvent(e);
    },
    close: () => dom.window.close(),
  };
  frames.push(frame);
  expect(await eventually(() => sent.some((m) => m.type === "qv-sandbox-share"))).toBe(true);
  return frame;
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const ofType = (f: Frame, type: string) => f.sent.filter((m) => m.type === type);

describe("the bridge object", () => {
  it("announces itself, stamps every message with the token and keeps state to the declared keys", async () => {
    const f = await startFrame(baseConfig());
    expect(ofType(f, "qv-sandbox-ready")).toHaveLength(1);
    expect(f.sent.every((m) => m.token === "tok-1")).toBe(true);
    f.win.quorvellanta.setState({ a: 2, z: 3 });
    expect(ofType(f, "qv-sandbox-state-set").at(-1).patch).toEqual({ a: 2 });
    expect(f.win.quorvellanta.getState("z")).toBeUndefined();
    expect(f.win.quorvellanta.getState()).toEqual({ a: 2 });
  });

  it("refuses undeclared storage and calls outside an action without sending anything", async () => {
    const f = await startFrame(baseConfig({ capabilities: [] }));
    const before = f.sent.length;
    await expect(f.win.quorvellanta.getStorage("secret")).rejects.toMatchObject({ id: "SHELL_CLIENT_STORAGE_ENTRY_UNDECLARED", message: expect.stringContaining("secret") });
    await expect(f.win.quorvellanta.files.save_prompt({ suggested_name: "a.txt", mime: "text/plain" })).rejects.toMatchObject({ id: "SHELL_CLIENT_SAVE_PROMPT_ACTION_REQUIRED" });
    await expect(f.win.quorvellanta.host.share("f1")).rejects.toMatchObject({ id: "SHELL_CLIENT_FRAME_SHARE_CAPABILITY_UNDECLARED" });
    expect(f.sent.length).toBe(before);
  });

  it("runs actions: calls inside a pending handler count as inside, a missing handler answers the fixed text", async () => {
    const f = await startFrame(baseConfig({ capabilities: [] }));
    let release!: () => void;
    f.win.quorvellanta.handle("go", async () => {
      f.win.quorvellanta.files.save_prompt({ suggested_name: "a.txt", mime: "text/plain" });
      await new Promise<void>((r) => (release = r));
      await expect(f.win.quorvellanta.host.share("x")).rejects.toMatchObject({ id: "SHELL_CLIENT_FRAME_SHARE_CAPABILITY_UNDECLARED" });
    });
    f.deliver({ type: "qv-client-action", name: "go", context: {}, requestId: "r1" });
    await flush();
    expect(ofType(f, "qv-client-save-prompt")).toHaveLength(1);
    release();
    await flush();
    await flush();
    expect(ofType(f, "qv-client-action-result").at(-1)).toMatchObject({ requestId: "r1", ok: true });

    const g = await startFrame(baseConfig());
    g.deliver({ type: "qv-client-action", name: "go", context: {}, requestId: "r2" });
    expect(ofType(g, "qv-client-action-result")[0]).toMatchObject({ requestId: "r2", ok: false, error: "클라이언트 동작이 등록되지 않았습니다" });
    g.deliver({ type: "qv-client-action", name: "undeclared", context: {}, requestId: "r3" });
    expect(ofType(g, "qv-client-action-result")).toHaveLength(1);
  });

  it("answers replies, confirms synced storage unless a listener refuses it", async () => {
    const f = await startFrame(baseConfig());
    const read = f.win.quorvellanta.getStorage("notes");
    const request = ofType(f, "qv-sandbox-storage-get")[0];
    expect(request.requestId).toBe("1");
    f.deliver({ type: "qv-sandbox-storage-reply", requestId: request.requestId, content: { n: 1 } });
    await expect(read).resolves.toEqual({ n: 1 });

    const seen: unknown[] = [];
    f.win.quorvellanta.onStorageChange("notes", (c: unknown) => void seen.push(c));
    f.deliver({ type: "qv-sandbox-storage-sync", entry: "notes", content: { n: 2 }, revision: "7" });
    expect(seen).toEqual([{ n: 2 }]);
    expect(ofType(f, "qv-sandbox-storage-applied")).toEqual([expect.objectContaining({ entry: "notes", revision: "7" })]);
    f.win.quorvellanta.onStorageChange("notes", () => false);
    f.deliver({ type: "qv-sandbox-storage-sync", entry: "notes", content: { n: 3 }, revision: "8" });
    expect(ofType(f, "qv-sandbox-storage-applied")).toHaveLength(1);
  });

  it("ignores the token-bound messages without the token and takes the others", async () => {
    const f = await startFrame(baseConfig());
    f.deliver({ type: "qv-sandbox-point", requestId: "p1", x: 1, y: 1 });
    f.deliver({ type: "qv-client-ping" });
    expect(ofType(f, "qv-sandbox-point-done")).toHaveLength(0);
    expect(ofType(f, "qv-client-pong")).toHaveLength(1);
    f.deliver({ type: "qv-sandbox-point", token: "tok-1", requestId: "p2", x: -1, y: 5 });
    f.deliver({ type: "qv-sandbox-point", token: "tok-1", requestId: "p3", x: 99999, y: 5 });
    expect(ofType(f, "qv-sandbox-point-done").map((m) => m.requestId)).toEqual(["p2", "p3"]);
  });

  it("cancels a click on or inside a link, an SVG link too, unless it downloads from a blob or data address", async () => {
    const f = await startFrame(
      baseConfig(),
      `<a id="page" href="#top"><span id="inner">a</span></a><a id="file" download href=" BLOB:x">b</a><a id="named" download href="page.html">c</a>` +
        `<svg><a id="drawn" href="#top"><text id="label">d</text></a></svg><p id="plain">e</p>`,
    );
    const cases: Array<[string, boolean]> = [
      ["inner", true],
      ["page", true],
      ["file", false],
      ["named", true],
      ["label", true],
      ["drawn", true],
      ["plain", false],
    ];
    const MouseEventOf = (f.win as unknown as typeof globalThis).MouseEvent;
    for (const [id, cancelled] of cases) {
      const click = new MouseEventOf("click", { bubbles: true, cancelable: true });
      f.win.document.getElementById(id)!.dispatchEvent(click);
      expect([id, click.defaultPrevented]).toEqual([id, cancelled]);
    }
  });

  it("shares the largest canvas that is shown, not one inside a hidden part of the page", async () => {
    const f = await startFrame(baseConfig());
    f.win.document.body.insertAdjacentHTML(
      "beforeend",
      `<div style="display:none"><canvas id="tucked" width="400" height="400"></canvas></div><canvas id="gone" width="300" height="300" style="visibility:hidden"></canvas>` +
        `<canvas id="small" width="20" height="20"></canvas><canvas id="shown" width="100" height="50"></canvas>`,
    );
    for (const id of ["tucked", "gone", "small", "shown"]) {
      (f.win.document.getElementById(id) as HTMLCanvasElement).toDataURL = () => "data:image/png;base64," + btoa(id);
    }
    const before = ofType(f, "qv-sandbox-share").length;
    f.win.quorvellanta.reportShare({});
    expect(await eventually(() => ofType(f, "qv-sandbox-share").length > before)).toBe(true);
    expect(atob(ofType(f, "qv-sandbox-share").at(-1).imageBase64)).toBe("shown");
  });

  it("reports a canvas picture only up to 10 MiB of PNG, however the canvas turns into one", async () => {
    const f = await startFrame(baseConfig());
    const LIMIT = 10485760;
    const bytesBlob = (n: number) => ({ size: n, arrayBuffer: async () => new ArrayBuffer(n) });
    // base64 of n bytes, as a canvas would give it
    const base64Of = (n: number) => "A".repeat(Math.floor(n / 3) * 4) + (n % 3 === 1 ? "AA==" : n % 3 === 2 ? "AAA=" : "");
    const cases: Array<[string, unknown, boolean]> = [
      ["a data address at the limit", { toDataURL: () => "data:image/png;base64," + base64Of(LIMIT) }, true],
      ["a data address one byte over", { toDataURL: () => "data:image/png;base64," + base64Of(LIMIT + 1) }, false],
      ["a blob at the limit", { convertToBlob: async () => bytesBlob(LIMIT) }, true],
      ["a blob one byte over", { convertToBlob: async () => bytesBlob(LIMIT + 1) }, false],
    ];
    for (const [label, canvas, shown] of cases) {
      const before = ofType(f, "qv-sandbox-share").length;
      f.win.quorvellanta.reportShare({ canvas });
      expect(await eventually(() => ofType(f, "qv-sandbox-share").length > before)).toBe(true);
      expect([label, ofType(f, "qv-sandbox-share").at(-1).imageBase64.length > 0]).toEqual([label, shown]);
    }
  }, 30_000);  // encodes pictures of more than 10 MiB: slow on a busy machine

  it("answers a flush with ok false while a storage write is refused", async () => {
    const f = await startFrame(baseConfig());
    f.win.quorvellanta.setStorage("notes", { x: 1 }).catch(() => undefined);
    const write = ofType(f, "qv-sandbox-storage-set")[0];
    f.deliver({ type: "qv-sandbox-flush", requestId: "f1" });
    f.deliver({ type: "qv-sandbox-storage-reply", requestId: write.requestId, error: "no", errorId: "X", errorCode: "io" });
    await flush();
    await flush();
    expect(ofType(f, "qv-sandbox-flushed")).toEqual([expect.objectContaining({ requestId: "f1", ok: false })]);
  });

  it("holds animation frames while hidden and runs them once shown again", async () => {
    const f = await startFrame(baseConfig());
    f.deliver({ type: "qv-sandbox-visibility", token: "tok-1", visible: false });
    let ran = 0;
    const id = f.win.requestAnimationFrame(() => void ran++);
    expect(id).toBeLessThan(0);
    await new Promise((r) => setTimeout(r, 50));
    expect(ran).toBe(0);
    f.deliver({ type: "qv-sandbox-visibility", token: "tok-1", visible: true });
    expect(await eventually(() => ran > 0)).toBe(true);
    await new Promise((r) => setTimeout(r, 50));
    expect(ran).toBe(1);
  });

  it("sends a picture of a surface after each burst of drawing, none while it is hidden or after it went", async () => {
    const f = await startFrame(baseConfig());
    // the frame's own canvases, as the browser gives them
    class FakeCanvas {
      w: number;
      h: number;
      constructor(w: number, h: number) {
        this.w = w;
        this.h = h;
      }
      get width() {
        return this.w;
      }
      set width(v: number) {
        this.w = v;
      }
      get height() {
        return this.h;
      }
      set height(v: number) {
        this.h = v;
      }
      getContext() {
        return { fillRect() {}, fillStyle: "" };
      }
    }
    Object.assign(f.win, { OffscreenCanvas: FakeCanvas, createImageBitmap: async (c: FakeCanvas) => ({ width: c.width, height: c.height }) });
    let surface: any = null;
    f.win.quorvellanta.surfaces.on("pad", (s: any) => (surface = s));
    const pictures = () => ofType(f, "qv-client-surface-frame");
    const settle = async () => {
      for (let i = 0; i < 5; i++) await flush();
    };
    f.deliver({ type: "qv-client-surface", phase: "attach", id: "pad", generation: 3, css_width: 10, css_height: 5, dpr: 2, visible: true });
    expect(await eventually(() => surface !== null)).toBe(true);
    await settle();
    expect(pictures()).toHaveLength(1);
    expect(pictures()[0]).toMatchObject({ id: "pad", generation: 3, bitmap: { width: 20, height: 10 } });
    const g = surface.canvas.getContext("2d");
    surface.canvas.width = 40;
    g.fillStyle = "#f00";
    g.fillRect(0, 0, 40, 10);
    g.fillRect(0, 0, 1, 1);
    await settle();
    expect(pictures()).toHaveLength(2);
    expect(pictures()[1].bitmap.width).toBe(40);
    // hidden: nothing; shown again: what was drawn meanwhile
    f.deliver({ type: "qv-client-surface", phase: "visibility", id: "pad", generation: 3, visible: false });
    g.fillRect(0, 0, 2, 2);
    await settle();
    expect(pictures()).toHaveLength(2);
    f.deliver({ type: "qv-client-surface", phase: "visibility", id: "pad", generation: 3, visible: true });
    await settle();
    expect(pictures()).toHaveLength(3);
    f.deliver({ type: "qv-client-surface", phase: "detach", id: "pad", generation: 3 });
    g.fillRect(0, 0, 3, 3);
    await settle();
    expect(pictures()).toHaveLength(3);
  });

  it("ignores a surface resize of an older generation", async () => {
    const f = await startFrame(baseConfig());
    const seen: any[] = [];
    f.win.quorvellanta.surfaces.on("s", (s: any) => seen.push(s));
    f.deliver({ type: "qv-client-surface", phase: "attach", id: "s", generation: 2, css_width: 10, css_height: 10, dpr: 1, visible: true });
    f.deliver({ type: "qv-client-surface", phase: "resize", id: "s", generation: 1, css_width: 50, css_height: 50, dpr: 1 });
    expect(seen[0].cssWidth).toBe(10);
  });
});

// ---- the realtime shim against a bridge of the test's own ----

function shim() {
  const calls: any[] = [];
  let openResult!: { resolve: (v: any) => void; reject: (e: any) => void };
  const sends: Array<{ resolve: () => void }> = [];
  const bridge = {
    open(permission: string, path: string, protocols: string[]) {
      calls.push({ op: "open", permission, path, protocols });
      const result = new Promise((resolve, reject) => (openResult = { resolve, reject }));
      return { result, cancel: () => calls.push({ op: "cancel" }) };
    },
    send: (handle: string, data: unknown) => {
      calls.push({ op: "send", handle, data });
      return new Promise<void>((resolve) => sends.push({ resolve }));
    },
    close: (handle: string, code?: number, reason?: string) => {
      calls.push({ op: "close", handle, code, reason });
      return Promise.resolve();
    },
    login: () => Promise.resolve(null),
  };
  const realtime = createRealtime(bridge, frameErrorTemplates(), { chat: "대화" });
  const Socket = realtime.webSocketConstructor("chat");
  return { calls, Socket, realtime, open: (v: any) => openResult.resolve(v), fail: (e: any) => openResult.reject(e), sends };
}

describe("the realtime socket shim", () => {
  it("accepts paths only and names the address without query or credentials", () => {
    const { Socket, calls } = shim();
    new Socket("/stream");
    expect(calls[0]).toMatchObject({ op: "open", path: "/stream", protocols: [] });
    for (const bad of ["/a?x=1", "/a#f", "wss://user:pw@other.host/a?q", "//evil/a", "https://x/a"]) {
      let thrown: any;
      try {
        new Socket(bad);
      } catch (e) {
        thrown = e;
      }
      expect(thrown?.name).toBe("SyntaxError");
      expect(thrown.id).toBe("SHELL_REALTIME_URL_INVALID");
      expect(thrown.message).not.toContain("?");
      expect(thrown.message).not.toContain("pw@");
    }
    expect(() => new Socket("/a", ["ok", "ok"])).toThrow(expect.objectContaining({ id: "SHELL_REALTIME_PROTOCOL_INVALID" }));
    const s = new Socket("/a");
    expect(() => (s.binaryType = "blob")).toThrow(expect.objectContaining({ name: "NotSupportedError" }));
  });

  it("refuses sends while connecting and fails the socket on the 257th queued message or an oversize text", async () => {
    const { Socket, open, calls } = shim();
    const s = new Socket("/a");
    expect(() => s.send("x")).toThrow(expect.objectContaining({ name: "InvalidStateError" }));
    open({ handle: "h1", protocol: "" });
    await flush();
    expect(s.readyState).toBe(1);
    const closes: any[] = [];
    s.onclose = (e: any) => closes.push(e);
    for (let i = 0; i < 256; i++) s.send("m");
    expect(closes).toHaveLength(0);
    s.send("m");
    expect(closes[0].code).toBe(1013);
    expect(closes[0].error.id).toBe("CONN_REALTIME_SEND_QUEUE_FULL");
    expect(calls.at(-1)).toMatchObject({ op: "close", handle: "h1", code: undefined });

    const t = shim();
    const big = new t.Socket("/b");
    t.open({ handle: "h2" });
    await flush();
    const seen: any[] = [];
    big.addEventListener("close", (e: any) => seen.push(e.code));
    big.send("x".repeat(8_388_609));
    expect(seen).toEqual([1009]);
    expect(t.calls.filter((c) => c.op === "send")).toHaveLength(0);
  });

  it("checks close codes and reasons, and closing while connecting gives one 1006 close and cancels the open", async () => {
    const { Socket, calls } = shim();
    const s = new Socket("/a");
    expect(() => s.close(1001)).toThrow(expect.objectContaining({ name: "InvalidAccessError" }));
    expect(() => s.close(4000, "é".repeat(62))).toThrow(expect.objectContaining({ id: "CONN_REALTIME_CLOSE_INVALID" }));
    const codes: number[] = [];
    s.onclose = (e: any) => codes.push(e.code);
    s.close();
    s.close();
    expect(codes).toEqual([1006]);
    expect(calls.at(-1)).toEqual({ op: "cancel" });
  });

  it("waits for queued sends before closing with code 1000, and delivers messages and the end", async () => {
    const { Socket, open, calls, sends, realtime } = shim();
    const s = new Socket("/a");
    open({ handle: "h1" });
    await flush();
    const got: unknown[] = [];
    s.onmessage = (e: any) => got.push(e.data);
    realtime.event({ handle: "h1", event: "message", data: "hi" });
    expect(got).toEqual(["hi"]);
    s.send("one");
    s.close(1000, "bye");
    expect(calls.filter((c) => c.op === "close")).toHaveLength(0);
    sends[0].resolve();
    await flush();
    expect(calls.at(-1)).toMatchObject({ op: "close", handle: "h1", code: 1000, reason: "bye" });
    const ends: any[] = [];
    s.onclose = (e: any) => ends.push([e.code, e.wasClean]);
    realtime.event({ handle: "h1", event: "close", code: 1000, reason: "bye", wasClean: true });
    expect(ends).toEqual([[1000, true]]);
    expect(s.readyState).toBe(3);
  });
});
