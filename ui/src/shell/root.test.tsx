import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { buildError, type CoreError } from "../runtime/errors";
import { createPageStore } from "../runtime/store";
import type { CoreTransport } from "../runtime/transport";
import type { CoreEvent } from "../runtime/types";
import { fakeStore, windowSnapshot } from "../testing/fakeStore";
import { mount, settle } from "../testing/mount";
import { ShellRoot } from "./ShellRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
(globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

/** A transport whose first state request is answered, or refused, when the test says. */
function heldTransport() {
  let answer: { resolve: (v: unknown) => void; reject: (e: unknown) => void } | null = null;
  const listeners = new Set<(e: CoreEvent) => void>();
  const transport = {
    nativeFiles: false,
    call: ((request: { op: string }) =>
      request.op === "state.get" ? new Promise((resolve, reject) => (answer = { resolve, reject })) : Promise.resolve({ op: request.op })) as unknown as CoreTransport["call"],
    bytes: async () => new ArrayBuffer(0),
    subscribe(l: (e: CoreEvent) => void) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
  };
  return { transport, refuse: (e: CoreError) => answer?.reject(e) };
}

describe("the shell's root", () => {
  it("says it is loading until the first state, and that the core cannot be reached, and why, once asking for it failed", async () => {
    const { transport, refuse } = heldTransport();
    const store = createPageStore(transport);
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<ShellRoot store={store} />));
    const main = host.querySelector("main.app-root")!;
    expect([main.textContent, main.querySelector("[role='status']")?.textContent, main.getAttribute("aria-busy")]).toEqual(["불러오는 중", "불러오는 중", "true"]);
    expect(main.querySelector("[role='alert']")).toBeNull();

    const refused = buildError("SHELL_STATE_REPLY_INVALID");
    await act(async () => {
      refuse(refused);
      await store.ready;
    });
    expect(main.querySelector(".qv-empty-state-text")?.textContent).toBe("코어에 연결할 수 없습니다");
    const alert = main.querySelector("[role='alert']");
    expect(alert?.textContent).toContain(refused.message);
    expect(alert?.querySelector(".qv-error-id")?.textContent?.replace(/\u200b/g, "")).toBe("SHELL_STATE_REPLY_INVALID");
    act(() => root.unmount());
    store.dispose();
    host.remove();
  });
});

describe("the desktop area", () => {
  it("keeps every desktop's windows mounted while no desktop is active", async () => {
    const fake = await fakeStore({ snapshot: windowSnapshot() });
    const shown = mount(<ShellRoot store={fake.store} />);
    await settle();
    const canvas = shown.find('section.qv-desktop-canvas[data-desktop-id="d"]');
    const frame = canvas?.querySelector(".qv-window");
    expect(frame).toBeTruthy();
    // a workspace without desktops becomes the active one: nothing is shown, the other desktop's window stays as it was
    const first = windowSnapshot();
    await act(async () => {
      fake.publish({ ...first, shared: { ...first.shared, workspaces: [...first.shared.workspaces, { id: "ws2", name: "빈 작업" }] }, device: { ...first.device, active_workspace_id: "ws2" } });
      await settle();
    });
    expect(frame!.isConnected).toBe(true);
    expect(canvas!.hasAttribute("hidden")).toBe(true);
    expect(shown.find(".qv-desktop-canvas:not([data-desktop-id])")).toBeTruthy();
  });
});
