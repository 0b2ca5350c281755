// The frame's way to the page: each message stamped with the frame's token, requests numbered and answered
// by their replies, and the errors the frame raises from the page's templates.
import type { FrameBootstrapConfig, FrameErrorKey, FrameRequests, FrameRequestType, FrameToPage, PageToFrame, Received } from "../protocol";

/** The page's window as the frame reaches it. */
export interface FrameParent {
  postMessage(message: unknown, targetOrigin: string, transfer?: Transferable[]): void;
}
/** A parameter object an app hands to the bridge: anything at all, read field by field. */
export type Params = { readonly [key: string]: unknown } | null | undefined;
export type Json = Record<string, unknown>;
/** An error the frame raises or passes on: the entry's message with its identity. */
export type FrameError = Error & { id?: unknown; code?: unknown; details?: unknown; errorId?: unknown; errorCode?: unknown };
export type Listener<A extends unknown[] = [unknown]> = (...args: A) => unknown;

export const has = (list: unknown, name: string) => Array.isArray(list) && list.indexOf(name) >= 0;
export const isObj = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
export const copy = (v: unknown): Json => (isObj(v) ? JSON.parse(JSON.stringify(v)) : {});
export const later = <T,>(run: () => T) => Promise.resolve().then(run);
export const subscribe = <T,>(set: Set<T>, item: T) => {
  set.add(item);
  return () => void set.delete(item);
};
/** Adds `item` to the set `map` keeps under `key`; the result takes it out again. */
export const subscribeUnder = <T,>(map: Map<string, Set<T>>, key: string, item: T) => {
  let set = map.get(key);
  if (!set) map.set(key, (set = new Set()));
  set.add(item);
  return () => void set!.delete(item);
};
export const listenersOf = <T,>(map: Map<string, Set<T>>, key: unknown): T[] => [...((typeof key === "string" ? map.get(key) : undefined) ?? [])];
export const text = (v: unknown) => (typeof v === "string" ? v : String(v));
export const bytesOf = (v: unknown) => (Array.isArray(v) ? new Uint8Array(v) : v);

type Reply = Received<PageToFrame<"qv-client-reply" | "qv-sandbox-storage-reply">>;

export function createFrameLink(config: FrameBootstrapConfig, parent: FrameParent) {
  const token: string = String(config.token ?? "");
  const errors = config.errors ?? {};

  const post = (fields: FrameToPage, transfer?: Transferable[]) => {
    const message = Object.assign(fields, { token });
    try {
      parent.postMessage(message, "*", transfer ?? []);
    } catch {
      parent.postMessage(message, "*");
    }
  };

  const templateError = (key: FrameErrorKey, marker?: string, value?: string): FrameError => {
    const t = errors[key] ?? { id: key, code: "invalid_request", message: key };
    let message = String(t.message ?? key);
    if (marker) message = message.split(marker).join(String(value ?? ""));
    const e: FrameError = new Error(message);
    e.id = t.id;
    e.code = t.code;
    e.details = [];
    return e;
  };

  let counter = 1;
  const pending = new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  /** A request id and the promise its reply settles; `send` posts the request under that id. */
  const open = (send: (requestId: string) => void) => {
    const requestId = String(counter++);
    const result = new Promise<unknown>((resolve, reject) => {
      pending.set(requestId, { resolve, reject });
      send(requestId);
    });
    return { requestId, result };
  };
  const request = <K extends FrameRequestType>(type: K, fields: FrameRequests[K], transfer?: Transferable[]) =>
    open((requestId) => post({ type, requestId, ...fields } as unknown as FrameToPage, transfer)).result;
  // a failed reply: the host's error, with its details only for a client request
  const replyError = (data: Reply) => {
    const e: FrameError = new Error(String(data.error));
    e.id = data.errorId;
    e.code = data.errorCode;
    if (data.type === "qv-client-reply") e.details = Array.isArray(data.errorDetails) ? data.errorDetails : [];
    return e;
  };
  const settleReply = (data: Reply, value: unknown) => {
    const entry = typeof data.requestId === "string" ? pending.get(data.requestId) : undefined;
    if (!entry) return;
    pending.delete(data.requestId as string);
    if (data.error !== undefined) entry.reject(replyError(data));
    else entry.resolve(value);
  };
  /** Forgets a request: its reply, if one still comes, settles nothing. */
  const drop = (requestId: string) => void pending.delete(requestId);

  return { token, errors, post, templateError, open, request, settleReply, drop };
}

export type FrameLink = ReturnType<typeof createFrameLink>;
