// The data session of one app window: it attaches the window to the core's data runtime, holds the latest
// value of every binding, runs actions and keeps the window's one notice line.
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { queueClientChat, resetClientChats, SESSION_BASE, setClientActionRunner } from "./chatState";
import { registerWindowInputSettler, saveWindowsThenRun } from "./closing";
import { CLIENT_OUTPUT_LIMIT_BYTES, NOTICE_RETRY_HOLD_MS } from "./constants";
import { buildError, toCoreError, type CoreError } from "./errors";
import { newMediaCache, PlaybackCache, raiseMediaGeneration, type MediaCache, type Playback } from "./mediaCache";
import { shareValue } from "./merge";
import { rescope, scopeForAction, scopeHasLocator, type RepeatScope } from "./actionScope";
import { WindowNotice, type NoticeProblem } from "./windowNotice";
import { HostFeaturesProvider } from "./hostFeatures";
import { trackWindowControlCall } from "./windowControl";
import type { PageStore } from "./store";
import { isObject, type AppDefinition, type JsonObject, type RequestOf, type StateSnapshot } from "./types";

/** Where the page shows the pictures a client draws on one of its surfaces. */
export interface SurfaceTarget {
  show(picture: ImageBitmap): void;
}

export type BindingValue =
  | { status: "ready"; value: unknown }
  | { status: "loading" }
  | { status: "failed"; message: string; id?: string; retry?: string[]; details?: string[] }
  | { status: "login_required"; permission?: string };

export const LOADING: BindingValue = Object.freeze({ status: "loading" }) as BindingValue;

export type { RepeatLocator, RepeatScope } from "./actionScope";

export type BindingKind = "literal" | "state" | "client" | "expr" | "message" | "message_item" | "item" | "parent_item";

const SINGLE_KEY_KINDS = new Set(["state", "client", "expr", "message", "item", "parent_item"]);

/** What a value slot as written is: a literal, or a reference of one kind with its key or path. */
export function classifyBinding(slot: unknown): { kind: BindingKind; key?: string } {
  if (!isObject(slot)) return { kind: "literal" };
  const keys = Object.keys(slot);
  if (keys.length !== 1) return { kind: "literal" };
  const [name] = keys;
  const inner = slot[name];
  if (name === "message" && isObject(inner)) {
    const innerKeys = Object.keys(inner);
    if (innerKeys.length === 1 && innerKeys[0] === "item" && typeof inner.item === "string") {
      return { kind: "message_item", key: inner.item };
    }
  }
  if (SINGLE_KEY_KINDS.has(name) && typeof inner === "string") return { kind: name as BindingKind, key: inner };
  return { kind: "literal" };
}

/** The value at a dot path of an item; null as soon as a step is not an object or the end is missing. */
export function readItemPath(item: unknown, path: string): unknown {
  let current: unknown = item;
  for (const step of path.split(".")) {
    if (!isObject(current)) return null;
    if (!Object.prototype.hasOwnProperty.call(current, step)) return null;
    current = current[step];
  }
  return current === undefined ? null : current;
}

function localeTables(definition: AppDefinition, windowState: JsonObject) {
  const locale = isObject(definition.locale) ? definition.locale : null;
  const stateKey = locale && typeof locale.state === "string" ? locale.state : null;
  const initialState = isObject(definition.state) ? definition.state : {};
  const initial = stateKey && typeof initialState[stateKey] === "string" ? (initialState[stateKey] as string) : null;
  const current = stateKey && typeof windowState[stateKey] === "string" ? (windowState[stateKey] as string) : initial;
  const messages = isObject(definition.messages) ? definition.messages : {};
  const table = (name: string | null) => (name && isObject(messages[name]) ? (messages[name] as Record<string, unknown>) : null);
  return { current, initial, tables: [table(current), table(initial)] };
}

function translate(definition: AppDefinition, windowState: JsonObject, key: string): { text: string | null; locale: string } {
  const { current, initial, tables } = localeTables(definition, windowState);
  for (const table of tables) {
    if (table && typeof table[key] === "string") return { text: table[key] as string, locale: current ?? initial ?? "알 수 없음" };
  }
  return { text: null, locale: current ?? initial ?? "알 수 없음" };
}

function failedWith(error: CoreError, details: string[]): BindingValue {
  return { status: "failed", message: error.message, id: error.id, retry: [], details };
}

export interface BindingInputs {
  pointer: string;
  slot: unknown;
  definition: AppDefinition;
  windowState: JsonObject;
  scope: RepeatScope | null;
  getValue: (key: string) => BindingValue;
}

/** The value of one slot in a window; literals and scope reads are resolved here, the rest comes from the core. */
export function resolveBinding(p: BindingInputs): BindingValue {
  const { kind, key } = classifyBinding(p.slot);
  switch (kind) {
    case "literal":
      return { status: "ready", value: p.slot };
    case "state":
      return { status: "ready", value: Object.prototype.hasOwnProperty.call(p.windowState, key!) ? p.windowState[key!] : null };
    case "client":
      return p.getValue("@client/" + key);
    case "expr":
      return p.getValue(p.pointer);
    case "item":
      return { status: "ready", value: readItemPath(p.scope?.item, key!) };
    case "parent_item":
      return { status: "ready", value: readItemPath(p.scope?.parent_item, key!) };
    case "message": {
      const found = translate(p.definition, p.windowState, key!);
      if (found.text !== null) return { status: "ready", value: found.text };
      return failedWith(buildError("SHELL_MESSAGE_KEY_NOT_FOUND", { locale: found.locale, key: key! }), [
        "pointer: " + p.pointer,
        "item_path: 고정 키",
        "key: " + key,
        "locale: " + found.locale,
      ]);
    }
    case "message_item": {
      const itemKey = readItemPath(p.scope?.item, key!);
      const { current, initial } = localeTables(p.definition, p.windowState);
      const locale = current ?? initial ?? "알 수 없음";
      const details = [
        "pointer: " + p.pointer,
        "item_path: " + key,
        "item_key: " + (p.scope?.key === undefined ? "없음" : String(p.scope.key)),
        "locale: " + locale,
      ];
      if (itemKey === null) return failedWith(buildError("SHELL_MESSAGE_ITEM_KEY_MISSING", { path: key! }), [...details, "key: 없음"]);
      if (typeof itemKey !== "string") {
        return failedWith(buildError("SHELL_MESSAGE_ITEM_KEY_NOT_STRING", { path: key! }), [...details, "key: " + JSON.stringify(itemKey)]);
      }
      const found = translate(p.definition, p.windowState, itemKey);
      if (found.text !== null) return { status: "ready", value: found.text };
      return failedWith(buildError("SHELL_MESSAGE_KEY_NOT_FOUND", { locale: found.locale, key: itemKey }), [...details, "key: " + itemKey]);
    }
  }
}

/** The object a pointer names inside a definition, or undefined. */
export function atPointer(root: unknown, pointer: string): unknown {
  if (pointer === "") return root;
  let current: unknown = root;
  for (const raw of pointer.split("/").slice(1)) {
    const step = raw.replace(/~1/g, "/").replace(/~0/g, "~");
    if (Array.isArray(current)) current = current[Number(step)];
    else if (isObject(current)) current = current[step];
    else return undefined;
  }
  return current;
}

/** The data an action reads afresh: the window state and the values the core computed. */
export interface FreshData {
  state: JsonObject;
  getValue: (key: string) => BindingValue;
}

/** Whether a page-side action reads a slot that only the core computes or holds (a state or expression binding). */
function readsComputedSlot(action: unknown, single: unknown): boolean {
  if (!isObject(single)) return false;
  let slot: unknown = undefined;
  if (single.copy_text !== undefined) slot = single.copy_text;
  else if (single.open_url !== undefined && !Array.isArray(action)) slot = single.open_url;
  else if (isObject(single.save_file)) slot = single.save_file.suggested_name;
  const kind = classifyBinding(slot).kind;
  return kind === "state" || kind === "expr";
}

const queues = new WeakMap<PageStore, Map<string, Promise<unknown>>>();

/** Attach and detach steps of one window run one after another, each after the previous one settled. */
function enqueue(store: PageStore, windowId: string, step: () => Promise<unknown>): Promise<unknown> {
  let perStore = queues.get(store);
  if (!perStore) queues.set(store, (perStore = new Map()));
  const previous = perStore.get(windowId) ?? Promise.resolve();
  const next = previous.catch(() => undefined).then(step);
  perStore.set(windowId, next.catch(() => undefined));
  return next;
}

export interface ActOptions {
  input?: boolean;
}

/** The page's side of a window's client code, as the session drives it. */
export interface ClientRuntime {
  start(): void;
  stop(): Promise<void>;
  sync(): void;
  action(name: string, event: unknown, item?: unknown, args?: unknown, scope?: RepeatScope | null, modifiers?: unknown): boolean;
  observeHost(element: HTMLElement | null): void;
  share(visual: boolean): Promise<{ text: string; image?: string }>;
  requestAction?(name: string, event: unknown, transfer?: Transferable[]): Promise<unknown>;
  pick(spec: Record<string, unknown>, scope?: RepeatScope | null): Promise<boolean>;
  save(spec: Record<string, unknown>, suggestedName: string, scope?: RepeatScope | null): Promise<boolean>;
  surface?(message: Record<string, unknown>): void;
}

/** A canvas whose drawing control went to the client code. */
export interface SurfaceRecord {
  id: string;
  generation: number;
  canvas: unknown;
  css_width: number;
  css_height: number;
  dpr: number;
  visible: boolean;
}

export type ClientRuntimeFactory = (session: WindowDataSession) => ClientRuntime;

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** The link pictures and playbacks come through: mode and server while connected, else none. */
export function linkKeyOf(s: StateSnapshot | null): string | null {
  const link = s?.link;
  return link?.state === "connected" ? (link.mode ?? "") + ":" + (link.server_url ?? "") : null;
}

/** Whether a window is shown on the active desktop, not minimised and not under a maximised window. */
export function isWindowUncovered(s: StateSnapshot | null, windowId: string): boolean {
  if (!s) return false;
  const workspace = s.device.active_workspace_id;
  const w = s.shared.windows.find((x) => x.id === windowId);
  if (!w || w.minimized || !workspace) return false;
  if (s.device.active_desktop_ids?.[workspace] !== w.desktop_id) return false;
  return !s.shared.windows.some((o) => o.id !== w.id && o.desktop_id === w.desktop_id && !o.minimized && o.maximized && o.z > w.z);
}

/** A files permission's default folder as last prepared: the core's result, or the failure of asking. */
export type DefaultFolderStatus = JsonObject | { status: "failed"; error: CoreError };

/**
 * The default-folder status of each files permission of a window. A "ready" result removes the entry, so an
 * absent entry means ready or not prepared yet.
 */
export class DefaultFolderStore {
  private readonly entries = new Map<string, DefaultFolderStatus>();
  private readonly listeners = new Map<string, Set<() => void>>();

  get(permission: string): DefaultFolderStatus | undefined {
    return this.entries.get(permission);
  }

  set(permission: string, status: DefaultFolderStatus): void {
    if (status.status === "ready") this.entries.delete(permission);
    else this.entries.set(permission, status);
    for (const l of [...(this.listeners.get(permission) ?? [])]) l();
  }

  subscribe(permission: string, listener: () => void): () => void {
    let set = this.listeners.get(permission);
    if (!set) this.listeners.set(permission, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) this.listeners.delete(permission);
    };
  }
}

/** A source that failed but still shows its earlier result, or an optional request that failed: the window
 * notice tells of it while the blocks keep showing what they have. */
export function hasSoftSourceFailure(definition: AppDefinition, name: string, state: unknown): boolean {
  if (!isObject(state) || state.state !== "failed") return false;
  return state.has_value === true || isOptionalRequest(definition, name);
}

function isOptionalRequest(definition: AppDefinition, name: string): boolean {
  const declared = isObject(definition.sources) ? definition.sources[name] : undefined;
  return isObject(declared) && declared.kind === "request" && declared.optional === true;
}

export class WindowDataSession {
  readonly defaultFolders = new DefaultFolderStore();
  readonly values = new Map<string, BindingValue>();
  sources: Record<string, unknown> = {};
  /** The source states the notice area tells of: soft failures stay until a retry settled or the source recovered. */
  noticeSources: Record<string, unknown> = {};
  private sourceRetrySequence = 0;
  private noticeRetrying = false;
  private noticeRetryPending = false;
  private noticeRetryDeadline = 0;
  private noticeRetrySources: string[] = [];
  private noticeRetryTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly sourceListeners = new Set<() => void>();
  /** The window's notice line, its status line, the last action failure and the dialog slot that shows them. */
  private readonly noticeLine = new WindowNotice();
  active = false;
  attached = false;
  initialized = false;
  private mounts = 0;
  private pending: unknown[] = [];
  private ready: Promise<unknown> = Promise.resolve();
  private readonly valueListeners = new Map<string, Set<() => void>>();
  private readonly inputSettlers = new Set<() => Promise<boolean> | boolean>();
  private inputSequence = 0;
  // client code
  clientRuntime: ClientRuntime | null = null;
  private clientReady = false;
  private clientFailed: CoreError | null = null;
  private clientGeneration = 0;
  private restarting = false;
  private clientDormant = false;
  private clientHost: HTMLElement | null = null;
  private shareSequence = 0;
  private readonly clientListeners = new Set<() => void>();
  private readonly shareListeners = new Set<() => void>();
  // parts of the block tree that are not shown
  private readonly dormantPointers = new Set<string>();
  private readonly dormantInstances = new Map<string, Map<unknown, boolean>>();
  private dormantScheduled = false;
  private readonly dormantListeners = new Set<() => void>();
  // drawing surfaces handed to the client code
  private readonly surfaces = new Map<string, SurfaceRecord>();
  private surfaceGeneration = 0;
  // pictures and playbacks of the window's media blocks; dropped on unmount and after the link came back
  readonly mediaCache: MediaCache = newMediaCache();
  private readonly playbacks: PlaybackCache;

  constructor(
    readonly store: PageStore,
    readonly windowId: string,
    readonly definition: AppDefinition,
    private readonly clientFactory: ClientRuntimeFactory | null = null,
  ) {
    this.playbacks = new PlaybackCache(this.store.call, windowId);
    this.publishClientDefaults();
    // client chats run their client actions through the window's client code
    if (this.hasClient()) setClientActionRunner(this, (name, payload, transfer) => this.requestClientAction(name, payload, transfer));
  }

  /** A client action whose completion the caller awaits. */
  requestClientAction(name: string, event: unknown, transfer: Transferable[] = []): Promise<unknown> {
    const runtime = this.clientRuntime;
    if (!runtime?.requestAction) return Promise.reject(buildError("SHELL_CLIENT_ACTION_FAILED", { reason: "클라이언트 실행이 준비되지 않았습니다" }));
    return runtime.requestAction(name, event, transfer);
  }

  hasClient(): boolean {
    return isObject(this.definition.client);
  }

  private clientOutputs(): Record<string, unknown> {
    const client = this.definition.client;
    return isObject(client) && isObject(client.outputs) ? client.outputs : {};
  }

  private setValue(key: string, value: BindingValue): void {
    this.values.set(key, value);
    for (const listener of [...(this.valueListeners.get(key) ?? [])]) listener();
  }

  private publishClientDefaults(): void {
    for (const [name, output] of Object.entries(this.clientOutputs())) {
      const value = isObject(output) && output.default !== undefined ? output.default : null;
      this.setValue("@client/" + name, { status: "ready", value });
    }
  }

  /** Output values published by the client code: declared names only, each at most 1 MiB of JSON. */
  publishClient(patch: Record<string, unknown>): void {
    const outputs = this.clientOutputs();
    for (const [name, value] of Object.entries(patch)) {
      if (!Object.prototype.hasOwnProperty.call(outputs, name)) continue;
      let text: string | undefined;
      try {
        text = JSON.stringify(value);
      } catch {
        text = undefined;
      }
      if (text === undefined) {
        this.setNotice(buildError("SHELL_CLIENT_OUTPUT_SERIALIZE_FAILED", { name }));
        continue;
      }
      if (utf8Length(text) > CLIENT_OUTPUT_LIMIT_BYTES) {
        this.setNotice(buildError("SHELL_CLIENT_OUTPUT_TOO_LARGE", { name, limit: "1MB" }));
        continue;
      }
      const key = "@client/" + name;
      const held = this.values.get(key);
      if (held?.status === "ready" && JSON.stringify(held.value) === text) continue;
      const parsed = JSON.parse(text) as unknown;
      this.setValue(key, { status: "ready", value: shareValue(held?.status === "ready" ? held.value : undefined, parsed) });
    }
  }

  private clientChannels(): string[] {
    const client = this.definition.client;
    return isObject(client) && Array.isArray(client.channels) ? client.channels.filter((c): c is string => typeof c === "string") : [];
  }

  /** An envelope the client code published on one of its declared chat channels; others are ignored. */
  publishClientChat(channel: string, envelope: unknown): void {
    if (!this.clientChannels().includes(channel) || !isObject(envelope)) return;
    queueClientChat(this, channel, envelope);
  }

  getClientReady(): boolean {
    return !this.hasClient() || this.clientReady;
  }
  getClientFailed(): CoreError | null {
    return this.clientFailed;
  }
  getClientGeneration(): number {
    return this.clientGeneration;
  }
  subscribeClient(listener: () => void): () => void {
    this.clientListeners.add(listener);
    return () => void this.clientListeners.delete(listener);
  }
  private notifyClient(): void {
    for (const l of [...this.clientListeners]) l();
  }
  setClientReady(ready: boolean): void {
    if (this.clientReady === ready) return;
    this.clientReady = ready;
    this.notifyClient();
  }
  failClient(error: CoreError): void {
    this.clientFailed = error;
    this.clientReady = false;
    this.setNotice(error);
    this.notifyClient();
  }
  isClientDormant(): boolean {
    return this.clientDormant;
  }
  setClientDormant(dormant: boolean): void {
    this.clientDormant = dormant;
    this.clientRuntime?.sync();
  }
  getClientHost(): HTMLElement | null {
    return this.clientHost;
  }
  setClientHost(element: HTMLElement | null): void {
    this.clientHost = element;
    this.clientRuntime?.observeHost(element);
  }
  syncClient(): void {
    this.clientRuntime?.sync();
  }
  notifyClientShare(): void {
    this.shareSequence += 1;
    for (const l of [...this.shareListeners]) l();
  }
  subscribeClientShare(listener: () => void): () => void {
    this.shareListeners.add(listener);
    return () => void this.shareListeners.delete(listener);
  }
  getClientShareSequence(): number {
    return this.shareSequence;
  }

  private startClient(): void {
    if (!this.hasClient() || !this.clientFactory || this.clientRuntime || !this.active) return;
    const runtime = this.clientFactory(this);
    this.clientRuntime = runtime;
    runtime.start();
  }

  /** The notice's restart: the old client is stopped once the window's work is saved, then a new one starts. */
  async restartClient(): Promise<void> {
    if (this.restarting || !this.hasClient()) return;
    this.restarting = true;
    try {
      const outcome = await saveWindowsThenRun(this.store, [this.windowId], async () => {
        const old = this.clientRuntime;
        this.clientRuntime = null;
        await old?.stop();
        if (!this.active) return;
        resetClientChats(this, this.clientChannels());
        this.surfaces.clear();
        this.clientFailed = null;
        this.clientReady = false;
        this.setNotice(null);
        this.publishClientDefaults();
        this.clientGeneration += 1;
        this.startClient();
        this.notifyClient();
      });
      if (!outcome.ok) this.setNotice(buildError("SHELL_CLIENT_RESTART_UNSAVED"));
    } catch (error) {
      this.setNotice(toCoreError(error));
    } finally {
      this.restarting = false;
    }
  }

  getValue(key: string): BindingValue {
    return this.values.get(key) ?? LOADING;
  }

  subscribeValue(key: string, listener: () => void): () => void {
    let set = this.valueListeners.get(key);
    if (!set) this.valueListeners.set(key, (set = new Set()));
    set.add(listener);
    return () => {
      set!.delete(listener);
      if (set!.size === 0) this.valueListeners.delete(key);
    };
  }

  /** Applies one view from the core: unchanged values keep their identity and wake nobody. */
  mergeView(view: unknown): void {
    if (!isObject(view)) return;
    const values = isObject(view.values) ? view.values : {};
    for (const [key, incoming] of Object.entries(values)) {
      const held = this.values.get(key);
      const next = shareValue(held, incoming) as BindingValue;
      if (next !== held) {
        this.values.set(key, next);
        for (const listener of [...(this.valueListeners.get(key) ?? [])]) listener();
      }
    }
    if (isObject(view.sources) || isObject(view.source_meta)) {
      const incoming = isObject(view.sources) ? view.sources : {};
      this.sources = { ...this.sources, ...incoming };
      const shown = { ...this.noticeSources };
      for (const [name, state] of Object.entries(incoming)) {
        const old = shown[name];
        const next = isObject(state) ? state : {};
        const reloading = next.state === "loading" && (next.has_value === true || isOptionalRequest(this.definition, name));
        if (hasSoftSourceFailure(this.definition, name, old) && reloading) continue;
        if (this.noticeRetrying && this.isRetried(name) && next.state === "ready") continue;
        shown[name] = state;
      }
      this.noticeSources = shown;
      this.settleNoticeRetry();
      this.notifySources();
    }
    this.clientRuntime?.sync();
  }

  mount(): () => void {
    const mount = ++this.mounts;
    this.active = true;
    this.initialized = false;
    this.pending = [];
    const offSettler = registerWindowInputSettler(this.windowId, () => this.settleInput());
    // files may have changed while the page was away: its file and folder sources are read again
    const diskSources = Object.entries(isObject(this.definition.sources) ? this.definition.sources : {})
      .filter(([, source]) => isObject(source) && (source.kind === "file" || source.kind === "folder"))
      .map(([name]) => name);
    const onFocus = () => void this.refresh(diskSources, false);
    if (diskSources.length && typeof window !== "undefined") window.addEventListener("focus", onFocus);
    const offEvents = this.store.subscribeEvents((event) => {
      if (event.event !== "data.update" || event.window_id !== this.windowId) return;
      if (this.initialized) this.mergeView(event.view);
      else this.pending.push(event.view);
    });
    this.ready = enqueue(this.store, this.windowId, async () => {
      if (!this.active || mount !== this.mounts) return;
      try {
        await this.prepareDefaultFolders();
        if (!this.active || mount !== this.mounts) return;
        const reply = await this.store.call({ op: "data.attach", window_id: this.windowId, dormant: this.getDormantPointers() });
        if (!this.active || mount !== this.mounts) return;
        this.attached = true;
        this.mergeView(reply.view);
        this.initialized = true;
        const queued = this.pending;
        this.pending = [];
        for (const view of queued) this.mergeView(view);
        this.startClient();
        for (const id of this.surfaces.keys()) this.forwardSurface(id, "attach");
      } catch (error) {
        if (this.active && mount === this.mounts) this.setNotice(toCoreError(error));
      }
    });
    let lastState: unknown = undefined;
    let lastLink = linkKeyOf(this.store.getSnapshot());
    let reloadPending = false;
    const offState = this.store.subscribe(() => {
      const snapshot = this.store.getSnapshot();
      // the link connected again (to another server, or after being away): media load anew once the window is seen
      const link = linkKeyOf(snapshot);
      if (link !== null && link !== lastLink) reloadPending = true;
      lastLink = link;
      if (reloadPending && link !== null && isWindowUncovered(snapshot, this.windowId)) {
        reloadPending = false;
        this.reloadMedia();
      }
      const state = snapshot?.shared.windows.find((w) => w.id === this.windowId)?.state;
      if (state === lastState) return;
      lastState = state;
      this.clientRuntime?.sync();
    });
    return () => {
      this.active = false;
      this.attached = false;
      this.stopNoticeRetry();
      this.noticeLine.dispose();
      offSettler();
      if (typeof window !== "undefined") window.removeEventListener("focus", onFocus);
      offEvents();
      offState();
      this.mediaCache.entries.clear();
      this.playbacks.closeAll();
      const runtime = this.clientRuntime;
      this.clientRuntime = null;
      void runtime?.stop();
      void enqueue(this.store, this.windowId, () => this.store.call({ op: "data.detach", window_id: this.windowId })).catch(() => undefined);
    };
  }

  /** Asks the core to set up the default folder of every files permission that names one (a consent given before grants it). */
  private async prepareDefaultFolders(): Promise<void> {
    const permissions = (this.definition.permissions ?? []).filter((p) => p.module === "files" && typeof p.default_folder === "string" && typeof p.id === "string");
    await Promise.all(
      permissions.map(async (p) => {
        const permission = p.id as string;
        try {
          const reply = await this.store.call({ op: "files.prepare_default_folder", window_id: this.windowId, permission });
          const result: unknown = reply.result;
          if (!isObject(result) || typeof result.status !== "string") throw buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "files.prepare_default_folder: result" });
          this.defaultFolders.set(permission, result as JsonObject);
        } catch (error) {
          this.defaultFolders.set(permission, { status: "failed", error: toCoreError(error) });
        }
      }),
    );
  }

  // media
  private reloadMedia(): void {
    this.mediaCache.entries.clear();
    this.playbacks.closeAll();
    raiseMediaGeneration(this.mediaCache);
    if (this.initialized && this.hasClient() && (this.clientFailed !== null || this.clientRuntime === null)) void this.restartClient();
  }

  getMediaGeneration(): number {
    return this.mediaCache.generation;
  }

  subscribeMedia(listener: () => void): () => void {
    this.mediaCache.listeners.add(listener);
    return () => void this.mediaCache.listeners.delete(listener);
  }

  /** A playback handle shared by every user of the same reference and options; `release` when done. */
  acquirePlayback(media: unknown, options: unknown = null): { request: Promise<Playback>; release: () => void } {
    return this.playbacks.acquire(media, options);
  }

  // dormancy: the core leaves the bindings and sources of parts that are not shown alone
  getDormantPointers(): string[] {
    return [...this.dormantPointers].sort();
  }

  /** Marks one pointer shown or not; a burst of changes reaches the core as one report. */
  setDormant(pointer: string, dormant: boolean): void {
    if (this.dormantPointers.has(pointer) === dormant) return;
    if (dormant) this.dormantPointers.add(pointer);
    else this.dormantPointers.delete(pointer);
    for (const l of [...this.dormantListeners]) l();
    if (!this.active || this.dormantScheduled) return;
    this.dormantScheduled = true;
    const mount = this.mounts;
    queueMicrotask(async () => {
      this.dormantScheduled = false;
      try {
        await this.ready;
        if (!this.active || mount !== this.mounts || !this.initialized) return;
        await this.store.call({ op: "data.dormant", window_id: this.windowId, dormant: this.getDormantPointers() });
      } catch (error) {
        if (this.active && mount === this.mounts) this.setNotice(toCoreError(error));
      }
    });
  }

  /** One repeat copy's flag for a pointer (null: the copy is gone); the pointer sleeps when every copy's does. */
  setInstanceDormant(pointer: string, instance: unknown, dormant: boolean | null): void {
    let flags = this.dormantInstances.get(pointer);
    if (!flags) this.dormantInstances.set(pointer, (flags = new Map()));
    if (dormant === null) flags.delete(instance);
    else flags.set(instance, dormant);
    const all = [...flags.values()].every(Boolean);
    if (flags.size === 0) this.dormantInstances.delete(pointer);
    this.setDormant(pointer, all);
  }

  /** Whether a pointer (or one of its ancestors) is dormant, or with an instance, flagged for that copy. */
  isDormant(pointer: string, instance?: unknown): boolean {
    const within = (p: string) => pointer === p || pointer.startsWith(p + "/");
    for (const p of this.dormantPointers) if (within(p)) return true;
    if (instance === undefined) return false;
    for (const [p, flags] of this.dormantInstances) if (within(p) && flags.get(instance) === true) return true;
    return false;
  }

  subscribeDormant(listener: () => void): () => void {
    this.dormantListeners.add(listener);
    return () => void this.dormantListeners.delete(listener);
  }

  // drawing surfaces
  /** A canvas handed to the client code under an id; an earlier surface of that id is detached first. */
  attachSurface(id: string, canvas: SurfaceTarget, cssWidth: number, cssHeight: number, dpr: number, visible: boolean): number {
    const held = this.surfaces.get(id);
    if (held) {
      this.surfaces.delete(id);
      this.clientRuntime?.surface?.({ phase: "detach", id, generation: held.generation });
    }
    const generation = ++this.surfaceGeneration;
    this.surfaces.set(id, { id, generation, canvas, css_width: cssWidth, css_height: cssHeight, dpr, visible });
    this.forwardSurface(id, "attach");
    return generation;
  }
  setSurfaceVisible(id: string, generation: number, visible: boolean): void {
    const held = this.surfaces.get(id);
    if (!held || held.generation !== generation) return;
    held.visible = visible;
    this.clientRuntime?.surface?.({ phase: "visibility", id, generation, visible });
  }
  resizeSurface(id: string, generation: number, cssWidth: number, cssHeight: number, dpr: number): void {
    const held = this.surfaces.get(id);
    if (!held || held.generation !== generation) return;
    Object.assign(held, { css_width: cssWidth, css_height: cssHeight, dpr });
    this.clientRuntime?.surface?.({ phase: "resize", id, generation, css_width: cssWidth, css_height: cssHeight, dpr });
  }
  detachSurface(id: string, generation: number): void {
    const held = this.surfaces.get(id);
    if (!held || held.generation !== generation) return;
    this.surfaces.delete(id);
    this.clientRuntime?.surface?.({ phase: "detach", id, generation });
  }
  private forwardSurface(id: string, phase: "attach"): void {
    const held = this.surfaces.get(id);
    if (!held || !this.clientRuntime?.surface) return;
    this.clientRuntime.surface({ phase, ...held });
  }

  // notice line
  /** Shows a problem (or clears the notice), ending a status line; `owner` names who may take it back. */
  setNotice(problem: NoticeProblem | null, owner?: string): void {
    this.noticeLine.set(problem, owner ?? null);
  }
  /** Shows an owner's problem unless another owner's notice is up; under a status line it shows when that ends. */
  setOwnedNotice(problem: NoticeProblem | null, owner: string): void {
    this.noticeLine.setOwned(problem, owner);
  }
  /** Clears the notice only while it still shows that very problem (and, when named, that owner's). */
  clearNoticeIf(problem: NoticeProblem, owner?: string): void {
    this.noticeLine.clearIf(problem, owner);
  }
  /** Shows a passing status line over the notice; the notice under it shows again when it ends. */
  setStatus(text: string): void {
    this.noticeLine.setStatus(text);
  }
  /** Ends the status line of that sequence, unless a newer one was set since. */
  clearStatus(sequence: number): void {
    this.noticeLine.clearStatus(sequence);
  }
  /** Whether the window holds a failure of the action at the pointer. */
  hasActionFailure(pointer: string): boolean {
    return this.noticeLine.hasActionFailure(pointer);
  }
  clearActionFailure(): void {
    this.noticeLine.clearActionFailure();
  }
  getNotice(): string | null {
    return this.noticeLine.getNotice();
  }
  getNoticeId(): string | null {
    return this.noticeLine.getNoticeId();
  }
  get noticeId(): string | null {
    return this.noticeLine.getNoticeId();
  }
  getNoticeRole(): "alert" | "status" {
    return this.noticeLine.getNoticeRole();
  }
  getNoticeRevision(): number {
    return this.noticeLine.getNoticeRevision();
  }
  getStatusSequence(): number {
    return this.noticeLine.getStatusSequence();
  }
  subscribeNotice(listener: () => void): () => void {
    return this.noticeLine.subscribe(listener);
  }
  setNoticeSlot(slot: HTMLElement | null): void {
    this.noticeLine.setSlot(slot);
  }
  getNoticeSlot(): HTMLElement | null {
    return this.noticeLine.getSlot();
  }
  subscribeNoticeSlot(listener: () => void): () => void {
    return this.noticeLine.subscribeSlot(listener);
  }

  // input settling: inputs that hold typed text hand it over before an action reads the state
  holdInput(settler: () => Promise<boolean> | boolean): () => void {
    this.inputSettlers.add(settler);
    return () => void this.inputSettlers.delete(settler);
  }

  async settleInput(): Promise<boolean> {
    let ok = true;
    await Promise.all(
      [...this.inputSettlers].map(async (settle) => {
        try {
          if ((await settle()) === false) ok = false;
        } catch {
          ok = false;
        }
      }),
    );
    const waiting = this.inputSequence > 0 ? this.store.reached(this.inputSequence) : null;
    if (waiting) await waiting;
    return ok;
  }

  private labelOf(pointer: string): string | null {
    const parent = atPointer(this.definition, pointer.slice(0, pointer.lastIndexOf("/")));
    if (!isObject(parent) || parent.label === undefined) return null;
    const value = this.localBinding(pointer.slice(0, pointer.lastIndexOf("/")) + "/label", parent.label, null);
    return typeof value === "string" && value !== "" ? value : null;
  }

  /** A slot resolved in the session (with the data an action read afresh, when given): its ready value, else null. */
  localBinding(pointer: string, slot: unknown, scope: RepeatScope | null, fresh?: FreshData | null): unknown {
    const resolved = this.resolveLocal(pointer, slot, scope, fresh ?? null);
    return resolved.status === "ready" ? resolved.value : null;
  }

  private resolveLocal(pointer: string, slot: unknown, scope: RepeatScope | null, fresh: FreshData | null): BindingValue {
    const win = fresh ? null : this.store.getSnapshot()?.shared.windows.find((w) => w.id === this.windowId);
    return resolveBinding({
      pointer,
      slot,
      scope,
      definition: this.definition,
      windowState: fresh ? fresh.state : (win?.state ?? {}),
      getValue: fresh ? fresh.getValue : (key) => this.getValue(key),
    });
  }

  /** The window's state and values as the core holds them now, for an action that must not act on stale data. */
  private async readFresh(): Promise<FreshData> {
    await this.ready;
    const reply = await this.store.call({ op: "data.read", window_id: this.windowId });
    const values = isObject(reply.view) && isObject(reply.view.values) ? (reply.view.values as Record<string, BindingValue>) : {};
    const state = isObject(reply.state) ? (reply.state as JsonObject) : (this.store.getSnapshot()?.shared.windows.find((w) => w.id === this.windowId)?.state ?? {});
    return { state, getValue: (key) => (Object.prototype.hasOwnProperty.call(values, key) ? values[key] : this.getValue(key)) };
  }

  /** Runs the action at a pointer; failures become the window notice and the result is false. */
  async act(pointer: string, event: unknown, item?: unknown, modifiers?: unknown, scope?: RepeatScope | null, options: ActOptions = {}): Promise<boolean> {
    const retried = this.noticeLine.beginAction(pointer);
    // while an agent acts on the window, its answer waits for this action too, also when it runs in the page
    const ok = await trackWindowControlCall(this.windowId, this.runAction(pointer, event, item, modifiers, scope ?? null, options));
    this.noticeLine.endAction(retried, ok);
    return ok;
  }

  private async runAction(pointer: string, event: unknown, item: unknown, modifiers: unknown, given: RepeatScope | null, options: ActOptions): Promise<boolean> {
    const label = this.labelOf(pointer);
    let scope = given;
    try {
      if (!options.input && !(await this.settleInput())) return false;
      const action = atPointer(this.definition, pointer);
      const single = Array.isArray(action) ? (action.length === 1 ? action[0] : null) : action;
      // a repeat row, or a slot the core computes, is read afresh so the action acts on the data as it is now
      let fresh: FreshData | null = null;
      if (!options.input && (scopeHasLocator(scope) || readsComputedSlot(action, single))) {
        fresh = await this.readFresh();
        if (scope) scope = rescope(scope, fresh, (p, slot, s, data) => this.resolveLocal(p, slot, s, data));
      }
      if (isObject(single) && typeof single.client === "string") {
        const runtime = this.clientRuntime;
        if (!runtime) return false;
        return runtime.action(single.client, event ?? null, scope ? scope.item : item, single.args, scope, modifiers);
      }
      if (isObject(single) && isObject(single.pick_files)) {
        return this.clientRuntime ? this.clientRuntime.pick(single.pick_files, scope) : false;
      }
      if (isObject(single) && isObject(single.save_file)) {
        if (!this.clientRuntime) return false;
        const name = this.localBinding(pointer + (Array.isArray(action) ? "/0" : "") + "/save_file/suggested_name", single.save_file.suggested_name, scope, fresh);
        return this.clientRuntime.save(single.save_file, typeof name === "string" ? name : "", scope);
      }
      if (isObject(single) && typeof single.open_url !== "undefined" && !Array.isArray(action)) {
        const url = this.localBinding(pointer + "/open_url", single.open_url, scope, fresh);
        if (typeof url !== "string") throw buildError("SHELL_OPEN_URL_NOT_TEXT");
        if (url === "") throw buildError("SHELL_OPEN_URL_EMPTY");
        await this.store.call({ op: "external.open", window_id: this.windowId, url: checkAppLink(url) });
        return true;
      }
      if (isObject(single) && single.copy_text !== undefined) {
        const text = this.localBinding(pointer + (Array.isArray(action) ? "/0" : "") + "/copy_text", single.copy_text, scope, fresh);
        if (typeof text !== "string") throw buildError("SHELL_COPY_TEXT_NOT_TEXT");
        if (text === "") {
          const empty = buildError("SHELL_COPY_TEXT_EMPTY").message;
          this.setStatus(label ? label + ": " + empty : empty);
          return false;
        }
        try {
          await navigator.clipboard.writeText(text);
        } catch (e) {
          throw buildError("SHELL_COPY_TEXT_WRITE_FAILED", { reason: e instanceof Error ? e.message : String(e) });
        }
        return true;
      }
      await this.ready;
      for (const one of Array.isArray(action) ? action : [action]) {
        if (isObject(one) && Array.isArray(one.refresh)) this.reopenSoftFailures(one.refresh.filter((n): n is string => typeof n === "string"));
      }
      const effectiveItem = scope ? scope.item : item;
      const request: RequestOf<"data.act"> = { op: "data.act", window_id: this.windowId, pointer, event: event ?? null };
      if (effectiveItem !== undefined) request.item = effectiveItem;
      if (modifiers !== undefined) request.modifiers = modifiers;
      const reply = await this.store.call(request);
      if (options.input) this.inputSequence = Math.max(this.inputSequence, reply.sequence);
      return true;
    } catch (error) {
      const problem = toCoreError(error);
      const shown = label ? { ...problem, message: label + ": " + problem.message } : problem;
      this.noticeLine.failAction(pointer, shown, options.input === true);
      return false;
    }
  }

  /** Asks for the next page of a paged source: whether one was started; a failure becomes the notice. */
  async more(source: string): Promise<boolean> {
    try {
      await this.ready;
      const reply = await this.store.call({ op: "data.more", window_id: this.windowId, source });
      return reply.started === true;
    } catch (error) {
      this.setNotice(toCoreError(error));
      return false;
    }
  }

  /** Reads sources again; with `retry` (the notice's "다시 받기") the notice of their soft failures stays at least
   * a short while and until the sources settled, then shows what they came to. */
  async refresh(names: string[], retry = true): Promise<void> {
    const retrying = retry && this.reopenSoftFailures(names);
    if (retrying) {
      this.noticeRetrySources = [...names];
      this.noticeRetryDeadline = Date.now() + NOTICE_RETRY_HOLD_MS;
      this.noticeRetryPending = true;
      this.noticeRetrying = true;
      this.armNoticeRetry(NOTICE_RETRY_HOLD_MS);
      this.notifySources();
    }
    try {
      await this.ready;
      await this.store.call({ op: "data.refresh", window_id: this.windowId, sources: names });
    } catch (error) {
      this.setNotice(toCoreError(error));
    } finally {
      if (retrying) {
        this.noticeRetryPending = false;
        this.settleNoticeRetry();
      }
    }
  }

  getNoticeSources(): Record<string, unknown> {
    return this.noticeSources;
  }
  getSourceRetrySequence(): number {
    return this.sourceRetrySequence;
  }
  getNoticeRetrying(): boolean {
    return this.noticeRetrying;
  }
  subscribeSources(listener: () => void): () => void {
    this.sourceListeners.add(listener);
    return () => void this.sourceListeners.delete(listener);
  }
  private notifySources(): void {
    for (const listener of [...this.sourceListeners]) listener();
  }

  /** A new try at sources whose soft failure the notice shows makes a dismissed notice come back. */
  private reopenSoftFailures(names: string[]): boolean {
    const failed = Object.entries(this.noticeSources).some(
      ([name, state]) => (names.length === 0 || names.includes(name)) && hasSoftSourceFailure(this.definition, name, state),
    );
    if (!failed) return false;
    this.sourceRetrySequence += 1;
    this.notifySources();
    return true;
  }

  private isRetried(name: string): boolean {
    return this.noticeRetrySources.length === 0 || this.noticeRetrySources.includes(name);
  }

  private armNoticeRetry(wait: number): void {
    if (this.noticeRetryTimer !== null) clearTimeout(this.noticeRetryTimer);
    this.noticeRetryTimer = setTimeout(() => {
      this.noticeRetryTimer = null;
      this.settleNoticeRetry();
    }, wait);
  }

  private stopNoticeRetry(): void {
    if (this.noticeRetryTimer !== null) clearTimeout(this.noticeRetryTimer);
    this.noticeRetryTimer = null;
    this.noticeRetrying = false;
    this.noticeRetryPending = false;
    this.noticeRetrySources = [];
  }

  private settleNoticeRetry(): void {
    if (!this.noticeRetrying) return;
    const wait = this.noticeRetryDeadline - Date.now();
    if (wait > 0) return this.armNoticeRetry(wait);
    const retried = this.noticeRetrySources.length ? this.noticeRetrySources : Object.keys(this.sources);
    if (this.noticeRetryPending || retried.some((name) => isObject(this.sources[name]) && this.sources[name].state === "loading")) return;
    const shown = { ...this.noticeSources };
    for (const name of retried) if (name in this.sources) shown[name] = this.sources[name];
    this.noticeSources = shown;
    this.noticeRetrying = false;
    this.notifySources();
  }
}

const PRIVATE_V4 = (a: number, b: number) =>
  a === 0 || a === 10 || a === 127 || (a === 100 && b >= 64 && b <= 127) || (a === 169 && b === 254) || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168);

function privateHost(host: string): boolean {
  if (host === "localhost" || host.endsWith(".localhost")) return true;
  const v4 = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(host);
  if (v4) return PRIVATE_V4(Number(v4[1]), Number(v4[2]));
  if (host.startsWith("[") && host.endsWith("]")) {
    const v6 = host.slice(1, -1).toLowerCase();
    if (v6 === "::" || v6 === "::1") return true;
    if (/^f[cd][0-9a-f]{0,2}:/.test(v6) || /^fe[89ab][0-9a-f]?:/.test(v6)) return true;
    const mapped = /^::ffff:(?:(\d+)\.(\d+)\.\d+\.\d+|([0-9a-f]{1,4}):[0-9a-f]{1,4})$/.exec(v6);
    if (mapped) {
      if (mapped[1] !== undefined) return PRIVATE_V4(Number(mapped[1]), Number(mapped[2]));
      const high = parseInt(mapped[3], 16);
      return PRIVATE_V4(high >> 8, high & 0xff);
    }
  }
  return false;
}

/** An app's outward link: absolute https to a public host; the normalised address. */
export function checkAppLink(text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw buildError("SHELL_APP_LINK_INVALID");
  }
  if (url.protocol !== "https:") throw buildError("SHELL_APP_LINK_NOT_HTTPS");
  const host = url.hostname.toLowerCase().replace(/\.+$/, "");
  if (privateHost(host)) throw buildError("SHELL_APP_LINK_PRIVATE_HOST");
  return url.href;
}

const SessionContext = createContext<WindowDataSession | null>(null);
const RepeatContext = createContext<RepeatScope | null>(null);

export function WindowDataProvider(p: { store: PageStore; windowId: string; definition: AppDefinition; clientFactory?: ClientRuntimeFactory; children: ReactNode }) {
  const factory = p.clientFactory ?? null;
  const session = useMemo(() => new WindowDataSession(p.store, p.windowId, p.definition, factory), [p.store, p.windowId, p.definition, factory]);
  useEffect(() => session.mount(), [session]);
  return (
    <SessionContext.Provider value={session}>
      <HostFeaturesProvider store={p.store}>{p.children}</HostFeaturesProvider>
    </SessionContext.Provider>
  );
}

export function RepeatScopeProvider(p: { scope: RepeatScope; children: ReactNode }) {
  return <RepeatContext.Provider value={p.scope}>{p.children}</RepeatContext.Provider>;
}

export function useRepeatScope(): RepeatScope | null {
  return useContext(RepeatContext);
}

const scopedViews = new WeakMap<WindowDataSession, WeakMap<RepeatScope, WindowDataSession>>();

/** The session as blocks inside a repeat row see it: an action given no scope runs in the row's (or, with an
 * item, in a scope of that item under the row); everything else is the session itself. */
function scopedView(session: WindowDataSession, scope: RepeatScope): WindowDataSession {
  let perSession = scopedViews.get(session);
  if (!perSession) scopedViews.set(session, (perSession = new WeakMap()));
  const held = perSession.get(scope);
  if (held) return held;
  const bound = new Map<PropertyKey, unknown>();
  const act: WindowDataSession["act"] = (pointer, event, item, modifiers, given, options) =>
    session.act(pointer, event, item, modifiers, given ?? scopeForAction(scope, item), options);
  const view = new Proxy(session, {
    get(target, property) {
      if (property === "act") return act;
      if (property === SESSION_BASE) return target;
      const value: unknown = Reflect.get(target, property, target);
      if (typeof value !== "function") return value;
      let method = bound.get(property);
      if (!method) bound.set(property, (method = (value as (...args: unknown[]) => unknown).bind(target)));
      return method;
    },
    set(target, property, value) {
      return Reflect.set(target, property, value, target);
    },
  });
  perSession.set(scope, view);
  return view;
}

function useSessionView(): WindowDataSession | null {
  const session = useContext(SessionContext);
  const scope = useContext(RepeatContext);
  return session && scope ? scopedView(session, scope) : session;
}

export function useWindowDataOptional(): WindowDataSession | null {
  return useSessionView();
}

export function useWindowData(): WindowDataSession {
  const session = useSessionView();
  if (!session) throw buildError("SHELL_WINDOW_DATA_CONTEXT_MISSING");
  return session;
}

const noSubscribe = () => () => undefined;

/**
 * The default-folder status of a files permission of this window, kept up to date; undefined while it is
 * ready or not prepared, and always without a permission or a window session.
 */
export function useDefaultFolderStatus(permission: string | null | undefined): DefaultFolderStatus | undefined {
  const session = useContext(SessionContext);
  const store = permission && session ? session.defaultFolders : null;
  const subscribe = useMemo(() => (store && permission ? (listener: () => void) => store.subscribe(permission, listener) : noSubscribe), [store, permission]);
  return useSyncExternalStore(subscribe, () => (store && permission ? store.get(permission) : undefined));
}

/** True when the definition declares the files permission with a default folder. */
export function declaresDefaultFolder(definition: AppDefinition, permission: string): boolean {
  return (definition.permissions ?? []).some((p) => p.module === "files" && p.id === permission && typeof p.default_folder === "string");
}

/**
 * Reports whether parts of the block tree are shown: inside a repeat per copy, otherwise per pointer; a
 * part that goes away counts as not shown.
 */
export function useDormantParts(parts: ReadonlyArray<readonly [pointer: string, dormant: boolean]>): void {
  const session = useContext(SessionContext);
  const instance = useRepeatScope()?.instance;
  const key = JSON.stringify(parts);
  useLayoutEffect(() => {
    if (!session) return;
    const list = JSON.parse(key) as Array<[string, boolean]>;
    for (const [pointer, dormant] of list) {
      if (instance !== undefined) session.setInstanceDormant(pointer, instance, dormant);
      else session.setDormant(pointer, dormant);
    }
    return () => {
      for (const [pointer] of list) {
        if (instance !== undefined) session.setInstanceDormant(pointer, instance, null);
        else session.setDormant(pointer, true);
      }
    };
  }, [session, key, instance]);
}

export function useDormant(pointer: string, dormant: boolean): void {
  useDormantParts([[pointer, dormant]]);
}

/** The value of one slot; re-renders when its core value, the window state or the locale changes. */
export function useBinding(pointer: string, slot: unknown): BindingValue {
  const session = useContext(SessionContext);
  if (!session) throw buildError("SHELL_CLIENT_BINDING_DATA_CONTEXT_MISSING");
  const scope = useRepeatScope();
  const { kind, key } = classifyBinding(slot);
  const valueKey = kind === "expr" ? pointer : kind === "client" ? "@client/" + key : null;
  const held = useSyncExternalStore(
    valueKey ? (l) => session.subscribeValue(valueKey, l) : noSubscribe,
    () => (valueKey ? session.getValue(valueKey) : LOADING),
  );
  const needsState = kind === "state" || kind === "message" || kind === "message_item";
  const windowState = useSyncExternalStore(
    needsState ? (l) => session.store.subscribe(l) : noSubscribe,
    () => (needsState ? session.store.getSnapshot()?.shared.windows.find((w) => w.id === session.windowId)?.state : undefined),
  );
  return useMemo(
    () =>
      resolveBinding({
        pointer,
        slot,
        scope,
        definition: session.definition,
        windowState: windowState ?? {},
        getValue: () => held,
      }),
    [pointer, slot, scope, session, windowState, held],
  );
}
