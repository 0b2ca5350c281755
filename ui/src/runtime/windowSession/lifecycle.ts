// Where a window's session stands with the core: mounted or not, attached, its first view taken in, and
// the attach step the window's later requests wait for.
export class SessionLifecycle {
  active = false;
  attached = false;
  initialized = false;
  /** Counts the mounts, so that the steps of an earlier mount stop once a newer one began. */
  mounts = 0;
  ready: Promise<unknown> = Promise.resolve();
  /** Views that came before the attach's own reply, taken in after it. */
  pending: unknown[] = [];

  /** Whether the mount of that number is still the current one. */
  current(mount: number): boolean {
    return this.active && mount === this.mounts;
  }
}
