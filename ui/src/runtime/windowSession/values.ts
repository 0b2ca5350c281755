// The latest value of each of a window's bindings that come from outside the page (the core's expressions,
// the client code's outputs), with a listener list per key.
import { shareValue } from "../merge";
import { LOADING, type BindingValue } from "./bindings";

export class SessionValues {
  readonly values = new Map<string, BindingValue>();
  private readonly listeners = new Map<string, Set<() => void>>();

  get(key: string): BindingValue {
    return this.values.get(key) ?? LOADING;
  }

  /** The value held for a key, if any (undefined, not loading, when none is held). */
  held(key: string): BindingValue | undefined {
    return this.values.get(key);
  }

  set(key: string, value: BindingValue): void {
    this.values.set(key, value);
    this.wake(key);
  }

  subscribe(key: string, listener: () => void): () => void {
    let set = this.listeners.get(key);
    if (!set) this.listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) this.listeners.delete(key);
    };
  }

  /** Takes in a set of values from the core: unchanged values keep their identity and wake nobody. */
  merge(values: Record<string, unknown>): void {
    for (const [key, incoming] of Object.entries(values)) {
      const held = this.values.get(key);
      const next = shareValue(held, incoming) as BindingValue;
      if (next === held) continue;
      this.values.set(key, next);
      this.wake(key);
    }
  }

  private wake(key: string): void {
    for (const listener of [...(this.listeners.get(key) ?? [])]) listener();
  }
}
