// The documents of sandboxed app frames: an app's HTML (or a bare document running its client script)
// cleaned of everything that could leave the frame, with the frame's own content security policy and the
// bootstrap that installs the bridge before any app script runs.
import frameScript from "virtual:client-frame";
import { buildError, type CoreError, type ErrorId } from "../runtime/errors";
import type { FrameBootstrapConfig, FrameErrorKey, FrameErrorTemplate } from "./protocol";

export type { FrameBootstrapConfig, FrameErrorTemplate } from "./protocol";

export const FRAME_CONTENT_SECURITY_POLICY =
  "default-src 'none'; script-src data: blob: 'unsafe-eval'; style-src 'unsafe-inline' data: blob:; img-src data: blob:; font-src data: blob:; media-src data: blob:; worker-src blob:; connect-src data: blob:; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none';";

/** A storage revision as the core gives it: a text, or null for an entry not stored yet; undefined when absent. */
export function revisionOf(value: unknown): string | null | undefined {
  if (typeof value === "string" || value === null) return value;
  return undefined;
}

const TEMPLATES: Array<[FrameErrorKey, ErrorId, Record<string, string>?]> = [
  ["clientActionFailed", "SHELL_CLIENT_ACTION_FAILED", { reason: "__REASON__" }],
  ["storageEntryUndeclared", "SHELL_CLIENT_STORAGE_ENTRY_UNDECLARED", { entry: "__ENTRY__" }],
  ["savePromptActionRequired", "SHELL_CLIENT_SAVE_PROMPT_ACTION_REQUIRED"],
  ["pickFolderActionRequired", "SHELL_CLIENT_PICK_FOLDER_ACTION_REQUIRED"],
  ["canShareCapabilityUndeclared", "SHELL_CLIENT_FRAME_CAN_SHARE_CAPABILITY_UNDECLARED"],
  ["canShareActionRequired", "SHELL_CLIENT_CAN_SHARE_ACTION_REQUIRED"],
  ["shareCapabilityUndeclared", "SHELL_CLIENT_FRAME_SHARE_CAPABILITY_UNDECLARED"],
  ["shareActionRequired", "SHELL_CLIENT_SHARE_ACTION_REQUIRED"],
  ["keepAwakeCapabilityUndeclared", "SHELL_CLIENT_FRAME_KEEP_AWAKE_CAPABILITY_UNDECLARED"],
  ["keepAwakeActionRequired", "SHELL_CLIENT_KEEP_AWAKE_ACTION_REQUIRED"],
  ["urlInvalid", "SHELL_REALTIME_URL_INVALID", { path: "__PATH__" }],
  ["sendTypeInvalid", "SHELL_REALTIME_SEND_TYPE_INVALID"],
  ["sendConnecting", "SHELL_REALTIME_SEND_CONNECTING"],
  ["binaryTypeUnsupported", "SHELL_REALTIME_BINARY_TYPE_UNSUPPORTED"],
  ["protocolInvalid", "SHELL_REALTIME_PROTOCOL_INVALID"],
  ["queueFull", "CONN_REALTIME_SEND_QUEUE_FULL", { name: "__NAME__" }],
  ["messageTooLarge", "CONN_REALTIME_MESSAGE_TOO_LARGE", { name: "__NAME__" }],
  ["closeInvalid", "CONN_REALTIME_CLOSE_INVALID"],
  ["loginRequired", "CONN_REALTIME_LOGIN_REQUIRED", { name: "__NAME__" }],
];

/** The catalogue entries the frame raises itself, each placeholder written as its marker. */
export function frameErrorTemplates(): Record<FrameErrorKey, FrameErrorTemplate> {
  const out = {} as Record<FrameErrorKey, FrameErrorTemplate>;
  for (const [key, id, markers] of TEMPLATES) {
    const e = (buildError as (i: ErrorId, ...a: unknown[]) => CoreError)(id, markers ?? {});
    out[key] = { id: e.id ?? id, code: e.code, message: e.message };
  }
  return out;
}

function utf8Base64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(binary);
}

export function scriptDataUrl(text: string): string {
  return "data:text/javascript;charset=utf-8;base64," + utf8Base64(text);
}

/** JSON that cannot end a script element early. */
function scriptJson(value: unknown): string {
  return JSON.stringify(value).replace(/</g, "\\u003c");
}

/** The bootstrap: it removes its own element, then runs the frame's code with the configuration. */
export function buildFrameBootstrap(config: FrameBootstrapConfig): string {
  const full = { ...config, errors: config.errors ?? frameErrorTemplates() };
  return [
    "(function(){",
    "var own=document.currentScript;if(own&&own.parentNode)own.parentNode.removeChild(own);",
    "var __qvFrameConfig=" + scriptJson(full) + ";",
    frameScript,
    "})();",
  ].join("\n");
}

const REMOVED = new Set(["iframe", "frame", "object", "embed", "base"]);
const URL_ATTRIBUTES = new Set(["href", "src", "action", "formaction"]);
const EXTERNAL = /^(https?:|\/\/|javascript:)/i;
const SCRIPT_TYPES = new Set(["", "text/javascript", "application/javascript", "module"]);
const NAVIGATES = /\blocation(\s*=|\.href\s*=|\.assign\b|\.replace\b)/;

interface HandlerRecord {
  id: string;
  event: string;
  code: string;
}

function cleanTree(root: ParentNode, handlers: HandlerRecord[], counter: { next: number }): void {
  for (const el of Array.from(root.querySelectorAll("*"))) {
    const name = el.tagName.toLowerCase();
    if (REMOVED.has(name) || (name === "meta" && el.hasAttribute("http-equiv"))) {
      el.remove();
      continue;
    }
    for (const attr of Array.from(el.attributes)) {
      const attrName = attr.name.toLowerCase();
      if (attrName.startsWith("on") && attrName.length >= 3) {
        let id = el.getAttribute("data-qv-on-id");
        if (id === null) {
          id = String(counter.next++);
          el.setAttribute("data-qv-on-id", id);
        }
        if (!NAVIGATES.test(attr.value)) handlers.push({ id, event: attrName.slice(2), code: attr.value });
        el.removeAttribute(attr.name);
      } else if (URL_ATTRIBUTES.has(attrName) && EXTERNAL.test(attr.value.trim())) {
        el.removeAttribute(attr.name);
      }
    }
    if (name === "template") cleanTree((el as HTMLTemplateElement).content, handlers, counter);
  }
}

function handlerScript(handlers: HandlerRecord[]): string {
  return (
    "(function(){var list=" +
    scriptJson(handlers) +
    // a handler that does not parse is reported and left out; the others still run
    ";list.forEach(function(h){var run;try{run=new Function('event',h.code)}catch(e){if(typeof reportError==='function')reportError(e);else console.error(e);return;}" +
    "if(h.event==='load'&&document.body&&document.body.getAttribute('data-qv-on-id')===h.id){window.addEventListener('load',function(e){run.call(document.body,e)});return;}" +
    "document.addEventListener(h.event,function(e){var path=e.composedPath?e.composedPath():[];for(var i=0;i<path.length;i++){var n=path[i];" +
    "if(n&&n.getAttribute&&n.getAttribute('data-qv-on-id')===h.id){if(run.call(n,e)===false)e.preventDefault();return;}}},true);});})();"
  );
}

export function prepareSandboxDocument(html: string, config: FrameBootstrapConfig): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const handlers: HandlerRecord[] = [];
  cleanTree(doc, handlers, { next: 1 });
  for (const script of Array.from(doc.querySelectorAll("script"))) {
    if (script.hasAttribute("src")) continue;
    const type = (script.getAttribute("type") ?? "").trim().toLowerCase();
    if (!SCRIPT_TYPES.has(type)) continue;
    script.setAttribute("src", scriptDataUrl(script.textContent ?? ""));
    script.textContent = "";
  }
  const meta = doc.createElement("meta");
  meta.setAttribute("http-equiv", "Content-Security-Policy");
  meta.setAttribute("content", FRAME_CONTENT_SECURITY_POLICY);
  meta.setAttribute("data-qv-injected", "");
  const boot = doc.createElement("script");
  boot.setAttribute("data-qv-injected", "");
  boot.setAttribute("src", scriptDataUrl(buildFrameBootstrap(config)));
  doc.head.insertBefore(boot, doc.head.firstChild);
  doc.head.insertBefore(meta, boot);
  if (handlers.length) {
    const extra = doc.createElement("script");
    extra.setAttribute("data-qv-injected", "");
    extra.setAttribute("src", scriptDataUrl(handlerScript(handlers)));
    doc.body.appendChild(extra);
  }
  return "<!doctype html>" + doc.documentElement.outerHTML;
}

export function buildClientDocument(script: string, config: FrameBootstrapConfig): string {
  const html = '<!doctype html><html><head><script src="' + scriptDataUrl(script) + '"></script></head><body></body></html>';
  return prepareSandboxDocument(html, config);
}
