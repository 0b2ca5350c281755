// The page's end of an HTML view frame: messages only from that frame's window, posted with target "*"
// (the frame has an opaque origin), the theme follower, the press forwarding and agents' points.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import { listenToFrame, postToFrame, serveFramePoints, type FrameMessage, type FramePoints } from "../../runtime/frameChannel";
import { frameMenuInfo, openFrameContextMenu } from "../../widgets/Menu";
import { dispatchFramePress } from "../documents/MarkdownText";
import { readFrameTokens } from "./frameDocument";

export type { FrameMessage };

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
  useEffect(
    () =>
      listenToFrame({ frame: () => frame.current, prefixes: ["qv-html-"] }, (data) => {
        if (!isValidFrameMessage(data)) return;
        if (data.type === "qv-html-press") {
          // a press inside the frame counts as a press on the frame element for window focus and menus
          const el = frame.current;
          if (el) {
            el.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, cancelable: true, composed: true }));
            dispatchFramePress(el, data.trusted === true);
          }
        }
        if (data.type === "qv-html-context-menu") {
          // the page's own context menu stands in for the frame's; its edits go back to the frame
          const info = frameMenuInfo(data);
          const el = frame.current;
          if (info && el) openFrameContextMenu(el, info, (c) => postToFrame(el, { type: "qv-html-context-command", ...c }));
        }
        handler.current(data);
      }),
    [frame],
  );
  return useCallback((message: FrameMessage) => void postToFrame(frame.current, message), [frame]);
}

/** Sends the frame the design tokens again whenever the page's colour scheme changes, by the system or by the
 * theme setting (one message per frame). */
export function useFrameThemeFollower(post: (message: FrameMessage) => void): void {
  useEffect(() => {
    const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
    let pending = 0;
    const onChange = () => {
      if (pending) return;
      pending = requestAnimationFrame(() => {
        pending = 0;
        post({ type: "qv-html-theme", tokens: readFrameTokens() });
      });
    };
    query?.addEventListener?.("change", onChange);
    const theme = new MutationObserver(onChange);
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ["data-qv-theme"] });
    return () => {
      query?.removeEventListener?.("change", onChange);
      theme.disconnect();
      if (pending) cancelAnimationFrame(pending);
    };
  }, [post]);
}

/** Lets window control make point gestures inside the frame while it shows a document; returns the
 * function that settles a gesture when the frame reports it done. */
export function useFramePointExecutor(frame: RefObject<HTMLIFrameElement | null>, source: string | null, post: (message: FrameMessage) => void): (requestId: string) => void {
  const points = useRef<FramePoints | null>(null);
  useEffect(() => {
    const el = frame.current;
    if (!el || !source) return;
    const served = serveFramePoints(el, (point) => {
      post({ type: "qv-html-point", ...point });
      return true;
    });
    points.current = served;
    return () => {
      served.release();
      if (points.current === served) points.current = null;
    };
  }, [frame, source, post]);
  return useCallback((requestId: string) => points.current?.done(requestId), []);
}
