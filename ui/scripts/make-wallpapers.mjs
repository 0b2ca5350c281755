// Paints the two default wallpapers (light and dark) as WebP files: soft colour fields blended over the
// background colour. Deterministic, so a rebuild gives the same files.
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import sharp from "sharp";

const outDir = resolve(dirname(fileURLToPath(import.meta.url)), "../src/styles/generated");
mkdirSync(outDir, { recursive: true });

const W = 1920, H = 1200;

function paint(base, blobs) {
  const px = Buffer.alloc(W * H * 3);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      let r = base[0], g = base[1], b = base[2];
      for (const blob of blobs) {
        const dx = (x - blob.x * W) / (blob.r * W), dy = (y - blob.y * H) / (blob.r * W);
        const w = blob.a * Math.exp(-(dx * dx + dy * dy));
        r += (blob.c[0] - r) * w; g += (blob.c[1] - g) * w; b += (blob.c[2] - b) * w;
      }
      // a faint diagonal grain so large screens show no banding
      const n = ((x * 7919 + y * 104729) % 13) / 13 - 0.5;
      const i = (y * W + x) * 3;
      px[i] = Math.max(0, Math.min(255, r + n)); px[i + 1] = Math.max(0, Math.min(255, g + n));
      px[i + 2] = Math.max(0, Math.min(255, b + n));
    }
  }
  return px;
}

const light = paint([228, 221, 227], [
  { x: 0.18, y: 0.22, r: 0.32, a: 0.75, c: [214, 196, 230] },
  { x: 0.82, y: 0.3, r: 0.28, a: 0.6, c: [244, 214, 206] },
  { x: 0.55, y: 0.85, r: 0.36, a: 0.55, c: [196, 214, 204] },
]);
const dark = paint([29, 24, 34], [
  { x: 0.2, y: 0.25, r: 0.3, a: 0.7, c: [70, 46, 92] },
  { x: 0.8, y: 0.35, r: 0.26, a: 0.5, c: [86, 44, 60] },
  { x: 0.5, y: 0.9, r: 0.34, a: 0.5, c: [34, 58, 62] },
]);
const raw = { raw: { width: W, height: H, channels: 3 } };
await sharp(light, raw).webp({ quality: 82 }).toFile(resolve(outDir, "wallpaper.webp"));
await sharp(dark, raw).webp({ quality: 82 }).toFile(resolve(outDir, "wallpaper-dark.webp"));
