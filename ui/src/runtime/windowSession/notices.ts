// A window's one notice line: the problem it shows, a passing status line shown over it while it lasts, and
// the place a dialog open over the window shows it instead of the window's own notice area.
import type { CoreError } from "../errors";

export class NoticeLine {
  notice: string | null = null;
  problem: CoreError | string | null = null;
  id: string | null = null;
  revision = 0;
  private statusMessage: string | null = null;
  private statusSequence = 0;
  private slot: HTMLElement | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly slotListeners = new Set<() => void>();

  set(problem: CoreError | string | null): void {
    this.statusMessage = null;
    this.problem = problem;
    this.notice = problem === null ? null : typeof problem === "string" ? problem : problem.message;
    this.id = problem !== null && typeof problem !== "string" ? (problem.id ?? null) : null;
    this.revision += 1;
    this.wake();
  }

  /** Clears the notice only while it still shows that very problem. */
  clearIf(problem: CoreError | string): void {
    if (this.problem !== null && this.problem === problem) this.set(null);
  }

  text(): string | null {
    return this.statusMessage ?? this.notice;
  }
  errorId(): string | null {
    return this.statusMessage !== null ? null : this.id;
  }
  role(): "alert" | "status" {
    return this.statusMessage !== null ? "status" : "alert";
  }
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  getStatusSequence(): number {
    return this.statusSequence;
  }
  /** Shows a passing status line over the notice; the notice under it shows again when it ends. */
  setStatus(text: string): void {
    this.statusMessage = text;
    this.statusSequence += 1;
    this.wake();
  }
  /** Ends the status line of that sequence, unless a newer one was set since. */
  clearStatus(sequence: number): void {
    if (sequence !== this.statusSequence || this.statusMessage === null) return;
    this.statusMessage = null;
    this.wake();
  }

  setSlot(slot: HTMLElement | null): void {
    if (slot === this.slot) return;
    this.slot = slot;
    for (const listener of [...this.slotListeners]) listener();
  }
  getSlot(): HTMLElement | null {
    return this.slot;
  }
  subscribeSlot(listener: () => void): () => void {
    this.slotListeners.add(listener);
    return () => void this.slotListeners.delete(listener);
  }

  private wake(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
