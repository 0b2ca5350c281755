// The types of wallpaper-paint.mjs, for the tests that check the written files against the painting.
export interface WallpaperPicture {
  base: [number, number, number];
  fields: Array<{ x: number; y: number; r: number; a: number; c: [number, number, number] }>;
}
export const WIDTH: number;
export const HEIGHT: number;
export const LIGHT: WallpaperPicture;
export const DARK: WallpaperPicture;
export function colourAt(picture: WallpaperPicture, x: number, y: number): [number, number, number];
export function paint(picture: WallpaperPicture): Buffer;
