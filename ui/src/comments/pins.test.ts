import { describe, expect, it } from "vitest";
import { outlineBox, placePin, type Box, type PinPlace } from "./pins";

const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });
// P = 24, g = 4, s = 4 + 2
const sizes = { P: 24, g: 4, s: 6 };
const content = box(0, 0, 800, 600);
const base: PinPlace = { kind: "row", rect: box(100, 100, 400, 136), element: box(100, 100, 400, 136), clip: content, content, areaRight: 1000 };

describe("pin placement", () => {
  it.each<[string, Partial<PinPlace>, ReturnType<typeof placePin>]>([
    // line middle 100 + 36/2 = 118, pin top 118 - 12; left: right edge 400 - s
    ["a row: at the line middle, left of the right edge by the scrollbar offset", {}, { placed: true, x: 394, y: 106 }],
    // lines are at most 5P/3 = 40 high: middle 100 + 20
    ["a tall block: the middle of its first line", { kind: "block", rect: box(100, 100, 400, 400), element: box(100, 100, 400, 400) }, { placed: true, x: 394, y: 108 }],
    ["a block leaves its scrollbar out", { kind: "block", clientRight: 385 }, { placed: true, x: 379, y: 106 }],
    ["a control sits above its top", { kind: "control", rect: box(100, 100, 180, 130), element: box(100, 100, 180, 130) }, { placed: true, x: 174, y: 82 }],
    ["a point sits above and at the point", { kind: "point", rect: box(150, 120, 150, 120), element: box(100, 100, 400, 300) }, { placed: true, x: 150, y: 96 }],
    ["a text range ends at its element's right edge", { kind: "text", rect: box(120, 100, 200, 118), element: box(100, 100, 300, 160) }, { placed: true, x: 294, y: 97 }],
    ["a scrolling ancestor cuts the right edge", { clip: box(0, 0, 300, 600) }, { placed: true, x: 294, y: 106 }],
    ["the desktop's right edge limits the pin", { areaRight: 410 }, { placed: true, x: 386, y: 106 }],
    ["a rail right of the place limits the pin", { rail: box(405, 0, 800, 600) }, { placed: true, x: 393, y: 106 }],
    ["scrolled out above the clip: not visible", { clip: box(0, 120, 800, 600) }, { placed: false, visible: false }],
    ["covered by a sticky header: not visible", { covered: true }, { placed: false, visible: false }],
    ["under a rail that starts left of the place: visible without a pin", { rail: box(50, 0, 800, 600) }, { placed: false, visible: true }],
    ["under a rail over the whole width: visible without a pin", { rail: box(0, 0, 800, 600), rect: box(0, 100, 10, 136) }, { placed: false, visible: true }],
  ])("%s", (_name, change, expected) => {
    expect(placePin({ ...base, ...change }, sizes)).toEqual(expected);
  });

  it("outlines a place widened by the gap, cut by the clip and the content, and not at all when nothing shows", () => {
    expect(outlineBox(box(10, 10, 50, 30), content, content, 4, true)).toEqual(box(6, 6, 54, 34));
    expect(outlineBox(box(10, 10, 50, 30), content, content, 4, false)).toEqual(box(10, 10, 50, 30));
    expect(outlineBox(box(-20, 10, 50, 30), box(0, 20, 800, 600), content, 4, true)).toEqual(box(0, 20, 54, 34));
    expect(outlineBox(box(10, 10, 50, 30), box(0, 100, 800, 600), content, 4, true)).toBeNull();
  });
});
