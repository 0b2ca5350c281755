// The page's only road to the core: inside the desktop shell its commands and events, in a browser an HTTP
// endpoint given by the "core" query parameter. Both present the same interface.
import { buildError, isCoreError, toCoreError } from "./errors";
import { isObject, type BytesRequest, type CoreCall, type CoreEvent, type LooseRequest, type LooseResponse, typedCall } from "./types";

export interface CoreTransport {
  readonly nativeFiles: boolean;
  /** Sends a request; the reply's type follows the request's "op". */
  readonly call: CoreCall;
  bytes(request: BytesRequest, body?: ArrayBuffer): Promise<ArrayBuffer>;
  /**
   * Calls `listener` for every event. A state the page had no turn to take before a newer one came is given
   * with `passedOver` true: only what happened between two states is taken from it, the newer one is shown.
   */
  subscribe(listener: EventListener): () => void;
  /**
   * Tells once that the core's events stopped for good: the stream ended and the address the page was opened
   * at no longer answers as this core (the shell stopped or started again elsewhere).
   */
  subscribeEnded?(listener: () => void): () => void;
}

export type EventListener = (event: CoreEvent, passedOver?: boolean) => void;

/** Whether the core at `base` still answers a state request as itself. */
async function coreAnswers(fetcher: typeof fetch, base: string): Promise<boolean> {
  try {
    const reply = await fetcher(base + "/core", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ op: "state.get" }), cache: "no-store" });
    if (!reply.ok) return false;
    const body: unknown = await reply.json();
    return isObject(body) && body.op === "state.get";
  } catch {
    return false;
  }
}

/** What the desktop shell installs in the page at document start. */
export interface ShellInterface {
  invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
}

export function shellInterface(win: Window = window): ShellInterface | null {
  const shell = (win as unknown as { __qvShell?: unknown }).__qvShell;
  if (isObject(shell) && typeof shell.invoke === "function" && typeof shell.listen === "function") {
    return shell as unknown as ShellInterface;
  }
  return null;
}

export function byteHeaders(request: BytesRequest): Record<string, string> {
  return {
    "x-qv-operation": request.op,
    "x-qv-window": request.window_id,
    "x-qv-handle": encodeURIComponent(request.handle),
    "x-qv-offset": String(request.offset ?? 0),
  };
}

function asEvent(value: unknown): CoreEvent | null {
  return isObject(value) && typeof value.event === "string" ? (value as CoreEvent) : null;
}

/**
 * The core's reply to a request. The core answers each operation with that operation's reply (its table
 * gives both), so a reply that names the request's operation is the type `call` promises.
 */
function asResponse(op: string, value: unknown): LooseResponse {
  if (isObject(value) && value.op === op) return value as LooseResponse;
  // the shell cannot start from a state it cannot read: that refusal names the state, not the call
  if (op === "state.get") throw buildError("SHELL_STATE_REPLY_INVALID");
  throw buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: isObject(value) && typeof value.op === "string" ? "reply to another op" : "reply without op" });
}

/**
 * Registers a listener through a possibly asynchronous registration. Unsubscribing before the registration
 * completes stops delivery at once and removes the registration as soon as it exists.
 */
export function listenAsync(shell: ShellInterface, name: string, handler: (payload: unknown) => void): () => void {
  let active = true;
  let remove: (() => void) | null = null;
  const registered = Promise.resolve()
    .then(() => shell.listen(name, (payload) => {
      if (active) handler(payload);
    }))
    .then((off) => {
      if (active) remove = off;
      else off();
    });
  registered.catch(() => undefined);
  return () => {
    if (!active) return;
    active = false;
    if (remove) {
      const off = remove;
      remove = null;
      off();
    }
  };
}

export class NativeCoreTransport implements CoreTransport {
  readonly nativeFiles = true;
  constructor(private readonly shell: ShellInterface) {}

  readonly call: CoreCall = typedCall((request) => this.send(request));

  private async send(request: LooseRequest): Promise<LooseResponse> {
    let reply: unknown;
    try {
      reply = await this.shell.invoke("core", { request });
    } catch (error) {
      throw toCoreError(error);
    }
    return asResponse(request.op, reply);
  }

  async bytes(request: BytesRequest, body?: ArrayBuffer): Promise<ArrayBuffer> {
    try {
      const reply = await this.shell.invoke("core_bytes", body ?? new ArrayBuffer(0), { headers: byteHeaders(request) });
      if (reply instanceof ArrayBuffer) return reply;
      if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength).slice().buffer;
      throw buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "byte reply is not bytes" });
    } catch (error) {
      throw toCoreError(error);
    }
  }

  subscribe(listener: EventListener): () => void {
    return listenAsync(this.shell, "core-event", (payload) => {
      const event = asEvent(payload);
      if (event) listener(event);
    });
  }

  subscribeEnded(listener: () => void): () => void {
    return listenAsync(this.shell, "core-events-ended", () => listener());
  }
}

/** The event stream as the browser transport uses it (an `EventSource`). */
export interface EventStream {
  onmessage: ((e: MessageEvent) => void) | null;
  onerror?: ((e: Event) => void) | null;
  /** 0 connecting, 1 open, 2 closed for good. */
  readonly readyState?: number;
  close(): void;
}

export interface BrowserTransportOptions {
  fetch?: typeof fetch;
  eventSource?: (url: string) => EventStream;
  open?: (url: string) => void;
}

// How the core's writer starts every snapshot event (its first member is the event's name).
const SNAPSHOT_EVENT_PREFIX = '{"event":"state.changed"';

export class BrowserCoreTransport implements CoreTransport {
  readonly nativeFiles = true;
  readonly base: string;
  private readonly listeners = new Set<EventListener>();
  private readonly fetcher: typeof fetch;
  private readonly openWindow: (url: string) => void;
  private readonly source: EventStream;
  private readonly endListeners = new Set<() => void>();
  private ended = false;
  private probing = false;

  constructor(base: string, options: BrowserTransportOptions = {}) {
    this.base = base.endsWith("/") ? base.slice(0, -1) : base;
    this.fetcher = options.fetch ?? ((input, init) => fetch(input, init));
    this.openWindow = options.open ?? ((url) => void window.open(url, "_blank", "noopener,noreferrer"));
    const makeSource = options.eventSource ?? ((url: string) => new EventSource(url));
    this.source = makeSource(this.base + "/events");
    this.source.onmessage = (message) => this.receive(String(message.data));
    this.source.onerror = () => this.streamFailed();
  }

  // A page that falls behind takes the newest state, not every state: a snapshot is handed on at once, and
  // snapshots that come before the page's next turn wait as the newest of them only (handed on then, or
  // before any other event, so the order of events holds). One that a newer one replaces is still handed on,
  // marked as passed over, so that what changed between the two (a window gone, another server) is not lost.
  private waitingSnapshot: string | null = null;
  private snapshotTurn = false;

  private receive(text: string): void {
    if (text.startsWith(SNAPSHOT_EVENT_PREFIX)) {
      if (this.snapshotTurn) {
        if (this.waitingSnapshot !== null) this.deliver(this.waitingSnapshot, true);
        this.waitingSnapshot = text;
        return;
      }
      this.startSnapshotTurn();
    } else {
      this.handOnWaitingSnapshot();
    }
    this.deliver(text);
  }

  private startSnapshotTurn(): void {
    this.snapshotTurn = true;
    setTimeout(() => {
      this.snapshotTurn = false;
      if (this.waitingSnapshot === null) return;
      const text = this.waitingSnapshot;
      this.waitingSnapshot = null;
      this.startSnapshotTurn();
      this.deliver(text);
    }, 0);
  }

  private handOnWaitingSnapshot(): void {
    if (this.waitingSnapshot === null) return;
    const text = this.waitingSnapshot;
    this.waitingSnapshot = null;
    this.deliver(text);
  }

  private deliver(text: string, passedOver = false): void {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return;
    }
    const event = asEvent(parsed);
    if (!event) return;
    for (const listener of [...this.listeners]) {
      if (passedOver) listener(event, true);
      else listener(event);
    }
  }

  // The stream broke. The browser tries it again by itself unless the answer was not a stream (closed for
  // good); either way the core is asked once whether it is still there at this address.
  private streamFailed(): void {
    if (this.ended || this.probing) return;
    if (this.source.readyState === 2) {
      this.end();
      return;
    }
    this.probing = true;
    void coreAnswers(this.fetcher, this.base).then((alive) => {
      this.probing = false;
      if (!alive) this.end();
    });
  }

  private end(): void {
    if (this.ended) return;
    this.ended = true;
    this.source.close();
    for (const listener of [...this.endListeners]) listener();
  }

  subscribeEnded(listener: () => void): () => void {
    if (this.ended) {
      listener();
      return () => undefined;
    }
    this.endListeners.add(listener);
    return () => void this.endListeners.delete(listener);
  }

  readonly call: CoreCall = typedCall((request) => this.send(request));

  private async send(request: LooseRequest): Promise<LooseResponse> {
    try {
      if (request.op === "external.open") return asResponse(request.op, this.openExternal(request));
      const reply = await this.fetcher(this.base + "/core", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(request),
      });
      if (reply.status === 400) {
        let body: unknown;
        try {
          body = await reply.json();
        } catch {
          body = null;
        }
        throw isCoreError(body) ? body : buildError("SHELL_HTTP_ERROR_REPLY_INVALID");
      }
      if (reply.status < 200 || reply.status > 299) {
        const error = buildError("SHELL_HTTP_REQUEST_FAILED");
        error.details.push("HTTP " + reply.status);
        throw error;
      }
      return asResponse(request.op, await reply.json());
    } catch (error) {
      throw toCoreError(error);
    }
  }

  private openExternal(request: LooseRequest): LooseResponse {
    let url: URL;
    try {
      url = new URL(String(request.url));
    } catch {
      throw buildError("SHELL_HTTP_EXTERNAL_SCHEME_INVALID");
    }
    if (url.protocol !== "http:" && url.protocol !== "https:") throw buildError("SHELL_HTTP_EXTERNAL_SCHEME_INVALID");
    this.openWindow(url.href);
    return { op: "external.open" };
  }

  async bytes(request: BytesRequest, body?: ArrayBuffer): Promise<ArrayBuffer> {
    const reply = await this.fetcher(this.base + "/bytes", {
      method: "POST",
      headers: { "content-type": "application/octet-stream", ...byteHeaders(request) },
      body: body ?? new ArrayBuffer(0),
    });
    if (reply.status < 200 || reply.status > 299) {
      const text = await reply.text().catch(() => "");
      let parsed: unknown;
      try {
        parsed = JSON.parse(text);
      } catch {
        throw toCoreError("코어 바이트 요청 실패 (" + reply.status + ")");
      }
      throw toCoreError(parsed);
    }
    return reply.arrayBuffer();
  }

  subscribe(listener: EventListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  close(): void {
    this.source.close();
  }
}

export function createCoreTransport(win: Window = window): CoreTransport | null {
  const shell = shellInterface(win);
  if (shell) return new NativeCoreTransport(shell);
  const base = new URL(win.location.href).searchParams.get("core");
  if (base) return new BrowserCoreTransport(base);
  return null;
}
