// The page's end of an HTML view frame: messages only from that frame's window, posted with target "*"
// (the frame has an opaque origin), the theme follower and the press forwarding.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import { registerFramePointHandler } from "../../control/registries";
import { readFrameTokens } from "./frameDocument";

export type FrameMessage = Record<string, unknown> & { type: string };

/** Checks the fields of a message from the frame; false for a message that must be ignored. */
export function isValidFrameMessage(data: unknown): data is FrameMessage {
  if (!data || typeof data !== "object") return false;
  const m = data as Record<string, unknown>;
  if (typeof m.type !== "string" || !m.type.startsWith("qv-html-")) return false;
  switch (m.type) {
    case "qv-html-context-menu":
      return typeof m.x === "number" && typeof m.y === "number" && typeof m.text === "string";
    case "qv-html-point-done":
      return typeof m.requestId === "string";
    case "qv-html-visible-text":
      return typeof m.text === "string";
    case "qv-html-text-edit":
      return typeof m.n === "number" && typeof m.before === "string" && typeof m.after === "string";
    case "qv-html-key":
      return typeof m.key === "string";
    case "qv-html-select-comment":
      return typeof m.id === "string";
    case "qv-html-anchor-results":
      return !!m.results && typeof m.results === "object";
    default:
      return true;
  }
}

/** Listens to its frame's messages; returns the function that posts to the frame. */
export function useHtmlFrame(frame: RefObject<HTMLIFrameElement | null>, onMessage: (message: FrameMessage) => void) {
  const handler = useRef(onMessage);
  handler.current = onMessage;
  useEffect(() => {
    const listener = (event: MessageEvent) => {
      const own = frame.current?.contentWindow;
      if (!own || event.source !== own || !isValidFrameMessage(event.data)) return;
      const data = event.data;
      if (data.type === "qv-html-press") {
        // a press inside the frame counts as a press on the frame element for window focus and menus
        frame.current?.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, composed: true }));
      }
      handler.current(data);
    };
    window.addEventListener("message", listener);
    return () => window.removeEventListener("message", listener);
  }, [frame]);
  return useCallback(
    (message: FrameMessage) => {
      frame.current?.contentWindow?.postMessage(message, "*");
    },
    [frame],
  );
}

/** Sends the frame the design tokens again whenever the colour scheme changes (one message per frame). */
export function useFrameThemeFollower(post: (message: FrameMessage) => void): void {
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    let pending = 0;
    const onChange = () => {
      if (pending) return;
      pending = requestAnimationFrame(() => {
        pending = 0;
        post({ type: "qv-html-theme", tokens: readFrameTokens() });
      });
    };
    query.addEventListener?.("change", onChange);
    return () => {
      query.removeEventListener?.("change", onChange);
      if (pending) cancelAnimationFrame(pending);
    };
  }, [post]);
}

/** Lets window control make point gestures inside the frame while it shows a document; returns the
 * function that settles a gesture when the frame reports it done. */
export function useFramePointExecutor(frame: RefObject<HTMLIFrameElement | null>, source: string | null, post: (message: FrameMessage) => void) {
  const waiting = useRef(new Map<string, () => void>());
  useEffect(() => {
    const el = frame.current;
    if (!el || !source) return;
    const pending = waiting.current;
    const stop = registerFramePointHandler(el, (x, y, gesture, requestId) =>
      new Promise<void>((resolve) => {
        pending.set(requestId, resolve);
        post({ type: "qv-html-point", requestId, x, y, gesture });
      }),
    );
    return () => {
      stop();
      for (const resolve of pending.values()) resolve();
      pending.clear();
    };
  }, [frame, source, post]);
  return useCallback((requestId: string) => {
    const resolve = waiting.current.get(requestId);
    waiting.current.delete(requestId);
    resolve?.();
  }, []);
}
