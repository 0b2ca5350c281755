import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildError } from "../runtime/errors";
import type { PageStore } from "../runtime/store";
import type { AppDefinition, CoreRequest, CoreResponse } from "../runtime/types";
import { awaitWindowControlCalls, beginWindowControl } from "../runtime/windowControl";
import { WindowDataSession } from "../runtime/windowData";
import { AppContent } from "./AppContent";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Handler = (request: CoreRequest) => Promise<unknown> | unknown;

/** A store whose window "w" has the given state; each operation answers through the test's handler. */
function scriptedStore(state: Record<string, unknown>, handlers: Record<string, Handler> = {}) {
  const listeners = new Set<() => void>();
  let snapshot = {
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" } },
    shared: { windows: [{ id: "w", desktop_id: "d", z: 1, state }], desktops: [{ id: "d", workspace_id: "ws", position: 0 }], apps: [] },
  };
  const store = {
    calls: [] as CoreRequest[],
    handlers,
    async call(request: CoreRequest): Promise<CoreResponse> {
      store.calls.push(request);
      const handler = store.handlers[request.op];
      const reply = handler ? await handler(request) : {};
      return { op: request.op, sequence: 0, view: {}, ...(reply as object) } as unknown as CoreResponse;
    },
    getSnapshot: () => snapshot,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    /** The core changed the window's state. */
    setState(patch: Record<string, unknown>) {
      const w = snapshot.shared.windows[0];
      snapshot = { ...snapshot, shared: { ...snapshot.shared, windows: [{ ...w, state: { ...w.state, ...patch } }] } };
      listeners.forEach((l) => l());
    },
    subscribeEvents: () => () => undefined,
    reached: () => null,
    ops: () => store.calls.map((c) => c.op),
  };
  return store as unknown as PageStore & typeof store;
}

const turns = async () => {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
};

const refused = buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "no answer" });

describe("the failure of an action", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.useRealTimers();
  });

  const draw = (store: PageStore, definition: AppDefinition) =>
    act(() => root.render(<AppContent window={{ id: "w", app_id: "a", app_version: 1, desktop_id: "d" } as never} definition={definition} appName="앱" store={store} />));
  const windowNotice = () => host.querySelector(".qv-data-window-notice .qv-notice");
  const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === label)!;

  it("shows anew when the same action fails again, and stays put for a changed value failing on every change", async () => {
    const store = scriptedStore({ on: false }, { "data.act": () => Promise.reject(refused) });
    const definition = {
      ui: {
        type: "stack",
        children: [
          { type: "button", label: "보내기", on_click: { set_state: "a", value: 1 } },
          { type: "toggle", label: "켜기", value: { state: "on" }, on_change: { set_state: "on" } },
        ],
      },
    } as unknown as AppDefinition;
    draw(store, definition);
    await turns();
    act(() => button("보내기").click());
    await turns();
    const first = windowNotice();
    expect(first?.textContent).toContain(refused.message);
    act(() => button("보내기").click());
    await turns();
    const again = windowNotice();
    expect(again?.textContent).toContain(refused.message);
    expect(again, "the same button failing again").not.toBe(first);

    // a value sent on each change: its failures are not raised anew for each change
    const toggle = () => host.querySelector<HTMLElement>('[role="switch"], input[type="checkbox"]')!;
    act(() => toggle().click());
    await turns();
    const changed = windowNotice();
    expect(changed?.textContent).toContain(refused.message);
    act(() => toggle().click());
    await turns();
    expect(store.calls.filter((c) => c.op === "data.act")).toHaveLength(4);
    expect(windowNotice(), "a value failing again").toBe(changed);
  });

  const dialogApp = {
    state: { open: true },
    ui: { type: "dialog", open: { state: "open" }, title: "묻기", close_label: "보내기", on_confirm: { set_state: "open", value: false }, on_close: { set_state: "open", value: false }, child: { type: "text", value: "본문" } },
  } as unknown as AppDefinition;

  it("leaves with the dialog that showed it once the confirmation is tried again", async () => {
    const store = scriptedStore({ open: true }, { "data.act": () => Promise.reject(refused) });
    draw(store, dialogApp);
    await turns();
    act(() => button("보내기").click());
    await turns();
    expect(document.querySelector(".qv-dialog-notice-slot")?.textContent).toContain(refused.message);
    // the second try: the core closes the dialog before its answer comes back
    let answer: () => void = () => undefined;
    store.handlers["data.act"] = () => new Promise<void>((r) => (answer = r));
    act(() => button("보내기").click());
    await turns();
    act(() => store.setState({ open: false }));
    await turns();
    expect(document.querySelector(".qv-dialog")).toBeNull();
    expect(windowNotice(), "the failure the dialog showed does not fall into the window").toBeNull();
    await act(async () => answer());
    await turns();
    expect(windowNotice()).toBeNull();
  });

  it("stays a moment in a dialog that stays open after the retry succeeded, and keeps a failure the user left with cancel", async () => {
    const store = scriptedStore({ open: true }, { "data.act": () => Promise.reject(refused) });
    draw(store, dialogApp);
    await turns();
    act(() => button("보내기").click());
    await turns();
    vi.useFakeTimers();
    store.handlers["data.act"] = () => ({});
    act(() => button("보내기").click());
    await act(async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    });
    expect(document.querySelector(".qv-dialog-notice-slot")?.textContent, "right after the success").toContain(refused.message);
    await act(async () => void vi.advanceTimersByTime(300));
    expect(document.querySelector(".qv-dialog-notice-slot")?.textContent, "a moment later").toBe("");
    // the busy mark shown for the retry lasts its least time
    await act(async () => void vi.advanceTimersByTime(400));
    vi.useRealTimers();

    // a failure not being retried stays when the dialog is left: the user has not seen it resolved
    store.handlers["data.act"] = (r) => ((r as { pointer: string }).pointer === "/ui/on_confirm" ? Promise.reject(refused) : {});
    act(() => button("보내기").click());
    await turns();
    act(() => store.setState({ open: false }));
    await turns();
    expect(document.querySelector(".qv-dialog")).toBeNull();
    expect(windowNotice()?.textContent).toContain(refused.message);
  });
});

describe("an action of a repeat row", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  const rowsApp = (template: unknown) => ({ ui: { type: "repeat", items: { state: "rows" }, key: "id", template } }) as unknown as AppDefinition;
  const shown = [{ id: "a", title: "가" }, { id: "b", title: "나" }];

  const cases: Array<{ name: string; template: unknown; press: (row: Element) => HTMLElement }> = [
    { name: "a button of the row", template: { type: "button", label: "열기", on_click: { set_state: "x", value: 1 } }, press: (row) => row.querySelector("button")! },
    // the key grid names no scope: it gets the row's
    {
      name: "a key grid of the row",
      template: { type: "button_grid", buttons: [{ key: "k", label: "누르기" }], on_press: { set_state: "x", value: 1 } },
      press: (row) => [...row.querySelectorAll("button")].find((b) => b.textContent?.includes("누르기"))!,
    },
  ];

  it.each(cases)("$name acts on the row as it is now, and not at all when the row went away", async ({ template, press }) => {
    for (const [fresh, expected] of [
      [[{ id: "a", title: "가 (고침)" }, { id: "b", title: "나" }], "acts"],
      [[{ id: "b", title: "나" }], "refused"],
    ] as const) {
      const store = scriptedStore({ rows: shown }, { "data.read": () => ({ state: { rows: fresh }, view: { values: {} } }) });
      act(() => root.render(<AppContent window={{ id: "w", app_id: "a", app_version: 1, desktop_id: "d" } as never} definition={rowsApp(template)} appName="앱" store={store} />));
      await turns();
      const row = host.querySelector('[data-repeat-key="a"]')!;
      act(() => press(row).click());
      await turns();
      const acts = store.calls.filter((c) => c.op === "data.act");
      if (expected === "acts") {
        expect(store.ops()).toContain("data.read");
        expect(acts).toHaveLength(1);
        if (acts[0].item !== undefined && (acts[0].item as { id?: string }).id !== undefined) expect(acts[0].item).toEqual(fresh[0]);
        expect(host.querySelector(".qv-data-window-notice")?.textContent).toBe("");
      } else {
        expect(acts, "nothing reaches the core").toHaveLength(0);
        const notice = host.querySelector(".qv-data-window-notice .qv-notice");
        expect(notice?.textContent).toContain(buildError("SHELL_ACTION_ITEM_REMOVED").message);
        expect(notice?.textContent).toContain("SHELL_ACTION_ITEM_REMOVED");
      }
      act(() => root.render(<></>));
    }
  });

  it("copies a text the core holds as it is now, not as the window last drew it", async () => {
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (t: string) => void written.push(t) } });
    const store = scriptedStore({ code: "옛 값" }, { "data.read": () => ({ state: { code: "새 값" }, view: { values: {} } }) });
    act(() =>
      root.render(
        <AppContent
          window={{ id: "w", app_id: "a", app_version: 1, desktop_id: "d" } as never}
          definition={{ ui: { type: "button", label: "복사", on_click: { copy_text: { state: "code" } } } } as unknown as AppDefinition}
          appName="앱"
          store={store}
        />,
      ),
    );
    await turns();
    act(() => [...host.querySelectorAll("button")].find((b) => b.textContent?.includes("복사"))!.click());
    await turns();
    expect(written).toEqual(["새 값"]);
  });
});

describe("an action run in the page while an agent acts on the window", () => {
  it("holds the agent's answer until it ran", async () => {
    let release: () => void = () => undefined;
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: () => new Promise<void>((r) => (release = r)) } });
    const store = scriptedStore({});
    const session = new WindowDataSession(store, "w", { ui: { type: "button", label: "복사", on_click: { copy_text: "본문" } } } as unknown as AppDefinition);
    const unmount = session.mount();
    const end = beginWindowControl("w");
    const acted = session.act("/ui/on_click", null);
    let idle = false;
    void awaitWindowControlCalls("w").then(() => (idle = true));
    for (let i = 0; i < 10; i++) await Promise.resolve();
    expect(idle, "the copy is still being written").toBe(false);
    release();
    expect(await acted).toBe(true);
    await Promise.resolve();
    expect(idle).toBe(true);
    end();
    unmount();
  });
});

describe("the next page of a list", () => {
  it("tells in the window notice why it did not come", async () => {
    const refusal = buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "paging down" });
    const items = Array.from({ length: 3 }, (_, i) => ({ key: "k" + i, title: "항목 " + i }));
    const store = scriptedStore(
      {},
      {
        "data.attach": () => ({ view: { values: { "/ui/items": { status: "ready", value: items, more: { source: "feed", state: "ready" } } } } }),
        "data.more": () => Promise.reject(refusal),
      },
    );
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const definition = { sources: { feed: { kind: "request" } }, ui: { type: "repeat", virtual: true, items: { expr: "$data.feed.items" }, template: { type: "text", value: { item: "title" } } } } as unknown as AppDefinition;
    act(() => root.render(<AppContent window={{ id: "w", app_id: "a", app_version: 1, desktop_id: "d" } as never} definition={definition} appName="앱" store={store} />));
    for (let i = 0; i < 8; i++) await act(async () => new Promise((r) => setTimeout(r, 5)));
    expect(store.ops()).toContain("data.more");
    expect(host.querySelector(".qv-data-window-notice [role='alert']")?.textContent).toContain(refusal.message);
    act(() => root.unmount());
    host.remove();
  });
});
