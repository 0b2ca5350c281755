import { describe, expect, it, vi } from "vitest";
import { buildError, isCoreError, pageErrors, toCoreError } from "./errors";
import { mergeSnapshot, shareValue } from "./merge";
import { awaitWindowPatches, createPageStore, patchWindowState, isWindowTopmost } from "./store";
import { BrowserCoreTransport, NativeCoreTransport, createCoreTransport, type CoreTransport, type ShellInterface } from "./transport";
import { linkServerUrl, typedCall, type CoreEvent, type LooseRequest, type LooseResponse, type AppWindow, type StateSnapshot } from "./types";
import { beginWindowControl, setAgentResponding } from "./windowControl";
import { placeOverlay } from "./overlays";
import { trimCapturedText, CAPTURE_CUT_MARKER } from "./constants";
import { commentModeOf, isCommentModeActive } from "./commentMode";
import { TIMES, testDefinition, testDesktop, testSnapshot, testWorkspace } from "../testing/records";

function snapshot(over: Partial<StateSnapshot["shared"]> = {}, device: Partial<StateSnapshot["device"]> = {}, link: StateSnapshot["link"] = { state: "connected", mode: "embedded", server_url: "http://a", device_name: "PC" }): StateSnapshot {
  return testSnapshot({
    link,
    shared: { apps: [], app_versions: [], workspaces: [testWorkspace("w1", "작업 1")], desktops: [testDesktop("d1", "w1", "데스크톱 1")], windows: [], ...over },
    device: { active_workspace_id: "w1", active_desktop_ids: { w1: "d1" }, grants: [], ...device },
  });
}

const win = (id: string, z: number, extra: Partial<AppWindow> = {}): AppWindow => ({
  id, desktop_id: "d1", app_id: "calculator", app_version: 4, rect: { x: 0, y: 0, width: 400, height: 300 }, z, minimized: false, maximized: false, state: {}, ...TIMES, ...extra,
});

class FakeTransport implements CoreTransport {
  readonly nativeFiles = true;
  sent: LooseRequest[] = [];
  listeners = new Set<(e: CoreEvent) => void>();
  replies: Array<(r: LooseRequest) => Promise<LooseResponse>> = [];
  onCall: (r: LooseRequest) => Promise<LooseResponse> = (r) => Promise.resolve({ op: r.op });
  call = typedCall((request) => {
    this.sent.push(request);
    return this.onCall(request);
  });
  bytes() {
    return Promise.resolve(new ArrayBuffer(0));
  }
  subscribe(l: (e: CoreEvent) => void) {
    this.listeners.add(l);
    return () => void this.listeners.delete(l);
  }
  emit(e: CoreEvent) {
    for (const l of this.listeners) l(e);
  }
}

const noSampler = () => () => undefined;

// A question to install an app, as the core asks it for a window or for the shell.
const windowOwner = (windowId: string) => ({ kind: "window" as const, window_id: windowId, app_id: "memo", app_version: 1 });
const shellOwner = (requestId: string) => ({ kind: "shell" as const, generation: 1, request_id: requestId });
const installAsked = (owner: ReturnType<typeof windowOwner> | ReturnType<typeof shellOwner>, requestId: string, digest: string): CoreEvent => ({
  event: "app.install_permission",
  owner,
  request_id: requestId,
  app_name: "메모",
  release: 1,
  store_url: "https://store.test",
  digest,
  definition: { id: "memo", name: "메모", requires: { blocks: 0 }, ui: { type: "chat" } },
});

describe("error records", () => {
  it("checks the record shape, not the id", () => {
    expect(isCoreError({ code: "io", message: "x", details: [] })).toBe(true);
    expect(isCoreError({ code: "io", message: "x" })).toBe(false);
    expect(isCoreError({ code: "nope", message: "x", details: [] })).toBe(false);
    expect(isCoreError(null)).toBe(false);
  });
  it("wraps anything else as an unexpected failure with its reason", () => {
    const e = toCoreError(new Error("boom"));
    expect(e).toEqual({ id: "SHELL_CALL_UNEXPECTED_FAILURE", code: "io", message: "쉘에서 예상하지 못한 오류가 났습니다. 다시 시도하세요. 원인: boom", details: [] });
    expect(toCoreError("plain").message.endsWith("원인: plain")).toBe(true);
    expect(toCoreError({ a: 1 }).message.endsWith("원인: [object Object]")).toBe(true);
    expect(toCoreError({ code: "weird", message: "m", details: [] }).message.endsWith("원인: m")).toBe(true);
    const core = { id: "X", code: "io", message: "m", details: [] };
    expect(toCoreError(core)).toBe(core);
  });
  it("gives fresh records from each builder, filled from named fields", () => {
    const a = pageErrors.SHELL_STATE_REPLY_INVALID();
    const b = pageErrors.SHELL_STATE_REPLY_INVALID();
    a.details.push("x");
    expect(b.details).toEqual([]);
    expect(a.message).toBe("쉘 상태를 불러오지 못했습니다. 쉘을 다시 시작하세요.");
    expect(buildError("SHELL_WALLPAPER_FILE_TOO_LARGE", { limit: "20MiB" }).message).toContain("20MiB");
  });
});

describe("mergeSnapshot", () => {
  it("keeps unchanged parts identical and replaces changed ones", () => {
    const a = snapshot({ windows: [win("a", 1), win("b", 2)] });
    const next = JSON.parse(JSON.stringify(a)) as StateSnapshot;
    next.shared.windows[1].z = 5;
    const m = mergeSnapshot(a, next);
    expect(m.shared.windows[0]).toBe(a.shared.windows[0]);
    expect(m.shared.windows[1]).not.toBe(a.shared.windows[1]);
    expect(m.shared.windows[1].z).toBe(5);
    expect(m.shared.desktops).toBe(a.shared.desktops);
    expect(m.device).toBe(a.device);
    const same = mergeSnapshot(a, JSON.parse(JSON.stringify(a)));
    expect(same).toBe(a);
  });
  it("matches list elements by id when all have one, else by position", () => {
    const a = [{ id: 1, v: "x" }, { id: 2, v: "y" }];
    const reordered = shareValue(a, [{ id: 2, v: "y" }, { id: 1, v: "x" }]) as unknown[];
    expect(reordered[0]).toBe(a[1]);
    expect(reordered[1]).toBe(a[0]);
    const plain = [[1], [2]];
    expect(shareValue(plain, [[1], [2]])).toBe(plain);
    expect(shareValue([1], { 0: 1 })).toEqual({ 0: 1 });
  });
  it("reuses a published app version by its pair even when its content differs", () => {
    const a = snapshot({ app_versions: [{ app_id: "x", version: 1, definition: testDefinition({ name: "A" }), created_at: TIMES.created_at }] });
    const next = snapshot({ app_versions: [{ app_id: "x", version: 1, definition: testDefinition({ name: "B" }), created_at: TIMES.created_at }, { app_id: "y", version: 1, definition: testDefinition(), created_at: TIMES.created_at }] });
    const m = mergeSnapshot(a, next);
    expect(m.shared.app_versions[0]).toBe(a.shared.app_versions[0]);
    expect(m.shared.app_versions).toHaveLength(2);
  });
});

describe("page store", () => {
  it("drops a state.get reply older than an applied state.changed", async () => {
    const t = new FakeTransport();
    let answer: (r: LooseResponse) => void = () => undefined;
    t.onCall = () => new Promise((r) => (answer = r));
    const store = createPageStore(t, { sampler: noSampler });
    t.emit({ event: "state.changed", sequence: 7, snapshot: snapshot({ workspaces: [testWorkspace("w1", "seven")] }) });
    answer({ op: "state.get", sequence: 5, snapshot: snapshot({ workspaces: [testWorkspace("w1", "five")] }) });
    await store.ready;
    expect(store.getSnapshot()!.shared.workspaces[0].name).toBe("seven");
    expect(store.highestSequence()).toBe(7);
    expect(store.reached(3)).toBeNull();
  });
  it("records SHELL_STATE_REPLY_INVALID for a reply of another op and recovers on the next snapshot", async () => {
    const t = new FakeTransport();
    t.onCall = () => Promise.resolve({ op: "other" });
    const store = createPageStore(t, { sampler: noSampler });
    await store.ready;
    expect(store.getError()?.id).toBe("SHELL_STATE_REPLY_INVALID");
    t.emit({ event: "state.changed", sequence: 1, snapshot: snapshot() });
    expect(store.getError()).toBeNull();
    expect(store.getSnapshot()).not.toBeNull();
  });
  it("resolves reached() at the first later snapshot or after a second", async () => {
    vi.useFakeTimers();
    try {
      const t = new FakeTransport();
      t.onCall = () => new Promise(() => undefined);
      const store = createPageStore(t, { sampler: noSampler });
      t.emit({ event: "state.changed", sequence: 7, snapshot: snapshot() });
      let done = false;
      void store.reached(9)!.then(() => (done = true));
      t.emit({ event: "state.changed", sequence: 8, snapshot: snapshot() });
      await Promise.resolve();
      expect(done).toBe(false);
      t.emit({ event: "state.changed", sequence: 9, snapshot: snapshot() });
      await Promise.resolve();
      expect(done).toBe(true);
      let late = false;
      void store.reached(20)!.then(() => (late = true));
      await vi.advanceTimersByTimeAsync(1000);
      expect(late).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
  it("queues consents per window and refuses them when the window's app version changes", async () => {
    const t = new FakeTransport();
    const store = createPageStore(t, { sampler: noSampler });
    t.emit({ event: "state.changed", sequence: 1, snapshot: snapshot({ windows: [win("a", 1)] }) });
    const heads: unknown[] = [];
    store.subscribeInstallConsent("a", () => heads.push(store.getInstallConsent("a")));
    const first = installAsked(windowOwner("a"), "r1", "d1");
    t.emit(first);
    t.emit(installAsked(windowOwner("a"), "r2", "d2"));
    expect(store.getInstallConsent("a")?.request_id).toBe("r1");
    expect(heads).toHaveLength(1);
    t.emit({ event: "state.changed", sequence: 2, snapshot: snapshot({ windows: [win("a", 1, { app_version: 5 })] }) });
    expect(store.getInstallConsent("a")).toBeUndefined();
    const refusals = t.sent.filter((r) => r.op === "app.respond_install_permission");
    expect(refusals.map((r) => [r.request_id, r.allow])).toEqual([["r1", false], ["r2", false]]);
  });
  it("refuses store-server requests but keeps installs when the server changes", () => {
    const t = new FakeTransport();
    const store = createPageStore(t, { sampler: noSampler });
    t.emit({ event: "state.changed", sequence: 1, snapshot: snapshot({ windows: [win("a", 1)] }) });
    store.iconCache.set("k", Promise.resolve(1));
    t.emit({ event: "store.server_permission", window_id: "a", request_id: "s1", app_name: "메모", server: "https://s" });
    t.emit(installAsked(windowOwner("a"), "i1", "d"));
    t.emit({ event: "state.changed", sequence: 2, snapshot: snapshot({ windows: [win("a", 1)] }, {}, { state: "connected", mode: "remote", server_url: "http://b", device_name: "PC" }) });
    expect(store.iconCache.size).toBe(0);
    expect(store.getInstallConsent("a")?.request_id).toBe("i1");
    expect(t.sent.some((r) => r.op === "store.respond_server_permission" && r.request_id === "s1" && r.allow === false)).toBe(true);
  });
  it("takes what changed between two states from a state the page skipped in a burst", () => {
    vi.useFakeTimers();
    try {
      const link = (server_url: string) => ({ state: "connected" as const, mode: "remote" as const, server_url, device_name: "PC" });
      const cases: Array<{ name: string; skipped: StateSnapshot; gone: boolean }> = [
        { name: "another server for one state", skipped: snapshot({ windows: [win("a", 1)] }, {}, link("http://b")), gone: false },
        { name: "unlinked for one state", skipped: snapshot({ windows: [win("a", 1)] }, {}, { state: "unlinked" }), gone: false },
        { name: "the window closed for one state", skipped: snapshot({ windows: [] }), gone: true },
      ];
      for (const c of cases) {
        let deliver: ((e: MessageEvent) => void) | null = null;
        const t = new BrowserCoreTransport("http://127.0.0.1:9", {
          fetch: () => new Promise<Response>(() => undefined),
          eventSource: () => ({ set onmessage(f: ((e: MessageEvent) => void) | null) { deliver = f; }, get onmessage() { return deliver; }, close() {} }),
        });
        const sent: LooseRequest[] = [];
        const call = t.call;
        (t as { call: typeof call }).call = typedCall((r) => (sent.push(r), r.op === "state.get" ? new Promise(() => undefined) : Promise.resolve({ op: r.op })));
        const store = createPageStore(t, { sampler: noSampler });
        const send = (event: object) => deliver!(new MessageEvent("message", { data: JSON.stringify(event) }));
        send({ event: "state.changed", sequence: 1, snapshot: snapshot({ windows: [win("a", 1)] }, {}, link("http://a")) });
        vi.runOnlyPendingTimers();
        store.iconCache.set("k", Promise.resolve(1));
        send({ event: "store.server_permission", window_id: "a", request_id: "s1", app_name: "메모", server: "https://s" });
        commentModeOf(store, "a").set(true);
        // one turn: the first state at once, the second passed over for the third, which is like the first
        send({ event: "state.changed", sequence: 2, snapshot: snapshot({ windows: [win("a", 1)] }, {}, link("http://a")) });
        send({ event: "state.changed", sequence: 3, snapshot: c.skipped });
        send({ event: "state.changed", sequence: 4, snapshot: snapshot({ windows: [win("a", 1)] }, {}, link("http://a")) });
        vi.runOnlyPendingTimers();
        expect([c.name, store.highestSequence(), linkServerUrl(store.getSnapshot()!.link)]).toEqual([c.name, 4, "http://a"]);
        const refused = sent.filter((r) => r.op === "store.respond_server_permission").map((r) => [r.request_id, r.allow]);
        expect([c.name, refused, store.getInstallConsent("a")]).toEqual([c.name, [["s1", false]], undefined]);
        expect([c.name, store.iconCache.size, isCommentModeActive(store, "a")]).toEqual([c.name, c.gone ? 1 : 0, !c.gone]);
        commentModeOf(store, "a").set(false);
        store.dispose();
      }
    } finally {
      vi.useRealTimers();
    }
  });
  it("keeps the shell queue until the core closes a request", () => {
    const t = new FakeTransport();
    const store = createPageStore(t, { sampler: noSampler });
    t.emit(installAsked(shellOwner("x"), "x", "d"));
    expect(store.getShellInstallConsent()?.request_id).toBe("x");
    t.emit({ event: "app.install_permission_closed", request_id: "x" });
    expect(store.getShellInstallConsent()).toBeUndefined();
  });
  it("refuses granting consent while an agent acts on the window, and lets refusals through", async () => {
    const t = new FakeTransport();
    const store = createPageStore(t, { sampler: noSampler });
    const end = beginWindowControl("a");
    try {
      const owner = { kind: "window", window_id: "a", app_id: "calculator", app_version: 4 } as const;
      await expect(store.call({ op: "app.respond_install_permission", owner, request_id: "r", digest: "d", allow: true })).rejects.toMatchObject({ id: "SHELL_WINDOW_CONTROL_CONSENT_BLOCKED" });
      await expect(store.call({ op: "files.pick_folder", window_id: "a", permission: "p" })).rejects.toMatchObject({ id: "SHELL_WINDOW_CONTROL_CONSENT_BLOCKED" });
      await store.call({ op: "app.respond_install_permission", owner, request_id: "r", digest: "d", allow: false });
      expect(t.sent.filter((r) => r.op === "app.respond_install_permission")).toHaveLength(1);
    } finally {
      end();
    }
  });
  it("merges the patches of one task into one request and remembers failures once", async () => {
    const t = new FakeTransport();
    const store = createPageStore(t, { sampler: noSampler });
    const ctx = { store, windowId: "a" };
    const p1 = patchWindowState(ctx, { a: 1 });
    const p2 = patchWindowState(ctx, { a: 2, b: 3 });
    expect(p1).toBe(p2);
    await p1;
    const patches = t.sent.filter((r) => r.op === "window.patch_state");
    expect(patches).toEqual([{ op: "window.patch_state", window_id: "a", patch: { a: 2, b: 3 } }]);
    t.onCall = () => Promise.reject(buildError("SHELL_HTTP_REQUEST_FAILED"));
    await patchWindowState(ctx, { c: 1 }).catch(() => undefined);
    expect(await awaitWindowPatches(store, "a")).toBe(false);
    expect(await awaitWindowPatches(store, "a")).toBe(true);
  });
  it("drops the comment mode of a window that closes, with its draft, and keeps the others'", () => {
    const t = new FakeTransport();
    const store = createPageStore(t, { sampler: noSampler });
    t.emit({ event: "state.changed", sequence: 1, snapshot: snapshot({ windows: [win("cm-a", 1), win("cm-b", 2)] }) });
    const a = commentModeOf(store, "cm-a");
    let told = 0;
    a.subscribe(() => told++);
    a.set(true);
    a.pick(4, { pointer: "/ui" });
    commentModeOf(store, "cm-b").set(true);
    t.emit({ event: "state.changed", sequence: 2, snapshot: snapshot({ windows: [win("cm-b", 2)] }) });
    expect([isCommentModeActive(store, "cm-a"), isCommentModeActive(store, "cm-b"), told]).toEqual([false, true, 2]);
    expect(commentModeOf(store, "cm-a").getDraft(4)).toBeUndefined();
    commentModeOf(store, "cm-b").set(false);
  });
  it("samples responsiveness with its own store's agents answering, not another store's", async () => {
    const answering: Array<() => boolean> = [];
    const stores = [0, 1].map((i) => {
      const t = new FakeTransport();
      t.onCall = (r) => Promise.resolve(r.op === "state.get" ? ({ op: r.op, sequence: 1, snapshot: snapshot() } as LooseResponse) : { op: r.op });
      return createPageStore(t, { sampler: (_report, responding) => ((answering[i] = responding), () => undefined) });
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(answering).toHaveLength(2);
    setAgentResponding(stores[0], "chat:w:/ui", true);
    expect(answering.map((f) => f())).toEqual([true, false]);
    setAgentResponding(stores[0], "chat:w:/ui", false);
    expect(answering.map((f) => f())).toEqual([false, false]);
  });
  it("finds the top window among the shown ones", () => {
    const s = snapshot({ windows: [win("a", 3), win("b", 5, { minimized: true }), win("c", 2)] });
    expect(isWindowTopmost(s, "a")).toBe(true);
    expect(isWindowTopmost(s, "c")).toBe(false);
    expect(isWindowTopmost(s, "b")).toBe(false);
  });
});

describe("transports", () => {
  const source = () => ({ onmessage: null as ((e: MessageEvent) => void) | null, close: () => undefined });
  const reply = (status: number, body: string) => Promise.resolve(new Response(body, { status }));
  it("maps HTTP failures to catalogue errors", async () => {
    const cases: Array<[number, string, string, string[]]> = [
      [400, JSON.stringify({ id: "CORE_X", code: "not_found", message: "m", details: [] }), "CORE_X", []],
      [400, "not json", "SHELL_HTTP_ERROR_REPLY_INVALID", []],
      [400, JSON.stringify({ code: "io" }), "SHELL_HTTP_ERROR_REPLY_INVALID", []],
      [500, "", "SHELL_HTTP_REQUEST_FAILED", ["HTTP 500"]],
    ];
    for (const [status, body, id, details] of cases) {
      const t = new BrowserCoreTransport("http://core/", { fetch: () => reply(status, body), eventSource: source });
      await expect(t.call({ op: "state.get" })).rejects.toMatchObject({ id, details });
    }
  });
  it("takes a reply only when it names the request's operation, over either road", async () => {
    const cases: Array<[string, unknown, string | null]> = [
      ["the request's op", { op: "window.raise" }, null],
      ["another op", { op: "files.read", path: "a", text: "", revision: "1" }, "reply to another op"],
      ["no op", { snapshot: {} }, "reply without op"],
    ];
    for (const [name, body, refusal] of cases) {
      const native = new NativeCoreTransport({ invoke: () => Promise.resolve(body), listen: () => () => undefined });
      const browser = new BrowserCoreTransport("http://core", { fetch: () => reply(200, JSON.stringify(body)), eventSource: source });
      for (const t of [native, browser]) {
        const sent = t.call({ op: "window.raise", window_id: "w" });
        if (refusal === null) await expect(sent, name).resolves.toEqual(body);
        else await expect(sent, name).rejects.toMatchObject({ id: "SHELL_CALL_UNEXPECTED_FAILURE", message: expect.stringContaining(refusal) });
      }
    }
  });
  it("starts without a state, saying the state could not be read, when the first state reply names another operation", async () => {
    for (const body of [{ op: "files.read", path: "a", text: "", revision: "1" }, { snapshot: {} }]) {
      const native = new NativeCoreTransport({ invoke: () => Promise.resolve(body), listen: () => () => undefined });
      const browser = new BrowserCoreTransport("http://core", { fetch: () => reply(200, JSON.stringify(body)), eventSource: source });
      for (const t of [native, browser]) {
        const store = createPageStore(t, { sampler: noSampler });
        await store.ready;
        expect([t.constructor.name, store.getSnapshot(), store.getError()?.id]).toEqual([t.constructor.name, null, "SHELL_STATE_REPLY_INVALID"]);
        store.dispose();
      }
    }
  });
  it("opens only http and https addresses, in the page", async () => {
    const opened: string[] = [];
    const fetcher = vi.fn(() => reply(200, "{}"));
    const t = new BrowserCoreTransport("http://core", { fetch: fetcher, eventSource: source, open: (u) => opened.push(u) });
    await expect(t.call({ op: "external.open", url: "file:///etc/passwd" })).rejects.toMatchObject({ id: "SHELL_HTTP_EXTERNAL_SCHEME_INVALID" });
    await expect(t.call({ op: "external.open", url: "https://example.com/a" })).resolves.toEqual({ op: "external.open" });
    expect(opened).toEqual(["https://example.com/a"]);
    expect(fetcher).not.toHaveBeenCalled();
  });
  it("posts to the base without its trailing slash and drops event messages that do not parse", async () => {
    const urls: string[] = [];
    const src = source();
    const t = new BrowserCoreTransport("http://core/", { fetch: (u) => (urls.push(String(u)), reply(200, '{"op":"x"}')), eventSource: () => src });
    const seen: CoreEvent[] = [];
    t.subscribe((e) => seen.push(e));
    src.onmessage!({ data: "{bad" } as MessageEvent);
    src.onmessage!({ data: '{"event":"a"}' } as MessageEvent);
    const request: LooseRequest = { op: "x" };
    await t.call(request);
    expect(urls).toEqual(["http://core/core"]);
    expect(seen).toEqual([{ event: "a" }]);
  });
  it.each([
    { name: "the answer was no stream at all", readyState: 2, core: () => reply(200, '{"op":"state.get"}'), ended: true },
    { name: "nothing answers at the address", readyState: 0, core: () => Promise.reject(new TypeError("Failed to fetch")), ended: true },
    { name: "another page answers at the address", readyState: 0, core: () => reply(200, "<!doctype html>"), ended: true },
    { name: "the address is not found", readyState: 0, core: () => reply(404, "not found"), ended: true },
    { name: "the core still answers (the stream comes back by itself)", readyState: 0, core: () => reply(200, '{"op":"state.get","sequence":3,"snapshot":{}}'), ended: false },
  ])("ends the events for good when the stream breaks and $name: $ended", async ({ readyState, core, ended }) => {
    let closed = 0;
    let probes = 0;
    const src = { onmessage: null, onerror: null as ((e: Event) => void) | null, readyState, close: () => void closed++ };
    // the store's own first request is answered; the probes after a broken stream get the case's answer
    const fetcher = (_u: unknown, init?: RequestInit) => (String(init?.body).includes("state.get") && ++probes > 1 ? core() : reply(200, '{"op":"state.get","sequence":1,"snapshot":{}}'));
    const store = createPageStore(new BrowserCoreTransport("http://core", { fetch: fetcher as typeof fetch, eventSource: () => src }), { sampler: () => () => undefined });
    await store.ready;
    let told = 0;
    store.subscribe(() => void (told += store.isEnded() ? 1 : 0));
    const broken = () => src.onerror!(new Event("error"));
    if (ended) {
      broken();
      await vi.waitFor(() => expect(store.isEnded()).toBe(true));
      broken();
      expect(closed).toBe(1);
      expect(told).toBe(1);
    } else {
      // a second probe starts only once the first one is answered
      await vi.waitFor(() => {
        broken();
        expect(probes).toBeGreaterThanOrEqual(3);
      });
      expect(store.isEnded()).toBe(false);
      expect(closed).toBe(0);
    }
    store.dispose();
  });
  it("ends the events of the shell's interface when it tells so", () => {
    const handlers = new Map<string, (p: unknown) => void>();
    const shell: ShellInterface = { invoke: () => new Promise(() => undefined), listen: (n, h) => (handlers.set(n, h), () => undefined) };
    const store = createPageStore(new NativeCoreTransport(shell), { sampler: () => () => undefined });
    return Promise.resolve().then(async () => {
      await new Promise((r) => setTimeout(r, 0));
      expect(store.isEnded()).toBe(false);
      handlers.get("core-events-ended")!(null);
      expect(store.isEnded()).toBe(true);
      store.dispose();
    });
  });
  it("leaves no registration behind when unsubscribed before listen completes", async () => {
    let handler: ((p: unknown) => void) | null = null;
    let removed = 0;
    let finish: () => void = () => undefined;
    const shell: ShellInterface = {
      invoke: () => Promise.resolve({}),
      listen: (_n, h) =>
        new Promise((resolve) => {
          finish = () => {
            handler = h;
            resolve(() => removed++);
          };
        }),
    };
    const t = new NativeCoreTransport(shell);
    const seen: unknown[] = [];
    const off = t.subscribe((e) => seen.push(e));
    await Promise.resolve();
    off();
    finish();
    await new Promise((r) => setTimeout(r, 0));
    expect(removed).toBe(1);
    handler!({ event: "x" });
    expect(seen).toEqual([]);
  });
  it("sends byte requests with the four headers and passes a rejection through as a core error", async () => {
    const calls: unknown[] = [];
    const shell: ShellInterface = {
      invoke: (cmd, args, options) => {
        calls.push([cmd, args, options]);
        return cmd === "core" ? Promise.reject({ id: "SHELL_IPC_X", code: "io", message: "m", details: [] }) : Promise.resolve(new ArrayBuffer(2));
      },
      listen: () => () => undefined,
    };
    const t = new NativeCoreTransport(shell);
    await expect(t.call({ op: "state.get" })).rejects.toMatchObject({ id: "SHELL_IPC_X" });
    await t.bytes({ op: "files.read_bytes", window_id: "w", handle: "a b/c" });
    expect(calls[1]).toEqual(["core_bytes", new ArrayBuffer(0), { headers: { "x-qv-operation": "files.read_bytes", "x-qv-window": "w", "x-qv-handle": "a%20b%2Fc", "x-qv-offset": "0" } }]);
  });
  it("has no transport without the shell and without the core parameter", () => {
    expect(createCoreTransport({ location: { href: "http://page/" } } as unknown as Window)).toBeNull();
  });
});

describe("overlay placement", () => {
  const base = { anchor: { left: 100, top: 100, right: 160, bottom: 120 }, width: 80, height: 50, viewportWidth: 800, viewportHeight: 600, inset: 12 };
  it("places below, above, or pinned to the bottom when neither fits", () => {
    expect(placeOverlay(base)).toEqual({ left: 100, top: 120 });
    expect(placeOverlay({ ...base, preferAbove: true })).toEqual({ left: 100, top: 50 });
    expect(placeOverlay({ ...base, height: 700 })).toEqual({ left: 100, top: 12 });
  });
  it("aligns to the anchor's end when it would overflow", () => {
    expect(placeOverlay({ ...base, anchor: { left: 740, top: 100, right: 770, bottom: 120 }, alignEndOnOverflow: true }).left).toBe(690);
  });
});

describe("captured text", () => {
  it("cuts long text at a line boundary within the byte limit", () => {
    const text = Array.from({ length: 2000 }, (_, i) => "line " + i).join("\n");
    const out = trimCapturedText(text);
    expect(new TextEncoder().encode(out).length).toBeLessThanOrEqual(16384);
    expect(out.endsWith("\n" + CAPTURE_CUT_MARKER)).toBe(true);
    expect(trimCapturedText("a\n\n\n\nb")).toBe("a\n\nb");
  });
});
