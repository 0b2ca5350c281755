import { describe, expect, it } from "vitest";
import { bytesToBase64, base64ToBytes, clockText, previewKind, requestedSize, saveName, sizeText, zoomAround } from "./mediaTypes";

describe("attachment types", () => {
  it("previews by type, by the name's extension when the type says nothing", () => {
    const cases: Array<[string, string, string]> = [
      ["image/PNG; charset=x", "a", "image"],
      ["application/octet-stream", "notes.md", "markdown"],
      ["", "clip.MOV", "video"],
      ["audio/ogg", "x", "audio"],
      ["text/markdown", "x.txt", "markdown"],
      ["application/json", "x", "text"],
      ["application/ld+json", "x", "text"],
      ["", "run.sh", "text"],
      ["application/pdf", "a.pdf", "other"],
      ["", "noext", "other"],
    ];
    for (const [mime, name, kind] of cases) expect(previewKind(mime, name), mime + " " + name).toBe(kind);
  });

  it("suggests a save name with the type's extension", () => {
    expect(saveName("report", "application/pdf")).toBe("report.pdf");
    expect(saveName("  ", "image/png")).toBe("첨부.png");
    expect(saveName("photo.jpeg", "image/png")).toBe("photo.jpeg");
    expect(saveName("data", "application/x-thing")).toBe("data");
    expect(saveName("font", "font/woff2")).toBe("font.woff2");
    expect(saveName("x", "")).toBe("x");
  });

  it("writes sizes and times", () => {
    expect([sizeText(1023), sizeText(1024), sizeText(1536), sizeText(2 * 1048576)]).toEqual(["1023B", "1.0KB", "1.5KB", "2.0MB"]);
    expect([clockText(0), clockText(65.9), clockText(3600), clockText(NaN)]).toEqual(["0:00", "1:05", "60:00", "0:00"]);
  });

  it("carries bytes through base64 in chunks", () => {
    const bytes = new Uint8Array(100_000).map((_, i) => i % 251);
    // (compared as one buffer: an element-wise comparison of 100,000 bytes takes seconds on a loaded machine)
    const back = base64ToBytes(bytesToBase64(bytes));
    expect(back.length).toBe(bytes.length);
    expect(Buffer.from(back).equals(Buffer.from(bytes))).toBe(true);
  });
});

describe("image sizes and zoom", () => {
  it("asks for the smallest size that covers the box", () => {
    expect(requestedSize(300, 200, 1, 1)).toBe(512);
    expect(requestedSize(300, 200, 2, 1)).toBe(1024 / 2);
    expect(requestedSize(600, 200, 1, 1)).toBe(1024);
    expect(requestedSize(600, 200, 1, 4)).toBe(4096);
    expect(requestedSize(5000, 10, 1, 1)).toBe(4096);
  });

  it("keeps the point under the pointer still and stays between 1 and 8", () => {
    const point = { x: 50, y: -20 };
    const r = zoomAround({ x: 0, y: 0 }, 1, 2, point);
    expect(r.zoom).toBe(2);
    // the content point under the pointer: (point - offset) / zoom stays the same
    expect((point.x - r.offset.x) / r.zoom).toBeCloseTo(point.x / 1);
    expect(zoomAround(r.offset, 2, 20, point).zoom).toBe(8);
    expect(zoomAround(r.offset, 2, 0.5, point)).toEqual({ zoom: 1, offset: { x: 0, y: 0 } });
  });
});
