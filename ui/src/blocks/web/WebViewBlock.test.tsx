import { HostFeaturesProvider } from "../../runtime/hostFeatures";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { captureVisibleText } from "../../runtime/textCapture";
import type { CoreEvent, LooseRequest, LooseResponse } from "../../runtime/types";
import { fakeStore } from "../../testing/fakeStore";
import { mount, type Mounted } from "../../testing/mount";
import type { AppWindowContext, BlockOf, RawBlock } from "../block";
import { normalizeTypedAddress, usableWebAddress, WEB_SEARCH_PAGE, WEB_VIEW_KIND } from "./WebViewBlock";

describe("addresses", () => {
  it("opens web addresses only and makes typed text into one", () => {
    const usable: Array<[unknown, boolean]> = [
      ["https://example.org/", true],
      ["HTTP://example.org", true],
      ["ftp://example.org", false],
      ["file:///etc/passwd", false],
      ["example.org", false],
      ["https://", false],
      [3, false],
    ];
    for (const [v, ok] of usable) expect(usableWebAddress(v) !== null, String(v)).toBe(ok);
    const typed: Array<[string, string]> = [
      ["  https://a.example/x ", "https://a.example/x"],
      ["HTTP://A.example", "HTTP://A.example"],
      ["example.org/path", "https://example.org/path"],
      ["localhost:8080", "https://localhost:8080"],
      ["two words", WEB_SEARCH_PAGE + "?q=two+words"],
      ["word", WEB_SEARCH_PAGE + "?q=word"],
    ];
    for (const [text, out] of typed) expect(normalizeTypedAddress(text), text).toBe(out);
  });
});

type Pending = { request: LooseRequest; resolve: (r: LooseResponse) => void; reject: (e: unknown) => void };

/** A core whose "web.attach" answers wait for the test, on a shell with or without web views. */
async function webCore(webView: boolean, state: Record<string, unknown>) {
  const snapshot = (next: Record<string, unknown>) => ({
    host_features: { web_view: webView },
    shared: { windows: [{ id: "w", state: next, minimized: false, desktop_id: "d", z: 1 }], desktops: [{ id: "d", workspace_id: "ws" }] },
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" } },
  });
  const pending: Pending[] = [];
  const attach = (request: LooseRequest) => new Promise((resolve, reject) => pending.push({ request, resolve, reject }));
  const core = await fakeStore({ snapshot: snapshot(state), answers: { "web.attach": attach } });
  return Object.assign(core, { pending, setState: (next: Record<string, unknown>) => void core.publish(snapshot(next)) });
}

const page = (url: string, title = "") => ({ url, title, loading: false, can_go_back: false, can_go_forward: false });
const flush = () => act(async () => { for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0)); });

describe("web view block", () => {
  let host: HTMLElement;
  let drawn: Mounted;
  beforeEach(() => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });
  type WebCore = Awaited<ReturnType<typeof webCore>>;
  /** Draws the kind's component alone, with no window data around it. */
  const draw = (store: WebCore, block: BlockOf<"web_view">) => {
    const Block = WEB_VIEW_KIND.component;
    const context = { store: store.store, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition: { ui: block } } as unknown as AppWindowContext;
    drawn = mount(
      <HostFeaturesProvider store={store.store}>
        <Block block={block} context={context} pointer="/ui" />
      </HostFeaturesProvider>,
    );
    host = drawn.host;
  };
  const ops = (store: WebCore) => store.calls.map((c) => c.op + (typeof c.url === "string" ? " " + c.url : ""));

  it("says so on a shell without web views and attaches nothing", async () => {
    const store = await webCore(false, {});
    draw(store, { type: "web_view", url: "https://a.example/" });
    await flush();
    expect(host.textContent).toContain("이 기기에서는 웹 보기를 쓸 수 없습니다");
    expect(store.calls).toEqual([]);
  });

  it("never attaches another scheme", async () => {
    const store = await webCore(true, {});
    draw(store, { type: "web_view", url: "file:///etc/passwd" });
    await flush();
    expect(store.calls).toEqual([]);
  });

  it("attaches, shows the reported page, and follows an address changed during the attach", async () => {
    const store = await webCore(true, { u: "https://a.example/" });
    draw(store, { type: "web_view", url: { state: "u" } });
    await flush();
    expect(ops(store)).toEqual(["web.attach https://a.example/"]);
    store.setState({ u: "https://b.example/" });
    await flush();
    await act(async () => store.pending[0].resolve({ op: "web.attach", page: page("https://a.example/", "에이") } as LooseResponse));
    await flush();
    expect(ops(store)).toEqual(["web.attach https://a.example/", "web.navigate https://b.example/"]);
    expect(host.querySelector(".qv-web-page-title")?.textContent).toBe("에이");
    act(() => store.emit({ event: "web.update", window_id: "w", page: page("https://b.example/", "") }));
    // Without a title, the host.
    expect(host.querySelector(".qv-web-page-title")?.textContent).toBe("b.example");
    act(() => store.emit({ event: "web.update", window_id: "other", page: page("https://c.example/", "씨") }));
    expect(host.querySelector(".qv-web-page-title")?.textContent).toBe("b.example");
  });

  it("names its page in the window's text as a picture: title and address, the asked address before a page", async () => {
    const realRect = Element.prototype.getBoundingClientRect;
    Element.prototype.getBoundingClientRect = () => ({ x: 0, y: 0, left: 0, top: 0, width: 300, height: 200, right: 300, bottom: 200, toJSON: () => ({}) }) as DOMRect;
    try {
      const store = await webCore(true, {});
      draw(store, { type: "web_view", url: "https://a.example/", address_bar: true });
      await flush();
      expect(captureVisibleText(host, true)).toEqual({ text: "[웹 화면: , https://a.example/]", visual: true });
      await act(async () => store.pending[0].resolve({ op: "web.attach", page: page("https://a.example/start", "에이 쪽") } as LooseResponse));
      await flush();
      // the toolbar's own texts are not part of it
      expect(captureVisibleText(host, false)).toEqual({ text: "[웹 화면: 에이 쪽, https://a.example/start]", visual: true });
    } finally {
      Element.prototype.getBoundingClientRect = realRect;
    }
  });

  it("detaches a view whose block went away while it was attached", async () => {
    const store = await webCore(true, {});
    draw(store, { type: "web_view", url: "https://a.example/" });
    await flush();
    drawn.unmount();
    expect(ops(store)).toContain("web.detach");
    const before = store.calls.length;
    // The view the late reply made goes too.
    await act(async () => store.pending[0].resolve({ op: "web.attach", page: page("https://a.example/") } as LooseResponse));
    await flush();
    expect(ops(store).slice(before)).toContain("web.detach");
  });

  it("shows an unavailable host as such and other failures over the surface", async () => {
    const store = await webCore(true, {});
    draw(store, { type: "web_view", url: "https://a.example/" });
    await flush();
    await act(async () =>
      store.pending[0].reject({ id: "WEB_REQUEST_HOST_UNAVAILABLE", code: "unavailable", message: "웹뷰 없음", details: [] }),
    );
    await flush();
    expect(host.querySelector(".qv-web-error")).toBeNull();
    expect(host.textContent).toContain("웹뷰 없음");

    const other = await webCore(true, {});
    drawn.unmount();
    draw(other, { type: "web_view", url: "https://a.example/" });
    await flush();
    await act(async () => other.pending[0].reject({ id: "WEB_HOST_URL_BLOCKED", code: "invalid_request", message: "열 수 없음", details: [] }));
    await flush();
    const box = host.querySelector(".qv-web-error");
    expect(box?.hasAttribute("data-qv-overlay")).toBe(true);
    expect(box?.textContent).toContain("열 수 없음");
  });
});
