// The default wallpapers' painting: soft colour fields blended over a background colour, as exact values, and
// the same picture in whole levels with an ordered dither, so that the file shows neither compression blocks
// nor bands between neighbouring levels, at its own size or scaled.

export const WIDTH = 1920;
export const HEIGHT = 1200;

export const LIGHT = {
  base: [228, 221, 227],
  fields: [
    { x: 0.18, y: 0.22, r: 0.32, a: 0.75, c: [214, 196, 230] },
    { x: 0.82, y: 0.3, r: 0.28, a: 0.6, c: [244, 214, 206] },
    { x: 0.55, y: 0.85, r: 0.36, a: 0.55, c: [196, 214, 204] },
  ],
};

export const DARK = {
  base: [29, 24, 34],
  fields: [
    { x: 0.2, y: 0.25, r: 0.3, a: 0.7, c: [70, 46, 92] },
    { x: 0.8, y: 0.35, r: 0.26, a: 0.5, c: [86, 44, 60] },
    { x: 0.5, y: 0.9, r: 0.34, a: 0.5, c: [34, 58, 62] },
  ],
};

/** The exact colour of the picture at a pixel (channels as fractional levels). */
export function colourAt(picture, x, y) {
  let r = picture.base[0], g = picture.base[1], b = picture.base[2];
  for (const f of picture.fields) {
    const dx = (x - f.x * WIDTH) / (f.r * WIDTH), dy = (y - f.y * HEIGHT) / (f.r * WIDTH);
    const w = f.a * Math.exp(-(dx * dx + dy * dy));
    r += (f.c[0] - r) * w;
    g += (f.c[1] - g) * w;
    b += (f.c[2] - b) * w;
  }
  return [r, g, b];
}

// an 8 × 8 ordered dither: every 8 × 8 tile averages to the exact colour
const BAYER = [
  [0, 32, 8, 40, 2, 34, 10, 42], [48, 16, 56, 24, 50, 18, 58, 26], [12, 44, 4, 36, 14, 46, 6, 38], [60, 28, 52, 20, 62, 30, 54, 22],
  [3, 35, 11, 43, 1, 33, 9, 41], [51, 19, 59, 27, 49, 17, 57, 25], [15, 47, 7, 39, 13, 45, 5, 37], [63, 31, 55, 23, 61, 29, 53, 21],
];

/** The picture in whole levels, RGB bytes row by row. */
export function paint(picture) {
  const px = Buffer.alloc(WIDTH * HEIGHT * 3);
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const t = (BAYER[y & 7][x & 7] + 0.5) / 64;
      const c = colourAt(picture, x, y);
      const i = (y * WIDTH + x) * 3;
      for (let k = 0; k < 3; k++) px[i + k] = Math.max(0, Math.min(255, Math.floor(c[k] + t)));
    }
  }
  return px;
}
