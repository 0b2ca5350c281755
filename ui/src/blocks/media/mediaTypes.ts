// Media types of attachments: the type of a name's extension, the extension of a type, how a file is
// previewed, the name it is saved under, the size text, and which values are media references.
import { isObject } from "../../runtime/types";

const EXT_TYPES: Record<string, string> = {
  png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif", webp: "image/webp", avif: "image/avif",
  bmp: "image/bmp", svg: "image/svg+xml", ico: "image/x-icon", mp4: "video/mp4", m4v: "video/mp4", webm: "video/webm",
  mov: "video/quicktime", ogv: "video/ogg", mp3: "audio/mpeg", wav: "audio/wav", ogg: "audio/ogg", opus: "audio/ogg",
  m4a: "audio/mp4", flac: "audio/flac", aac: "audio/aac", md: "text/markdown", markdown: "text/markdown",
  txt: "text/plain", log: "text/plain", toml: "text/plain", ini: "text/plain", bat: "text/plain", ps1: "text/plain",
  sql: "text/plain", csv: "text/csv", tsv: "text/tab-separated-values", html: "text/html", htm: "text/html",
  xml: "text/xml", yaml: "text/yaml", yml: "text/yaml", json: "application/json", js: "text/javascript",
  mjs: "text/javascript", cjs: "text/javascript", jsx: "text/javascript", ts: "text/typescript", tsx: "text/typescript",
  css: "text/css", py: "text/x-python", rs: "text/rust", go: "text/go", java: "text/java", c: "text/c", h: "text/c",
  cpp: "text/c++", hpp: "text/c++", sh: "text/x-sh",
};

const TYPE_EXTS: Record<string, string> = {
  "image/png": "png", "image/jpeg": "jpg", "image/gif": "gif", "image/webp": "webp", "image/avif": "avif",
  "image/svg+xml": "svg", "image/bmp": "bmp", "video/mp4": "mp4", "video/webm": "webm", "video/quicktime": "mov",
  "video/ogg": "ogv", "audio/mpeg": "mp3", "audio/wav": "wav", "audio/ogg": "ogg", "audio/mp4": "m4a",
  "audio/flac": "flac", "audio/aac": "aac", "text/plain": "txt", "text/markdown": "md", "text/html": "html",
  "text/csv": "csv", "application/json": "json", "application/pdf": "pdf", "application/zip": "zip",
};

/** The part of a MIME text before ";", trimmed and lower-cased. */
export function baseType(mime: string): string {
  return mime.split(";")[0].trim().toLowerCase();
}

const EXT = /\.([A-Za-z0-9]{1,10})$/;

export function typeOfName(name: string): string {
  const m = EXT.exec(name);
  return m ? (EXT_TYPES[m[1].toLowerCase()] ?? "") : "";
}

export type PreviewKind = "image" | "video" | "audio" | "markdown" | "text" | "other";

export function previewKind(mime: string, name: string): PreviewKind {
  let t = baseType(mime);
  if (t === "" || t === "application/octet-stream") t = typeOfName(name);
  if (t.startsWith("image/")) return "image";
  if (t.startsWith("video/")) return "video";
  if (t.startsWith("audio/")) return "audio";
  if (t === "text/markdown" || /\.(md|markdown)$/i.test(name)) return "markdown";
  if (t.startsWith("text/") || t === "application/json" || t.endsWith("+json")) return "text";
  return "other";
}

/** The name suggested when saving: an extension of the type added when the name has none. */
export function saveName(name: string, mime: string): string {
  const n = name.trim() || "첨부";
  if (EXT.test(n)) return n;
  const t = baseType(mime);
  const ext = TYPE_EXTS[t] ?? (/^[a-z0-9]{1,10}$/.test(t.split("/")[1] ?? "") ? t.split("/")[1] : null);
  return ext ? n + "." + ext : n;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return bytes + "B";
  if (bytes < 1_048_576) return (bytes / 1024).toFixed(1) + "KB";
  return (bytes / 1_048_576).toFixed(1) + "MB";
}

export interface Crop {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Whether a value names a picture, sound or video the core can load: an asset, a blob, an app icon or a file. */
export function isMediaRef(v: unknown): v is Record<string, unknown> {
  if (!isObject(v)) return false;
  if (typeof v.asset === "string") return true;
  if (typeof v.blob === "string") return true;
  if (typeof v.app_icon === "string") return true;
  return typeof v.permission === "string" && typeof v.path === "string";
}

export function cropOf(v: unknown): Crop | null {
  if (!isObject(v) || !isObject(v.crop)) return null;
  const c = v.crop;
  const n = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
  return { x: n(c.x), y: n(c.y), w: n(c.w), h: n(c.h) };
}

/** Base64 of bytes, in chunks so that long buffers do not overflow the argument list. */
export function bytesToBase64(bytes: Uint8Array): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 32_768) s += String.fromCharCode(...bytes.subarray(i, i + 32_768));
  return btoa(s);
}

export function base64ToBytes(b64: string): Uint8Array {
  const s = atob(b64);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}

/** The picture sizes asked for, smallest first: the first that covers the box. */
export function requestedSize(width: number, height: number, ratio: number, zoom: number): number {
  const need = Math.max(width, height) * ratio * zoom;
  for (const s of [512, 1024, 2048, 4096]) if (s >= need) return s / ratio;
  return 4096 / ratio;
}

/** Zoom around a point (relative to the box centre): the point stays where it is. */
export function zoomAround(offset: { x: number; y: number }, zoom: number, next: number, point: { x: number; y: number }): { zoom: number; offset: { x: number; y: number } } {
  const z = Math.min(8, Math.max(1, next));
  if (z === 1) return { zoom: 1, offset: { x: 0, y: 0 } };
  return { zoom: z, offset: { x: point.x - ((point.x - offset.x) * z) / zoom, y: point.y - ((point.y - offset.y) * z) / zoom } };
}

/** Seconds as minutes, a colon and two-digit seconds. */
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
}
