// The data session of one app window: it attaches the window to the core's data runtime, holds the latest
// value of every binding, runs actions and keeps the window's one notice line. Each concern is a part of its
// own in windowSession/; the session composes them and is what blocks reach through `useWindowData`.
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { queueClientChat, resetClientChats, SESSION_BASE, setClientActionRunner } from "./chatState";
import { buildError, type CoreError } from "./errors";
import { newMediaCache, PlaybackCache, raiseMediaGeneration, type MediaCache, type Playback } from "./mediaCache";
import { HostFeaturesProvider } from "./hostFeatures";
import type { PageStore } from "./store";
import { isObject, type AppDefinition } from "./types";
import { SessionActions, type ActOptions, type FreshData } from "./windowSession/actions";
import { attachSession } from "./windowSession/attach";
import { LOADING, resolveBinding, classifyBinding, type BindingValue, type RepeatScope } from "./windowSession/bindings";
import { SessionClient, type ClientRuntime } from "./windowSession/client";
import { DefaultFolderStore, prepareDefaultFolders, type DefaultFolderStatus } from "./windowSession/defaultFolders";
import { SessionDormancy } from "./windowSession/dormancy";
import { InputHold } from "./windowSession/inputHold";
import { SessionLifecycle } from "./windowSession/lifecycle";
import { NoticeLine, type NoticeProblem } from "./windowSession/notices";
import { scopeForAction } from "./windowSession/rowScope";
import { SourceNotices } from "./windowSession/sourceNotices";
import { SurfaceTable, type SurfaceTarget } from "./windowSession/surfaces";
import { SessionValues } from "./windowSession/values";

export { checkAppLink } from "./windowSession/appLinks";
export { atPointer, classifyBinding, LOADING, readItemPath, resolveBinding, type BindingInputs, type BindingKind, type BindingValue, type RepeatLocator, type RepeatScope } from "./windowSession/bindings";
export type { FreshData } from "./windowSession/actions";
export type { ActOptions } from "./windowSession/actions";
export { isWindowUncovered, linkKeyOf } from "./windowSession/attach";
export type { ClientRuntime } from "./windowSession/client";
export { declaredDefaultFolder, declaresDefaultFolder, DefaultFolderStore, type DefaultFolderStatus } from "./windowSession/defaultFolders";
export { hasSoftSourceFailure } from "./windowSession/sourceNotices";
export type { SurfaceRecord, SurfaceTarget } from "./windowSession/surfaces";

export type ClientRuntimeFactory = (session: WindowDataSession) => ClientRuntime;

export class WindowDataSession {
  readonly defaultFolders = new DefaultFolderStore();
  readonly lifecycle = new SessionLifecycle();
  private readonly valueTable = new SessionValues();
  private readonly noticeLine = new NoticeLine();
  private readonly sourceNotices: SourceNotices;
  private readonly client: SessionClient;
  private readonly surfaces: SurfaceTable;
  private readonly dormancy: SessionDormancy;
  private readonly input: InputHold;
  private readonly actions: SessionActions;
  // pictures and playbacks of the window's media blocks; dropped on unmount and after the link came back
  readonly mediaCache: MediaCache = newMediaCache();
  private readonly playbacks: PlaybackCache;

  constructor(
    readonly store: PageStore,
    readonly windowId: string,
    readonly definition: AppDefinition,
    clientFactory: ClientRuntimeFactory | null = null,
  ) {
    const report = (error: CoreError) => this.noticeLine.set(error);
    this.sourceNotices = new SourceNotices(definition);
    this.surfaces = new SurfaceTable(() => this.client.runtime);
    this.client = new SessionClient({
      store,
      windowId,
      definition,
      lifecycle: this.lifecycle,
      values: this.valueTable,
      notices: this.noticeLine,
      create: clientFactory ? () => clientFactory(this) : null,
      clearSurfaces: () => this.surfaces.clear(),
      resetChats: (channels) => resetClientChats(this, channels),
    });
    this.dormancy = new SessionDormancy(store, windowId, this.lifecycle, report);
    this.input = new InputHold(store);
    this.actions = new SessionActions({
      store,
      windowId,
      definition,
      lifecycle: this.lifecycle,
      values: this.valueTable,
      notices: this.noticeLine,
      sources: this.sourceNotices,
      input: this.input,
      runtime: () => this.client.runtime,
    });
    this.playbacks = new PlaybackCache(this.store.call, windowId);
    // client chats run their client actions through the window's client code
    if (this.hasClient()) setClientActionRunner(this, (name, payload, transfer) => this.requestClientAction(name, payload, transfer));
  }

  // the session's state as callers read it
  get values(): Map<string, BindingValue> {
    return this.valueTable.values;
  }
  get sources(): Record<string, unknown> {
    return this.sourceNotices.sources;
  }
  /** The source states the notice area tells of: soft failures stay until a retry settled or the source recovered. */
  get noticeSources(): Record<string, unknown> {
    return this.sourceNotices.noticeSources;
  }
  get notice(): string | null {
    return this.noticeLine.notice;
  }
  get noticeProblem(): CoreError | string | null {
    return this.noticeLine.problem;
  }
  get noticeId(): string | null {
    return this.noticeLine.id;
  }
  get noticeRevision(): number {
    return this.noticeLine.revision;
  }
  get active(): boolean {
    return this.lifecycle.active;
  }
  get attached(): boolean {
    return this.lifecycle.attached;
  }
  get initialized(): boolean {
    return this.lifecycle.initialized;
  }
  get clientRuntime(): ClientRuntime | null {
    return this.client.runtime;
  }
  set clientRuntime(runtime: ClientRuntime | null) {
    this.client.runtime = runtime;
  }

  // attachment
  mount(): () => void {
    return attachSession({
      store: this.store,
      windowId: this.windowId,
      definition: this.definition,
      lifecycle: this.lifecycle,
      dormantPointers: () => this.dormancy.list(),
      prepareDefaultFolders: () => prepareDefaultFolders(this.store, this.windowId, this.definition, this.defaultFolders),
      mergeView: (view) => this.mergeView(view),
      refresh: (names, retry) => this.refresh(names, retry),
      settleInput: () => this.settleInput(),
      report: (error) => this.setNotice(error),
      started: () => {
        this.client.start();
        this.surfaces.forwardAll();
      },
      stateChanged: () => this.client.sync(),
      linkBack: () => this.reloadMedia(),
      stopped: () => {
        this.sourceNotices.stop();
        this.noticeLine.dispose();
        this.mediaCache.entries.clear();
        this.playbacks.closeAll();
        this.client.stop();
      },
    });
  }

  /** Applies one view from the core: unchanged values keep their identity and wake nobody. */
  mergeView(view: unknown): void {
    if (!isObject(view)) return;
    this.valueTable.merge(isObject(view.values) ? view.values : {});
    if (isObject(view.sources) || isObject(view.source_meta)) this.sourceNotices.take(isObject(view.sources) ? view.sources : {});
    this.client.sync();
  }

  // values
  getValue(key: string): BindingValue {
    return this.valueTable.get(key);
  }
  subscribeValue(key: string, listener: () => void): () => void {
    return this.valueTable.subscribe(key, listener);
  }

  // client code
  hasClient(): boolean {
    return this.client.has();
  }
  /** A client action whose completion the caller awaits. */
  requestClientAction(name: string, event: unknown, transfer: Transferable[] = []): Promise<unknown> {
    return this.client.requestAction(name, event, transfer);
  }
  /** Output values published by the client code: declared names only, each at most 1 MiB of JSON. */
  publishClient(patch: Record<string, unknown>): void {
    this.client.publish(patch);
  }
  /** An envelope the client code published on one of its declared chat channels; others are ignored. */
  publishClientChat(channel: string, envelope: unknown): void {
    if (!this.client.channels().includes(channel) || !isObject(envelope)) return;
    queueClientChat(this, channel, envelope);
  }
  getClientReady(): boolean {
    return this.client.getReady();
  }
  getClientFailed(): CoreError | null {
    return this.client.getFailed();
  }
  getClientGeneration(): number {
    return this.client.getGeneration();
  }
  subscribeClient(listener: () => void): () => void {
    return this.client.subscribe(listener);
  }
  setClientReady(ready: boolean): void {
    this.client.setReady(ready);
  }
  failClient(error: CoreError): void {
    this.client.fail(error);
  }
  isClientDormant(): boolean {
    return this.client.isDormant();
  }
  setClientDormant(dormant: boolean): void {
    this.client.setDormant(dormant);
  }
  getClientHost(): HTMLElement | null {
    return this.client.getHost();
  }
  setClientHost(element: HTMLElement | null): void {
    this.client.setHost(element);
  }
  syncClient(): void {
    this.client.sync();
  }
  notifyClientShare(): void {
    this.client.notifyShare();
  }
  subscribeClientShare(listener: () => void): () => void {
    return this.client.subscribeShare(listener);
  }
  getClientShareSequence(): number {
    return this.client.getShareSequence();
  }
  /** The notice's restart: the old client is stopped once the window's work is saved, then a new one starts. */
  restartClient(): Promise<void> {
    return this.client.restart();
  }

  // media
  private reloadMedia(): void {
    this.mediaCache.entries.clear();
    this.playbacks.closeAll();
    raiseMediaGeneration(this.mediaCache);
    if (this.client.needsRestart()) void this.restartClient();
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
    return this.dormancy.list();
  }
  /** Marks one pointer shown or not; a burst of changes reaches the core as one report. */
  setDormant(pointer: string, dormant: boolean): void {
    this.dormancy.set(pointer, dormant);
  }
  /** One repeat copy's flag for a pointer (null: the copy is gone); the pointer sleeps when every copy's does. */
  setInstanceDormant(pointer: string, instance: unknown, dormant: boolean | null): void {
    this.dormancy.setInstance(pointer, instance, dormant);
  }
  /** Whether a pointer (or one of its ancestors) is dormant, or with an instance, flagged for that copy. */
  isDormant(pointer: string, instance?: unknown): boolean {
    return this.dormancy.has(pointer, instance);
  }
  subscribeDormant(listener: () => void): () => void {
    return this.dormancy.subscribe(listener);
  }

  // drawing surfaces
  /** A canvas handed to the client code under an id; an earlier surface of that id is detached first. */
  attachSurface(id: string, canvas: SurfaceTarget, cssWidth: number, cssHeight: number, dpr: number, visible: boolean): number {
    return this.surfaces.attach(id, canvas, cssWidth, cssHeight, dpr, visible);
  }
  setSurfaceVisible(id: string, generation: number, visible: boolean): void {
    this.surfaces.setVisible(id, generation, visible);
  }
  resizeSurface(id: string, generation: number, cssWidth: number, cssHeight: number, dpr: number): void {
    this.surfaces.resize(id, generation, cssWidth, cssHeight, dpr);
  }
  detachSurface(id: string, generation: number): void {
    this.surfaces.detach(id, generation);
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
  /** Whether the window holds a failure of the action at the pointer. */
  hasActionFailure(pointer: string): boolean {
    return this.noticeLine.hasActionFailure(pointer);
  }
  clearActionFailure(): void {
    this.noticeLine.clearActionFailure();
  }
  getNotice(): string | null {
    return this.noticeLine.text();
  }
  getNoticeId(): string | null {
    return this.noticeLine.errorId();
  }
  getNoticeRole(): "alert" | "status" {
    return this.noticeLine.role();
  }
  /** Where a dialog open over the window shows the window's notices instead of the window's own notice area. */
  setNoticeSlot(slot: HTMLElement | null): void {
    this.noticeLine.setSlot(slot);
  }
  getNoticeSlot(): HTMLElement | null {
    return this.noticeLine.getSlot();
  }
  subscribeNoticeSlot(listener: () => void): () => void {
    return this.noticeLine.subscribeSlot(listener);
  }
  getStatusSequence(): number {
    return this.noticeLine.getStatusSequence();
  }
  /** Shows a passing status line over the notice; the notice under it shows again when it ends. */
  setStatus(text: string): void {
    this.noticeLine.setStatus(text);
  }
  /** Ends the status line of that sequence, unless a newer one was set since. */
  clearStatus(sequence: number): void {
    this.noticeLine.clearStatus(sequence);
  }
  getNoticeRevision(): number {
    return this.noticeLine.revision;
  }
  subscribeNotice(listener: () => void): () => void {
    return this.noticeLine.subscribe(listener);
  }

  // sources the notice tells of
  getNoticeSources(): Record<string, unknown> {
    return this.sourceNotices.noticeSources;
  }
  getSourceRetrySequence(): number {
    return this.sourceNotices.getRetrySequence();
  }
  getNoticeRetrying(): boolean {
    return this.sourceNotices.getRetrying();
  }
  subscribeSources(listener: () => void): () => void {
    return this.sourceNotices.subscribe(listener);
  }

  // input settling: inputs that hold typed text hand it over before an action reads the state
  holdInput(settler: () => Promise<boolean> | boolean): () => void {
    return this.input.hold(settler);
  }
  settleInput(): Promise<boolean> {
    return this.input.settle();
  }

  // actions and reads
  /** A slot resolved in the session (with the data an action read afresh, when given): its ready value, else null. */
  localBinding(pointer: string, slot: unknown, scope: RepeatScope | null, fresh?: FreshData | null): unknown {
    return this.actions.localBinding(pointer, slot, scope, fresh);
  }
  /** Runs the action at a pointer; failures become the window notice and the result is false. */
  act(pointer: string, event: unknown, item?: unknown, modifiers?: unknown, scope?: RepeatScope | null, options: ActOptions = {}): Promise<boolean> {
    return this.actions.act(pointer, event, item, modifiers, scope, options);
  }
  /** Asks for the next page of a paged source: whether one was started; a failure becomes the notice. */
  more(source: string): Promise<boolean> {
    return this.actions.more(source);
  }
  /** Reads sources again; with `retry` (the notice's "다시 받기") the notice of their soft failures stays at least
   * a short while and until the sources settled, then shows what they came to. */
  refresh(names: string[], retry = true): Promise<void> {
    return this.actions.refresh(names, retry);
  }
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
