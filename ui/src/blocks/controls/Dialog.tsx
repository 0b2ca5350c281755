// The page's one modal dialog, drawn over one window or the shell rather than over the whole page.
import { useEffect, useId, useLayoutEffect, useRef, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { registerWindowOverlay, windowIdOfElement } from "../../runtime/overlays";
import { dialogFirstField, focusElement, isTypingTarget } from "../../runtime/focus";
import { isUnderWindowControl, windowControlPreservesFocus } from "../../runtime/windowControl";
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
}

const TABBABLE = "button:not(:disabled), a[href], input:not(:disabled), select:not(:disabled), textarea:not(:disabled), summary, [tabindex]:not([tabindex='-1'])";
const INTERACTIVE = "button, a[href], input, textarea, select, label, summary, iframe, [tabindex], [contenteditable], .cm-editor";

export function ConfirmDialog(p: ConfirmDialogProps) {
  const titleId = useId();
  const bodyId = useId();
  const overlayRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  const returnTo = useRef<Element | null>(null);
  const props = useRef(p);
  props.current = p;
  const windowId = p.windowId ?? windowIdOfElement(p.host);
  const inertSelector = p.inertSelector ?? ":scope > .qv-data-window-body, :scope > .qv-data-window-notice";
  const active = p.active ?? true;

  // inert siblings, overlay registration, return of focus on close
  useLayoutEffect(() => {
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
    returnTo.current = before && before !== document.body ? before : null;
    const keeps = windowControlPreservesFocus(windowId);
    if (!p.windowModal && !keeps && !(before && !p.host.contains(before) && isTypingTarget(before))) {
      const first = dialogFirstField(dialogRef.current!);
      if (first) focusElement(first);
    }
    return () => {
      unregister();
      for (const el of inerted) el.removeAttribute("inert");
      const had = overlay.contains(document.activeElement) || document.activeElement === document.body || !document.activeElement;
      const back = returnTo.current;
      if (had && back instanceof HTMLElement && back.isConnected) focusElement(back);
    };
    // the dialog is set up once per mount
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // window-modal dialogs focus themselves whenever they become active
  useEffect(() => {
    if (!p.windowModal || !active || windowControlPreservesFocus(windowId)) return;
    const dialog = dialogRef.current!;
    const target = p.surfaceFocus ? dialog : (dialogFirstField(dialog) ?? dialog);
    focusElement(target, { preventScroll: true });
  }, [active, p.windowModal, p.surfaceFocus, windowId]);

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
      const inside = t === document || t === document.body ? true : !!t && (cur.host.contains(t) || overlayRef.current!.contains(t));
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
  return createPortal(
    <div
      ref={overlayRef}
      className={cx("qv-dialog-overlay", p.overlayClassName)}
      data-qv-overlay=""
      data-qv-user-consent={p.userConsent ? "" : undefined}
      onPointerDown={onOverlayDown}
    >
      <div
        ref={dialogRef}
        className="qv-dialog"
        role="dialog"
        aria-modal={p.windowModal ? active : true}
        aria-labelledby={titleId}
        aria-describedby={p.windowModal && p.body ? bodyId : undefined}
        tabIndex={p.windowModal ? -1 : undefined}
      >
        <h2 className="qv-dialog-title" id={titleId} title={p.windowModal ? p.title : undefined}>
          {p.title}
        </h2>
        {p.body ? (
          <div className="qv-dialog-scroll">
            <div className="qv-dialog-body" id={bodyId}>
              {p.body}
            </div>
          </div>
        ) : null}
        <div className="qv-dialog-actions">
          {p.showCancel ?? true ? (
            <button type="button" className="qv-button qv-button-default" aria-disabled={p.busy || undefined} onClick={cancel}>
              {p.cancelLabel ?? "취소"}
            </button>
          ) : null}
          <span className={cx("qv-dialog-confirm", p.danger && "is-danger")}>
            <button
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
        </div>
      </div>
    </div>,
    p.host,
  );
}
