import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LooseRequest } from "../../runtime/types";
import { fakeStore, windowSnapshot } from "../../testing/fakeStore";
import { mountBlock } from "../../testing/mount";
import type { RawBlock } from "../block";

/** A core whose "data.act" answers wait until the test lets them go; each answer writes the event to a state key. */
async function heldStore(key: string, initial: unknown) {
  let state: Record<string, unknown> = { [key]: initial };
  let minimized = false;
  const snapshot = () => windowSnapshot({ state, window: { minimized } });
  const held: Array<{ event: unknown; go: () => void }> = [];
  const sent: unknown[] = [];
  const reply = { sequence: 0, view: { values: {} } };
  const act = (request: LooseRequest) => {
    const event = request.event;
    sent.push(event);
    return new Promise((resolve) =>
      held.push({
        event,
        go: () => {
          state = { ...state, [key]: event };
          core.publish(snapshot());
          resolve(reply);
        },
      }),
    );
  };
  const core = await fakeStore({ snapshot: snapshot(), answers: { "data.act": act }, fallback: reply });
  return Object.assign(core, {
    held,
    sent,
    /** Changes the window's state or minimises it, as the core's next snapshot would. */
    publishState(patch: Record<string, unknown>, hidden = minimized) {
      state = { ...state, ...patch };
      minimized = hidden;
      core.publish(snapshot());
    },
  });
}

describe("an options-only field", () => {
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
    const store = await heldStore("city", "Seoul");
    const ui: RawBlock = { type: "input", label: "도시", options: ["Seoul", "Busan"], options_only: true, value: { state: "city" }, on_change: [{ set_state: "city", value: { expr: "$event" } }] };
    const { host } = await mountBlock(ui, { store });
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
    const store = await heldStore("city", "Busan");
    const ui: RawBlock = { type: "input", label: "도시", options: ["Seoul", "Busan", "Daegu"], options_only: true, value: { state: "city" }, on_change: [{ set_state: "city", value: { expr: "$event" } }] };
    const { host } = await mountBlock(ui, { store });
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
    const store = await heldStore("city", "Busan");
    const ui: RawBlock = { type: "input", label: "도시", options: ["Seoul", "Busan"], options_only: true, value: { state: "city" }, disabled: { state: "off" }, on_change: [{ set_state: "city", value: { expr: "$event" } }] };
    const { host } = await mountBlock(ui, { store });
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
      act(() => store.publishState(patch, hidden));
      await flush();
      expect(list(), what).toBeNull();
      act(() => store.publishState({ off: false }, false));
      await flush();
      expect(list(), what + ", then back").toBeNull();
      expect(input.getAttribute("aria-expanded"), what).toBe("false");
    }
  });
});

describe("when a typed text is sent", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  // lets every pending timer of the given span run and every answer of the core come back
  const pass = async (store: Awaited<ReturnType<typeof heldStore>>, ms: number) => {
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
    const run = async (finish: (input: HTMLInputElement, host: HTMLElement) => void) => {
      const store = await heldStore("name", "");
      const { host, unmount } = await mountBlock(ui, { store });
      await pass(store, 0);
      const input = host.querySelector("input")!;
      act(() => input.focus());
      await type(input, "ab");
      await pass(store, 2000);
      finish(input, host);
      await pass(store, 2000);
      unmount();
      return store.sent;
    };
    expect(await run(() => undefined)).toEqual(paused);
    expect(await run((input) => act(() => input.blur()))).toEqual(left);
    // the action's own send carries no event; a pending text goes first
    expect(await run((_, host) => act(() => host.querySelector("button")!.click()))).toEqual(acted);
  });
});

describe("the page's language", () => {
  afterEach(() => vi.unstubAllGlobals());
  // a webview started under the C locale reports "C"; a browser may report nothing
  it.each([
    { language: "C", field: "ko-KR" },
    { language: "", field: "ko-KR" },
    { language: "en-us", field: "en-US" },
  ])("a field is drawn when the browser reports $language", async ({ language, field }) => {
    vi.stubGlobal("navigator", { ...navigator, language });
    const ui: RawBlock = { type: "input", kind: "date", label: "날짜", value: { state: "day" }, on_change: [{ set_state: "day", value: { expr: "$event" } }] };
    const store = await fakeStore({ snapshot: windowSnapshot({ state: { day: "2026-03-07" } }) });
    const { host } = await mountBlock(ui, { store });
    expect(host.querySelector(".qv-inline-error, [role=alert]")?.textContent ?? null).toBeNull();
    const input = host.querySelector("input")!;
    expect(input.value).toBe(new Intl.DateTimeFormat(field, { timeZone: "UTC", year: "numeric", month: "numeric", day: "numeric" }).format(new Date(Date.UTC(2026, 2, 7))));
  });
});
