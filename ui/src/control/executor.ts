// Agents reading and acting on shared windows. The core hands each request over as a "window.control"
// event; it runs here against the window's rendered content and is answered with "window.control.respond".
// An agent sees a numbered text view of the window (every element it can operate, then the visible text)
// and acts on one element of that view by its number, or at a point of a screenshot.
//
// Nothing inside an area where the user gives consent is ever numbered, read or operated, and while an
// action runs the store refuses every consent-granting request of the window.
import { useEffect, type RefObject } from "react";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { isInsideUserConsent, overlayOwnerOf, windowIdOfElement, windowOverlays } from "../runtime/overlays";
import type { PageStore } from "../runtime/store";
import { partOf, storePart } from "../runtime/storeParts";
import { captureVisibleText } from "../runtime/textCapture";
import { trimCapturedText } from "../runtime/constants";
import type { WindowControlResult, WindowObservation } from "../runtime/generated/records";
import { isObject, type CoreEvent, type Json } from "../runtime/types";

type Obj = Record<string, unknown>;
import { awaitWindowControlCalls, beginWindowControl, trackedWindowControlCalls } from "../runtime/windowControl";
import { identityOf, isDisabled, isOperable, isReadOnly, labelOf, roleLabelOf, type OperableMemo } from "./elements";
import { clickElement, parseKeyName, pressKey, scrollFrom, scrollWindow, setRangeValue, setSelectValue, syntheticClick, typeText, type Gesture } from "./input";
import { chooseSelectEntry, framePointHandlerOf, selectEntriesOf, takeInputSettler, type SelectEntry } from "./registries";
import { captureWindowForControl, waitFrame, waitTwoFrames } from "./share";

export interface WindowGeometry {
  css_width: number;
  css_height: number;
  pixel_width: number;
  pixel_height: number;
}

interface Registration {
  root: HTMLElement;
  store: PageStore;
  instance: string;
  sequence: number;
  viewId: string;
  geometry: Map<string, WindowGeometry>;
  focus: WeakRef<Element> | null;
  stopFocus: () => void;
}

interface TextView {
  root: Element;
  elements: WeakMap<Element, { number: number; identity: string }>;
  visible: Map<number, { ref: WeakRef<Element>; identity: string }>;
  next: number;
}

/** The windows of one store that take part in window control, and the numbered text view last read of each. */
interface ControlledWindows {
  registrations: Map<string, Registration>;
  textViews: Map<string, TextView>;
}

const CONTROLLED = storePart<ControlledWindows>("controlled windows", () => ({ registrations: new Map(), textViews: new Map() }));

export function registerControlledWindow(windowId: string, root: HTMLElement, store: PageStore): () => void {
  const { registrations, textViews } = partOf(store, CONTROLLED);
  const instance = crypto.randomUUID();
  const registration: Registration = {
    root,
    store,
    instance,
    sequence: 0,
    viewId: instance + ":0",
    geometry: new Map(),
    focus: null,
    stopFocus: () => undefined,
  };
  const onFocus = (e: FocusEvent) => {
    const t = e.target;
    if (!(t instanceof Element)) return;
    if (root.contains(t) || windowOverlays(windowId).some((o) => o.contains(t))) registration.focus = new WeakRef(t);
  };
  document.addEventListener("focusin", onFocus, true);
  registration.stopFocus = () => document.removeEventListener("focusin", onFocus, true);
  registrations.get(windowId)?.stopFocus();
  registrations.set(windowId, registration);
  return () => {
    registration.stopFocus();
    if (registrations.get(windowId) !== registration) return;
    registrations.delete(windowId);
    textViews.delete(windowId);
  };
}

export function isControlledWindow(store: PageStore, windowId: string): boolean {
  return partOf(store, CONTROLLED).registrations.has(windowId);
}

export function forgetWindowTextView(store: PageStore, windowId: string): void {
  partOf(store, CONTROLLED).textViews.delete(windowId);
}

function textViewOf(textViews: Map<string, TextView>, windowId: string, root: Element): TextView {
  let view = textViews.get(windowId);
  if (!view || view.root !== root) {
    view = { root, elements: new WeakMap(), visible: new Map(), next: 1 };
    textViews.set(windowId, view);
  }
  return view;
}

function scannedRoots(windowId: string, root: Element): Element[] {
  return [root, ...windowOverlays(windowId).filter((o) => !root.contains(o))];
}

function belongsElsewhere(el: Element, windowId: string): boolean {
  const owner = overlayOwnerOf(el);
  return owner !== undefined && owner.windowId !== windowId;
}

/** The numbered text view of a window; with `commit`, its numbers become the ones actions refer to. */
function buildTextView(windows: ControlledWindows, windowId: string, root: Element, commit: boolean): string {
  const view = textViewOf(windows.textViews, windowId, root);
  const memo: OperableMemo = new Map();
  const visible = new Map<number, { ref: WeakRef<Element>; identity: string }>();
  const lines: string[] = [];
  const roots = scannedRoots(windowId, root);
  for (const scanned of roots) {
    for (const el of [scanned, ...scanned.querySelectorAll("*")]) {
      const role = roleLabelOf(el);
      if (!role || belongsElsewhere(el, windowId) || isInsideUserConsent(el) || !isOperable(el, memo)) continue;
      const identity = identityOf(el);
      let entry = view.elements.get(el);
      if (!entry || entry.identity !== identity) {
        entry = { number: view.next++, identity };
        view.elements.set(el, entry);
      }
      visible.set(entry.number, { ref: new WeakRef(el), identity });
      let line = `[${entry.number}] ${role}`;
      const label = labelOf(el);
      if (label) line += " " + label;
      if (isDisabled(el)) line += " (비활성)";
      else if (isReadOnly(el)) line += " (읽기 전용)";
      lines.push(line);
    }
  }
  const captured: string[] = [];
  for (const scanned of roots) {
    if (!isOperable(scanned, memo) || isInsideUserConsent(scanned)) continue;
    captured.push(captureVisibleText(scanned, true).text);
  }
  if (commit) view.visible = visible;
  return trimCapturedText([...lines, ...captured].filter((t) => t !== "").join("\n"));
}

export interface ReadView {
  view_id: string;
  text: string;
  settled: boolean;
}

export function readWindowView(store: PageStore, windowId: string): ReadView {
  const windows = partOf(store, CONTROLLED);
  const registration = windows.registrations.get(windowId);
  if (!registration) throw buildError("SHELL_WINDOW_CONTROL_REFERENCE_STALE", { target: "창" });
  const text = buildTextView(windows, windowId, registration.root, true);
  registration.sequence++;
  registration.viewId = registration.instance + ":" + registration.sequence;
  registration.geometry.clear();
  return { view_id: registration.viewId, text, settled: true };
}

class Refusal {
  constructor(
    readonly error: CoreError,
    readonly applied = false,
  ) {}
}

function refuse(error: CoreError, applied = false): never {
  throw new Refusal(error, applied);
}

type TargetUse = "click" | "type" | "select" | "key" | "scroll";

function resolveTarget(windows: ControlledWindows, windowId: string, registration: Registration, number: number, use: TargetUse): Element {
  const target = String(number);
  const view = windows.textViews.get(windowId);
  const entry = view && view.root === registration.root ? view.visible.get(number) : undefined;
  const el = entry?.ref.deref();
  if (!entry || !el || !el.isConnected || identityOf(el) !== entry.identity || windowIdOfElement(el) !== windowId) {
    refuse(buildError("SHELL_WINDOW_CONTROL_REFERENCE_STALE", { target }));
  }
  if (isInsideUserConsent(el)) refuse(buildError("SHELL_WINDOW_CONTROL_CONSENT_BLOCKED"));
  if (!isOperable(el)) refuse(buildError("SHELL_WINDOW_CONTROL_TARGET_HIDDEN", { target }));
  if (isDisabled(el)) refuse(buildError("SHELL_WINDOW_CONTROL_TARGET_DISABLED", { target }));
  if ((use === "type" || use === "select") && isReadOnly(el)) refuse(buildError("SHELL_WINDOW_CONTROL_TARGET_READONLY", { target }));
  return el;
}

const CLICKABLE = "button, a[href], input, [role='button'], [role='checkbox'], [role='switch'], [role='radio'], [role='tab'], [role='menuitem'], [role='treeitem'], [role='row'], [role='option']";

function unsupported(target: string, action: string): never {
  refuse(buildError("SHELL_WINDOW_CONTROL_ACTION_UNSUPPORTED", { target, action }));
}

function choiceText(value: Json): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

function entryOf(el: Element): SelectEntry {
  const aria = el.getAttribute("aria-label");
  const text = (el.textContent ?? "").trim();
  const label = aria ?? text;
  const value = el.getAttribute("data-value") ?? el.getAttribute("value") ?? text;
  return { label, value, disabled: el.getAttribute("aria-disabled") === "true", element: el };
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function selectChoice(windowId: string, el: Element, choice: { by: string; value: Json }): void {
  const shown = choiceText(choice.value);
  if (el instanceof HTMLInputElement && (el.type === "range" || el.type === "color")) {
    if (choice.by !== "value" || (typeof choice.value !== "number" && typeof choice.value !== "string")) {
      refuse(buildError("SHELL_WINDOW_CONTROL_OPTION_NOT_FOUND", { choice: shown }));
    }
    setRangeValue(el, String(choice.value));
    return;
  }
  let entries: SelectEntry[] | undefined = selectEntriesOf(el);
  const registered = entries !== undefined;
  if (!entries && el instanceof HTMLSelectElement) {
    entries = [...el.options].map((o) => ({ label: o.label, value: o.value, disabled: o.disabled }));
  }
  if (!entries && el.getAttribute("role") === "tab") {
    const list = el.closest("[role='tablist']");
    if (!list) unsupported("선택", "select");
    entries = [...list.querySelectorAll("[role='tab']")].filter((t) => t.closest("[role='tablist']") === list).map(entryOf);
  }
  if (!entries) entries = [...el.querySelectorAll("[role='option']")].map(entryOf);
  const matches = entries
    .map((entry, index) => ({ entry, index }))
    .filter(({ entry }) => (choice.by === "label" ? entry.label === choice.value : sameJson(entry.value, choice.value)));
  if (matches.length === 0) refuse(buildError("SHELL_WINDOW_CONTROL_OPTION_NOT_FOUND", { choice: shown }));
  if (matches.length > 1) refuse(buildError("SHELL_WINDOW_CONTROL_OPTION_AMBIGUOUS", { choice: shown }));
  const { entry, index } = matches[0]!;
  if (entry.disabled) refuse(buildError("SHELL_WINDOW_CONTROL_TARGET_DISABLED", { target: entry.label }));
  if (el instanceof HTMLSelectElement && !registered) {
    setSelectValue(el, String(entry.value));
    return;
  }
  if (registered) {
    if (chooseSelectEntry(el, index)) return;
    const group = el.closest(".qv-data-segmented");
    if (group) {
      const button = group.querySelectorAll("button")[index];
      if (!button) unsupported("선택", "select");
      clickElement(button);
      return;
    }
    clickElement(el);
    const menu = windowOverlays(windowId).find((o) => o.getAttribute("role") === "menu" && overlayOwnerOf(o)?.anchor === el) ?? windowOverlays(windowId).map((o) => o.querySelector("[role='menu']")).find((m) => m !== null && overlayOwnerOf(m)?.anchor === el);
    const item = menu?.querySelectorAll("[role='menuitem']")[index];
    if (!item) unsupported("선택", "select");
    clickElement(item);
    return;
  }
  if (entry.element) {
    clickElement(entry.element);
    return;
  }
  unsupported("선택", "select");
}

function pointAt(windowId: string, registration: Registration, viewId: string, action: Obj, requestId: string, markApplied: () => void): Promise<void> | void {
  const x = Number(action.x);
  const y = Number(action.y);
  const gesture: Gesture = action.gesture === "double_click" ? "double_click" : "click";
  const geometry = registration.geometry.get(viewId);
  if (!geometry) refuse(buildError("SHELL_WINDOW_CONTROL_GEOMETRY_CHANGED"));
  if (!(x >= 0 && x < geometry.pixel_width && y >= 0 && y < geometry.pixel_height)) {
    refuse(buildError("SHELL_WINDOW_CONTROL_POINT_OUTSIDE", { x: String(action.x), y: String(action.y) }));
  }
  const box = registration.root.getBoundingClientRect();
  if (Math.round(box.width) !== Math.round(geometry.css_width) || Math.round(box.height) !== Math.round(geometry.css_height)) {
    refuse(buildError("SHELL_WINDOW_CONTROL_GEOMETRY_CHANGED"));
  }
  const px = box.left + (x * geometry.css_width) / geometry.pixel_width;
  const py = box.top + (y * geometry.css_height) / geometry.pixel_height;
  // the browser's own hit test gives the painting order; the topmost element of this window is the hit
  const roots = scannedRoots(windowId, registration.root);
  const hit = document.elementsFromPoint(px, py).find((e) => roots.some((r) => r === e || r.contains(e)) && !belongsElsewhere(e, windowId));
  if (!hit) unsupported("좌표", "point");
  if (isInsideUserConsent(hit)) refuse(buildError("SHELL_WINDOW_CONTROL_CONSENT_BLOCKED"));
  if (hit instanceof HTMLIFrameElement) {
    const handler = framePointHandlerOf(hit);
    if (!handler) unsupported("프레임", "point");
    const r = hit.getBoundingClientRect();
    markApplied();
    return handler(px - r.left, py - r.top, gesture, requestId);
  }
  if (hit instanceof HTMLCanvasElement) {
    markApplied();
    syntheticClick(hit, px, py, gesture);
    return;
  }
  unsupported("좌표", "point");
}

interface ActOutcome {
  applied: boolean;
  before_text?: string;
  after?: ReadView;
  error?: CoreError;
}

const ACTION_WAIT_MS = 2_000;

async function runAction(store: PageStore, windowId: string, viewId: string, action: Obj, requestId: string): Promise<ActOutcome> {
  const windows = partOf(store, CONTROLLED);
  const registration = windows.registrations.get(windowId);
  if (!registration) return { applied: false, error: buildError("SHELL_WINDOW_CONTROL_REFERENCE_STALE", { target: "창" }) };
  if (registration.viewId !== viewId) return { applied: false, error: buildError("SHELL_WINDOW_CONTROL_REFERENCE_STALE", { target: "판" }) };
  if (windowOverlays(windowId).some((o) => isInsideUserConsent(o))) return { applied: false, error: buildError("SHELL_WINDOW_CONTROL_CONSENT_BLOCKED") };
  const kind = String(action.kind);
  let target: Element | null = null;
  let applied = false;
  let before_text: string | undefined;
  try {
    if (typeof action.target === "number") target = resolveTarget(windows, windowId, registration, action.target, kind as TargetUse);
    else if (kind === "click" || kind === "type" || kind === "select") refuse(buildError("SHELL_WINDOW_CONTROL_REFERENCE_STALE", { target: String(action.target ?? "") }));
    else if (kind === "key") {
      const focused = registration.focus?.deref();
      if (!focused || !focused.isConnected || windowIdOfElement(focused) !== windowId) refuse(buildError("SHELL_WINDOW_CONTROL_FOCUS_TARGET_MISSING"));
      if (isInsideUserConsent(focused)) refuse(buildError("SHELL_WINDOW_CONTROL_CONSENT_BLOCKED"));
      target = focused;
    }
    before_text = buildTextView(windows, windowId, registration.root, false);
  } catch (e) {
    if (e instanceof Refusal) return { applied: false, error: e.error, before_text };
    return { applied: false, error: toCoreError(e), before_text };
  }
  const end = beginWindowControl(windowId);
  try {
    const effects = async () => {
      switch (kind) {
        case "click": {
          if (!target!.matches(CLICKABLE)) unsupported(String(action.target), "click");
          clickElement(target!, action.gesture === "double_click" ? "double_click" : "click");
          applied = true;
          break;
        }
        case "type": {
          const mode = action.mode === "append" ? "append" : "replace";
          if (!typeText(target!, String(action.text ?? ""), mode)) unsupported(String(action.target), "type");
          applied = true;
          break;
        }
        case "select": {
          const choice = isObject(action.choice) ? action.choice : {};
          selectChoice(windowId, target!, { by: String(choice.by), value: (choice.value ?? null) as Json });
          applied = true;
          break;
        }
        case "key": {
          const chord = parseKeyName(String(action.key ?? ""));
          if (!chord) refuse(buildError("SHELL_WINDOW_CONTROL_KEY_INVALID", { key: String(action.key ?? "") }));
          pressKey(target!, chord);
          applied = true;
          break;
        }
        case "scroll": {
          const direction = action.direction === "up" || action.direction === "left" || action.direction === "right" ? action.direction : "down";
          const amount = Number(action.amount) || 0;
          if (target) scrollFrom(target, registration.root, direction, amount);
          else scrollWindow(registration.root, direction, amount);
          applied = true;
          break;
        }
        case "point": {
          const handed = pointAt(windowId, registration, viewId, action, requestId, () => (applied = true));
          if (handed) await handed;
          break;
        }
        default:
          unsupported(String(action.target ?? ""), kind);
      }
      if ((kind === "type" || kind === "key") && target) {
        const settle = takeInputSettler(target);
        if (settle) await settle();
      }
      await waitTwoFrames();
      await awaitWindowControlCalls(windowId);
      // what the gesture's calls changed (outputs, data views) is drawn before the window is read again: their
      // updates were scheduled before the calls answered, so they land in the next frame
      if (trackedWindowControlCalls(windowId) > 0) await waitFrame();
    };
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timedOut = new Promise<"timeout">((resolve) => (timer = setTimeout(() => resolve("timeout"), ACTION_WAIT_MS)));
    let outcome: "done" | "timeout";
    try {
      outcome = await Promise.race([effects().then(() => "done" as const), timedOut]);
    } finally {
      clearTimeout(timer);
    }
    const after = readWindowView(store, windowId);
    if (outcome === "timeout") after.settled = false;
    return { applied, before_text, after };
  } catch (e) {
    if (e instanceof Refusal) return { applied: applied || e.applied, before_text, error: e.error };
    return { applied, before_text, error: toCoreError(e) };
  } finally {
    end();
  }
}

function windowTitleOf(root: Element): string {
  return root.closest(".qv-window")?.querySelector(".qv-window-title")?.textContent?.trim() ?? "";
}

type ControlResult = WindowControlResult;

async function controlResult(store: PageStore, request: Obj): Promise<ControlResult> {
  const windowId = String(request.window_id);
  const requestId = String(request.request_id);
  const operation = isObject(request.operation) ? request.operation : {};
  const registration = partOf(store, CONTROLLED).registrations.get(windowId);
  if (!registration) return { status: "error", error: buildError("SHELL_WINDOW_CONTROL_REFERENCE_STALE", { target: "창" }), applied: false };
  const title = windowTitleOf(registration.root);
  let view: ReadView;
  let before = "";
  let applied = false;
  if (operation.kind === "act") {
    const outcome = await runAction(store, windowId, String(operation.view_id ?? ""), isObject(operation.action) ? operation.action : {}, requestId);
    applied = outcome.applied;
    if (outcome.error) return { status: "error", error: outcome.error, applied };
    if (!outcome.after) return { status: "error", error: buildError("SHELL_WINDOW_CONTROL_REFERENCE_STALE", { target: "창" }), applied };
    view = outcome.after;
    before = outcome.before_text ?? "";
  } else {
    try {
      view = readWindowView(store, windowId);
    } catch (e) {
      return { status: "error", error: toCoreError(e), applied: false };
    }
  }
  const after: WindowObservation = { view_id: view.view_id, app_name: "", window_title: title, text: view.text, settled: view.settled };
  if (operation.image === true) {
    try {
      const shot = await captureWindowForControl(registration.store, windowId, requestId, registration.root);
      registration.geometry.set(view.view_id, shot.geometry);
      after.geometry = { ...shot.geometry };
      after.image_base64 = shot.image_base64;
    } catch (e) {
      return { status: "error", error: toCoreError(e), applied };
    }
  }
  return { status: "ok", value: { before_text: before, after } };
}

/** Carries out one "window.control" request and answers the core; never throws. */
export async function executeWindowControl(store: PageStore, request: Obj): Promise<void> {
  let result: ControlResult;
  try {
    result = await controlResult(store, request);
  } catch (e) {
    result = { status: "error", error: toCoreError(e), applied: false };
  }
  try {
    await store.call({ op: "window.control.respond", response: { request_id: String(request.request_id), window_id: String(request.window_id), result } });
  } catch {
    console.error("창 제어 응답을 전송하지 못했습니다.");
  }
}

/** While enabled, the window's content takes part in window control: agents read it and act on it. */
export function useControlledWindow({ windowId, root, enabled, store }: { windowId: string; root: RefObject<HTMLElement | null>; enabled: boolean; store: PageStore }): void {
  useEffect(() => {
    const element = root.current;
    if (!enabled || !element) return;
    return registerControlledWindow(windowId, element, store);
  }, [windowId, enabled, store, root]);
}

/** Whether a store's "window.control" events are followed already. */
const FOLLOWED = storePart("window control followed", () => ({ on: false }));

/** Makes sure the store's "window.control" events are carried out, once per store for its lifetime. */
export function useWindowControl(store: PageStore): void {
  useEffect(() => {
    const followed = partOf(store, FOLLOWED);
    if (followed.on) return;
    followed.on = true;
    store.subscribeEvents((event: CoreEvent) => {
      if (event.event !== "window.control" || !isObject(event.request)) return;
      void executeWindowControl(store, event.request);
    });
  }, [store]);
}
