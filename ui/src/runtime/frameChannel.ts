// The page's end of the sandboxed frames it hosts (app code, sandbox pages, HTML views). Frames have an
// opaque origin, so both sides post with target "*" and the page checks the sender instead: a message counts
// only when it comes from the frame's own window, with a type of that frame's family, and, where the frame
// was given one, the frame's current token. Everything else is dropped without an answer.
import { isObject } from "./types";

/** Carries a gesture an agent points at a frame into the frame's own document. */
export type FramePointHandler = (x: number, y: number, gesture: "click" | "double_click", requestId: string) => Promise<void>;

const framePointHandlers = new WeakMap<HTMLIFrameElement, FramePointHandler>();

export function registerFramePointHandler(frame: HTMLIFrameElement, handler: FramePointHandler): () => void {
  framePointHandlers.set(frame, handler);
  return () => {
    if (framePointHandlers.get(frame) === handler) framePointHandlers.delete(frame);
  };
}

export function framePointHandlerOf(frame: HTMLIFrameElement): FramePointHandler | undefined {
  return framePointHandlers.get(frame);
}

export type FrameMessage = Record<string, unknown> & { type: string };

/** Who may speak for a frame. */
export interface FrameSender {
  /** The frame element whose window may send. */
  frame(): HTMLIFrameElement | null | undefined;
  /** The message types of this frame begin with one of these. */
  prefixes: readonly string[];
  /** The frame's current token, when its messages must carry one; an empty token accepts nothing. */
  token?(): string;
  /** The origins the frame may report (an opaque origin is "null"); any when absent. */
  origins?: readonly string[];
}

/** The message of the event when the sender rule accepts it, else null. */
export function frameMessageOf(event: MessageEvent, sender: FrameSender): FrameMessage | null {
  const own = sender.frame()?.contentWindow;
  if (!own || event.source !== own) return null;
  if (sender.origins && !sender.origins.includes(event.origin)) return null;
  const data: unknown = event.data;
  if (!isObject(data) || typeof data.type !== "string") return null;
  const type = data.type;
  if (!sender.prefixes.some((prefix) => type.startsWith(prefix))) return null;
  if (sender.token) {
    const token = sender.token();
    if (!token || data.token !== token) return null;
  }
  return data as FrameMessage;
}

/** Hands every accepted message of the frame to `onMessage`; returns the function that stops listening. */
export function listenToFrame(sender: FrameSender, onMessage: (message: FrameMessage, event: MessageEvent) => void): () => void {
  const listener = (event: MessageEvent) => {
    const message = frameMessageOf(event, sender);
    if (message) onMessage(message, event);
  };
  window.addEventListener("message", listener);
  return () => window.removeEventListener("message", listener);
}

/** Posts to the frame's window; false when the frame is gone or refused the message. */
export function postToFrame(frame: HTMLIFrameElement | null | undefined, message: object, transfer: Transferable[] = []): boolean {
  const target = frame?.contentWindow;
  if (!target) return false;
  try {
    target.postMessage(message, "*", transfer);
    return true;
  } catch {
    // a frame being torn down, or a value that cannot be cloned
    return false;
  }
}

export type PointGesture = "click" | "double_click";

export interface FramePoints {
  /** The frame answered the point request with this id. */
  done(requestId: unknown): void;
  /** Stops taking points; every waiting point completes. */
  release(): void;
}

/**
 * Lets agents point into the frame: each point is sent with a request id no other waiting point has (the
 * caller's own when it can be) and completes when the frame reports it done, or when the frame goes away, so
 * an agent's step never waits for ever. `send` returns false when the frame cannot take the point now, which
 * completes it at once.
 */
export function serveFramePoints(
  frame: HTMLIFrameElement,
  send: (point: { requestId: string; x: number; y: number; gesture: PointGesture }) => boolean,
): FramePoints {
  const waiting = new Map<string, () => void>();
  let counter = 0;
  let released = false;
  const handler: FramePointHandler = (x, y, gesture, given) => {
    if (released) return Promise.resolve();
    // the request's own id when it has a usable one, else one of ours
    const requestId = typeof given === "string" && given !== "" && !waiting.has(given) ? given : "p" + ++counter;
    return new Promise<void>((resolve) => {
      waiting.set(requestId, resolve);
      if (!send({ requestId, x, y, gesture })) {
        waiting.delete(requestId);
        resolve();
      }
    });
  };
  const unregister = registerFramePointHandler(frame, handler);
  return {
    done(requestId) {
      if (typeof requestId !== "string") return;
      const resolve = waiting.get(requestId);
      if (!resolve) return;
      waiting.delete(requestId);
      resolve();
    },
    release() {
      if (released) return;
      released = true;
      unregister();
      for (const resolve of waiting.values()) resolve();
      waiting.clear();
    },
  };
}
