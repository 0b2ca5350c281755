// What the map says when a window is read as text: the view, the marked point and the first points.
import { coordinatesText, type MapPoint } from "./projection";

const MAP_POINTS_LISTED = 10;

/** `current` is the marked point (or none); `selectedDeclared` whether the block names a selection key. */
export function mapViewText(points: readonly MapPoint[], current: MapPoint | undefined, globe: boolean, selectedDeclared: boolean, selectedMatches: boolean): string {
  const name = (p: MapPoint) => p.label ?? p.key;
  let head = "[지도" + (globe ? " (3D 지구본)" : "") + ", 지점 " + points.length + "개";
  if (current) head += ", " + (selectedDeclared && !selectedMatches ? "표시" : "선택") + ": " + name(current) + " (" + coordinatesText(current.lat, current.lng) + ")";
  head += "]";
  return [head, ...points.slice(0, MAP_POINTS_LISTED).map((p) => name(p) + " · " + coordinatesText(p.lat, p.lng))].join("\n");
}
