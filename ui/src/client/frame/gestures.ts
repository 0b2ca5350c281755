// The frame's side of the user's and agents' gestures: presses told to the page, links and forms held back,
// the page's context menu for the frame's fields, and agents' clicks carried out at a point.
import type { PageToFrame, Received } from "../protocol";
import type { ShareReporter } from "./share";
import type { FrameWindow, Post } from "./types";

export interface FrameGestures {
  /** An agent's click (or double click) at a point of the frame. */
  point(data: Received<PageToFrame<"qv-sandbox-point">>): void;
  /** The entry the user chose in the page's menu for the frame. */
  contextCommand(data: Received<PageToFrame<"qv-sandbox-context-command">>): void;
}

export function installGestures(win: FrameWindow, post: Post, share: ShareReporter): FrameGestures {
  const doc = win.document;
  const pointAt = (data: Received<PageToFrame<"qv-sandbox-point">>) => {
    const x = Number(data.x);
    const y = Number(data.y);
    const done = () => post({ type: "qv-sandbox-point-done", requestId: data.requestId });
    const inside = Number.isFinite(x) && Number.isFinite(y) && x >= 0 && y >= 0 && x < win.innerWidth && y < win.innerHeight;
    const target: Element | null = inside && typeof doc.elementFromPoint === "function" ? doc.elementFromPoint(x, y) : null;
    if (!target) {
      done();
      return;
    }
    const base = { clientX: x, clientY: y, cancelable: true, composed: true, button: 0 };
    const PointerCtor = typeof win.PointerEvent === "function" ? win.PointerEvent : win.MouseEvent;
    const fire = (Ctor: typeof MouseEvent, type: string, extra: PointerEventInit) => target.dispatchEvent(new Ctor(type, Object.assign({ bubbles: true }, base, extra)));
    fire(PointerCtor, "pointerover", { pointerId: 1 });
    fire(PointerCtor, "pointerenter", { pointerId: 1, bubbles: false });
    fire(win.MouseEvent, "mouseover", {});
    fire(win.MouseEvent, "mouseenter", { bubbles: false });
    const sequence = (detail: number) => {
      fire(PointerCtor, "pointerdown", { pointerId: 1, buttons: 1, detail });
      fire(win.MouseEvent, "mousedown", { buttons: 1, detail });
      fire(PointerCtor, "pointerup", { pointerId: 1, detail });
      fire(win.MouseEvent, "mouseup", { detail });
      fire(win.MouseEvent, "click", { detail });
    };
    sequence(1);
    if (data.gesture === "double_click") {
      sequence(2);
      fire(win.MouseEvent, "dblclick", { detail: 2 });
    }
    share.schedule();
    Promise.resolve().then(share.report).then(done, done);
  };

  // context menu
  let menuCounter = 0;
  type EditTarget = HTMLElement & Partial<Pick<HTMLInputElement, "value" | "select" | "setSelectionRange" | "selectionStart" | "selectionEnd" | "readOnly" | "disabled" | "type">>;
  let menuTarget: EditTarget | null = null;
  let menuField: { value: string; start: number; end: number } | null = null;
  let menuRange: Range | null = null;
  const TEXT_TYPES = ["text", "search", "url", "email", "tel", "password", "number"];
  const isTextField = (el: EditTarget | null): boolean =>
    !!el && (el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && TEXT_TYPES.indexOf(String(el.type || "text").toLowerCase()) >= 0));
  win.addEventListener("contextmenu", (event: MouseEvent) => {
    event.preventDefault();
    menuCounter++;
    let el = event.target as EditTarget | null;
    let field: EditTarget | null = null;
    while (el && el.nodeType === 1) {
      if (isTextField(el)) {
        field = el;
        break;
      }
      el = el.parentElement as EditTarget | null;
    }
    let editable: EditTarget | null = null;
    if (!field) {
      el = event.target as EditTarget | null;
      while (el && el.nodeType === 1) {
        if (el.isContentEditable) {
          editable = el;
          break;
        }
        el = el.parentElement as EditTarget | null;
      }
    }
    menuTarget = field ?? editable;
    menuField = null;
    menuRange = null;
    let text = "";
    if (field && typeof field.selectionStart === "number") {
      const value = String(field.value ?? "");
      menuField = { value, start: field.selectionStart, end: field.selectionEnd ?? field.selectionStart };
      text = value.slice(menuField.start, menuField.end);
    } else {
      const sel = win.getSelection ? win.getSelection() : null;
      if (sel && sel.rangeCount > 0) {
        if (editable) menuRange = sel.getRangeAt(0).cloneRange();
        text = String(sel.toString());
      }
    }
    post({
      type: "qv-sandbox-context-menu",
      requestId: menuCounter,
      x: event.clientX,
      y: event.clientY,
      text,
      editable: !!menuTarget,
      readOnly: !!(field && (field.readOnly || field.disabled)),
      password: !!(field && String(field.type).toLowerCase() === "password"),
    });
  });
  const contextCommand = (data: Received<PageToFrame<"qv-sandbox-context-command">>) => {
    if (data.requestId !== menuCounter || !menuTarget) return;
    if (typeof doc.hasFocus === "function" && !doc.hasFocus()) return;
    const target = menuTarget;
    target.focus();
    if (menuField && target.value === menuField.value && typeof target.setSelectionRange === "function") {
      target.setSelectionRange(menuField.start, menuField.end);
    } else if (menuRange) {
      const sel = win.getSelection()!;
      sel.removeAllRanges();
      sel.addRange(menuRange);
    }
    if (data.action === "selectAll") {
      if (isTextField(target)) target.select?.();
      else {
        const sel = win.getSelection()!;
        const range = doc.createRange();
        range.selectNodeContents(target);
        sel.removeAllRanges();
        sel.addRange(range);
      }
    } else if (data.action === "delete") {
      doc.execCommand("delete");
    } else if (data.action === "insertText") {
      doc.execCommand("insertText", false, String(data.text ?? ""));
    }
  };

  // presses, links, forms, edits
  win.addEventListener("pointerdown", (event: PointerEvent) => post({ type: "qv-sandbox-press", trusted: event.isTrusted === true }), true);
  doc.addEventListener(
    "click",
    (event: MouseEvent) => {
      let el = event.target as Element | null;
      // a link of the page or of a drawing in it
      while (el && el.nodeType === 1 && el.localName !== "a") el = el.parentElement;
      if (el && el.localName === "a") {
        const href = String(el.getAttribute("href") ?? "").trim().toLowerCase();
        const allowed = el.hasAttribute("download") && (href.startsWith("blob:") || href.startsWith("data:"));
        if (!allowed) event.preventDefault();
      }
      share.schedule();
    },
    true,
  );
  doc.addEventListener(
    "submit",
    (event: Event) => {
      event.preventDefault();
      share.schedule();
    },
    true,
  );
  doc.addEventListener("input", share.schedule, true);
  doc.addEventListener("change", share.schedule, true);
  return { point: pointAt, contextCommand };
}
