// Keeps keyboard focus inside one app window while its content re-renders: when the focused element goes
// away, focus moves to the best replacement in the same window; when the window becomes the top window,
// focus moves into it.
import { useEffect, useRef } from "react";
import {
  dialogConfirmButton,
  dialogFirstField,
  firstFieldIn,
  firstFocusableIn,
  focusElement,
  focusIsIdle,
  forgetProgrammaticFocus,
  isDisabledDialogButton,
  isPrimaryField,
  isTypingTarget,
  isUsableFocusTarget,
  rememberWindowFocus,
  rescueFocus,
} from "./focus";
import { isWindowTopmost, useStoreSelector, type PageStore } from "./store";
import { isCommentModeActive } from "./commentMode";
import { windowControlPreservesFocus } from "./windowControl";

const FOCUSABLE = "button, input:not([type='hidden']), textarea, select, a[href], [tabindex]";
const SPLIT = ".qv-split-handle, [role='separator']";
const ROW_LIKE = "[role='row'], [role='option'], [role='treeitem'], [role='gridcell'], [role='listitem']";
const COLLECTION = "[role='listbox'], [role='list'], [role='table'], [role='grid'], [role='tree'], [role='treegrid']";
const PANE = ".qv-split-pane, [role='tabpanel'], .qv-data-window-body";
const PANE_LIKE = ".qv-data-section, .qv-split-pane, [role='tabpanel'], .qv-data-window-body";
const LIST_LIKE = ".qv-repeat-content, .qv-agent-attachment-list, [role='list'], [role='listbox'], [role='table']";
const CHAT_AREA = ".qv-agent-chat-footer, .qv-agent-chat-input-header";
const CHAT_INPUT = ".qv-agent-chat-input";
const EMPHASIS = ".qv-button-emphasis";

interface AncestorRecord {
  el: Element;
  childIndex: number;
  controlIndex: number;
  swapIndex: number;
  before: HTMLElement | null;
  after: HTMLElement | null;
}

interface Tracked {
  el: HTMLElement;
  dialog: Element | null;
  removeButton: boolean;
  row: { key: string; collection: Element } | null;
  inBody: boolean;
  chat: Element | null;
  pane: HTMLElement;
  item: Element | null;
  itemIndex: number | null;
  tabbable: boolean;
  ancestors: AncestorRecord[];
}

interface Choice {
  el: HTMLElement;
  rescue: boolean;
}

interface Pending {
  pane: HTMLElement;
  kind: "entry" | "restore";
}

export interface FocusKeeperWindow {
  /** Whether the window is the top window of the shown desktop; read at every repair. */
  isActive(): boolean;
  /** Whether the window is in comment mode; read at every repair. */
  isCommenting(): boolean;
}

function isSplit(el: Element): boolean {
  return el.matches(SPLIT);
}

function isRowLike(el: Element): boolean {
  return el.matches(ROW_LIKE);
}

function hiddenOrInert(el: Element): boolean {
  return el.closest("[hidden], [inert]") !== null;
}

/** Usable descendants that can take focus, split handles left out. */
export function focusablesOf(el: Element): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (const c of el.querySelectorAll<HTMLElement>(FOCUSABLE)) if (!isSplit(c) && isUsableFocusTarget(c)) out.push(c);
  return out;
}

export function tabbablesOf(el: Element): HTMLElement[] {
  return focusablesOf(el).filter((c) => c.tabIndex >= 0);
}

function precedes(a: Node, b: Node): boolean {
  return (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
}

export class WindowFocusKeeper {
  private readonly frame: HTMLElement;
  private tracked: Tracked | null = null;
  private lastPrimary: HTMLElement | null = null;
  private pending: Pending | null = null;
  private added = new Set<Element>();
  private own = false;
  private pointerMode = false;
  private lastKeyTab = false;
  private scrollFrame = 0;
  private stopped = false;
  private lastActive: boolean | null = null;
  private lastZ: number | null = null;
  private readonly observer: MutationObserver;
  private readonly doc: Document;

  constructor(
    private readonly host: HTMLElement,
    private readonly windowId: string,
    private readonly win: FocusKeeperWindow,
  ) {
    this.doc = host.ownerDocument;
    this.frame = (host.closest(".qv-window-frame") as HTMLElement | null) ?? host;
    this.observer = new MutationObserver((records) => this.onMutations(records));
  }

  private get body(): HTMLElement {
    return (this.host.querySelector(".qv-data-window-body") as HTMLElement | null) ?? this.host;
  }

  private get windowContent(): Element | null {
    return this.host.closest(".qv-window-content");
  }

  start(): () => void {
    this.doc.addEventListener("focusin", this.onFocusIn, true);
    this.doc.addEventListener("pointerdown", this.onPointerDown, true);
    this.doc.addEventListener("keydown", this.onKeyDown, true);
    this.doc.addEventListener("keyup", this.onKeyUp, true);
    this.observer.observe(this.frame, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled", "hidden", "inert"] });
    const active = this.doc.activeElement;
    if (active instanceof HTMLElement && this.frame.contains(active) && active !== this.host && active !== this.windowContent) this.track(active);
    return () => this.stop();
  }

  private stop(): void {
    this.stopped = true;
    this.doc.removeEventListener("focusin", this.onFocusIn, true);
    this.doc.removeEventListener("pointerdown", this.onPointerDown, true);
    this.doc.removeEventListener("keydown", this.onKeyDown, true);
    this.doc.removeEventListener("keyup", this.onKeyUp, true);
    this.observer.disconnect();
    if (this.scrollFrame) cancelAnimationFrame(this.scrollFrame);
    this.scrollFrame = 0;
  }

  private commentMode(): boolean {
    return this.win.isCommenting() || this.host.closest(".qv-window[data-commenting]") !== null;
  }

  private standingDown(): boolean {
    return this.commentMode() || windowControlPreservesFocus(this.windowId);
  }

  private readonly onPointerDown = (e: Event) => {
    if (!e.isTrusted) return;
    this.pending = null;
    forgetProgrammaticFocus();
    this.pointerMode = true;
  };

  private readonly onKeyDown = (e: Event) => {
    if (!e.isTrusted) return;
    const k = e as KeyboardEvent;
    this.pending = null;
    forgetProgrammaticFocus();
    this.pointerMode = false;
    this.lastKeyTab = k.key === "Tab" && !k.altKey && !k.ctrlKey && !k.metaKey;
  };

  private readonly onKeyUp = (e: Event) => {
    const k = e as KeyboardEvent;
    if (k.key !== "Tab" && k.key !== "Shift") this.lastKeyTab = false;
  };

  private readonly onFocusIn = (e: Event) => {
    const target = e.target;
    if (!(target instanceof HTMLElement)) return;
    if (this.commentMode()) {
      this.pending = null;
      return;
    }
    if (!this.own && target !== this.pending?.pane) this.pending = null;
    if (!this.frame.contains(target) || target === this.host || target === this.windowContent) return;
    this.track(target);
  };

  private track(f: HTMLElement): void {
    this.added.clear();
    const body = this.body;
    const overlay = f.closest(".qv-dialog-overlay");
    const dialog = overlay ? (f.closest(".qv-dialog") ?? overlay) : null;
    let row: Tracked["row"] = null;
    const key = f.getAttribute("data-row-key");
    if (isRowLike(f) && key !== null) {
      const collection = f.parentElement?.closest(COLLECTION);
      if (collection) row = { key, collection };
    }
    const pane = this.paneOf(f);
    let item: Element | null = null;
    for (let a = f.parentElement; a && a !== body.parentElement; a = a.parentElement) {
      if (a.matches("[role='option'], [role='listitem'], [role='row'][data-focus-index]") || a.parentElement?.classList.contains("qv-repeat-content")) {
        item = a;
        break;
      }
      if (a === body) break;
    }
    if (!item && (f.matches("[role='option'], [role='listitem'], [role='row'][data-focus-index]") || f.parentElement?.classList.contains("qv-repeat-content"))) item = f;
    const indexText = item?.getAttribute("data-list-index") ?? item?.closest("[data-list-index]")?.getAttribute("data-list-index") ?? null;
    const ancestors: AncestorRecord[] = [];
    if (body.contains(f)) {
      let child: Element = f;
      for (let a = f.parentElement; a; a = a.parentElement) {
        const tabbables = tabbablesOf(a);
        const focusables = focusablesOf(a);
        const swapIndex = focusables.indexOf(f);
        ancestors.push({
          el: a,
          childIndex: Array.prototype.indexOf.call(a.children, child) as number,
          controlIndex: tabbables.indexOf(f),
          swapIndex,
          before: swapIndex > 0 ? focusables[swapIndex - 1] : null,
          after: swapIndex >= 0 && swapIndex + 1 < focusables.length ? focusables[swapIndex + 1] : null,
        });
        if (a === body) break;
        child = a;
      }
    }
    this.tracked = {
      el: f,
      dialog,
      removeButton: f.classList.contains("qv-list-remove"),
      row,
      inBody: body.contains(f),
      chat: f.closest(CHAT_AREA),
      pane,
      item,
      itemIndex: indexText !== null && /^\d+$/.test(indexText) ? Number(indexText) : null,
      tabbable: f.tabIndex >= 0,
      ancestors,
    };
    if (isPrimaryField(f)) this.lastPrimary = f;
    const content = this.windowContent;
    if (content) rememberWindowFocus(content, f);
    if (this.scrollFrame) cancelAnimationFrame(this.scrollFrame);
    this.scrollFrame = 0;
    if (this.lastKeyTab && !this.own) {
      this.scrollFrame = requestAnimationFrame(() => {
        this.scrollFrame = 0;
        scrollIntoStack(f);
      });
    }
  }

  private paneOf(el: Element): HTMLElement {
    const body = this.body;
    const pane = el.closest(PANE);
    return pane instanceof HTMLElement && body.contains(pane) ? pane : body;
  }

  private isNewlyAdded(el: Element): boolean {
    return this.outermostAdded(el) !== null;
  }

  private outermostAdded(el: Element): Element | null {
    let found: Element | null = null;
    const body = this.body;
    for (let a: Element | null = el; a && a !== body; a = a.parentElement) if (this.added.has(a)) found = a;
    return found;
  }

  private bodyHidden(): boolean {
    const body = this.body;
    return body.hidden || body.closest("[hidden]") !== null;
  }

  private focusIsOn(f: HTMLElement | null): boolean {
    const active = this.doc.activeElement;
    if (!active || active === this.doc.body) return true;
    if (f && active === f) return true;
    return this.frame.contains(active) && focusIsIdle(active);
  }

  private move(el: HTMLElement, options: { rescue?: boolean; noScroll?: boolean } = {}): void {
    if (options.rescue) rescueFocus(el);
    this.own = true;
    try {
      focusElement(el, { preventScroll: this.pointerMode || options.noScroll === true });
    } finally {
      this.own = false;
    }
    this.added.clear();
  }

  private onMutations(records: MutationRecord[]): void {
    if (this.stopped) return;
    const body = this.body;
    const addedNow: Element[] = [];
    for (const r of records) {
      for (const n of r.addedNodes) {
        if (n instanceof Element && body.contains(n)) {
          this.added.add(n);
          addedNow.push(n);
        }
      }
    }
    if (this.commentMode()) {
      this.pending = null;
      return;
    }
    if (!this.win.isActive() || windowControlPreservesFocus(this.windowId) || this.bodyHidden()) return;
    const f = this.tracked;
    if (f && this.isLost(f.el) && this.focusIsOn(f.el)) {
      if (!f.dialog) this.repairInWindow(f, addedNow);
      else if (!f.el.isConnected && f.dialog.isConnected) {
        const row = this.sameRow(f);
        const target = row ?? dialogConfirmButton(f.dialog);
        this.tracked = null;
        if (target) this.move(target, { noScroll: row !== null });
      }
    }
    this.continuePending();
  }

  private isLost(el: HTMLElement): boolean {
    return !el.isConnected || !this.frame.contains(el) || el.matches(":disabled") || hiddenOrInert(el);
  }

  private continuePending(): void {
    const p = this.pending;
    if (!p || !this.win.isActive() || this.bodyHidden() || !this.focusIsOn(null)) return;
    const primary = p.pane.isConnected ? firstFieldIn(p.pane) : null;
    if (primary) {
      this.pending = null;
      this.move(primary);
    } else if (p.kind === "entry" && this.doc.activeElement === p.pane) {
      const first = firstFocusableIn(p.pane);
      if (first) this.move(first);
    }
  }

  private repairInWindow(f: Tracked, addedNow: Element[]): void {
    const body = this.body;
    const disconnected = !f.el.isConnected;
    const itemGone = f.item !== null && !f.item.isConnected;
    const plain = (el: HTMLElement | null): Choice | null => (el ? { el, rescue: false } : null);
    let choice: Choice | null = null;
    let noScroll = false;
    let chat = false;
    let neighbourStep = false;
    if (disconnected && (choice = plain(this.sameRow(f)))) noScroll = true;
    else if (f.inBody && disconnected && f.tabbable && (choice = plain(this.sameControl(f, itemGone)))) noScroll = true;
    else if (f.inBody && disconnected) {
      const chatInput = f.chat ? this.chatInput(f.chat) : null;
      if (chatInput) {
        choice = plain(chatInput);
        chat = true;
      } else if (itemGone) choice = this.listReplacement(f, addedNow) ?? this.paneRescue(f);
      else {
        neighbourStep = true;
        noScroll = true;
        choice = this.neighbour(f);
      }
    } else if (f.inBody) choice = this.listReplacement(f, addedNow) ?? this.paneRescue(f);
    else {
      const last = this.lastPrimary;
      if (last && isUsableFocusTarget(last) && body.contains(last)) choice = plain(last);
      else choice = plain(firstFieldIn(f.pane.isConnected ? f.pane : body)) ?? { el: body, rescue: true };
    }
    this.tracked = null;
    if (!choice) return;
    this.move(choice.el, { rescue: choice.rescue, noScroll });
    if (!chat && !neighbourStep && f.pane.isConnected && !firstFieldIn(f.pane)) this.pending = { pane: f.pane, kind: "restore" };
  }

  private sameRow(f: Tracked): HTMLElement | null {
    if (!f.row || !f.row.collection.isConnected) return null;
    for (const el of f.row.collection.querySelectorAll<HTMLElement>("[data-row-key]")) {
      if (el.getAttribute("data-row-key") !== f.row.key || !isRowLike(el)) continue;
      if (el.matches(":disabled") || el.getAttribute("aria-disabled") === "true" || hiddenOrInert(el)) continue;
      return el;
    }
    return null;
  }

  private survivingRecords(f: Tracked): AncestorRecord[] {
    const body = this.body;
    return f.ancestors.filter((r) => r.el.isConnected && body.contains(r.el));
  }

  private sameControl(f: Tracked, itemGone: boolean): HTMLElement | null {
    const surviving = this.survivingRecords(f);
    const selector = f.el.getAttribute("data-focus-return");
    if (selector) {
      const r = surviving[0];
      const child = r ? r.el.children[r.childIndex] : undefined;
      if (!child || !this.added.has(child)) return null;
      for (const el of focusablesOf(child)) {
        try {
          if (el.matches(selector) && !el.matches(EMPHASIS)) return el;
        } catch {
          return null;
        }
      }
      return null;
    }
    if (itemGone) return null;
    // the new control has to stand where the lost one stood: under the nearest ancestor that is left
    const nearest = surviving[0]?.el;
    if (!nearest) return null;
    for (const r of surviving) {
      const focusables = focusablesOf(r.el);
      const candidate = focusables[r.swapIndex] ?? focusables[focusables.length - 1];
      if (!candidate || candidate.matches(EMPHASIS)) continue;
      const outer = this.outermostAdded(candidate);
      if (!outer) continue;
      if (outer.parentElement !== nearest && outer.parentElement !== nearest.parentElement) continue;
      let rowBetween = false;
      for (let a: Element | null = candidate; a; a = a.parentElement) {
        if (isRowLike(a) && this.added.has(a)) rowBetween = true;
        if (a === outer) break;
      }
      if (rowBetween) {
        // a newly drawn row in between belongs to another item
        continue;
      }
      return candidate;
    }
    return null;
  }

  private chatInput(area: Element): HTMLElement | null {
    const scope = area.isConnected ? area : this.body;
    const input = scope.querySelector<HTMLElement>(CHAT_INPUT) ?? this.body.querySelector<HTMLElement>(CHAT_INPUT);
    return input && isUsableFocusTarget(input) ? input : null;
  }

  private neighbour(f: Tracked): Choice {
    const ok = (el: HTMLElement | null): el is HTMLElement =>
      el !== null && isUsableFocusTarget(el) && el.tabIndex >= 0 && !this.isNewlyAdded(el) && !el.matches(EMPHASIS) && !isRowLike(el);
    for (const r of f.ancestors) {
      if (ok(r.after)) return { el: r.after, rescue: false };
      if (ok(r.before)) return { el: r.before, rescue: false };
      if (r.el.matches(PANE_LIKE)) break;
    }
    return { el: f.pane.isConnected ? (f.pane as HTMLElement) : this.body, rescue: true };
  }

  private listReplacement(f: Tracked, addedNow: Element[]): Choice | null {
    if (!f.item || f.item.isConnected) return null;
    const record = f.ancestors.find((r) => r.el.matches(LIST_LIKE));
    if (!record) return null;
    const body = this.body;
    const container = record.el;
    const isListBlock = container.matches(".qv-list[role='list']");
    const addedTabbables = addedNow.some((n) => (n instanceof HTMLElement && n.matches(FOCUSABLE) && n.tabIndex >= 0) || tabbablesOf(n).length > 0);
    if (container.isConnected && body.contains(container)) {
      if (isListBlock) {
        const items = [...container.querySelectorAll<HTMLElement>("[data-list-index]")];
        const at = f.itemIndex ?? 0;
        const chosen = items.find((i) => Number(i.getAttribute("data-list-index")) >= at) ?? items[items.length - 1];
        if (chosen) {
          const el = f.removeButton ? chosen.querySelector<HTMLElement>(".qv-list-remove") : chosen.querySelector<HTMLElement>("button");
          if (el && isUsableFocusTarget(el)) return { el, rescue: false };
        }
      } else if (addedTabbables) return null;
      const tabbables = tabbablesOf(container);
      const el = tabbables[record.controlIndex] ?? tabbables[tabbables.length - 1];
      return el ? { el, rescue: false } : null;
    }
    const surviving = this.survivingRecords(f)[0]?.el ?? body;
    const reference = addedNow.find((n) => n.parentElement === surviving) ?? surviving;
    const tabbables = tabbablesOf(body);
    const before = tabbables.filter((t) => precedes(t, reference) && !t.contains(reference)).pop();
    if (isListBlock) {
      if (before) return { el: before, rescue: false };
      const after = tabbables.find((t) => precedes(reference, t) && !reference.contains(t));
      if (after) return { el: after, rescue: false };
      return { el: body, rescue: true };
    }
    if (addedTabbables) return null;
    const chat = body.querySelector<HTMLElement>(CHAT_INPUT);
    if (chat && isUsableFocusTarget(chat)) return { el: chat, rescue: false };
    if (before) return { el: before, rescue: false };
    return { el: body, rescue: true };
  }

  private paneRescue(f: Tracked): Choice {
    const body = this.body;
    const el = f.el;
    if (el.isConnected && !el.matches(":disabled") && !hiddenOrInert(el) && isUsableFocusTarget(el) && body.contains(el) && !isSplit(el)) return { el, rescue: false };
    const pane = f.pane;
    if (pane.isConnected) {
      const primary = firstFieldIn(pane);
      if (!primary && pane.querySelector(".qv-data-skeleton")) return { el: pane, rescue: true };
      const field = primary ?? firstFocusableIn(pane);
      return field ? { el: field, rescue: false } : { el: pane, rescue: true };
    }
    const first = firstFocusableIn(body);
    return first ? { el: first, rescue: false } : { el: body, rescue: true };
  }

  /** The window's active state or its z changed. */
  activation(active: boolean, z: number): void {
    if (this.stopped) return;
    if (active === this.lastActive && z === this.lastZ) return;
    this.lastActive = active;
    this.lastZ = z;
    if (!active) {
      this.pending = null;
      return;
    }
    if (!this.doc.hasFocus() || this.standingDown() || !this.win.isActive() || !isShown(this.host)) return;
    const current = this.doc.activeElement;
    if (current && this.frame.contains(current)) return;
    if (current && current !== this.doc.body && isTypingTarget(current)) return;
    const f = this.tracked?.el ?? null;
    const body = this.body;
    if (this.bodyHidden()) {
      const overlays = this.host.querySelectorAll(":scope > .qv-dialog-overlay");
      const dialog = overlays[overlays.length - 1]?.querySelector(".qv-dialog");
      if (!dialog) return;
      const target = f && dialog.contains(f) && (isUsableFocusTarget(f) || isDisabledDialogButton(f)) ? f : dialogFirstField(dialog);
      if (target) this.move(target, { noScroll: true });
      return;
    }
    // a body or pane that held the focus itself (it has nothing to focus) takes it back as a rescued one, with its
    // mark and its corners, however the window came to the top
    if (f && isUsableFocusTarget(f) && !isSplit(f) && body.contains(f)) this.move(f, { noScroll: true, rescue: f === body || f.matches(PANE) });
    else {
      const first = firstFocusableIn(body);
      if (first) this.move(first, { noScroll: true });
      else this.move(body, { rescue: true, noScroll: true });
    }
    if (!firstFieldIn(body)) this.pending = { pane: body, kind: "entry" };
  }
}

function isShown(el: HTMLElement): boolean {
  if (!el.isConnected || el.closest("[hidden]")) return false;
  const check = (el as HTMLElement & { checkVisibility?: () => boolean }).checkVisibility;
  return typeof check !== "function" || check.call(el);
}

/** Scrolls an element into view inside its nearest scrolling stack by the smallest shift. */
export function scrollIntoStack(el: Element): void {
  const scroller = el.closest(".qv-stack-scroll");
  if (!(scroller instanceof HTMLElement) || !el.isConnected) return;
  const box = scroller.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  if (r.top < box.top) scroller.scrollTop -= box.top - r.top;
  else if (r.bottom > box.bottom) scroller.scrollTop += Math.min(r.bottom - box.bottom, r.top - box.top);
}

/** Watches one app window's content element; renders nothing. */
export function WindowFocusKeeperView(p: { host: HTMLElement | null; store: PageStore; windowId: string }): null {
  const { host, store, windowId } = p;
  const active = useStoreSelector(store, (s) => isWindowTopmost(s, windowId));
  const z = useStoreSelector(store, (s) => s?.shared.windows.find((w) => w.id === windowId)?.z ?? 0);
  const keeper = useRef<WindowFocusKeeper | null>(null);
  const activeRef = useRef(active);
  activeRef.current = active;
  useEffect(() => {
    if (!host) return;
    const k = new WindowFocusKeeper(host, windowId, { isActive: () => activeRef.current, isCommenting: () => isCommentModeActive(store, windowId) });
    keeper.current = k;
    const stop = k.start();
    return () => {
      stop();
      if (keeper.current === k) keeper.current = null;
    };
  }, [host, store, windowId]);
  const zRef = useRef(z);
  zRef.current = z;
  useEffect(() => {
    // leaving is taken at once, so that leaving and coming back within one frame still counts as a change
    if (!active) {
      keeper.current?.activation(false, z);
      return;
    }
    // coming to the top is taken on the next frame, with the state then: a window on top only for a moment takes nothing
    const frame = requestAnimationFrame(() => keeper.current?.activation(activeRef.current, zRef.current));
    return () => cancelAnimationFrame(frame);
  }, [host, active, z]);
  return null;
}
