// A window's client code as the session drives it: started once the window is attached, its outputs
// published as values, its readiness, failure and restart, and the share requests it answers.
import { saveWindowsThenRun } from "../closing";
import { CLIENT_OUTPUT_LIMIT_BYTES } from "../constants";
import { buildError, toCoreError, type CoreError } from "../errors";
import { shareValue } from "../merge";
import type { PageStore } from "../store";
import { isObject, type AppDefinition } from "../types";
import type { RepeatScope } from "./bindings";
import type { SessionLifecycle } from "./lifecycle";
import type { NoticeLine } from "./notices";
import type { SessionValues } from "./values";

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

export interface ClientParts {
  store: PageStore;
  windowId: string;
  definition: AppDefinition;
  lifecycle: SessionLifecycle;
  values: SessionValues;
  notices: NoticeLine;
  /** Makes the window's client runtime, or null when the page runs no client code. */
  create: (() => ClientRuntime) | null;
  /** Forgets the surfaces of a client that was stopped. */
  clearSurfaces: () => void;
  /** Empties the chat channels of a client that was stopped. */
  resetChats: (channels: string[]) => void;
}

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

export class SessionClient {
  runtime: ClientRuntime | null = null;
  private ready = false;
  private failed: CoreError | null = null;
  private generation = 0;
  private restarting = false;
  private dormant = false;
  private host: HTMLElement | null = null;
  private shareSequence = 0;
  private readonly listeners = new Set<() => void>();
  private readonly shareListeners = new Set<() => void>();

  constructor(private readonly p: ClientParts) {
    this.publishDefaults();
  }

  has(): boolean {
    return isObject(this.p.definition.client);
  }

  /** A client action whose completion the caller awaits. */
  requestAction(name: string, event: unknown, transfer: Transferable[] = []): Promise<unknown> {
    const runtime = this.runtime;
    if (!runtime?.requestAction) return Promise.reject(buildError("SHELL_CLIENT_ACTION_FAILED", { reason: "클라이언트 실행이 준비되지 않았습니다" }));
    return runtime.requestAction(name, event, transfer);
  }

  /** The chat channels the client code declares. */
  channels(): string[] {
    const client = this.p.definition.client;
    return isObject(client) && Array.isArray(client.channels) ? client.channels.filter((c): c is string => typeof c === "string") : [];
  }

  private outputs(): Record<string, unknown> {
    const client = this.p.definition.client;
    return isObject(client) && isObject(client.outputs) ? client.outputs : {};
  }

  private publishDefaults(): void {
    for (const [name, output] of Object.entries(this.outputs())) {
      const value = isObject(output) && output.default !== undefined ? output.default : null;
      this.p.values.set("@client/" + name, { status: "ready", value });
    }
  }

  /** Output values published by the client code: declared names only, each at most 1 MiB of JSON. */
  publish(patch: Record<string, unknown>): void {
    const outputs = this.outputs();
    for (const [name, value] of Object.entries(patch)) {
      if (!Object.prototype.hasOwnProperty.call(outputs, name)) continue;
      let text: string | undefined;
      try {
        text = JSON.stringify(value);
      } catch {
        text = undefined;
      }
      if (text === undefined) {
        this.p.notices.set(buildError("SHELL_CLIENT_OUTPUT_SERIALIZE_FAILED", { name }));
        continue;
      }
      if (utf8Length(text) > CLIENT_OUTPUT_LIMIT_BYTES) {
        this.p.notices.set(buildError("SHELL_CLIENT_OUTPUT_TOO_LARGE", { name, limit: "1MB" }));
        continue;
      }
      const key = "@client/" + name;
      const held = this.p.values.held(key);
      if (held?.status === "ready" && JSON.stringify(held.value) === text) continue;
      const parsed = JSON.parse(text) as unknown;
      this.p.values.set(key, { status: "ready", value: shareValue(held?.status === "ready" ? held.value : undefined, parsed) });
    }
  }

  getReady(): boolean {
    return !this.has() || this.ready;
  }
  getFailed(): CoreError | null {
    return this.failed;
  }
  getGeneration(): number {
    return this.generation;
  }
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
  private wake(): void {
    for (const l of [...this.listeners]) l();
  }
  setReady(ready: boolean): void {
    if (this.ready === ready) return;
    this.ready = ready;
    this.wake();
  }
  fail(error: CoreError): void {
    this.failed = error;
    this.ready = false;
    this.p.notices.set(error);
    this.wake();
  }
  isDormant(): boolean {
    return this.dormant;
  }
  setDormant(dormant: boolean): void {
    this.dormant = dormant;
    this.runtime?.sync();
  }
  getHost(): HTMLElement | null {
    return this.host;
  }
  setHost(element: HTMLElement | null): void {
    this.host = element;
    this.runtime?.observeHost(element);
  }
  sync(): void {
    this.runtime?.sync();
  }
  notifyShare(): void {
    this.shareSequence += 1;
    for (const l of [...this.shareListeners]) l();
  }
  subscribeShare(listener: () => void): () => void {
    this.shareListeners.add(listener);
    return () => void this.shareListeners.delete(listener);
  }
  getShareSequence(): number {
    return this.shareSequence;
  }

  /** Starts the client code once, while the window is mounted. */
  start(): void {
    if (!this.has() || !this.p.create || this.runtime || !this.p.lifecycle.active) return;
    const runtime = this.p.create();
    this.runtime = runtime;
    runtime.start();
  }

  /** Stops the client code (the window goes away); a later mount starts a new one. */
  stop(): void {
    const runtime = this.runtime;
    this.runtime = null;
    void runtime?.stop();
  }

  /** Whether the client failed or is not running although the window is attached. */
  needsRestart(): boolean {
    return this.p.lifecycle.initialized && this.has() && (this.failed !== null || this.runtime === null);
  }

  /** The notice's restart: the old client is stopped once the window's work is saved, then a new one starts. */
  async restart(): Promise<void> {
    if (this.restarting || !this.has()) return;
    this.restarting = true;
    try {
      const outcome = await saveWindowsThenRun(this.p.store, [this.p.windowId], async () => {
        const old = this.runtime;
        this.runtime = null;
        await old?.stop();
        if (!this.p.lifecycle.active) return;
        this.p.resetChats(this.channels());
        this.p.clearSurfaces();
        this.failed = null;
        this.ready = false;
        this.p.notices.set(null);
        this.publishDefaults();
        this.generation += 1;
        this.start();
        this.wake();
      });
      if (!outcome.ok) this.p.notices.set(buildError("SHELL_CLIENT_RESTART_UNSAVED"));
    } catch (error) {
      this.p.notices.set(toCoreError(error));
    } finally {
      this.restarting = false;
    }
  }
}
