// Menus and the context-menu state: body-level overlays placed at their anchors, opened by the page's
// context-menu host (ContextMenuHost.tsx).
import { useEffect, useEffectEvent, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { EditorView } from "@codemirror/view";
import { windowIdOfElement } from "../runtime/overlays";
import { usePressOutside, useOverlayPosition, type KeyboardRect } from "./anchoredOverlay";
import { focusElement } from "../runtime/focus";
import { windowControlPreservesFocus } from "../runtime/windowControl";
import { buildError, type CoreError } from "../runtime/errors";
import { cx } from "./cx";


/** The menu's button of the entry `id`. */
function menuItemOf(menu: HTMLElement, id: string): HTMLButtonElement | null {
  return [...menu.querySelectorAll<HTMLButtonElement>("[data-menu-id]")].find((el) => el.dataset.menuId === id) ?? null;
}
export interface MenuEntry {
  id: string;
  type?: "separator" | "heading";
  label?: string;
  description?: string;
  leading?: ReactNode;
  shortcut?: string;
  checked?: boolean;
  danger?: boolean;
  disabled?: boolean;
  skipInitialFocus?: boolean;
  onSelect?: () => void;
}

export { useOverlayPosition, type KeyboardRect, type OverlayPositionOptions } from "./anchoredOverlay";

export interface MenuProps {
  anchor: Element;
  anchorPoint?: { x: number; y: number } | null;
  keyboardRect?: KeyboardRect | null;
  items: MenuEntry[];
  onClose: () => void;
  /** The page's own context menu (marked so that comment mode leaves it working). */
  context?: boolean;
}

function itemButtons(menu: HTMLElement): HTMLButtonElement[] {
  return [...menu.querySelectorAll<HTMLButtonElement>("button.qv-menu-item:not(:disabled)")];
}

export function Menu({ anchor, anchorPoint, keyboardRect, items, onClose, context }: MenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const pos = useOverlayPosition(anchor, ref, { anchorPoint, keyboardRect, alignEndOnOverflow: true });
  // the first focus is placed once per opening: new items do not pull focus back to it
  const opened = useEffectEvent((menu: HTMLElement) => {
    // a long menu opens with its checked item in the middle of what it shows
    const checked = items.find((i) => !i.type && i.checked);
    const checkedButton = checked ? menuItemOf(menu, checked.id) : null;
    if (checkedButton) {
      const box = menu.getBoundingClientRect();
      const item = checkedButton.getBoundingClientRect();
      menu.scrollTop += item.top + item.height / 2 - (box.top + menu.clientTop + menu.clientHeight / 2);
    }
    if (!windowControlPreservesFocus(windowIdOfElement(anchor))) {
      const candidates = items.filter((i) => !i.type && !i.disabled && !i.skipInitialFocus);
      const choice = candidates.find((i) => i.checked) ?? candidates.find((i) => !i.danger) ?? candidates[0];
      const button = choice ? menuItemOf(menu, choice.id) : null;
      if (button) focusElement(button);
      else if (items.some((i) => i.skipInitialFocus)) focusElement(menu);
    }
  });
  usePressOutside(true, anchor, (t) => !!ref.current?.contains(t) || (!anchorPoint && !keyboardRect && anchor.contains(t)), () => onClose());
  useEffect(() => {
    const menu = ref.current;
    if (menu) opened(menu);
  }, []);
  const onKeyDown = (e: React.KeyboardEvent) => {
    const menu = ref.current!;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (anchor instanceof HTMLElement && anchor.isConnected) focusElement(anchor);
      onClose();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const buttons = itemButtons(menu);
      if (!buttons.length) return;
      const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
      const next = e.key === "ArrowDown" ? (i + 1) % buttons.length : (i - 1 + buttons.length) % buttons.length;
      focusElement(buttons[i < 0 ? 0 : next]);
    } else if (e.key === "Tab") {
      e.preventDefault();
    }
  };
  const choose = (item: MenuEntry) => {
    if (item.disabled) return;
    if (anchor instanceof HTMLElement && anchor.isConnected) focusElement(anchor);
    item.onSelect?.();
    onClose();
  };
  return createPortal(
    <div
      ref={ref}
      className="qv-anchored-overlay qv-menu"
      data-qv-overlay=""
      data-qv-context-menu={context ? "" : undefined}
      role="menu"
      aria-orientation="vertical"
      tabIndex={-1}
      style={{ left: pos.left, top: pos.top }}
      onKeyDown={onKeyDown}
    >
      {items.map((item) =>
        item.type === "separator" ? (
          <div key={item.id} role="separator" className="qv-menu-separator" />
        ) : item.type === "heading" ? (
          <div key={item.id} role="presentation" className="qv-menu-group-heading">
            {item.label}
          </div>
        ) : (
          <button
            key={item.id}
            type="button"
            role="menuitem"
            data-menu-id={item.id}
            className={cx("qv-menu-item", item.danger && "qv-menu-item-danger", item.description && "has-description")}
            disabled={item.disabled}
            aria-current={item.checked ? "true" : undefined}
            aria-keyshortcuts={item.shortcut?.replace(/Ctrl/g, "Control")}
            onClick={() => choose(item)}
          >
            {item.leading ? <span className="qv-menu-item-leading">{item.leading}</span> : null}
            <span className="qv-menu-item-copy">
              <span className="qv-menu-item-label">{item.label}</span>
              {item.description ? <span className="qv-menu-item-description">{item.description}</span> : null}
            </span>
            {item.checked ? <span className="qv-menu-check">✓</span> : item.shortcut ? <span className="qv-menu-shortcut">{item.shortcut}</span> : null}
          </button>
        ),
      )}
    </div>,
    document.body,
  );
}

// ---- the page-wide context menu ----

interface ContextMenuState {
  seq: number;
  anchor: Element;
  point: { x: number; y: number } | null;
  keyboardRect: KeyboardRect | null;
  entries: MenuEntry[];
}

function scrollingAncestor(el: Element): Element | null {
  for (let e = el.parentElement; e; e = e.parentElement) {
    const style = getComputedStyle(e);
    if (/(auto|scroll)/.test(style.overflowX + " " + style.overflowY)) return e;
  }
  return null;
}

/** The caret's box for a menu opened by keyboard: a code editor's main selection head, else the element's box, kept inside what its scroller shows. */
function caretRect(el: Element): KeyboardRect {
  const editor = el.closest(".cm-editor");
  const view = editor instanceof HTMLElement ? EditorView.findFromDOM(editor) : null;
  const head = view ? view.coordsAtPos(view.state.selection.main.head) : null;
  const box = head ?? el.getBoundingClientRect();
  const scroller = scrollingAncestor(el);
  const r = scroller ? scroller.getBoundingClientRect() : null;
  const bounds = r
    ? { left: r.left + scroller!.clientLeft, top: r.top + scroller!.clientTop, right: r.left + scroller!.clientLeft + scroller!.clientWidth, bottom: r.top + scroller!.clientTop + scroller!.clientHeight }
    : { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));
  return { left: clamp(box.left, bounds.left, bounds.right), top: clamp(box.top, bounds.top, bounds.bottom), bottom: clamp(box.bottom, bounds.top, bounds.bottom) };
}

let contextState: ContextMenuState | null = null;
const contextListeners = new Set<() => void>();
const handledEvents = new WeakSet<Event>();

function setContext(next: ContextMenuState | null) {
  contextState = next;
  for (const l of [...contextListeners]) l();
}

export function markMenuOpened(event: Event): void {
  handledEvents.add(event);
}

export function closeContextMenu(): void {
  setContext(null);
}

function selectionText(element: Element): string {
  const sel = window.getSelection();
  if (!sel || sel.isCollapsed || sel.rangeCount === 0) return "";
  return sel.getRangeAt(0).intersectsNode(element) ? sel.toString() : "";
}

function isTextField(el: Element): el is HTMLInputElement | HTMLTextAreaElement {
  if (el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && ["text", "search", "url", "email", "tel", "password", "number"].includes(el.type);
}

const reasonOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function copyText(text: string, item: string, onError: (error: CoreError) => void = (e) => reportClipboard(e)): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    const alternative = item === "잘라내기" ? "Ctrl+X로 잘라내세요" : "Ctrl+C로 복사하세요";
    onError(buildError("SHELL_MENU_CLIPBOARD_WRITE_FAILED", { item, alternative, reason: reasonOf(e) }));
    return false;
  }
}

export async function readClipboardText(onError: (error: CoreError) => void = (e) => reportClipboard(e)): Promise<string | null> {
  try {
    return await navigator.clipboard.readText();
  } catch (e) {
    onError(buildError("SHELL_MENU_CLIPBOARD_READ_FAILED", { reason: reasonOf(e) }));
    return null;
  }
}

/** On a chat's text field, files on the clipboard are handed to its composer instead of pasting text. */
async function chatClipboardFiles(field: Element): Promise<boolean> {
  if (!field.classList.contains("qv-agent-chat-input") || !navigator.clipboard?.read) return false;
  try {
    const files: File[] = [];
    for (const item of await navigator.clipboard.read())
      for (const type of item.types) if (!type.startsWith("text/")) files.push(new File([await item.getType(type)], "", { type }));
    if (!files.length) return false;
    field.dispatchEvent(new CustomEvent("qv-chat-paste-files", { detail: { files } }));
    return true;
  } catch {
    return false;
  }
}

export function textEntries(element: Element, onError: (error: CoreError) => void): MenuEntry[] {
  const copy = (text: string, label: string) => copyText(text, label, onError);
  const field = element.closest("input, textarea, [contenteditable]:not([contenteditable='false'])");
  if (!field) {
    const text = selectionText(element);
    return text ? [{ id: "text-copy", label: "복사", shortcut: "Ctrl+C", onSelect: () => void copy(text, "복사") }] : [];
  }
  if (isTextField(field)) {
    const start = field.selectionStart ?? 0;
    const end = field.selectionEnd ?? 0;
    const selected = field.value.slice(start, end);
    const password = field instanceof HTMLInputElement && field.type === "password";
    const noCopy = !selected || password;
    const all: MenuEntry = { id: "text-all", label: "모두 선택", shortcut: "Ctrl+A", onSelect: () => { field.focus(); field.select(); } };
    const copyEntry: MenuEntry = { id: "text-copy", label: "복사", shortcut: "Ctrl+C", disabled: noCopy, onSelect: () => void copy(selected, "복사") };
    if (field.readOnly || field.disabled) return [copyEntry, all];
    return [
      { id: "text-cut", label: "잘라내기", shortcut: "Ctrl+X", disabled: noCopy, onSelect: () => void copy(selected, "잘라내기").then((ok) => {
        if (!ok || document.activeElement !== field) return;
        field.setRangeText("", start, end, "end");
        // the app hears of the change as it would of typing
        field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "deleteByCut" }));
      }) },
      copyEntry,
      { id: "text-paste", label: "붙여넣기", shortcut: "Ctrl+V", onSelect: () => void chatClipboardFiles(field).then((handed) => handed ? null : readClipboardText(onError)).then((t) => {
        if (t === null || t === undefined || document.activeElement !== field) return;
        field.setSelectionRange(start, end);
        field.setRangeText(t, start, end, "end");
        field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste", data: t }));
      }) },
      { id: "text-separator", type: "separator" },
      all,
    ];
  }
  // a code editor or other editable content: its selection as it was when the menu opened is used again
  const editor = field.closest(".cm-editor");
  const view = editor instanceof HTMLElement ? EditorView.findFromDOM(editor) : null;
  if (view) {
    const { from, to } = view.state.selection.main;
    const text = view.state.sliceDoc(from, to);
    const copyEntry: MenuEntry = { id: "text-copy", label: "복사", shortcut: "Ctrl+C", disabled: !text, onSelect: () => void copy(text, "복사") };
    const all: MenuEntry = { id: "text-all", label: "모두 선택", shortcut: "Ctrl+A", onSelect: () => { view.focus(); view.dispatch({ selection: { anchor: 0, head: view.state.doc.length } }); } };
    if (view.state.readOnly || view.contentDOM.contentEditable === "false") return [copyEntry, all];
    const replace = (insert: string) => {
      if (!view.hasFocus) return;
      view.dispatch({ changes: { from, to, insert }, selection: { anchor: from + insert.length }, userEvent: insert ? "input.paste" : "delete.cut" });
    };
    return [
      { id: "text-cut", label: "잘라내기", shortcut: "Ctrl+X", disabled: !text, onSelect: () => void copy(text, "잘라내기").then((ok) => ok && replace("")) },
      copyEntry,
      { id: "text-paste", label: "붙여넣기", shortcut: "Ctrl+V", onSelect: () => void readClipboardText(onError).then((t) => t !== null && t !== undefined && replace(t)) },
      { id: "text-separator", type: "separator" },
      all,
    ];
  }
  const text = selectionText(field);
  const sel = window.getSelection();
  const saved = sel && sel.rangeCount && field.contains(sel.getRangeAt(0).commonAncestorContainer) ? sel.getRangeAt(0).cloneRange() : null;
  const copyEntry: MenuEntry = { id: "text-copy", label: "복사", shortcut: "Ctrl+C", disabled: !text, onSelect: () => void copy(text, "복사") };
  const all: MenuEntry = { id: "text-all", label: "모두 선택", shortcut: "Ctrl+A", onSelect: () => { const r = document.createRange(); r.selectNodeContents(field); const s = getSelection(); s?.removeAllRanges(); s?.addRange(r); } };
  if (!(field instanceof HTMLElement) || !field.isContentEditable) return [copyEntry, all];
  const edit = (command: "delete" | "insertText", value?: string) => {
    if (!field.contains(document.activeElement) && document.activeElement !== field) return;
    if (saved) {
      const s = getSelection();
      s?.removeAllRanges();
      s?.addRange(saved);
    }
    document.execCommand(command, false, value);
  };
  return [
    { id: "text-cut", label: "잘라내기", shortcut: "Ctrl+X", disabled: !text, onSelect: () => void copy(text, "잘라내기").then((ok) => ok && edit("delete")) },
    copyEntry,
    { id: "text-paste", label: "붙여넣기", shortcut: "Ctrl+V", onSelect: () => void readClipboardText(onError).then((t) => t !== null && t !== undefined && edit("insertText", t)) },
    { id: "text-separator", type: "separator" },
    all,
  ];
}

const commentHandlers = new Map<Element, (element: Element, point: { x: number; y: number }) => void>();

export function registerCommentMenu(content: Element, handler: (element: Element, point: { x: number; y: number }) => void): () => void {
  commentHandlers.set(content, handler);
  return () => void commentHandlers.delete(content);
}

let reportClipboard: (error: CoreError) => void = () => undefined;
let contextSeq = 0;

export function openContextMenu(
  event: { preventDefault(): void; target: EventTarget | null; clientX?: number; clientY?: number; detail?: number; nativeEvent?: Event },
  entries: MenuEntry[],
  options: { anchor?: Element; includeText?: boolean; keyboard?: boolean; anchorPoint?: { x: number; y: number } } = {},
): void {
  event.preventDefault();
  const native = event.nativeEvent ?? (event as unknown as Event);
  handledEvents.add(native);
  let element: Element | null = options.anchor ?? (event.target instanceof Element ? event.target : null);
  if (element && !(element instanceof HTMLElement)) element = element.closest("button") ?? element.parentElement;
  if (!element) {
    closeContextMenu();
    return;
  }
  const keyboard = options.keyboard ?? event.detail === -1;
  const point = options.anchorPoint ?? (keyboard || event.clientX === undefined ? null : { x: event.clientX, y: event.clientY ?? 0 });
  const text = options.includeText === false ? [] : textEntries(element, reportClipboard);
  const list: MenuEntry[] = [...text];
  if (text.length && entries.length) list.push({ id: "context-separator", type: "separator" });
  list.push(...entries);
  for (const [content, handler] of commentHandlers) {
    if (content.contains(element)) {
      if (list.length) list.push({ id: "comment-separator", type: "separator" });
      const el = element;
      const r = el.getBoundingClientRect();
      list.push({ id: "app-comment", label: "커멘트 달기…", skipInitialFocus: true, onSelect: () => handler(el, point ?? { x: r.left + r.width / 2, y: r.top + r.height / 2 }) });
      break;
    }
  }
  if (!list.length) {
    closeContextMenu();
    return;
  }
  if (!synthesised.has(native)) endTouchSwallow();
  const anchor = options.anchor ?? element.closest(".cm-content, [contenteditable]:not([contenteditable='false'])") ?? element;
  setContext({ seq: ++contextSeq, anchor, point, keyboardRect: keyboard && !point ? caretRect(element) : null, entries: list });
}

export interface FrameMenuInfo {
  x: number;
  y: number;
  text: string;
  password: boolean;
  editable: boolean;
  readOnly: boolean;
  requestId: unknown;
}

export interface FrameMenuCommand {
  requestId: unknown;
  /** "focus" only gives the frame's field its focus and selection back, as every other command does first. */
  action: "selectAll" | "delete" | "insertText" | "focus";
  text?: string;
}

/** The fields of a frame's context-menu message, or null when they are not what a frame sends. */
export function frameMenuInfo(data: Record<string, unknown>): FrameMenuInfo | null {
  const { x, y, text } = data;
  if (typeof x !== "number" || typeof y !== "number" || !Number.isFinite(x) || !Number.isFinite(y) || typeof text !== "string") return null;
  return { x, y, text, password: data.password === true, editable: data.editable === true, readOnly: data.readOnly === true, requestId: data.requestId };
}

/** The context menu for a place inside an app's frame; edits are carried out by the frame through `command`. */
export function openFrameContextMenu(frame: HTMLElement, info: FrameMenuInfo, command: (c: FrameMenuCommand) => void): void {
  const r = frame.getBoundingClientRect();
  const point = { x: r.left + info.x, y: r.top + info.y };
  const focused = () => document.activeElement === frame;
  const { requestId } = info;
  const noCopy = !info.text || info.password;
  // the frame lost its field's focus to the menu: a copy gives it back, as the commands that edit do
  const copy: MenuEntry = {
    id: "frame-copy",
    label: "복사",
    shortcut: "Ctrl+C",
    disabled: noCopy,
    onSelect: () =>
      void copyText(info.text, "복사").then(() => {
        if (info.editable && focused()) command({ requestId, action: "focus" });
      }),
  };
  const all: MenuEntry = { id: "frame-all", label: "모두 선택", shortcut: "Ctrl+A", onSelect: () => command({ requestId, action: "selectAll" }) };
  let entries: MenuEntry[];
  if (!info.editable) entries = info.text ? [copy] : [];
  else if (info.readOnly) entries = [copy, all];
  else
    entries = [
      {
        id: "frame-cut",
        label: "잘라내기",
        shortcut: "Ctrl+X",
        disabled: noCopy,
        onSelect: () =>
          void copyText(info.text, "잘라내기").then((ok) => {
            if (ok && focused()) command({ requestId, action: "delete" });
          }),
      },
      copy,
      {
        id: "frame-paste",
        label: "붙여넣기",
        shortcut: "Ctrl+V",
        onSelect: () =>
          void readClipboardText().then((text) => {
            if (text !== null && focused()) command({ requestId, action: "insertText", text });
          }),
      },
      { id: "frame-separator", type: "separator" },
      all,
    ];
  if (!entries.length) {
    closeContextMenu();
    return;
  }
  endTouchSwallow();
  setContext({ seq: ++contextSeq, anchor: frame, point, keyboardRect: null, entries });
}

// ---- touch: a long press opens the context menu, two quick taps make a double click ----

const LONG_PRESS_MS = 500;
const MOVE_TOLERANCE = 10;
const TAP_MS = 300;
const DOUBLE_TAP_MS = 300;
const CLICK_SWALLOW_MS = 700;
const DBLCLICK_SWALLOW_MS = 600;
const FIELD = "input, textarea, [contenteditable]:not([contenteditable='false']), .cm-editor";

const synthesised = new WeakSet<Event>();
let swallowClicksUntil = 0;

function endTouchSwallow(): void {
  swallowClicksUntil = 0;
}

interface TouchPress {
  pointerId: number;
  x: number;
  y: number;
  target: Element;
  start: number;
  field: boolean;
  timer: ReturnType<typeof setTimeout> | null;
  opened: boolean;
}

/** Installs the touch handlers on a document; returns their remover. */
export function installTouchLongPress(doc: Document): () => void {
  const win = doc.defaultView ?? window;
  let press: TouchPress | null = null;
  let lastTap: { time: number; x: number; y: number } | null = null;
  let swallowDblUntil = 0;
  const cancel = () => {
    if (press?.timer) clearTimeout(press.timer);
    press = null;
  };
  const fire = () => {
    const p = press;
    if (!p) return;
    p.timer = null;
    const event = new MouseEvent("contextmenu", { button: 2, buttons: 2, clientX: p.x, clientY: p.y, bubbles: true, cancelable: true });
    synthesised.add(event);
    p.target.dispatchEvent(event);
    if (!handledEvents.has(event)) return;
    p.opened = true;
    const sel = win.getSelection();
    if (sel && sel.rangeCount > 0 && !p.target.closest(FIELD)) sel.removeAllRanges();
    swallowClicksUntil = Date.now() + CLICK_SWALLOW_MS;
  };
  const onDown = (e: PointerEvent) => {
    endTouchSwallow();
    if (e.pointerType !== "touch" || !e.isPrimary || e.button !== 0) return;
    if (press) {
      cancel();
      return;
    }
    const target = e.target instanceof Element ? e.target : null;
    if (!target || target.closest("[role='menu']")) return;
    const field = target.closest(FIELD) !== null;
    press = { pointerId: e.pointerId, x: e.clientX, y: e.clientY, target, start: Date.now(), field, timer: null, opened: false };
    if (!field) press.timer = setTimeout(fire, LONG_PRESS_MS);
  };
  const onMove = (e: PointerEvent) => {
    if (!press || e.pointerId !== press.pointerId) return;
    if (Math.hypot(e.clientX - press.x, e.clientY - press.y) > MOVE_TOLERANCE && press.timer) cancel();
  };
  const onUp = (e: PointerEvent) => {
    const p = press;
    if (!p || e.pointerId !== p.pointerId) return;
    if (p.timer) clearTimeout(p.timer);
    press = null;
    const now = Date.now();
    if (p.opened) {
      swallowClicksUntil = now + CLICK_SWALLOW_MS;
      return;
    }
    if (p.field || now - p.start > TAP_MS) {
      lastTap = null;
      return;
    }
    if (lastTap && p.start - lastTap.time <= DOUBLE_TAP_MS && Math.hypot(p.x - lastTap.x, p.y - lastTap.y) <= MOVE_TOLERANCE) {
      lastTap = null;
      const target = p.target;
      setTimeout(() => {
        target.dispatchEvent(new MouseEvent("dblclick", { detail: 2, clientX: p.x, clientY: p.y, bubbles: true, cancelable: true }));
        swallowDblUntil = Date.now() + DBLCLICK_SWALLOW_MS;
      }, 0);
    } else lastTap = { time: now, x: p.x, y: p.y };
  };
  const onCancel = () => cancel();
  const onDragStart = () => {
    cancel();
    closeContextMenu();
  };
  const onClick = (e: MouseEvent) => {
    if (swallowClicksUntil === 0 || Date.now() > swallowClicksUntil) return;
    swallowClicksUntil = 0;
    e.preventDefault();
    e.stopPropagation();
  };
  const onDblClick = (e: MouseEvent) => {
    if (e.isTrusted && Date.now() <= swallowDblUntil) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  doc.addEventListener("pointerdown", onDown, true);
  doc.addEventListener("pointermove", onMove, true);
  doc.addEventListener("pointerup", onUp, true);
  doc.addEventListener("pointercancel", onCancel, true);
  doc.addEventListener("scroll", onCancel, true);
  doc.addEventListener("dragstart", onDragStart, true);
  doc.addEventListener("click", onClick, true);
  doc.addEventListener("dblclick", onDblClick, true);
  return () => {
    cancel();
    doc.removeEventListener("pointerdown", onDown, true);
    doc.removeEventListener("pointermove", onMove, true);
    doc.removeEventListener("pointerup", onUp, true);
    doc.removeEventListener("pointercancel", onCancel, true);
    doc.removeEventListener("scroll", onCancel, true);
    doc.removeEventListener("dragstart", onDragStart, true);
    doc.removeEventListener("click", onClick, true);
    doc.removeEventListener("dblclick", onDblClick, true);
  };
}

/** What the context-menu host (ContextMenuHost.tsx) reads of the menu state: the menu open now and its changes. */
export function subscribeContextMenu(listener: () => void): () => void {
  contextListeners.add(listener);
  return () => void contextListeners.delete(listener);
}

export const contextMenuState = (): ContextMenuState | null => contextState;

/** Whether a context-menu event was already answered by a menu (or should be left alone as a long press on text). */
export const menuHandled = (e: Event): boolean => handledEvents.has(e);
export const isSynthesisedPress = (e: Event): boolean => synthesised.has(e);

/** Where clipboard failures of the menus' copy and paste go. */
export function setClipboardReporter(report: (error: CoreError) => void): void {
  reportClipboard = report;
}
