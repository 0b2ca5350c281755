import { describe, expect, it } from "vitest";
import { mapViewText } from "./map/mapText";
import { readPoints } from "./map/projection";
import { parseDay, readTracks } from "./timeline/dates";
import { datesViewText, timelineViewText } from "./timeline/viewText";

describe("window-view texts", () => {
  it("a seconds timeline names its position, length and each track's item count", () => {
    const tracks = [
      { id: "v", label: "영상", items: [1, 2, 3] },
      { id: "a", items: [] },
    ];
    expect(timelineViewText(12.345, 90, tracks)).toBe("[시간축] 12.3 / 90.0초\n영상: 3개\na: 0개");
  });

  it("a dates timeline lists only items in view, at most eight per track, undated ones by label", () => {
    const items = Array.from({ length: 10 }, (_, i) => ({ id: "i" + i, label: "일" + i, start: `2026-03-0${i === 9 ? 9 : i + 1}`, end: `2026-03-0${i === 9 ? 9 : i + 1}` }));
    const tracks = readTracks(
      [
        { id: "t1", label: "작업", items },
        { id: "t2", label: "밖", items: [{ id: "x", label: "멀리", start: "2026-05-01", end: "2026-05-03" }] },
        { id: "t3", label: "미정", items: [{ id: "u", label: "언젠가" }] },
        { id: "t4", label: "걸침", items: [{ id: "w", label: "긴 일", start: "2026-02-20", end: "2026-03-02" }] },
      ],
      "pack",
    );
    const text = datesViewText(parseDay("2026-03-01")!, parseDay("2026-03-31")!, tracks);
    const lines = text.split("\n");
    expect(lines[0]).toBe("[일정] 2026-03-01 – 2026-03-31");
    expect(lines[1].startsWith("작업: 일0 (2026-03-01 – 2026-03-01), ")).toBe(true);
    expect(lines[1].split(", ").length).toBe(8);
    // the track with nothing in view is left out; undated items and a bar reaching into view count
    expect(lines.slice(2)).toEqual(["미정: 언젠가", "걸침: 긴 일 (2026-02-20 – 2026-03-02)"]);
  });

  it("the map names its view, the marked point and lists the first ten points", () => {
    const points = readPoints(Array.from({ length: 12 }, (_, i) => ({ key: "p" + i, label: i === 0 ? "서울" : undefined, lat: 37.5 - i, lng: i === 1 ? -0.12 : 127 })));
    const flat = mapViewText(points, points[0], false, false, false).split("\n");
    expect(flat[0]).toBe("[지도, 지점 12개, 선택: 서울 (37.50°N, 127.00°E)]");
    expect(flat.length).toBe(11);
    expect(flat[2]).toBe("p1 · 36.50°N, 0.12°W");
    // a selection key that matches no point: the focused point is only shown
    expect(mapViewText(points, points[1], true, true, false).split("\n")[0]).toBe("[지도 (3D 지구본), 지점 12개, 표시: p1 (36.50°N, 0.12°W)]");
    expect(mapViewText([], undefined, false, true, false)).toBe("[지도, 지점 0개]");
  });
});
