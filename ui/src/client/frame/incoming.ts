// What the frame does with each message of the page: replies settle requests, client actions and messages run
// the app's handlers, and storage, lifecycle, inputs, grants, process and surface news reach the app's
// listeners; flushes, snapshots, visibility, sharing and gestures are answered for the page.
import type { Realtime } from "../../runtime/realtime-socket";
import type { FrameBootstrapConfig, PageHandlers, PageMessageType } from "../protocol";
import { copy, has, isObj, later, listenersOf, text, type FrameError, type FrameLink, type Json, type Listener } from "./link";
import type { FrameState } from "./frameState";
import type { installGestures } from "./gestures";
import type { createShareReporter } from "./share";
import { surfaceCanvas, type SurfaceRecord } from "./surface";
import type { FrameWindow } from "./types";

/** The handlers of some of the page's messages. */
type Handlers<K extends PageMessageType> = Pick<PageHandlers, K>;

export interface IncomingContext {
  config: FrameBootstrapConfig;
  win: FrameWindow;
  link: FrameLink;
  st: FrameState;
  share: ReturnType<typeof createShareReporter>;
  gestures: ReturnType<typeof installGestures>;
  setVisible: (visible: boolean) => void;
  realtime: Realtime | null;
}

/** Runs the app's handler of a client action; its result goes back when the page asked with a request id. */
function runAction({ link, st }: IncomingContext, name: string, context: unknown, requestId: string | null) {
  const { post } = link;
  const handler = st.handlers.get(name);
  if (!handler) {
    if (requestId !== null) post({ type: "qv-client-action-result", requestId, ok: false, error: "클라이언트 동작이 등록되지 않았습니다" });
    return;
  }
  st.activeActions++;
  const run = later(() => handler(context));
  run.then(
    () => {
      if (requestId !== null) post({ type: "qv-client-action-result", requestId, ok: true });
    },
    (e: FrameError) => {
      const message = e && typeof e.message === "string" ? e.message : String(e);
      if (requestId !== null) post({ type: "qv-client-action-result", requestId, ok: false, error: message, errorId: e?.id, errorCode: e?.code });
      else post({ type: "qv-client-notice", message, error: true, errorId: e?.id, errorCode: e?.code });
    },
  );
  const settle = () => void st.activeActions--;
  run.then(settle, settle);
}

function requestHandlers(ctx: IncomingContext): Handlers<"qv-client-reply" | "qv-sandbox-storage-reply" | "qv-client-action" | "qv-client-message"> {
  const { config, link, st } = ctx;
  const { post, templateError } = link;
  return {
    "qv-client-reply": (data) => link.settleReply(data, data.result),
    "qv-sandbox-storage-reply": (data) => link.settleReply(data, data.content),
    "qv-client-action": (data) => {
      if (typeof data.name !== "string" || !has(config.actions, data.name)) return;
      runAction(ctx, data.name, data.context, typeof data.requestId === "string" ? data.requestId : null);
    },
    "qv-client-message": (data) => {
      if (!has(st.capabilities, "receive_message") || !st.messageHandler) return;
      const handler = st.messageHandler;
      later(() => handler(data.message)).then(
        (result) => post({ type: "qv-client-message-result", requestId: data.requestId, result }),
        (e: FrameError) => {
          let error: Json;
          if (e && typeof e.code === "string" && typeof e.message === "string") {
            error = { id: e.id, code: e.code, message: e.message, details: Array.isArray(e.details) ? e.details : [] };
          } else {
            const t = templateError("clientActionFailed", "__REASON__", e && typeof e.message === "string" ? e.message : String(e));
            error = { id: t.id, code: t.code, message: t.message, details: [] };
          }
          post({ type: "qv-client-message-result", requestId: data.requestId, error });
        },
      );
    },
  };
}

function newsHandlers({ config, link, st }: IncomingContext): Handlers<
  "qv-sandbox-storage-sync" | "qv-client-lifecycle" | "qv-client-inputs" | "qv-client-grants" | "qv-client-ping" | "qv-process-ready" | "qv-process-services-changed" | "qv-sandbox-state-sync"
> {
  const { post } = link;
  return {
    "qv-sandbox-storage-sync": (data) => {
      const items = listenersOf(st.storageListeners, data.entry);
      if (data.error !== undefined) {
        const withHandler = items.filter((i) => typeof i.onError === "function");
        if (withHandler.length === 0) {
          post({ type: "qv-client-notice", message: String(data.error), error: true, errorId: data.errorId, errorCode: data.errorCode });
          return;
        }
        for (const item of withHandler) {
          const e: FrameError = new Error(String(data.error));
          e.errorId = data.errorId;
          e.errorCode = data.errorCode;
          e.id = data.errorId;
          e.code = data.errorCode;
          (item.onError as Listener)(e);
        }
        return;
      }
      if (items.length === 0) return;
      let refused = false;
      for (const item of items) {
        try {
          if (item.listener(data.content) === false) refused = true;
        } catch {
          /* a listener's failure is the app's */
        }
      }
      if (!refused && data.revision !== undefined) post({ type: "qv-sandbox-storage-applied", entry: text(data.entry), revision: data.revision });
    },
    "qv-client-lifecycle": (data) => {
      st.lastLifecycle = data.lifecycle;
      const closing = isObj(data.lifecycle) && data.lifecycle.phase === "closing";
      for (const listener of [...st.lifecycleListeners]) {
        const p = later(() => listener(data.lifecycle));
        if (closing) {
          const settled = p.then(
            () => undefined,
            () => undefined,
          );
          st.pendingLifecycle.add(p);
          settled.then(() => st.pendingLifecycle.delete(p));
        } else p.catch(() => undefined);
      }
    },
    "qv-client-inputs": (data) => {
      st.inputs = isObj(data.inputs) ? data.inputs : {};
      for (const listener of [...st.inputListeners]) listener(st.inputs, data.changed);
    },
    "qv-client-grants": (data) => {
      const next = isObj(data.grants) ? data.grants : {};
      const before = st.grants;
      st.grants = next;
      for (const permission of Array.isArray(config.filePermissions) ? config.filePermissions : []) {
        const a = before[permission] ?? null;
        const b = next[permission] ?? null;
        if (a !== b) for (const listener of listenersOf(st.grantListeners, permission)) listener(b);
      }
    },
    "qv-client-ping": () => post({ type: "qv-client-pong" }),
    "qv-process-ready": (data) => {
      for (const listener of [...st.readyListeners]) listener(data.handle);
    },
    "qv-process-services-changed": (data) => {
      for (const listener of [...st.servicesListeners]) listener(data.handle);
    },
    "qv-sandbox-state-sync": (data) => {
      st.state = copy(data.state);
      for (const listener of [...st.stateListeners]) listener(copy(st.state));
    },
  };
}

function surfaceHandlers({ win, link, st }: IncomingContext): Handlers<"qv-client-surface" | "qv-client-snapshot"> {
  const { post } = link;
  const { surfaces } = st;
  return {
    "qv-client-surface": (data) => {
      const id = text(data.id);
      const held = surfaces.get(id);
      if (data.phase === "detach") {
        if (held && held.generation === data.generation) {
          surfaces.delete(id);
          for (const listener of listenersOf(st.surfaceListeners, id)) listener(null);
        }
        return;
      }
      const record: SurfaceRecord | undefined =
        data.phase === "attach"
          ? { id, generation: data.generation, canvas: null, cssWidth: data.css_width, cssHeight: data.css_height, dpr: data.dpr, visible: data.visible !== false, resize: new EventTarget() }
          : held;
      if (!record || record.generation !== data.generation) return;
      if (data.phase === "attach") record.canvas = surfaceCanvas(win, record, (r) => surfaces.get(r.id) === r, post);
      if (data.phase === "visibility") {
        record.visible = data.visible !== false;
        if (record.visible && record.shown) record.shown();
      } else {
        record.cssWidth = data.css_width;
        record.cssHeight = data.css_height;
        record.dpr = data.dpr;
      }
      surfaces.set(id, record);
      if (data.phase === "attach") for (const listener of listenersOf(st.surfaceListeners, id)) listener(record);
      else record.resize.dispatchEvent(new Event("resize"));
    },
    "qv-client-snapshot": (data) => {
      const surface = surfaces.get(text(data.id));
      if (!surface) return;
      (async () => {
        try {
          if (!surface.canvas) throw new Error("no canvas");
          const blob = await surface.canvas.convertToBlob({ type: "image/png" });
          const bytes = await blob.arrayBuffer();
          post({ type: "qv-client-snapshot-result", requestId: data.requestId, bytes }, [bytes]);
        } catch (e) {
          post({ type: "qv-client-snapshot-result", requestId: data.requestId, error: e instanceof Error && e.message ? String(e.message) : String(e) });
        }
      })();
    },
  };
}

function frameHandlers({ config, win, link, st, share, gestures, setVisible, realtime }: IncomingContext): Handlers<
  "qv-sandbox-visibility" | "qv-sandbox-request-share" | "qv-sandbox-flush" | "qv-sandbox-point" | "qv-sandbox-context-command" | "qv-realtime-event"
> {
  const { post } = link;
  return {
    "qv-sandbox-visibility": (data) => setVisible(data.visible !== false),
    "qv-sandbox-request-share": () => void share.report(),
    "qv-sandbox-flush": (data) => {
      try {
        win.dispatchEvent(new Event("pagehide"));
      } catch {
        /* nothing to flush */
      }
      (async () => {
        let ok = true;
        const life = await Promise.allSettled([...st.pendingLifecycle]);
        if (life.some((r) => r.status === "rejected")) ok = false;
        const writes = await Promise.allSettled([...st.pendingWrites]);
        if (writes.some((r) => r.status === "rejected")) ok = false;
        post({ type: "qv-sandbox-flushed", requestId: data.requestId, ok });
      })();
    },
    "qv-sandbox-point": (data) => gestures.point(data),
    "qv-sandbox-context-command": (data) => gestures.contextCommand(data),
    "qv-realtime-event": (data) => {
      if (!realtime || data.session !== config.realtimeSession) return;
      try {
        realtime.event(data);
      } finally {
        if (Number.isInteger(data.sequence)) post({ type: "qv-realtime-delivered", handle: data.handle, sequence: data.sequence as number });
      }
    },
  };
}

export function createIncoming(ctx: IncomingContext): PageHandlers {
  return { ...requestHandlers(ctx), ...newsHandlers(ctx), ...surfaceHandlers(ctx), ...frameHandlers(ctx) };
}
