// Pressing and holding a spin button: one step at once, then, after a pause, a step at a steady pace for as
// long as each step still changes the value.

export const SPIN_HOLD_DELAY_MS = 400;
export const SPIN_HOLD_INTERVAL_MS = 80;

/** `step` returns whether it changed the value. The returned function ends the hold. */
export function startSpinHold(step: () => boolean): () => void {
  let interval: ReturnType<typeof setInterval> | null = null;
  let ended = false;
  const stop = () => {
    ended = true;
    clearTimeout(delay);
    if (interval !== null) clearInterval(interval);
    interval = null;
  };
  const first = step();
  const delay = setTimeout(() => {
    if (ended || !first) return;
    interval = setInterval(() => {
      if (!step() && interval !== null) {
        clearInterval(interval);
        interval = null;
      }
    }, SPIN_HOLD_INTERVAL_MS);
  }, SPIN_HOLD_DELAY_MS);
  return stop;
}
