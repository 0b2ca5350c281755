// Settling unsaved work before windows, desktops, workspaces or the program close.
import { saveWindowDocumentSessions } from "./documentSession";
import { awaitWindowPatches, type PageStore } from "./store";

type ClosePreparer = () => Promise<boolean> | boolean;
const preparers = new Map<string, Set<ClosePreparer>>();

/** A window's part (editor, client frame) that must flush before the window closes; returns a remover. */
export function registerClosePreparer(windowId: string, preparer: ClosePreparer): () => void {
  let set = preparers.get(windowId);
  if (!set) preparers.set(windowId, (set = new Set()));
  set.add(preparer);
  return () => {
    set.delete(preparer);
    if (set.size === 0) preparers.delete(windowId);
  };
}

/**
 * Whether the windows may close: every preparer runs at once; false when one is not ready. A preparer that
 * fails makes the whole check fail with its own error (once all have settled), so the user reads that error
 * rather than a generic one.
 */
export async function prepareWindowsForClose(store: PageStore, windowIds: readonly string[]): Promise<boolean> {
  const checks: Array<Promise<boolean>> = [saveWindowDocumentSessions(windowIds).catch(() => false)];
  for (const id of windowIds) {
    for (const p of preparers.get(id) ?? []) checks.push(Promise.resolve().then(p));
    checks.push(awaitWindowPatches(store, id));
  }
  const results = await Promise.allSettled(checks);
  const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
  if (failed) throw failed.reason;
  return results.every((r) => r.status === "fulfilled" && Boolean(r.value));
}

/** Runs `run` once the windows' work is saved; false (and nothing run) when something could not be saved. */
export async function saveWindowsThenRun<T>(store: PageStore, windowIds: readonly string[], run: () => Promise<T>): Promise<{ ok: true; value: T } | { ok: false }> {
  if (!(await prepareWindowsForClose(store, windowIds))) return { ok: false };
  return { ok: true, value: await run() };
}
