// The page's side of one app window's client frame: it loads the client script, builds the hidden frame,
// checks and answers every message the frame sends, keeps the frame told of its window (lifecycle, inputs,
// state, grants, storage), watches that it keeps answering, and takes everything down on stop.
import { registerClosePreparer } from "../runtime/closing";
import { buildError, isCoreError, toCoreError, type CoreError } from "../runtime/errors";
import { isWindowShown, patchWindowState, type PageStore } from "../runtime/store";
import { partOf, storePart } from "../runtime/storeParts";
import { frameRequest, isObject, linkMode, linkServerUrl, type AppDefinition, type CoreEvent, type JsonObject, type WindowState } from "../runtime/types";
import { captureOccludedWindows, registerShareReporter } from "../control/share";
import { listenToFrame, postToFrame, type FrameMessage, type FrameSender } from "../runtime/frameChannel";
import { isUnderWindowControl, trackWindowControlCall } from "../runtime/windowControl";
import type { RepeatScope, SurfaceTarget } from "../runtime/windowData";
import { BrowserFileStore, ClientFileRegistry, ClientHostServices, frameBytes, runClientProcessCall } from "./files";
import { CLIENT_PROBE_MS, CLIENT_TIMEOUT_MS, FILE_LIMIT_BYTES, FILE_LIMIT_TEXT } from "../runtime/constants";
import { buildClientDocument, frameErrorTemplates, revisionOf, type FrameBootstrapConfig } from "./frameDocument";
import { CLIENT_FRAME_MESSAGE_PREFIXES, type FrameHandlers, type FrameMessageType, type FrameToPage, type PageToFrame, type Received } from "./protocol";
import { RealtimeSession } from "./realtimeSession";

export const PING_INTERVAL_MS = CLIENT_PROBE_MS;
export const SUSPEND_SLACK_MS = 2550;
export const UNRESPONSIVE_AFTER_MS = CLIENT_TIMEOUT_MS;
export const FLUSH_TIMEOUT_MS = 5000;
const SNAPSHOT_LIMIT = 10_485_760;
/** The frame's messages the host answers: all but the sandbox block's own (presses, menus, points). */
type ClientHostMessage = Exclude<FrameMessageType, "qv-sandbox-press" | "qv-sandbox-context-menu" | "qv-sandbox-point-done">;
// the host's handlers come in three groups
type FrameNotice = "qv-sandbox-ready" | "qv-client-message-ready" | "qv-client-message-result" | "qv-client-pong" | "qv-client-surface-frame" | "qv-sandbox-storage-applied" | "qv-sandbox-share" | "qv-client-snapshot-result" | "qv-client-publish" | "qv-client-chat-publish" | "qv-client-notice" | "qv-client-action-result" | "qv-sandbox-flushed" | "qv-client-realtime" | "qv-realtime-delivered" | "qv-sandbox-state-set" | "qv-sandbox-storage-get" | "qv-sandbox-storage-set";
type HostRequest = "qv-client-process" | "qv-client-instructions" | "qv-client-context-prepare" | "qv-client-context-commit" | "qv-client-command" | "qv-client-pick-folder" | "qv-client-save-prompt" | "qv-client-can-share" | "qv-client-share" | "qv-client-keep-awake";
type DataRequest = "qv-client-asset-bytes" | "qv-client-http-read" | "qv-client-http-request" | "qv-client-blob-put" | "qv-client-blob-open" | "qv-client-blob-remove" | "qv-client-blob-list" | "qv-client-file-open" | "qv-client-file-read" | "qv-client-file-write" | "qv-client-file-truncate" | "qv-client-file-close" | "qv-client-file-abort";

/** The buffer of a request's result, handed over rather than copied. */
const transferredBytes = (r: unknown): Transferable[] => (r instanceof ArrayBuffer ? [r] : isObject(r) && r.bytes instanceof ArrayBuffer ? [r.bytes] : []);

/** What the host needs of the window's data session. */
export interface ClientSessionLink {
  readonly store: PageStore;
  readonly windowId: string;
  readonly definition: AppDefinition;
  getValue(key: string): { status: string; value?: unknown };
  publishClient(patch: Record<string, unknown>): void;
  publishClientChat?(channel: string, envelope: unknown): void;
  setNotice(problem: CoreError | string | null): void;
  setClientReady(ready: boolean): void;
  failClient(error: CoreError): void;
  notifyClientShare(): void;
  isClientDormant(): boolean;
  getClientHost(): HTMLElement | null;
  act?(pointer: string, event: unknown): Promise<boolean>;
}

export interface ClientDeclaration {
  entry?: { id?: string; version?: number };
  state_keys?: string[];
  storage_entries?: string[];
  inputs?: Record<string, unknown>;
  capabilities?: string[];
  actions?: string[];
  channels?: string[];
  commands?: Record<string, unknown>;
  outputs?: Record<string, unknown>;
  process_permissions?: string[];
  realtime_permissions?: string[];
}

/** Where the pictures of a drawing surface go: the block's canvas in the page. */
/** The running client runtimes of a store's windows, and who follows their starts and stops. */
const RUNTIMES = storePart("client runtimes", () => ({ byWindow: new Map<string, ClientRuntimeHost>(), listeners: new Set<(windowId: string, stopped: boolean) => void>() }));

export function clientRuntimeOf(store: PageStore, windowId: string): ClientRuntimeHost | undefined {
  return partOf(store, RUNTIMES).byWindow.get(windowId);
}

export function onClientRuntimeChange(store: PageStore, listener: (windowId: string, stopped: boolean) => void): () => void {
  const set = partOf(store, RUNTIMES).listeners;
  set.add(listener);
  return () => void set.delete(listener);
}

function notifyChange(store: PageStore, windowId: string, stopped: boolean): void {
  for (const l of [...partOf(store, RUNTIMES).listeners]) l(windowId, stopped);
}

let frameContainer: HTMLElement | null = null;
function container(): HTMLElement {
  if (frameContainer && frameContainer.isConnected) return frameContainer;
  const el = document.createElement("div");
  el.className = "qv-client-frames";
  el.setAttribute("aria-hidden", "true");
  el.style.cssText = "position:fixed;left:0;top:0;width:2px;height:2px;opacity:0;pointer-events:none;overflow:hidden";
  document.body.appendChild(el);
  frameContainer = el;
  return el;
}

const escapeToken = (name: string) => name.replace(/~/g, "~0").replace(/\//g, "~1");
const textOr = (v: unknown, fallback = "") => (typeof v === "string" ? v : fallback);

function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function bytesToBase64(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i < bytes.length; i += 32768) out += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(out);
}

function splitFramed(buffer: ArrayBuffer): { head: unknown; rest: ArrayBuffer; text: string } {
  const length = buffer.byteLength >= 4 ? new DataView(buffer).getUint32(0, false) : 0;
  const text = new TextDecoder().decode(new Uint8Array(buffer, 4, Math.min(length, Math.max(0, buffer.byteLength - 4))));
  let head: unknown = null;
  try {
    head = JSON.parse(text);
  } catch {
    head = null;
  }
  return { head, rest: buffer.slice(4 + length), text };
}

/** The error a frame reported for its action, as a catalogue record when it is one. */
function frameFailure(data: Record<string, unknown>, fallback: string): CoreError {
  const candidate = { id: data.errorId, code: data.errorCode, message: textOr(data.error, textOr(data.message)), details: [] };
  if (typeof candidate.id === "string" && isCoreError(candidate)) return candidate as CoreError;
  return buildError("SHELL_CLIENT_ACTION_FAILED", { reason: textOr(data.error, textOr(data.message, fallback)) });
}

export class ClientRuntimeHost {
  readonly store: PageStore;
  readonly client: ClientDeclaration;
  frame: HTMLIFrameElement | null = null;
  token = "";
  loaded = false;
  ready = false;
  stopped = false;
  private stopping: Promise<void> | null = null;
  lastPong = 0;
  private ping: ReturnType<typeof setInterval> | null = null;
  private lastTick = 0;
  private pingVisible = false;
  private lifecycleFrame: number | null = null;
  private lastLifecycle = "";
  private closingNotified = false;
  private readonly messageReplies = new Map<string, (result: unknown, error: unknown) => void>();
  private readonly actionReplies = new Map<string, { resolve: () => void; reject: (e: CoreError) => void }>();
  private readonly flushes = new Map<string, (ok: boolean) => void>();
  private readonly snapshots = new Map<string, (image: string) => void>();
  // an entry not stored yet has the revision null: a write then expects it to be absent
  private readonly revisions = new Map<string, string | null>();
  private readonly pendingRevisions = new Map<string, string | null>();
  private readonly ownWrites = new Map<string, string>();
  private writes: Promise<unknown> = Promise.resolve();
  private patch: Record<string, unknown> = {};
  private patchFrame: number | null = null;
  private previousInputs = new Map<string, string>();
  private previousGrants = "";
  private readonly surfaces = new Map<string, { message: Record<string, unknown>; sent: boolean; sentVisible: boolean }>();
  shareText = "";
  shareImage = "";
  receiverReady = false;
  private requestCounter = 1;
  // Actions asked for before the frame's code is ready to take them (a press right as the window opens): they
  // go to the frame, in order, once it says it is ready, rather than to a document that would drop them.
  private heldActions: { message: PageToFrame; transfer: Transferable[] }[] = [];
  readonly files: BrowserFileStore;
  readonly fileRegistry: ClientFileRegistry;
  readonly hostServices: ClientHostServices;
  realtime: RealtimeSession | null = null;
  private readonly cleanups: Array<() => void> = [];

  constructor(readonly session: ClientSessionLink) {
    this.store = session.store;
    this.client = (isObject(session.definition.client) ? session.definition.client : {}) as ClientDeclaration;
    this.files = new BrowserFileStore();
    this.fileRegistry = new ClientFileRegistry(this.store, session.windowId, this.files);
    this.hostServices = new ClientHostServices(this.client, this.fileRegistry, () => this.isVisible());
  }

  get windowId(): string {
    return this.session.windowId;
  }

  // ---- start ----

  start(): void {
    this.run().catch((error) => {
      if (!this.stopped) this.fail(toCoreError(error));
    });
  }

  private fail(error: CoreError): void {
    if (this.stopped) return;
    this.session.failClient(error);
    void this.stop();
  }

  private async run(): Promise<void> {
    const entry = this.client.entry ?? {};
    const { media } = await this.store.call({ op: "data.media", window_id: this.windowId, media: { asset: entry.id ?? "", version: entry.version } });
    if (this.stopped) return;
    if (media.mime.split(";")[0].trim().toLowerCase() !== "text/javascript") throw buildError("SHELL_CLIENT_SCRIPT_ASSET_INVALID");
    const script = new TextDecoder().decode(base64ToBytes(media.data_base64));
    if (Array.isArray(this.client.realtime_permissions)) {
      this.realtime = new RealtimeSession(
        this.store,
        this.windowId,
        this.client.realtime_permissions,
        (message, transfer) => this.post({ ...message, token: this.token }, transfer),
        (requestId, result, error) => this.reply(requestId, result, error),
      );
      await this.realtime.start();
      if (this.stopped) return;
    }
    this.token = crypto.randomUUID();
    const frame = document.createElement("iframe");
    frame.tabIndex = -1;
    frame.setAttribute("sandbox", "allow-scripts");
    frame.setAttribute("allow", "autoplay");
    frame.title = "클라이언트 런타임";
    frame.srcdoc = buildClientDocument(script, this.frameConfig());
    frame.addEventListener("load", () => {
      if (!this.loaded) {
        this.loaded = true;
        return;
      }
      this.ready = false;
      this.token = "";
      this.fail(buildError("SHELL_CLIENT_FRAME_NAVIGATED"));
    });
    this.frame = frame;
    container().appendChild(frame);
    partOf(this.store, RUNTIMES).byWindow.set(this.windowId, this);
    notifyChange(this.store, this.windowId, false);

    this.cleanups.push(
      listenToFrame(this.sender, (message) => {
        this.lastPong = Date.now();
        this.handle(message);
      }),
    );
    this.cleanups.push(this.store.subscribeEvents((event) => this.onCoreEvent(event)));
    this.cleanups.push(registerClosePreparer(this.store, this.windowId, () => this.prepareClose()));
    this.cleanups.push(
      registerShareReporter(this.store, this.windowId, async (visual) => {
        const report = await this.share(visual);
        return report.image ? { text: report.text, image_base64: report.image } : { text: report.text };
      }),
    );
    this.cleanups.push(this.store.subscribe(() => this.liveness()));
    const onPage = () => {
      if (document.visibilityState === "hidden") this.hostServices.releaseWakeLock();
      this.scheduleLifecycle();
    };
    window.addEventListener("focus", onPage);
    window.addEventListener("blur", onPage);
    document.addEventListener("visibilitychange", onPage);
    this.cleanups.push(() => {
      window.removeEventListener("focus", onPage);
      window.removeEventListener("blur", onPage);
      document.removeEventListener("visibilitychange", onPage);
    });
    this.observeHost(this.session.getClientHost());
    this.liveness();
  }

  private frameConfig(): FrameBootstrapConfig {
    const definition = this.session.definition;
    const permissions = Array.isArray(definition.permissions) ? definition.permissions : [];
    const realtimeNames: Record<string, string> = {};
    for (const p of permissions) if (p.module === "connection") realtimeNames[p.id] = p.connection;
    const config: FrameBootstrapConfig = {
      token: this.token,
      state: this.currentState(),
      stateKeys: this.client.state_keys ?? [],
      storageEntries: this.client.storage_entries ?? [],
      inputs: this.computeInputs(),
      capabilities: this.client.capabilities ?? [],
      actions: this.client.actions ?? [],
      channels: this.client.channels ?? [],
      filePermissions: this.filePermissions(),
      processEnabled: Array.isArray(this.client.process_permissions),
      realtimeNames,
      errors: frameErrorTemplates(),
    };
    if (this.realtime) {
      config.realtimePermissions = this.client.realtime_permissions;
      config.realtimeSession = this.realtime.sessionId;
    }
    return config;
  }

  private filePermissions(): string[] {
    const permissions = Array.isArray(this.session.definition.permissions) ? this.session.definition.permissions : [];
    return permissions.filter((p) => p.module === "files" && (p.scope === undefined || p.scope === "folder")).map((p) => p.id);
  }

  private windowRecord() {
    return this.store.getSnapshot()?.shared.windows.find((w) => w.id === this.windowId);
  }

  private currentState(): WindowState {
    const state = this.windowRecord()?.state ?? {};
    const out: WindowState = {};
    for (const key of this.client.state_keys ?? []) if (Object.prototype.hasOwnProperty.call(state, key)) out[key] = state[key];
    return out;
  }

  private computeInputs(): Record<string, unknown> {
    const out: Record<string, unknown> = {};
    const state = this.windowRecord()?.state ?? {};
    for (const [name, declared] of Object.entries(this.client.inputs ?? {})) {
      if (isObject(declared) && Object.keys(declared).length === 1 && typeof declared.state === "string") {
        out[name] = { status: "ready", value: Object.prototype.hasOwnProperty.call(state, declared.state) ? state[declared.state] : null };
      } else if (isObject(declared) && Object.keys(declared).length === 1 && typeof declared.expr === "string") {
        out[name] = this.session.getValue("/client/inputs/" + escapeToken(name));
      } else {
        out[name] = { status: "ready", value: declared };
      }
    }
    return out;
  }

  // ---- posting ----

  /** Hands the outputs published since the last frame to the window at once. */
  private flushPatch(): void {
    if (this.patchFrame !== null) cancelAnimationFrame(this.patchFrame);
    this.patchFrame = null;
    const patch = this.patch;
    this.patch = {};
    if (Object.keys(patch).length > 0) this.session.publishClient(patch);
  }

  private post(message: PageToFrame, transfer: Transferable[] = []): void {
    if (this.stopped) return;
    postToFrame(this.frame, message, transfer);
  }

  private reply(requestId: string, result: unknown, error?: CoreError, transfer: Transferable[] = []): void {
    if (error) {
      this.post({ type: "qv-client-reply", requestId, result: null, error: error.message, errorId: error.id, errorCode: error.code, errorDetails: error.details ?? [] });
    } else this.post({ type: "qv-client-reply", requestId, result }, transfer);
  }

  // ---- messages from the frame ----

  /** Who may speak for this host's frame: its own window, opaque origin, the current token. */
  private readonly sender: FrameSender = {
    frame: () => this.frame,
    prefixes: CLIENT_FRAME_MESSAGE_PREFIXES,
    token: () => this.token,
    origins: ["null"],
  };

  /** One accepted message of the frame. */
  handle(data: FrameMessage): void {
    const type = data.type as ClientHostMessage;
    if (Object.prototype.hasOwnProperty.call(this.handlers, type)) (this.handlers[type] as (message: FrameMessage) => void)(data);
  }

  /** What the host does with each message its frame sends. */
  private readonly handlers: FrameHandlers<ClientHostMessage> = { ...this.frameNotices(), ...this.hostRequests(), ...this.dataRequests() };

  /** A request's answer: the work's result, or its failure as a core error. */
  private answer(data: { readonly requestId?: unknown }, work: () => Promise<unknown> | unknown, transferOf?: (r: unknown) => Transferable[]): void {
    const requestId = textOr(data.requestId);
    Promise.resolve()
      .then(work)
      .then(
        (result) => this.reply(requestId, result === undefined ? null : result, undefined, transferOf ? transferOf(result) : []),
        (error) => this.reply(requestId, null, toCoreError(error)),
      );
  }

  /** The frame reports, answers the page, and reads and writes state and storage. */
  private frameNotices() {
    const caps = (name: string) => this.hostServices.hasCapability(name);
    // storage reads and writes, in order
    const storage = (data: Received<FrameToPage<"qv-sandbox-storage-get" | "qv-sandbox-storage-set">>) => {
      const requestId = textOr(data.requestId);
      const entry = textOr(data.entry);
      if (!(this.client.storage_entries ?? []).includes(entry)) return;
      if (data.type === "qv-sandbox-storage-set") this.storageCall(true, entry, requestId, data.content);
      else this.storageCall(false, entry, requestId, undefined);
    };
    return {
      "qv-sandbox-ready": () => {
        this.ready = true;
        this.session.setClientReady(true);
        notifyChange(this.store, this.windowId, false);
        this.sendLifecycle("ready");
        this.sync();
        for (const id of this.surfaces.keys()) this.sendSurface(id);
        for (const entry of this.client.storage_entries ?? []) this.resync(entry);
        for (const held of this.heldActions.splice(0)) this.post(held.message, held.transfer);
      },
      "qv-client-message-ready": () => {
        if (!caps("receive_message")) return;
        this.receiverReady = true;
        notifyChange(this.store, this.windowId, false);
      },
      "qv-client-message-result": (data) => {
        const requestId = textOr(data.requestId);
        if (!caps("receive_message") || !requestId) return;
        const waiting = this.messageReplies.get(requestId);
        if (!waiting) return;
        this.messageReplies.delete(requestId);
        waiting(data.result, data.error);
      },
      "qv-client-pong": () => undefined,
      "qv-client-surface-frame": (data) => {
        // a picture of what the client drew on a surface, shown on that surface's canvas in the page
        const held = this.surfaces.get(textOr(data.id));
        const bitmap = data.bitmap as { close?: () => void } | undefined;
        const target = held?.message.canvas as SurfaceTarget | undefined;
        if (held && held.sent && held.message.generation === data.generation && typeof ImageBitmap !== "undefined" && data.bitmap instanceof ImageBitmap && typeof target?.show === "function") {
          target.show(data.bitmap);
        } else if (bitmap && typeof bitmap.close === "function") bitmap.close();
      },
      "qv-sandbox-storage-applied": (data) => {
        const entry = textOr(data.entry);
        if (!(this.client.storage_entries ?? []).includes(entry)) return;
        const revision = revisionOf(data.revision);
        if (revision !== undefined && this.pendingRevisions.has(entry) && this.pendingRevisions.get(entry) === revision) {
          this.revisions.set(entry, revision);
          this.pendingRevisions.delete(entry);
        }
      },
      "qv-sandbox-share": (data) => {
        const text = textOr(data.text);
        const image = textOr(data.imageBase64);
        if (text !== this.shareText || image !== this.shareImage) {
          this.shareText = text;
          this.shareImage = image;
          this.session.notifyClientShare();
        }
      },
      "qv-client-snapshot-result": (data) => {
        const requestId = textOr(data.requestId);
        const waiting = this.snapshots.get(requestId);
        if (!waiting) return;
        this.snapshots.delete(requestId);
        waiting(data.bytes instanceof ArrayBuffer && data.bytes.byteLength <= SNAPSHOT_LIMIT ? bytesToBase64(new Uint8Array(data.bytes)) : "");
      },
      "qv-client-publish": (data) => {
        if (!isObject(data.patch)) return;
        Object.assign(this.patch, data.patch);
        if (this.patchFrame === null) this.patchFrame = requestAnimationFrame(() => this.flushPatch());
      },
      "qv-client-chat-publish": (data) => {
        if (typeof data.channel === "string" && (this.client.channels ?? []).includes(data.channel) && isObject(data.envelope)) {
          this.session.publishClientChat?.(data.channel, data.envelope);
        }
      },
      "qv-client-notice": (data) => {
        if (typeof data.message !== "string") return;
        if (data.error) this.session.setNotice(frameFailure(data, data.message));
        else this.session.setNotice(data.message);
      },
      "qv-client-action-result": (data) => {
        const requestId = textOr(data.requestId);
        const waiting = this.actionReplies.get(requestId);
        if (!waiting) return;
        this.actionReplies.delete(requestId);
        // what the action published before it finished is shown by the time its caller hears it finished
        this.flushPatch();
        if (data.ok === true) waiting.resolve();
        else waiting.reject(frameFailure(data, "클라이언트 동작이 실패했습니다"));
      },
      "qv-sandbox-flushed": (data) => {
        const requestId = textOr(data.requestId);
        const waiting = this.flushes.get(requestId);
        if (!waiting) return;
        this.flushes.delete(requestId);
        waiting(data.ok === true);
      },
      "qv-client-realtime": (data) => {
        const requestId = textOr(data.requestId);
        if (this.realtime && requestId) this.realtime.request(requestId, textOr(data.method), isObject(data.params) ? data.params : {});
      },
      "qv-realtime-delivered": (data) => {
        if (this.realtime && typeof data.handle === "string" && Number.isSafeInteger(data.sequence)) {
          this.realtime.delivered(data.handle, data.sequence as number).catch((e) => this.session.setNotice(toCoreError(e)));
        }
      },
      "qv-sandbox-state-set": (data) => {
        if (!isObject(data.patch)) return;
        const patch: JsonObject = {};
        for (const key of this.client.state_keys ?? []) if (Object.prototype.hasOwnProperty.call(data.patch, key)) patch[key] = data.patch[key] as JsonObject[string];
        if (Object.keys(patch).length === 0) return;
        patchWindowState({ store: this.store, windowId: this.windowId }, patch).catch((e) => this.session.setNotice(toCoreError(e)));
      },
      "qv-sandbox-storage-get": storage,
      "qv-sandbox-storage-set": storage,
    } satisfies FrameHandlers<FrameNotice>;
  }

  /** Requests for the host's services: processes, instructions, context, commands, dialogs, sharing. */
  private hostRequests() {
    const caps = (name: string) => this.hostServices.hasCapability(name);
    return {
      "qv-client-process": (data) => {
        if (!Array.isArray(this.client.process_permissions)) return;
        this.answer(data, () => runClientProcessCall(this.store, this.windowId, textOr(data.method), data.params));
      },
      "qv-client-instructions": (data) => {
        this.answer(data, async () => {
          if (!caps("instructions")) throw buildError("SHELL_CLIENT_INSTRUCTIONS_CAPABILITY_UNDECLARED");
          const reply = await this.store.call(frameRequest({ op: "host.instructions", window_id: this.windowId, kind: data.kind }));
          return { text: reply.text, hash: reply.hash };
        });
      },
      "qv-client-context-prepare": (data) => {
        this.answer(data, async () => {
          if (!caps("context_capture")) throw buildError("SHELL_CLIENT_CONTEXT_CAPABILITY_UNDECLARED");
          // covered shared windows get fresh pictures first, so the context shows what they show now
          await captureOccludedWindows(this.store);
          const reply = await this.store.call(frameRequest({ op: "context.prepare", window_id: this.windowId, request_id: data.request_id, channel: data.channel, attachments: data.attachments }));
          return { text: reply.text, images: reply.images, ticket: reply.ticket };
        });
      },
      "qv-client-context-commit": (data) => {
        this.answer(data, async () => {
          if (!caps("context_capture")) throw buildError("SHELL_CLIENT_CONTEXT_CAPABILITY_UNDECLARED");
          await this.store.call(frameRequest({ op: "context.commit", window_id: this.windowId, ticket: data.ticket }));
          return null;
        });
      },
      "qv-client-command": (data) => {
        this.answer(data, async () => {
          const name = data.name;
          const commands = isObject(this.client.commands) ? this.client.commands : {};
          if (typeof name !== "string" || !Object.prototype.hasOwnProperty.call(commands, name)) throw buildError("SHELL_CLIENT_COMMAND_UNDECLARED", { name: String(name) });
          await this.store.call(frameRequest({ op: "client.command", window_id: this.windowId, name, event: data.event ?? null }));
          return null;
        });
      },
      "qv-client-pick-folder": (data) => {
        this.answer(data, async () => {
          const reply = await this.store.call(frameRequest({ op: "files.pick_folder", window_id: this.windowId, permission: data.permission }));
          const grant = isObject(reply.grant) ? reply.grant : reply;
          return typeof grant.root_name === "string" ? grant.root_name : null;
        });
      },
      "qv-client-save-prompt": (data) => {
        this.answer(data, async () => {
          if (typeof data.suggested_name !== "string" || typeof data.mime !== "string") throw buildError("SHELL_CLIENT_SAVE_PROMPT_INPUT_INVALID");
          let id: string | null;
          let source: "core" | "browser";
          if (this.store.nativeFiles) {
            const reply = await this.store.call({ op: "files.save_prompt", window_id: this.windowId, suggested_name: data.suggested_name, mime: data.mime });
            id = reply.file_id;
            source = "core";
          } else {
            const saved = await this.files.savePrompt(data.suggested_name, data.mime);
            id = saved.cancelled ? null : saved.sink;
            source = "browser";
          }
          if (id !== null) this.fileRegistry.register({ id, name: data.suggested_name, mime: data.mime }, source);
          return id;
        });
      },
      "qv-client-can-share": (data) => {
        this.answer(data, async () => {
          if (!caps("share")) throw buildError("SHELL_CLIENT_CAN_SHARE_CAPABILITY_UNDECLARED");
          return this.hostServices.canShare(data.file_id).catch(() => false);
        });
      },
      "qv-client-share": (data) => {
        this.answer(data, async () => {
          if (!caps("share")) throw buildError("SHELL_CLIENT_SHARE_CAPABILITY_UNDECLARED");
          return this.hostServices.share(data.file_id, data.title).catch(() => ({ status: "failed" }));
        });
      },
      "qv-client-keep-awake": (data) => {
        this.answer(data, async () => {
          if (!caps("keep_awake")) throw buildError("SHELL_CLIENT_KEEP_AWAKE_CAPABILITY_UNDECLARED");
          return this.hostServices.keepAwake(data.enabled === true).catch(() => false);
        });
      },
    } satisfies FrameHandlers<HostRequest>;
  }

  /** Requests for bytes: assets, HTTP, stored blobs, files and save targets. */
  private dataRequests() {
    // the end of a save target: closed with what was written, or given up
    const fileEnd = (data: Received<FrameToPage<"qv-client-file-close" | "qv-client-file-abort">>) => {
      this.answer(data, async () => {
        const sink = textOr(data.sink);
        const abort = data.type === "qv-client-file-abort";
        if (this.nativeSink(sink)) await this.store.call({ op: abort ? "export.abort" : "export.close", window_id: this.windowId, sink_id: sink });
        else if (abort) await this.files.abort(sink);
        else await this.files.close(sink);
        if (abort) this.fileRegistry.remove(sink);
        return null;
      });
    };
    return {
      "qv-client-asset-bytes": (data) => {
        this.answer(data, 
          async () => {
            const assets = Array.isArray(this.session.definition.assets) ? (this.session.definition.assets as unknown[]) : [];
            const declared = assets.some((a) => (isObject(a) ? a.id === data.id : a === data.id));
            if (typeof data.id !== "string" || !declared) throw buildError("SHELL_CLIENT_ASSET_UNDECLARED", { asset_id: String(data.id) });
            const { media } = await this.store.call({ op: "data.media", window_id: this.windowId, media: { asset: data.id } });
            return base64ToBytes(media.data_base64).buffer;
          },
          transferredBytes,
        );
      },
      "qv-client-http-read": (data) => {
        this.answer(data, 
          async () => {
            if (typeof this.store.bytes !== "function") throw buildError("SHELL_CLIENT_HTTP_TRANSPORT_UNAVAILABLE");
            const body = new TextEncoder().encode(JSON.stringify({ permission: data.permission, path: data.path, query: isObject(data.query) ? data.query : {} })).buffer as ArrayBuffer;
            const reply = await this.store.bytes({ op: "client.http_read", window_id: this.windowId, handle: "" }, body);
            const length = new DataView(reply).getUint32(0, false);
            const mime = new TextDecoder().decode(new Uint8Array(reply, 4, length));
            return { bytes: reply.slice(4 + length), mime };
          },
          transferredBytes,
        );
      },
      "qv-client-http-request": (data) => {
        this.answer(data, 
          async () => {
            const plain = (v: unknown) => isObject(v) && !(v instanceof ArrayBuffer);
            const headersOk = plain(data.headers) && Object.values(data.headers as object).every((v) => typeof v === "string");
            const bodyOk = data.body === undefined || data.body === null || data.body instanceof ArrayBuffer;
            if (typeof data.permission !== "string" || typeof data.method !== "string" || typeof data.path !== "string" || !plain(data.query) || !headersOk || !bodyOk) {
              throw buildError("SHELL_CLIENT_HTTP_REQUEST_INPUT_INVALID");
            }
            if (typeof this.store.bytes !== "function") throw buildError("SHELL_CLIENT_HTTP_REQUEST_TRANSPORT_UNAVAILABLE");
            const head = { permission: data.permission, method: data.method, path: data.path, query: data.query, headers: data.headers };
            const reply = await this.store.bytes({ op: "client.http_request", window_id: this.windowId, handle: "" }, frameBytes(head, data.body instanceof ArrayBuffer ? data.body : new ArrayBuffer(0)));
            const { head: replyHead, rest } = splitFramed(reply);
            return { ...(isObject(replyHead) ? replyHead : {}), bytes: rest };
          },
          transferredBytes,
        );
      },
      "qv-client-blob-put": (data) => {
        this.answer(data, async () => {
          const hasFile = typeof data.fileId === "string";
          const hasBytes = data.bytes instanceof ArrayBuffer;
          if (hasFile === hasBytes) throw buildError("SHELL_CLIENT_BLOB_INPUT_INVALID");
          if (hasFile && this.fileRegistry.get(data.fileId as string)?.source === "core") {
            await this.store.call(frameRequest({ op: "client.blob_put", window_id: this.windowId, key: data.key, file_id: data.fileId }));
            return null;
          }
          if (typeof this.store.bytes !== "function") throw buildError("SHELL_CLIENT_BLOB_TRANSPORT_UNAVAILABLE");
          const bytes = hasFile ? await this.fileRegistry.read(data.fileId as string) : data.bytes;
          if (!(bytes instanceof ArrayBuffer)) throw buildError("SHELL_CLIENT_BLOB_BYTES_REQUIRED");
          await this.store.bytes({ op: "client.blob_put", window_id: this.windowId, handle: textOr(data.key) }, bytes);
          return null;
        });
      },
      "qv-client-blob-open": (data) => {
        this.answer(data, async () => {
          const reply = await this.store.call(frameRequest({ op: "client.blob_open", window_id: this.windowId, key: data.key }));
          const file = isObject(reply.file) ? reply.file : null;
          if (file && typeof file.id === "string") this.fileRegistry.register(file as { id: string; name?: string; mime?: string }, "core");
          return file;
        });
      },
      "qv-client-blob-remove": (data) => {
        this.answer(data, async () => {
          await this.store.call(frameRequest({ op: "client.blob_remove", window_id: this.windowId, key: data.key }));
          return null;
        });
      },
      "qv-client-blob-list": (data) => {
        this.answer(data, async () => (await this.store.call(frameRequest({ op: "client.blob_list", window_id: this.windowId, prefix: data.prefix ?? "" }))).keys);
      },
      "qv-client-file-open": (data) => {
        this.answer(data, async () => {
          if (typeof data.permission !== "string" || typeof data.path !== "string") throw buildError("SHELL_CLIENT_FILE_OPEN_INPUT_INVALID");
          const { file } = await this.store.call({ op: "client.file_open", window_id: this.windowId, permission: data.permission, path: data.path });
          this.fileRegistry.register(file, "core");
          return file;
        });
      },
      "qv-client-file-read": (data) => {
        this.answer(data, () => this.fileRegistry.read(textOr(data.id)), transferredBytes);
      },
      "qv-client-file-write": (data) => {
        this.answer(data, async () => {
          const sink = textOr(data.sink);
          const bytes = data.bytes instanceof ArrayBuffer ? data.bytes : new ArrayBuffer(0);
          if (this.nativeSink(sink)) {
            if (!Number.isSafeInteger(data.offset) || (data.offset as number) < 0) throw buildError("SHELL_CLIENT_FILE_WRITE_OFFSET_INVALID", { offset: String(data.offset) });
            await this.store.bytes({ op: "export.write", window_id: this.windowId, handle: sink, offset: data.offset as number }, bytes);
          } else await this.files.write(sink, data.offset, bytes);
          return null;
        });
      },
      "qv-client-file-truncate": (data) => {
        this.answer(data, async () => {
          const sink = textOr(data.sink);
          if (!Number.isSafeInteger(data.size) || (data.size as number) < 0) throw buildError("SHELL_CLIENT_FILE_SIZE_INVALID", { size: String(data.size) });
          if (this.nativeSink(sink)) await this.store.call(frameRequest({ op: "export.truncate", window_id: this.windowId, sink_id: sink, size: data.size }));
          else await this.files.truncate(sink, data.size);
          return null;
        });
      },
      "qv-client-file-close": fileEnd,
      "qv-client-file-abort": fileEnd,
    } satisfies FrameHandlers<DataRequest>;
  }

  private nativeSink(sink: string): boolean {
    return this.store.nativeFiles && typeof this.store.bytes === "function" && !this.files.sinks.has(sink);
  }

  // ---- storage for the frame ----

  private storageCall(write: boolean, entry: string, requestId: string, content: unknown): void {
    const step = this.writes.catch(() => undefined).then(async () => {
      try {
        if (!write || !this.revisions.has(entry)) {
          const { result } = await this.store.call({ op: "storage.get", window_id: this.windowId, entry });
          const revision = result.revision;
          if (revision !== undefined) this.revisions.set(entry, revision);
          if (!write) {
            this.post({ type: "qv-sandbox-storage-reply", requestId, content: result.content ?? null });
            return;
          }
        }
        const text = JSON.stringify(content ?? null);
        this.ownWrites.set(entry, text);
        try {
          const reply = await this.store.call(frameRequest({ op: "storage.write", window_id: this.windowId, entry, content: content ?? null, expected_revision: this.revisions.get(entry) ?? null }));
          const revision = revisionOf(reply.revision);
          if (revision !== undefined) this.revisions.set(entry, revision);
        } catch (e) {
          this.ownWrites.delete(entry);
          throw e;
        }
        this.post({ type: "qv-sandbox-storage-reply", requestId, content: content ?? null });
      } catch (e) {
        const error = toCoreError(e);
        this.post({ type: "qv-sandbox-storage-reply", requestId, error: error.message, errorId: error.id, errorCode: error.code });
        throw error;
      }
    });
    this.writes = step.catch(() => undefined);
  }

  private resync(entry: string): void {
    const step = this.writes.catch(() => undefined).then(async () => {
      try {
        const { result } = await this.store.call({ op: "storage.get", window_id: this.windowId, entry });
        const text = JSON.stringify(result.content ?? null);
        if (this.ownWrites.get(entry) === text) return;
        this.ownWrites.delete(entry);
        const revision = result.revision;
        if (revision !== undefined) this.pendingRevisions.set(entry, revision);
        this.post({ type: "qv-sandbox-storage-sync", entry, content: result.content ?? null, revision });
      } catch (e) {
        const error = toCoreError(e);
        if (this.ready) this.post({ type: "qv-sandbox-storage-sync", entry, error: error.message, errorId: error.id, errorCode: error.code });
        else this.session.setNotice(error);
      }
    });
    this.writes = step.catch(() => undefined);
  }

  private onCoreEvent(event: CoreEvent): void {
    if (this.stopped) return;
    this.realtime?.event(event);
    if (!("window_id" in event) || event.window_id !== this.windowId) return;
    if ((event.event === "process.ready" || event.event === "process.services_changed") && Array.isArray(this.client.process_permissions)) {
      this.post({ type: event.event === "process.ready" ? "qv-process-ready" : "qv-process-services-changed", handle: event.handle });
      return;
    }
    if (event.event === "storage.update") {
      const update = event.update;
      for (const entry of this.client.storage_entries ?? []) {
        if (update.kind === "snapshot" || (update.kind === "changed" && update.changed.item.entry_id === entry) || (update.kind === "moved" && update.moved.entry_id === entry)) this.resync(entry);
      }
    }
  }

  // ---- sync, lifecycle, liveness ----

  sync(): void {
    if (!this.frame || !this.ready || this.stopped) return;
    this.syncGrants();
    const inputs = this.computeInputs();
    const changed: string[] = [];
    for (const [name, value] of Object.entries(inputs)) {
      const text = JSON.stringify(value);
      if (this.previousInputs.get(name) !== text) {
        changed.push(name);
        this.previousInputs.set(name, text);
      }
    }
    if (changed.length) this.post({ type: "qv-client-inputs", inputs, changed });
    this.post({ type: "qv-sandbox-state-sync", state: this.currentState() });
  }

  private syncGrants(): void {
    if (!this.ready) return;
    const permissions = new Set(this.filePermissions());
    const grants: Record<string, string> = {};
    for (const g of this.store.getSnapshot()?.device.grants ?? []) {
      if (g.window_id === this.windowId && permissions.has(g.permission)) grants[g.permission] = String((g as unknown as Record<string, unknown>).root_name ?? "");
    }
    const text = JSON.stringify(grants);
    if (text === this.previousGrants) return;
    this.previousGrants = text;
    this.post({ type: "qv-client-grants", grants });
  }

  isVisible(): boolean {
    return isWindowShown(this.store.getSnapshot(), this.windowId) && !this.session.isClientDormant();
  }

  private focused(): boolean {
    if (!this.isVisible() || !document.hasFocus()) return false;
    const windows = this.store.getSnapshot()?.shared.windows ?? [];
    const own = windows.find((w) => w.id === this.windowId);
    return !!own && !windows.some((w) => w.id !== own.id && w.desktop_id === own.desktop_id && !w.minimized && w.z > own.z);
  }

  private host: HTMLElement | null = null;
  private hostObserver: ResizeObserver | null = null;

  observeHost(element: HTMLElement | null): void {
    this.hostObserver?.disconnect();
    this.hostObserver = null;
    this.host = element;
    if (element && typeof ResizeObserver === "function") {
      this.hostObserver = new ResizeObserver(() => this.scheduleLifecycle());
      this.hostObserver.observe(element);
    }
    this.scheduleLifecycle();
  }

  sendLifecycle(phase: "ready" | "change" | "closing"): void {
    if (!this.ready) return;
    const visible = this.isVisible();
    const viewport = {
      width: this.host?.clientWidth ?? 0,
      height: this.host?.clientHeight ?? 0,
      coarse_pointer: typeof matchMedia === "function" ? matchMedia("(pointer: coarse)").matches : false,
    };
    const record = { visible, focused: this.focused(), viewport };
    const text = JSON.stringify(record);
    if (phase === "change" && text === this.lastLifecycle) return;
    this.lastLifecycle = text;
    if (!visible) this.hostServices.releaseWakeLock();
    this.post({ type: "qv-client-lifecycle", lifecycle: { ...record, phase } });
    for (const id of this.surfaces.keys()) this.updateSurfaceVisibility(id);
  }

  scheduleLifecycle(): void {
    if (this.lifecycleFrame !== null || this.stopped || this.stopping) return;
    this.lifecycleFrame = requestAnimationFrame(() => {
      this.lifecycleFrame = null;
      this.sendLifecycle("change");
    });
  }

  private liveness(): void {
    if (this.stopped || this.stopping) return;
    this.syncGrants();
    this.scheduleLifecycle();
    const shown = isWindowShown(this.store.getSnapshot(), this.windowId);
    if (shown === this.pingVisible && (this.ping !== null || !shown)) return;
    this.pingVisible = shown;
    this.sendLifecycle("change");
    if (!shown) {
      this.hostServices.releaseWakeLock();
      if (this.ping !== null) clearInterval(this.ping);
      this.ping = null;
      return;
    }
    this.lastPong = Date.now();
    this.lastTick = Date.now();
    if (this.ping !== null) clearInterval(this.ping);
    this.ping = setInterval(() => this.tick(), PING_INTERVAL_MS);
  }

  /** One liveness tick: a frame that has not answered for too long is stopped. */
  tick(now = Date.now()): void {
    if (this.stopped) return;
    const gap = now - this.lastTick;
    // A tick far behind its time: the page was suspended, and the frame's silence starts again. A tick
    // only somewhat late (a busy machine runs timers late) does not count its lateness, but the silence
    // before it still counts: late ticks alone never keep a frame that stopped answering alive.
    if (gap > UNRESPONSIVE_AFTER_MS) this.lastPong = now;
    else if (gap > SUSPEND_SLACK_MS) this.lastPong = Math.min(now, this.lastPong + (gap - PING_INTERVAL_MS));
    this.lastTick = now;
    if (now - this.lastPong > UNRESPONSIVE_AFTER_MS) {
      // a frame that stopped answering has nothing to flush: it goes at once
      this.ready = false;
      this.fail(buildError("SHELL_CLIENT_UNRESPONSIVE"));
      return;
    }
    this.post({ type: "qv-client-ping" });
  }

  // ---- actions ----

  action(name: string, event: unknown, item?: unknown, args?: unknown, scope?: RepeatScope | null, modifiers?: unknown): boolean {
    if (!(this.client.actions ?? []).includes(name) || !this.frame) return false;
    this.sync();
    const context: Record<string, unknown> = { event: event ?? null };
    if (item !== undefined) context.item = item;
    if (args !== undefined && args !== null) context.args = args;
    if (scope) {
      context.parent_item = scope.parent_item;
      context.key = scope.key;
      context.index = scope.index;
    }
    if (modifiers !== undefined) context.modifiers = modifiers;
    if (isUnderWindowControl(this.windowId)) {
      const requestId = "a" + this.requestCounter++;
      const waiting = new Promise<void>((resolve, reject) => this.actionReplies.set(requestId, { resolve, reject }));
      trackWindowControlCall(this.windowId, waiting).catch((e) => this.session.setNotice(toCoreError(e)));
      this.postAction({ type: "qv-client-action", name, context, requestId });
    } else {
      this.postAction({ type: "qv-client-action", name, context });
    }
    return true;
  }

  private postAction(message: PageToFrame, transfer: Transferable[] = []): void {
    if (this.ready) this.post(message, transfer);
    else this.heldActions.push({ message, transfer });
  }

  requestAction(name: string, event: unknown, transfer: Transferable[] = []): Promise<void> {
    if (!(this.client.actions ?? []).includes(name) || !this.frame) {
      return Promise.reject(buildError("SHELL_CLIENT_ACTION_FAILED", { reason: "앱 동작 " + name + "을 실행할 수 없습니다" }));
    }
    const requestId = "a" + this.requestCounter++;
    const waiting = new Promise<void>((resolve, reject) => this.actionReplies.set(requestId, { resolve, reject }));
    this.postAction({ type: "qv-client-action", name, context: { event }, requestId }, transfer);
    return waiting;
  }

  // ---- files dropped on the window ----

  fileDropReady(): boolean {
    return this.ready && !!this.frame && !this.stopped;
  }

  private dropNotice: CoreError | null = null;

  private clearDropNotice(): void {
    if (this.dropNotice) this.session.setNotice(null);
    this.dropNotice = null;
  }

  /** Files dropped on the window, checked against the definition's `file_drop` and handed to its action. */
  dropFiles(spec: FileDropSpec, dropped: DroppedItem[]): boolean {
    if (!this.fileDropReady()) return false;
    this.clearDropNotice();
    const refusal = checkDrop(spec, dropped);
    if (refusal) {
      this.dropNotice = refusal;
      this.session.setNotice(refusal);
      return false;
    }
    const files = dropped.map((d) => d.file).filter((f): f is File => !!f);
    if (files.length === 0) return false;
    const records = files.map((f) => this.fileRegistry.registerBrowserFile(f));
    void this.session.act?.("/file_drop", { cancelled: false, files: records });
    return true;
  }

  // ---- messages from other apps ----

  messageReady(): boolean {
    return this.ready && this.receiverReady && !this.stopped && !!this.frame;
  }

  /** Hands a message to the client's handler; the callback gets its result or error once. */
  sendMessage(message: unknown, callback: (result: unknown, error: unknown) => void): () => void {
    const requestId = "m" + this.requestCounter++;
    this.messageReplies.set(requestId, callback);
    this.post({ type: "qv-client-message", token: this.token, requestId, message });
    return () => void this.messageReplies.delete(requestId);
  }

  // ---- picking and saving for client actions ----

  private async runClientAction(name: unknown, event: unknown, scope?: RepeatScope | null): Promise<boolean> {
    if (typeof name !== "string") return false;
    return this.action(name, event, scope ? scope.item : undefined, undefined, scope ?? null);
  }

  async pick(spec: Record<string, unknown>, scope?: RepeatScope | null): Promise<boolean> {
    // a pick replaces the refusal of an earlier drop
    this.clearDropNotice();
    try {
      const accept = Array.isArray(spec.accept) ? spec.accept : [];
      const multiple = spec.multiple === true;
      let event: { cancelled: boolean; files: unknown[] };
      if (this.store.nativeFiles) {
        const reply = await this.store.call({ op: "files.pick", window_id: this.windowId, accept, multiple });
        for (const f of reply.files) this.fileRegistry.register(f, "core");
        event = { cancelled: reply.cancelled, files: reply.files };
      } else {
        const picked = await this.files.pick(accept as Array<{ mime?: string; extensions?: string[] }>, multiple);
        event = { cancelled: picked.cancelled, files: picked.files.map((f) => this.fileRegistry.registerBrowserFile(f)) };
      }
      return await this.runClientAction(spec.client, event, scope);
    } catch (e) {
      this.session.setNotice(toCoreError(e));
      return false;
    }
  }

  async save(spec: Record<string, unknown>, suggestedName: string, scope?: RepeatScope | null): Promise<boolean> {
    try {
      const mime = typeof spec.mime === "string" ? spec.mime : "application/octet-stream";
      let event: { cancelled: boolean; sink?: string };
      if (this.store.nativeFiles) {
        const reply = await this.store.call({ op: "export.begin", window_id: this.windowId, suggested_name: suggestedName, mime });
        event = reply.sink_id !== null ? { cancelled: reply.cancelled, sink: reply.sink_id } : { cancelled: reply.cancelled };
      } else {
        const saved = await this.files.save(suggestedName, mime);
        event = saved.cancelled ? { cancelled: true } : { cancelled: false, sink: saved.sink };
      }
      return await this.runClientAction(spec.client, event, scope);
    } catch (e) {
      this.session.setNotice(toCoreError(e));
      return false;
    }
  }

  // ---- surfaces and sharing ----

  surface(message: Record<string, unknown>): void {
    const id = textOr(message.id);
    const held = this.surfaces.get(id);
    if (message.phase === "attach") {
      this.surfaces.set(id, { message: { ...message }, sent: false, sentVisible: false });
      if (this.ready) this.sendSurface(id);
      return;
    }
    if (!held || held.message.generation !== message.generation) return;
    if (message.phase === "detach") {
      this.surfaces.delete(id);
      if (held.sent) this.post({ type: "qv-client-surface", phase: "detach", id, generation: message.generation });
    } else if (message.phase === "resize") {
      Object.assign(held.message, { css_width: message.css_width, css_height: message.css_height, dpr: message.dpr });
      if (held.sent) this.post({ type: "qv-client-surface", phase: "resize", id, generation: message.generation, css_width: message.css_width, css_height: message.css_height, dpr: message.dpr });
    } else if (message.phase === "visibility") {
      held.message.visible = message.visible;
      this.updateSurfaceVisibility(id);
    }
  }

  private sendSurface(id: string): void {
    const held = this.surfaces.get(id);
    if (!held || held.sent) return;
    held.sent = true;
    held.sentVisible = held.message.visible !== false && this.isVisible();
    // the page's canvas stays in the page: the frame draws on its own and sends pictures of it
    const { generation, css_width, css_height, dpr } = held.message;
    this.post({ type: "qv-client-surface", phase: "attach", id, generation, css_width, css_height, dpr, visible: held.sentVisible });
  }

  private updateSurfaceVisibility(id: string): void {
    const held = this.surfaces.get(id);
    if (!held || !held.sent) return;
    const visible = held.message.visible !== false && this.isVisible();
    if (visible === held.sentVisible) return;
    held.sentVisible = visible;
    this.post({ type: "qv-client-surface", phase: "visibility", id, generation: held.message.generation, visible });
  }

  async share(visual: boolean): Promise<{ text: string; image?: string }> {
    let image = "";
    const first = this.surfaces.keys().next();
    if (visual && !first.done && this.ready) {
      const requestId = "s" + this.requestCounter++;
      image = await new Promise<string>((resolve) => {
        const timer = setTimeout(() => {
          this.snapshots.delete(requestId);
          resolve("");
        }, 1000);
        this.snapshots.set(requestId, (value) => {
          clearTimeout(timer);
          resolve(value);
        });
        this.post({ type: "qv-client-snapshot", id: first.value, requestId });
      });
    }
    const picture = image || this.shareImage;
    return picture ? { text: this.shareText, image: picture } : { text: this.shareText };
  }

  // ---- closing ----

  private beginClosing(): void {
    this.hostServices.releaseWakeLock();
    if (this.ready && !this.closingNotified) {
      this.closingNotified = true;
      this.sendLifecycle("closing");
    }
  }

  flush(): Promise<boolean> {
    if (!this.frame || !this.ready) return Promise.resolve(true);
    const requestId = "f" + this.requestCounter++;
    return new Promise<boolean>((resolve) => {
      const timer = setTimeout(() => {
        this.flushes.delete(requestId);
        resolve(false);
      }, FLUSH_TIMEOUT_MS);
      this.flushes.set(requestId, (ok) => {
        clearTimeout(timer);
        resolve(ok);
      });
      this.post({ type: "qv-sandbox-flush", requestId });
    });
  }

  async prepareClose(): Promise<boolean> {
    const wasNotified = this.closingNotified;
    this.beginClosing();
    const flushed = await this.flush();
    const stored = await this.writes.then(
      () => true,
      () => false,
    );
    const ok = flushed && stored;
    if (!ok && this.closingNotified && !wasNotified) {
      this.closingNotified = false;
      this.lastLifecycle = "";
      this.sendLifecycle("change");
    }
    return ok;
  }

  stop(): Promise<void> {
    if (this.stopping) return this.stopping;
    this.stopping = this.dispose();
    return this.stopping;
  }

  private async dispose(): Promise<void> {
    const wasReady = this.ready;
    for (const f of this.flushes.values()) f(false);
    this.flushes.clear();
    if (this.ping !== null) clearInterval(this.ping);
    this.ping = null;
    this.session.setClientReady(false);
    notifyChange(this.store, this.windowId, true);
    const perStore = partOf(this.store, RUNTIMES).byWindow;
    if (perStore.get(this.windowId) === this) perStore.delete(this.windowId);
    for (const resolve of this.snapshots.values()) resolve("");
    this.snapshots.clear();
    this.messageReplies.clear();
    for (const waiting of this.actionReplies.values()) waiting.reject(buildError("SHELL_CLIENT_ACTION_FAILED", { reason: "클라이언트가 종료되었습니다" }));
    this.actionReplies.clear();
    // the frame is told it closes and flushes before it goes (a removed frame hears nothing); meanwhile its
    // last storage writes are still served
    this.beginClosing();
    if (wasReady) {
      await this.flush();
      await this.writes.catch(() => undefined);
    }
    this.stopped = true;
    this.hostServices.dispose();
    try {
      this.realtime?.stop();
      this.files.dispose();
    } catch (e) {
      this.session.setNotice(toCoreError(e));
    }
    if (this.store.nativeFiles || this.fileRegistry.hasCoreFiles()) {
      this.store.call({ op: "client.release", window_id: this.windowId }).catch((e) => this.session.setNotice(toCoreError(e)));
    }
    this.fileRegistry.clear();
    for (const undo of this.cleanups.splice(0)) undo();
    if (this.ping !== null) clearInterval(this.ping);
    this.ping = null;
    if (this.lifecycleFrame !== null) cancelAnimationFrame(this.lifecycleFrame);
    if (this.patchFrame !== null) cancelAnimationFrame(this.patchFrame);
    this.hostObserver?.disconnect();
    const frame = this.frame;
    this.frame = null;
    this.token = "";
    this.ready = false;
    this.heldActions = [];
    if (frame) {
      const parent = frame.parentElement;
      frame.remove();
      if (parent && parent === frameContainer && parent.childElementCount === 0) {
        parent.remove();
        frameContainer = null;
      }
    }
  }
}

const MESSAGE_TIMEOUT_MS = CLIENT_TIMEOUT_MS;

/** Delivers a message {request_id, text} to the client of another window and waits for its answer. */
export function sendMessageToClient(store: PageStore, windowId: string, message: { request_id: string; text: string }): Promise<unknown> {
  const snapshot = store.getSnapshot();
  const win = snapshot?.shared.windows.find((w) => w.id === windowId);
  const version = win ? snapshot?.shared.app_versions?.find((v) => v.app_id === win.app_id && v.version === win.app_version) : undefined;
  const app = (typeof version?.definition.name === "string" && version.definition.name) || win?.app_id || "앱";
  const serverUrl = linkServerUrl(snapshot?.link);
  const mode = linkMode(snapshot?.link);
  return new Promise((resolve, reject) => {
    const undo: Array<() => void> = [];
    let done = false;
    let first: ClientRuntimeHost | undefined;
    const finish = (error: CoreError | null, value?: unknown) => {
      if (done) return;
      done = true;
      for (const u of undo.splice(0)) u();
      if (error) reject(error);
      else resolve(value);
    };
    const closed = () => finish(buildError("SHELL_MESSAGE_RECEIVER_CLOSED", { app }));
    if (!win) return closed();
    const check = () => {
      const s = store.getSnapshot();
      if (!s?.shared.windows.some((w) => w.id === windowId) || linkServerUrl(s.link) !== serverUrl || linkMode(s.link) !== mode) closed();
    };
    undo.push(store.subscribe(check));
    let sent = false;
    const startTimer = setTimeout(() => {
      if (!sent) finish(buildError("SHELL_MESSAGE_RECEIVER_START_TIMEOUT", { app }));
    }, MESSAGE_TIMEOUT_MS);
    undo.push(() => clearTimeout(startTimer));
    const attempt = () => {
      if (done || sent) return;
      const host = clientRuntimeOf(store, windowId);
      if (first && host !== first) return closed();
      if (!host) return;
      first = host;
      if (host.stopped) return closed();
      if (!host.messageReady()) return;
      sent = true;
      const replyTimer = setTimeout(() => finish(buildError("SHELL_MESSAGE_RECEIVE_REPLY_TIMEOUT", { app })), MESSAGE_TIMEOUT_MS);
      undo.push(() => clearTimeout(replyTimer));
      undo.push(
        host.sendMessage(message, (result, error) => {
          if (error !== undefined && error !== null) {
            finish(isCoreError(error) ? error : buildError("SHELL_MESSAGE_RECEIVE_RESULT_INVALID", { app }));
            return;
          }
          const ok = isObject(result) && (result.status === "accepted" || (result.status === "not_ready" && typeof result.reason === "string"));
          finish(ok ? null : buildError("SHELL_MESSAGE_RECEIVE_RESULT_INVALID", { app }), result);
        }),
      );
    };
    undo.push(
      onClientRuntimeChange(store, (id, stopped) => {
        if (id !== windowId) return;
        if (stopped && first) return closed();
        attempt();
      }),
    );
    attempt();
  });
}

// ---- file drops ----

export interface FileDropSpec {
  accept?: Array<{ mime?: string; extensions?: string[] }>;
  multiple?: boolean;
}

export interface DroppedItem {
  directory?: boolean;
  file?: File;
}

function accepted(file: File, accept: NonNullable<FileDropSpec["accept"]>): boolean {
  if (accept.length === 0) return true;
  const type = file.type.toLowerCase();
  const name = file.name.toLowerCase();
  return accept.some((entry) => {
    const mime = (entry.mime ?? "").toLowerCase();
    if (type && mime && (type === mime || (mime.endsWith("/*") && type.startsWith(mime.slice(0, -1))))) return true;
    return (entry.extensions ?? []).some((ext) => name.endsWith("." + ext.replace(/^\./, "").toLowerCase()));
  });
}

/** The text naming what a drop target takes, for the refusal of a file it does not take. */
export function dropFormatsText(accept: NonNullable<FileDropSpec["accept"]>): string {
  if (accept.some((entry) => !entry.extensions || entry.extensions.length === 0)) return "이 앱이 받는";
  const all: string[] = [];
  for (const entry of accept) for (const ext of entry.extensions ?? []) {
    const shown = ext.replace(/^\./, "").toUpperCase();
    if (!all.includes(shown)) all.push(shown);
  }
  if (all.length >= 5) return all.slice(0, 4).join(", ") + " 등 " + all.length + "가지 형식의";
  return all.join(", ");
}

/** Why a drop is refused, in the order folder, count, size, type; null when it is taken. */
export function checkDrop(spec: FileDropSpec, dropped: DroppedItem[]): CoreError | null {
  if (dropped.some((d) => d.directory)) return buildError("SHELL_FILE_DROP_DIRECTORY_REJECTED");
  const files = dropped.map((d) => d.file).filter((f): f is File => !!f);
  if (files.length > 1 && spec.multiple !== true) return buildError("SHELL_FILE_DROP_MULTIPLE_REJECTED");
  const big = files.find((f) => f.size > FILE_LIMIT_BYTES);
  if (big) return buildError("SHELL_FILE_DROP_TOO_LARGE", { name: big.name, limit: FILE_LIMIT_TEXT });
  const accept = Array.isArray(spec.accept) ? spec.accept : [];
  const refused = files.find((f) => !accepted(f, accept));
  if (refused) return buildError("SHELL_FILE_DROP_TYPE_REJECTED", { name: refused.name, formats: dropFormatsText(accept) });
  return null;
}

export function clientFileDropReady(store: PageStore, windowId: string): boolean {
  return clientRuntimeOf(store, windowId)?.fileDropReady() ?? false;
}

export function dropFilesOnClient(store: PageStore, windowId: string, spec: FileDropSpec, dropped: DroppedItem[]): boolean {
  return clientRuntimeOf(store, windowId)?.dropFiles(spec, dropped) ?? false;
}
