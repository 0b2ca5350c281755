// Focus primitives: usable targets, first fields, programmatic focus without a ring after mouse use.
import { windowIdOfElement } from "./overlays";
import { windowControlPreservesFocus } from "./windowControl";

let keyboardUse = false;
const programmatic = new WeakSet<Element>();
const MODIFIERS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock"]);

let installed = false;
export function installFocusTracking(doc: Document = document): void {
  if (installed) return;
  installed = true;
  doc.addEventListener("keydown", (e) => {
    if (!MODIFIERS.has(e.key)) keyboardUse = true;
  }, true);
  doc.addEventListener("pointerdown", () => {
    keyboardUse = false;
  }, true);
  doc.addEventListener("focusout", (e) => {
    if (e.target instanceof Element) programmatic.delete(e.target);
  }, true);
}

export function markKeyboardUse(): void {
  keyboardUse = true;
}

export function isKeyboardUse(): boolean {
  return keyboardUse;
}

export function forgetProgrammaticFocus(): void {
  const active = document.activeElement;
  if (active) programmatic.delete(active);
}

export function focusIsIdle(element: Element | null): boolean {
  return !element || element === document.body || programmatic.has(element);
}

const TEXT_ENTRY_EXCLUDED = new Set(["hidden", "checkbox", "radio", "button", "submit", "reset", "range", "color", "file"]);
export function isTextEntry(el: Element): boolean {
  if (el instanceof HTMLTextAreaElement) return !el.disabled && !el.readOnly;
  if (el instanceof HTMLInputElement) return !el.disabled && !el.readOnly && !TEXT_ENTRY_EXCLUDED.has(el.type);
  if (el instanceof HTMLSelectElement) return !el.disabled;
  const ce = el.getAttribute("contenteditable");
  return ce !== null && ce !== "false";
}

function hiddenAncestor(el: Element): boolean {
  return el.closest("[hidden], [inert], [aria-hidden='true']") !== null;
}

function visible(el: Element): boolean {
  const check = (el as Element & { checkVisibility?: (o?: object) => boolean }).checkVisibility;
  if (typeof check === "function") return check.call(el, { checkVisibilityCSS: true });
  return true;
}

export function isUsableFocusTarget(el: Element | null): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected) return false;
  if (el.matches(":disabled") || el.closest("[aria-disabled='true']")) return false;
  if (hiddenAncestor(el)) return false;
  return visible(el);
}

export function isFocusableLoosely(el: Element | null): el is HTMLElement {
  return el instanceof HTMLElement && el.isConnected && !el.matches(":disabled") && !el.closest("[hidden], [inert]") && visible(el);
}

const FOCUSABLE = "button, input:not([type='hidden']), textarea, select, a[href], [tabindex], [contenteditable], iframe, canvas";
const PRIMARY = "[role='option'][tabindex='0'], [role='treeitem'][tabindex='0'], [role='row'][tabindex='0'], [role='gridcell'][tabindex='0'], input, textarea, select, [contenteditable], iframe, canvas[tabindex]";
const SKIP = ".qv-split-handle, [role='separator']";

export function isPrimaryField(el: Element): boolean {
  if (!el.matches(PRIMARY)) return false;
  if (el.matches("input, textarea, select, [contenteditable]")) return isTextEntry(el);
  return true;
}

export function firstFieldIn(container: Element): HTMLElement | null {
  for (const el of container.querySelectorAll(PRIMARY)) {
    if (!isPrimaryField(el) || !isUsableFocusTarget(el)) continue;
    if (el.closest("[data-qv-user-consent]") || el.matches(SKIP)) continue;
    if (el.closest(".qv-toolbar, .qv-data-toolbar, [role='toolbar']")) continue;
    return el;
  }
  return null;
}

export function firstFocusableIn(container: Element): HTMLElement | null {
  const field = firstFieldIn(container);
  if (field) return field;
  for (const el of container.querySelectorAll(FOCUSABLE)) {
    if (!isUsableFocusTarget(el) || el.closest("[data-qv-user-consent]")) continue;
    if (el.matches(".qv-button-emphasis") || el.matches(SKIP)) continue;
    if (el.tabIndex >= 0 || el.isContentEditable) return el;
  }
  return null;
}

export function dialogConfirmButton(dialog: Element): HTMLElement | null {
  for (const el of dialog.querySelectorAll(".qv-dialog-actions > button, .qv-dialog-confirm button")) {
    if (el instanceof HTMLButtonElement && !el.disabled && el.getAttribute("aria-disabled") !== "true") return el;
  }
  return null;
}

export function dialogFirstField(dialog: Element): HTMLElement | null {
  for (const el of dialog.querySelectorAll(".qv-dialog-body input, .qv-dialog-body textarea, .qv-dialog-body select, .qv-dialog-body [contenteditable], .qv-dialog-body .qv-select-button")) {
    const ok = el.matches(".qv-select-button") ? !(el as HTMLButtonElement).disabled : isTextEntry(el);
    if (ok && el instanceof HTMLElement && !el.closest("[hidden], [inert]") && visible(el)) return el;
  }
  return dialogConfirmButton(dialog);
}

export function isTypingTarget(el: Element | null): boolean {
  if (!el) return false;
  if (el.closest("[data-qv-overlay]")) return true;
  if (el instanceof HTMLIFrameElement) return isUsableFocusTarget(el);
  return isTextEntry(el) && isUsableFocusTarget(el);
}

export function isDisabledDialogButton(el: Element): boolean {
  return (
    el instanceof HTMLButtonElement &&
    el.getAttribute("aria-disabled") === "true" &&
    el.matches(".qv-dialog-actions > button, .qv-dialog-confirm button") &&
    !el.closest("[hidden], [inert]")
  );
}

/** Rounds a rescued element's focus ring like the window's bottom corners when it sits flush with them. */
export function updateCornerMarks(el: Element): void {
  el.removeAttribute("data-qv-corner-bl");
  el.removeAttribute("data-qv-corner-br");
  const content = el.parentElement?.closest(".qv-window-content");
  if (!content) return;
  const r = el.getBoundingClientRect();
  const c = content.getBoundingClientRect();
  if (Math.abs(r.bottom - c.bottom) > 1) return;
  if (Math.abs(r.left - c.left) <= 1) el.setAttribute("data-qv-corner-bl", "");
  if (Math.abs(r.right - c.right) <= 1) el.setAttribute("data-qv-corner-br", "");
}

export function rescueFocus<T extends HTMLElement>(el: T): T {
  if (!el.hasAttribute("tabindex")) el.tabIndex = -1;
  el.classList.add("qv-focus-rescue-empty");
  updateCornerMarks(el);
  const onResize = () => updateCornerMarks(el);
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(onResize) : null;
  observer?.observe(el);
  window.addEventListener("resize", onResize);
  el.addEventListener(
    "blur",
    () => {
      el.classList.remove("qv-focus-rescue-empty");
      el.removeAttribute("data-qv-corner-bl");
      el.removeAttribute("data-qv-corner-br");
      observer?.disconnect();
      window.removeEventListener("resize", onResize);
    },
    { once: true },
  );
  return el;
}

export function focusClosest(el: Element, selector: string): HTMLElement | null {
  const target = el.closest(selector);
  if (!(target instanceof HTMLElement)) return null;
  focusElement(rescueFocus(target), { preventScroll: true });
  return target;
}

export interface FocusMemo {
  element: Element;
  pane: Element;
}

const PANE = ".qv-split-pane, [role='tabpanel'], .qv-data-window-body";

export function focusMemo(element: Element, root: Element): FocusMemo {
  const pane = element.closest(PANE);
  return { element, pane: pane && root.contains(pane) ? pane : root };
}

/** Where focus goes back to after content changed: the remembered element, else its pane's first field. */
export function restoreFocusTarget(memo: FocusMemo, root: HTMLElement): HTMLElement {
  const el = memo.element;
  if (isFocusableLoosely(el) && root.contains(el) && !el.matches(SKIP)) return el;
  const pane = memo.pane;
  if (pane instanceof HTMLElement && pane.isConnected && root.contains(pane)) {
    const field = firstFieldIn(pane);
    if (!field && pane.querySelector(".qv-data-skeleton")) return rescueFocus(pane);
    return field ?? firstFocusableIn(pane) ?? rescueFocus(pane);
  }
  return firstFocusableIn(root) ?? rescueFocus(root);
}

export function keepFocusTarget(element: Element | null, memo: FocusMemo, root: HTMLElement): HTMLElement {
  if (element && isUsableFocusTarget(element) && root.contains(element)) return element;
  const pane = memo.pane.isConnected && root.contains(memo.pane) ? memo.pane : root;
  return firstFieldIn(pane) ?? rescueFocus(root);
}

export function focusElement(el: HTMLElement, options: { preventScroll?: boolean; focusVisible?: boolean } = {}): void {
  if (windowControlPreservesFocus(windowIdOfElement(el))) return;
  programmatic.add(el);
  el.focus({ preventScroll: options.preventScroll ?? true, focusVisible: options.focusVisible ?? keyboardUse } as FocusOptions);
}

/**
 * Moves the focus where the keys or a press inside a window steer it (the next row, the next tab): nothing while
 * an agent acts on that window and the person's focus is elsewhere. Whether it moved.
 */
export function steerFocus(el: HTMLElement | null | undefined, options: FocusOptions = { preventScroll: true }): boolean {
  if (!el || windowControlPreservesFocus(windowIdOfElement(el))) return false;
  el.focus(options);
  return true;
}

export function focusWithRing(el: HTMLElement, options: { preventScroll?: boolean } = {}): void {
  focusElement(el, { ...options, focusVisible: keyboardUse });
}

const windowMemory = new WeakMap<Element, Element>();
export function rememberWindowFocus(content: Element, el: Element): void {
  windowMemory.set(content, el);
}
export function rememberedWindowFocus(el: Element): Element | undefined {
  const content = el.closest(".qv-window-content") ?? el.closest(".qv-window")?.querySelector(".qv-window-content");
  return content ? windowMemory.get(content) : undefined;
}

export function focusWindowContent(content: HTMLElement): void {
  if (!content.isConnected || !document.hasFocus()) return;
  if (windowControlPreservesFocus(windowIdOfElement(content))) return;
  const body = (content.querySelector(".qv-data-window-body") as HTMLElement | null) ?? content;
  const remembered = windowMemory.get(content);
  let target: HTMLElement | null = null;
  if (remembered && isUsableFocusTarget(remembered) && !remembered.matches(SKIP) && body.contains(remembered)) target = remembered;
  target ??= firstFocusableIn(body) ?? rescueFocus(body);
  focusElement(target, { preventScroll: true });
}
