// The states of a window's sources, and the ones its notice area tells of: a soft failure (a failed source
// that still shows its earlier result, or an optional request) stays until a retry settled or the source
// recovered; a retry from the notice holds the old notice a short while and until the sources settled.
import { NOTICE_RETRY_HOLD_MS } from "../constants";
import { isObject, type AppDefinition } from "../types";

/** A source that failed but still shows its earlier result, or an optional request that failed: the window
 * notice tells of it while the blocks keep showing what they have. */
export function hasSoftSourceFailure(definition: AppDefinition, name: string, state: unknown): boolean {
  if (!isObject(state) || state.state !== "failed") return false;
  return state.has_value === true || isOptionalRequest(definition, name);
}

function isOptionalRequest(definition: AppDefinition, name: string): boolean {
  const declared = definition.sources?.[name];
  return !!declared && "kind" in declared && declared.kind === "request" && declared.optional === true;
}

export class SourceNotices {
  sources: Record<string, unknown> = {};
  noticeSources: Record<string, unknown> = {};
  private retrySequence = 0;
  private retrying = false;
  private retryPending = false;
  private retryDeadline = 0;
  private retrySources: string[] = [];
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly definition: AppDefinition) {}

  /** Takes in the source states of one view from the core. */
  take(incoming: Record<string, unknown>): void {
    this.sources = { ...this.sources, ...incoming };
    const shown = { ...this.noticeSources };
    for (const [name, state] of Object.entries(incoming)) {
      const old = shown[name];
      const next = isObject(state) ? state : {};
      const reloading = next.state === "loading" && (next.has_value === true || isOptionalRequest(this.definition, name));
      if (hasSoftSourceFailure(this.definition, name, old) && reloading) continue;
      if (this.retrying && this.isRetried(name) && next.state === "ready") continue;
      shown[name] = state;
    }
    this.noticeSources = shown;
    this.settle();
    this.wake();
  }

  /** A new try at sources whose soft failure the notice shows makes a dismissed notice come back. */
  reopenSoftFailures(names: string[]): boolean {
    const failed = Object.entries(this.noticeSources).some(
      ([name, state]) => (names.length === 0 || names.includes(name)) && hasSoftSourceFailure(this.definition, name, state),
    );
    if (!failed) return false;
    this.retrySequence += 1;
    this.wake();
    return true;
  }

  /** Starts the notice's hold for a retry of the sources (all of them when none are named). */
  beginRetry(names: string[]): void {
    this.retrySources = [...names];
    this.retryDeadline = Date.now() + NOTICE_RETRY_HOLD_MS;
    this.retryPending = true;
    this.retrying = true;
    this.arm(NOTICE_RETRY_HOLD_MS);
    this.wake();
  }

  /** The retry's request was answered: the hold ends once its time passed and the sources settled. */
  endRetry(): void {
    this.retryPending = false;
    this.settle();
  }

  stop(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.retrying = false;
    this.retryPending = false;
    this.retrySources = [];
  }

  getRetrySequence(): number {
    return this.retrySequence;
  }
  getRetrying(): boolean {
    return this.retrying;
  }
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  private wake(): void {
    for (const listener of [...this.listeners]) listener();
  }

  private isRetried(name: string): boolean {
    return this.retrySources.length === 0 || this.retrySources.includes(name);
  }

  private arm(wait: number): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.settle();
    }, wait);
  }

  private settle(): void {
    if (!this.retrying) return;
    const wait = this.retryDeadline - Date.now();
    if (wait > 0) return this.arm(wait);
    const retried = this.retrySources.length ? this.retrySources : Object.keys(this.sources);
    if (this.retryPending || retried.some((name) => isObject(this.sources[name]) && this.sources[name].state === "loading")) return;
    const shown = { ...this.noticeSources };
    for (const name of retried) if (name in this.sources) shown[name] = this.sources[name];
    this.noticeSources = shown;
    this.retrying = false;
    this.wake();
  }
}
