// The code that runs inside every sandboxed app frame before the app's own scripts: it installs the
// bridge object `window.quorvellanta` and speaks the frame protocol with the page. It is bundled on its own
// (see entry.ts) and runs in the frame's window, so it reaches that window only through `win`.
import type { createRealtime as CreateRealtime, Realtime, RealtimeBridge } from "../../runtime/realtime-socket";
import {
  TOKEN_BOUND_MESSAGES,
  type FrameBootstrapConfig,
  type FrameErrorKey,
  type FrameRequests,
  type FrameRequestType,
  type FrameToPage,
  type PageHandlers,
  type PageMessageType,
  type PageToFrame,
  type Received,
} from "../protocol";
import { installGestures } from "./gestures";
import { createShareReporter } from "./share";
import { surfaceCanvas, type SurfaceRecord } from "./surface";
import { installFrameThrottle } from "./throttle";
import type { FrameWindow } from "./types";

export type { FrameWindow } from "./types";

/** The page's window as the frame reaches it. */
export interface FrameParent {
  postMessage(message: unknown, targetOrigin: string, transfer?: Transferable[]): void;
}
/** A parameter object an app hands to the bridge: anything at all, read field by field. */
type Params = { readonly [key: string]: unknown } | null | undefined;
type Json = Record<string, unknown>;
/** An error the frame raises or passes on: the entry's message with its identity. */
type FrameError = Error & { id?: unknown; code?: unknown; details?: unknown; errorId?: unknown; errorCode?: unknown };
type Listener<A extends unknown[] = [unknown]> = (...args: A) => unknown;

export function frameMain(config: FrameBootstrapConfig, win: FrameWindow, parent: FrameParent, createRealtime: typeof CreateRealtime | null): void {
  const doc: Document = win.document;
  const token: string = String(config.token ?? "");
  const errors = config.errors ?? {};
  const has = (list: unknown, name: string) => Array.isArray(list) && list.indexOf(name) >= 0;
  const isObj = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
  const copy = (v: unknown): Json => (isObj(v) ? JSON.parse(JSON.stringify(v)) : {});
  const capabilities: string[] = Array.isArray(config.capabilities) ? config.capabilities : [];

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

  // ---- requests ----
  let counter = 1;
  const pending = new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const request = <K extends FrameRequestType>(type: K, fields: FrameRequests[K], transfer?: Transferable[]) => {
    const requestId = String(counter++);
    return new Promise<unknown>((resolve, reject) => {
      pending.set(requestId, { resolve, reject });
      post({ type, requestId, ...fields } as unknown as FrameToPage, transfer);
    });
  };
  // a failed reply: the host's error, with its details only for a client request
  const replyError = (data: Received<PageToFrame<"qv-client-reply" | "qv-sandbox-storage-reply">>) => {
    const e: FrameError = new Error(String(data.error));
    e.id = data.errorId;
    e.code = data.errorCode;
    if (data.type === "qv-client-reply") e.details = Array.isArray(data.errorDetails) ? data.errorDetails : [];
    return e;
  };

  // ---- actions ----
  let activeActions = 0;
  const inAction = () => activeActions > 0;
  const tracked = <T,>(p: Promise<T>) => p;
  const bytesOf = (v: unknown) => (Array.isArray(v) ? new Uint8Array(v) : v);

  // ---- frame-local state ----
  let state = copy(config.state);
  const stateKeys: string[] = Array.isArray(config.stateKeys) ? config.stateKeys : [];
  const storageEntries: string[] = Array.isArray(config.storageEntries) ? config.storageEntries : [];
  const stateListeners = new Set<Listener>();
  const storageListeners = new Map<string, Set<{ listener: Listener; onError?: unknown }>>();
  const grantListeners = new Map<string, Set<Listener>>();
  const lifecycleListeners = new Set<Listener>();
  const inputListeners = new Set<Listener<[unknown, unknown]>>();
  const readyListeners = new Set<Listener>();
  const servicesListeners = new Set<Listener>();
  const surfaceListeners = new Map<string, Set<Listener>>();
  const handlers = new Map<string, Listener>();
  let messageHandler: Listener | null = null;
  let lastLifecycle: unknown = null;
  let inputs: Json = isObj(config.inputs) ? config.inputs : {};
  let grants: Json = {};
  const surfaces = new Map<string, SurfaceRecord>();
  const pendingLifecycle = new Set<Promise<unknown>>();
  const pendingWrites = new Set<Promise<unknown>>();

  const subscribe = <T,>(set: Set<T>, item: T) => {
    set.add(item);
    return () => void set.delete(item);
  };
  const later = <T,>(run: () => T) => Promise.resolve().then(run);

  const share = createShareReporter(win, post);
  const setVisible = installFrameThrottle(win);
  const gestures = installGestures(win, post, share);

  // ---- storage ----
  const checkEntry = (entry: string) => {
    if (!has(storageEntries, entry)) throw templateError("storageEntryUndeclared", "__ENTRY__", entry);
  };

  // ---- the bridge object ----
  // its members take whatever an app passes; the page checks every request again
  interface Bridge {
    [member: string]: unknown;
    host: Json;
  }
  const bridge: Bridge = {
    getState(key?: string) {
      if (key === undefined) return copy(state);
      return state[key];
    },
    setState(key: unknown, value?: unknown) {
      const patch: Json = {};
      const given = isObj(key) ? key : { [String(key)]: value };
      for (const k of Object.keys(given)) if (has(stateKeys, k)) patch[k] = given[k];
      Object.assign(state, patch);
      post({ type: "qv-sandbox-state-set", patch });
    },
    onStateChange(listener: Listener) {
      return subscribe(stateListeners, listener);
    },
    getStorage(entry: string) {
      try {
        checkEntry(entry);
      } catch (e) {
        return Promise.reject(e);
      }
      return request("qv-sandbox-storage-get", { entry });
    },
    setStorage(entry: string, content: unknown) {
      try {
        checkEntry(entry);
      } catch (e) {
        return Promise.reject(e);
      }
      const p = request("qv-sandbox-storage-set", { entry, content });
      pendingWrites.add(p);
      const done = () => void pendingWrites.delete(p);
      p.then(done, done);
      return p;
    },
    onStorageChange(entry: string, listener: Listener, onError?: unknown) {
      let set = storageListeners.get(entry);
      if (!set) storageListeners.set(entry, (set = new Set()));
      const item = { listener, onError };
      set.add(item);
      return () => void set!.delete(item);
    },
    get inputs() {
      return inputs;
    },
    onLifecycle(listener: Listener) {
      const off = subscribe(lifecycleListeners, listener);
      if (lastLifecycle) later(() => listener(lastLifecycle));
      return off;
    },
    onInputs(listener: Listener<[unknown, unknown]>) {
      return subscribe(inputListeners, listener);
    },
    publish(patch: unknown) {
      post({ type: "qv-client-publish", patch });
    },
    chat: {
      publish(channel: unknown, envelope: unknown) {
        if (typeof channel !== "string" || !has(config.channels, channel)) return false;
        const transfer = isObj(envelope) && envelope.kind === "attachment" && envelope.bytes instanceof ArrayBuffer ? [envelope.bytes] : [];
        post({ type: "qv-client-chat-publish", channel, envelope }, transfer);
        return true;
      },
    },
    handle(name: string, listener: Listener) {
      handlers.set(String(name), listener);
    },
    command(name: unknown, event?: unknown) {
      return request("qv-client-command", { name, event });
    },
    surfaces: {
      on(id: string, listener: Listener) {
        let set = surfaceListeners.get(id);
        if (!set) surfaceListeners.set(id, (set = new Set()));
        set.add(listener);
        const held = surfaces.get(id);
        if (held) later(() => listener(held));
        return () => void set!.delete(listener);
      },
    },
    files: {
      open(p: Params) {
        return request("qv-client-file-open", { permission: p?.permission, path: p?.path });
      },
      read(id: string) {
        return request("qv-client-file-read", { id });
      },
      write(sink: unknown, offset: unknown, bytes: unknown) {
        const buffer = bytes instanceof ArrayBuffer ? bytes : ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength).slice().buffer : bytes;
        return request("qv-client-file-write", { sink, offset, bytes: buffer }, buffer instanceof ArrayBuffer ? [buffer] : []);
      },
      truncate(sink: string, size: number) {
        return request("qv-client-file-truncate", { sink, size });
      },
      close(sink: string) {
        return request("qv-client-file-close", { sink });
      },
      abort(sink: string) {
        return request("qv-client-file-abort", { sink });
      },
      save_prompt(p: Params) {
        if (!inAction()) return Promise.reject(templateError("savePromptActionRequired"));
        return tracked(request("qv-client-save-prompt", { suggested_name: p?.suggested_name, mime: p?.mime }));
      },
      pick_folder(permission: string) {
        if (!inAction()) return Promise.reject(templateError("pickFolderActionRequired"));
        return request("qv-client-pick-folder", { permission });
      },
      grant(permission: string) {
        if (!has(config.filePermissions, permission)) return null;
        return grants[permission] ?? null;
      },
      on_grant(permission: string, listener: Listener) {
        if (!has(config.filePermissions, permission) || typeof listener !== "function") return () => undefined;
        let set = grantListeners.get(permission);
        if (!set) grantListeners.set(permission, (set = new Set()));
        set.add(listener);
        return () => void set!.delete(listener);
      },
    },
    host: {
      can_share(file_id: string) {
        if (!has(capabilities, "share")) return Promise.reject(templateError("canShareCapabilityUndeclared"));
        if (!inAction()) return Promise.reject(templateError("canShareActionRequired"));
        return request("qv-client-can-share", { file_id });
      },
      share(file_id: string, title?: string) {
        if (!has(capabilities, "share")) return Promise.reject(templateError("shareCapabilityUndeclared"));
        if (!inAction()) return Promise.reject(templateError("shareActionRequired"));
        return request("qv-client-share", { file_id, title });
      },
      keep_awake(enabled: boolean) {
        if (!has(capabilities, "keep_awake")) return Promise.reject(templateError("keepAwakeCapabilityUndeclared"));
        if (!inAction()) return Promise.reject(templateError("keepAwakeActionRequired"));
        return request("qv-client-keep-awake", { enabled });
      },
    },
    assets: {
      bytes(id: string) {
        return request("qv-client-asset-bytes", { id });
      },
    },
    http: {
      read(p: Params) {
        return request("qv-client-http-read", { permission: p?.permission, path: p?.path, query: p?.query ?? {} });
      },
      request(p: Params) {
        let body: unknown = p?.body;
        if (typeof body === "string") body = new TextEncoder().encode(body).buffer;
        else if (ArrayBuffer.isView(body)) body = new Uint8Array(body.buffer, body.byteOffset, body.byteLength).slice().buffer;
        else if (body instanceof ArrayBuffer) body = body.slice(0);
        else if (body === null || body === undefined) body = undefined;
        const fields: FrameRequests["qv-client-http-request"] = { permission: p?.permission, method: p?.method ?? "GET", path: p?.path, query: p?.query ?? {}, headers: p?.headers ?? {} };
        if (body !== undefined) fields.body = body;
        return request("qv-client-http-request", fields, body instanceof ArrayBuffer ? [body] : []);
      },
    },
    blobs: {
      put(p: Params) {
        const bytes = p?.bytes;
        return request("qv-client-blob-put", { key: p?.key, fileId: p?.file_id, bytes }, bytes instanceof ArrayBuffer ? [bytes] : []);
      },
      open(p: Params) {
        return request("qv-client-blob-open", { key: p?.key });
      },
      remove(p: Params) {
        return request("qv-client-blob-remove", { key: p?.key });
      },
      list(p: Params) {
        return request("qv-client-blob-list", { prefix: p?.prefix });
      },
    },
    notice(message: string) {
      post({ type: "qv-client-notice", message: String(message) });
    },
    reportShare(payload: unknown) {
      share.explicit(payload);
    },
  };
  if (has(capabilities, "receive_message")) {
    bridge.onMessage = (handler: Listener) => {
      messageHandler = handler;
      post({ type: "qv-client-message-ready" });
    };
  }
  if (has(capabilities, "instructions")) {
    bridge.host.instructions = (kind: string) => request("qv-client-instructions", { kind });
  }
  if (has(capabilities, "context_capture")) {
    bridge.context = {
      prepare(params: Params) {
        return request("qv-client-context-prepare", { request_id: params?.request_id, channel: params?.channel, attachments: params?.attachments }).then((reply) => {
          if (isObj(reply) && Array.isArray(reply.images)) for (const image of reply.images) if (isObj(image)) image.bytes = bytesOf(image.bytes);
          return reply;
        });
      },
      commit(ticket: string) {
        return request("qv-client-context-commit", { ticket });
      },
    };
  }
  if (config.processEnabled === true) {
    const call = (method: string, params: unknown, transfer?: Transferable[]) => request("qv-client-process", { method, params }, transfer);
    bridge.process = {
      start: (p: Params) => call("start", p),
      attach: (p: Params) => call("attach", p),
      ack: (p: Params) => call("ack", p),
      close_input: (p: Params) => call("close_input", p),
      stop: (p: Params) => call("stop", p),
      file_uri: (blob_key: string) => call("file_uri", { blob_key }),
      read: (p: Params) =>
        call("read", p).then((reply) => {
          if (isObj(reply)) {
            reply.bytes = bytesOf(reply.bytes);
            reply.stderr_tail = bytesOf(reply.stderr_tail);
          }
          return reply;
        }),
      write(p: Params) {
        const source = p?.bytes;
        const view = source instanceof ArrayBuffer ? new Uint8Array(source) : ArrayBuffer.isView(source) ? new Uint8Array(source.buffer, source.byteOffset, source.byteLength) : new Uint8Array(0);
        const buffer = view.slice().buffer;
        return call("write", Object.assign({}, p, { bytes: buffer }), [buffer]);
      },
      onReady: (listener: Listener) => subscribe(readyListeners, listener),
      onServicesChanged: (listener: Listener) => subscribe(servicesListeners, listener),
    };
  }
  let realtime: Realtime | null = null;
  if (Array.isArray(config.realtimePermissions) && typeof createRealtime === "function") {
    const names = isObj(config.realtimeNames) ? config.realtimeNames : {};
    const realtimeBridge: RealtimeBridge = {
      open(permission: string, path: string, protocols: string[]) {
        const requestId = String(counter++);
        const result = new Promise<unknown>((resolve, reject) => {
          pending.set(requestId, { resolve, reject });
          post({ type: "qv-client-realtime", requestId, method: "open", params: { permission, path, protocols } });
        });
        return {
          result,
          cancel() {
            pending.delete(requestId);
            post({ type: "qv-client-realtime", requestId, method: "close", params: {} });
          },
        };
      },
      send(handle: string, data: string | ArrayBuffer) {
        return request("qv-client-realtime", { method: "send", params: { handle, data } }, data instanceof ArrayBuffer ? [data] : []);
      },
      close(handle: string, code?: number, reason?: string) {
        return request("qv-client-realtime", { method: "close", params: { handle, code, reason } });
      },
      login(permission: string) {
        if (!inAction()) return Promise.reject(templateError("loginRequired", "__NAME__", names[permission] ?? permission));
        return request("qv-client-realtime", { method: "login", params: { permission } });
      },
    };
    const shim = createRealtime(realtimeBridge, errors, names);
    realtime = shim;
    bridge.connection = {
      webSocketConstructor: (permission: string) => shim.webSocketConstructor(permission),
      login: (permission: string) => shim.login(permission),
    };
  }
  Object.defineProperty(win, "quorvellanta", { value: bridge, configurable: false, writable: false, enumerable: false });

  // ---- incoming messages ----
  const runAction = (name: string, context: unknown, requestId: string | null) => {
    const handler = handlers.get(name);
    if (!handler) {
      if (requestId !== null) post({ type: "qv-client-action-result", requestId, ok: false, error: "클라이언트 동작이 등록되지 않았습니다" });
      return;
    }
    activeActions++;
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
    const settle = () => void activeActions--;
    run.then(settle, settle);
  };

  const text = (v: unknown) => (typeof v === "string" ? v : String(v));
  const settleReply = (data: Received<PageToFrame<"qv-client-reply" | "qv-sandbox-storage-reply">>, value: unknown) => {
    const entry = typeof data.requestId === "string" ? pending.get(data.requestId) : undefined;
    if (!entry) return;
    pending.delete(data.requestId as string);
    if (data.error !== undefined) entry.reject(replyError(data));
    else entry.resolve(value);
  };
  const listenersOf = <T,>(map: Map<string, Set<T>>, key: unknown): T[] => [...((typeof key === "string" ? map.get(key) : undefined) ?? [])];

  // what the frame does with each message of the page
  const incoming: PageHandlers = {
    "qv-client-reply": (data) => settleReply(data, data.result),
    "qv-sandbox-storage-reply": (data) => settleReply(data, data.content),
    "qv-client-action": (data) => {
      if (typeof data.name !== "string" || !has(config.actions, data.name)) return;
      runAction(data.name, data.context, typeof data.requestId === "string" ? data.requestId : null);
    },
    "qv-client-message": (data) => {
      if (!has(capabilities, "receive_message") || !messageHandler) return;
      const handler = messageHandler;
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
    "qv-sandbox-storage-sync": (data) => {
      const items = listenersOf(storageListeners, data.entry);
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
      lastLifecycle = data.lifecycle;
      const closing = isObj(data.lifecycle) && data.lifecycle.phase === "closing";
      for (const listener of [...lifecycleListeners]) {
        const p = later(() => listener(data.lifecycle));
        if (closing) {
          const settled = p.then(
            () => undefined,
            () => undefined,
          );
          pendingLifecycle.add(p);
          settled.then(() => pendingLifecycle.delete(p));
        } else p.catch(() => undefined);
      }
    },
    "qv-client-inputs": (data) => {
      inputs = isObj(data.inputs) ? data.inputs : {};
      for (const listener of [...inputListeners]) listener(inputs, data.changed);
    },
    "qv-client-grants": (data) => {
      const next = isObj(data.grants) ? data.grants : {};
      const before = grants;
      grants = next;
      for (const permission of Array.isArray(config.filePermissions) ? config.filePermissions : []) {
        const a = before[permission] ?? null;
        const b = next[permission] ?? null;
        if (a !== b) for (const listener of listenersOf(grantListeners, permission)) listener(b);
      }
    },
    "qv-client-ping": () => post({ type: "qv-client-pong" }),
    "qv-process-ready": (data) => {
      for (const listener of [...readyListeners]) listener(data.handle);
    },
    "qv-process-services-changed": (data) => {
      for (const listener of [...servicesListeners]) listener(data.handle);
    },
    "qv-client-surface": (data) => {
      const id = text(data.id);
      const held = surfaces.get(id);
      if (data.phase === "detach") {
        if (held && held.generation === data.generation) {
          surfaces.delete(id);
          for (const listener of listenersOf(surfaceListeners, id)) listener(null);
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
      if (data.phase === "attach") for (const listener of listenersOf(surfaceListeners, id)) listener(record);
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
    "qv-sandbox-state-sync": (data) => {
      state = copy(data.state);
      for (const listener of [...stateListeners]) listener(copy(state));
    },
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
        const life = await Promise.allSettled([...pendingLifecycle]);
        if (life.some((r) => r.status === "rejected")) ok = false;
        const writes = await Promise.allSettled([...pendingWrites]);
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
  const own = (type: string): type is PageMessageType => Object.prototype.hasOwnProperty.call(incoming, type);
  win.addEventListener("message", (event: MessageEvent) => {
    if (event.source !== parent) return;
    const data: unknown = event.data;
    if (!isObj(data) || typeof data.type !== "string" || !own(data.type)) return;
    if (TOKEN_BOUND_MESSAGES.includes(data.type) && data.token !== token) return;
    (incoming[data.type] as (message: unknown) => void)(data);
  });

  // ---- ready ----
  const start = () => {
    post({ type: "qv-sandbox-ready" });
    void share.report();
    if (typeof win.MutationObserver === "function") {
      new win.MutationObserver(share.schedule).observe(doc.documentElement, { childList: true, subtree: true, characterData: true });
    }
    win.setInterval(() => void share.report(), 1000);
  };
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", start, { once: true });
  else start();
}
