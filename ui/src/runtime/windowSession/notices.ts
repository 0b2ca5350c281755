// The one notice line of an app window: a problem (with the owner that set it), a passing status line over
// it, the failure of the last action that failed, and the element a dialog lends to show it in.
import { ACTION_FAILURE_CLEAR_MS } from "../constants";
import type { CoreError } from "../errors";

export type NoticeProblem = CoreError | string;

/** The action whose failure the notice shows; `retrying` while the same action runs again. */
export interface ActionFailure {
  pointer: string;
  problem: NoticeProblem;
  retrying: boolean;
}

export class NoticeLine {
  private shown: NoticeProblem | null = null;
  private owner: string | null = null;
  private raised = 0;
  private statusMessage: string | null = null;
  private statusSequence = 0;
  private actionFailure: ActionFailure | null = null;
  private clearTimer: ReturnType<typeof setTimeout> | null = null;
  private slot: HTMLElement | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly slotListeners = new Set<() => void>();

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }

  /** Shows a problem (or none) in place of whatever the window showed, ending a status line. */
  set(problem: NoticeProblem | null, owner: string | null = null): void {
    this.statusMessage = null;
    this.shown = problem;
    this.owner = problem === null ? null : owner;
    this.notify();
  }

  /** Shows an owner's problem unless another owner's notice is up; under a status line it waits for it to end. */
  setOwned(problem: NoticeProblem | null, owner: string): void {
    if (this.shown !== null && this.owner !== owner) return;
    if (this.statusMessage !== null) {
      this.shown = problem;
      this.owner = problem === null ? null : owner;
      return;
    }
    this.set(problem, owner);
  }

  /** Clears the notice only while it still shows that very problem (set by that owner, when one is named). */
  clearIf(problem: NoticeProblem, owner?: string): void {
    if (this.shown === null || this.shown !== problem) return;
    if (owner !== undefined && this.owner !== owner) return;
    this.shown = null;
    this.owner = null;
    if (this.statusMessage === null) this.notify();
  }

  /** Shows a passing status line over the notice; the notice under it shows again when it ends. */
  setStatus(text: string): void {
    this.statusMessage = text;
    this.statusSequence += 1;
    this.notify();
  }

  /** Ends the status line of that sequence, unless a newer one was set since. */
  clearStatus(sequence: number): void {
    if (sequence !== this.statusSequence || this.statusMessage === null) return;
    this.statusMessage = null;
    this.notify();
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
  /** The problem shown (under a status line too), or none. */
  get problem(): NoticeProblem | null {
    return this.shown;
  }
  /** The problem's text, or none. */
  get notice(): string | null {
    return this.shown === null ? null : typeof this.shown === "string" ? this.shown : this.shown.message;
  }
  get id(): string | null {
    return this.shown === null || typeof this.shown === "string" ? null : (this.shown.id ?? null);
  }
  /** Goes up when the same action fails again, so that its notice shows anew. */
  get revision(): number {
    return this.raised;
  }
  getStatusSequence(): number {
    return this.statusSequence;
  }
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  // actions
  /** Whether the failure the window holds is that of the action at the pointer. */
  hasActionFailure(pointer: string): boolean {
    return this.actionFailure?.pointer === pointer;
  }

  /** Forgets the action failure, and its notice while that is still shown. */
  clearActionFailure(): void {
    const failure = this.actionFailure;
    this.stopClearTimer();
    if (!failure) return;
    this.actionFailure = null;
    this.clearIf(failure.problem);
  }

  /** An action starts: when the failure shown is its own, it is marked as being tried again (and returned). */
  beginAction(pointer: string): ActionFailure | null {
    const failure = this.actionFailure;
    if (failure?.pointer !== pointer) return null;
    failure.retrying = true;
    return failure;
  }

  /** An action failed: its problem becomes the notice; the same action failing again shows it anew. */
  failAction(pointer: string, problem: NoticeProblem, input: boolean): void {
    if (!input && this.actionFailure?.pointer === pointer) this.raised += 1;
    this.stopClearTimer();
    this.actionFailure = { pointer, problem, retrying: false };
    this.set(problem);
  }

  /** An action that was a retry of the failure shown ended: a success clears it (a moment later while a dialog
   * shows it, so the dialog can close over it first), a failure leaves the failure it set. */
  endAction(marked: ActionFailure | null, ok: boolean): void {
    if (!marked || this.actionFailure !== marked) return;
    if (!ok) {
      marked.retrying = false;
      return;
    }
    if (this.slot === null) return this.clearActionFailure();
    this.stopClearTimer();
    this.clearTimer = setTimeout(() => {
      this.clearTimer = null;
      if (this.actionFailure === marked) this.clearActionFailure();
    }, ACTION_FAILURE_CLEAR_MS);
  }

  private stopClearTimer(): void {
    if (this.clearTimer !== null) clearTimeout(this.clearTimer);
    this.clearTimer = null;
  }

  // the element a dialog lends for the notice
  /** When the dialog that showed a retried action failure goes away, that failure goes with it. */
  setSlot(slot: HTMLElement | null): void {
    if (slot === this.slot) return;
    const left = this.slot !== null && slot === null;
    this.slot = slot;
    if (left && this.actionFailure?.retrying) this.clearActionFailure();
    for (const listener of [...this.slotListeners]) listener();
  }
  getSlot(): HTMLElement | null {
    return this.slot;
  }
  subscribeSlot(listener: () => void): () => void {
    this.slotListeners.add(listener);
    return () => void this.slotListeners.delete(listener);
  }

  /** The window goes away: nothing is cleared later. */
  dispose(): void {
    this.stopClearTimer();
  }
}
