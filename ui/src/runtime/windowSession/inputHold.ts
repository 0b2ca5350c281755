// Typed input a window still holds: inputs hand their text over before an action reads the state or the
// window closes, and the state patches they sent are waited for.
import type { PageStore } from "../store";

export class InputHold {
  private readonly settlers = new Set<() => Promise<boolean> | boolean>();
  private sequence = 0;

  constructor(private readonly store: PageStore) {}

  hold(settler: () => Promise<boolean> | boolean): () => void {
    this.settlers.add(settler);
    return () => void this.settlers.delete(settler);
  }

  /** Notes the store sequence an input's request reached, which a later settle waits for. */
  reached(sequence: number): void {
    this.sequence = Math.max(this.sequence, sequence);
  }

  async settle(): Promise<boolean> {
    let ok = true;
    await Promise.all(
      [...this.settlers].map(async (settle) => {
        try {
          if ((await settle()) === false) ok = false;
        } catch {
          ok = false;
        }
      }),
    );
    const waiting = this.sequence > 0 ? this.store.reached(this.sequence) : null;
    if (waiting) await waiting;
    return ok;
  }
}
