// Writes the two default wallpapers (light and dark) as lossless WebP files of the dithered painting (see
// wallpaper-paint.mjs). Deterministic, so a rebuild gives the same files.
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import sharp from "sharp";
import { DARK, HEIGHT, LIGHT, WIDTH, paint } from "./wallpaper-paint.mjs";

const outDir = resolve(dirname(fileURLToPath(import.meta.url)), "../src/styles/generated");
mkdirSync(outDir, { recursive: true });

const raw = { raw: { width: WIDTH, height: HEIGHT, channels: 3 } };
// a lossy picture of a smooth field shows its 8 × 8 blocks across a whole desktop
await sharp(paint(LIGHT), raw).webp({ lossless: true, effort: 6 }).toFile(resolve(outDir, "wallpaper.webp"));
await sharp(paint(DARK), raw).webp({ lossless: true, effort: 6 }).toFile(resolve(outDir, "wallpaper-dark.webp"));
