// The two queues both timelines send through: seeks and viewports coalesced to the latest value, and edits in
// order with waiting previews dropped.
import { useRef } from "react";
import type { useWindowData } from "../../runtime/windowData";

/**
 * A queue that runs one call at a time and keeps only the latest waiting value. `idle` tells whether nothing
 * runs or waits; `onIdle` runs each time the queue empties.
 */
export function useCoalescingQueue(run: (value: unknown) => Promise<boolean>, onIdle?: () => void) {
  const busy = useRef(false);
  const waiting = useRef<{ value: unknown } | null>(null);
  const runRef = useRef(run);
  runRef.current = run;
  const idleRef = useRef(onIdle);
  idleRef.current = onIdle;
  const send = (value: unknown) => {
    waiting.current = { value };
    if (busy.current) return;
    busy.current = true;
    void (async () => {
      while (waiting.current) {
        const next = waiting.current;
        waiting.current = null;
        await runRef.current(next.value);
      }
      busy.current = false;
      idleRef.current?.();
    })();
  };
  send.idle = () => !busy.current && waiting.current === null;
  return send;
}

/** Edits go one at a time to on_edit; waiting previews give way to what follows them. Each edit's promise settles with its action (a dropped preview at once). */
export function useEditQueue(session: ReturnType<typeof useWindowData>, pointer: string) {
  const chain = useRef<{ busy: boolean; queue: Array<{ edit: Record<string, unknown>; modifiers: unknown; settle: () => void }> }>({ busy: false, queue: [] });
  return (edit: Record<string, unknown>, modifiers: unknown): Promise<void> => {
    const q = chain.current;
    const lastWaiting = q.queue[q.queue.length - 1];
    if (lastWaiting && lastWaiting.edit.phase === "preview") q.queue.pop()!.settle();
    let settle!: () => void;
    const settled = new Promise<void>((r) => (settle = r));
    q.queue.push({ edit, modifiers, settle });
    if (q.busy) return settled;
    q.busy = true;
    void (async () => {
      while (q.queue.length) {
        const next = q.queue.shift()!;
        try {
          await session.act(pointer + "/on_edit", next.edit, undefined, next.modifiers, undefined, { input: true });
        } catch {
          // a failed action shows its notice; the edit is settled all the same
        }
        next.settle();
      }
      q.busy = false;
    })();
    return settled;
  };
}
