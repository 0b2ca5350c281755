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

export function beginWindowControl(windowId: string): () => void {
  const focused = typeof document !== "undefined" ? document.activeElement : null;
  const owner = focused instanceof Element ? windowIdOfElement(focused) : undefined;
  const record: ControlRecord = { windowId, preserveFocus: owner !== windowId, pending: 0, tracked: 0, waiters: [] };
  records.set(windowId, record);
  return () => {
    if (records.get(windowId) === record) records.delete(windowId);
  };
}

export function isUnderWindowControl(windowId: string | null | undefined): boolean {
  return windowId != null && records.has(windowId);
}

export function windowControlPreservesFocus(windowId: string | null | undefined): boolean {
  return windowId != null && records.get(windowId)?.preserveFocus === true;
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
