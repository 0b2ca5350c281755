// Settling unsaved work before windows, desktops, workspaces or the program close.
import { saveWindowDocumentSessions } from "./documentSession";
import { awaitWindowPatches, type PageStore } from "./store";
import { partOf, storePart, type PartHolder } from "./storeParts";

type ClosePreparer = () => Promise<boolean> | boolean;
/** What must settle before a store's windows close, by window: typed input first, then the preparers. */
const CLOSING = storePart("closing", () => ({ preparers: new Map<string, Set<ClosePreparer>>(), inputSettlers: new Map<string, Set<ClosePreparer>>() }));

/** A window's typed input not yet handed over (its data session's settling); runs first when the window closes. */
export function registerWindowInputSettler(store: PartHolder, windowId: string, settle: ClosePreparer): () => void {
  const { inputSettlers } = partOf(store, CLOSING);
  let set = inputSettlers.get(windowId);
  if (!set) inputSettlers.set(windowId, (set = new Set()));
  set.add(settle);
  return () => {
    set.delete(settle);
    if (set.size === 0) inputSettlers.delete(windowId);
  };
}

/** A window's part (editor, client frame) that must flush before the window closes; returns a remover. */
export function registerClosePreparer(store: PartHolder, windowId: string, preparer: ClosePreparer): () => void {
  const { preparers } = partOf(store, CLOSING);
  let set = preparers.get(windowId);
  if (!set) preparers.set(windowId, (set = new Set()));
  set.add(preparer);
  return () => {
    set.delete(preparer);
    if (set.size === 0) preparers.delete(windowId);
  };
}

/**
 * Whether the windows may close: first the windows' typed input is handed over, then every preparer runs at
 * once with the saving of their documents, and last the state patches all this made are awaited; false when
 * one is not ready. A preparer that fails makes the whole check fail with its own error (once all have
 * settled), so the user reads that error rather than a generic one.
 */
export async function prepareWindowsForClose(store: PageStore, windowIds: readonly string[]): Promise<boolean> {
  const { preparers, inputSettlers } = partOf(store, CLOSING);
  const settled = await Promise.all(
    windowIds.flatMap((id) => [...(inputSettlers.get(id) ?? [])].map((settle) => Promise.resolve().then(settle).then(Boolean, () => false))),
  );
  if (!settled.every(Boolean)) return false;
  const checks: Array<Promise<boolean>> = [saveWindowDocumentSessions(windowIds, store).catch(() => false)];
  for (const id of windowIds) for (const p of preparers.get(id) ?? []) checks.push(Promise.resolve().then(p));
  const results = await Promise.allSettled(checks);
  const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
  if (failed) throw failed.reason;
  if (!results.every((r) => r.status === "fulfilled" && Boolean(r.value))) return false;
  const patched = await Promise.all(windowIds.map((id) => awaitWindowPatches(store, id)));
  return patched.every(Boolean);
}

/** Runs `run` once the windows' work is saved; false (and nothing run) when something could not be saved. */
export async function saveWindowsThenRun<T>(store: PageStore, windowIds: readonly string[], run: () => Promise<T>): Promise<{ ok: true; value: T } | { ok: false }> {
  if (!(await prepareWindowsForClose(store, windowIds))) return { ok: false };
  return { ok: true, value: await run() };
}
