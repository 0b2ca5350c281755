import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { buildError } from "../../runtime/errors";
import type { PageStore } from "../../runtime/store";
import type { AppDefinition, CoreRequest, CoreResponse } from "../../runtime/types";
import { AppContent } from "../AppContent";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A window whose sound lies in a folder not chosen yet, in a shell that can or cannot pick folders. */
function folderlessStore(hostFeatures: Record<string, boolean> | undefined) {
  const snapshot = {
    ...(hostFeatures ? { host_features: hostFeatures } : {}),
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" } },
    shared: { windows: [{ id: "w", desktop_id: "d", z: 1, state: {} }], desktops: [{ id: "d", workspace_id: "ws", position: 0 }], apps: [] },
  };
  return {
    async call(request: CoreRequest): Promise<CoreResponse> {
      if (request.op === "data.media.open") throw buildError("FILE_ACCESS_FOLDER_NOT_CHOSEN", { permission: "music" });
      return { op: request.op, view: {} } as unknown as CoreResponse;
    },
    getSnapshot: () => snapshot,
    subscribe: () => () => undefined,
    subscribeEvents: () => () => undefined,
    reached: () => null,
  } as unknown as PageStore;
}

describe("a sound in a folder not chosen yet", () => {
  const cases: Array<{ name: string; features: Record<string, boolean>; action: string }> = [
    { name: "a shell that picks folders offers the pick", features: { pick_folder: true, web_view: true }, action: "폴더 선택" },
    { name: "a shell that cannot pick folders offers a retry only", features: { pick_folder: false, web_view: false }, action: "다시 받기" },
  ];
  it.each(cases)("$name", async ({ features, action }) => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const definition = { ui: { type: "media", src: { permission: "music", path: "a.mp3" } } } as unknown as AppDefinition;
    act(() => root.render(<AppContent window={{ id: "w", app_id: "a", app_version: 1, desktop_id: "d" } as never} definition={definition} appName="앱" store={folderlessStore(features)} />));
    for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
    const notice = host.querySelector(".qv-media-view .qv-notice");
    expect(notice?.textContent).toContain("FILE_ACCESS_FOLDER_NOT_CHOSEN");
    expect([...notice!.querySelectorAll("button")].map((b) => b.textContent)).toEqual([action]);
    act(() => root.unmount());
    host.remove();
  });
});
