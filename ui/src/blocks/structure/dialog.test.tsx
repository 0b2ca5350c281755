import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { buildError } from "../../runtime/errors";
import type { PageStore } from "../../runtime/store";
import type { AppDefinition, CoreRequest, CoreResponse } from "../../runtime/types";
import { AppContent } from "../AppContent";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A store whose actions all fail; everything else answers empty. */
function failingActions() {
  const snapshot = {
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" } },
    shared: { windows: [{ id: "w", desktop_id: "d", z: 1, state: {} }], desktops: [{ id: "d", workspace_id: "ws", position: 0 }], apps: [] },
  };
  const store = {
    async call(request: CoreRequest): Promise<CoreResponse> {
      if (request.op === "data.act") throw buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "no answer" });
      return { op: request.op, view: {} } as unknown as CoreResponse;
    },
    getSnapshot: () => snapshot,
    subscribe: () => () => undefined,
    subscribeEvents: () => () => undefined,
    reached: () => null,
  };
  return store as unknown as PageStore;
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
};

describe("dialog block", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("shows the window's notice in its own slot while open, not behind itself in the window", async () => {
    const store = failingActions();
    const dialog = (open: boolean) =>
      ({
        ui: {
          type: "stack",
          children: [
            { type: "button", label: "밖", on_click: { set_state: "b", value: 1 } },
            { type: "dialog", open, title: "묻기", child: { type: "button", label: "보내기", on_click: { set_state: "a", value: 1 } } },
          ],
        },
      }) as unknown as AppDefinition;
    const draw = (open: boolean) => act(() => root.render(<AppContent window={{ id: "w", app_id: "a", app_version: 1, desktop_id: "d" } as never} definition={dialog(open)} appName="앱" store={store} />));
    draw(true);
    await settle();
    const send = [...document.querySelectorAll<HTMLButtonElement>(".qv-dialog button")].find((b) => b.textContent === "보내기")!;
    act(() => send.click());
    await settle();
    const failure = buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "no answer" }).message;
    const slot = document.querySelector(".qv-dialog .qv-dialog-notice-slot");
    expect(slot?.textContent).toContain(failure);
    expect(host.querySelector(".qv-data-window-notice")?.textContent).toBe("");
  });
});
