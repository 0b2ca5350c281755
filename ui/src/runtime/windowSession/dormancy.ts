// The parts of a window's block tree that are not shown: the core leaves their bindings and sources alone.
// A burst of changes reaches the core as one report.
import { toCoreError, type CoreError } from "../errors";
import type { PageStore } from "../store";
import type { SessionLifecycle } from "./lifecycle";

export class SessionDormancy {
  private readonly pointers = new Set<string>();
  private readonly instances = new Map<string, Map<unknown, boolean>>();
  private scheduled = false;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly store: PageStore,
    private readonly windowId: string,
    private readonly lifecycle: SessionLifecycle,
    private readonly report: (error: CoreError) => void,
  ) {}

  list(): string[] {
    return [...this.pointers].sort();
  }

  /** Marks one pointer shown or not. */
  set(pointer: string, dormant: boolean): void {
    if (this.pointers.has(pointer) === dormant) return;
    if (dormant) this.pointers.add(pointer);
    else this.pointers.delete(pointer);
    for (const l of [...this.listeners]) l();
    const life = this.lifecycle;
    if (!life.active || this.scheduled) return;
    this.scheduled = true;
    const mount = life.mounts;
    queueMicrotask(async () => {
      this.scheduled = false;
      try {
        await life.ready;
        if (!life.current(mount) || !life.initialized) return;
        await this.store.call({ op: "data.dormant", window_id: this.windowId, dormant: this.list() });
      } catch (error) {
        if (life.current(mount)) this.report(toCoreError(error));
      }
    });
  }

  /** One repeat copy's flag for a pointer (null: the copy is gone); the pointer sleeps when every copy's does. */
  setInstance(pointer: string, instance: unknown, dormant: boolean | null): void {
    let flags = this.instances.get(pointer);
    if (!flags) this.instances.set(pointer, (flags = new Map()));
    if (dormant === null) flags.delete(instance);
    else flags.set(instance, dormant);
    const all = [...flags.values()].every(Boolean);
    if (flags.size === 0) this.instances.delete(pointer);
    this.set(pointer, all);
  }

  /** Whether a pointer (or one of its ancestors) is dormant, or with an instance, flagged for that copy. */
  has(pointer: string, instance?: unknown): boolean {
    const within = (p: string) => pointer === p || pointer.startsWith(p + "/");
    for (const p of this.pointers) if (within(p)) return true;
    if (instance === undefined) return false;
    for (const [p, flags] of this.instances) if (within(p) && flags.get(instance) === true) return true;
    return false;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }
}
