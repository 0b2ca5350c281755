// What the frame reports it shows: the page's text (or the app's own), and a picture (the app's canvas or
// image, else the largest canvas on show). Reported when ready, every second, after each burst of changes
// and when asked.
import type { FrameWindow, Post } from "./types";

export interface ShareReporter {
  report(): Promise<void>;
  schedule(): void;
  /** The app's own report: a text (from then on instead of the page's), an image, a canvas. */
  explicit(payload: unknown): void;
}

export function createShareReporter(win: FrameWindow, post: Post): ShareReporter {
  const doc = win.document;
  let explicitText = false;
  let shareText = "";
  let shareImage = "";
  let shareCanvas: unknown = null;
  const hiddenByStyle = (el: Element) => {
    const style = win.getComputedStyle ? win.getComputedStyle(el) : null;
    return !!style && (style.display === "none" || style.visibility === "hidden");
  };
  // laid out: neither it nor a part of the page around it is left out of the layout
  const displayed = (el: Element) => {
    for (let n: Element | null = el; n; n = n.parentElement) {
      const style = win.getComputedStyle ? win.getComputedStyle(n) : null;
      if (style && style.display === "none") return false;
    }
    return true;
  };
  const fieldVisible = (el: HTMLElement) => {
    if (el.closest("[hidden]")) return false;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return false;
    return !hiddenByStyle(el);
  };
  const base64OfBytes = (bytes: Uint8Array) => {
    let out = "";
    for (let i = 0; i < bytes.length; i += 32768) out += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + 32768)));
    return win.btoa(out);
  };
  const PICTURE_LIMIT = 10485760;
  type Drawable = { convertToBlob?: (o: { type: string }) => Promise<Blob>; toDataURL?: (type: string) => string } | null;
  const canvasPng = async (source: unknown): Promise<string> => {
    const canvas = source as Drawable;
    try {
      if (canvas && typeof canvas.convertToBlob === "function") {
        const blob = await canvas.convertToBlob({ type: "image/png" });
        if (blob.size > PICTURE_LIMIT) return "";
        return base64OfBytes(new Uint8Array(await blob.arrayBuffer()));
      }
      if (canvas && typeof canvas.toDataURL === "function") {
        const url = String(canvas.toDataURL("image/png"));
        const prefix = "data:image/png;base64,";
        if (!url.startsWith(prefix)) return "";
        const base64 = url.slice(prefix.length);
        const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
        return (base64.length / 4) * 3 - padding > PICTURE_LIMIT ? "" : base64;
      }
    } catch {
      return "";
    }
    return "";
  };
  const automaticText = () => {
    const body = doc.body;
    const parts: string[] = [];
    if (body) parts.push(String(typeof body.innerText === "string" ? body.innerText : (body.textContent ?? "")).trim());
    for (const el of Array.from(doc.querySelectorAll<HTMLInputElement>("input, textarea, select"))) {
      const type = String(el.getAttribute("type") ?? "").toLowerCase();
      if (type === "hidden" || type === "password") continue;
      if (!fieldVisible(el)) continue;
      const label = el.getAttribute("aria-label") || el.getAttribute("name") || el.getAttribute("placeholder") || "";
      parts.push(label + ": " + String(el.value ?? ""));
    }
    return parts.filter((p) => p !== "").join("\n");
  };
  const largestCanvas = () => {
    let best: HTMLCanvasElement | null = null;
    let area = 0;
    for (const c of Array.from(doc.querySelectorAll("canvas")) as HTMLCanvasElement[]) {
      if (c.width <= 0 || c.height <= 0 || hiddenByStyle(c) || !displayed(c)) continue;
      if (c.width * c.height > area) {
        area = c.width * c.height;
        best = c;
      }
    }
    return best;
  };
  const report = async () => {
    const text = explicitText ? shareText : automaticText();
    let image = "";
    if (shareCanvas) image = await canvasPng(shareCanvas);
    if (!image && shareImage) image = shareImage;
    if (!image) {
      const c = largestCanvas();
      if (c) image = await canvasPng(c);
    }
    post({ type: "qv-sandbox-share", text, imageBase64: image });
  };
  let shareTimer: number | null = null;
  const scheduleReport = () => {
    if (shareTimer !== null) win.clearTimeout(shareTimer);
    shareTimer = win.setTimeout(() => {
      shareTimer = null;
      void report();
    }, 400);
  };
  return {
    report,
    schedule: scheduleReport,
    explicit(payload) {
      if (typeof payload === "object" && payload !== null && !Array.isArray(payload)) {
        const given = payload as Record<string, unknown>;
        if (typeof given.text === "string") {
          explicitText = true;
          shareText = given.text;
        }
        if (typeof given.imageBase64 === "string") shareImage = given.imageBase64.replace(/^data:image\/png;base64,/, "");
        if (given.canvas) shareCanvas = given.canvas;
      }
      void report();
    },
  };
}
