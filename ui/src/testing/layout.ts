// jsdom lays nothing out. For the tests of a file that read boxes: every shown element gets one box of
// 200 × 20 at (10, 10) inside the viewport (a hidden or detached one none), and every text range one of
// 5 × 5 at (12, 12); the document's own measuring comes back after the file's tests.
import { afterAll, beforeAll } from "vitest";

export function layOutShownElements(): void {
  const realRect = Element.prototype.getBoundingClientRect;
  const realRangeRects = Range.prototype.getClientRects;
  beforeAll(() => {
    Range.prototype.getClientRects = function () {
      const rect = { x: 12, y: 12, left: 12, top: 12, width: 5, height: 5, right: 17, bottom: 17, toJSON: () => ({}) } as DOMRect;
      return Object.assign([rect], { item: (i: number) => (i === 0 ? rect : null) }) as unknown as DOMRectList;
    };
    Element.prototype.getBoundingClientRect = function (this: Element) {
      const w = this.isConnected && getComputedStyle(this).display !== "none" ? 200 : 0;
      return { x: 10, y: 10, left: 10, top: 10, width: w, height: w ? 20 : 0, right: 10 + w, bottom: w ? 30 : 10, toJSON: () => ({}) } as DOMRect;
    };
  });
  afterAll(() => {
    Element.prototype.getBoundingClientRect = realRect;
    Range.prototype.getClientRects = realRangeRects;
  });
}
