// Shell-wide questions wait while the user works in a window: against a real page store over a scripted transport.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { createPageStore } from "../runtime/store";
import type { CoreTransport } from "../runtime/transport";
import { typedCall, type CoreEvent, type LooseResponse } from "../runtime/types";
import { ShellInstallConsentDialog } from "./ConsentDialogs";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("a shell-wide install request", () => {
  it("is not drawn while a control of a window has focus, and is drawn once focus leaves it", async () => {
    const listeners = new Set<(e: CoreEvent) => void>();
    const transport: CoreTransport = {
      nativeFiles: true,
      call: typedCall((r) =>
        Promise.resolve((r.op === "state.get" ? { op: "state.get", sequence: 1, snapshot: { link: { state: "unlinked" }, shared: { apps: [], app_versions: [], workspaces: [], desktops: [], windows: [] }, device: {} } } : { op: r.op }) as LooseResponse),
      ),
      bytes: () => Promise.resolve(new ArrayBuffer(0)),
      subscribe: (l) => {
        listeners.add(l);
        return () => void listeners.delete(l);
      },
    };
    const store = createPageStore(transport, { sampler: () => () => undefined });
    await store.ready;
    const host = document.createElement("div");
    host.innerHTML = '<div class="qv-shell-bar"><button>바</button></div><div class="qv-desktop-area"><div class="qv-window"><button>C</button></div></div>';
    document.body.append(host);
    const key = host.querySelector<HTMLButtonElement>(".qv-window button")!;
    const layer = document.createElement("div");
    host.append(layer);
    const root = createRoot(layer);
    await act(async () => root.render(<ShellInstallConsentDialog store={store} host={host} onError={() => undefined} />));
    key.focus();
    await act(async () => {
      for (const l of listeners) l({ event: "app.install_permission", owner: { kind: "shell" }, request_id: "r1", digest: "d", app_name: "메모장", release: "1.0.0", store_url: "https://store.example.com", definition: {} });
    });
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(host.querySelector(".qv-dialog")).toBeNull();
    expect(document.activeElement).toBe(key);
    await act(async () => {
      host.querySelector<HTMLButtonElement>(".qv-shell-bar button")!.focus();
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(host.querySelector(".qv-dialog")?.textContent).toContain("이 앱은 창 안에서만 동작합니다.");
    await act(async () => root.unmount());
    host.remove();
  });
});
