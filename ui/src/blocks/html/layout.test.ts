import { describe, expect, it } from "vitest";
import { clampRailWidth, fitRailWidths, layoutFlags } from "./layout";

describe("review editor layout", () => {
  it("is narrow up to 560 px and compact below 842 px", () => {
    expect([560, 561, 841, 842, 800].map(layoutFlags)).toEqual([
      { narrow: true, compact: true },
      { narrow: false, compact: true },
      { narrow: false, compact: true },
      { narrow: false, compact: false },
      { narrow: false, compact: true },
    ]);
  });

  it("holds a rail between 240 px and what the document and the other rail leave", () => {
    const cases: Array<[width: number, other: number, container: number, expected: number]> = [
      [100, 256, 1200, 240],
      [500, 256, 1200, 500],
      [900, 256, 1200, 582], // 1200 - 256 - 362
      [900, 256, 700, 240], // no room at all: the minimum still holds
    ];
    for (const [width, other, container, expected] of cases) expect(clampRailWidth(width, other, container)).toBe(expected);
  });

  it("shrinks both rails in proportion when the container no longer holds their excess", () => {
    expect(fitRailWidths(300, 400, 1100)).toEqual([300, 400]); // excess 60 + 160 <= 258
    expect(fitRailWidths(340, 440, 992)).toEqual([290, 340]); // room 150 of 300: half of each excess
    expect(fitRailWidths(300, 500, 700)).toEqual([240, 240]);
  });
});
