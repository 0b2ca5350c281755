// A drawing surface of the frame. The app draws on a canvas of the frame's own; what it drew goes to the
// page as a picture after each burst of drawing (the page shows it on the block's canvas). Handing the page's
// canvas itself to the frame does not survive a frame that runs in a process of its own.
import type { FrameWindow, Post } from "./types";

/** A surface the page attached: its size, visibility, and the target its "resize" events fire on. */
export interface SurfaceRecord {
  id: string;
  generation: unknown;
  canvas: OffscreenCanvas | null;
  cssWidth: unknown;
  cssHeight: unknown;
  dpr: unknown;
  visible: boolean;
  resize: EventTarget;
  shown?: () => void;
}

/** The canvas of a surface, null where the frame cannot draw off screen; `held` says the record is still the surface's. */
export function surfaceCanvas(win: FrameWindow, record: SurfaceRecord, held: (record: SurfaceRecord) => boolean, post: Post): OffscreenCanvas | null {
  if (typeof win.OffscreenCanvas !== "function" || typeof win.createImageBitmap !== "function") return null;
  const size = (css: unknown) => Math.max(1, Math.round((Number(css) || 0) * (Number(record.dpr) || 1)));
  const canvas = new win.OffscreenCanvas(size(record.cssWidth), size(record.cssHeight));
  const proto = win.OffscreenCanvas.prototype;
  let dirty = false;
  let scheduled = false;
  let busy = false;
  const present = () => {
    scheduled = false;
    if (!held(record) || !record.visible || busy) return;
    dirty = false;
    busy = true;
    Promise.resolve()
      .then(() => win.createImageBitmap(canvas))
      .then(
        (bitmap: ImageBitmap) => {
          busy = false;
          if (held(record)) post({ type: "qv-client-surface-frame", id: record.id, generation: record.generation, bitmap }, [bitmap]);
          else if (bitmap && typeof bitmap.close === "function") bitmap.close();
          if (dirty) changed();
        },
        () => {
          busy = false;
          if (dirty) changed();
        },
      );
  };
  const changed = () => {
    dirty = true;
    if (scheduled) return;
    scheduled = true;
    win.setTimeout(present, 0);
  };
  record.shown = () => {
    if (dirty) changed();
  };
  for (const key of ["width", "height"]) {
    const d = Object.getOwnPropertyDescriptor(proto, key);
    if (!d || !d.get || !d.set) continue;
    Object.defineProperty(canvas, key, {
      configurable: true,
      get: () => d.get!.call(canvas),
      set: (v: unknown) => {
        d.set!.call(canvas, v);
        changed();
      },
    });
  }
  // every call on a context and every property set may draw
  const contexts = new Map<object, object>();
  canvas.getContext = ((...args: Parameters<OffscreenCanvas["getContext"]>) => {
    const context = proto.getContext.apply(canvas, args);
    if (!context) return context;
    let tracked = contexts.get(context);
    if (!tracked) {
      const methods = new Map<PropertyKey, (...a: unknown[]) => unknown>();
      tracked = new Proxy(context, {
        get(target, key) {
          const value = Reflect.get(target, key, target);
          if (typeof value !== "function") return value;
          let method = methods.get(key);
          if (!method) {
            method = (...a: unknown[]) => {
              changed();
              return value.apply(target, a);
            };
            methods.set(key, method);
          }
          return method;
        },
        set(target, key, value) {
          changed();
          return Reflect.set(target, key, value, target);
        },
      });
      contexts.set(context, tracked);
    }
    return tracked;
  }) as OffscreenCanvas["getContext"];
  changed();
  return canvas;
}
