// The code that runs inside every sandboxed app frame before the app's own scripts: it installs the
// bridge object `window.quorvellanta` and speaks the frame protocol with the page. It is bundled on its own
// (see entry.ts) and runs in the frame's window, so it reaches that window only through `win`. The way to
// the page is link.ts, what the frame holds frameState.ts, the bridge bridge.ts, the page's messages incoming.ts.
import type { createRealtime as CreateRealtime } from "../../runtime/realtime-socket";
import { TOKEN_BOUND_MESSAGES, type FrameBootstrapConfig, type PageMessageType } from "../protocol";
import { createBridge } from "./bridge";
import { createFrameState } from "./frameState";
import { installGestures } from "./gestures";
import { createIncoming } from "./incoming";
import { createFrameLink, isObj, type FrameParent } from "./link";
import { createShareReporter } from "./share";
import { installFrameThrottle } from "./throttle";
import type { FrameWindow } from "./types";

export type { FrameWindow } from "./types";
export type { FrameParent } from "./link";

export function frameMain(config: FrameBootstrapConfig, win: FrameWindow, parent: FrameParent, createRealtime: typeof CreateRealtime | null): void {
  const doc: Document = win.document;
  const link = createFrameLink(config, parent);
  const st = createFrameState(config);
  const share = createShareReporter(win, link.post);
  const setVisible = installFrameThrottle(win);
  const gestures = installGestures(win, link.post, share);

  const { bridge, realtime } = createBridge({ config, link, st, share }, createRealtime);
  Object.defineProperty(win, "quorvellanta", { value: bridge, configurable: false, writable: false, enumerable: false });

  const incoming = createIncoming({ config, win, link, st, share, gestures, setVisible, realtime });
  const own = (type: string): type is PageMessageType => Object.prototype.hasOwnProperty.call(incoming, type);
  win.addEventListener("message", (event: MessageEvent) => {
    if (event.source !== parent) return;
    const data: unknown = event.data;
    if (!isObj(data) || typeof data.type !== "string" || !own(data.type)) return;
    if (TOKEN_BOUND_MESSAGES.includes(data.type) && data.token !== link.token) return;
    (incoming[data.type] as (message: unknown) => void)(data);
  });

  // ---- ready ----
  const start = () => {
    link.post({ type: "qv-sandbox-ready" });
    void share.report();
    if (typeof win.MutationObserver === "function") {
      new win.MutationObserver(share.schedule).observe(doc.documentElement, { childList: true, subtree: true, characterData: true });
    }
    win.setInterval(() => void share.report(), 1000);
  };
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", start, { once: true });
  else start();
}
