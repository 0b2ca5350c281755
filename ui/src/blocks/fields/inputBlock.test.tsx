import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PageStore } from "../../runtime/store";
import type { AppDefinition, CoreRequest, CoreResponse, StateSnapshot } from "../../runtime/types";
import { WindowDataProvider } from "../../runtime/windowData";
import { type AppWindowContext, type RawBlock } from "../block";
import { renderBlock } from "../renderer";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A core whose "data.act" answers wait until the test lets them go; each answer writes the event to a state key. */
function heldStore(key: string, initial: unknown) {
  let state: Record<string, unknown> = { [key]: initial };
  let minimized = false;
  const snapshot = () =>
    ({
      device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" } },
      shared: { desktops: [{ id: "d", workspace_id: "ws", position: 0 }], windows: [{ id: "w", desktop_id: "d", z: 1, minimized, state }] },
    }) as unknown as StateSnapshot;
  let current = snapshot();
  const listeners = new Set<() => void>();
  const held: Array<{ event: unknown; go: () => void }> = [];
  const sent: unknown[] = [];
  const store = {
    held,
    sent,
    call(request: CoreRequest): Promise<CoreResponse> {
      const reply = { op: request.op, sequence: 0, view: { values: {} } } as unknown as CoreResponse;
      if (request.op !== "data.act") return Promise.resolve(reply);
      const event = (request as { event?: unknown }).event;
      sent.push(event);
      return new Promise((resolve) =>
        held.push({
          event,
          go: () => {
            state = { ...state, [key]: event };
            current = snapshot();
            for (const l of [...listeners]) l();
            resolve(reply);
          },
        }),
      );
    },
    getSnapshot: () => current,
    /** Changes the window's state or minimises it, as the core's next snapshot would. */
    publish(patch: Record<string, unknown>, hidden = minimized) {
      state = { ...state, ...patch };
      minimized = hidden;
      current = snapshot();
      for (const l of [...listeners]) l();
    },
    subscribe: (l: () => void) => {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    subscribeEvents: () => () => undefined,
    reached: () => true,
    appliedSequence: () => Number.MAX_SAFE_INTEGER,
  };
  return store as unknown as PageStore & { held: typeof held; sent: unknown[]; publish(patch: Record<string, unknown>, hidden?: boolean): void };
}

describe("an options-only field", () => {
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
  const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
  const type = (input: HTMLInputElement, text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const tabAway = (input: HTMLInputElement) =>
    act(() => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
      input.blur();
    });

  it("puts the accepted option back after a refused text while an earlier send is still being answered", async () => {
    const store = heldStore("city", "Seoul");
    const ui: RawBlock = { type: "input", label: "도시", options: ["Seoul", "Busan"], options_only: true, value: { state: "city" }, on_change: [{ set_state: "city", value: { expr: "$event" } }] };
    const definition: AppDefinition = { ui: ui as never };
    const context: AppWindowContext = { store, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
    act(() => root.render(<WindowDataProvider store={store} windowId="w" definition={definition}>{renderBlock(ui, context)}</WindowDataProvider>));
    await flush();
    const input = host.querySelector("input")!;
    expect(input.value).toBe("Seoul");

    act(() => input.focus());
    await type(input, "busan");
    tabAway(input);
    await flush();
    expect(store.held.map((h) => h.event)).toEqual(["Busan"]);

    // the person types again before the answer is back; the answer then comes, and any later one after Tab
    act(() => input.focus());
    await type(input, "Daegu");
    act(() => store.held.shift()!.go());
    await flush();
    tabAway(input);
    await flush();
    while (store.held.length) {
      act(() => store.held.shift()!.go());
      await flush();
    }
    expect(input.value).toBe("Busan");
    // the Tab's commit and the blur after it send the option once; the refused text is never sent
    expect(store.sent).toEqual(["Busan"]);
  });

  it("opens on the chosen option, steps from there, and selects its text when reached by the keyboard", async () => {
    const store = heldStore("city", "Busan");
    const ui: RawBlock = { type: "input", label: "도시", options: ["Seoul", "Busan", "Daegu"], options_only: true, value: { state: "city" }, on_change: [{ set_state: "city", value: { expr: "$event" } }] };
    const definition: AppDefinition = { ui: ui as never };
    const context: AppWindowContext = { store, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
    act(() => root.render(<WindowDataProvider store={store} windowId="w" definition={definition}>{renderBlock(ui, context)}</WindowDataProvider>));
    await flush();
    const input = host.querySelector("input")!;
    const active = () => input.getAttribute("aria-activedescendant")?.split("-").pop();
    const key = (k: string) => act(() => void input.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true })));
    act(() => input.focus());
    await flush();
    expect(input.getAttribute("aria-expanded")).toBe("true");
    expect(active()).toBe("1");
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, "Busan".length]);
    await key("ArrowDown");
    expect(active()).toBe("2");
    // closed again and opened by a click: the chosen option is the active one once more
    await key("Escape");
    expect(input.getAttribute("aria-expanded")).toBe("false");
    act(() => input.click());
    expect(active()).toBe("1");
  });

  it("closes its open list for good when the field turns read-only or its window is hidden", async () => {
    const store = heldStore("city", "Busan");
    const ui: RawBlock = { type: "input", label: "도시", options: ["Seoul", "Busan"], options_only: true, value: { state: "city" }, disabled: { state: "off" }, on_change: [{ set_state: "city", value: { expr: "$event" } }] };
    const definition: AppDefinition = { ui: ui as never };
    const context: AppWindowContext = { store, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
    act(() => root.render(<WindowDataProvider store={store} windowId="w" definition={definition}>{renderBlock(ui, context)}</WindowDataProvider>));
    await flush();
    const input = host.querySelector("input")!;
    const list = () => document.querySelector(".qv-combobox-popup");
    const cases: Array<[string, Record<string, unknown>, boolean]> = [
      ["disabled", { off: true }, false],
      ["hidden", {}, true],
    ];
    for (const [what, patch, hidden] of cases) {
      act(() => input.blur());
      act(() => input.focus());
      await flush();
      expect(list(), what).not.toBeNull();
      act(() => store.publish(patch, hidden));
      await flush();
      expect(list(), what).toBeNull();
      act(() => store.publish({ off: false }, false));
      await flush();
      expect(list(), what + ", then back").toBeNull();
      expect(input.getAttribute("aria-expanded"), what).toBe("false");
    }
  });
});

describe("when a typed text is sent", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    vi.useFakeTimers();
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.useRealTimers();
  });
  // lets every pending timer of the given span run and every answer of the core come back
  const pass = async (store: ReturnType<typeof heldStore>, ms: number) => {
    await act(() => vi.advanceTimersByTimeAsync(ms));
    while (store.held.length) {
      act(() => store.held.shift()!.go());
      await act(() => vi.advanceTimersByTimeAsync(0));
    }
  };
  const type = (input: HTMLInputElement, text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });

  // what the core got after a long pause while typing, then after leaving the field, then after an action
  const cases: Array<{ commit?: string; paused: unknown[]; left: unknown[]; acted: unknown[] }> = [
    { paused: ["ab"], left: ["ab"], acted: ["ab", null] },
    { commit: "debounce", paused: ["ab"], left: ["ab"], acted: ["ab", null] },
    { commit: "blur", paused: [], left: ["ab"], acted: ["ab", null] },
    { commit: "submit", paused: [], left: [], acted: [null] },
  ];
  it.each(cases)("commit $commit", async ({ commit, paused, left, acted }) => {
    const field: RawBlock = { type: "input", label: "이름", value: { state: "name" }, on_change: [{ set_state: "name", value: { expr: "$event" } }] };
    if (commit) field.commit = commit;
    const ui: RawBlock = { type: "stack", children: [field, { type: "button", label: "저장", on_click: [{ set_state: "saved", value: true }] }] };
    const definition: AppDefinition = { ui: ui as never };
    const run = async (finish: (input: HTMLInputElement) => void) => {
      const store = heldStore("name", "");
      const context: AppWindowContext = { store, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
      act(() => root.render(<WindowDataProvider store={store} windowId="w" definition={definition}>{renderBlock(ui, context)}</WindowDataProvider>));
      await pass(store, 0);
      const input = host.querySelector("input")!;
      act(() => input.focus());
      await type(input, "ab");
      await pass(store, 2000);
      finish(input);
      await pass(store, 2000);
      act(() => root.unmount());
      root = createRoot(host);
      return store.sent;
    };
    expect(await run(() => undefined)).toEqual(paused);
    expect(await run((input) => act(() => input.blur()))).toEqual(left);
    // the action's own send carries no event; a pending text goes first
    expect(await run(() => act(() => host.querySelector("button")!.click()))).toEqual(acted);
  });
});
