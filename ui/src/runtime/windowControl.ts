// Records of agents acting on windows, and the set of agent conversations that are busy answering.
import { windowIdOfElement } from "./overlays";
import { partOf, storePart, type PartHolder } from "./storeParts";

interface ControlRecord {
  windowId: string;
  preserveFocus: boolean;
  pending: number;
  /** Every call tracked since the control began. */
  tracked: number;
  waiters: Array<() => void>;
}

const records = new Map<string, ControlRecord>();

// Windows an agent acted on while the person's focus was elsewhere. What the agent started there (a reply that
// draws a field, a listing that moves to a new row) may land after its step ended: until the person next
// presses a key or a pointer, such a window still leaves the person's focus where it is.
const lingering = new Set<string>();
let lingerWatch = false;
function lingerFocus(windowId: string): void {
  lingering.add(windowId);
  if (lingerWatch || typeof document === "undefined") return;
  lingerWatch = true;
  const release = (e: Event) => {
    if (e.isTrusted) releaseLingeringFocus();
  };
  document.addEventListener("pointerdown", release, true);
  document.addEventListener("keydown", release, true);
}

/** The person pressed a key or a pointer: windows agents acted on may take the focus again. */
export function releaseLingeringFocus(): void {
  lingering.clear();
}

export function beginWindowControl(windowId: string): () => void {
  const focused = typeof document !== "undefined" ? document.activeElement : null;
  const owner = focused instanceof Element ? windowIdOfElement(focused) : undefined;
  const record: ControlRecord = { windowId, preserveFocus: owner !== windowId, pending: 0, tracked: 0, waiters: [] };
  records.set(windowId, record);
  lingering.delete(windowId);
  return () => {
    if (records.get(windowId) !== record) return;
    records.delete(windowId);
    if (record.preserveFocus) lingerFocus(windowId);
  };
}

export function isUnderWindowControl(windowId: string | null | undefined): boolean {
  return windowId != null && records.has(windowId);
}

export function windowControlPreservesFocus(windowId: string | null | undefined): boolean {
  if (windowId == null) return false;
  const record = records.get(windowId);
  return record ? record.preserveFocus : lingering.has(windowId);
}

export function trackWindowControlCall<T>(windowId: string, promise: Promise<T>): Promise<T> {
  const record = records.get(windowId);
  if (!record) return promise;
  record.pending++;
  record.tracked++;
  const done = () => {
    record.pending--;
    if (record.pending === 0) {
      const waiters = record.waiters.splice(0);
      for (const w of waiters) w();
    }
  };
  return promise.then(
    (v) => {
      done();
      return v;
    },
    (e: unknown) => {
      done();
      throw e;
    },
  );
}

/** How many calls of the window were tracked since its control began. */
export function trackedWindowControlCalls(windowId: string): number {
  return records.get(windowId)?.tracked ?? 0;
}

export function awaitWindowControlCalls(windowId: string): Promise<void> {
  const record = records.get(windowId);
  if (!record || record.pending === 0) return Promise.resolve();
  return new Promise((resolve) => record.waiters.push(resolve));
}

/** The agent chats of a store that are answering now. */
const RESPONDING = storePart("responding agents", () => new Set<string>());

export function setAgentResponding(store: PartHolder, key: string, on: boolean): void {
  const responding = partOf(store, RESPONDING);
  if (on) responding.add(key);
  else responding.delete(key);
}

export function isAgentResponding(store: PartHolder): boolean {
  return partOf(store, RESPONDING).size > 0;
}
