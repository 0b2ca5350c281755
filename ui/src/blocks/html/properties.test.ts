import { describe, expect, it } from "vitest";
import { borderIsEmpty, clampNumber, cssColorToHex, normalizeStyleValue, numberDisplay, shadowPreset, shownTextAlign } from "./properties";

describe("property values", () => {
  it.each([
    ["opacity", "50", "0.5"],
    ["opacity", "50%", "0.5"],
    ["line-height", "1.5", "1.5"],
    ["line-height", "", "normal"],
    ["line-height", "자동", "normal"],
    ["font-weight", "700", "700"],
    ["font-size", "12", "12px"],
    ["font-size", "-.5", "-0.5px"],
    ["font-size", "2em", "2em"],
    ["width", " auto ", "auto"],
    ["margin-top", "", ""],
  ])("%s %j is written as %j", (prop, text, css) => {
    expect(normalizeStyleValue(prop, text)).toBe(css);
  });

  it.each([
    ["", "0"],
    ["auto", "0"],
    ["12px", "12"],
    ["4px 8px", "혼합"],
    ["1.5", "1.5"],
  ])("computed %j shows as %j", (value, shown) => {
    expect(numberDisplay(value)).toBe(shown);
  });

  it.each([
    ["rgba(0, 0, 0, 0)", null],
    ["transparent", null],
    ["#ABC", "#aabbcc"],
    ["#12ab34", "#12ab34"],
    ["rgb(300, -2, 16)", "#ff0010"],
    ["rgba(10, 20, 30, 0.5)", "#0a141e"],
    ["rgb(1 2)", null],
  ])("colour %j is %j", (value, hex) => {
    expect(cssColorToHex(value)).toBe(hex);
  });

  it("knows the shadow presets by their computed form and clamps steps", () => {
    expect(shadowPreset("rgba(0, 0, 0, 0.16) 0px 4px 12px 0px")).toBe("보통");
    expect(shadowPreset("none")).toBe("없음");
    expect(shadowPreset("red 1px 1px 0px 0px")).toBe("사용자 값");
    expect(clampNumber(400 + 10 * 100, 100, 900)).toBe(900);
    expect(clampNumber(1.23456)).toBe(1.235);
  });

  it("shows a border colour only for a border that draws, and a start alignment as left", () => {
    const borders: Array<[style: string, width: string, empty: boolean]> = [
      ["none", "0px", true],
      ["none solid none none", "0px 2px 0px 0px", false],
      ["solid", "0px", true],
      ["solid", "1px", false],
    ];
    for (const [style, width, empty] of borders) expect(borderIsEmpty(style, width), style + " / " + width).toBe(empty);
    expect(["start", "center", "end", "justify"].map(shownTextAlign)).toEqual(["left", "center", "right", "justify"]);
  });
});
