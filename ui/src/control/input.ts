// Input that window control gives elements: synthetic clicks, keys, typed text and scrolling, as events the
// page's own handlers receive the way they receive a person's.
import { flushSync } from "react-dom";
import { EditorView } from "@codemirror/view";
import { isCodeEditorContent } from "./elements";

export type Gesture = "click" | "double_click";

function pointerOrMouse(type: string, init: PointerEventInit): MouseEvent {
  if (typeof PointerEvent === "function") return new PointerEvent(type, { pointerId: 1, pointerType: "mouse", isPrimary: true, ...init });
  return new MouseEvent(type, init);
}

/** The events of a click (two for a double click) at a page position, dispatched on `target`. */
export function syntheticClick(target: Element, x: number, y: number, gesture: Gesture = "click"): void {
  const base = { clientX: x, clientY: y, button: 0, cancelable: true, composed: true };
  const count = gesture === "double_click" ? 2 : 1;
  for (let n = 1; n <= count; n++) {
    target.dispatchEvent(pointerOrMouse("pointerover", { ...base, bubbles: true }));
    target.dispatchEvent(pointerOrMouse("pointerenter", { ...base, bubbles: false }));
    target.dispatchEvent(new MouseEvent("mouseover", { ...base, bubbles: true }));
    target.dispatchEvent(new MouseEvent("mouseenter", { ...base, bubbles: false }));
    const down = target.dispatchEvent(pointerOrMouse("pointerdown", { ...base, bubbles: true, buttons: 1, detail: n }));
    if (down) target.dispatchEvent(new MouseEvent("mousedown", { ...base, bubbles: true, buttons: 1, detail: n }));
    const up = target.dispatchEvent(pointerOrMouse("pointerup", { ...base, bubbles: true, detail: n }));
    if (up) target.dispatchEvent(new MouseEvent("mouseup", { ...base, bubbles: true, detail: n }));
    target.dispatchEvent(new MouseEvent("click", { ...base, bubbles: true, detail: n }));
  }
  if (count === 2) target.dispatchEvent(new MouseEvent("dblclick", { ...base, bubbles: true, detail: 2 }));
}

export function centreOf(el: Element): { x: number; y: number } {
  const r = el.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

/** Clicks the element at its centre, letting the page render what the click changed before returning. */
export function clickElement(el: Element, gesture: Gesture = "click"): void {
  const { x, y } = centreOf(el);
  flushSync(() => syntheticClick(el, x, y, gesture));
}

const KEYS = new Set(["Enter", "Escape", "Tab", "Space", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown", "Backspace", "Delete"]);
const MODIFIERS = ["Control", "Alt", "Meta", "Shift"] as const;

export interface KeyChord {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** Reads a key name such as "Enter" or "Control+Shift+Enter"; null when it is not one. */
export function parseKeyName(name: string): KeyChord | null {
  const parts = name.split("+");
  const key = parts.pop() ?? "";
  if (!KEYS.has(key)) return null;
  const seen = new Set<string>();
  for (const m of parts) {
    if (!(MODIFIERS as readonly string[]).includes(m) || seen.has(m)) return null;
    seen.add(m);
  }
  return {
    key: key === "Space" ? " " : key,
    code: key,
    ctrlKey: seen.has("Control"),
    altKey: seen.has("Alt"),
    metaKey: seen.has("Meta"),
    shiftKey: seen.has("Shift"),
  };
}

function isButtonLike(el: Element): boolean {
  if (el instanceof HTMLButtonElement) return true;
  if (el instanceof HTMLInputElement && ["button", "submit", "reset", "checkbox", "radio", "image"].includes(el.type)) return true;
  if (el instanceof HTMLAnchorElement && el.hasAttribute("href")) return true;
  return el.getAttribute("role") === "button";
}

export function pressKey(el: Element, chord: KeyChord): void {
  const init = { key: chord.key, code: chord.code, ctrlKey: chord.ctrlKey, altKey: chord.altKey, metaKey: chord.metaKey, shiftKey: chord.shiftKey, bubbles: true, cancelable: true, composed: true };
  flushSync(() => {
    const notCancelled = el.dispatchEvent(new KeyboardEvent("keydown", init));
    el.dispatchEvent(new KeyboardEvent("keyup", init));
    if (notCancelled && isButtonLike(el) && (chord.code === "Enter" || chord.code === "Space")) {
      el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, detail: 0 }));
    }
  });
}

const TYPED_INPUTS = new Set(["text", "search", "url", "email", "tel", "password", "number"]);

/** Sets the text of an input, a text area or a code editor; false when the element takes no text. */
export function typeText(el: Element, text: string, mode: "replace" | "append"): boolean {
  if (isCodeEditorContent(el)) {
    const view = EditorView.findFromDOM(el as HTMLElement);
    if (!view) return false;
    const length = view.state.doc.length;
    const changes = mode === "replace" ? { from: 0, to: length, insert: text } : { from: length, insert: text };
    view.dispatch({ changes, userEvent: "input.type" });
    return true;
  }
  let proto: object | null = null;
  if (el instanceof HTMLTextAreaElement) proto = HTMLTextAreaElement.prototype;
  else if (el instanceof HTMLInputElement && TYPED_INPUTS.has(el.type)) proto = HTMLInputElement.prototype;
  if (!proto) return false;
  const field = el as HTMLInputElement | HTMLTextAreaElement;
  const next = mode === "append" ? field.value + text : text;
  const setter = Object.getOwnPropertyDescriptor(proto, "value")?.set;
  flushSync(() => {
    if (setter) setter.call(field, next);
    else field.value = next;
    field.dispatchEvent(new Event("input", { bubbles: true, composed: true }));
  });
  return true;
}

/** Sets the value of a range or colour input as a drag would. */
export function setRangeValue(el: HTMLInputElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
  const { x, y } = centreOf(el);
  const base = { clientX: x, clientY: y, bubbles: true, cancelable: true, composed: true };
  flushSync(() => {
    el.dispatchEvent(pointerOrMouse("pointerdown", { ...base, buttons: 1 }));
    if (setter) setter.call(el, value);
    else el.value = value;
    el.dispatchEvent(new Event("input", { bubbles: true, composed: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
    el.dispatchEvent(pointerOrMouse("pointerup", base));
  });
}

export function setSelectValue(el: HTMLSelectElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")?.set;
  flushSync(() => {
    if (setter) setter.call(el, value);
    else el.value = value;
    el.dispatchEvent(new Event("input", { bubbles: true, composed: true }));
    el.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

const scrollsAlong = (e: Element, vertical: boolean): boolean => {
  const style = getComputedStyle(e);
  const overflow = vertical ? style.overflowY : style.overflowX;
  if (overflow !== "auto" && overflow !== "scroll") return false;
  return vertical ? e.scrollHeight > e.clientHeight : e.scrollWidth > e.clientWidth;
};

/**
 * What a window scrolls when no element is named: its body when that scrolls along the direction, or else the
 * largest shown area inside the window that does; null when nothing in it scrolls that way.
 */
export function scrollingBodyOf(root: Element, direction: "up" | "down" | "left" | "right"): Element | null {
  const vertical = direction === "up" || direction === "down";
  const body = [...root.querySelectorAll(".qv-data-window-body")].find((b) => !(b as HTMLElement).hidden && scrollsAlong(b, vertical));
  if (body) return body;
  let best: Element | null = null;
  let bestArea = 0;
  for (const e of [root, ...root.querySelectorAll("*")]) {
    if (!scrollsAlong(e, vertical)) continue;
    const r = e.getBoundingClientRect();
    const area = r.width * r.height;
    if (area > bestArea) [best, bestArea] = [e, area];
  }
  return best;
}

/** Scrolls the window's scrolling body (see `scrollingBodyOf`); nothing when nothing in it scrolls that way. */
export function scrollWindow(root: Element, direction: "up" | "down" | "left" | "right", amount: number): void {
  const target = scrollingBodyOf(root, direction);
  if (target) scrollFrom(target, target, direction, amount);
}

/** Scrolls the first scrollable element from `from` up to `root`. */
export function scrollFrom(from: Element, root: Element, direction: "up" | "down" | "left" | "right", amount: number): void {
  const vertical = direction === "up" || direction === "down";
  const sign = direction === "up" || direction === "left" ? -1 : 1;
  let target: Element = root;
  for (let e: Element | null = from; e; e = e.parentElement) {
    if (e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth) {
      target = e;
      break;
    }
    if (e === root) break;
  }
  if (vertical) target.scrollTop += sign * amount;
  else target.scrollLeft += sign * amount;
}
