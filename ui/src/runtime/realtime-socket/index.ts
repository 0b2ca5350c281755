// The WebSocket-compatible classes an app frame gets for its declared realtime permissions. Every open,
// send and close goes through the frame's bridge to the page; no socket is ever opened in the frame. This
// runs inside the frame (bundled with the frame's code), so it uses only the frame's own globals.

/** An error template of the frame: the entry's identity and its message with the placeholder's marker. */
export interface RealtimeErrorTemplate {
  id: string;
  code: string;
  message: string;
}

/** A failure as the page reports it (a core error record) or as the shim makes it. */
export interface RealtimeFailure {
  id?: unknown;
  code?: unknown;
  message?: unknown;
  details?: unknown;
}

/** What the frame's bridge does for the shim: each call is one message to the page. */
export interface RealtimeBridge {
  open(permission: string, path: string, protocols: string[]): { result: Promise<unknown>; cancel(): void };
  send(handle: string, data: string | ArrayBuffer): Promise<unknown>;
  close(handle: string, code?: number, reason?: string): Promise<unknown>;
  login(permission: string): Promise<unknown>;
}

/** One event of a connection, as the page hands it to the frame. */
export interface RealtimeEvent {
  session: string;
  handle: string;
  event: "message" | "error" | "close";
  sequence?: number;
  data?: string | ArrayBuffer;
  code?: unknown;
  reason?: unknown;
  wasClean?: unknown;
  error?: unknown;
}

/** The error of an "error" event and of a failed close. */
export interface RealtimeEventError {
  id: unknown;
  code: unknown;
  message: string;
  details: string[];
  permission: string;
  retry_after_secs?: number;
}

/** The shim of one frame: a socket class per permission, the login, and the way in for the page's events. */
export type Realtime = ReturnType<typeof createRealtime>;

type Handler = ((this: EventTarget, event: Event) => unknown) | null;
type Templates = Partial<Record<string, RealtimeErrorTemplate>> | null | undefined;

const LIMIT = 8388608;
const MAX_QUEUED = 256;
const ORIGIN = "wss://realtime.invalid";
const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** The address as an error may show it: without its query, fragment and credentials. */
function shownAddress(text: string): string {
  let shown = text.split("#")[0].split("?")[0];
  const scheme = /^[a-zA-Z][a-zA-Z0-9+.-]*:\/\//.exec(shown);
  const rest = scheme ? shown.slice(scheme[0].length) : shown.startsWith("//") ? shown.slice(2) : null;
  if (rest !== null) {
    const at = rest.indexOf("@");
    const slash = rest.indexOf("/");
    if (at >= 0 && (slash < 0 || at < slash)) shown = shown.slice(0, shown.length - rest.length) + rest.slice(at + 1);
  }
  return shown;
}

/** The shim's errors: from the frame's templates, with the permission's name put in. */
function shimErrors(errors: Templates, names: Record<string, string> | null | undefined) {
  const nameOf = (permission: string) => (names && typeof names[permission] === "string" ? names[permission] : permission);
  const template = (key: string, marker?: string, value?: string) => {
    const t = (errors && errors[key]) || { id: key, code: "invalid_request", message: key };
    let message = String(t.message);
    if (marker) message = message.split(marker).join(String(value ?? ""));
    return { id: t.id, code: t.code, message };
  };
  const domError = (name: string, key: string, marker?: string, value?: string) => {
    const t = template(key, marker, value);
    let e: Error;
    try {
      e = new DOMException(t.message, name);
    } catch {
      e = new Error(t.message);
      e.name = name;
    }
    try {
      Object.defineProperty(e, "id", { value: t.id, enumerable: true });
    } catch {
      /* frozen */
    }
    return e;
  };
  const eventError = (permission: string, failure: RealtimeFailure | null | undefined): RealtimeEventError => {
    const details = Array.isArray(failure?.details) ? failure.details.map(String) : [];
    const message = String(failure?.message ?? failure).split("__NAME__").join(nameOf(permission));
    const error: RealtimeEventError = { id: failure?.id, code: failure?.code, message, details, permission };
    for (const d of details) {
      const m = /^retry_after_secs=(\d+)$/.exec(d);
      if (m) error.retry_after_secs = Number(m[1]);
    }
    return error;
  };
  return { nameOf, template, domError, eventError };
}

type ShimErrors = ReturnType<typeof shimErrors>;
type Incoming = { readonly [K in keyof RealtimeEvent]?: unknown };

/** The path an app's address names, and its protocols; an address outside the shim's origin or a bad protocol list is refused. */
function checkedOpening(address: unknown, protocols: unknown, domError: ShimErrors["domError"]): { url: URL; protocols: string[] } {
  const text = String(address);
  let resolved: URL | null = null;
  try {
    const ok = (text.startsWith("/") && !text.startsWith("//")) || text.startsWith(ORIGIN + "/");
    if (ok) resolved = new URL(text, ORIGIN + "/");
  } catch {
    resolved = null;
  }
  if (!resolved || resolved.origin !== ORIGIN || resolved.search !== "" || resolved.hash !== "" || text.includes("?") || text.includes("#") || resolved.username !== "" || resolved.password !== "") {
    throw domError("SyntaxError", "urlInvalid", "__PATH__", shownAddress(text));
  }
  const list = protocols === undefined || protocols === null ? [] : typeof protocols === "string" ? [protocols] : protocols;
  if (!Array.isArray(list) || list.some((p) => typeof p !== "string" || !TOKEN.test(p)) || new Set(list).size !== list.length) {
    throw domError("SyntaxError", "protocolInvalid");
  }
  return { url: resolved, protocols: list };
}

/** The socket class of one permission. */
function classFor(shim: { bridge: RealtimeBridge; sockets: Map<string, { receive(message: Incoming): void }>; errors: ShimErrors }, permission: string) {
  const { bridge, sockets } = shim;
  const { nameOf, template, domError, eventError } = shim.errors;
  class RealtimeSocket extends EventTarget {
    static readonly CONNECTING = 0;
    static readonly OPEN = 1;
    static readonly CLOSING = 2;
    static readonly CLOSED = 3;
    readonly CONNECTING = 0;
    readonly OPEN = 1;
    readonly CLOSING = 2;
    readonly CLOSED = 3;
    readyState = 0;
    protocol = "";
    readonly extensions = "";
    bufferedAmount = 0;
    readonly url: string;
    onopen: Handler = null;
    onmessage: Handler = null;
    onerror: Handler = null;
    onclose: Handler = null;
    private handle = "";
    private cancel: (() => void) | null = null;
    private writes: Array<{ data: string | ArrayBuffer; size: number }> = [];
    private writing = false;
    private pendingClose: { code?: number; reason?: string } | null = null;

    constructor(address: unknown, protocols?: unknown) {
      super();
      const { url: resolved, protocols: list } = checkedOpening(address, protocols, domError);
      this.url = resolved.href;
      const opening = bridge.open(permission, resolved.pathname, list);
      this.cancel = opening.cancel;
      opening.result.then(
        (answer: unknown) => {
          const reply = answer as { handle?: unknown; protocol?: unknown } | null;
          if (this.readyState !== 0) return;
          this.cancel = null;
          this.handle = String(reply?.handle ?? "");
          this.protocol = String(reply?.protocol ?? "");
          sockets.set(this.handle, this);
          this.readyState = 1;
          this.fire(new Event("open"));
        },
        (failure: RealtimeFailure) => {
          if (this.readyState !== 0) return;
          this.cancel = null;
          this.readyState = 3;
          this.fireError(eventError(permission, failure));
          this.fireClose(1006, "", false);
        },
      );
    }

    get binaryType() {
      return "arraybuffer";
    }
    set binaryType(value: string) {
      if (value !== "arraybuffer") throw domError("NotSupportedError", "binaryTypeUnsupported");
    }

    private fire(event: Event) {
      this.dispatchEvent(event);
      const property = event.type === "open" ? this.onopen : event.type === "message" ? this.onmessage : event.type === "close" ? this.onclose : this.onerror;
      if (typeof property === "function") {
        try {
          property.call(this, event);
        } catch (e) {
          if (typeof reportError === "function") reportError(e);
          else console.error(e);
        }
      }
    }
    private fireError(error: RealtimeEventError) {
      const event = new Event("error") as Event & { error?: RealtimeEventError };
      event.error = error;
      this.fire(event);
    }
    private fireClose(code: number, reason: string, wasClean: boolean, error?: RealtimeEventError) {
      let event: Event & { error?: RealtimeEventError };
      try {
        event = new CloseEvent("close", { code, reason, wasClean });
      } catch {
        event = Object.assign(new Event("close"), { code, reason, wasClean });
      }
      if (error) event.error = error;
      this.fire(event);
    }
    private fail(code: number, error: RealtimeEventError, closeBridge: boolean) {
      this.readyState = 3;
      sockets.delete(this.handle);
      this.writes = [];
      this.bufferedAmount = 0;
      this.fireError(error);
      this.fireClose(code, "", false, error);
      if (closeBridge) bridge.close(this.handle).catch(() => undefined);
    }

    send(value: unknown) {
      if (this.readyState === 0) throw domError("InvalidStateError", "sendConnecting");
      if (this.readyState !== 1) return;
      let size: number;
      let data: string | ArrayBuffer | ArrayBufferView;
      if (typeof value === "string") {
        size = value.length > LIMIT ? LIMIT + 1 : utf8Length(value);
        data = value;
      } else if (value instanceof ArrayBuffer) {
        size = value.byteLength;
        data = value;
      } else if (ArrayBuffer.isView(value)) {
        size = value.byteLength;
        data = value;
      } else {
        throw domError("TypeError", "sendTypeInvalid");
      }
      if (size > LIMIT || this.bufferedAmount + size > LIMIT || this.writes.length + (this.writing ? 1 : 0) >= MAX_QUEUED) {
        const tooLarge = size > LIMIT;
        const t = template(tooLarge ? "messageTooLarge" : "queueFull", "__NAME__", nameOf(permission));
        this.fail(tooLarge ? 1009 : 1013, { id: t.id, code: t.code, message: t.message, details: [], permission }, true);
        return;
      }
      const copy = typeof data === "string" ? data : data instanceof ArrayBuffer ? data.slice(0) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength).slice().buffer;
      this.writes.push({ data: copy, size });
      this.bufferedAmount += size;
      this.drain();
    }

    private drain() {
      if (this.writing) return;
      const next = this.writes.shift();
      if (!next) {
        if (this.pendingClose) {
          const { code, reason } = this.pendingClose;
          this.pendingClose = null;
          bridge.close(this.handle, code, reason).catch(() => undefined);
        }
        return;
      }
      this.writing = true;
      bridge.send(this.handle, next.data).then(
        () => {
          this.writing = false;
          this.bufferedAmount = Math.max(0, this.bufferedAmount - next.size);
          this.drain();
        },
        (failure: RealtimeFailure) => {
          this.writing = false;
          this.bufferedAmount = Math.max(0, this.bufferedAmount - next.size);
          this.writes = [];
          if (this.readyState === 3) return;
          const id = failure?.id;
          const code = id === "CONN_REALTIME_MESSAGE_TOO_LARGE" ? 1009 : id === "CONN_REALTIME_SEND_QUEUE_FULL" ? 1013 : 1006;
          this.fail(code, eventError(permission, failure), false);
        },
      );
    }

    close(code?: number, reason?: string) {
      if (code !== undefined && code !== 1000 && !(code >= 3000 && code <= 4999)) throw domError("InvalidAccessError", "closeInvalid");
      if (reason !== undefined && utf8Length(String(reason)) > 123) throw domError("InvalidAccessError", "closeInvalid");
      if (this.readyState === 0) {
        this.readyState = 3;
        const cancel = this.cancel;
        this.cancel = null;
        if (cancel) cancel();
        this.fireClose(1006, "", false);
        return;
      }
      if (this.readyState !== 1) return;
      this.readyState = 2;
      this.pendingClose = { code, reason: reason === undefined ? undefined : String(reason) };
      this.drain();
    }

    receive(message: Incoming) {
      if (this.readyState === 3) return;
      if (message.event === "message") {
        if (this.readyState === 1 || this.readyState === 2) {
          let event: Event;
          try {
            event = new MessageEvent("message", { data: message.data });
          } catch {
            event = Object.assign(new Event("message"), { data: message.data });
          }
          this.fire(event);
        }
        return;
      }
      if (message.event === "error") {
        if (message.error) this.fireError(eventError(permission, message.error));
        return;
      }
      this.readyState = 3;
      sockets.delete(this.handle);
      const error = message.error ? eventError(permission, message.error) : undefined;
      if (error) this.fireError(error);
      this.fireClose(typeof message.code === "number" ? message.code : 1006, typeof message.reason === "string" ? message.reason : "", message.wasClean === true, error);
    }
  }
  return RealtimeSocket;
}

export function createRealtime(bridge: RealtimeBridge, errors: Templates, names: Record<string, string> | null | undefined) {
  type Socket = InstanceType<ReturnType<typeof classFor>>;
  const sockets = new Map<string, Socket>();
  const shim = { bridge, sockets, errors: shimErrors(errors, names) };


  const classes = new Map<string, ReturnType<typeof classFor>>();
  return {
    webSocketConstructor(permission: string) {
      let c = classes.get(permission);
      if (!c) classes.set(permission, (c = classFor(shim, String(permission))));
      return c;
    },
    login(permission: string) {
      return bridge.login(permission);
    },
    event(message: { readonly [K in keyof RealtimeEvent]?: unknown }) {
      const socket = sockets.get(String(message?.handle ?? ""));
      if (socket) socket.receive(message);
    },
  };
}
