// The one part of the jsdom package the frame tests use: a window of its own for each frame.
declare module "jsdom" {
  export class JSDOM {
    constructor(html?: string, options?: { pretendToBeVisual?: boolean; runScripts?: "outside-only" | "dangerously" });
    readonly window: Window & typeof globalThis;
  }
}
