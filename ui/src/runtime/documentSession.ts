// One text document open in an editor: a file of a granted folder or a Markdown document of the app's
// storage. The session loads it with its revision, saves one second after the last change with the
// revision it expects, holds conflicts until the user reloads or overwrites, follows moves and removals,
// and keeps the document's line separator. Every open session is known page-wide so that closing windows
// and file operations can save first.
import { buildError, toCoreError, type CoreError } from "./errors";
import { patchWindowState, type PageStore } from "./store";
import type { AppDefinition, CoreEvent, JsonObject, RequestOf } from "./types";
import type { StorageEntryDecl } from "./generated/definition";
import { partOf, storePart, type PartHolder } from "./storeParts";

export const SAVE_DELAY_MS = 1000;

export type SaveStatus = "saved" | "unsaved" | "saving";

export interface DocumentSnapshot {
  readonly path: string | null;
  readonly contentIdentity: number;
  readonly text: string;
  readonly revision: string | null;
  readonly status: SaveStatus;
  readonly loaded: boolean;
  readonly dirty: boolean;
  readonly conflict: CoreError | null;
  readonly error: CoreError | null;
  readonly lineSeparator: "\n" | "\r\n";
}

export interface DocumentRead {
  text: string;
  revision: string | null;
}

/** How a document is read and written. */
export interface DocumentTarget {
  /** The store whose window edits the document (a target made without one is kept with the others made so). */
  readonly store?: PartHolder;
  readonly requiresRevision: boolean;
  readonly conflictMessage: string;
  readonly windowId: string;
  /** Storage targets can read back after a failed write to see whether it landed. */
  readonly verifiesWrites: boolean;
  read(path: string): Promise<DocumentRead>;
  write(path: string, text: string, expectedRevision: string | null): Promise<string>;
}

export type DocumentResource =
  | { kind: "file"; root: string; path: string }
  | { kind: "document"; store: PageStore; windowId: string; entry: string; doc: string };

export function fileDocumentTarget(store: PageStore, windowId: string, permission: string): DocumentTarget {
  return {
    store,
    requiresRevision: true,
    conflictMessage: "디스크에서 바뀌었습니다",
    windowId,
    verifiesWrites: false,
    async read(path) {
      const reply = await store.call({ op: "files.read", window_id: windowId, permission, path });
      return { text: reply.text, revision: reply.revision };
    },
    async write(path, text, expectedRevision) {
      const request: RequestOf<"files.write"> = { op: "files.write", window_id: windowId, permission, path, text };
      if (expectedRevision !== null) request.expected_revision = expectedRevision;
      return (await store.call(request)).revision;
    },
  };
}

export function storageDocumentTarget(store: PageStore, windowId: string, entry: string, collection: boolean): DocumentTarget {
  return {
    store,
    requiresRevision: false,
    conflictMessage: "다른 곳에서 바뀌었습니다",
    windowId,
    verifiesWrites: true,
    async read(path) {
      const request: RequestOf<"storage.get"> = { op: "storage.get", window_id: windowId, entry };
      if (collection) request.doc = path;
      let reply;
      try {
        reply = await store.call(request);
      } catch (error) {
        const e = toCoreError(error);
        if (collection && e.id === "STORAGE_DOCUMENT_READ_NOT_FOUND") return { text: "", revision: null };
        throw e;
      }
      const { result } = reply;
      // the entry's content is what the app stored: text only for a Markdown entry
      if (result.kind !== "md" || typeof result.content !== "string") throw buildError("SHELL_FILE_MARKDOWN_STORAGE_INVALID", { entry });
      return { text: result.content, revision: result.revision ?? null };
    },
    async write(path, text, expectedRevision) {
      const request: RequestOf<"storage.write"> = { op: "storage.write", window_id: windowId, entry, content: text };
      if (collection) request.doc = path;
      if (expectedRevision !== null) request.expected_revision = expectedRevision;
      return (await store.call(request)).revision;
    },
  };
}

/** True when `path` is `base` or lies below it; the base "" holds everything. */
export function pathWithin(path: string, base: string): boolean {
  return base === "" || path === base || path.startsWith(base + "/");
}

/** Line breaks of any kind as `separator`. */
export function withLineSeparator(text: string, separator: "\n" | "\r\n"): string {
  const plain = text.replace(/\r\n?/g, "\n");
  return separator === "\n" ? plain : plain.replace(/\n/g, "\r\n");
}

function separatorOf(text: string): "\n" | "\r\n" {
  return text.includes("\r\n") ? "\r\n" : "\n";
}

/** A store's open document sessions, which take part in saving before close. */
const OPEN = storePart("open document sessions", () => new Set<DocumentSession>());
/** Where the sessions of targets made without a store are kept. */
const NO_STORE: PartHolder = {};

function openSessionsOf(store: PartHolder | undefined): Set<DocumentSession> {
  return partOf(store ?? NO_STORE, OPEN);
}

/** The declaration of a storage entry in a definition. */
export function storageEntryOf(definition: AppDefinition | undefined, entry: string): StorageEntryDecl | undefined {
  return definition?.storage?.entries?.find((e) => e.id === entry);
}

/** Resolves a document resource to its app and storage prefix; null when something is unknown. */
export function storagePrefixOf(store: PageStore, windowId: string, entry: string): { appId: string; prefix: string } | null {
  const snapshot = store.getSnapshot();
  const w = snapshot?.shared.windows.find((x) => x.id === windowId);
  if (!w) return null;
  const version = snapshot!.shared.app_versions.find((v) => v.app_id === w.app_id && v.version === w.app_version);
  if (!version) return null;
  const decl = storageEntryOf(version.definition, entry);
  if (!decl) return null;
  let key = decl.key;
  if (key.includes("{workspace_id}")) {
    const desktop = snapshot!.shared.desktops.find((d) => d.id === w.desktop_id);
    if (!desktop) return null;
    key = key.split("{workspace_id}").join(desktop.workspace_id);
  }
  return { appId: w.app_id, prefix: key };
}

const INITIAL: DocumentSnapshot = Object.freeze({
  path: null,
  contentIdentity: 0,
  text: "",
  revision: null,
  status: "saved",
  loaded: true,
  dirty: false,
  conflict: null,
  error: null,
  lineSeparator: "\n",
});

export class DocumentSession {
  private snapshot: DocumentSnapshot = INITIAL;
  private readonly listeners = new Set<() => void>();
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private savePromise: Promise<boolean> | null = null;
  private pendingPath: string | null = null;
  private readVersion = 0;
  private opened = false;
  private deleted = false;
  private resource: DocumentResource | null = null;
  private disposed = false;
  /** Where the document a write in flight was sent to stands now (a move while it is written follows it). */
  private writing: { path: string } | null = null;

  constructor(readonly target: DocumentTarget) {
    openSessionsOf(target.store).add(this);
  }

  getSnapshot = (): DocumentSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  get conflictMessage(): string {
    return this.target.conflictMessage;
  }

  get windowId(): string {
    return this.target.windowId;
  }

  setResource(resource: DocumentResource | null): void {
    this.resource = resource;
  }

  private set(patch: Partial<DocumentSnapshot>): void {
    this.snapshot = Object.freeze({ ...this.snapshot, ...patch });
    for (const l of [...this.listeners]) l();
  }

  matches(resource: DocumentResource): boolean {
    const own = this.resource;
    const path = this.snapshot.path;
    if (!own || path === null || own.kind !== resource.kind) return false;
    if (own.kind === "file" && resource.kind === "file") return own.root === resource.root && pathWithin(path, resource.path);
    if (own.kind === "document" && resource.kind === "document") {
      if (own.store !== resource.store) return false;
      const a = storagePrefixOf(own.store, own.windowId, own.entry);
      const b = storagePrefixOf(resource.store, resource.windowId, resource.entry);
      if (!a || !b || a.appId !== b.appId || a.prefix !== b.prefix) return false;
      return pathWithin(path, resource.doc);
    }
    return false;
  }

  private cancelTimer(): void {
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = null;
  }

  private scheduleSave(): void {
    this.cancelTimer();
    if (this.disposed) return;
    this.saveTimer = setTimeout(() => {
      this.saveTimer = null;
      void this.saveNow();
    }, SAVE_DELAY_MS);
  }

  async open(path: string): Promise<boolean> {
    openSessionsOf(this.target.store).add(this);
    const s = this.snapshot;
    if (path === s.path) {
      this.pendingPath = null;
      if (s.loaded && !s.error) return true;
    }
    if (s.dirty && s.path !== null) {
      this.pendingPath = path;
      return this.saveNow();
    }
    return this.load(path);
  }

  async load(path: string | null): Promise<boolean> {
    this.cancelTimer();
    const version = ++this.readVersion;
    this.opened = false;
    this.deleted = false;
    const identity = path !== this.snapshot.path ? this.snapshot.contentIdentity + 1 : this.snapshot.contentIdentity;
    if (path === null) {
      this.set({ ...INITIAL, contentIdentity: identity });
      return true;
    }
    this.set({ path, contentIdentity: identity, text: "", revision: null, loaded: false, dirty: false, status: "saved", conflict: null, error: null });
    try {
      const read = await this.target.read(path);
      if (version !== this.readVersion) return false;
      this.opened = true;
      this.set({ text: read.text, revision: read.revision, loaded: true, dirty: false, status: "saved", lineSeparator: separatorOf(read.text) });
      return true;
    } catch (error) {
      if (version !== this.readVersion) return false;
      this.set({ loaded: true, dirty: false, error: toCoreError(error) });
      return false;
    }
  }

  setText(text: string): void {
    const s = this.snapshot;
    if (!this.opened || !s.loaded || s.path === null) return;
    const next = withLineSeparator(text, s.lineSeparator);
    if (next === s.text) return;
    this.set({ text: next, dirty: true, status: "unsaved", error: null });
    this.scheduleSave();
  }

  saveNow(): Promise<boolean> {
    this.cancelTimer();
    const s = this.snapshot;
    if (!s.dirty) return Promise.resolve(true);
    if (this.deleted || !this.opened || s.path === null || (s.revision === null && this.target.requiresRevision)) return Promise.resolve(false);
    if (this.savePromise) return this.savePromise;
    const run = this.runSave(s.path, s.text, s.revision);
    this.savePromise = run;
    void run.finally(() => {
      if (this.savePromise === run) this.savePromise = null;
    });
    return run;
  }

  private async runSave(path: string, text: string, revision: string | null): Promise<boolean> {
    this.set({ status: "saving", error: null });
    const writing = { path };
    this.writing = writing;
    let written: string;
    try {
      written = await this.target.write(path, text, revision);
    } catch (error) {
      if (this.writing === writing) this.writing = null;
      if (this.deleted) return false;
      if (this.snapshot.path !== path) {
        this.set({ status: "unsaved" });
        this.scheduleSave();
        return false;
      }
      if (this.target.verifiesWrites) {
        try {
          const back = await this.target.read(path);
          if (back.revision !== null && back.text === text && !this.deleted && this.snapshot.path === path) return this.afterWrite(path, text, back.revision);
        } catch {
          // the read-back failing says nothing more than the write's own failure
        }
      }
      const e = toCoreError(error);
      if (e.code === "conflict") this.set({ conflict: e, status: "unsaved" });
      else this.set({ error: e, status: "unsaved" });
      return false;
    }
    if (this.writing === writing) this.writing = null;
    if (this.deleted) return false;
    // the written document moved meanwhile: the revision written is the one it has at its new path
    return this.afterWrite(writing.path, text, written);
  }

  private afterWrite(path: string, text: string, revision: string): boolean {
    const s = this.snapshot;
    if (s.path === path && s.text === text) {
      this.set({ revision, conflict: null, error: null, status: "saved", dirty: false });
      const pending = this.pendingPath;
      this.pendingPath = null;
      if (pending !== null && pending !== path) void this.load(pending);
      return true;
    }
    this.set({ revision: s.path === path ? revision : s.revision, conflict: null, error: null, status: "unsaved", dirty: true });
    this.scheduleSave();
    return false;
  }

  async reload(): Promise<boolean> {
    const s = this.snapshot;
    if (!s.conflict || s.path === null) return false;
    this.cancelTimer();
    const path = s.path;
    const version = ++this.readVersion;
    try {
      const read = await this.target.read(path);
      if (version !== this.readVersion || this.snapshot.path !== path) return false;
      this.opened = true;
      this.deleted = false;
      this.set({ text: read.text, revision: read.revision, status: "saved", dirty: false, conflict: null, error: null, lineSeparator: separatorOf(read.text) });
      const pending = this.pendingPath;
      this.pendingPath = null;
      if (pending !== null && pending !== path) void this.load(pending);
      return true;
    } catch (error) {
      if (version === this.readVersion) this.set({ error: toCoreError(error) });
      return false;
    }
  }

  async overwrite(): Promise<boolean> {
    const s = this.snapshot;
    if (!s.conflict || s.path === null) return false;
    this.cancelTimer();
    const path = s.path;
    if (this.deleted) {
      if (this.savePromise) await this.savePromise.catch(() => false);
      this.deleted = false;
      this.opened = true;
      try {
        const revision = await this.target.write(path, this.snapshot.text, null);
        return this.afterWrite(path, this.snapshot.text, revision);
      } catch (error) {
        this.deleted = true;
        this.set({ error: toCoreError(error) });
        return false;
      }
    }
    try {
      const current = await this.target.read(path);
      if (this.snapshot.path !== path) return false;
      const text = this.snapshot.text;
      // the revision read is the one the user chose to write over, also for saves after a failed write
      this.set({ revision: current.revision, status: "saving", error: null });
      const revision = await this.target.write(path, text, current.revision);
      return this.afterWrite(path, text, revision);
    } catch (error) {
      const e = toCoreError(error);
      if (e.code === "conflict") this.set({ conflict: e, status: "unsaved" });
      else this.set({ error: e, status: "unsaved" });
      return false;
    }
  }

  async refreshOnFocus(): Promise<void> {
    const s = this.snapshot;
    if (s.path === null || !s.loaded || s.conflict) return;
    if (!this.opened) {
      if (this.target.verifiesWrites) await this.load(s.path);
      return;
    }
    if (s.dirty) {
      if (this.target.verifiesWrites && s.error) await this.saveNow();
      return;
    }
    const version = ++this.readVersion;
    const path = s.path;
    const revisionBefore = s.revision;
    try {
      const read = await this.target.read(path);
      const now = this.snapshot;
      if (version !== this.readVersion || now.path !== path || now.dirty || now.revision !== revisionBefore) return;
      if (read.revision !== now.revision || read.text !== now.text) {
        this.set({ text: read.text, revision: read.revision, error: null, status: "saved", lineSeparator: separatorOf(read.text) });
      } else if (now.error) {
        this.set({ error: null });
      }
    } catch (error) {
      if (version === this.readVersion && !this.snapshot.dirty) this.set({ error: toCoreError(error) });
    }
  }

  /** Moves the session's path when it lies within `from`; the new path, or null. */
  retarget(from: string, to: string): string | null {
    const path = this.snapshot.path;
    const move = (p: string) => to + p.slice(from.length);
    if (path === null || !pathWithin(path, from) || from === "") return null;
    if (this.pendingPath !== null && pathWithin(this.pendingPath, from)) this.pendingPath = move(this.pendingPath);
    if (this.writing !== null && pathWithin(this.writing.path, from)) this.writing.path = move(this.writing.path);
    this.readVersion++;
    const next = move(path);
    this.set({ path: next });
    return next;
  }

  removed(): void {
    this.readVersion++;
    this.cancelTimer();
    if (!this.snapshot.dirty) {
      void this.load(null);
      return;
    }
    this.deleted = true;
    this.set({ status: "unsaved", conflict: buildError("SHELL_EDITOR_ITEM_DELETED") });
  }

  dispose(): void {
    openSessionsOf(this.target.store).delete(this);
    this.cancelTimer();
    if (this.snapshot.dirty) void this.saveNow();
    this.disposed = true;
  }

  /** Whether this session still takes part in saving before close. */
  get isOpen(): boolean {
    return openSessionsOf(this.target.store).has(this);
  }

  get resourceOf(): DocumentResource | null {
    return this.resource;
  }
}

/** Saves every open session of the store (or those editing within `resource`); true when all saved. */
export async function saveDocumentSessions(store: PartHolder, resource?: DocumentResource): Promise<boolean> {
  const chosen = [...openSessionsOf(store)].filter((s) => !resource || s.matches(resource));
  const results = await Promise.all(chosen.map((s) => s.saveNow().catch(() => false)));
  return results.every(Boolean);
}

/** Saves the open sessions of the store's windows (without a store, of targets made without one). */
export async function saveWindowDocumentSessions(windowIds: readonly string[], store?: PartHolder): Promise<boolean> {
  const ids = new Set(windowIds);
  const chosen = [...openSessionsOf(store)].filter((s) => ids.has(s.windowId));
  const results = await Promise.all(chosen.map((s) => s.saveNow().catch(() => false)));
  return results.every(Boolean);
}

/** The revision held by the store's session that edits exactly that path. */
export function documentRevisionOf(store: PartHolder, resource: DocumentResource): string | null | undefined {
  for (const s of openSessionsOf(store)) {
    const own = s.resourceOf;
    const snap = s.getSnapshot();
    if (!own || own.kind !== resource.kind || snap.path === null) continue;
    const exact = resource.kind === "file" ? snap.path === resource.path : snap.path === resource.doc;
    if (exact && s.matches(resource)) return snap.revision;
  }
  return undefined;
}

// ---- shared storage document sessions ----

export interface StorageSessionOptions {
  collection: boolean;
  stateKey?: string | null;
  readOnly?: boolean;
  fixedDoc?: string | null;
}

/** A store's shared storage document sessions by window, entry and options. */
const SHARED = storePart("storage document sessions", () => new Map<string, DocumentSession>());

function sessionKey(windowId: string, entry: string, o: StorageSessionOptions): string {
  return JSON.stringify([windowId, entry, o.stateKey ?? null, o.collection, !!o.readOnly, o.fixedDoc ?? null]);
}

/** The one session of a window for an entry (and its options); it follows the store until the window goes. */
export function openStorageDocumentSession(store: PageStore, windowId: string, entry: string, options: StorageSessionOptions): DocumentSession {
  const byKey = partOf(store, SHARED);
  let key = sessionKey(windowId, entry, options);
  const held = byKey.get(key);
  if (held) return held;
  const session = new DocumentSession(storageDocumentTarget(store, windowId, entry, options.collection));
  session.setResource({ kind: "document", store, windowId, entry, doc: "" });
  byKey.set(key, session);
  const map = byKey;
  let linkKey = linkIdentity(store);
  const stateOf = (name: string) => store.getSnapshot()?.shared.windows.find((w) => w.id === windowId)?.state?.[name];
  const patchState = (patch: JsonObject) => patchWindowState({ store, windowId }, patch).catch(() => undefined);

  const onEvent = (event: CoreEvent) => {
    if (event.event !== "storage.update" || event.window_id !== windowId) return;
    const update = event.update;
    const snap = session.getSnapshot();
    if (update.kind === "moved" && options.collection) {
      const moved = update.moved;
      if (moved.entry_id !== entry) return;
      if (snap.path === moved.from_doc) {
        session.retarget(moved.from_doc, moved.to_doc);
        if (options.fixedDoc !== undefined && options.fixedDoc !== null) {
          map.delete(key);
          key = sessionKey(windowId, entry, { ...options, fixedDoc: moved.to_doc });
          map.set(key, session);
        }
        // the move made the read in flight of the old name count for nothing: read the new one
        if (!snap.loaded && !options.stateKey) void session.open(moved.to_doc);
      }
      if (options.stateKey && stateOf(options.stateKey) === moved.from_doc) void patchState({ [options.stateKey]: moved.to_doc });
      return;
    }
    if (update.kind === "changed") {
      const item = update.changed.item;
      if (item.entry_id !== entry) return;
      if (options.collection) {
        const resolved = storagePrefixOf(store, windowId, entry);
        if (!resolved || snap.path === null || item.key !== resolved.prefix + "/" + snap.path) return;
        if (item.exists === false) {
          const wasClean = !snap.dirty;
          const path = snap.path;
          session.removed();
          if (wasClean && options.stateKey && stateOf(options.stateKey) === path) void patchState({ [options.stateKey]: null });
        } else void session.refreshOnFocus();
        return;
      }
      void session.refreshOnFocus();
      return;
    }
    if (update.kind === "snapshot") void session.refreshOnFocus();
  };
  const offEvents = store.subscribeEvents(onEvent);
  const offStore = store.subscribe(() => {
    const snapshot = store.getSnapshot();
    if (snapshot && !snapshot.shared.windows.some((w) => w.id === windowId)) {
      stop();
      return;
    }
    const nextLink = linkIdentity(store);
    if (nextLink !== linkKey) {
      linkKey = nextLink;
      if (nextLink !== null) void session.refreshOnFocus();
    }
  });
  const onFocus = () => void session.refreshOnFocus();
  if (typeof window !== "undefined") {
    window.addEventListener("focus", onFocus);
    window.addEventListener("online", onFocus);
  }
  function stop() {
    offEvents();
    offStore();
    if (typeof window !== "undefined") {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("online", onFocus);
    }
    if (map.get(key) === session) map.delete(key);
    session.dispose();
  }
  return session;
}

function linkIdentity(store: PageStore): string | null {
  const link = store.getSnapshot()?.link;
  if (!link || link.state !== "connected") return null;
  return JSON.stringify([link.mode ?? null, link.server_url ?? null]);
}
