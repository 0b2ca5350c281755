// The map's geometry: points read from a bound list, the flat frame, and the orthographic globe with its
// horizon clipping.
import { isObject } from "../../runtime/types";

export interface MapPoint {
  key: string;
  lat: number;
  lng: number;
  label?: string;
  sublabel?: string;
  badge?: unknown;
  tone: string;
  size?: number;
  raw: Record<string, unknown>;
}

const TONES = new Set(["default", "muted", "positive", "warning", "negative", "error"]);
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function readPoints(value: unknown): MapPoint[] {
  const out: MapPoint[] = [];
  for (const p of Array.isArray(value) ? value : []) {
    if (!isObject(p)) continue;
    const key = typeof p.key === "string" ? p.key : finite(p.key) ? String(p.key) : null;
    if (key === null || key.trim() === "") continue;
    if (!finite(p.lat) || Math.abs(p.lat) > 90 || !finite(p.lng) || Math.abs(p.lng) > 180) continue;
    out.push({
      key,
      lat: p.lat,
      lng: p.lng,
      label: typeof p.label === "string" ? p.label : undefined,
      sublabel: typeof p.sublabel === "string" ? p.sublabel : undefined,
      badge: p.badge,
      tone: typeof p.tone === "string" && TONES.has(p.tone) ? p.tone : "default",
      size: finite(p.size) && p.size >= 0 ? p.size : undefined,
      raw: p,
    });
  }
  return out;
}

export function coordinatesText(lat: number, lng: number): string {
  return `${Math.abs(lat).toFixed(2)}°${lat < 0 ? "S" : "N"}, ${Math.abs(lng).toFixed(2)}°${lng < 0 ? "W" : "E"}`;
}

/** Marker radii: sizes spread over 4.5 to 10.5; 6 when sizes do not vary. */
export function markerRadii(points: MapPoint[]): number[] {
  const sizes = points.map((p) => p.size).filter((s): s is number => s !== undefined);
  const s0 = Math.min(...sizes), s1 = Math.max(...sizes);
  return points.map((p) => (p.size !== undefined && sizes.length && s1 > s0 ? 4.5 + ((p.size - s0) / (s1 - s0)) * 6 : 6));
}

export const flatX = (lng: number) => (lng + 180) * 2;
export const flatY = (lat: number) => (90 - lat) * 2;

export interface GeoPoint {
  lat: number;
  lng: number;
}

/** A flat outline path read back into longitudes and latitudes. */
export function readOutline(path: string): GeoPoint[] {
  return path
    .replace(/^M/, "")
    .replace(/Z$/, "")
    .split("L")
    .map((pair) => {
      const [x, y] = pair.split(",").map(Number);
      return { lng: x / 2 - 180, lat: 90 - y / 2 };
    });
}

/** Every edge (the closing one too) cut into steps of at most 8 degrees. */
export function densify(points: GeoPoint[], closed = true): GeoPoint[] {
  const out: GeoPoint[] = [];
  const n = points.length;
  for (let i = 0; i < (closed ? n : n - 1); i++) {
    const a = points[i], b = points[(i + 1) % n];
    const steps = Math.max(1, Math.ceil(Math.hypot(b.lat - a.lat, b.lng - a.lng) / 8));
    for (let k = 0; k < steps; k++) out.push({ lat: a.lat + ((b.lat - a.lat) * k) / steps, lng: a.lng + ((b.lng - a.lng) * k) / steps });
  }
  if (!closed && n) out.push(points[n - 1]);
  return out;
}

export interface Vec {
  x: number;
  y: number;
  z: number;
}

export const GLOBE_R = 156;
const rad = Math.PI / 180;

export function project(p: GeoPoint, centre: GeoPoint): Vec {
  const phi = p.lat * rad, lambda = (p.lng - centre.lng) * rad, phi0 = centre.lat * rad;
  return {
    x: Math.cos(phi) * Math.sin(lambda),
    y: Math.cos(phi0) * Math.sin(phi) - Math.sin(phi0) * Math.cos(phi) * Math.cos(lambda),
    z: Math.sin(phi0) * Math.sin(phi) + Math.cos(phi0) * Math.cos(phi) * Math.cos(lambda),
  };
}

const fmt = (v: number) => String(Math.round(v * 100) / 100);
export const screenX = (v: Vec) => 360 + GLOBE_R * v.x;
export const screenY = (v: Vec) => 180 - GLOBE_R * v.y;
const xy = (v: Vec) => `${fmt(screenX(v))} ${fmt(screenY(v))}`;

/** Where an edge from a visible to a hidden point (or back) meets the horizon, on the rim. */
export function horizonCrossing(a: Vec, b: Vec): Vec {
  const t = a.z / (a.z - b.z);
  const p = { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t, z: 0 };
  const len = Math.hypot(p.x, p.y) || 1;
  return { x: p.x / len, y: p.y / len, z: 0 };
}

/** A land polygon on the globe, closed along the rim where the horizon cuts it; "" when all is hidden. */
export function globePolygon(points: GeoPoint[], centre: GeoPoint): string {
  const v = points.map((p) => project(p, centre));
  const n = v.length;
  const first = v.findIndex((p) => p.z >= 0);
  if (first < 0) return "";
  let d = "M" + xy(v[first]);
  let exit: Vec | null = null;
  for (let k = 0; k < n; k++) {
    const a = v[(first + k) % n], b = v[(first + k + 1) % n];
    const av = a.z >= 0, bv = b.z >= 0;
    if (av && !bv) {
      exit = horizonCrossing(a, b);
      d += " L" + xy(exit);
    } else if (!av && bv) {
      const entry = horizonCrossing(b, a);
      const from = exit ?? entry;
      const sweep = from.x * entry.y - from.y * entry.x < 0 ? 1 : 0;
      d += ` A${GLOBE_R} ${GLOBE_R} 0 0 ${sweep} ${xy(entry)} L${xy(b)}`;
      exit = null;
    } else if (av && bv && k < n - 1) {
      d += " L" + xy(b);
    }
  }
  return d + " Z";
}

/** A line on the globe, broken where it goes behind the horizon; "" when none of it faces the viewer. */
export function globeLine(points: GeoPoint[], centre: GeoPoint): string {
  const v = points.map((p) => project(p, centre));
  let d = "";
  if (v.length && v[0].z >= 0) d = "M" + xy(v[0]);
  for (let i = 1; i < v.length; i++) {
    const a = v[i - 1], b = v[i];
    const av = a.z >= 0, bv = b.z >= 0;
    if (av && !bv) d += " L" + xy(horizonCrossing(a, b));
    else if (!av && bv) d += " M" + xy(horizonCrossing(b, a)) + " L" + xy(b);
    else if (av && bv) d += (d ? " L" : "M") + xy(b);
  }
  return d.trim();
}

/** The globe's centre after a drag of dx, dy pixels on an SVG W pixels wide. */
export function turnGlobe(start: GeoPoint, dx: number, dy: number, width: number): GeoPoint {
  const k = 180 / ((width || 720) * GLOBE_R / 360);
  const lat = Math.max(-80, Math.min(80, start.lat + dy * k));
  let lng = start.lng - dx * k;
  lng = ((((lng + 180) % 360) + 360) % 360) - 180;
  return { lat, lng };
}

export function parallel(lat: number): GeoPoint[] {
  const out: GeoPoint[] = [];
  for (let lng = -180; lng <= 180; lng += 5) out.push({ lat, lng });
  return out;
}

export function meridian(lng: number): GeoPoint[] {
  const out: GeoPoint[] = [];
  for (let lat = -90; lat <= 90; lat += 5) out.push({ lat, lng });
  return out;
}
