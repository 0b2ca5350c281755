import { act, type ReactNode } from "react";
import { describe, expect, it } from "vitest";
import type { AppDefinition } from "../../runtime/types";
import type { BindingValue } from "../../runtime/windowData";
import { fakeStore, windowSnapshot, type Answer, type FakeStore } from "../../testing/fakeStore";
import { mountInWindow, type MountedWindow } from "../../testing/mount";
import { DataStateView } from "./DataState";

const storeWith = (grants: Array<{ window_id: string; permission: string }>, answers: Record<string, Answer> = {}) => fakeStore({ snapshot: windowSnapshot({ grants }), answers });

const definition = {
  ui: { type: "text", text: "" },
  permissions: [{ module: "files", id: "docs", access: "read" }],
  sources: { notes: { kind: "folder", permission: "docs" }, feed: { kind: "request", permission: "net", path: "/x" } },
} as unknown as AppDefinition;

const notChosen = (retry: string[]): BindingValue => ({ status: "failed", id: "FILE_ACCESS_FOLDER_NOT_CHOSEN", code: "forbidden", message: "폴더를 아직 고르지 않았습니다", retry } as unknown as BindingValue);

let host: HTMLElement;
let drawn: MountedWindow | undefined;
/** Draws the view in window "w" of the definition, in place of what was drawn before, and lets its first calls go. */
async function draw(core: FakeStore, definition: AppDefinition, view: ReactNode) {
  drawn?.unmount();
  drawn = await mountInWindow(() => view, { store: core, definition });
  await act(async () => undefined);
  host = drawn.host;
}

describe("data state of a value that waits for a folder", () => {
  it("asks for the folder of a file or folder source the window has none for, and offers fetching again otherwise", async () => {
    const cases: Array<{ name: string; retry: string[]; granted: boolean; prompt: boolean }> = [
      { name: "folder source without a folder", retry: ["notes"], granted: false, prompt: true },
      { name: "only a request source", retry: ["feed"], granted: false, prompt: false },
      { name: "the folder already granted", retry: ["feed", "notes"], granted: true, prompt: false },
    ];
    for (const c of cases) {
      const core = await storeWith(c.granted ? [{ window_id: "w", permission: "docs" }] : []);
      await draw(core, definition, <DataStateView value={notChosen(c.retry)} layout="list" />);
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
  async function preparingStore() {
    let answer: (reply: unknown) => void = () => undefined;
    let refuse: (error: unknown) => void = () => undefined;
    const prepared = new Promise((resolve, reject) => ((answer = resolve), (refuse = reject)));
    const core = await storeWith([], { "files.prepare_default_folder": () => prepared });
    return { core, requests: core.calls, answer, refuse };
  }

  it("shows a skeleton while the folder is prepared, then what the preparation asks for", async () => {
    const cases: Array<{ name: string; access: string; settle: (s: Awaited<ReturnType<typeof preparingStore>>) => void; buttons: string[]; text?: string; errorId?: string }> = [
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
        name: "preparing failed",
        access: "read",
        settle: (s) => s.refuse({ id: "FILE_DEFAULT_FOLDER_FAILED", code: "io", message: "기본 폴더를 준비하지 못했습니다", details: [] }),
        buttons: ["폴더 선택"],
        text: "기본 폴더를 준비하지 못했습니다",
        errorId: "FILE_DEFAULT_FOLDER_FAILED",
      },
    ];
    for (const c of cases) {
      const s = await preparingStore();
      await draw(s.core, withDefault(c.access), <DataStateView value={notChosen(["notes"])} layout="list" />);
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
    const s = await preparingStore();
    await draw(s.core, withDefault("read"), <DataStateView value={notChosen(["notes"])} />);
    await act(async () => s.answer({ result: { status: "consent_required", folder: "documents", access: "read" } }));
    for (const b of host.querySelectorAll("button")) await act(async () => b.click());
    expect(s.requests.map((r) => r.op).filter((op) => op.startsWith("files."))).toEqual(["files.prepare_default_folder"]);
  });
});
