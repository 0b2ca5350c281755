/**
 * Waiting in a test for what the code under test brings about later (replies, timers, frames): the
 * condition is asked again after each turn until it holds or a generous time has passed, so a busy
 * machine only makes the test slower. Gives whether the condition came to hold.
 */
export async function eventually(
  holds: () => boolean,
  options: { turn?: () => Promise<unknown>; ms?: number } = {},
): Promise<boolean> {
  const turn = options.turn ?? (() => new Promise((r) => setTimeout(r, 5)));
  const deadline = Date.now() + (options.ms ?? 20_000);
  for (;;) {
    if (holds()) return true;
    if (Date.now() >= deadline) return false;
    await turn();
  }
}
