// Media clocks: a sampled playback position that the page advances on its own while it runs.
import { useEffect, useState } from "react";
import { isObject } from "../runtime/types";

export interface MediaClock {
  position: number;
  sampled_at: number;
  rate: number;
  duration: number;
  running: boolean;
}

export function isMediaClock(value: unknown): value is MediaClock {
  if (!isObject(value)) return false;
  return (
    typeof value.position === "number" &&
    typeof value.sampled_at === "number" &&
    typeof value.rate === "number" &&
    typeof value.duration === "number" &&
    typeof value.running === "boolean"
  );
}

/** The clock's position at a moment (milliseconds since the epoch), held within the media. */
export function clockPosition(clock: MediaClock, now: number): number {
  const moved = clock.running ? ((now - clock.sampled_at) / 1000) * clock.rate : 0;
  const p = clock.position + moved;
  return Math.max(0, Math.min(clock.duration, p));
}

const two = (n: number) => String(n).padStart(2, "0");

/** Minutes, seconds and hundredths: 61.239 reads 01:01.24. */
export function formatClock(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const hundredths = Math.round(s * 100);
  const minutes = Math.floor(hundredths / 6000);
  const rest = hundredths - minutes * 6000;
  return `${two(minutes)}:${two(Math.floor(rest / 100))}.${two(rest % 100)}`;
}

export function nowMs(): number {
  return typeof performance !== "undefined" ? performance.timeOrigin + performance.now() : Date.now();
}

/** The live position of a clock, redrawn every frame while it runs and the window is visible. */
export function useClockPosition(clock: MediaClock | null, visible: boolean): number {
  const [now, setNow] = useState(nowMs);
  const live = !!clock && clock.running && visible;
  useEffect(() => {
    if (!live) return;
    let frame = 0;
    const tick = () => {
      setNow(nowMs());
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [live]);
  if (!clock) return 0;
  return live ? clockPosition(clock, now) : clockPosition({ ...clock, running: false }, 0);
}
