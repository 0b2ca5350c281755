// A window's link to the core's data runtime while it is mounted: attach and detach in turn per window,
// the views the core sends, disk sources read again when the page comes back, media loaded anew after the
// link came back, and what goes when the window does.
import { registerWindowInputSettler } from "../closing";
import { toCoreError, type CoreError } from "../errors";
import type { PageStore } from "../store";
import { isObject, type AppDefinition, type StateSnapshot } from "../types";
import type { SessionLifecycle } from "./lifecycle";
import { partOf, storePart } from "../storeParts";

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

/** The last attach or detach step of each window of a store. */
const QUEUES = storePart("attach queues", () => new Map<string, Promise<unknown>>());

/** Attach and detach steps of one window run one after another, each after the previous one settled. */
function enqueue(store: PageStore, windowId: string, step: () => Promise<unknown>): Promise<unknown> {
  const perStore = partOf(store, QUEUES);
  const previous = perStore.get(windowId) ?? Promise.resolve();
  const next = previous.catch(() => undefined).then(step);
  perStore.set(windowId, next.catch(() => undefined));
  return next;
}

/** What the attachment asks of the rest of the session. */
export interface AttachedSession {
  readonly store: PageStore;
  readonly windowId: string;
  readonly definition: AppDefinition;
  readonly lifecycle: SessionLifecycle;
  dormantPointers(): string[];
  prepareDefaultFolders(): Promise<void>;
  mergeView(view: unknown): void;
  refresh(names: string[], retry: boolean): Promise<void>;
  settleInput(): Promise<boolean>;
  report(error: CoreError): void;
  /** The first view was taken in: the client code starts and gets its surfaces. */
  started(): void;
  /** The window's state changed: the client code looks again. */
  stateChanged(): void;
  /** The link came back while the window is seen: media load anew. */
  linkBack(): void;
  /** The window went: source retries, media and client code stop. */
  stopped(): void;
}

function diskSourcesOf(definition: AppDefinition): string[] {
  return Object.entries(definition.sources ?? {})
    .filter(([, source]) => "kind" in source && (source.kind === "file" || source.kind === "folder"))
    .map(([name]) => name);
}

/** Attaches the window; the result detaches it. */
export function attachSession(s: AttachedSession): () => void {
  const life = s.lifecycle;
  const mount = ++life.mounts;
  life.active = true;
  life.initialized = false;
  life.pending = [];
  const offSettler = registerWindowInputSettler(s.store, s.windowId, () => s.settleInput());
  // files may have changed while the page was away: its file and folder sources are read again
  const diskSources = diskSourcesOf(s.definition);
  const onFocus = () => void s.refresh(diskSources, false);
  if (diskSources.length && typeof window !== "undefined") window.addEventListener("focus", onFocus);
  const offEvents = s.store.subscribeEvents((event) => {
    if (event.event !== "data.update" || event.window_id !== s.windowId) return;
    if (life.initialized) s.mergeView(event.view);
    else life.pending.push(event.view);
  });
  life.ready = enqueue(s.store, s.windowId, () => firstView(s, mount));
  const offState = followSnapshot(s);
  return () => {
    life.active = false;
    life.attached = false;
    offSettler();
    if (typeof window !== "undefined") window.removeEventListener("focus", onFocus);
    offEvents();
    offState();
    s.stopped();
    void enqueue(s.store, s.windowId, () => s.store.call({ op: "data.detach", window_id: s.windowId })).catch(() => undefined);
  };
}

async function firstView(s: AttachedSession, mount: number): Promise<void> {
  const life = s.lifecycle;
  if (!life.current(mount)) return;
  try {
    await s.prepareDefaultFolders();
    if (!life.current(mount)) return;
    const reply = await s.store.call({ op: "data.attach", window_id: s.windowId, dormant: s.dormantPointers() });
    if (!life.current(mount)) return;
    life.attached = true;
    s.mergeView(reply.view);
    life.initialized = true;
    const queued = life.pending;
    life.pending = [];
    for (const view of queued) s.mergeView(view);
    s.started();
  } catch (error) {
    if (life.current(mount)) s.report(toCoreError(error));
  }
}

/** Follows the snapshot for the window's state and the link's return. */
function followSnapshot(s: AttachedSession): () => void {
  let lastState: unknown = undefined;
  let lastLink = linkKeyOf(s.store.getSnapshot());
  let reloadPending = false;
  return s.store.subscribe(() => {
    const snapshot = s.store.getSnapshot();
    // the link connected again (to another server, or after being away): media load anew once the window is seen
    const link = linkKeyOf(snapshot);
    if (link !== null && link !== lastLink) reloadPending = true;
    lastLink = link;
    if (reloadPending && link !== null && isWindowUncovered(snapshot, s.windowId)) {
      reloadPending = false;
      s.linkBack();
    }
    const state = snapshot?.shared.windows.find((w) => w.id === s.windowId)?.state;
    if (state === lastState) return;
    lastState = state;
    s.stateChanged();
  });
}
