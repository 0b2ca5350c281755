// The taskbar's buttons drawn from a snapshot: which are enabled, the launcher's badge total and what a
// window button's click sends.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { AppWindow, LooseRequest } from "../runtime/types";
import { fakeStore } from "../testing/fakeStore";
import { mount, unmountAll } from "../testing/mount";
import { Taskbar } from "./Taskbar";
import type { ShellCall, WindowActions } from "./windowActions";
(globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

const win = (id: string, z: number, minimized: boolean): AppWindow =>
  ({ id, desktop_id: "d1", app_id: "calc", app_version: 1, rect: { x: 0, y: 0, width: 400, height: 300 }, z, minimized, maximized: false, state: {} }) as AppWindow;

afterEach(() => {
  unmountAll();
  document.body.replaceChildren();
});

async function draw(o: { windows: AppWindow[]; badges?: Record<string, number>; active?: string; desktops?: number }) {
  const snapshot = {
    link: { state: "connected", mode: "embedded" },
    app_badges: o.badges ?? {},
    shared: { apps: [{ id: "calc", name: "계산기", current_version: 1 }], app_versions: [], windows: o.windows },
  };
  const { store } = await fakeStore({ snapshot });
  const sent: string[] = [];
  const call = (async (r: LooseRequest) => void sent.push(r.op + ":" + r.window_id)) as unknown as ShellCall;
  const { host } = mount(
    <Taskbar store={store} activeDesktopId={o.active} desktopCount={o.desktops ?? 2} actions={{} as WindowActions} call={call} system={null} launcherOpen={false} launcherButtonRef={{ current: null }} toggleLauncher={() => undefined} openWindowMenu={() => undefined} />,
  );
  const button = (label: string | RegExp) => [...host.querySelectorAll("button")].find((b) => (typeof label === "string" ? b.getAttribute("aria-label") === label : label.test(b.getAttribute("aria-label") ?? "")))!;
  return { button, sent, host };
}

describe("the taskbar", () => {
  it.each([
    { what: "all windows minimized", windows: [win("a", 1, true), win("b", 2, true)], minimizeAll: true, restoreAll: false },
    { what: "one window visible", windows: [win("a", 1, false), win("b", 2, true)], minimizeAll: false, restoreAll: false },
    { what: "no windows", windows: [], minimizeAll: true, restoreAll: true },
  ])("with $what, the minimize-all and restore-all buttons follow", async ({ windows, minimizeAll, restoreAll }) => {
    const { button } = await draw({ windows, active: "d1" });
    expect(button("모든 창 최소화").disabled).toBe(minimizeAll);
    expect(button("모든 창 다시 열기").disabled).toBe(restoreAll);
  });

  it.each([
    { what: "no active desktop", active: undefined, desktops: 2, launcher: true, switching: true },
    { what: "one desktop", active: "d1", desktops: 1, launcher: false, switching: true },
    { what: "two desktops", active: "d1", desktops: 2, launcher: false, switching: false },
  ])("with $what, the launcher and desktop buttons follow", async ({ active, desktops, launcher, switching }) => {
    const { button } = await draw({ windows: [], active, desktops });
    expect(button(/^앱 열기/).disabled).toBe(launcher);
    expect([button("이전 데스크톱").disabled, button("다음 데스크톱").disabled]).toEqual([switching, switching]);
  });

  it.each([
    { badges: {} as Record<string, number>, label: "앱 열기", dot: false },
    { badges: { calc: 3, memo: 4 }, label: "앱 열기, 알림 7개", dot: true },
  ])("names the launcher $label", async ({ badges, label, dot }) => {
    const { button } = await draw({ windows: [], badges, active: "d1" });
    expect(button(/^앱 열기/).getAttribute("aria-label")).toBe(label);
    expect(button(/^앱 열기/).title).toBe("앱 열기");
    expect(button(/^앱 열기/).querySelector(".qv-badge.is-dot") !== null).toBe(dot);
  });

  it("minimizes the top window from its button and raises the others", async () => {
    const { host, sent } = await draw({ windows: [win("a", 1, false), win("b", 2, false), win("c", 3, true)], active: "d1" });
    const of = (id: string) => host.querySelector<HTMLButtonElement>(`.qv-taskbar-window[data-window-id='${id}']`)!;
    expect(["a", "b", "c"].map((id) => of(id).dataset.state)).toEqual(["inactive", "active", "minimized"]);
    act(() => ["a", "b", "c"].forEach((id) => of(id).click()));
    expect(sent).toEqual(["window.raise:a", "window.minimize:b", "window.raise:c"]);
  });
});
