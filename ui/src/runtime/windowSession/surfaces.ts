// The canvases whose drawing control went to a window's client code, each under an id and a generation, so
// that a late message about a replaced canvas changes nothing.
import type { ClientRuntime } from "./client";

/** Where the page shows the pictures a client draws on one of its surfaces. */
export interface SurfaceTarget {
  show(picture: ImageBitmap): void;
}

/** A canvas whose drawing control went to the client code. */
export interface SurfaceRecord {
  id: string;
  generation: number;
  canvas: unknown;
  css_width: number;
  css_height: number;
  dpr: number;
  visible: boolean;
}

export class SurfaceTable {
  private readonly surfaces = new Map<string, SurfaceRecord>();
  private generation = 0;

  constructor(private readonly runtime: () => ClientRuntime | null) {}

  /** A canvas handed to the client code under an id; an earlier surface of that id is detached first. */
  attach(id: string, canvas: SurfaceTarget, cssWidth: number, cssHeight: number, dpr: number, visible: boolean): number {
    const held = this.surfaces.get(id);
    if (held) {
      this.surfaces.delete(id);
      this.runtime()?.surface?.({ phase: "detach", id, generation: held.generation });
    }
    const generation = ++this.generation;
    this.surfaces.set(id, { id, generation, canvas, css_width: cssWidth, css_height: cssHeight, dpr, visible });
    this.forward(id);
    return generation;
  }
  setVisible(id: string, generation: number, visible: boolean): void {
    const held = this.surfaces.get(id);
    if (!held || held.generation !== generation) return;
    held.visible = visible;
    this.runtime()?.surface?.({ phase: "visibility", id, generation, visible });
  }
  resize(id: string, generation: number, cssWidth: number, cssHeight: number, dpr: number): void {
    const held = this.surfaces.get(id);
    if (!held || held.generation !== generation) return;
    Object.assign(held, { css_width: cssWidth, css_height: cssHeight, dpr });
    this.runtime()?.surface?.({ phase: "resize", id, generation, css_width: cssWidth, css_height: cssHeight, dpr });
  }
  detach(id: string, generation: number): void {
    const held = this.surfaces.get(id);
    if (!held || held.generation !== generation) return;
    this.surfaces.delete(id);
    this.runtime()?.surface?.({ phase: "detach", id, generation });
  }
  /** Hands every held surface to the client code again (a new client after the attach). */
  forwardAll(): void {
    for (const id of this.surfaces.keys()) this.forward(id);
  }
  clear(): void {
    this.surfaces.clear();
  }

  private forward(id: string): void {
    const held = this.surfaces.get(id);
    const runtime = this.runtime();
    if (!held || !runtime?.surface) return;
    runtime.surface({ phase: "attach", ...held });
  }
}
