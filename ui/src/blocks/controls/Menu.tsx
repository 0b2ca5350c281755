// Menus and the page's context-menu host: body-level overlays placed at their anchors.
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { placeOverlay, readPixelToken, registerWindowOverlay, windowIdOfElement } from "../../runtime/overlays";
import { focusElement } from "../../runtime/focus";
import { windowControlPreservesFocus } from "../../runtime/windowControl";
import { buildError, type CoreError } from "../../runtime/errors";
import { cx, ErrorNotice } from "./Controls";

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

export interface OverlayPositionOptions {
  anchorPoint?: { x: number; y: number } | null;
  preferAbove?: boolean;
  offsetToken?: string;
  alignEndOnOverflow?: boolean;
  verticalAnchor?: Element | null;
}

export function useOverlayPosition(anchor: Element | null, overlay: RefObject<HTMLElement | null>, options: OverlayPositionOptions = {}) {
  const [pos, setPos] = useState({ left: 0, top: 0, below: true });
  const opts = useRef(options);
  opts.current = options;
  useLayoutEffect(() => {
    const el = overlay.current;
    if (!el || !anchor) return;
    const windowId = windowIdOfElement(anchor);
    const unregister = windowId ? registerWindowOverlay(el, windowId, anchor) : () => undefined;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const a = anchor.getBoundingClientRect();
      const v = opts.current.verticalAnchor?.getBoundingClientRect();
      const r = el.getBoundingClientRect();
      const o = opts.current;
      const placed = placeOverlay({
        anchor: { left: a.left, right: a.right, top: v?.top ?? a.top, bottom: v?.bottom ?? a.bottom },
        width: r.width,
        height: r.height,
        viewportWidth: window.innerWidth,
        viewportHeight: window.innerHeight,
        inset: readPixelToken(el, "--qv-space-3") ?? 0,
        anchorPoint: o.anchorPoint ?? null,
        preferAbove: o.preferAbove,
        offset: o.offsetToken ? (readPixelToken(el, o.offsetToken) ?? 0) : 0,
        alignEndOnOverflow: o.alignEndOnOverflow,
      });
      setPos((p) => {
        const below = placed.top >= (v?.bottom ?? a.bottom);
        return p.left === placed.left && p.top === placed.top && p.below === below ? p : { ...placed, below };
      });
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    const ro = typeof ResizeObserver !== "undefined" ? new ResizeObserver(schedule) : null;
    ro?.observe(el);
    ro?.observe(anchor);
    const win = anchor.closest(".qv-window");
    if (win) ro?.observe(win);
    window.addEventListener("resize", schedule);
    window.addEventListener("scroll", schedule, true);
    return () => {
      unregister();
      ro?.disconnect();
      window.removeEventListener("resize", schedule);
      window.removeEventListener("scroll", schedule, true);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [anchor, overlay]);
  return pos;
}

export interface MenuProps {
  anchor: Element;
  anchorPoint?: { x: number; y: number } | null;
  items: MenuEntry[];
  onClose: () => void;
}

function itemButtons(menu: HTMLElement): HTMLButtonElement[] {
  return [...menu.querySelectorAll<HTMLButtonElement>("button.qv-menu-item:not(:disabled)")];
}

export function Menu({ anchor, anchorPoint, items, onClose }: MenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const pos = useOverlayPosition(anchor, ref, { anchorPoint, alignEndOnOverflow: true });
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    const menu = ref.current;
    if (!menu) return;
    if (!windowControlPreservesFocus(windowIdOfElement(anchor))) {
      const candidates = items.filter((i) => !i.type && !i.disabled && !i.skipInitialFocus);
      const choice = candidates.find((i) => i.checked) ?? candidates.find((i) => !i.danger) ?? candidates[0];
      const button = choice ? menu.querySelector<HTMLButtonElement>(`[data-menu-id="${CSS.escape(choice.id)}"]`) : null;
      if (button) focusElement(button);
      else if (items.some((i) => i.skipInitialFocus)) focusElement(menu);
    }
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (menu.contains(t)) return;
      if (!anchorPoint && anchor.contains(t)) return;
      closeRef.current();
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
    // opened once per mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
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
  entries: MenuEntry[];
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
        if (ok && document.activeElement === field) field.setRangeText("", start, end, "end");
      }) },
      copyEntry,
      { id: "text-paste", label: "붙여넣기", shortcut: "Ctrl+V", onSelect: () => void chatClipboardFiles(field).then((handed) => handed ? null : readClipboardText(onError)).then((t) => {
        if (t === null || t === undefined || document.activeElement !== field) return;
        field.setSelectionRange(start, end);
        field.setRangeText(t, start, end, "end");
        field.dispatchEvent(new Event("input", { bubbles: true }));
      }) },
      { id: "text-separator", type: "separator" },
      all,
    ];
  }
  const text = selectionText(field);
  return [
    { id: "text-copy", label: "복사", shortcut: "Ctrl+C", disabled: !text, onSelect: () => void copy(text, "복사") },
    { id: "text-all", label: "모두 선택", shortcut: "Ctrl+A", onSelect: () => { const r = document.createRange(); r.selectNodeContents(field); const s = getSelection(); s?.removeAllRanges(); s?.addRange(r); } },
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
  setContext({ seq: ++contextSeq, anchor: options.anchor ?? element, point, entries: list });
}

export function ContextMenuHost({ onError }: { onError?: (error: CoreError) => void }) {
  const state = useSyncExternalStore(
    (l) => {
      contextListeners.add(l);
      return () => void contextListeners.delete(l);
    },
    () => contextState,
  );
  const [clipboardError, setClipboardError] = useState<CoreError | null>(null);
  const report = useRef(onError);
  report.current = onError;
  useEffect(() => {
    reportClipboard = (error) => {
      if (report.current) report.current(error);
      else setClipboardError(error);
    };
    const onMenu = (e: MouseEvent) => {
      if (e.defaultPrevented || handledEvents.has(e)) return;
      openContextMenu(e, []);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
        const target = (e.isTrusted ? document.activeElement : e.target) as Element | null;
        if (!target || target === document.body) return;
        e.preventDefault();
        const r = target.getBoundingClientRect();
        target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left, clientY: r.bottom, detail: -1 }));
      }
    };
    const onBlur = () => closeContextMenu();
    document.addEventListener("contextmenu", onMenu);
    document.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", onBlur);
    return () => {
      document.removeEventListener("contextmenu", onMenu);
      document.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", onBlur);
      closeContextMenu();
    };
  }, []);
  return (
    <>
      {state ? <Menu key={state.seq} anchor={state.anchor} anchorPoint={state.point} items={state.entries} onClose={closeContextMenu} /> : null}
      {clipboardError && !onError ? (
        <ErrorNotice
          error={clipboardError}
          actions={<button type="button" className="qv-button qv-button-default" onClick={() => setClipboardError(null)}>닫기</button>}
        />
      ) : null}
    </>
  );
}
