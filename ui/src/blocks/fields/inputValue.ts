// The value buffer of value-editing blocks: what the user is changing is shown at once, sent to the app one
// value at a time (the newest of a burst), and the bound value takes over again once nothing is in flight.
import { useCallback, useEffect, useRef, useState } from "react";
import { useWindowData } from "../../runtime/windowData";

export interface SerialQueue<T> {
  enqueue(value: T, options?: { coalesce?: boolean }): Promise<boolean>;
  /** null when idle, else a promise of whether every run since the last report succeeded. */
  idle(): Promise<boolean> | null;
}

/** Runs values one at a time in order; a coalescing value replaces a coalescing one waiting at the tail. */
export function serialQueue<T>(run: (value: T) => Promise<boolean | void> | boolean | void): SerialQueue<T> {
  type Entry = { value: T; coalesce: boolean; waiters: Array<(ok: boolean) => void> };
  const waiting: Entry[] = [];
  let running: Promise<void> | null = null;
  let failedSinceReport = false;
  let drained: Array<(ok: boolean) => void> = [];

  const drain = async () => {
    while (waiting.length) {
      const entry = waiting.shift()!;
      let ok: boolean;
      try {
        ok = (await run(entry.value)) !== false;
      } catch {
        ok = false;
      }
      if (!ok) failedSinceReport = true;
      for (const w of entry.waiters) w(ok);
    }
    running = null;
    const ok = !failedSinceReport;
    failedSinceReport = false;
    const waiters = drained;
    drained = [];
    for (const w of waiters) w(ok);
  };

  return {
    enqueue(value, { coalesce = false } = {}) {
      return new Promise<boolean>((resolve) => {
        const tail = waiting[waiting.length - 1];
        if (coalesce && tail && tail.coalesce) {
          tail.value = value;
          tail.waiters.push(resolve);
        } else waiting.push({ value, coalesce, waiters: [resolve] });
        if (!running) running = drain();
      });
    },
    idle() {
      if (!running) {
        if (!failedSinceReport) return null;
        failedSinceReport = false;
        return Promise.resolve(false);
      }
      return new Promise<boolean>((resolve) => drained.push(resolve));
    },
  };
}

/** Sends at once when no period runs, then at most the latest value at the end of each period. */
export function throttleLatest<T>(fn: (value: T) => void, ms: number) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let kept: { value: T } | null = null;
  const endPeriod = () => {
    timer = null;
    if (kept) {
      const { value } = kept;
      kept = null;
      fn(value);
      timer = setTimeout(endPeriod, ms);
    }
  };
  return {
    send(value: T) {
      if (timer) kept = { value };
      else {
        fn(value);
        timer = setTimeout(endPeriod, ms);
      }
    },
    flush() {
      if (kept) {
        const { value } = kept;
        kept = null;
        fn(value);
      }
    },
    cancel() {
      if (timer) clearTimeout(timer);
      timer = null;
      kept = null;
    },
  };
}

export interface InputValueOptions<T> {
  sendOnChange?: boolean;
  toJson?: (value: T) => unknown;
  resetOnFailure?: boolean;
  syncOnSuccess?: boolean;
  dispatch?: (value: T) => Promise<boolean> | boolean;
  intervalMs?: number;
  prepare?: () => void;
  /** The item passed with on_change. */
  item?: unknown;
}

export function useInputValue<T>(bound: T, pointer: string, options: InputValueOptions<T> = {}) {
  const session = useWindowData();
  const { sendOnChange = true, resetOnFailure = true, syncOnSuccess = false, intervalMs = 100 } = options;
  const opts = useRef(options);
  opts.current = options;
  const [shown, setShown] = useState<T>(bound);
  const [holding, setHolding] = useState(false);
  // boundChanges counts the bound value's changes; sent is the last value the app took (after a successful send)
  const s = useRef({ inFlight: 0, revision: 0, adopted: -1, holding: false, bound, lastOk: true, boundChanges: 0, markedChanges: 0, sent: undefined as T | undefined, hasSent: false });
  s.current.bound = bound;
  s.current.holding = holding;

  const queue = useRef<SerialQueue<{ value: T; revision: number }> | null>(null);
  if (!queue.current) {
    queue.current = serialQueue(async ({ value, revision }) => {
      const st = s.current;
      st.inFlight++;
      let ok = false;
      try {
        const o = opts.current;
        ok = o.dispatch
          ? await o.dispatch(value)
          : await session.act(pointer + "/on_change", o.toJson ? o.toJson(value) : value, o.item, undefined, undefined, { input: true });
      } finally {
        st.inFlight--;
      }
      st.lastOk = ok;
      if (ok) {
        st.sent = value;
        st.hasSent = true;
      }
      const newer = st.revision !== revision;
      if (!ok && resetOnFailure && !st.holding && !newer) setShown(st.bound);
      if (ok && syncOnSuccess && st.inFlight === 0 && !st.holding && !newer) setShown(st.bound);
      return ok;
    });
  }

  const send = useCallback((value: T, coalesce = false) => queue.current!.enqueue({ value, revision: s.current.revision }, { coalesce }), []);
  const throttle = useRef<ReturnType<typeof throttleLatest<T>> | null>(null);
  if (!throttle.current) throttle.current = throttleLatest<T>((v) => void send(v, true), intervalMs);

  const change = useCallback(
    (v: T) => {
      s.current.revision++;
      setHolding(true);
      s.current.holding = true;
      setShown(v);
      if (sendOnChange) throttle.current!.send(v);
    },
    [sendOnChange],
  );

  // a press on the control: the bound value stops taking over, nothing is sent until the value moves
  const hold = useCallback(() => {
    setHolding(true);
    s.current.holding = true;
  }, []);

  const finish = useCallback(
    (resync = true) => {
      if (sendOnChange) throttle.current!.flush();
      setHolding(false);
      s.current.holding = false;
      if (resync && s.current.inFlight === 0) setShown(s.current.bound);
    },
    [sendOnChange],
  );

  // the bound value from outside: followed while nothing is in flight and the user does not hold
  const lastBound = useRef(bound);
  useEffect(() => {
    if (Object.is(lastBound.current, bound) || JSON.stringify(lastBound.current) === JSON.stringify(bound)) return;
    lastBound.current = bound;
    const st = s.current;
    st.boundChanges++;
    if ((st.inFlight === 0 && !st.holding) || st.adopted === st.revision) setShown(bound);
  }, [bound]);

  // settle before an action of the window runs
  useEffect(
    () =>
      session.holdInput(async () => {
        opts.current.prepare?.();
        if (sendOnChange) throttle.current!.flush();
        const idle = queue.current!.idle();
        return idle ? await idle : true;
      }),
    [session, sendOnChange],
  );
  useEffect(() => () => throttle.current?.flush(), []);

  return {
    value: shown,
    change,
    hold,
    finish,
    holding,
    send,
    mark: () => {
      s.current.markedChanges = s.current.boundChanges;
      return s.current.revision;
    },
    // a successful submit accepts the app's value for that revision: one that arrives later, one that arrived
    // while the submit ran, and one that differs from the text the field sent (the app answered it in the same
    // turn, so the page never saw the sent text come back)
    adopt: (mark: number) => {
      const st = s.current;
      st.adopted = mark;
      if (st.revision !== mark || st.inFlight > 0) return;
      const answered = st.boundChanges !== st.markedChanges || (st.hasSent && JSON.stringify(st.bound) !== JSON.stringify(st.sent));
      if (answered) setShown(st.bound);
    },
    isSending: () => s.current.inFlight > 0,
  };
}
