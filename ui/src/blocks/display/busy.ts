// Busy feedback for actions the user started: shown only after 250 ms (at once after a recent failure)
// and, once shown, kept at least 400 ms.
import { useCallback, useEffect, useRef, useState } from "react";

export const BUSY_DELAY_MS = 250;
export const BUSY_MIN_MS = 400;

export function useBusyRun() {
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shownAt = useRef<number | null>(null);
  const generation = useRef(0);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const cancel = useCallback(() => {
    generation.current++;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    shownAt.current = null;
    setBusy(false);
    setProgress(false);
  }, []);
  const run = useCallback(async <T,>(work: () => Promise<T>, atOnce = false): Promise<T> => {
    const gen = ++generation.current;
    setBusy(true);
    const show = () => {
      if (gen !== generation.current) return;
      shownAt.current = Date.now();
      setProgress(true);
    };
    if (atOnce) show();
    else timer.current = setTimeout(show, BUSY_DELAY_MS);
    try {
      return await work();
    } finally {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      if (shownAt.current !== null && gen === generation.current) {
        const left = BUSY_MIN_MS - (Date.now() - shownAt.current);
        if (left > 0) await new Promise((r) => setTimeout(r, left));
      }
      if (gen === generation.current) {
        shownAt.current = null;
        setBusy(false);
        setProgress(false);
      }
    }
  }, []);
  return { busy, progress, run, cancel };
}
