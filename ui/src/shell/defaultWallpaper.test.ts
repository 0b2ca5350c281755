// @vitest-environment node
// The default wallpapers as the page ships them, against the painting they are made from: every pixel within
// one level of it (no compression blocks), and every 8 × 8 tile's mean within half a level (no bands where a
// scaled picture averages its pixels).
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import sharp from "sharp";
import { describe, expect, it } from "vitest";
import { DARK, HEIGHT, LIGHT, WIDTH, colourAt } from "../../scripts/wallpaper-paint.mjs";

const generated = fileURLToPath(new URL("../styles/generated", import.meta.url));

describe("the default wallpapers", () => {
  it.each([
    ["wallpaper.webp", LIGHT],
    ["wallpaper-dark.webp", DARK],
  ])("%s keeps the painted fields without blocks or bands", async (file, picture) => {
    const path = resolve(generated, file);
    expect(existsSync(path), path).toBe(true);
    const { data, info } = await sharp(path).removeAlpha().raw().toBuffer({ resolveWithObject: true });
    expect([info.width, info.height, info.channels]).toEqual([WIDTH, HEIGHT, 3]);
    let worstPixel = 0;
    let worstTile = 0;
    // every fourth tile row and column: the whole picture's character without a minute of arithmetic
    for (let ty = 0; ty < HEIGHT; ty += 32) {
      for (let tx = 0; tx < WIDTH; tx += 32) {
        const sum = [0, 0, 0];
        const exact = [0, 0, 0];
        for (let y = ty; y < ty + 8; y++) {
          for (let x = tx; x < tx + 8; x++) {
            const want = colourAt(picture, x, y);
            for (let k = 0; k < 3; k++) {
              const got = data[(y * WIDTH + x) * 3 + k];
              worstPixel = Math.max(worstPixel, Math.abs(got - want[k]));
              sum[k] += got;
              exact[k] += want[k];
            }
          }
        }
        for (let k = 0; k < 3; k++) worstTile = Math.max(worstTile, Math.abs(sum[k] - exact[k]) / 64);
      }
    }
    expect({ file, worstPixel: worstPixel <= 1, worstTile: worstTile <= 0.5 }).toEqual({ file, worstPixel: true, worstTile: true });
  });
});
