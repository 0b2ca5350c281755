import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { fakeStore as scriptedCore } from "../testing/fakeStore";
import { mount, unmountAll } from "../testing/mount";
import { WindowFocusKeeperView } from "./focusKeeper";
import type { StateSnapshot } from "./types";

// A core with one window on the first of two desktops.
async function fakeStore() {
  let snapshot = {
    link: { state: "connected", mode: "embedded", server_url: "http://a" },
    shared: {
      apps: [], app_versions: [], workspaces: [{ id: "w1", name: "작업 1" }],
      desktops: [{ id: "d1", workspace_id: "w1", name: "데스크톱 1", position: 0 }, { id: "d2", workspace_id: "w1", name: "데스크톱 2", position: 1 }],
      windows: [{ id: "a", desktop_id: "d1", app_id: "memo", app_version: 1, rect: { x: 0, y: 0, width: 400, height: 300 }, z: 1, minimized: false, maximized: false, state: {} }],
    },
    device: { active_workspace_id: "w1", active_desktop_ids: { w1: "d1" }, grants: [] },
  } as unknown as StateSnapshot;
  const { store, publish } = await scriptedCore({ snapshot });
  const showDesktop = (id: string) => {
    snapshot = { ...snapshot, device: { ...snapshot.device, active_desktop_ids: { w1: id } } };
    publish(snapshot);
  };
  return { store, showDesktop };
}

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
let frame: HTMLElement;

beforeEach(() => {
  vi.spyOn(document, "hasFocus").mockReturnValue(true);
  frame = document.createElement("div");
  frame.className = "qv-window-frame";
  frame.innerHTML = '<div class="qv-window-content"><div class="qv-app-window-content"><div class="qv-data-window-body"><input id="field" aria-label="내용"></div></div></div>';
  document.body.append(frame);
});
afterEach(() => {
  unmountAll();
  frame.remove();
  vi.restoreAllMocks();
});

it("takes focus back when its desktop is left and shown again before the next frame", async () => {
  const { store, showDesktop } = await fakeStore();
  const host = frame.querySelector<HTMLElement>(".qv-app-window-content")!;
  mount(<WindowFocusKeeperView host={host} store={store} windowId="a" />);
  await act(nextFrame);
  const field = frame.querySelector<HTMLInputElement>("#field")!;
  field.focus();
  // the desktop shortcut drops focus, then the page hears of the switch and of the way back in quick turn
  field.blur();
  act(() => showDesktop("d2"));
  act(() => showDesktop("d1"));
  await act(nextFrame);
  expect(document.activeElement).toBe(field);
});
