// The document of an HTML view frame: the app's HTML without active content, a content-security policy with a
// fresh nonce, the shell's design tokens, and the bridge script.
import bridgeScript from "virtual:html-bridge";

export { sourceHash } from "../html-bridge/identity";

export const HTML_FRAME_TOKENS = [
  "--qv-color-accent", "--qv-color-accent-contrast", "--qv-color-selection", "--qv-color-text", "--qv-color-focus",
  "--qv-color-scroll-thumb", "--qv-color-warning", "--qv-type-meta", "--qv-type-body", "--qv-line-body",
  "--qv-font-family", "--qv-space-1", "--qv-space-2", "--qv-space-4", "--qv-space-5", "--qv-line-width",
  "--qv-focus-width", "--qv-focus-offset", "--qv-radius-small", "--qv-radius-large",
] as const;

import { sourceHash } from "../html-bridge/identity";

/** The token that carries the page's own colour scheme (the theme setting, or the system's when it follows it). */
export const HTML_FRAME_SCHEME = "--qv-color-scheme";

/** The computed value of every frame token on the page's root element, and the page's colour scheme. */
export function readFrameTokens(): Record<string, string> {
  const style = getComputedStyle(document.documentElement);
  const out: Record<string, string> = {};
  for (const name of HTML_FRAME_TOKENS) out[name] = style.getPropertyValue(name).trim();
  out[HTML_FRAME_SCHEME] = /\bdark\b/.test(style.colorScheme) ? "dark" : "light";
  return out;
}

const REMOVED = "script, iframe, frame, object, embed, base, meta[http-equiv]";
const ADDRESS_ATTRS = new Set(["href", "src", "action", "formaction", "xlink:href"]);
const BLOCKED_SCHEMES = ["javascript:", "http:", "https:", "//"];

/** Removes active content and outside addresses from a parsed document or fragment, in place. */
export function sanitizeHtmlTree(root: ParentNode): void {
  for (const el of Array.from(root.querySelectorAll(REMOVED))) el.remove();
  for (const el of Array.from(root.querySelectorAll("*"))) {
    const hash = sourceHash(el.getAttribute("src"));
    if (hash !== null) el.setAttribute("data-qv-src-hash", hash);
    const href = el.getAttribute("href");
    if (href) el.setAttribute("data-qv-href", href);
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      const value = attr.value.replace(/[\u0000-\u0020]/g, "").toLowerCase();
      if (name.startsWith("on") || (ADDRESS_ATTRS.has(name) && BLOCKED_SCHEMES.some((s) => value.startsWith(s)))) {
        el.removeAttribute(attr.name);
      }
    }
    if (el.tagName === "TEMPLATE") sanitizeHtmlTree((el as HTMLTemplateElement).content);
  }
}

/** A cleaned fragment, as text. */
export function sanitizeHtmlFragment(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  sanitizeHtmlTree(template.content);
  return template.innerHTML;
}

/** The text of a document's body without scripts, styles, templates and hidden elements. */
export function htmlTextOf(html: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const el of Array.from(doc.querySelectorAll("script, style, template, [hidden]"))) el.remove();
  return doc.body?.textContent ?? "";
}

const TEXT_TOKEN_USE = /var\(\s*--qv-color-text\s*[,)]/;

function frameStyle(source: string, doc: Document, tokens: Record<string, string>): string {
  const hasScheme = Array.from(doc.querySelectorAll("meta[name]")).some((m) => (m.getAttribute("name") ?? "").toLowerCase() === "color-scheme");
  let css = TEXT_TOKEN_USE.test(source) && !hasScheme ? ":where(:root){color-scheme:var(" + HTML_FRAME_SCHEME + ",light dark)}" : "";
  css += ":root{" + Object.entries(tokens).map(([name, value]) => name + ":" + value + ";").join("") + "}";
  css +=
    "::-webkit-scrollbar{width:var(--qv-space-2);height:var(--qv-space-2)}" +
    "::-webkit-scrollbar-track{background:transparent}" +
    "::-webkit-scrollbar-thumb{background-color:var(--qv-color-scroll-thumb);border-radius:var(--qv-radius-large);" +
    "border:calc(2 * var(--qv-line-width)) solid transparent;background-clip:padding-box}" +
    "::-webkit-scrollbar-button{display:none}" +
    ":focus-visible{outline:var(--qv-focus-width) solid var(--qv-color-focus);outline-offset:var(--qv-focus-offset)}" +
    ":root[data-qv-pending] ::selection{background:transparent;color:inherit}" +
    "::highlight(qv-comment){background-color:color-mix(in srgb,color-mix(in srgb,var(--qv-color-accent),var(--qv-color-accent-contrast)) 40%,transparent);" +
    "text-decoration:underline var(--qv-focus-width) var(--qv-color-accent)}" +
    "::highlight(qv-comment-active),::highlight(qv-pending){background-color:color-mix(in srgb,color-mix(in srgb,var(--qv-color-accent),var(--qv-color-accent-contrast)) 72%,transparent);" +
    "text-decoration:underline var(--qv-focus-width) var(--qv-color-accent)}";
  return css;
}

function base64Utf8(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

let scriptUrl: string | null = null;

/** The bridge script as an address the frame's policy lets run with its nonce. */
export function bridgeScriptUrl(): string {
  scriptUrl ??= "data:text/javascript;base64," + base64Utf8(bridgeScript);
  return scriptUrl;
}

/** The frame document for an HTML text. */
export function htmlViewSource(html: string, tokens: Record<string, string> = readFrameTokens()): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  sanitizeHtmlTree(doc);
  const nonce = crypto.randomUUID();
  const meta = doc.createElement("meta");
  meta.setAttribute("http-equiv", "Content-Security-Policy");
  meta.setAttribute(
    "content",
    `default-src 'none'; style-src 'unsafe-inline'; img-src data: blob:; font-src data:; script-src 'nonce-${nonce}'; connect-src 'none'; form-action 'none';`,
  );
  const style = doc.createElement("style");
  style.textContent = frameStyle(html, doc, tokens);
  const script = doc.createElement("script");
  script.setAttribute("nonce", nonce);
  script.setAttribute("src", bridgeScriptUrl());
  for (const el of [meta, style, script]) el.setAttribute("data-qv-injected", "");
  doc.head.prepend(meta, style, script);
  return "<!doctype html>" + doc.documentElement.outerHTML;
}
