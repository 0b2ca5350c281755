// The two queues both timelines send through: seeks and viewports coalesced to the latest value, and edits in
// order with waiting previews dropped.
import { useRef } from "react";
import type { useWindowData } from "../../runtime/windowData";

/** A queue that runs one call at a time and keeps only the latest waiting value. */
export function useCoalescingQueue(run: (value: unknown) => Promise<boolean>) {
  const busy = useRef(false);
  const waiting = useRef<{ value: unknown } | null>(null);
  const runRef = useRef(run);
  runRef.current = run;
  return (value: unknown) => {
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
    })();
  };
}

/** Edits go one at a time to on_edit; waiting previews give way to what follows them. */
export function useEditQueue(session: ReturnType<typeof useWindowData>, pointer: string) {
  const chain = useRef<{ busy: boolean; queue: Array<{ edit: Record<string, unknown>; modifiers: unknown }> }>({ busy: false, queue: [] });
  return (edit: Record<string, unknown>, modifiers: unknown) => {
    const q = chain.current;
    const lastWaiting = q.queue[q.queue.length - 1];
    if (lastWaiting && lastWaiting.edit.phase === "preview") q.queue.pop();
    q.queue.push({ edit, modifiers });
    if (q.busy) return;
    q.busy = true;
    void (async () => {
      while (q.queue.length) {
        const next = q.queue.shift()!;
        await session.act(pointer + "/on_edit", next.edit, undefined, next.modifiers, undefined, { input: true });
      }
      q.busy = false;
    })();
  };
}
