// The client store: the last snapshot the core published, the consent queues, the call gate and the
// per-window state patches. Every component reaches the core through it.
import { useCallback, useRef, useSyncExternalStore } from "react";
import { buildError, toCoreError, type CoreError } from "./errors";
import { mergeSnapshot } from "./merge";
import { startResponsivenessSampler } from "./sampler";
import type { CoreTransport } from "./transport";
import { isObject, linkServerUrl, type AppWindow, type BytesRequest, type CoreEvent, type CoreCall, type CoreRequest, type CoreResponse, type Grant, type JsonObject, type LooseRequest, type CoreEventOf, type RequestOf, typedCall, type StateSnapshot, type WindowState } from "./types";
import { dropCommentMode } from "./commentMode";
import { partOf, storePart } from "./storeParts";
import { isAgentResponding, isUnderWindowControl, trackWindowControlCall } from "./windowControl";

/** A question to install an app (for a window, or for the shell). */
export type InstallConsentEvent = CoreEventOf<"app.install_permission">;
/** A question a window waits on: installing an app, or adding a store server. */
export type WindowConsentEvent = InstallConsentEvent | CoreEventOf<"store.server_permission">;
/** A window's question to start a program. */
export type ProcessPermissionEvent = CoreEventOf<"process.permission">;
export type FolderDialogEvent = CoreEventOf<"files.folder_dialog">;

export interface PageStore {
  /** Sends a request; the reply's type follows the request's "op". */
  readonly call: CoreCall;
  bytes(request: BytesRequest, body?: ArrayBuffer): Promise<ArrayBuffer>;
  readonly nativeFiles: boolean;
  getSnapshot(): StateSnapshot | null;
  getError(): CoreError | null;
  /** True once the core's events stopped for good (the shell that served this page is gone). */
  isEnded(): boolean;
  highestSequence(): number;
  reached(sequence: number): Promise<void> | null;
  subscribe(listener: () => void): () => void;
  subscribeEvents(listener: (event: CoreEvent) => void): () => void;
  getInstallConsent(windowId: string): WindowConsentEvent | undefined;
  subscribeInstallConsent(windowId: string, listener: () => void): () => void;
  getShellInstallConsent(): InstallConsentEvent | undefined;
  subscribeShellInstallConsent(listener: () => void): () => void;
  /** The oldest unanswered program permission request of a window, held from its event until answered. */
  getProcessPermission(windowId: string): ProcessPermissionEvent | undefined;
  subscribeProcessPermission(windowId: string, listener: () => void): () => void;
  /** The oldest open folder dialog of a window (the shell has none of its own), held until answered. */
  getFolderDialog(windowId: string): FolderDialogEvent | undefined;
  subscribeFolderDialog(windowId: string, listener: () => void): () => void;
  readonly iconCache: Map<string, Promise<unknown>>;
  /** The page state other modules keep for this store (`partOf`). */
  readonly ready: Promise<void>;
  dispose(): void;
}

const CONSENT_BLOCKED_OPS = new Set(["files.allow_pc", "files.allow_default_folder", "files.pick_folder", "connection.login"]);
const CONSENT_ANSWER_OPS = new Set(["process.respond_permission", "app.respond_install_permission", "store.respond_server_permission"]);

function ownerWindowOf(event: WindowConsentEvent): string | null {
  if (event.event === "store.server_permission") return event.window_id;
  return event.owner.kind === "window" ? event.owner.window_id : null;
}

function requestWindowOf(request: LooseRequest): string | null {
  if (typeof request.window_id === "string") return request.window_id;
  if (request.op === "app.respond_install_permission" && isObject(request.owner) && request.owner.kind === "window") {
    return typeof request.owner.window_id === "string" ? request.owner.window_id : null;
  }
  return null;
}

/** The answer to a window's question of consent: a server's permission or an app's installation. */
export function consentAnswerOf(event: WindowConsentEvent, allow: boolean): RequestOf<"store.respond_server_permission" | "app.respond_install_permission"> {
  if (event.event === "store.server_permission") {
    return { op: "store.respond_server_permission", window_id: event.window_id, request_id: event.request_id, server: event.server, allow };
  }
  return { op: "app.respond_install_permission", owner: event.owner, request_id: event.request_id, digest: event.digest, allow };
}

/** Questions queued per window, oldest first; a window's listeners hear when its oldest question changes. */
function windowQueues<T>() {
  const lists = new Map<string, T[]>();
  const listeners = new Map<string, Set<() => void>>();
  return {
    entries: () => [...lists],
    list: (windowId: string): T[] => lists.get(windowId) ?? [],
    first: (windowId: string): T | undefined => lists.get(windowId)?.[0],
    set(windowId: string, list: T[]) {
      const before = lists.get(windowId)?.[0];
      if (list.length) lists.set(windowId, list);
      else lists.delete(windowId);
      if (before !== list[0]) for (const l of [...(listeners.get(windowId) ?? [])]) l();
    },
    subscribe(windowId: string, listener: () => void) {
      let set = listeners.get(windowId);
      if (!set) listeners.set(windowId, (set = new Set()));
      set.add(listener);
      return () => {
        set.delete(listener);
        if (set.size === 0) listeners.delete(windowId);
      };
    },
  };
}

/** The highest sequence seen, and the promises that wait for a later one (each gives up after a second). */
function sequenceWaiters() {
  let highest = 0;
  const waiters = new Set<{ sequence: number; resolve: () => void }>();
  return {
    highest: () => highest,
    advance(sequence: number) {
      if (sequence > highest) highest = sequence;
      for (const w of [...waiters]) {
        if (w.sequence <= highest) {
          waiters.delete(w);
          w.resolve();
        }
      }
    },
    reached(sequence: number): Promise<void> | null {
      if (sequence <= highest) return null;
      return new Promise<void>((resolve) => {
        const entry = { sequence, resolve: () => undefined as void };
        const timer = setTimeout(() => {
          waiters.delete(entry);
          resolve();
        }, 1000);
        entry.resolve = () => {
          clearTimeout(timer);
          resolve();
        };
        waiters.add(entry);
      });
    },
  };
}

export interface PageStoreOptions {
  sampler?: typeof startResponsivenessSampler;
}

export function createPageStore(transport: CoreTransport, options: PageStoreOptions = {}): PageStore {
  let snapshot: StateSnapshot | null = null;
  let error: CoreError | null = null;
  let disposed = false;
  let stopSampler: (() => void) | null = null;
  const sequences = sequenceWaiters();
  const listeners = new Set<() => void>();
  const eventListeners = new Set<(event: CoreEvent) => void>();
  const windowConsents = windowQueues<WindowConsentEvent>();
  const processRequests = windowQueues<ProcessPermissionEvent>();
  const folderDialogs = windowQueues<FolderDialogEvent>();
  let shellConsents: InstallConsentEvent[] = [];
  const shellConsentListeners = new Set<() => void>();
  const iconCache = new Map<string, Promise<unknown>>();

  const notify = () => {
    for (const l of [...listeners]) l();
  };
  const advance = sequences.advance;
  const setWindowList = windowConsents.set;
  const setProcessList = processRequests.set;
  const setShellList = (list: InstallConsentEvent[]) => {
    const before = shellConsents[0];
    shellConsents = list;
    if (before !== list[0]) for (const l of [...shellConsentListeners]) l();
  };
  const refuse = (event: WindowConsentEvent) => {
    transport.call(consentAnswerOf(event, false)).catch(() => undefined);
  };

  // What happens between two states (a window goes, the link's server changes) is read from the last state
  // the core sent, also when the page skipped it for a newer one, not only from the one it shows.
  let lastSeen: StateSnapshot | null = null;

  const applyChanged = (event: CoreEventOf<"state.changed">, passedOver: boolean) => {
    const next = event.snapshot as StateSnapshot;
    if (!isObject(next)) return;
    const previous = lastSeen ?? snapshot;
    const findWindow = (s: StateSnapshot | null, id: string): AppWindow | undefined => s?.shared?.windows?.find((w) => w.id === id);
    // 1. consents of windows that went away or changed app version are refused
    for (const [windowId, list] of windowConsents.entries()) {
      const before = findWindow(previous, windowId);
      const after = findWindow(next, windowId);
      if (!after || (before && (before.app_id !== after.app_id || before.app_version !== after.app_version))) {
        setWindowList(windowId, []);
        list.forEach(refuse);
      }
    }
    // 2. a change of server refuses store-server requests and clears the icon cache
    const prevUrl = linkServerUrl(previous?.link);
    const nextUrl = linkServerUrl(next.link);
    const newly = (state: string) => next.link?.state === state && previous?.link?.state !== state;
    if (prevUrl !== nextUrl || newly("unlinked") || newly("revoked")) {
      iconCache.clear();
      for (const [windowId, list] of windowConsents.entries()) {
        const servers = list.filter((e) => e.event === "store.server_permission");
        if (servers.length === 0) continue;
        setWindowList(windowId, list.filter((e) => e.event !== "store.server_permission"));
        servers.forEach(refuse);
      }
    }
    // 3. closed windows leave comment mode; the core drops the program questions of a closed window itself
    if (previous) {
      const ids = new Set((next.shared?.windows ?? []).map((w) => w.id));
      for (const w of previous.shared?.windows ?? []) {
        if (ids.has(w.id)) continue;
        dropCommentMode(store, w.id);
        setProcessList(w.id, []);
        // a folder dialog of a closed window is cancelled, so the pick that waits for it ends
        for (const d of folderDialogs.list(w.id)) transport.call({ op: "files.dialog_answer", window_id: w.id, request_id: d.request_id, path: null }).catch(() => undefined);
        folderDialogs.set(w.id, []);
      }
    }
    lastSeen = next;
    if (passedOver) return;
    // 4. merge, whatever the sequence
    snapshot = mergeSnapshot(snapshot, next);
    lastSeen = snapshot;
    error = null;
    notify();
    advance(typeof event.sequence === "number" ? event.sequence : sequences.highest());
  };

  const handleEvent = (event: CoreEvent, passedOver?: boolean) => {
    if (disposed) return;
    if (event.event === "state.changed") {
      applyChanged(event, passedOver === true);
      return;
    }
    if (passedOver) return;
    if (event.event === "app.install_permission_closed") {
      setShellList(shellConsents.filter((e) => e.request_id !== event.request_id));
    } else if (event.event === "app.install_permission" || event.event === "store.server_permission") {
      const windowId = ownerWindowOf(event);
      if (windowId) setWindowList(windowId, [...windowConsents.list(windowId), event]);
      else if (event.event === "app.install_permission") setShellList([...shellConsents, event]);
    } else if (event.event === "process.permission") {
      setProcessList(event.window_id, [...processRequests.list(event.window_id), event]);
    } else if (event.event === "files.folder_dialog") {
      folderDialogs.set(event.window_id, [...folderDialogs.list(event.window_id), event]);
    }
    for (const l of [...eventListeners]) l(event);
  };

  const unsubscribe = transport.subscribe(handleEvent);
  let ended = false;
  const unsubscribeEnded =
    transport.subscribeEnded?.(() => {
      if (disposed || ended) return;
      ended = true;
      notify();
    }) ?? (() => undefined);

  const ready = transport.call({ op: "state.get" }).then(
    (reply) => {
      if (disposed) return;
      if (reply.op !== "state.get") {
        error = buildError("SHELL_STATE_REPLY_INVALID");
        notify();
        return;
      }
      const { sequence } = reply;
      if (sequence >= sequences.highest()) {
        snapshot = mergeSnapshot(snapshot, reply.snapshot);
        lastSeen = snapshot;
      }
      error = null;
      if (!disposed) {
        const start = options.sampler ?? startResponsivenessSampler;
        stopSampler = start((inputs, frames) => transport.call({ op: "profiler.report", inputs, frames }), () => isAgentResponding(store));
      }
      notify();
      advance(sequence);
    },
    (failure: unknown) => {
      if (disposed) return;
      error = toCoreError(failure);
      notify();
    },
  );

  const store: PageStore = {
    nativeFiles: transport.nativeFiles,
    iconCache,
    ready,
    call: typedCall((request) => {
      const windowId = requestWindowOf(request);
      if (windowId && isUnderWindowControl(windowId)) {
        const chosen = request.op === "files.dialog_answer" && request.path !== null && request.path !== undefined;
        if (CONSENT_BLOCKED_OPS.has(request.op) || (CONSENT_ANSWER_OPS.has(request.op) && request.allow === true) || chosen) {
          return Promise.reject(buildError("SHELL_WINDOW_CONTROL_CONSENT_BLOCKED"));
        }
      }
      if (request.op === "app.respond_install_permission") {
        const match = (e: WindowConsentEvent) => e.request_id === request.request_id;
        if (isObject(request.owner) && request.owner.kind === "window" && windowId) {
          setWindowList(windowId, windowConsents.list(windowId).filter((e) => !match(e)));
        } else {
          setShellList(shellConsents.filter((e) => !match(e)));
        }
      } else if (request.op === "store.respond_server_permission" && windowId) {
        setWindowList(windowId, windowConsents.list(windowId).filter((e) => e.request_id !== request.request_id));
      } else if (request.op === "process.respond_permission" && windowId) {
        setProcessList(windowId, processRequests.list(windowId).filter((e) => e.request_id !== request.request_id));
      } else if (request.op === "files.dialog_answer" && windowId) {
        folderDialogs.set(windowId, folderDialogs.list(windowId).filter((e) => e.request_id !== request.request_id));
      }
      const sent = transport.call(request);
      return windowId ? trackWindowControlCall(windowId, sent) : sent;
    }),
    bytes: (request, body) => transport.bytes(request, body),
    getSnapshot: () => snapshot,
    getError: () => error,
    isEnded: () => ended,
    highestSequence: sequences.highest,
    reached: sequences.reached,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    subscribeEvents(listener) {
      eventListeners.add(listener);
      return () => void eventListeners.delete(listener);
    },
    getInstallConsent: windowConsents.first,
    subscribeInstallConsent: windowConsents.subscribe,
    getShellInstallConsent: () => shellConsents[0],
    subscribeShellInstallConsent(listener) {
      shellConsentListeners.add(listener);
      return () => void shellConsentListeners.delete(listener);
    },
    getProcessPermission: processRequests.first,
    subscribeProcessPermission: processRequests.subscribe,
    getFolderDialog: folderDialogs.first,
    subscribeFolderDialog: folderDialogs.subscribe,
    dispose() {
      disposed = true;
      stopSampler?.();
      stopSampler = null;
      unsubscribe();
      unsubscribeEnded();
    },
  };
  return store;
}

// ---- selectors ----

export function sameValue(a: unknown, b: unknown): boolean {
  return Object.is(a, b);
}

export function sameList(a: readonly unknown[] | null | undefined, b: readonly unknown[] | null | undefined): boolean {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

export function useStoreSelector<T>(
  store: PageStore,
  selector: (snapshot: StateSnapshot | null) => T,
  equal: (a: T, b: T) => boolean = sameValue,
): T {
  const last = useRef<{ snapshot: StateSnapshot | null; selector: unknown; value: T } | null>(null);
  const selectorRef = useRef(selector);
  selectorRef.current = selector;
  const equalRef = useRef(equal);
  equalRef.current = equal;
  const get = useCallback(() => {
    const s = store.getSnapshot();
    const prev = last.current;
    // the same snapshot read by the same selector gives the same value (no new list on every read)
    if (prev && prev.snapshot === s && prev.selector === selectorRef.current) return prev.value;
    const value = selectorRef.current(s);
    if (prev && equalRef.current(prev.value, value)) {
      prev.snapshot = s;
      prev.selector = selectorRef.current;
      return prev.value;
    }
    last.current = { snapshot: s, selector: selectorRef.current, value };
    return value;
  }, [store]);
  return useSyncExternalStore(useCallback((l) => store.subscribe(l), [store]), get, get);
}

export function activeDesktopOf(snapshot: StateSnapshot | null, workspaceId: string): string | undefined {
  if (!snapshot) return undefined;
  const desktops = snapshot.shared.desktops.filter((d) => d.workspace_id === workspaceId).sort((a, b) => a.position - b.position);
  const chosen = snapshot.device.active_desktop_ids?.[workspaceId];
  return (desktops.find((d) => d.id === chosen) ?? desktops[0])?.id;
}

export function isWindowShown(snapshot: StateSnapshot | null, windowId: string): boolean {
  if (!snapshot) return false;
  const workspaceId = snapshot.device?.active_workspace_id;
  if (!workspaceId) return false;
  const w = snapshot.shared.windows.find((x) => x.id === windowId);
  if (!w || w.minimized) return false;
  const desktop = snapshot.shared.desktops.find((d) => d.id === w.desktop_id);
  if (!desktop || desktop.workspace_id !== workspaceId) return false;
  return snapshot.device.active_desktop_ids?.[workspaceId] === desktop.id;
}

export function isWindowTopmost(snapshot: StateSnapshot | null, windowId: string): boolean {
  if (!snapshot || !isWindowShown(snapshot, windowId)) return false;
  const w = snapshot.shared.windows.find((x) => x.id === windowId)!;
  return !snapshot.shared.windows.some((o) => o.id !== w.id && o.desktop_id === w.desktop_id && !o.minimized && o.z > w.z);
}

export interface WindowContext {
  store: PageStore;
  windowId: string;
}

function windowOf(snapshot: StateSnapshot | null, windowId: string): AppWindow | undefined {
  return snapshot?.shared.windows.find((w) => w.id === windowId);
}

export function useWindowShown(ctx: WindowContext): boolean {
  return useStoreSelector(ctx.store, (s) => isWindowShown(s, ctx.windowId));
}

export function useWindowStateValue(ctx: WindowContext, key: string | null): unknown {
  return useStoreSelector(ctx.store, (s) => (key === null ? null : (windowOf(s, ctx.windowId)?.state?.[key] ?? null)));
}

export function useWindowGrant(ctx: WindowContext, permission: string): Grant | undefined {
  return useStoreSelector(ctx.store, (s) => s?.device.grants?.find((g) => g.window_id === ctx.windowId && g.permission === permission));
}

export function useWindowGrants(ctx: WindowContext): Grant[] {
  return useStoreSelector(ctx.store, (s) => (s?.device.grants ?? []).filter((g) => g.window_id === ctx.windowId), sameList);
}

export function currentWindowState(ctx: WindowContext): WindowState {
  return windowOf(ctx.store.getSnapshot(), ctx.windowId)?.state ?? {};
}

// ---- window state patches, merged per window per task ----

/** A store's patches waiting for the end of the task, and the outcomes of those sent, per window. */
const PATCHES = storePart("window patches", () => ({
  waiting: new Map<string, { patch: JsonObject; promise: Promise<CoreResponse> }>(),
  outcomes: new Map<string, Set<Promise<boolean>>>(),
}));

export function patchWindowState(ctx: WindowContext, patch: JsonObject): Promise<CoreResponse> {
  const waiting = partOf(ctx.store, PATCHES).waiting;
  const existing = waiting.get(ctx.windowId);
  if (existing) {
    Object.assign(existing.patch, patch);
    return existing.promise;
  }
  const entry = { patch: { ...patch }, promise: null as unknown as Promise<CoreResponse> };
  const map = waiting;
  entry.promise = new Promise<void>((resolve) => queueMicrotask(resolve)).then(() => {
    map.delete(ctx.windowId);
    const sent = ctx.store.call({ op: "window.patch_state", window_id: ctx.windowId, patch: entry.patch });
    recordPatch(ctx.store, ctx.windowId, sent);
    return sent;
  });
  map.set(ctx.windowId, entry);
  return entry.promise;
}

function recordPatch(store: PageStore, windowId: string, sent: Promise<unknown>): void {
  const byWindow = partOf(store, PATCHES).outcomes;
  let set = byWindow.get(windowId);
  if (!set) byWindow.set(windowId, (set = new Set()));
  const owned = set;
  const outcome: Promise<boolean> = sent.then(
    () => {
      owned.delete(outcome);
      return true;
    },
    () => false,
  );
  owned.add(outcome);
}

export async function awaitWindowPatches(store: PageStore, windowId: string): Promise<boolean> {
  await new Promise<void>((resolve) => queueMicrotask(resolve));
  const { waiting, outcomes } = partOf(store, PATCHES);
  const pending = waiting.get(windowId);
  if (pending) await pending.promise.catch(() => undefined);
  let ok = true;
  for (;;) {
    const set = outcomes.get(windowId);
    if (!set || set.size === 0) return ok;
    const taken = [...set];
    for (const p of taken) set.delete(p);
    const results = await Promise.all(taken);
    if (results.includes(false)) ok = false;
  }
}

export type { CoreEvent, CoreRequest, CoreResponse, StateSnapshot };
