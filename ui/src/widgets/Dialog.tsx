// The page's one modal dialog, drawn over one window or the shell rather than over the whole page.
import { useEffect, useEffectEvent, useId, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { registerWindowOverlay, windowIdOfElement } from "../runtime/overlays";
import { dialogConfirmButton, dialogFirstField, focusElement, focusMemo, isTypingTarget, rememberedWindowFocus, restoreFocusTarget, type FocusMemo } from "../runtime/focus";
import { isUnderWindowControl, windowControlPreservesFocus } from "../runtime/windowControl";
import { cx } from "./Controls";

export interface ConfirmDialogProps {
  host: HTMLElement;
  title: string;
  body?: ReactNode;
  ok: string;
  danger?: boolean;
  showCancel?: boolean;
  cancelLabel?: string;
  onCancel: () => void;
  onConfirm: (event: MouseEvent<HTMLButtonElement>) => void;
  overlayClassName?: string;
  inertSelector?: string;
  windowModal?: boolean;
  active?: boolean;
  userConsent?: boolean;
  surfaceFocus?: boolean;
  windowId?: string;
  busy?: boolean;
  confirmDisabled?: boolean;
  rootProps?: Record<string, unknown>;
  /** The element that owns the dialog (its app settings view is where focus returns when nothing else is left). */
  ownerAnchor?: Element | null;
  noticeSlotRef?: RefObject<HTMLDivElement | null>;
  /** Receives the element that had focus when the dialog opened. */
  openerRef?: { current: Element | null };
}

/** Where focus goes back to when the dialog closes. */
interface ReturnPlace {
  element: Element | null;
  memo: FocusMemo | null;
  scope: HTMLElement;
  list: { listbox: Element; index: number } | null;
}

const COMPACT_HEIGHT = 300;

/** The dialog that had focus, else the owner's app settings view, else the host's data window body. */
function returnScope(host: HTMLElement, focused: Element | null, owner: Element | null): HTMLElement {
  const dialog = focused?.closest(".qv-dialog");
  if (dialog instanceof HTMLElement && host.contains(dialog)) return dialog;
  const settings = owner?.closest(".qv-app-settings");
  if (settings instanceof HTMLElement && host.contains(settings)) return settings;
  return (host.querySelector(":scope > .qv-data-window-body") as HTMLElement | null) ?? host;
}

function isCompact(host: HTMLElement, enabled: boolean): boolean {
  if (!enabled || !host.classList.contains("qv-data-window")) return false;
  const h = host.getBoundingClientRect().height;
  return h > 0 && h <= COMPACT_HEIGHT;
}

/** A dialog without cancel in a low app window puts its confirm button beside the title. */
function useCompactHeading(host: HTMLElement, enabled: boolean, beforeSwitch: () => void): boolean {
  const [compact, setCompact] = useState(() => isCompact(host, enabled));
  const current = useRef(compact);
  current.current = compact;
  const before = useRef(beforeSwitch);
  before.current = beforeSwitch;
  useLayoutEffect(() => {
    const update = () => {
      const next = isCompact(host, enabled);
      if (next === current.current) return;
      before.current();
      current.current = next;
      setCompact(next);
    };
    update();
    if (!enabled || typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(update);
    observer.observe(host);
    return () => observer.disconnect();
  }, [host, enabled]);
  return compact;
}

const TABBABLE = "button:not(:disabled), a[href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), summary, [tabindex]:not([tabindex='-1'])";
const INTERACTIVE = "button, a[href], input, textarea, select, label, summary, iframe, [tabindex], [contenteditable], .cm-editor";

/** While the dialog is open: its page inert, its overlay registered with its window, and the focus given back where it was on close. */
function useDialogPlace(p: ConfirmDialogProps, overlayRef: RefObject<HTMLDivElement | null>, dialogRef: RefObject<HTMLDivElement | null>, windowId: string | undefined, inertSelector: string) {
  const returnTo = useRef<ReturnPlace | null>(null);
  // set up once per mount (running again would take focus from inside the open dialog and inert its page a
  // second time): the place reads the props it opened with, and its undoing the ones it was set up with
  const setUp = useEffectEvent(() => {
    const overlay = overlayRef.current!;
    const unregister = windowId ? registerWindowOverlay(overlay, windowId, p.host) : () => undefined;
    const inerted: Element[] = [];
    for (const el of p.host.querySelectorAll(inertSelector)) {
      if (el === overlay || el.contains(overlay)) continue;
      if (!el.hasAttribute("inert")) {
        el.setAttribute("inert", "");
        inerted.push(el);
      }
    }
    const before = document.activeElement;
    if (!p.windowModal) {
      const focused = before && before !== document.body ? before : (rememberedWindowFocus(p.host) ?? null);
      const scope = returnScope(p.host, before, p.ownerAnchor ?? null);
      const option = focused?.closest("[data-focus-index]");
      const listbox = option?.closest(".qv-list[role='listbox']") ?? null;
      returnTo.current = {
        element: focused,
        memo: focused ? focusMemo(focused, scope) : null,
        scope,
        list: option && listbox ? { listbox, index: Number(option.getAttribute("data-focus-index")) } : null,
      };
      if (p.openerRef) p.openerRef.current = focused;
    } else {
      returnTo.current = { element: before && before !== document.body ? before : null, memo: null, scope: p.host, list: null };
    }
    const keeps = windowControlPreservesFocus(windowId);
    if (!p.windowModal && !keeps && !(before && !p.host.contains(before) && isTypingTarget(before))) {
      const first = dialogFirstField(dialogRef.current!);
      if (first) focusElement(first);
    }
    return () => {
      unregister();
      for (const el of inerted) el.removeAttribute("inert");
      const active = document.activeElement;
      const place = returnTo.current;
      if (!place) return;
      if (overlay.contains(active) || active === document.body || !active) restore(place);
      else if (active.contains(p.host)) {
        // the focus rests on the frame around the host (a click on the dialog's text after the person was in
        // another window): moved once the page has settled, since a focus moved while the dialog is taken away
        // goes back to the frame afterwards
        queueMicrotask(() => {
          if (document.activeElement === active) restore(place);
        });
      }
    };
    function restore(place: ReturnPlace) {
      const back = place.element;
      if (p.windowModal) {
        if (back instanceof HTMLElement && back.isConnected && p.host.contains(back)) focusElement(back);
        else {
          const first = inerted.find((el): el is HTMLElement => el instanceof HTMLElement && el.isConnected);
          if (first) focusElement(first);
        }
        return;
      }
      if (back instanceof HTMLElement && back.isConnected) {
        focusElement(back);
        return;
      }
      const list = place.list;
      if (list && list.listbox.isConnected) {
        const options = [...list.listbox.querySelectorAll<HTMLElement>("[data-focus-index]")];
        const same = options.find((o) => Number(o.getAttribute("data-focus-index")) === list.index);
        const before = options.filter((o) => Number(o.getAttribute("data-focus-index")) < list.index).pop();
        const target = same ?? before;
        if (target) {
          focusElement(target);
          return;
        }
      }
      if (place.memo && place.scope.isConnected) focusElement(restoreFocusTarget(place.memo, place.scope));
    }
  });
  useLayoutEffect(() => setUp(), []);
}

export function ConfirmDialog(p: ConfirmDialogProps) {
  const titleId = useId();
  const bodyId = useId();
  const overlayRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const props = useRef(p);
  props.current = p;
  const windowId = p.windowId ?? windowIdOfElement(p.host);
  const inertSelector = p.inertSelector ?? ":scope > .qv-data-window-body, :scope > .qv-data-window-notice";
  const active = p.active ?? true;
  const showCancel = p.showCancel ?? true;
  const confirmRef = useRef<HTMLButtonElement>(null);
  const refocusConfirm = useRef(false);
  const compact = useCompactHeading(p.host, !showCancel, () => {
    refocusConfirm.current = confirmRef.current !== null && document.activeElement === confirmRef.current;
  });
  useLayoutEffect(() => {
    if (!refocusConfirm.current) return;
    refocusConfirm.current = false;
    if (confirmRef.current) focusElement(confirmRef.current, { preventScroll: true });
  }, [compact]);
  const scrollRef = useRef<HTMLDivElement>(null);
  const [scrollable, setScrollable] = useState(false);
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const check = () => setScrollable(el.scrollHeight > el.clientHeight + 1);
    check();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(check);
    observer.observe(el);
    if (el.firstElementChild) observer.observe(el.firstElementChild);
    return () => observer.disconnect();
  }, [p.body]);

  useDialogPlace(p, overlayRef, dialogRef, windowId, inertSelector);

  // window-modal dialogs focus themselves whenever they become active
  useEffect(() => {
    if (!p.windowModal || !active || windowControlPreservesFocus(windowId)) return;
    const dialog = dialogRef.current!;
    const target = p.surfaceFocus ? dialog : (dialogFirstField(dialog) ?? dialog);
    focusElement(target, { preventScroll: true });
  }, [active, p.windowModal, p.surfaceFocus, windowId]);

  // when busy ends while focus fell out of the dialog into its window, the first enabled action takes it
  const wasBusy = useRef(p.busy ?? false);
  useEffect(() => {
    const was = wasBusy.current;
    wasBusy.current = p.busy ?? false;
    if (!was || p.busy) return;
    const active = document.activeElement;
    const dialog = dialogRef.current;
    if (!dialog || (active && dialog.contains(active))) return;
    if (active && active !== document.body && !p.host.contains(active)) return;
    const button = dialogConfirmButton(dialog) ?? dialog.querySelector<HTMLElement>(".qv-dialog-actions > button:not(:disabled)");
    if (button) focusElement(button, { preventScroll: true });
  }, [p.busy, p.host]);

  // keys: only those that belong to this dialog's window, only for the topmost dialog of the host
  useEffect(() => {
    const target: Document | HTMLElement = p.windowModal ? dialogRef.current! : document;
    const onKey = (e: Event) => {
      const k = e as KeyboardEvent;
      const cur = props.current;
      if (!k.isTrusted && windowId !== undefined && k.target instanceof Element && windowIdOfElement(k.target) !== windowId && isUnderWindowControl(windowIdOfElement(k.target))) return;
      const overlays = [...cur.host.querySelectorAll(":scope > .qv-dialog-overlay")];
      if (overlays.length && overlays[overlays.length - 1] !== overlayRef.current) return;
      const t = k.target as Node | null;
      // a key belongs to the dialog when it is pressed anywhere in its window: a click on the dialog's text after
      // the focus was in another window leaves the focus on the window's frame around the host
      const inWindow = windowId !== undefined && t instanceof Element && windowIdOfElement(t) === windowId;
      const inside = t === document || t === document.body ? true : !!t && (cur.host.contains(t) || overlayRef.current!.contains(t) || inWindow);
      if (!inside) return;
      if (k.key === "Escape") {
        k.preventDefault();
        if (cur.windowModal) k.stopPropagation();
        if (!cur.busy) cur.onCancel();
      } else if (k.key === "Tab") {
        const dialog = dialogRef.current!;
        const items = [...dialog.querySelectorAll<HTMLElement>(TABBABLE)].filter((el) => !el.closest("[inert], [hidden]"));
        k.preventDefault();
        if (!items.length) return;
        const i = items.indexOf(document.activeElement as HTMLElement);
        const next = k.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i < 0 || i === items.length - 1 ? 0 : i + 1;
        focusElement(items[next]);
      }
    };
    target.addEventListener("keydown", onKey);
    return () => target.removeEventListener("keydown", onKey);
  }, [p.windowModal, windowId]);

  const onOverlayDown = (e: React.PointerEvent) => {
    if (e.target === overlayRef.current) {
      if (!p.busy && !p.windowModal) p.onCancel();
      return;
    }
    const t = e.target as Element;
    if (!t.closest(INTERACTIVE) && window.getComputedStyle(t).userSelect !== "text") e.preventDefault();
  };
  const confirm = (e: MouseEvent<HTMLButtonElement>) => {
    if (p.busy || p.confirmDisabled) return;
    p.onConfirm(e);
  };
  const cancel = () => {
    if (!p.busy) p.onCancel();
  };
  const title = (
    <h2 className="qv-dialog-title" id={titleId} title={p.windowModal ? p.title : undefined}>
      {p.title}
    </h2>
  );
  const confirmArea = (
    <span className={cx("qv-dialog-confirm", p.danger && "is-danger")}>
      <button
        ref={confirmRef}
        type="button"
        className={cx("qv-button", p.danger ? "qv-button-default" : "qv-button-emphasis", p.busy && "is-progress")}
        aria-disabled={p.busy || p.confirmDisabled || undefined}
        aria-busy={p.busy || undefined}
        data-qv-user-consent={p.userConsent ? "" : undefined}
        onClick={confirm}
      >
        {p.busy ? <span className="qv-button-progress" aria-hidden="true" /> : null}
        {p.ok}
      </button>
    </span>
  );
  return createPortal(
    <div
      ref={overlayRef}
      className={cx("qv-dialog-overlay", p.overlayClassName)}
      data-qv-overlay=""
      data-qv-user-consent={p.userConsent ? "" : undefined}
      onPointerDown={onOverlayDown}
    >
      <div
        {...p.rootProps}
        ref={dialogRef}
        className={cx("qv-dialog", compact && "is-compact")}
        role="dialog"
        aria-modal={p.windowModal ? active : true}
        aria-labelledby={titleId}
        aria-describedby={p.windowModal && p.body ? bodyId : undefined}
        tabIndex={p.windowModal ? -1 : undefined}
      >
        {compact ? (
          <div className="qv-dialog-heading">
            {title}
            {confirmArea}
          </div>
        ) : (
          title
        )}
        {p.body ? (
          <div ref={scrollRef} className="qv-dialog-scroll" tabIndex={scrollable ? 0 : undefined}>
            <div className="qv-dialog-body" id={bodyId}>
              {p.body}
            </div>
          </div>
        ) : null}
        {p.noticeSlotRef ? <div ref={p.noticeSlotRef} className="qv-dialog-notice-slot" /> : null}
        {compact ? null : (
          <div className="qv-dialog-actions">
            {showCancel ? (
              <button type="button" className="qv-button qv-button-default" aria-disabled={p.busy || undefined} onClick={cancel}>
                {p.cancelLabel ?? "취소"}
              </button>
            ) : null}
            {confirmArea}
          </div>
        )}
      </div>
    </div>,
    p.host,
  );
}
