// The editing session of one declared storage entry (the app settings use it): reads the stored value, queues
// writes and resets with the revision each one expects, and stops at a conflict until the user overwrites
// or reloads. Nothing the user typed is dropped by a reply that arrives late.
import { toCoreError, type CoreError } from "../../runtime/errors";

export interface StoredChoiceStore {
  call(request: Record<string, unknown>): Promise<unknown>;
}

export interface StoredChoiceState {
  loaded: boolean;
  value: unknown;
  choice: unknown;
  revision: unknown;
  exists: boolean;
  dirty: boolean;
  editing: boolean;
  saving: boolean;
  saved: boolean;
  conflict: boolean;
  error: CoreError | null;
}

type Op = { kind: "write"; value: unknown } | { kind: "reset"; edits: number; confirmations: number };

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export class StoredChoiceSession {
  /** What a conflict with a value saved elsewhere says. */
  readonly conflictMessage = "다른 곳에서 바뀌었습니다";
  private state: StoredChoiceState;
  private readonly listeners = new Set<() => void>();
  private committed: unknown;
  private confirmed: unknown;
  private queue: Op[] = [];
  private draining: Promise<void> | null = null;
  private failed: Op | null = null;
  private failedRead = false;
  private reads = 0;
  private edits = 0;
  private confirmations = 0;
  private pendingRefresh = false;
  private savedTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly store: StoredChoiceStore,
    private readonly windowId: string,
    private readonly entry: { id: string; default?: unknown },
  ) {
    const initial = entry.default ?? null;
    this.committed = initial;
    this.confirmed = initial;
    this.state = { loaded: false, value: initial, choice: null, revision: null, exists: false, dirty: false, editing: false, saving: false, saved: false, conflict: false, error: null };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getSnapshot = (): StoredChoiceState => this.state;

  private set(patch: Partial<StoredChoiceState>) {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  private async read(): Promise<{ content: unknown; choice: unknown; revision: unknown; exists: boolean }> {
    const reply = (await this.store.call({ op: "storage.get", window_id: this.windowId, entry: this.entry.id })) as { result?: Record<string, unknown> };
    const r = reply?.result ?? {};
    return { content: r.content ?? null, choice: r.choice ?? null, revision: r.revision ?? null, exists: r.exists === true };
  }

  async load(force = false): Promise<void> {
    const n = ++this.reads;
    try {
      const r = await this.read();
      if (n !== this.reads) return;
      const s = this.state;
      if (!force && (s.dirty || s.editing || s.saving || s.conflict)) return;
      // a read that finds what this session last saved (its own change reported back) keeps the saved mark
      const unchanged = s.loaded && same(r.revision, s.revision) && r.exists === s.exists && (!r.exists || same(r.content, this.committed));
      this.committed = r.content;
      this.confirmed = r.content;
      this.queue = [];
      this.failed = null;
      this.failedRead = false;
      this.set({ loaded: true, value: r.content, choice: r.choice, revision: r.revision, exists: r.exists, dirty: false, editing: false, conflict: false, error: null, saved: unchanged && s.saved });
    } catch (e) {
      if (n !== this.reads) return;
      this.failedRead = true;
      this.set({ error: toCoreError(e) });
    }
  }

  refresh(): Promise<void> | void {
    const s = this.state;
    if (s.dirty || s.editing || s.saving || s.conflict) {
      this.pendingRefresh = true;
      return;
    }
    this.pendingRefresh = false;
    return this.load();
  }

  beginEdit(): void {
    this.set({ editing: true });
  }

  edit(value: unknown): void {
    if (!same(value, this.state.value)) this.edits++;
    this.set({ value, dirty: !same(value, this.committed), saved: false, error: null });
  }

  cancel(): void {
    this.edits++;
    this.set({ value: this.confirmed, dirty: !same(this.confirmed, this.committed), editing: false });
    if (this.pendingRefresh) void this.refresh();
  }

  finishEdit(): void {
    this.set({ editing: false });
    if (!this.state.dirty) {
      if (!this.draining) void this.refresh();
      else this.pendingRefresh = true;
      return;
    }
    this.save();
  }

  save(): void {
    if (!this.state.loaded || this.state.conflict) return;
    this.confirmations++;
    if (!this.draining && !this.state.dirty) return;
    this.confirmed = this.state.value;
    const last = this.queue[this.queue.length - 1];
    if (last && last.kind === "write") last.value = this.state.value;
    else this.queue.push({ kind: "write", value: this.state.value });
    void this.drain();
  }

  reset(): void {
    if (!this.state.loaded || this.state.conflict) return;
    if (!this.state.exists && !this.draining) return;
    this.queue.push({ kind: "reset", edits: this.edits, confirmations: ++this.confirmations });
    void this.drain();
  }

  private drain(): Promise<void> {
    if (this.draining) return this.draining;
    this.draining = (async () => {
      while (this.queue.length && !this.state.conflict) {
        const op = this.queue.shift()!;
        this.set({ saving: true });
        try {
          if (op.kind === "write") {
            const reply = (await this.store.call({ op: "storage.write", window_id: this.windowId, entry: this.entry.id, content: op.value, expected_revision: this.state.revision })) as { revision?: unknown };
            this.committed = op.value;
            // a value typed meanwhile is not saved yet
            const dirty = !same(this.state.value, op.value);
            this.set({ revision: reply?.revision ?? null, exists: true, choice: null, dirty, saved: this.queue.length === 0 && !dirty });
          } else {
            await this.store.call({ op: "storage.reset", window_id: this.windowId, entry: this.entry.id, expected_revision: this.state.revision });
            const def = this.entry.default ?? null;
            this.committed = def;
            if (!this.queue.some((q) => q.kind === "write")) this.confirmed = def;
            const untouched = this.edits === op.edits && this.confirmations === op.confirmations;
            const value = untouched ? def : this.state.value;
            const dirty = !same(value, def);
            this.set({ value, revision: null, choice: null, exists: false, dirty, saved: this.queue.length === 0 && !dirty });
          }
          this.failed = null;
          this.failedRead = false;
          if (this.savedTimer) clearTimeout(this.savedTimer);
          this.savedTimer = setTimeout(() => this.set({ saved: false }), 2000);
        } catch (e) {
          this.failed = op;
          const error = toCoreError(e);
          if (error.code === "conflict") this.set({ conflict: true, error: null });
          else this.set({ error });
          break;
        }
      }
      this.draining = null;
      this.set({ saving: false });
      if (this.pendingRefresh && !this.state.dirty && !this.state.editing && !this.state.conflict) void this.refresh();
    })();
    return this.draining;
  }

  /** After a conflict: take the stored revision and write the shown value (or run the failed reset) over it. */
  async overwrite(): Promise<void> {
    try {
      const r = await this.read();
      this.set({ revision: r.revision, exists: r.exists, choice: r.choice, conflict: false });
      if (this.failed && this.failed.kind === "reset") {
        this.queue.unshift(this.failed);
        this.failed = null;
        await this.drain();
      } else {
        this.queue = [];
        this.failed = null;
        this.set({ dirty: true });
        this.save();
        await this.draining;
      }
    } catch (e) {
      this.set({ error: toCoreError(e) });
    }
  }

  reload(): Promise<void> {
    return this.load(true);
  }

  retry(): Promise<void> {
    if (this.state.conflict) return this.overwrite();
    if (this.failedRead || !this.failed) return this.load(true);
    this.queue.unshift(this.failed);
    this.failed = null;
    return this.drain();
  }

  /** Waits for queued operations (tests and closing). */
  idle(): Promise<void> {
    return this.draining ?? Promise.resolve();
  }

  dispose(): void {
    if (this.savedTimer) clearTimeout(this.savedTimer);
    this.listeners.clear();
  }
}
