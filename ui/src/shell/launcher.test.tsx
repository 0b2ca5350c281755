// The launcher's focus and the desktop icons' press-and-drag, rendered in a document with a store that holds
// only what they read.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppRecord, DesktopShortcut, LooseRequest, StateSnapshot } from "../runtime/types";
import { fakeStore as scriptedCore } from "../testing/fakeStore";
import { testApp, testShortcut } from "../testing/records";
import { mount, unmountAll } from "../testing/mount";
import { AppLauncher, DesktopIcons } from "./Launcher";
import type { ShellCall } from "./windowActions";
(globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
(globalThis as { CSS?: unknown }).CSS ??= { escape: (s: string) => s.replace(/[^\w-]/g, "\\$&"), supports: () => false };
// jsdom has no pointer events; a mouse event with a pointer id is what the handlers read
(globalThis as { PointerEvent?: unknown }).PointerEvent ??= class extends MouseEvent {
  readonly pointerId: number;
  constructor(type: string, init: MouseEventInit & { pointerId?: number } = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 0;
  }
};

/** A core with the apps and desktop icons of one desktop "d1", whose shared state can change. */
async function fakeStore(apps: AppRecord[], shortcuts: DesktopShortcut[] = [], extra: Record<string, unknown> = {}) {
  let snapshot = {
    link: { state: "connected", mode: "embedded", server_url: "http://a" },
    shared: { apps, app_versions: [], workspaces: [{ id: "w1", name: "작업 1" }], desktops: [{ id: "d1", workspace_id: "w1", name: "데스크톱 1", position: 0 }], windows: [], desktop_shortcuts: shortcuts },
    device: { active_workspace_id: "w1", active_desktop_ids: { w1: "d1" }, grants: [] },
    ...extra,
  } as unknown as StateSnapshot;
  const { store, publish } = await scriptedCore({ snapshot });
  const setShared = (next: Partial<StateSnapshot["shared"]>) => {
    snapshot = { ...snapshot, shared: { ...snapshot.shared, ...next } };
    publish(snapshot);
  };
  const setApps = (next: AppRecord[]) => setShared({ apps: next });
  return { store, setApps, setShared };
}

const app = (id: string, name: string): AppRecord => testApp({ id, name });
const recorder = (answer: (r: LooseRequest) => unknown = () => undefined) => {
  const sent: LooseRequest[] = [];
  const call = (async (r: LooseRequest) => {
    sent.push(r);
    return answer(r);
  }) as unknown as ShellCall;
  return { sent, call };
};

let root: Root | null = null;
beforeEach(() => {
  ({ root } = mount());
});
afterEach(() => {
  unmountAll();
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

describe("the launcher's focus", () => {
  const apps = [app("x-a", "가"), app("x-b", "나"), app("x-c", "다")];
  const open = async () => {
    const { store, setApps } = await fakeStore(apps);
    const bar = document.createElement("nav");
    bar.className = "qv-taskbar";
    const anchor = document.createElement("button");
    bar.append(anchor);
    document.body.append(bar);
    act(() => root!.render(<AppLauncher store={store} anchor={anchor} desktopId="d1" call={recorder().call} close={() => undefined} select={() => undefined} />));
    const tile = (name: string) => [...document.querySelectorAll<HTMLButtonElement>(".qv-app-launcher .qv-icon-tile")].find((t) => t.querySelector(".qv-icon-tile-name")?.textContent === name) ?? null;
    const tabbable = () => [...document.querySelectorAll<HTMLButtonElement>(".qv-app-launcher .qv-icon-tile")].filter((t) => t.tabIndex === 0).map((t) => t.querySelector(".qv-icon-tile-name")?.textContent);
    return { setApps, tile, tabbable };
  };

  it("puts the first tile in focus and alone in the tab order, then follows the arrow keys", async () => {
    const { tile, tabbable } = await open();
    expect(document.activeElement).toBe(tile("가"));
    expect(tabbable()).toEqual(["가"]);
    act(() => void tile("가")!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    expect(document.activeElement).toBe(tile("나"));
    expect(tabbable()).toEqual(["나"]);
  });

  it.each([
    ["the focused app goes away: the first tile takes focus", ["x-a", "x-c"], "가"],
    ["another app goes away: focus stays", ["x-b", "x-c"], "나"],
  ])("%s", async (_what, left, focusedAfter) => {
    const { setApps, tile } = await open();
    act(() => void tile("가")!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    expect(document.activeElement).toBe(tile("나"));
    act(() => setApps(apps.filter((a) => left.includes(a.id))));
    expect(document.activeElement).toBe(tile(focusedAfter));
  });

  it("is opened once: a new close from its owner leaves the focus where it is, and a press outside uses that close", async () => {
    const { store } = await fakeStore(apps);
    const anchor = document.createElement("button");
    document.body.append(anchor);
    const outside = document.createElement("p");
    document.body.append(outside);
    const closes: string[] = [];
    const draw = (name: string) =>
      act(() => root!.render(<AppLauncher store={store} anchor={anchor} desktopId="d1" call={recorder().call} close={(restore) => void closes.push(name + ":" + restore)} select={() => undefined} />));
    draw("first");
    const tile = (name: string) => [...document.querySelectorAll<HTMLButtonElement>(".qv-app-launcher .qv-icon-tile")].find((t) => t.querySelector(".qv-icon-tile-name")?.textContent === name) ?? null;
    act(() => void tile("가")!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    draw("second");
    expect(document.activeElement).toBe(tile("나"));
    act(() => void outside.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })));
    expect(closes).toEqual(["second:false"]);
  });

  it("leaves focus that moved elsewhere where it is", async () => {
    const { setApps, tile } = await open();
    act(() => void tile("가")!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    const elsewhere = document.createElement("input");
    document.body.append(elsewhere);
    elsewhere.focus();
    act(() => setApps(apps.filter((a) => a.id !== "x-b")));
    expect(document.activeElement).toBe(elsewhere);
  });

  it("draws the group names with the shared group header and each badge in the tile's name", async () => {
    const { store } = await fakeStore([app("x-a", "가")], [], { app_badges: { "x-a": 3 } });
    const anchor = document.createElement("button");
    document.body.append(anchor);
    act(() => root!.render(<AppLauncher store={store} anchor={anchor} desktopId="d1" call={recorder().call} close={() => undefined} select={() => undefined} />));
    const group = document.querySelector(".qv-app-launcher [role=group]")!;
    expect(group.querySelector(".qv-view-group strong")?.textContent).toBe("커스텀 앱");
    expect(group.querySelector(".qv-icon-tile")?.getAttribute("aria-label")).toBe("가, 알림 3개");
  });
});

describe("pressing and dragging a desktop icon", () => {
  // A laid-out grid: tiles of 104 × 96 in columns of 104 + 4, the grid and its container at the origin.
  const layout = () => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (!this.dataset.desktopShortcutId) return DOMRect.fromRect({ x: 0, y: 0, width: 1000, height: 800 });
      const m = /translate\((-?[\d.]+)px, (-?[\d.]+)px\)/.exec(this.style.transform) ?? [, "0", "0"];
      return DOMRect.fromRect({ x: Number(this.dataset.column) * 108 + Number(m[1]), y: Number(this.dataset.row) * 100 + Number(m[2]), width: 104, height: 96 });
    });
  };
  const pointer = (type: string, x: number, y = 10) => new PointerEvent(type, { bubbles: true, button: 0, pointerId: 7, clientX: x, clientY: y });

  it.each([
    { what: "a press that moves 3 px is a click", moveTo: 13, loseCapture: false, moved: false },
    { what: "a drag two columns to the right moves the icon", moveTo: 226, loseCapture: false, moved: true },
    { what: "a drag whose pointer capture is lost ends without moving", moveTo: 226, loseCapture: true, moved: false },
  ])("$what", async ({ moveTo, loseCapture, moved }) => {
    layout();
    const { store } = await fakeStore([app("x-a", "가")], [testShortcut({ id: "s1", desktop_id: "d1", app_id: "x-a", column: 0, row: 0 })]);
    const { sent, call } = recorder();
    act(() => root!.render(<DesktopIcons store={store} desktopId="d1" area={{ width: 1000, height: 800 }} call={call} openApp={() => undefined} />));
    const icon = () => document.querySelector<HTMLElement>("[data-desktop-shortcut-id='s1']")!;
    act(() => void icon().dispatchEvent(pointer("pointerdown", 10)));
    act(() => void icon().dispatchEvent(pointer("pointermove", moveTo)));
    if (loseCapture) act(() => void icon().dispatchEvent(pointer("lostpointercapture", moveTo)));
    act(() => void icon().dispatchEvent(pointer("pointerup", moveTo)));
    expect(sent.filter((r) => r.op === "desktop.shortcut.move")).toEqual(moved ? [{ op: "desktop.shortcut.move", shortcut_id: "s1", column: 2, row: 0 }] : []);
    expect(icon().style.transform).toBe("");
  });
});

describe("removing a desktop icon from its menu", () => {
  const shortcut = (id: string, column: number): DesktopShortcut => testShortcut({ id, desktop_id: "d1", app_id: "x-" + id, column, row: 0 });
  const all = [shortcut("s1", 0), shortcut("s2", 1), shortcut("s3", 2)];
  it.each([
    { what: "the middle icon hands focus to the one after it", shortcuts: all, remove: "s2", answered: true, focused: "s3" },
    { what: "the last icon hands focus to the one before it", shortcuts: all, remove: "s3", answered: true, focused: "s2" },
    { what: "the only icon hands focus to the launcher button", shortcuts: [all[0]], remove: "s1", answered: true, focused: "launcher" },
    { what: "a refused removal leaves focus where it was", shortcuts: all, remove: "s2", answered: false, focused: "s2" },
  ])("$what", async ({ shortcuts, remove, answered, focused }) => {
    const launcher = document.createElement("button");
    launcher.className = "qv-app-launcher-button";
    document.body.append(launcher);
    const { store, setShared } = await fakeStore(all.map((x) => app(x.app_id, x.id)), shortcuts);
    const { call } = recorder((r) => (answered ? { op: r.op } : undefined));
    act(() => root!.render(<DesktopIcons store={store} desktopId="d1" area={{ width: 1000, height: 800 }} call={call} openApp={() => undefined} />));
    const icon = (id: string) => document.querySelector<HTMLElement>(`[data-desktop-shortcut-id='${id}']`);
    icon(remove)!.focus();
    act(() => void icon(remove)!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    const entry = [...document.querySelectorAll<HTMLElement>("[role=menuitem]")].find((m) => m.textContent?.includes("바탕화면에서 빼기"))!;
    await act(async () => entry.click());
    // the reply comes first; the snapshot without the shortcut a frame later
    await act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
    if (answered) act(() => setShared({ desktop_shortcuts: shortcuts.filter((x) => x.id !== remove) }));
    expect(document.activeElement).toBe(focused === "launcher" ? launcher : icon(focused));
  });
});
