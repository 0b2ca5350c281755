// Structural sharing of snapshots: unchanged parts of a new snapshot stay the identical objects of the
// previous one, so selectors see them as unchanged and components do not re-render.
import type { AppVersion, StateSnapshot } from "./types";

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export function shareValue(a: unknown, b: unknown): unknown {
  if (Object.is(a, b)) return a;
  if (typeof a !== "object" || a === null || typeof b !== "object" || b === null) return b;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b)) return b;
    return shareList(a, b);
  }
  return shareObject(a as Record<string, unknown>, b as Record<string, unknown>);
}

function hasId(v: unknown): v is { id: unknown } {
  return isPlainObject(v) && "id" in v;
}

function shareList(a: unknown[], b: unknown[]): unknown[] {
  const byId = a.every(hasId) && b.every(hasId);
  let index: Map<unknown, unknown> | null = null;
  if (byId) {
    index = new Map();
    for (const item of a) index.set((item as { id: unknown }).id, item);
  }
  let same = a.length === b.length;
  const out = b.map((item, i) => {
    let match: unknown;
    let found: boolean;
    if (index) {
      found = index.has((item as { id: unknown }).id);
      match = index.get((item as { id: unknown }).id);
    } else {
      found = i < a.length;
      match = a[i];
    }
    const shared = found ? shareValue(match, item) : item;
    if (same && shared !== a[i]) same = false;
    return shared;
  });
  return same ? a : out;
}

export function shareObject(
  a: Record<string, unknown>,
  b: Record<string, unknown>,
  forced?: Record<string, unknown>,
): Record<string, unknown> {
  const keysB = Object.keys(b);
  let same = keysB.length === Object.keys(a).length;
  const out: Record<string, unknown> = {};
  for (const key of keysB) {
    let value: unknown;
    const has = Object.prototype.hasOwnProperty.call(a, key);
    if (forced && Object.prototype.hasOwnProperty.call(forced, key)) value = forced[key];
    else if (has) value = shareValue(a[key], b[key]);
    else value = b[key];
    if (!has || value !== a[key]) same = false;
    out[key] = value;
  }
  return same ? a : out;
}

function shareAppVersions(previous: AppVersion[] | undefined, next: AppVersion[] | undefined): AppVersion[] | undefined {
  if (!Array.isArray(next) || !Array.isArray(previous)) return next;
  const known = new Map<string, AppVersion>();
  for (const v of previous) known.set(v.app_id + "\u0000" + v.version, v);
  const out = next.map((v) => known.get(v.app_id + "\u0000" + v.version) ?? v);
  if (out.length === previous.length && out.every((v, i) => v === previous[i])) return previous;
  return out;
}

export function mergeSnapshot(previous: StateSnapshot | null, next: StateSnapshot): StateSnapshot {
  if (!previous) return next;
  const prevShared = (previous.shared ?? {}) as Record<string, unknown>;
  const nextShared = (next.shared ?? {}) as Record<string, unknown>;
  const forced: Record<string, unknown> = {};
  if ("app_versions" in nextShared) {
    forced.app_versions = shareAppVersions(prevShared.app_versions as AppVersion[], nextShared.app_versions as AppVersion[]);
  }
  if ("preferences" in nextShared) forced.preferences = shareValue(prevShared.preferences, nextShared.preferences);
  const shared = shareObject(prevShared, nextShared, forced);
  return shareObject(previous as Record<string, unknown>, next as Record<string, unknown>, { shared }) as StateSnapshot;
}
