// Every floating element of the page is placed and registered with its window through anchoredOverlay.ts: a
// component that positions one itself is found here.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.ts", "!../**/*.test.tsx", "!../**/generated/**"], { query: "?raw", import: "default", eager: true });

interface Finding {
  file: string;
  fault: string;
}

/** What a source does that only the anchored-overlay primitive may do. */
export function placementFaults(file: string, text: string): Finding[] {
  if (file.endsWith("/anchoredOverlay.ts")) return [];
  const out: Finding[] = [];
  const floats = text.includes("qv-anchored-overlay");
  if (/position:\s*["']fixed["']/.test(text)) out.push({ file, fault: "sets position: fixed itself" });
  if (floats && !/\b(useOverlayPosition|useAnchoredOverlay)\(/.test(text)) out.push({ file, fault: "draws an anchored overlay it does not place through the primitive" });
  return out;
}

describe("floating elements", () => {
  it("tells the faults of a source apart", () => {
    const cases: Array<[string, string, string[]]> = [
      ["placed by hand", 'const r = a.getBoundingClientRect(); <div className="qv-anchored-overlay" style={{ position: "fixed", left: r.left }} />', ["sets position: fixed itself", "draws an anchored overlay it does not place through the primitive"]],
      ["placed by its own measure", 'const r = a.getBoundingClientRect(); <div className="qv-anchored-overlay" style={{ left: r.left, top: r.bottom }} />', ["draws an anchored overlay it does not place through the primitive"]],
      ["through the primitive", 'const pos = useOverlayPosition(a, ref); usePressOutside(true, a, inside, close); <div className="qv-anchored-overlay" style={{ left: pos.left }} />', []],
      ["no overlay at all", 'el.addEventListener("pointerdown", f);', []],
    ];
    for (const [name, text, faults] of cases) expect(placementFaults("x.tsx", text).map((f) => f.fault), name).toEqual(faults);
  });

  it("are all placed through the anchored-overlay primitive", () => {
    const files = Object.keys(sources);
    expect(files.length).toBeGreaterThan(100);
    expect(files.some((f) => f.endsWith("/Calendar.tsx"))).toBe(true);
    expect(Object.entries(sources).flatMap(([file, text]) => placementFaults(file, text))).toEqual([]);
  });
});
