import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import type { PageStore } from "../../runtime/store";
import type { AppDefinition, CoreRequest, CoreResponse } from "../../runtime/types";
import type { ClientRuntime, WindowDataSession } from "../../runtime/windowData";
import { AppContent } from "../AppContent";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function quietStore(): PageStore {
  const snapshot = {
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" } },
    shared: { windows: [{ id: "w", desktop_id: "d", z: 1, state: {} }], desktops: [{ id: "d", workspace_id: "ws", position: 0 }], apps: [] },
  };
  return {
    async call(request: CoreRequest): Promise<CoreResponse> {
      return { op: request.op, sequence: 0, view: {} } as unknown as CoreResponse;
    },
    getSnapshot: () => snapshot,
    subscribe: () => () => undefined,
    subscribeEvents: () => () => undefined,
    reached: () => null,
  } as unknown as PageStore;
}

const idleRuntime = (): ClientRuntime => ({
  start: () => undefined,
  stop: async () => undefined,
  sync: () => undefined,
  action: () => true,
  observeHost: () => undefined,
  share: async () => ({ text: "" }),
  pick: async () => false,
  save: async () => false,
});

const frames = async () => {
  for (let i = 0; i < 4; i++) await act(async () => new Promise((r) => setTimeout(r, 20)));
};

describe("a client chat channel", () => {
  it("shows what the app's code publishes on a declared channel, and starts empty again when the code restarts", async () => {
    // jsdom measures nothing: the chat's size observers see no change
    (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
      observe() {}
      unobserve() {}
      disconnect() {}
    };
    let session: WindowDataSession | null = null;
    const factory = (s: WindowDataSession) => {
      session = s;
      return idleRuntime();
    };
    const definition = {
      client: { entry: { id: "main" }, channels: ["c"] },
      ui: { type: "stack", children: [{ type: "chat", client: { channel: "c", on_send: "send" } }, { type: "chat", client: { channel: "other", on_send: "send" } }] },
    } as unknown as AppDefinition;
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<AppContent window={{ id: "w", app_id: "a", app_version: 1, desktop_id: "d" } as never} definition={definition} appName="앱" store={quietStore()} clientFactory={factory} />));
    await frames();
    const said = (text: string) => ({ kind: "snapshot", items: [{ id: text, kind: "assistant", text, attachments: [] }] });
    const chats = () => [...host.querySelectorAll("[data-qv-block-type='chat']")].map((c) => c.textContent ?? "");
    act(() => {
      session!.publishClientChat("c", said("첫 답"));
      session!.publishClientChat("c", said("안녕하세요"));
      session!.publishClientChat("other", said("선언 안 된 채널"));
    });
    await frames();
    expect(chats()[0]).toContain("안녕하세요");
    expect(chats()[0]).not.toContain("첫 답");
    expect(chats()[1]).not.toContain("선언 안 된 채널");

    await act(async () => session!.restartClient());
    await frames();
    expect(chats()[0]).not.toContain("안녕하세요");
    act(() => root.unmount());
    host.remove();
  });
});
