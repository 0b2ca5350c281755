// The steps of a number field: from the keyboard one at a time, from its spin buttons also by press and hold,
// during which nothing is sent; the value goes after the pause once the hold ends.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { InputSettings } from "./inputSettings";
import type { useInputValue } from "./inputValue";
import { formatNumber, numberEventValue, stepNumber } from "./numbers";
import { startSpinHold } from "./spinHold";
import type { TextCommit } from "./textCommit";

type Buffer = ReturnType<typeof useInputValue<string>>;

export function useNumberSteps(s: InputSettings, buffer: Buffer, commits: TextCommit) {
  const { min, max, step, digits, writable, pauses, submitOnly } = s;
  // one step from the text shown; null when it changes nothing
  const shownText = useRef(buffer.value);
  shownText.current = buffer.value;
  const stepText = (count: number): string | null => {
    const from = shownText.current;
    const t = formatNumber(stepNumber(numberEventValue(from, min, max, digits), step, count, min, max, digits), digits);
    if (t === from) return null;
    commits.markEdited();
    shownText.current = t;
    buffer.change(t);
    return t;
  };
  const stepBy = (count: number) => {
    if (!writable) return;
    const t = stepText(count);
    if (t === null) return;
    commits.clearTimer();
    if (pauses) commits.sendLater(() => t);
  };

  const [spinning, setSpinning] = useState<1 | -1 | null>(null);
  const endSpin = useRef<() => void>(() => undefined);
  const spinPressed = useRef(false);
  const startSpin = (e: ReactPointerEvent<HTMLButtonElement>, count: 1 | -1) => {
    if (e.button !== 0 || !writable) return;
    e.preventDefault();
    endSpin.current();
    commits.clearTimer();
    spinPressed.current = true;
    let changed = false;
    const stop = startSpinHold(() => {
      const t = stepText(count);
      if (t !== null) changed = true;
      return t !== null;
    });
    const button = e.currentTarget;
    try {
      button.setPointerCapture(e.pointerId);
    } catch {
      // a pointer that is already gone ends the hold at once below
    }
    const end = () => {
      stop();
      window.removeEventListener("pointerup", end, true);
      window.removeEventListener("pointercancel", end, true);
      window.removeEventListener("blur", end);
      document.removeEventListener("visibilitychange", onHidden);
      button.removeEventListener("lostpointercapture", end);
      endSpin.current = () => undefined;
      setSpinning(null);
      setTimeout(() => (spinPressed.current = false), 0);
      if (changed && !submitOnly) commits.sendLater(() => shownText.current);
    };
    const onHidden = () => document.hidden && end();
    window.addEventListener("pointerup", end, true);
    window.addEventListener("pointercancel", end, true);
    window.addEventListener("blur", end);
    document.addEventListener("visibilitychange", onHidden);
    button.addEventListener("lostpointercapture", end);
    endSpin.current = end;
    setSpinning(count);
  };
  useEffect(() => () => endSpin.current(), []);
  const spinClick = (count: 1 | -1) => {
    if (spinPressed.current) return;
    stepBy(count);
  };
  // endSpin.current ends the hold that runs, if one does
  return { spinning, startSpin, spinClick, stepBy, endSpin };
}
