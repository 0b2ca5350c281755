// The settings window against a real page store over a scripted transport: the pairing code's copy button,
// the wallpaper preview's busy state and the default agent's focus after saving.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { PageStore } from "../runtime/store";
import type { LooseRequest, LooseResponse, StateSnapshot } from "../runtime/types";
import { fakeStore } from "../testing/fakeStore";
import { mount as draw, unmountAll } from "../testing/mount";
import { ShellSettings } from "./Settings";
import { typedShellCall } from "./windowActions";
import { emptyWallpaperCache } from "./Wallpaper";
import { testApp, testWallpaper } from "../testing/records";

// the test document has no CSS namespace; menus escape ids with it
(globalThis as { CSS?: { escape(s: string): string } }).CSS ??= { escape: (s: string) => s.replace(/["\\]/g, "\\$&") };

function snapshot(over: Partial<StateSnapshot> = {}, shared: Partial<StateSnapshot["shared"]> = {}): StateSnapshot {
  return {
    link: { state: "connected", mode: "embedded", server_url: "http://127.0.0.1:1" },
    embedded_available: true,
    ...over,
    shared: {
      apps: [],
      app_versions: [],
      workspaces: [{ id: "w1", name: "작업 1" }],
      desktops: [
        { id: "d1", workspace_id: "w1", name: "데스크톱 1", position: 0 },
        { id: "d2", workspace_id: "w1", name: "데스크톱 2", position: 1 },
      ],
      windows: [],
      ...shared,
    },
    device: { active_workspace_id: "w1", active_desktop_ids: { w1: "d1" }, grants: [] },
  } as StateSnapshot;
}

/** Answers state.get with the snapshot; every other request waits for `answer`; `publish` sends a new snapshot. */
async function scriptedStore(s: StateSnapshot) {
  const waiting: Array<{ request: LooseRequest; resolve: (r: LooseResponse) => void }> = [];
  const core = await fakeStore({ snapshot: s, fallback: (request) => new Promise<LooseResponse>((resolve) => waiting.push({ request, resolve })) });
  const answer = (op: string, reply: LooseResponse) => {
    const i = waiting.findIndex((w) => w.request.op === op);
    expect(i).toBeGreaterThanOrEqual(0);
    waiting.splice(i, 1)[0].resolve(reply);
  };
  const publish = (next: StateSnapshot) => act(async () => void core.publish(next));
  return { store: core.store, sent: core.calls, answer, publish };
}

async function mount(store: PageStore): Promise<HTMLElement> {
  mounted.push(store);
  const { host, root } = draw();
  const contentRef = { current: null };
  await act(async () =>
    root.render(<ShellSettings store={store} entry={{ kind: "gear", sequence: 1 }} call={typedShellCall((r) => (store.call as (q: LooseRequest) => Promise<LooseResponse>)(r))} contentRef={contentRef} />),
  );
  return host;
}

const mounted: PageStore[] = [];
afterEach(async () => {
  unmountAll();
  for (const store of mounted.splice(0)) emptyWallpaperCache(store);
  Reflect.deleteProperty(navigator, "clipboard");
});

describe("the pairing code", () => {
  const pairing = snapshot({ link: { state: "pairing", server_url: "https://s.test", user_code: "ABCD-1234", expires_at: "2026-01-01T00:10:00Z" } });
  it.each([
    { name: "without a clipboard", clipboard: undefined, shows: "failed" },
    { name: "when the clipboard refuses", clipboard: { writeText: () => Promise.reject(new Error("denied")) }, shows: "failed" },
    { name: "when the clipboard takes it", clipboard: { writeText: () => Promise.resolve() }, shows: "copied" },
  ])("is copied by an icon button, or its failure is shown, $name", async ({ clipboard, shows }) => {
    if (clipboard) Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
    const { store } = await scriptedStore(pairing);
    const el = await mount(store);
    const button = el.querySelector<HTMLButtonElement>('button[aria-label="코드 복사"]')!;
    expect(button.classList.contains("qv-icon-button")).toBe(true);
    expect(button.title).toBe("코드 복사");
    await act(async () => button.click());
    const notice = el.querySelector("[role=alert]");
    const live = el.querySelector("[aria-live=polite]")!;
    if (shows === "failed") {
      expect(notice?.textContent).toContain("SHELL_SERVER_PAIRING_CODE_COPY_FAILED");
      expect(live.textContent).toBe("");
    } else {
      expect(notice).toBeNull();
      expect(live.textContent).toBe("복사했습니다");
    }
  });
});

describe("this PC's link", () => {
  const revoked = { state: "revoked", mode: "remote", server_url: "https://old.test", device_name: "pc" } as const;
  it.each([
    { embedded: true, button: "내 PC 서버로 전환", op: "link.use_local" },
    { embedded: false, button: "연결 끊기", op: "link.unlink" },
  ])("offers the revoked server again in the address entry beside $button", async ({ embedded, button, op }) => {
    const { store, sent, publish } = await scriptedStore(snapshot({ link: { state: "connected", mode: "remote", server_url: "https://old.test", device_name: "pc" }, embedded_available: embedded }));
    const el = await mount(store);
    expect(el.querySelector('input[type="url"]')).toBeNull();
    await publish(snapshot({ link: revoked, embedded_available: embedded }));
    expect(el.querySelector<HTMLInputElement>('input[type="url"]')?.value).toBe("https://old.test");
    const link = [...el.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === button)!;
    await act(async () => link.click());
    expect(sent.at(-1)).toEqual({ op });
  });
});

describe("the remote server address", () => {
  it.each([
    { name: "the revoked server's address", link: { state: "revoked", mode: "remote", server_url: "https://old.test" } as const, typed: null },
    { name: "an address sent with Enter", link: { state: "unlinked" } as const, typed: "https://new.test" },
  ])("is cleared by Escape, also when it holds $name", async ({ link, typed }) => {
    const { store, sent } = await scriptedStore(snapshot({ link, embedded_available: false }));
    const el = await mount(store);
    const input = el.querySelector<HTMLInputElement>('input[type="url"]')!;
    const key = (k: string) => act(async () => void input.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
    if (typed) {
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, typed);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
      await key("Enter");
      expect(sent.at(-1)).toEqual({ op: "link.start", server_url: typed });
    }
    expect(input.value).not.toBe("");
    await key("Escape");
    expect(input.value).toBe("");
  });
});

describe("the remote server address while typing", () => {
  it("keeps the typed address when the focus leaves and connects only on Enter", async () => {
    const { store, sent } = await scriptedStore(snapshot({ link: { state: "unlinked" }, embedded_available: false }));
    const el = await mount(store);
    const input = el.querySelector<HTMLInputElement>('input[type="url"]')!;
    act(() => input.focus());
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "https://new.test");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => input.blur());
    expect(input.value).toBe("https://new.test");
    expect(sent.filter((r) => r.op === "link.start")).toEqual([]);
    act(() => input.focus());
    await act(async () => void input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(sent.filter((r) => r.op === "link.start")).toEqual([{ op: "link.start", server_url: "https://new.test" }]);
  });
});

/** Opens a select's menu from its button and chooses the option with that label. */
async function chooseFromMenu(el: Element, label: string, option: string) {
  const button = el.querySelector<HTMLButtonElement>(`button.qv-select-button[aria-label="${label}"]`)!;
  await act(async () => button.click());
  const item = [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((m) => m.querySelector(".qv-menu-item-label")?.textContent === option)!;
  await act(async () => item.click());
}

describe("the wallpaper preview", () => {
  it("stops being busy when the chosen desktop has no picture while another one still loads", async () => {
    const s = snapshot({}, { desktop_wallpapers: [testWallpaper({ id: "p1", desktop_id: "d1", asset: { id: "a1", version: 1 } })] });
    const { store, sent } = await scriptedStore(s);
    const el = await mount(store);
    const preview = () => el.querySelector(".qv-wallpaper-preview")!;
    expect(sent.some((r) => r.op === "desktop.wallpaper.media")).toBe(true);
    expect(preview().getAttribute("aria-busy")).toBe("true");
    await chooseFromMenu(el, "바탕화면 데스크톱", "데스크톱 2");
    expect(preview().getAttribute("aria-busy")).toBeNull();
    expect(preview().querySelector(".qv-settings-spinner")).toBeNull();
  });
});

describe("the default agent", () => {
  it("gives focus back to its select after saving when focus fell out of it", async () => {
    const receiver = (id: string, name: string) => ({
      app: testApp({ id, name }),
      version: { app_id: id, version: 1, definition: { client: { capabilities: ["receive_message"] } } },
    });
    const apps = [receiver("agent", "에이전트"), receiver("helper", "도우미")];
    const s = snapshot({}, { apps: apps.map((a) => a.app), app_versions: apps.map((a) => a.version) as never, preferences: { revision: 1, default_message_app_id: "agent", asked_message_app_ids: [] } });
    const { store, answer } = await scriptedStore(s);
    const el = await mount(store);
    const select = el.querySelector<HTMLButtonElement>('button.qv-select-button[aria-label="기본 에이전트"]')!;
    expect(select.disabled).toBe(false);
    select.focus();
    await chooseFromMenu(el, "기본 에이전트", "도우미");
    expect(select.disabled).toBe(true);
    // a browser moves focus off a control that becomes disabled, to the body
    const elsewhere = document.createElement("button");
    document.body.append(elsewhere);
    elsewhere.focus();
    elsewhere.remove();
    expect(document.activeElement).toBe(document.body);
    await act(async () => answer("shell.preferences.set_default", { op: "shell.preferences.set_default" }));
    expect(select.disabled).toBe(false);
    expect(document.activeElement).toBe(select);
  });
});
