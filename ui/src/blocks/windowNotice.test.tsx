import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppDefinition, AppWindow, CoreEvent } from "../runtime/types";
import { buildError } from "../runtime/errors";
import { hasSoftSourceFailure, WindowDataSession } from "../runtime/windowData";
import { fakeStore, windowSnapshot } from "../testing/fakeStore";
import { mount } from "../testing/mount";
import { AppContent } from "./AppContent";
import { testWindow } from "../testing/records";

const appWindow: AppWindow = testWindow({ id: "w", minimized: false, maximized: false });

// A core whose "data.refresh" replies only when the test lets it; "data.attach" replies at once.
async function refreshHeld() {
  const refreshes: Array<() => void> = [];
  const snapshot = windowSnapshot({ window: appWindow, link: { state: "connected", mode: "embedded", server_url: "http://a" } });
  const core = await fakeStore({
    snapshot,
    answers: { "data.refresh": () => new Promise((r) => refreshes.push(() => r({ sequence: 0 }))) },
    fallback: { sequence: 0, view: {} },
  });
  return Object.assign(core, {
    update: (sources: Record<string, unknown>) => core.emit({ event: "data.update", window_id: "w", view: { values: {}, sources } } as CoreEvent),
    answerRefreshes: () => refreshes.splice(0).forEach((r) => r()),
  });
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

const failed = (message: string, extra: Record<string, unknown> = {}) => ({ state: "failed", message, has_value: true, id: "E_" + message, ...extra });
const definition = { sources: { feed: { kind: "request" }, extra: { kind: "request", optional: true }, plain: { kind: "request" } }, ui: { type: "button", label: "새로 고침", on_click: { refresh: ["feed"] } } } as unknown as AppDefinition;

describe("soft source failures", () => {
  it("are failures that keep an earlier result, or failures of optional requests", () => {
    const cases: Array<[string, unknown, boolean]> = [
      ["feed", failed("x"), true],
      ["feed", failed("x", { has_value: false }), false],
      ["extra", failed("x", { has_value: false }), true],
      ["plain", { state: "loading", has_value: true }, false],
      ["plain", { state: "ready" }, false],
      ["missing", failed("x", { has_value: false }), false],
    ];
    for (const [name, state, soft] of cases) expect(hasSoftSourceFailure(definition, name, state), name + " " + JSON.stringify(state)).toBe(soft);
  });
});

describe("notice retry", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const attached = async () => {
    const store = await refreshHeld();
    const session = new WindowDataSession(store.store, "w", definition);
    const unmount = session.mount();
    await settle();
    store.update({ feed: failed("끊김") });
    return { store, session, unmount };
  };

  it("keeps a soft failure through the reload, and after a quick success until the hold ends", async () => {
    const { store, session, unmount } = await attached();
    const sequence = session.getSourceRetrySequence();
    const retry = session.refresh(["feed"]);
    expect(session.getSourceRetrySequence()).toBe(sequence + 1);
    expect(session.getNoticeRetrying()).toBe(true);
    store.update({ feed: { state: "loading", has_value: true } });
    await vi.advanceTimersByTimeAsync(20);
    store.update({ feed: { state: "ready" } });
    store.answerRefreshes();
    await retry;
    expect(session.sources.feed).toEqual({ state: "ready" });
    expect(session.getNoticeSources().feed).toMatchObject({ state: "failed" });
    await vi.advanceTimersByTimeAsync(270);
    expect(session.getNoticeSources().feed).toMatchObject({ state: "failed" });
    await vi.advanceTimersByTimeAsync(10);
    expect(session.getNoticeSources().feed).toEqual({ state: "ready" });
    expect(session.getNoticeRetrying()).toBe(false);
    unmount();
  });

  it("waits past the hold for the refresh reply and for sources still loading", async () => {
    const { store, session, unmount } = await attached();
    const retry = session.refresh(["feed"]);
    store.update({ feed: { state: "loading", has_value: true } });
    await vi.advanceTimersByTimeAsync(400);
    store.answerRefreshes();
    await retry;
    expect(session.getNoticeRetrying()).toBe(true);
    expect(session.getNoticeSources().feed).toMatchObject({ state: "failed" });
    store.update({ feed: failed("또 끊김") });
    expect(session.getNoticeRetrying()).toBe(false);
    expect(session.getNoticeSources().feed).toMatchObject({ message: "또 끊김" });
    unmount();
  });

  it("lets a source recover on its own, and a refresh without retry holds nothing", async () => {
    const { store, session, unmount } = await attached();
    const sequence = session.getSourceRetrySequence();
    const quiet = session.refresh(["feed"], false);
    expect(session.getNoticeRetrying()).toBe(false);
    expect(session.getSourceRetrySequence()).toBe(sequence);
    store.update({ feed: { state: "loading", has_value: true } });
    expect(session.getNoticeSources().feed).toMatchObject({ state: "failed" });
    store.update({ feed: { state: "ready" } });
    expect(session.getNoticeSources().feed).toEqual({ state: "ready" });
    await settle();
    store.answerRefreshes();
    await quiet;
    unmount();
  });
});

describe("window notice area", () => {
  let host: HTMLElement;
  let drawn: ReturnType<typeof mount> | undefined;
  /** Draws the app's window in place of what was drawn before. */
  const render = async (shown: AppDefinition = definition) => {
    const store = await refreshHeld();
    drawn?.unmount();
    drawn = mount();
    host = drawn.host;
    await act(async () => {
      drawn!.root.render(<AppContent window={appWindow} definition={shown} appName="앱" store={store.store} />);
      await settle();
    });
    const update = (sources: Record<string, unknown>) => act(() => store.update(sources));
    return { store, update };
  };
  const notice = () => host.querySelector(".qv-data-window-notice .qv-notice");
  const button = (label: string) => [...host.querySelectorAll<HTMLButtonElement>(".qv-data-window-notice button")].find((b) => b.textContent === label)!;

  it("tells of the first failed source, with the count when several report", async () => {
    const cases: Array<[Record<string, unknown>, string | null]> = [
      [{ feed: failed("피드 끊김") }, "피드 끊김"],
      [{ feed: failed("피드 끊김"), extra: failed("추가 끊김", { has_value: false }), plain: failed("목록 끊김") }, "화면 3곳: 추가 끊김"],
      [{ plain: failed("새로 실패", { has_value: false }) }, null],
    ];
    for (const [sources, text] of cases) {
      const { update } = await render();
      update(sources);
      expect(notice()?.querySelector(".qv-notice-message")?.textContent ?? null, JSON.stringify(sources)).toBe(text);
      if (text !== null) {
        expect(notice()?.hasAttribute("data-qv-flow")).toBe(true);
        expect(notice()?.getAttribute("role")).toBe("alert");
      }
    }
  });

  it("shows details on request, and comes back after a dismissal for a new failure or a new retry", async () => {
    const { store, update } = await render();
    update({ feed: failed("끊김", { details: ["source: feed", "status: 503"] }) });
    const expansion = () => notice()!.querySelector<HTMLElement>(".qv-notice-expansion")!;
    expect(expansion().hidden).toBe(true);
    act(() => button("자세히").click());
    expect(expansion().hidden).toBe(false);
    expect(expansion().textContent).toBe("source: feedstatus: 503E_끊김");

    act(() => button("닫기").click());
    expect(notice()).toBeNull();
    update({ feed: failed("끊김", { details: ["source: feed", "status: 503"] }) });
    expect(notice()).toBeNull();
    update({ feed: failed("끊김", { details: ["source: feed", "status: 504"] }) });
    expect(notice()).not.toBeNull();
    expect(expansion().hidden).toBe(true);

    act(() => button("닫기").click());
    expect(notice()).toBeNull();
    // a button of the app that reads the source again is a new try: the notice shows again
    await act(async () => {
      host.querySelector<HTMLButtonElement>('[data-qv-block="/ui"] button')!.click();
      await settle();
    });
    expect(store.calls.some((c) => c.op === "data.act" && c.pointer === "/ui/on_click")).toBe(true);
    expect(notice()?.querySelector(".qv-notice-message")?.textContent).toBe("끊김");
  });

  it("marks the retry busy and ignores presses until it settled", async () => {
    vi.useFakeTimers();
    try {
      const { store, update } = await render();
      update({ feed: failed("끊김") });
      act(() => button("다시 받기").click());
      await act(() => vi.advanceTimersByTimeAsync(0));
      const retry = button("다시 받기");
      expect(retry.getAttribute("aria-busy")).toBe("true");
      expect(retry.getAttribute("aria-disabled")).toBe("true");
      expect(retry.classList.contains("is-progress")).toBe(true);
      expect(retry.querySelector(".qv-button-progress")).not.toBeNull();
      act(() => retry.click());
      expect(store.calls.filter((c) => c.op === "data.refresh")).toEqual([{ op: "data.refresh", window_id: "w", sources: ["feed"] }]);
      update({ feed: { state: "ready" } });
      await act(async () => {
        store.answerRefreshes();
        await vi.advanceTimersByTimeAsync(300);
      });
      expect(notice()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows a status line that ends by itself, a newer one getting its own time", async () => {
    vi.useFakeTimers();
    try {
      const copyEmpty = { ui: { type: "button", label: "복사", on_click: { copy_text: "" } } } as unknown as AppDefinition;
      const { store } = await render(copyEmpty);
      const press = () => act(async () => {
        host.querySelector<HTMLButtonElement>('[data-qv-block="/ui"] button')!.click();
        await settle();
      });
      const status = () => host.querySelector(".qv-data-window-notice .qv-window-status[data-qv-overlay]");
      await press();
      expect(status()?.querySelector('.qv-notice[role="status"]')?.textContent).toBe("복사: " + buildError("SHELL_COPY_TEXT_EMPTY").message);
      expect(host.querySelector('.qv-data-window-notice [role="alert"]')).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(3000));
      await press();
      await act(() => vi.advanceTimersByTimeAsync(2500));
      expect(status()).not.toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(2500));
      expect(status()).toBeNull();
      expect(store.calls.some((c) => c.op === "data.act")).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows in an open dialog's slot instead, with what the window shows and why", async () => {
    const withDialog = { ...definition, ui: { type: "dialog", open: true, title: "창", child: { type: "text", value: "안" } } } as unknown as AppDefinition;
    const { update } = await render(withDialog);
    update({ feed: failed("끊김") });
    const slot = document.querySelector(".qv-dialog-notice-slot");
    expect(slot).not.toBeNull();
    expect(slot!.querySelector(".qv-notice[data-qv-flow] .qv-notice-message")?.textContent).toBe("이전에 받은 내용을 보이고 있습니다. 끊김 E_끊김");
    expect([...slot!.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["다시 받기", "닫기"]);
    expect(notice()).toBeNull();
    // several sources showing earlier results are counted in the slot's line
    update({ extra: failed("추가 끊김"), plain: failed("목록 끊김", { has_value: false }) });
    expect(slot!.querySelector(".qv-notice-message")?.textContent).toBe("화면 2곳이 이전에 받은 내용을 보이고 있습니다. 추가 끊김 E_추가 끊김");
  });
});

describe("app window content without its app", () => {
  const app = { id: "a", name: "앱", current_version: 1 };
  const version = { app_id: "a", version: 1, definition: { name: "앱", ui: { type: "text", value: "안녕" } } };
  it.each([
    { name: "the window is gone", shared: { windows: [], apps: [app], app_versions: [version] }, id: "SHELL_APP_WINDOW_NOT_FOUND", text: "이 창을 더 찾을 수 없습니다" },
    { name: "the app is not installed", shared: { apps: [], app_versions: [] }, id: "SHELL_APP_NOT_INSTALLED", text: "a 앱이 이 기기에 설치되어 있지 않습니다" },
    { name: "the app's version is missing", shared: { apps: [app], app_versions: [{ ...version, version: 2 }] }, id: "SHELL_APP_VERSION_NOT_FOUND", text: "이 창의 앱 판을 찾을 수 없습니다" },
  ])("tells when $name, in the window", async ({ shared, id, text }) => {
    const base = windowSnapshot({ window: appWindow });
    const core = await fakeStore({ snapshot: { ...base, shared: { ...base.shared, ...shared } } });
    const drawn = mount();
    await act(async () => {
      drawn.root.render(<AppContent window={appWindow} definition={undefined} appName="앱" store={core.store} />);
      await settle();
    });
    const error = drawn.find(".qv-app-content-error [role=alert]");
    expect(error?.textContent).toContain(text);
    expect(error?.textContent).toContain(id);
    drawn.unmount();
  });
});
