// The bridge object `window.quorvellanta` an app's scripts call. Its members take whatever an app passes; the
// page checks every request again. Members that need a capability, the process service or realtime
// connections are there only when the frame's configuration grants them.
import type { createRealtime as CreateRealtime, Realtime, RealtimeBridge } from "../../runtime/realtime-socket";
import type { FrameBootstrapConfig, FrameRequests } from "../protocol";
import { bytesOf, has, isObj, copy, later, subscribe, subscribeUnder, type FrameLink, type Json, type Listener, type Params } from "./link";
import type { FrameState } from "./frameState";
import type { createShareReporter } from "./share";

interface Bridge {
  [member: string]: unknown;
  host: Json;
}

export interface BridgeContext {
  config: FrameBootstrapConfig;
  link: FrameLink;
  st: FrameState;
  share: ReturnType<typeof createShareReporter>;
}

const inAction = (st: FrameState) => st.activeActions > 0;

/** The window state and storage entries. */
function stateMembers({ link, st }: BridgeContext) {
  const { post, request } = link;
  const checked = (entry: string) => {
    if (!has(st.storageEntries, entry)) return Promise.reject(link.templateError("storageEntryUndeclared", "__ENTRY__", entry));
    return null;
  };
  return {
    getState(key?: string) {
      if (key === undefined) return copy(st.state);
      return st.state[key];
    },
    setState(key: unknown, value?: unknown) {
      const patch: Json = {};
      const given = isObj(key) ? key : { [String(key)]: value };
      for (const k of Object.keys(given)) if (has(st.stateKeys, k)) patch[k] = given[k];
      Object.assign(st.state, patch);
      post({ type: "qv-sandbox-state-set", patch });
    },
    onStateChange(listener: Listener) {
      return subscribe(st.stateListeners, listener);
    },
    getStorage(entry: string) {
      return checked(entry) ?? request("qv-sandbox-storage-get", { entry });
    },
    setStorage(entry: string, content: unknown) {
      const refused = checked(entry);
      if (refused) return refused;
      const p = request("qv-sandbox-storage-set", { entry, content });
      st.pendingWrites.add(p);
      const done = () => void st.pendingWrites.delete(p);
      p.then(done, done);
      return p;
    },
    onStorageChange(entry: string, listener: Listener, onError?: unknown) {
      return subscribeUnder(st.storageListeners, entry, { listener, onError });
    },
  };
}

/** Lifecycle, inputs, publishing, chat, client actions and commands, and surfaces. */
function windowMembers({ config, link, st }: BridgeContext) {
  const { post, request } = link;
  return {
    onLifecycle(listener: Listener) {
      const off = subscribe(st.lifecycleListeners, listener);
      if (st.lastLifecycle) later(() => listener(st.lastLifecycle));
      return off;
    },
    onInputs(listener: Listener<[unknown, unknown]>) {
      return subscribe(st.inputListeners, listener);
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
      st.handlers.set(String(name), listener);
    },
    command(name: unknown, event?: unknown) {
      return request("qv-client-command", { name, event });
    },
    surfaces: {
      on(id: string, listener: Listener) {
        const off = subscribeUnder(st.surfaceListeners, id, listener);
        const held = st.surfaces.get(id);
        if (held) later(() => listener(held));
        return off;
      },
    },
  };
}

/** Files: granted ones read and written, the save prompt and folder picker during a client action. */
function fileMembers({ config, link, st }: BridgeContext) {
  const { request, templateError } = link;
  return {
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
      if (!inAction(st)) return Promise.reject(templateError("savePromptActionRequired"));
      return request("qv-client-save-prompt", { suggested_name: p?.suggested_name, mime: p?.mime });
    },
    pick_folder(permission: string) {
      if (!inAction(st)) return Promise.reject(templateError("pickFolderActionRequired"));
      return request("qv-client-pick-folder", { permission });
    },
    grant(permission: string) {
      if (!has(config.filePermissions, permission)) return null;
      return st.grants[permission] ?? null;
    },
    on_grant(permission: string, listener: Listener) {
      if (!has(config.filePermissions, permission) || typeof listener !== "function") return () => undefined;
      return subscribeUnder(st.grantListeners, permission, listener);
    },
  };
}

/** The host's services an app declared as capabilities, each only during a client action. */
function hostMembers({ link, st }: BridgeContext): Json {
  const { request, templateError } = link;
  const allowed = (capability: string, undeclared: Parameters<typeof templateError>[0], outside: Parameters<typeof templateError>[0]) => {
    if (!has(st.capabilities, capability)) return Promise.reject(templateError(undeclared));
    if (!inAction(st)) return Promise.reject(templateError(outside));
    return null;
  };
  return {
    can_share(file_id: string) {
      return allowed("share", "canShareCapabilityUndeclared", "canShareActionRequired") ?? request("qv-client-can-share", { file_id });
    },
    share(file_id: string, title?: string) {
      return allowed("share", "shareCapabilityUndeclared", "shareActionRequired") ?? request("qv-client-share", { file_id, title });
    },
    keep_awake(enabled: boolean) {
      return allowed("keep_awake", "keepAwakeCapabilityUndeclared", "keepAwakeActionRequired") ?? request("qv-client-keep-awake", { enabled });
    },
  };
}

/** Assets, HTTP through a permission, and the app's blobs. */
function dataMembers({ link }: BridgeContext) {
  const { request } = link;
  return {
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
  };
}

/** Messages to the app, host instructions and context capture: each only with its capability. */
function addCapabilities(bridge: Bridge, { link, st }: BridgeContext) {
  const { post, request } = link;
  if (has(st.capabilities, "receive_message")) {
    bridge.onMessage = (handler: Listener) => {
      st.messageHandler = handler;
      post({ type: "qv-client-message-ready" });
    };
  }
  if (has(st.capabilities, "instructions")) {
    bridge.host.instructions = (kind: string) => request("qv-client-instructions", { kind });
  }
  if (has(st.capabilities, "context_capture")) {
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
}

/** The process service of an app that may run one. */
function processMembers({ link, st }: BridgeContext) {
  const call = (method: string, params: unknown, transfer?: Transferable[]) => link.request("qv-client-process", { method, params }, transfer);
  return {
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
    onReady: (listener: Listener) => subscribe(st.readyListeners, listener),
    onServicesChanged: (listener: Listener) => subscribe(st.servicesListeners, listener),
  };
}

/** Realtime connections through the page: the WebSocket shim the app constructs. */
function realtimeConnection({ config, link, st }: BridgeContext, createRealtime: typeof CreateRealtime): Realtime {
  const { post, request } = link;
  const names = isObj(config.realtimeNames) ? config.realtimeNames : {};
  const realtimeBridge: RealtimeBridge = {
    open(permission: string, path: string, protocols: string[]) {
      const { requestId, result } = link.open((id) => post({ type: "qv-client-realtime", requestId: id, method: "open", params: { permission, path, protocols } }));
      return {
        result,
        cancel() {
          link.drop(requestId);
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
      if (!inAction(st)) return Promise.reject(link.templateError("loginRequired", "__NAME__", names[permission] ?? permission));
      return request("qv-client-realtime", { method: "login", params: { permission } });
    },
  };
  return createRealtime(realtimeBridge, link.errors, names);
}

/** The bridge object, and the realtime shim when the frame may open connections. */
export function createBridge(ctx: BridgeContext, createRealtime: typeof CreateRealtime | null): { bridge: Bridge; realtime: Realtime | null } {
  const { config, link, st, share } = ctx;
  const bridge: Bridge = {
    ...stateMembers(ctx),
    get inputs() {
      return st.inputs;
    },
    ...windowMembers(ctx),
    files: fileMembers(ctx),
    host: hostMembers(ctx),
    ...dataMembers(ctx),
    notice(message: string) {
      link.post({ type: "qv-client-notice", message: String(message) });
    },
    reportShare(payload: unknown) {
      share.explicit(payload);
    },
  };
  addCapabilities(bridge, ctx);
  if (config.processEnabled === true) bridge.process = processMembers(ctx);
  let realtime: Realtime | null = null;
  if (Array.isArray(config.realtimePermissions) && typeof createRealtime === "function") {
    const shim = realtimeConnection(ctx, createRealtime);
    realtime = shim;
    bridge.connection = {
      webSocketConstructor: (permission: string) => shim.webSocketConstructor(permission),
      login: (permission: string) => shim.login(permission),
    };
  }
  return { bridge, realtime };
}
