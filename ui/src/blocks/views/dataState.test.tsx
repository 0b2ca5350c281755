import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { PageStore } from "../../runtime/store";
import type { AppDefinition, LooseRequest, StateSnapshot } from "../../runtime/types";
import { WindowDataProvider, type BindingValue } from "../../runtime/windowData";
import { DataStateView } from "./DataState";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function storeWith(grants: Array<{ window_id: string; permission: string }>) {
  const requests: LooseRequest[] = [];
  const snapshot = {
    link: { state: "unlinked" },
    shared: { apps: [], app_versions: [], workspaces: [], desktops: [{ id: "d", workspace_id: "ws", name: "", position: 0 }], windows: [{ id: "w", desktop_id: "d", app_id: "a", app_version: 1, rect: { x: 0, y: 0, width: 1, height: 1 }, z: 1, minimized: false, maximized: false, state: {} }] },
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" }, grants },
  } as unknown as StateSnapshot;
  const store = {
    call: async (r: LooseRequest) => (requests.push(r), { op: r.op }),
    getSnapshot: () => snapshot,
    subscribe: () => () => undefined,
    subscribeEvents: () => () => undefined,
  } as unknown as PageStore;
  return { store, requests };
}

const definition = {
  ui: { type: "text", text: "" },
  permissions: [{ module: "files", id: "docs", access: "read" }],
  sources: { notes: { kind: "folder", permission: "docs" }, feed: { kind: "request", permission: "net", path: "/x" } },
} as unknown as AppDefinition;

const notChosen = (retry: string[]): BindingValue => ({ status: "failed", id: "FILE_ACCESS_FOLDER_NOT_CHOSEN", code: "forbidden", message: "폴더를 아직 고르지 않았습니다", retry } as unknown as BindingValue);

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("data state of a value that waits for a folder", () => {
  it("asks for the folder of a file or folder source the window has none for, and offers fetching again otherwise", async () => {
    const cases: Array<{ name: string; retry: string[]; granted: boolean; prompt: boolean }> = [
      { name: "folder source without a folder", retry: ["notes"], granted: false, prompt: true },
      { name: "only a request source", retry: ["feed"], granted: false, prompt: false },
      { name: "the folder already granted", retry: ["feed", "notes"], granted: true, prompt: false },
    ];
    for (const c of cases) {
      const { store } = storeWith(c.granted ? [{ window_id: "w", permission: "docs" }] : []);
      await act(async () => root.render(<WindowDataProvider key={c.name} store={store} windowId="w" definition={definition}><DataStateView value={notChosen(c.retry)} layout="list" /></WindowDataProvider>));
      const buttons = [...host.querySelectorAll("button")].map((b) => b.textContent);
      expect(buttons, c.name).toEqual([c.prompt ? "폴더 선택" : "다시 받기"]);
      expect(host.textContent?.includes("폴더를 선택해 주세요"), c.name).toBe(c.prompt);
      if (c.prompt) expect(host.querySelector("button")!.hasAttribute("data-qv-user-consent"), c.name).toBe(true);
      expect(host.querySelector(".qv-data-state")?.getAttribute("data-layout"), c.name).toBe("list");
    }
  });
});
