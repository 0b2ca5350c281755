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

describe("data state of a value that waits for a default folder", () => {
  const withDefault = (access: string) =>
    ({ ...definition, permissions: [{ module: "files", id: "docs", access, default_folder: "documents" }] }) as unknown as AppDefinition;

  // a store whose preparation of the default folder answers only when the test says so
  function preparingStore() {
    const { store, requests } = storeWith([]);
    let answer: (reply: unknown) => void = () => undefined;
    let refuse: (error: unknown) => void = () => undefined;
    const prepared = new Promise((resolve, reject) => ((answer = resolve), (refuse = reject)));
    const call = store.call.bind(store);
    (store as { call: unknown }).call = (r: LooseRequest) => (r.op === "files.prepare_default_folder" ? (requests.push(r), prepared) : call(r as never));
    return { store, requests, answer, refuse };
  }

  it("shows a skeleton while the folder is prepared, then what the preparation asks for", async () => {
    const cases: Array<{ name: string; access: string; settle: (s: ReturnType<typeof preparingStore>) => void; buttons: string[]; text?: string; errorId?: string }> = [
      {
        name: "consent to read",
        access: "read",
        settle: (s) => s.answer({ result: { status: "consent_required", folder: "documents", access: "read" } }),
        buttons: ["문서 폴더 읽기 허용", "다른 폴더 선택"],
      },
      {
        name: "consent to read and change",
        access: "readwrite",
        settle: (s) => s.answer({ result: { status: "consent_required", folder: "documents", access: "readwrite" } }),
        buttons: ["문서 폴더 읽고 고치기 허용", "다른 폴더 선택"],
      },
      {
        name: "the PC has no such folder",
        access: "read",
        settle: (s) => s.answer({ result: { status: "unavailable" } }),
        buttons: ["폴더 선택"],
        text: "폴더를 선택해 주세요",
      },
      {
        name: "a reply without its result",
        access: "read",
        settle: (s) => s.answer({ op: "files.prepare_default_folder" }),
        buttons: ["폴더 선택"],
        text: "files.prepare_default_folder: result",
        errorId: "SHELL_CALL_UNEXPECTED_FAILURE",
      },
      {
        name: "preparing failed",
        access: "read",
        settle: (s) => s.refuse({ id: "FILE_DEFAULT_FOLDER_FAILED", code: "io", message: "기본 폴더를 준비하지 못했습니다", details: [] }),
        buttons: ["폴더 선택"],
        text: "기본 폴더를 준비하지 못했습니다",
        errorId: "FILE_DEFAULT_FOLDER_FAILED",
      },
    ];
    for (const c of cases) {
      const s = preparingStore();
      await act(async () => root.render(<WindowDataProvider key={c.name} store={s.store} windowId="w" definition={withDefault(c.access)}><DataStateView value={notChosen(["notes"])} layout="list" /></WindowDataProvider>));
      expect(s.requests.find((r) => r.op === "files.prepare_default_folder"), c.name).toMatchObject({ window_id: "w", permission: "docs" });
      expect(host.querySelector('.qv-data-skeleton[role="status"][aria-label="불러오는 중"]'), c.name).not.toBeNull();
      expect(host.querySelectorAll("button").length, c.name).toBe(0);
      await act(async () => c.settle(s));
      expect(host.querySelector(".qv-data-skeleton"), c.name).toBeNull();
      expect([...host.querySelectorAll("button")].map((b) => b.textContent), c.name).toEqual(c.buttons);
      for (const b of host.querySelectorAll("button")) expect(b.hasAttribute("data-qv-user-consent"), c.name).toBe(true);
      if (c.buttons.length === 2) expect(host.querySelector(".qv-notice-actions.qv-file-grant-actions")?.children.length, c.name).toBe(2);
      if (c.text) expect(host.textContent, c.name).toContain(c.text);
      expect(host.querySelector(".qv-error-id")?.textContent ?? undefined, c.name).toBe(c.errorId);
    }
  });

  it("gives no consent on a scripted click", async () => {
    const s = preparingStore();
    await act(async () => root.render(<WindowDataProvider store={s.store} windowId="w" definition={withDefault("read")}><DataStateView value={notChosen(["notes"])} /></WindowDataProvider>));
    await act(async () => s.answer({ result: { status: "consent_required", folder: "documents", access: "read" } }));
    for (const b of host.querySelectorAll("button")) await act(async () => b.click());
    expect(s.requests.map((r) => r.op).filter((op) => op.startsWith("files."))).toEqual(["files.prepare_default_folder"]);
  });
});
