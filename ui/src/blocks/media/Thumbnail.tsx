// Small pictures in blocks: a media reference as a thumbnail loaded at a pixel step that covers its box, and
// an app's icon, drawn in the text colour when it is a one-colour SVG.
import { AppWindow, ImageOff, Image as ImageIcon } from "lucide-react";
import { useCallback, useLayoutEffect, useRef, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from "react";
import { toCoreError } from "../../runtime/errors";
import { useStoreSelector, type PageStore } from "../../runtime/store";
import { isObject, linkServerUrl, type StateSnapshot } from "../../runtime/types";
import { useWindowData, useWindowDataOptional } from "../../runtime/windowData";
import { useBlockContext } from "../block";
import { cx } from "../../widgets/Controls";
import { ICON_SIZES, type IconSize } from "../../widgets/icons";
import { useMediaImage } from "./mediaImage";
import { base64ToBytes, baseType, cropOf, isMediaRef, type Crop } from "./mediaTypes";
import "../../styles/media.css";

const STEPS = [64, 128, 256, 512, 1024];

/** Pixels asked for a thumbnail whose larger side is `side` CSS pixels. */
export function thumbnailPixels(side: number, ratio: number, assetLike: boolean): number {
  let p = Math.ceil(side * ratio);
  if (!assetLike) p = Math.max(Math.ceil(1.5 * p), Math.ceil(128 * ratio));
  return STEPS.find((s) => s >= p) ?? p;
}

/** Where a cropped picture sits inside its box, in percentages of the box. */
export function cropStyle(crop: Crop | null): CSSProperties | undefined {
  if (!crop || !(crop.w > 0) || !(crop.h > 0)) return undefined;
  return {
    position: "absolute",
    maxWidth: "none",
    width: 100 / crop.w + "%",
    height: 100 / crop.h + "%",
    left: (-100 * crop.x) / crop.w + "%",
    top: (-100 * crop.y) / crop.h + "%",
    objectFit: "fill",
  };
}

const SHAPES = new Set(["path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "tspan", "use"]);
const REFUSED = ["style", "linearGradient", "radialGradient", "pattern", "image"];

function paintOf(el: Element, name: "fill" | "stroke"): string | null {
  const fromStyle = (el.getAttribute("style") ?? "")
    .split(";")
    .map((d) => d.split(":"))
    .find(([k]) => k?.trim().toLowerCase() === name)?.[1];
  const v = (fromStyle ?? el.getAttribute(name))?.trim().toLowerCase();
  return v && v !== "inherit" ? v : null;
}

/** Whether an SVG text draws only in the current colour, so that it can be shown as a mask in any colour. */
export function isOneColourSvg(text: string): boolean {
  const doc = new DOMParser().parseFromString(text, "image/svg+xml");
  const root = doc.documentElement;
  if (!root || root.localName !== "svg" || doc.getElementsByTagName("parsererror").length > 0) return false;
  for (const name of REFUSED) if (root.getElementsByTagName(name).length > 0) return false;
  let current = false;
  const walk = (el: Element, fill: string, stroke: string): boolean => {
    const f = paintOf(el, "fill") ?? fill;
    const s = paintOf(el, "stroke") ?? stroke;
    if (SHAPES.has(el.localName)) {
      const paints = el.localName === "line" ? [s] : [f, s];
      for (const p of paints) {
        if (p === "currentcolor") current = true;
        else if (p !== "none") return false;
      }
    }
    for (const child of el.children) if (!walk(child, f, s)) return false;
    return true;
  };
  return walk(root, "black", "none") && current;
}

function svgTextOf(url: string): string | null {
  if (!url.startsWith("data:image/svg+xml;base64,")) return null;
  try {
    return new TextDecoder("utf-8").decode(base64ToBytes(url.slice(url.indexOf(",") + 1)));
  } catch {
    return null;
  }
}

const maskChecks = new Map<string, boolean>();
function drawsAsMask(url: string): boolean {
  let known = maskChecks.get(url);
  if (known === undefined) {
    const text = svgTextOf(url);
    known = text !== null && isOneColourSvg(text);
    if (maskChecks.size > 256) maskChecks.clear();
    maskChecks.set(url, known);
  }
  return known;
}

function MaskIcon({ url, px, className }: { url: string; px: number; className?: string }) {
  const mask = `url("${url}") center / contain no-repeat`;
  return (
    <span
      className={cx("qv-icon-mask", className)}
      aria-hidden="true"
      style={{ display: "inline-block", width: px, height: px, backgroundColor: "currentColor", mask, WebkitMask: mask }}
    />
  );
}

/** An icon picture: a one-colour SVG in the text colour, any other picture as an image. */
export function IconPicture({ url, px, className }: { url: string; px: number; className?: string }) {
  if (drawsAsMask(url)) return <MaskIcon url={url} px={px} className={className} />;
  return <img className={cx("qv-app-icon", "is-picture", className)} src={url} alt="" draggable={false} style={{ width: px, height: px, objectFit: "contain" }} />;
}

/**
 * A media reference as a thumbnail. In icon mode an asset or an SVG is drawn like an app icon at tile size;
 * `fallback` replaces the picture of an app icon that could not be loaded.
 */
export function MediaThumbnail({ media, className, icon = false, fallback }: { media: unknown; className?: string; icon?: boolean; fallback?: ReactNode }) {
  const session = useWindowData();
  const ref = useRef<HTMLSpanElement>(null);
  const [side, setSide] = useState<number | null>(null);
  const ref_ = isMediaRef(media) ? media : null;
  const assetLike = !!ref_ && (typeof ref_.asset === "string" || typeof ref_.app_icon === "string");
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const r = el.getBoundingClientRect();
      const s = Math.max(r.width, r.height);
      setSide(s > 0 ? s : null);
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const ratio = typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const glyph = icon ? ICON_SIZES.tile : side !== null && side < 48 ? ICON_SIZES.inline : ICON_SIZES.empty;
  const size = side === null || !ref_ ? null : thumbnailPixels(icon ? ICON_SIZES.tile : side, ratio, assetLike) / ratio;
  const [picture] = useMediaImage(session, ref_, size, { showSmaller: true });
  const status = !ref_ ? "empty" : picture.status;
  const failed = picture.status === "failed" ? picture.error : null;
  let content: ReactNode = null;
  if (!ref_) content = <ImageIcon size={glyph} strokeWidth={1.5} aria-hidden="true" />;
  else if (picture.status === "loading") content = icon ? <span className="qv-icon-skeleton-icon" style={{ width: ICON_SIZES.tile, height: ICON_SIZES.tile }} /> : null;
  else if (picture.status === "failed") content = typeof ref_.app_icon === "string" && fallback ? fallback : <ImageOff size={glyph} strokeWidth={1.5} aria-hidden="true" />;
  else if (icon && (assetLike || baseType(picture.mime) === "image/svg+xml")) content = <IconPicture url={picture.url} px={ICON_SIZES.tile} />;
  else {
    const crop = cropOf(ref_);
    content = <img src={picture.url} alt="" draggable={false} style={cropStyle(crop)} />;
  }
  return (
    <span
      ref={ref}
      className={cx("qv-media-thumbnail", assetLike && "is-asset", icon && "is-icon-image", "is-" + status, className)}
      title={failed ? failed.message + (failed.id ? " " + failed.id : "") : undefined}
    >
      {content}
    </span>
  );
}

// ---- app icons ----

function linkKey(s: StateSnapshot | null): string {
  const link = s?.link;
  const state = link?.state ?? "unlinked";
  const prefix = state === "unlinked" ? "unlinked" : state === "connected" || state === "offline" ? "server" : state;
  return prefix + ":" + linkServerUrl(link);
}

export type IconImage = { url: string; mask: boolean } | null;

/** An app's icon from the core, one request per link, icon asset and version for the whole page. */
export function loadAppIcon(store: PageStore, appId: string, appVersion: number, icon: { asset: string; version: unknown }): Promise<IconImage> {
  const key = JSON.stringify([linkKey(store.getSnapshot()), icon.asset, icon.version ?? null]);
  let p = store.iconCache.get(key) as Promise<IconImage> | undefined;
  if (!p) {
    p = store.call({ op: "app.icon", app_id: appId, app_version: appVersion }).then(({ media: m }) => {
      if (!m) return null;
      const url = "data:" + (baseType(m.mime) || "application/octet-stream") + ";base64," + m.data_base64;
      return { url, mask: drawsAsMask(url) };
    });
    store.iconCache.set(key, p);
    p.catch(() => {
      if (store.iconCache.get(key) === p) store.iconCache.delete(key);
    });
  }
  return p;
}

function DefaultAppIcon({ px }: { px: number }) {
  return <AppWindow className="qv-app-icon-default" size={px} strokeWidth={1.5} aria-hidden="true" />;
}

/** The icon an app version declares, or the default app icon (`fallback` when given). */
export function AppIcon({ store, appId, appVersion, size = "tile", placeholder = "default", fallback }: { store: PageStore; appId: string; appVersion: number; size?: IconSize; placeholder?: "default" | "skeleton"; fallback?: ReactNode }) {
  const px = ICON_SIZES[size];
  const defaultIcon = fallback ?? <DefaultAppIcon px={px} />;
  const icon = useStoreSelector(store, (s) => {
    const v = s?.shared.app_versions.find((a) => a.app_id === appId && a.version === appVersion);
    const i = v?.definition.icon;
    return isObject(i) ? JSON.stringify({ asset: i.asset, version: i.version ?? null }) : null;
  });
  const link = useStoreSelector(store, linkKey);
  const [shown, setShown] = useState<{ for: string; image: IconImage | "failed" } | null>(null);
  const want = icon === null ? null : link + "\u0000" + icon;
  useLayoutEffect(() => {
    if (icon === null || want === null) return;
    let live = true;
    loadAppIcon(store, appId, appVersion, JSON.parse(icon)).then(
      (image) => live && setShown({ for: want, image }),
      (e) => {
        if (!live) return;
        console.warn(toCoreError(e).message);
        setShown({ for: want, image: "failed" });
      },
    );
    return () => {
      live = false;
    };
  }, [store, appId, appVersion, icon, want]);
  if (icon === null) return defaultIcon;
  const image = shown && shown.for === want ? shown.image : undefined;
  if (image === undefined) {
    if (placeholder === "skeleton") return <span className={cx("qv-icon-skeleton-icon", size === "chrome" && "qv-icon-skeleton-chrome")} style={{ width: px, height: px }} aria-hidden="true" />;
    return defaultIcon;
  }
  if (image === null || image === "failed") return defaultIcon;
  if (image.mask) return <MaskIcon url={image.url} px={px} />;
  return <img className="qv-app-icon is-picture" src={image.url} alt="" draggable={false} style={{ width: px, height: px, objectFit: "contain" }} />;
}

