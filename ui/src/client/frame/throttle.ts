// The frame's animation frames: while the frame is hidden, requests wait (under ids of their own, -1, -2, ...)
// and run once it is shown again. Installed only where the frame has native animation frames.
import type { FrameWindow } from "./types";

/** Installs the throttle; the returned function tells it whether the frame is shown. */
export function installFrameThrottle(win: FrameWindow): (visible: boolean) => void {
  let visible = true;
  let resumeFrames: (() => void) | null = null;
  if (typeof win.requestAnimationFrame === "function" && typeof win.cancelAnimationFrame === "function") {
    const nativeRequest = win.requestAnimationFrame.bind(win);
    const nativeCancel = win.cancelAnimationFrame.bind(win);
    const queued = new Map<number, FrameRequestCallback>();
    const resumed = new Map<number, number>();
    let nextQueued = -1;
    win.requestAnimationFrame = (callback: FrameRequestCallback) => {
      if (visible) return nativeRequest(callback);
      const id = nextQueued--;
      queued.set(id, callback);
      return id;
    };
    win.cancelAnimationFrame = (id: number) => {
      if (queued.has(id)) queued.delete(id);
      else if (resumed.has(id)) {
        nativeCancel(resumed.get(id)!);
        resumed.delete(id);
      } else nativeCancel(id);
    };
    resumeFrames = () => {
      for (const [id, callback] of [...queued]) {
        queued.delete(id);
        resumed.set(
          id,
          nativeRequest((t: number) => {
            resumed.delete(id);
            callback(t);
          }),
        );
      }
    };
  }
  return (next) => {
    visible = next;
    if (visible && resumeFrames) resumeFrames();
  };
}
