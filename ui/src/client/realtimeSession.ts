// The page's side of a client frame's realtime connections: opens, sends and closes from the frame become
// core requests; incoming events are pulled one at a time per connection, handed to the frame and
// acknowledged only after the frame delivered them to the app.
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import type { PageStore } from "../runtime/store";
import { isObject, type CoreEvent, type CoreEventOf, type RequestOf } from "../runtime/types";
import { frameBytes } from "./files";
import type { PageToFrame } from "./protocol";

interface Connection {
  after: number;
  reading: boolean;
  again: boolean;
  awaiting: number | null;
  terminal: boolean;
  discarded: boolean;
  writes: Promise<unknown>;
}

const QUIET = new Set(["CONN_REALTIME_HANDLE_MISSING", "CONN_REALTIME_SESSION_STALE"]);
const quiet = (e: unknown) => QUIET.has(toCoreError(e).id ?? "");

function splitFramed(buffer: ArrayBuffer): { head: Record<string, unknown>; payload: Uint8Array } {
  const view = new DataView(buffer);
  const length = buffer.byteLength >= 4 ? view.getUint32(0, false) : 0;
  const head = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, length)));
  return { head: isObject(head) ? head : {}, payload: new Uint8Array(buffer, 4 + length) };
}

/** Posts a realtime event to the frame; the host adds the frame's token. */
export type FrameSend = (message: Omit<PageToFrame<"qv-realtime-event">, "token">, transfer?: Transferable[]) => void;
export type FrameReply = (requestId: string, result: unknown, error?: CoreError) => void;

export class RealtimeSession {
  session = "";
  stopped = false;
  readonly opening = new Map<string, { cancelled: boolean }>();
  readonly handles = new Map<string, Connection>();
  readonly earlyClosed = new Map<string, CoreEventOf<"connection.realtime.closed">>();

  constructor(
    readonly store: PageStore,
    readonly windowId: string,
    readonly permissions: readonly string[],
    private readonly send: FrameSend,
    private readonly reply: FrameReply,
  ) {}

  get sessionId(): string {
    return this.session;
  }

  async start(): Promise<void> {
    if (typeof this.store.bytes !== "function") throw buildError("SHELL_REALTIME_NATIVE_CORE_REQUIRED");
    const reply = await this.store.call({ op: "connection.realtime.session", window_id: this.windowId });
    this.session = reply.session;
    if (this.stopped && this.session) this.release();
  }

  private release(): void {
    this.store.call({ op: "connection.realtime.release", window_id: this.windowId, session: this.session }).catch(() => undefined);
  }

  private closeQuietly(handle: string): void {
    this.store.call({ op: "connection.realtime.close", window_id: this.windowId, session: this.session, handle }).catch(() => undefined);
  }

  request(requestId: string, method: string, params: Record<string, unknown>): void {
    const answer = (p: Promise<unknown>) =>
      p.then(
        (result) => this.reply(requestId, result ?? null),
        (e) => this.reply(requestId, null, toCoreError(e)),
      );
    if (method === "close" && params.handle === undefined) {
      const open = this.opening.get(requestId);
      if (open) open.cancelled = true;
      return;
    }
    if (method === "open") {
      void this.open(requestId, params);
      return;
    }
    if (method === "login") {
      const permission = String(params.permission ?? "");
      if (!this.permissions.includes(permission)) {
        this.reply(requestId, null, buildError("CONN_REALTIME_CLIENT_PERMISSION_MISSING", { permission }));
        return;
      }
      void answer(this.store.call({ op: "connection.login", window_id: this.windowId, permission }).then(() => null));
      return;
    }
    const handle = String(params.handle ?? "");
    const record = this.handles.get(handle);
    if (!record) return;
    if (method === "send") {
      const data = params.data;
      const kind = typeof data === "string" ? "text" : "binary";
      const bytes = typeof data === "string" ? new TextEncoder().encode(data).buffer : data instanceof ArrayBuffer ? data : new ArrayBuffer(0);
      const body = frameBytes({ session: this.session, kind }, bytes as ArrayBuffer);
      const step = record.writes.then(() => this.store.bytes({ op: "connection.realtime.send", window_id: this.windowId, handle, offset: 0 }, body));
      record.writes = step.catch(() => undefined);
      void answer(step.then(() => null));
      return;
    }
    if (method === "close") {
      const closing: RequestOf<"connection.realtime.close"> = { op: "connection.realtime.close", window_id: this.windowId, session: this.session, handle };
      if (typeof params.code === "number") closing.code = params.code;
      if (typeof params.reason === "string") closing.reason = params.reason;
      const step = record.writes.then(() => this.store.call(closing));
      record.writes = step.catch(() => undefined);
      void answer(step.then(() => null));
    }
  }

  private async open(requestId: string, params: Record<string, unknown>): Promise<void> {
    const permission = String(params.permission ?? "");
    if (!this.permissions.includes(permission)) {
      this.reply(requestId, null, buildError("CONN_REALTIME_CLIENT_PERMISSION_MISSING", { permission }));
      return;
    }
    const mark = { cancelled: false };
    this.opening.set(requestId, mark);
    try {
      const reply = await this.store.call({
        op: "connection.realtime.open",
        window_id: this.windowId,
        session: this.session,
        permission,
        kind: "websocket",
        path: String(params.path ?? ""),
        protocols: Array.isArray(params.protocols) ? params.protocols : [],
      });
      const handle = String(reply.handle ?? "");
      if (this.stopped) {
        this.earlyClosed.delete(handle);
        this.closeQuietly(handle);
        return;
      }
      this.handles.set(handle, { after: 0, reading: false, again: false, awaiting: null, terminal: false, discarded: mark.cancelled, writes: Promise.resolve() });
      if (mark.cancelled) this.closeQuietly(handle);
      else this.reply(requestId, { handle, protocol: reply.protocol ?? "" });
      const early = this.earlyClosed.get(handle);
      if (early) {
        this.earlyClosed.delete(handle);
        this.event(early);
      } else void this.pump(handle);
    } catch (e) {
      if (!mark.cancelled && !this.stopped) this.reply(requestId, null, toCoreError(e));
    } finally {
      this.opening.delete(requestId);
      if (this.opening.size === 0) this.earlyClosed.clear();
    }
  }

  private deliverClose(handle: string, record: Connection, fields: { code: unknown; reason: unknown; wasClean: boolean; error: unknown }): void {
    this.handles.delete(handle);
    if (!record.discarded) this.send({ type: "qv-realtime-event", session: this.session, handle, event: "close", ...fields });
  }

  async pump(handle: string): Promise<void> {
    const record = this.handles.get(handle);
    if (!record || record.awaiting !== null || this.stopped) return;
    if (record.reading) {
      record.again = true;
      return;
    }
    record.reading = true;
    record.again = false;
    try {
      const body = new TextEncoder().encode(JSON.stringify({ session: this.session, after: record.after })).buffer;
      const reply = await this.store.bytes({ op: "connection.realtime.read", window_id: this.windowId, handle, offset: 0 }, body as ArrayBuffer);
      if (this.handles.get(handle) !== record) return;
      const { head, payload } = splitFramed(reply);
      if (head.session !== this.session || head.kind === "empty") return;
      const sequence = Number(head.sequence);
      record.awaiting = sequence;
      record.terminal = head.kind === "terminal";
      if (record.discarded) {
        await this.delivered(handle, sequence);
        return;
      }
      const message = { type: "qv-realtime-event", session: this.session, handle, sequence } as const;
      if (head.kind === "terminal") {
        const t = isObject(head.terminal) ? head.terminal : {};
        this.send({ ...message, event: "close", code: t.code, reason: t.reason, wasClean: t.was_clean, error: t.error });
      } else if (head.kind === "text") {
        this.send({ ...message, event: "message", data: new TextDecoder().decode(payload) });
      } else {
        const data = payload.slice().buffer;
        this.send({ ...message, event: "message", data }, [data]);
      }
    } catch (e) {
      if (quiet(e)) return;
      if (this.handles.get(handle) === record) this.deliverClose(handle, record, { code: 1006, reason: "", wasClean: false, error: toCoreError(e) });
    } finally {
      record.reading = false;
      if (record.again && record.awaiting === null && this.handles.get(handle) === record) void this.pump(handle);
    }
  }

  async delivered(handle: string, sequence: number): Promise<void> {
    const record = this.handles.get(handle);
    if (!record || record.awaiting !== sequence) return;
    try {
      await this.store.call({ op: "connection.realtime.ack", window_id: this.windowId, session: this.session, handle, through: sequence });
    } catch (e) {
      if (quiet(e)) return;
      throw toCoreError(e);
    }
    record.after = sequence;
    record.awaiting = null;
    if (record.terminal) this.handles.delete(handle);
    else void this.pump(handle);
  }

  event(coreEvent: CoreEvent): void {
    if (coreEvent.event !== "connection.realtime.closed" && coreEvent.event !== "connection.realtime.ready") return;
    if (coreEvent.window_id !== this.windowId || coreEvent.session !== this.session || this.stopped) return;
    const handle = coreEvent.handle;
    if (coreEvent.event === "connection.realtime.closed") {
      const record = this.handles.get(handle);
      if (record) this.deliverClose(handle, record, { code: coreEvent.code, reason: coreEvent.reason, wasClean: false, error: coreEvent.error });
      else if (this.opening.size > 0) this.earlyClosed.set(handle, coreEvent);
    } else if (coreEvent.event === "connection.realtime.ready") {
      if (this.handles.has(handle)) void this.pump(handle);
    }
  }

  stop(): void {
    this.stopped = true;
    this.handles.clear();
    this.earlyClosed.clear();
    if (this.session) this.release();
  }
}
