// The file operations of a tree and what they report: moving, copying, deleting and copying paths, each after
// open editors of the paths saved their changes, one at a time, with failures per path shown as the tree's
// notice.
import { useRef, useState, type RefObject } from "react";
import { saveDocumentSessions } from "../../runtime/documentSession";
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import type { PageStore } from "../../runtime/store";
import { copyText } from "../../widgets/Menu";
import type { TreeFocusController } from "../tree/TreeView";
import type { TreeRow } from "../tree/treeModel";
import { FileClipboard, failureSummary, parentOf, withoutMoved, type FileEntry, type FileSource, type FileSourceActions, type FileSourceCapabilities, type PathOutcome } from "./fileSource";

export interface TreeNotice {
  row: string | null;
  message: string;
  id?: string;
  offerPermanent?: { item: FileEntry; row: TreeRow | null };
  failures?: Array<{ path: string; error: CoreError }>;
  expanded?: boolean;
}

export interface Pending {
  action: "trash" | "permanent" | "properties";
  item: FileEntry;
  paths: string[];
  /** The rows to try for focus once the paths are gone. */
  targets: Array<string | null>;
}

export interface OperationsOptions {
  store: PageStore;
  source: FileSource | null;
  actions: FileSourceActions;
  caps: FileSourceCapabilities | null;
  rowIdOf(path: string): string;
  list(dir: string): Promise<void>;
  controller: RefObject<TreeFocusController | null>;
  clearSelection(): void;
}

export function useFileOperations(o: OperationsOptions) {
  const { store, source, actions, caps, rowIdOf } = o;
  const [notice, setNotice] = useState<TreeNotice | null>(null);
  const busy = useRef(false);

  const errorNotice = (e: CoreError) => ({ message: e.message, id: e.id });

  const saveEditors = async (paths: string[]): Promise<boolean> => {
    if (!source) return true;
    for (const path of paths) {
      const address = source.editorAddress(path);
      if (address && !(await saveDocumentSessions(store, address))) {
        setNotice({ row: rowIdOf(path), ...errorNotice(buildError("SHELL_FILE_EDITOR_SAVE_FAILED")) });
        return false;
      }
    }
    return true;
  };

  /** Shows the failures among `results` as the notice of `row`; true when there was none. */
  const report = (results: PathOutcome[], row: string | null, offer?: TreeNotice["offerPermanent"]): boolean => {
    const failures = results.filter((r): r is { path: string; error: CoreError } => !!r.error);
    if (!failures.length) return true;
    if (failures.length === 1 && results.length === 1) {
      const e = failures[0].error;
      setNotice({ row, ...errorNotice(e), offerPermanent: offer && e.code === "trash_unavailable" && caps?.permanentDelete ? offer : undefined });
      return false;
    }
    const s = failureSummary(failures);
    setNotice({ row, message: s.message, id: s.id, failures: s.list ? failures : undefined, expanded: false });
    return false;
  };

  // one operation at a time; a command that comes while one runs is ignored
  const run = async (row: string | null, work: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await work();
    } catch (error) {
      setNotice({ row, ...errorNotice(toCoreError(error)) });
    } finally {
      busy.current = false;
    }
  };

  // ---- moving, copying, deleting ----
  const transfer = async (paths: string[], destination: string, how: "move" | "copy") => {
    const destRow = destination === "" ? null : rowIdOf(destination);
    await run(destRow, async () => {
      if (!(await saveEditors(paths))) return;
      const fn = how === "move" ? actions.move : actions.copy;
      if (!fn) return;
      const results = await fn(paths, destination);
      const c = FileClipboard.get(store);
      if (how === "move" && c && c.root === source?.identity) {
        const left = withoutMoved(c.paths, results.filter((r) => !r.error).map((r) => r.path));
        FileClipboard.set(store, left.length ? { ...c, paths: left } : null);
      }
      report(results, destRow);
      void o.list(destination);
      for (const p of new Set(paths.map(parentOf))) if (p !== destination) void o.list(p);
    });
  };

  const remove = async (action: "trash" | "permanent", what: Pending) => {
    const row = rowIdOf(what.item.path);
    const offer = { item: what.item, row: o.controller.current?.rows([row])[0] ?? null };
    await run(row, async () => {
      if (!(await saveEditors(what.paths))) return;
      const fn = action === "trash" ? actions.trash : actions.permanentDelete;
      let results: PathOutcome[];
      try {
        results = await fn!(what.paths);
      } catch (error) {
        const e = toCoreError(error);
        setNotice({ row, ...errorNotice(e), offerPermanent: action === "trash" && e.code === "trash_unavailable" && caps?.permanentDelete ? offer : undefined });
        return;
      }
      const ok = report(results, row, action === "trash" ? offer : undefined);
      await Promise.all([...new Set(what.paths.map(parentOf))].map((d) => o.list(d)));
      if (ok) {
        o.clearSelection();
        o.controller.current?.afterDelete(what.targets);
      }
    });
  };

  const copyPath = async (item: FileEntry, absolute: boolean) => {
    const row = rowIdOf(item.path);
    try {
      const text = absolute ? await source!.actions.absolutePath!(item.path) : await source!.actions.relativePath!(item.path);
      await copyText(text, absolute ? "경로 복사" : "상대 경로 복사", (e) => setNotice({ row, ...errorNotice(e) }));
    } catch (error) {
      setNotice({ row, ...errorNotice(toCoreError(error)) });
    }
  };

  return { notice, setNotice, errorNotice, run, saveEditors, transfer, remove, copyPath };
}
