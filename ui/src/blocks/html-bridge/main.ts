// The bridge inside an HTML view frame: reports presses, visible text, selections, inline text edits, keys,
// context menus and anchor results to the page, and carries out the page's requests.
import { createAnchor, resolveAnchor, type AnchorResolution, type AnchorStatus, type HtmlAnchor } from "./anchor";
import { applyEdit, type HtmlEdit } from "./edit";
import { elementName, findNumber, numberOf } from "./identity";
import { OVERLAY_CSS } from "./overlay";

export const STYLE_NAMES = [
  "font-size", "font-weight", "line-height", "letter-spacing", "text-align", "color", "background-color",
  "background-image", "border-color", "border-width", "border-style", "border-radius", "opacity", "box-shadow",
  "display", "flex-direction", "grid-auto-flow", "gap", "justify-content", "align-items", "margin-top",
  "margin-right", "margin-bottom", "margin-left", "padding-top", "padding-right", "padding-bottom",
  "padding-left", "width", "height",
] as const;

export interface HtmlSelection {
  n: number;
  anchor: HtmlAnchor;
  name: string;
  ancestors: Array<{ n: number; label: string }>;
  hasChildren: boolean;
  text: string;
  first: boolean;
  last: boolean;
  rect: { width: number; height: number };
  colors: string[];
  styles: Record<string, string>;
}

export interface FrameComment {
  id: string;
  anchor: HtmlAnchor;
  number: number;
  sameRevision: boolean;
  resolved: boolean;
  active: boolean;
}

type Mode = "readonly" | "view" | "select";

const TEXT_FIELD_TYPES = new Set(["text", "search", "url", "email", "tel", "password", "number"]);

/** The most used colours of the body's elements, most frequent first (at most 8). */
export function documentColors(doc: Document): string[] {
  const win = doc.defaultView;
  if (!win || !doc.body) return [];
  const counts = new Map<string, number>();
  for (const el of Array.from(doc.body.querySelectorAll("*"))) {
    const style = win.getComputedStyle(el);
    for (const name of ["color", "background-color", "border-color"]) {
      const v = style.getPropertyValue(name).trim();
      if (!v || v === "transparent" || v === "rgba(0, 0, 0, 0)") continue;
      counts.set(v, (counts.get(v) ?? 0) + 1);
    }
  }
  return [...counts.entries()].sort((a, b) => b[1] - a[1]).slice(0, 8).map(([v]) => v);
}

function isBlank(text: string | null | undefined): boolean {
  return !text || text.trim() === "";
}

function isLeafWithText(el: Element | null): el is HTMLElement {
  return !!el && el.children.length === 0 && !isBlank(el.textContent) && "style" in el && "focus" in el;
}

/** What the bridge holds between events. */
function newBridgeState() {
  return {
    mode: "readonly" as Mode,
    locked: false,
    colors: [] as string[],
    selected: null as Element | null,
    hover: null as Element | null,
    pending: null as Range | null,
    comments: [] as FrameComment[],
    located: [] as Array<{ comment: FrameComment; resolution: AnchorResolution }>,
    anchorsDirty: true,
    editing: null as { element: HTMLElement; before: string } | null,
    frame: 0,
    lastResults: "{}",
    menuRequestId: 0,
    menuTarget: null as HTMLElement | null,
    menuField: null as { value: string; start: number | null; end: number | null } | null,
    menuRange: null as Range | null,
    downPoint: null as { x: number; y: number } | null,
    dragged: false,
  };
}

type BridgeState = ReturnType<typeof newBridgeState>;

interface BridgeCore {
  win: Window & typeof globalThis;
  doc: Document;
  root: HTMLElement;
  post: (message: Record<string, unknown>) => void;
  state: BridgeState;
  listen: (target: EventTarget, type: string, fn: (e: Event) => void, capture?: boolean) => void;
  host: HTMLElement;
  layer: HTMLElement;
  token: (name: string, fallback: number) => number;
  isOverlayEvent: (e: Event) => boolean;
  visibleText: () => void;
}

/** The overlay drawn over the page: the hovered and selected boxes with their names, and the comments' pins and highlights; drawn once a frame while something changes. */
function createOverlay(b: BridgeCore) {
  const { win, doc, root, post, state, host, layer, token, visibleText } = b;
  const resizeObserver = typeof win.ResizeObserver === "function" ? new win.ResizeObserver(() => schedule()) : null;
  const mutationObserver = new win.MutationObserver((records) => {
    state.anchorsDirty = true;
    if (records.some((r) => (r.type === "childList" || r.type === "characterData") && !host.contains(r.target) && r.target !== host)) visibleText();
    schedule();
  });
  let observing = false;
  const observe = (on: boolean) => {
    if (on === observing) return;
    observing = on;
    if (on) {
      resizeObserver?.observe(root);
      mutationObserver.observe(root, { childList: true, attributes: true, characterData: true, subtree: true });
    } else {
      resizeObserver?.disconnect();
      mutationObserver.disconnect();
    }
  };

  function schedule(): void {
    if (state.frame) return;
    state.frame = win.requestAnimationFrame(() => {
      state.frame = 0;
      draw();
    });
  }

  const usable = (el: Element | null): el is Element => {
    if (!el || !el.isConnected) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 || r.height > 0;
  };

  function drawBox(el: Element, hover: boolean): void {
    const width = hover ? token("--qv-line-width", 1) : token("--qv-focus-width", 2);
    const r = el.getBoundingClientRect();
    const box = doc.createElement("div");
    box.className = "qv-o-box " + (hover ? "is-hover" : "is-selected");
    Object.assign(box.style, {
      left: r.left - width + "px",
      top: r.top - width + "px",
      width: r.width + 2 * width + "px",
      height: r.height + 2 * width + "px",
      borderWidth: width + "px",
    });
    layer.appendChild(box);
    const label = doc.createElement("div");
    label.className = "qv-o-tag" + (hover ? " is-hover" : "");
    label.textContent = elementName(el);
    layer.appendChild(label);
    const gap = token("--qv-space-1", 4);
    const h = label.offsetHeight;
    const w = label.offsetWidth;
    const top = r.top - width;
    if (top < h) {
      label.classList.add("is-inside");
      label.style.top = top + "px";
    } else label.style.top = top - h + "px";
    label.style.left = Math.max(gap, Math.min(r.left - width, win.innerWidth - w - gap)) + "px";
  }

  function draw(): void {
    layer.textContent = "";
    if (state.mode === "select") {
      if (usable(state.hover)) drawBox(state.hover, true);
      if (!state.pending && usable(state.selected)) drawBox(state.selected, false);
    }
    drawComments();
    observe(!!state.hover || !!state.selected || state.comments.length > 0);
  }

  function drawComments(): void {
    if (state.anchorsDirty) {
      state.located = state.comments.map((comment) => ({ comment, resolution: resolveAnchor(doc, comment.anchor, comment.sameRevision) }));
      state.anchorsDirty = false;
    }
    const results: Record<string, AnchorStatus> = {};
    const ranges: Range[] = [];
    const activeRanges: Range[] = [];
    const gap = token("--qv-space-1", 4);
    const size = token("--qv-space-5", 24);
    const placed = new Map<string, number>();
    for (const { comment, resolution } of state.located) {
      results[comment.id] = resolution.status;
      if (!resolution.element || (comment.resolved && !comment.active)) continue;
      if (resolution.range) (comment.active ? activeRanges : ranges).push(resolution.range);
      const rect = resolution.range?.getClientRects()[0] ?? resolution.range?.getBoundingClientRect() ?? resolution.element.getBoundingClientRect();
      const x = Math.min(Math.max(rect.right - gap, gap), win.innerWidth - size - gap);
      const y = Math.max(rect.top + gap - size, gap);
      const key = Math.round(x) + "," + Math.round(y);
      const k = placed.get(key) ?? 0;
      placed.set(key, k + 1);
      const pin = doc.createElement("button");
      pin.type = "button";
      pin.className = "qv-o-pin" + (resolution.status === "moved" ? " is-moved" : "") + (comment.active ? " is-active" : "");
      pin.textContent = String(comment.number);
      pin.setAttribute("data-qv-comment-id", comment.id);
      pin.style.left = Math.max(gap, x - k * (size + gap)) + "px";
      pin.style.top = y + "px";
      pin.addEventListener("click", (e) => {
        e.stopPropagation();
        e.preventDefault();
        if (!state.locked) post({ type: "qv-html-select-comment", id: comment.id });
      });
      layer.appendChild(pin);
    }
    const highlights = (win.CSS as unknown as { highlights?: Map<string, unknown> } | undefined)?.highlights;
    const Highlight = (win as unknown as { Highlight?: new (...r: Range[]) => unknown }).Highlight;
    if (highlights && Highlight) {
      highlights.set("qv-comment", new Highlight(...ranges));
      highlights.set("qv-comment-active", new Highlight(...activeRanges));
      highlights.set("qv-pending", state.pending ? new Highlight(state.pending) : new Highlight());
    }
    const encoded = JSON.stringify(results);
    if (encoded !== state.lastResults) {
      state.lastResults = encoded;
      post({ type: "qv-html-anchor-results", results });
    }
  }

  return { schedule, observe };
}

/** The selected element (or text range) and what the page is told of it. */
function createSelection(b: BridgeCore, schedule: () => void) {
  const { win, doc, root, post, state } = b;
  // ---- selection ----
  function selectionOf(element: Element | null, range: Range | null): HtmlSelection | null {
    if (!element) return null;
    const n = numberOf(element);
    if (n === null) return null;
    const ancestors: Array<{ n: number; label: string }> = [];
    for (let a = element.parentElement; a && a !== root; a = a.parentElement) {
      const an = numberOf(a);
      if (an !== null) ancestors.unshift({ n: an, label: elementName(a, 1) });
    }
    const r = element.getBoundingClientRect();
    const computed = win.getComputedStyle(element);
    const styles: Record<string, string> = {};
    for (const name of STYLE_NAMES) styles[name] = computed.getPropertyValue(name);
    const hasChildren = element.children.length > 0;
    return {
      n,
      anchor: createAnchor(element, range),
      name: elementName(element, 2),
      ancestors,
      hasChildren,
      text: hasChildren ? "" : (element.textContent ?? ""),
      first: !element.previousElementSibling,
      last: !element.nextElementSibling,
      rect: { width: Math.round(r.width), height: Math.round(r.height) },
      colors: state.colors,
      styles,
    };
  }

  function select(element: Element | null, range: Range | null = null): void {
    if (element === root) element = doc.body;
    state.selected = element;
    state.pending = range ? range.cloneRange() : null;
    state.hover = null;
    if (range) root.setAttribute("data-qv-pending", "");
    else {
      root.removeAttribute("data-qv-pending");
      win.getSelection()?.removeAllRanges();
    }
    schedule();
    post({ type: "qv-html-select", selection: selectionOf(element, range) });
  }

  return { selectionOf, select };
}

/** Editing a leaf element's text in place; the page gets the change, the document keeps its text until the page applies it. */
function createInlineEdit(b: BridgeCore) {
  const { win, post, state } = b;
  // ---- inline edits ----
  function startEdit(target: EventTarget | null): void {
    const el = target instanceof win.Element ? target : null;
    if (!isLeafWithText(el)) return;
    finishEdit(false);
    state.editing = { element: el, before: el.textContent ?? "" };
    el.setAttribute("contenteditable", "plaintext-only");
    el.addEventListener("blur", onEditBlur);
    el.focus();
  }
  function onEditBlur(): void {
    finishEdit(false);
  }
  function finishEdit(cancel: boolean): void {
    const editing = state.editing;
    if (!editing) return;
    state.editing = null;
    const { element, before } = editing;
    element.removeEventListener("blur", onEditBlur);
    element.removeAttribute("contenteditable");
    const after = element.innerText ?? element.textContent ?? "";
    element.textContent = before;
    const n = numberOf(element);
    if (!cancel && after !== before && n !== null) post({ type: "qv-html-text-edit", n, before, after });
  }

  return { startEdit, finishEdit };
}

type EditControl = { startEdit: (target: EventTarget | null) => void; finishEdit: (cancel: boolean) => void };

/** Presses, hovering, text selection, clicks and double clicks: each only as the mode and the lock allow. */
function listenPointer(b: BridgeCore, c: EditControl & { schedule: () => void; select: (element: Element | null, range?: Range | null) => void }) {
  const { win, doc, root, post, state, listen, isOverlayEvent } = b;
  const { schedule, select, startEdit, finishEdit } = c;
  listen(win, "pointerdown", (e) => {
    post({ type: "qv-html-press", trusted: e.isTrusted });
    if (state.locked) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  });
  listen(doc, "pointermove", (e) => {
    if (state.locked || state.mode !== "select" || state.editing || isOverlayEvent(e)) return;
    const target = e.target;
    let next: Element | null = null;
    if (target === root) next = doc.body;
    else if (target instanceof win.Element && target.hasAttribute("data-qv-n")) next = target;
    if (next !== state.hover) {
      state.hover = next;
      schedule();
    }
  });
  listen(root, "pointerleave", () => {
    if (state.hover) {
      state.hover = null;
      schedule();
    }
  }, false);
  const blockWhileLocked = (e: Event) => {
    if (!state.locked) return false;
    e.preventDefault();
    e.stopImmediatePropagation();
    return true;
  };
  listen(win, "mousedown", (e) => {
    if (blockWhileLocked(e)) return;
    const me = e as MouseEvent;
    if (state.mode !== "select" || isOverlayEvent(e)) return;
    state.downPoint = { x: me.clientX, y: me.clientY };
    state.dragged = false;
    root.removeAttribute("data-qv-pending");
    const target = e.target as Node | null;
    if (state.editing && target && !state.editing.element.contains(target)) finishEdit(false);
    const sel = win.getSelection();
    if (sel && sel.rangeCount > 0 && target && !sel.getRangeAt(0).intersectsNode(target)) sel.removeAllRanges();
  });
  const updateDrag = (e: MouseEvent) => {
    if (!state.downPoint) return;
    if (Math.hypot(e.clientX - state.downPoint.x, e.clientY - state.downPoint.y) > 4) state.dragged = true;
  };
  listen(win, "mousemove", (e) => updateDrag(e as MouseEvent));
  listen(win, "mouseup", (e) => {
    const me = e as MouseEvent;
    if (state.locked || state.mode !== "select" || state.editing || isOverlayEvent(e)) return;
    updateDrag(me);
    state.downPoint = null;
    const target = e.target instanceof win.Element ? e.target : null;
    if (me.detail >= 2 && !state.dragged && isLeafWithText(target)) return;
    const sel = win.getSelection();
    if (sel && sel.rangeCount > 0 && !isBlank(sel.toString())) {
      const range = sel.getRangeAt(0);
      const common = range.commonAncestorContainer;
      const element = common.nodeType === Node.ELEMENT_NODE ? (common as Element) : common.parentElement;
      select(element, range);
    }
  });
  listen(win, "click", (e) => {
    if (blockWhileLocked(e)) return;
    if (isOverlayEvent(e)) return;
    const target = e.target instanceof win.Element ? e.target : null;
    const link = target?.closest("a[href], a[data-qv-href], area[href]") ?? null;
    if (state.mode === "view") {
      if (!link) return;
      e.preventDefault();
      const href = link.getAttribute("data-qv-href") ?? link.getAttribute("href") ?? "";
      if (href.startsWith("#")) doc.getElementById(decodeURIComponent(href.slice(1)))?.scrollIntoView();
      return;
    }
    if (state.mode === "readonly") {
      if (link) e.preventDefault();
      return;
    }
    if (state.editing) return;
    e.preventDefault();
    e.stopPropagation();
    const sel = win.getSelection();
    if (sel && !isBlank(sel.toString())) return;
    select(target?.closest("[data-qv-n]") ?? null);
  });
  listen(win, "dblclick", (e) => {
    if (blockWhileLocked(e)) return;
    if (state.mode !== "select" || state.dragged || isOverlayEvent(e)) return;
    e.preventDefault();
    startEdit(e.target);
  });
}

/** Keys (the inline edit's, and those the page's editing commands take) and the context menu the page draws. */
function listenKeysAndMenu(b: BridgeCore, c: EditControl) {
  const { win, post, state, listen, isOverlayEvent } = b;
  const { startEdit, finishEdit } = c;
  const blockWhileLocked = (e: Event) => {
    if (!state.locked) return false;
    e.preventDefault();
    e.stopImmediatePropagation();
    return true;
  };
  listen(win, "keydown", (e) => {
    if (blockWhileLocked(e)) return;
    // a focused comment pin takes its own keys (Enter and Space press it)
    if (isOverlayEvent(e)) return;
    const ke = e as KeyboardEvent;
    if (state.editing) {
      if (ke.key === "Escape" || (ke.key === "Enter" && !ke.shiftKey)) {
        e.preventDefault();
        e.stopPropagation();
        finishEdit(ke.key === "Escape");
      }
      return;
    }
    if (state.mode !== "select") return;
    if (ke.key === "Tab" && !state.selected) return;
    // a leaf chosen as a whole or through a text inside it
    if (ke.key === "Enter" && !ke.shiftKey && isLeafWithText(state.selected)) {
      e.preventDefault();
      e.stopPropagation();
      startEdit(state.selected);
      return;
    }
    const letter = ke.key.length === 1 ? ke.key.toLowerCase() : "";
    const editing =
      ["Escape", "Enter", "Tab", "Delete", "Backspace"].includes(ke.key) ||
      (ke.altKey && (ke.key === "ArrowUp" || ke.key === "ArrowDown")) ||
      ((ke.ctrlKey || ke.metaKey) && (letter === "d" || letter === "z" || letter === "y"));
    if (!editing) return;
    e.preventDefault();
    e.stopPropagation();
    post({ type: "qv-html-key", key: letter || ke.key, shift: ke.shiftKey, alt: ke.altKey, ctrl: ke.ctrlKey || ke.metaKey });
  });
  listen(win, "contextmenu", (e) => {
    e.preventDefault();
    state.menuRequestId += 1;
    if (state.locked) return;
    const me = e as MouseEvent;
    const target = e.target instanceof win.Element ? e.target : null;
    state.menuTarget = null;
    state.menuField = null;
    state.menuRange = null;
    let readOnly = false;
    let password = false;
    if (target && !(state.editing && state.editing.element.contains(target))) {
      const field = target.closest("textarea, input") as HTMLInputElement | HTMLTextAreaElement | null;
      const isField = !!field && (field.tagName === "TEXTAREA" || TEXT_FIELD_TYPES.has((field as HTMLInputElement).type));
      if (field && isField) {
        state.menuTarget = field;
        readOnly = field.readOnly || field.disabled;
        password = field.tagName === "INPUT" && (field as HTMLInputElement).type === "password";
        state.menuField = { value: field.value, start: field.selectionStart, end: field.selectionEnd };
      } else {
        const editable = target.closest("[contenteditable]") as HTMLElement | null;
        if (editable && editable.isContentEditable) {
          state.menuTarget = editable;
          const sel = win.getSelection();
          state.menuRange = sel && sel.rangeCount > 0 ? sel.getRangeAt(0).cloneRange() : null;
        }
      }
    }
    const text = state.menuField && state.menuTarget && "value" in state.menuTarget
      ? state.menuField.value.slice(state.menuField.start ?? 0, state.menuField.end ?? 0)
      : (win.getSelection()?.toString() ?? "");
    post({ type: "qv-html-context-menu", requestId: state.menuRequestId, x: me.clientX, y: me.clientY, text, editable: !!state.menuTarget, readOnly, password });
  });

}

/** The page's requests: mode, lock, selection, comments, theme, edits, pointer gestures and context menu commands. */
function listenPage(b: BridgeCore, parent: Window, c: { schedule: () => void; select: (element: Element | null, range?: Range | null) => void; selectionOf: (element: Element | null, range: Range | null) => HtmlSelection | null; finishEdit: (cancel: boolean) => void }) {
  const { win, doc, root, post, state, listen, visibleText } = b;
  const { schedule, select, selectionOf, finishEdit } = c;
  function contextCommand(data: Record<string, unknown>): void {
    const target = state.menuTarget;
    if (state.locked || data.requestId !== state.menuRequestId || !target || !target.isConnected || !doc.hasFocus()) return;
    target.focus();
    if (state.menuField && "value" in target) {
      const field = target as HTMLInputElement;
      if (field.value === state.menuField.value && state.menuField.start !== null) field.setSelectionRange(state.menuField.start, state.menuField.end ?? state.menuField.start);
    } else if (state.menuRange) {
      const sel = win.getSelection();
      sel?.removeAllRanges();
      sel?.addRange(state.menuRange);
    }
    const action = typeof data.action === "string" ? data.action : "";
    if (action === "selectAll") {
      if ("select" in target && typeof (target as HTMLInputElement).select === "function") (target as HTMLInputElement).select();
      else {
        const r = doc.createRange();
        r.selectNodeContents(target);
        const sel = win.getSelection();
        sel?.removeAllRanges();
        sel?.addRange(r);
      }
      return;
    }
    if (!action || action === "focus") return;
    const exec = (doc as unknown as { execCommand?: (c: string, u: boolean, v?: string) => boolean }).execCommand;
    exec?.call(doc, action, false, action === "insertText" && typeof data.text === "string" ? data.text : undefined);
  }

  function point(data: Record<string, unknown>): void {
    const requestId = data.requestId;
    const done = () => post({ type: "qv-html-point-done", requestId });
    const x = data.x;
    const y = data.y;
    if (state.locked || typeof x !== "number" || typeof y !== "number" || !Number.isFinite(x) || !Number.isFinite(y) || x < 0 || y < 0 || x >= win.innerWidth || y >= win.innerHeight) {
      done();
      return;
    }
    const target = doc.elementFromPoint(x, y);
    if (!target) {
      done();
      return;
    }
    const common = { clientX: x, clientY: y, bubbles: true, cancelable: true, composed: true, button: 0, view: win };
    const PointerCtor = (win as unknown as { PointerEvent?: typeof PointerEvent }).PointerEvent ?? win.MouseEvent;
    const fire = (type: string, init: Record<string, unknown> = {}, pointer = false) =>
      target.dispatchEvent(new (pointer ? PointerCtor : win.MouseEvent)(type, { ...common, ...init } as MouseEventInit));
    fire("pointerover", { pointerId: 1 }, true);
    fire("pointerenter", { pointerId: 1, bubbles: false }, true);
    fire("mouseover");
    fire("mouseenter", { bubbles: false });
    const click = (detail: number) => {
      fire("pointerdown", { buttons: 1, pointerId: 1, detail }, true);
      fire("mousedown", { buttons: 1, detail });
      fire("pointerup", { buttons: 0, pointerId: 1, detail }, true);
      fire("mouseup", { buttons: 0, detail });
      fire("click", { detail });
    };
    click(1);
    if (data.gesture === "double_click") {
      click(2);
      fire("dblclick", { detail: 2 });
    }
    visibleText();
    schedule();
    queueMicrotask(() => Promise.resolve().then(done));
  }

  listen(win, "message", (event) => {
    const e = event as MessageEvent;
    if (e.source !== parent || !e.data || typeof e.data !== "object") return;
    const data = e.data as Record<string, unknown>;
    switch (data.type) {
      case "qv-html-mode": {
        if (data.mode !== "view" && data.mode !== "select" && data.mode !== "readonly") return;
        state.mode = data.mode;
        state.hover = null;
        // viewing selects nothing, and the page learns it so that it lets go of the selection too
        if (state.mode === "view") select(null);
        else schedule();
        return;
      }
      case "qv-html-lock": {
        state.locked = data.locked === true;
        if (state.locked) finishEdit(true);
        state.hover = null;
        schedule();
        return;
      }
      case "qv-html-select-number": {
        const el = typeof data.n === "number" ? findNumber(doc, data.n) : null;
        el?.scrollIntoView({ block: "nearest" });
        select(el);
        return;
      }
      case "qv-html-comments": {
        state.comments = Array.isArray(data.comments) ? (data.comments as FrameComment[]).filter((c) => c && typeof c.id === "string" && c.anchor) : [];
        state.anchorsDirty = true;
        schedule();
        return;
      }
      case "qv-html-focus-comment": {
        const comment = state.comments.find((c) => c.id === data.id);
        if (!comment) return;
        const found = resolveAnchor(doc, comment.anchor, comment.sameRevision);
        found.element?.scrollIntoView({ block: "center" });
        return;
      }
      case "qv-html-theme": {
        if (data.tokens && typeof data.tokens === "object") {
          for (const [name, value] of Object.entries(data.tokens as Record<string, unknown>)) {
            if (name.startsWith("--") && typeof value === "string") root.style.setProperty(name, value);
          }
        }
        schedule();
        return;
      }
      case "qv-html-edit": {
        const edit = data.edit as HtmlEdit | undefined;
        if (!edit || typeof edit !== "object") return;
        applyEdit(doc, edit);
        if (edit.kind === "style" && ["color", "background-color", "border-color"].includes(edit.prop)) state.colors = documentColors(doc);
        if (edit.kind !== "style" || edit.prop === "display") visibleText();
        schedule();
        return;
      }
      case "qv-html-refresh-selection": {
        const el = state.selected && state.selected.isConnected ? state.selected : null;
        post({ type: "qv-html-select", selection: selectionOf(el, state.pending) });
        return;
      }
      case "qv-html-point":
        point(data);
        return;
      case "qv-html-context-command":
        contextCommand(data);
        return;
    }
  }, false);
}

/** Starts the bridge on the frame's window; returns a function that stops it (used by tests). */
export function startBridge(frameWindow: Window): () => void {
  const win = frameWindow as Window & typeof globalThis;
  const doc = win.document;
  const parent = win.parent;
  const root = doc.documentElement;
  const post = (message: Record<string, unknown>) => {
    if (parent && parent !== win) parent.postMessage(message, "*");
  };
  const state = newBridgeState();
  const cleanups: Array<() => void> = [];
  const listen = (target: EventTarget, type: string, fn: (e: Event) => void, capture = true) => {
    target.addEventListener(type, fn, capture);
    cleanups.push(() => target.removeEventListener(type, fn, capture));
  };

  // ---- overlay ----
  const host = doc.createElement("div");
  host.setAttribute("data-qv-overlay", "");
  const shadow = host.attachShadow({ mode: "closed" });
  const sheet = doc.createElement("style");
  sheet.textContent = OVERLAY_CSS;
  const layer = doc.createElement("div");
  layer.className = "qv-o-layer";
  shadow.append(sheet, layer);
  root.appendChild(host);

  const token = (name: string, fallback: number) => {
    const v = parseFloat(win.getComputedStyle(root).getPropertyValue(name));
    return Number.isFinite(v) ? v : fallback;
  };
  const isOverlayEvent = (e: Event) => {
    const first = e.composedPath()[0];
    return first === host || (first instanceof win.Element && (first === host || host.contains(first))) || e.target === host;
  };
  const visibleText = () => {
    const body = doc.body;
    const text = body ? (body.innerText ?? body.textContent ?? "") : "";
    post({ type: "qv-html-visible-text", text });
  };

  const b: BridgeCore = { win, doc, root, post, state, listen, host, layer, token, isOverlayEvent, visibleText };
  const { schedule, observe } = createOverlay(b);

  const { selectionOf, select } = createSelection(b, schedule);
  const { startEdit, finishEdit } = createInlineEdit(b);

  listenPointer(b, { schedule, select, startEdit, finishEdit });
  listenKeysAndMenu(b, { startEdit, finishEdit });

  listenPage(b, parent, { schedule, select, selectionOf, finishEdit });
  listen(win, "scroll", () => schedule());
  listen(win, "resize", () => schedule(), false);

  // ---- start ----
  let started = false;
  const ready = () => {
    if (started) return;
    started = true;
    state.colors = documentColors(doc);
    visibleText();
    post({ type: "qv-html-ready" });
  };
  if (doc.readyState === "loading") listen(doc, "DOMContentLoaded", ready, false);
  else ready();

  return () => {
    for (const c of cleanups) c();
    observe(false);
    if (state.frame) win.cancelAnimationFrame(state.frame);
    host.remove();
  };
}
