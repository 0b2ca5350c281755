// One window-level key listener that hands keys to the front-most app window: step keys of a tour, the
// app's declared shortcuts and the keys of keypad buttons.
import { isCommentModeActive } from "../runtime/commentMode";
import { isUnderWindowControl } from "../runtime/windowControl";
import { isWindowShown, isWindowTopmost, type PageStore } from "../runtime/store";

export interface KeyContext {
  store: PageStore;
  windowId: string;
}

export type Modifier = "primary" | "shift" | "alt" | "ctrl" | "meta";

export interface Shortcut {
  code: string;
  modifiers?: readonly Modifier[];
}

export interface KeyButton {
  key: string;
  shortcut?: string;
  disabled?: boolean;
}

export interface KeyState {
  key: string;
  code: string;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export function isApplePlatform(platform: string = typeof navigator !== "undefined" ? navigator.platform : ""): boolean {
  return /Mac|iPhone|iPad|iPod/.test(platform);
}

/** The event's code and exactly the modifiers named ("primary" is Meta on Apple platforms, else Ctrl). */
export function matchesShortcut(e: KeyState, s: Shortcut, apple = isApplePlatform()): boolean {
  if (e.code !== s.code) return false;
  const want = { shift: false, alt: false, ctrl: false, meta: false };
  for (const m of s.modifiers ?? []) {
    if (m === "primary") want[apple ? "meta" : "ctrl"] = true;
    else if (m in want) want[m as keyof typeof want] = true;
  }
  return e.shiftKey === want.shift && e.altKey === want.alt && e.ctrlKey === want.ctrl && e.metaKey === want.meta;
}

/** Enabled buttons a key runs: those whose shortcut is the key, else (one character) those whose key is it. */
export function buttonCandidates<B extends KeyButton>(buttons: readonly B[], key: string): B[] {
  const enabled = buttons.filter((b) => !b.disabled);
  const byShortcut = enabled.filter((b) => b.shortcut !== undefined && b.shortcut === key);
  if (byShortcut.length) return byShortcut;
  if ([...key].length !== 1) return [];
  return enabled.filter((b) => b.key === key);
}

/** The step a key runs on a tour-like registration, or null. */
export function stepOfKey(e: KeyState): "previous" | "next" | "close" | null {
  if (e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return null;
  if (e.key === "ArrowLeft") return "previous";
  if (e.key === "ArrowRight" || e.key === "Enter") return "next";
  if (e.key === "Escape") return "close";
  return null;
}

interface StepReg {
  kind: "step";
  ctx: KeyContext;
  handlers: { previous: () => void; next: () => void; close: () => void };
}
interface ShortcutReg {
  kind: "shortcut";
  ctx: KeyContext;
  shortcuts: readonly Shortcut[];
  run: (index: number, modifiers: KeyModifiers) => void;
}
interface ButtonReg {
  kind: "button";
  ctx: KeyContext;
  root: Element;
  buttons: () => readonly KeyButton[];
  run: (index: number) => void;
  pointerFocus: () => boolean;
  clearFocus: () => void;
}
type Registration = StepReg | ShortcutReg | ButtonReg;

export interface KeyModifiers {
  shift: boolean;
  alt: boolean;
  ctrl: boolean;
  meta: boolean;
}

export function keyModifiers(e: { shiftKey: boolean; altKey: boolean; ctrlKey: boolean; metaKey: boolean }): KeyModifiers {
  return { shift: e.shiftKey, alt: e.altKey, ctrl: e.ctrlKey, meta: e.metaKey };
}

const registrations: Registration[] = [];
let listening = false;

function eligible(ctx: KeyContext): boolean {
  if (isCommentModeActive(ctx.store, ctx.windowId)) return false;
  const snap = ctx.store.getSnapshot();
  return isWindowShown(snap, ctx.windowId) && isWindowTopmost(snap, ctx.windowId);
}

function hiddenAncestor(el: Element): boolean {
  return !!el.closest("[hidden], [inert], [aria-hidden='true']");
}

function openOverlays(doc: Document): Element[] {
  return [...doc.querySelectorAll("[role='dialog'], [role='menu'], dialog[open]")].filter((el) => !hiddenAncestor(el));
}

function windowIdOf(el: Element | null): string | undefined {
  return el?.closest<HTMLElement>("[data-window-id]")?.dataset.windowId;
}

/** A visible dialog or menu other than a window-modal dialog inside a window. */
export function isPageOverlayOpen(doc: Document = document): boolean {
  return openOverlays(doc).some((el) => !(el.classList.contains("qv-dialog") && el.closest(".qv-window")));
}

function typingTarget(t: EventTarget | null): boolean {
  if (!(t instanceof Element)) return false;
  if (t instanceof HTMLTextAreaElement || t instanceof HTMLSelectElement) return true;
  if (t instanceof HTMLInputElement) return t.type !== "range" && t.type !== "checkbox";
  if ((t as HTMLElement).isContentEditable || t.closest(".cm-editor")) return true;
  return false;
}

function route(e: KeyboardEvent) {
  const synthetic = !e.isTrusted;
  const aimed = synthetic && e.target instanceof Element ? windowIdOf(e.target) : undefined;
  const aimedControl = aimed !== undefined && isUnderWindowControl(aimed);
  const regs = registrations.filter((r) => (aimedControl ? r.ctx.windowId === aimed : eligible(r.ctx)));
  // Tab ends every remembered pointer focus (only the aimed window's for an agent's key)
  if (e.key === "Tab") for (const r of registrations) if (r.kind === "button" && (!aimedControl || r.ctx.windowId === aimed)) r.clearFocus();
  const t = e.target instanceof Element ? e.target : null;
  const commented = t?.closest(".qv-window-content") ? windowIdOf(t) : undefined;
  if (commented !== undefined && registrations.some((r) => r.ctx.windowId === commented && isCommentModeActive(r.ctx.store, commented))) return;
  if (e.defaultPrevented || e.isComposing || typingTarget(t)) return;
  const overlays = openOverlays(document).filter((el) =>
    aimedControl ? windowIdOf(el) === aimed : !(el.classList.contains("qv-dialog") && el.closest(".qv-window")) || !!el.closest(".qv-window-frame-active"),
  );
  if (overlays.length) return;
  const state: KeyState = e;
  const step = regs.find((r): r is StepReg => r.kind === "step");
  if (step) {
    const which = stepOfKey(state);
    if (which) {
      e.preventDefault();
      step.handlers[which]();
    }
    return;
  }
  for (const r of regs) {
    if (r.kind !== "shortcut") continue;
    const i = r.shortcuts.findIndex((s) => matchesShortcut(state, s));
    if (i >= 0) {
      e.preventDefault();
      r.run(i, keyModifiers(e));
      return;
    }
  }
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  let buttons = regs.filter((r): r is ButtonReg => r.kind === "button" && !hiddenAncestor(r.root) && !r.root.closest("[hidden], [inert]"));
  const pad = t?.closest(".qv-keypad");
  if (pad) buttons = buttons.filter((r) => r.root === pad);
  const focusedButton = t instanceof HTMLButtonElement ? t : null;
  if (e.key === "Enter" && focusedButton) buttons = buttons.filter((r) => r.root.contains(focusedButton) && r.pointerFocus());
  const found: Array<{ reg: ButtonReg; index: number }> = [];
  for (const r of buttons) {
    const list = r.buttons();
    for (const b of buttonCandidates(list, e.key)) found.push({ reg: r, index: list.indexOf(b) });
  }
  if (found.length === 1) {
    e.preventDefault();
    found[0].reg.run(found[0].index);
  }
}

function add(reg: Registration): () => void {
  registrations.push(reg);
  if (!listening && typeof window !== "undefined") {
    window.addEventListener("keydown", route);
    listening = true;
  }
  return () => {
    const i = registrations.indexOf(reg);
    if (i >= 0) registrations.splice(i, 1);
    if (registrations.length === 0 && listening) {
      window.removeEventListener("keydown", route);
      listening = false;
    }
  };
}

export function registerStepKeys(ctx: KeyContext, handlers: StepReg["handlers"]): () => void {
  // the latest step registration comes first
  const reg: StepReg = { kind: "step", ctx, handlers };
  const off = add(reg);
  registrations.splice(registrations.indexOf(reg), 1);
  registrations.unshift(reg);
  return off;
}

export function registerShortcuts(ctx: KeyContext, shortcuts: readonly Shortcut[], run: ShortcutReg["run"]): () => void {
  return add({ kind: "shortcut", ctx, shortcuts, run });
}

export function registerButtonKeys(
  ctx: KeyContext,
  root: Element,
  buttons: () => readonly KeyButton[],
  run: (index: number) => void,
  pointerFocus: () => boolean,
  clearFocus: () => void,
): () => void {
  return add({ kind: "button", ctx, root, buttons, run, pointerFocus, clearFocus });
}
