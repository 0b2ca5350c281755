// The window actions of the active desktop and the shell's key binding, against a store that holds only
// what they read and a call that answers as the core does.
import { afterEach, describe, expect, it } from "vitest";
import type { AppWindow, LooseRequest, StateSnapshot } from "../runtime/types";
import { fakeStore } from "../testing/fakeStore";
import { bindShellShortcuts } from "./rootBindings";
import { WindowActions, type ShellCall, type SystemWindowControls } from "./windowActions";

const win = (id: string, z: number, minimized = false, desktop = "d1"): AppWindow =>
  ({ id, desktop_id: desktop, app_id: "a", app_version: 1, rect: { x: 0, y: 0, width: 400, height: 300 }, z, minimized, maximized: false, state: {} }) as AppWindow;

async function setUp(windows: AppWindow[], desktops = ["d1", "d2", "d3"], active = "d1") {
  let snapshot = {
    link: { state: "connected", mode: "embedded" },
    shared: { apps: [], app_versions: [], workspaces: [{ id: "w1", name: "작업 1" }], desktops: desktops.map((id, position) => ({ id, workspace_id: "w1", name: id, position })), windows },
    device: { active_workspace_id: "w1", active_desktop_ids: { w1: active }, grants: [] },
  } as unknown as StateSnapshot;
  const core = await fakeStore({ snapshot });
  const { store } = core;
  const sent: string[] = [];
  let top = Math.max(0, ...windows.map((w) => w.z));
  const call = (async (r: LooseRequest) => {
    sent.push(r.op + (r.window_id ? ":" + r.window_id : r.desktop_id ? ":" + r.desktop_id : ""));
    if (r.op === "window.raise") {
      top++;
      const raised = { ...snapshot.shared.windows.find((w) => w.id === r.window_id)!, z: top, minimized: false };
      snapshot = { ...snapshot, shared: { ...snapshot.shared, windows: snapshot.shared.windows.map((w) => (w.id === raised.id ? raised : w)) } };
      core.publish(snapshot);
      return { op: "window.raise", window: raised };
    }
    return { op: r.op };
  }) as unknown as ShellCall;
  return { store, call, sent };
}

describe("window actions", () => {
  it("raises the minimized windows lowest z first", async () => {
    const { store, call, sent } = await setUp([win("a", 5, true), win("b", 2, true), win("c", 9, true), win("d", 7)]);
    await new WindowActions(store, call, () => null).restoreAll();
    expect(sent).toEqual(["window.raise:b", "window.raise:a", "window.raise:c"]);
  });

  it("raises the settings window in its z place among the minimized app windows", async () => {
    const { store, call, sent } = await setUp([win("a", 5, true), win("b", 2, true)]);
    const order: string[] = [];
    const system: SystemWindowControls = { minimized: true, maximized: false, z: 3, isTop: false, raise: () => order.push("system:" + sent.length), minimize() {}, maximize() {}, restore() {} };
    await new WindowActions(store, call, () => system).restoreAll();
    expect(sent).toEqual(["window.raise:b", "window.raise:a"]);
    expect(order).toEqual(["system:1"]);
  });

  it.each([
    { what: "steps to the next desktop", active: "d2", step: 1 as const, desktops: ["d1", "d2", "d3"], sent: ["desktop.activate:d3"] },
    { what: "wraps from the last desktop to the first", active: "d3", step: 1 as const, desktops: ["d1", "d2", "d3"], sent: ["desktop.activate:d1"] },
    { what: "wraps from the first desktop to the last", active: "d1", step: -1 as const, desktops: ["d1", "d2", "d3"], sent: ["desktop.activate:d3"] },
    { what: "does nothing with one desktop", active: "d1", step: 1 as const, desktops: ["d1"], sent: [] },
  ])("$what", async ({ active, step, desktops, sent: expected }) => {
    const { store, call, sent } = await setUp([], desktops, active);
    await new WindowActions(store, call, () => null).desktop(step);
    expect(sent).toEqual(expected);
  });

  it.each([
    { what: "raises the window after the top one", windows: [win("a", 3), win("b", 1), win("c", 2)], step: 1 as const, sent: ["window.raise:b"] },
    { what: "raises the window before the top one", windows: [win("a", 3), win("b", 1), win("c", 2)], step: -1 as const, sent: ["window.raise:c"] },
    { what: "leaves out minimized windows", windows: [win("a", 3), win("b", 1, true), win("c", 2)], step: 1 as const, sent: ["window.raise:c"] },
    { what: "does nothing with one visible window", windows: [win("a", 3), win("b", 1, true)], step: 1 as const, sent: [] },
  ])("cycling $what", async ({ windows, step, sent: expected }) => {
    const { store, call, sent } = await setUp(windows);
    await new WindowActions(store, call, () => null).cycleWindow(step);
    expect(sent).toEqual(expected);
  });
});

describe("the shell's keys", () => {
  let unbind: (() => void) | null = null;
  afterEach(() => {
    unbind?.();
    unbind = null;
    document.body.replaceChildren();
  });

  it.each([
    { what: "a press runs its action", repeat: false, dialog: false, runs: 1 },
    { what: "a repeated key-down is swallowed and ignored", repeat: true, dialog: false, runs: 0 },
    { what: "an open shell dialog swallows the key and runs nothing", repeat: false, dialog: true, runs: 0 },
  ])("$what", ({ repeat, dialog, runs }) => {
    let minimized = 0;
    unbind = bindShellShortcuts({ minimizeCurrent: async () => void minimized++ } as unknown as WindowActions);
    if (dialog) document.body.insertAdjacentHTML("beforeend", '<div role="dialog" aria-label="확인"></div>');
    const key = new KeyboardEvent("keydown", { code: "ArrowDown", ctrlKey: true, altKey: true, repeat, bubbles: true, cancelable: true });
    document.body.dispatchEvent(key);
    expect(key.defaultPrevented).toBe(true);
    expect(minimized).toBe(runs);
  });

  it("a dialog in a hidden part of the page does not hold the keys back", () => {
    let minimized = 0;
    unbind = bindShellShortcuts({ minimizeCurrent: async () => void minimized++ } as unknown as WindowActions);
    document.body.insertAdjacentHTML("beforeend", '<section hidden><div role="dialog"></div></section>');
    document.body.dispatchEvent(new KeyboardEvent("keydown", { code: "ArrowDown", ctrlKey: true, altKey: true, bubbles: true, cancelable: true }));
    expect(minimized).toBe(1);
  });
});
