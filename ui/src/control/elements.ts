// What an agent may operate in a window: whether an element can be operated now, its Korean role name and
// its label, and whether it is disabled or read-only.
import { captureVisibleText, rectsOverlap, visibleClip } from "../runtime/textCapture";

/** Per-scan memo of ancestor checks, so a scan of a large window asks each style once. */
export type OperableMemo = Map<Element, boolean>;

function selfBlocks(e: Element): boolean {
  if (!(e instanceof HTMLElement) && !(e instanceof SVGElement)) return false;
  if (e.hasAttribute("hidden")) return true;
  if (e.hasAttribute("inert") && e.getAttribute("data-minimized") !== "true") return true;
  if (e.getAttribute("aria-hidden") === "true" || e.hasAttribute("data-qv-share-skip")) return true;
  const style = getComputedStyle(e);
  return style.display === "none" || style.visibility === "hidden" || style.visibility === "collapse";
}

function blockedByAncestry(el: Element, memo?: OperableMemo): boolean {
  const cached = memo?.get(el);
  if (cached !== undefined) return cached;
  const blocked = selfBlocks(el) || (el.parentElement ? blockedByAncestry(el.parentElement, memo) : false);
  memo?.set(el, blocked);
  return blocked;
}

export function isOperable(el: Element, memo?: OperableMemo): boolean {
  if (!el.isConnected || blockedByAncestry(el, memo)) return false;
  const r = el.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return false;
  return rectsOverlap({ left: r.left, top: r.top, right: r.right, bottom: r.bottom }, visibleClip(el));
}

const ROLE_NAMES: Record<string, string> = {
  button: "단추",
  checkbox: "체크 상자",
  switch: "스위치",
  radio: "라디오",
  combobox: "고르기",
  listbox: "목록",
  option: "목록 항목",
  tab: "탭",
  menuitem: "메뉴 항목",
  treeitem: "트리 항목",
  slider: "슬라이더",
  separator: "분할선",
};

export function isCodeEditorContent(el: Element): boolean {
  return el.classList.contains("cm-content");
}

export function isEditableContent(el: Element): boolean {
  const ce = el.getAttribute("contenteditable");
  return isCodeEditorContent(el) || ce === "true" || ce === "" || ce === "plaintext-only";
}

export function roleLabelOf(el: Element): string | null {
  const role = el.getAttribute("role");
  if ((role === "row" || role === "option") && el.getAttribute("data-qv-share-readonly") === "true") return null;
  if (role === "row") return el.hasAttribute("aria-selected") ? "목록 행" : null;
  if (role && ROLE_NAMES[role]) return ROLE_NAMES[role]!;
  if (el instanceof HTMLButtonElement || (el instanceof HTMLAnchorElement && el.hasAttribute("href"))) return "단추";
  if (el instanceof HTMLInputElement) {
    switch (el.type) {
      case "hidden":
        return null;
      case "checkbox":
        return "체크 상자";
      case "radio":
        return "라디오";
      case "range":
        return "슬라이더";
      case "button":
      case "submit":
      case "reset":
        return "단추";
      default:
        return "입력칸";
    }
  }
  if (el instanceof HTMLTextAreaElement) return "입력칸";
  if (el instanceof HTMLSelectElement) return "고르기";
  if (isEditableContent(el)) return "입력칸";
  if (el instanceof HTMLElement) {
    const style = getComputedStyle(el);
    const scrolls = (v: string) => v === "auto" || v === "scroll";
    if (scrolls(style.overflowX) || scrolls(style.overflowY)) return "스크롤 영역";
  }
  return null;
}

const collapse = (t: string) => t.replace(/\s+/g, " ").trim();

export function labelOf(el: Element): string {
  const aria = el.getAttribute("aria-label");
  if (aria && collapse(aria)) return collapse(aria);
  const by = el.getAttribute("aria-labelledby");
  if (by) {
    const text = collapse(
      by
        .split(/\s+/)
        .map((id) => (id ? document.getElementById(id)?.textContent ?? "" : ""))
        .join(" "),
    );
    if (text) return text;
  }
  const labels = (el as HTMLInputElement).labels;
  if (labels && labels.length) {
    const text = collapse([...labels].map((l) => l.textContent ?? "").join(" "));
    if (text) return text;
  }
  for (const name of ["title", "placeholder"]) {
    const v = el.getAttribute(name);
    if (v && collapse(v)) return collapse(v);
  }
  const role = el.getAttribute("role");
  const name = roleLabelOf(el);
  if (isEditableContent(el) || role === "listbox" || role === "combobox" || el instanceof HTMLSelectElement || name === "스크롤 영역") return "";
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return "";
  return collapse(captureVisibleText(el, true).text);
}

export function isDisabled(el: Element): boolean {
  if (el.matches(":disabled")) return true;
  if (el.closest("[aria-disabled='true']")) return true;
  return el.closest("fieldset:disabled") !== null;
}

export function isReadOnly(el: Element): boolean {
  if ((el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) && el.readOnly) return true;
  if (el.closest("[aria-readonly='true']")) return true;
  if (isCodeEditorContent(el) && el.getAttribute("contenteditable") === "false") return true;
  return false;
}

const IDENTITY_ATTRIBUTES = ["data-row-key", "data-tree-row", "data-file-path", "data-folder-path", "aria-posinset", "aria-rowindex"];

/** What makes an element the same element across reads: the first of the row-like identities, in their
 *  order, that it or an element above it carries (a row's key counts before a position in a list). */
export function identityOf(el: Element): string {
  for (const name of IDENTITY_ATTRIBUTES) {
    const v = el.closest(`[${name}]`)?.getAttribute(name);
    if (v !== null && v !== undefined) return name + ":" + v;
  }
  return "";
}
