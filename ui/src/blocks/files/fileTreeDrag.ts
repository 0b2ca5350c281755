// Moving and copying entries of a file tree by dragging them onto a folder of the same source: Ctrl copies,
// a folder hovered for a moment opens, and a drop that would change nothing is no drop at all.
import { useEffect, useRef, useState, type DragEvent } from "react";
import type { TreeDrag } from "../tree/TreeView";
import type { TreeRow } from "../tree/treeModel";
import { entryOfRow } from "./fileTreeCommands";
import { dropAllowed, parentOf } from "./fileSource";

export const DRAG_TYPE = "application/x-quorvellanta-folder";

interface Payload {
  root: string;
  paths: string[];
}

// one drag at a time on the whole page
let activeDrag: Payload | null = null;
// where the drag was last over a tree, and whether a drop there would have been taken
let lastOver: { tree: Element; valid: boolean } | null = null;

/** A drag that ends without a drop while the pointer still rests where a drop would have been taken was cancelled
 *  (Escape: the browser ends the drag itself and sends no key to the page). */
export function dragCancelled(e: Pick<DragEvent, "clientX" | "clientY" | "dataTransfer">, over: typeof lastOver): boolean {
  if (!over?.valid || e.dataTransfer.dropEffect !== "none") return false;
  const under = document.elementFromPoint(e.clientX, e.clientY);
  return under !== null && over.tree.contains(under);
}

/** The folder a drop on `row` goes to: the folder itself, a file's folder, an empty folder's placeholder, else the root. */
export function destinationOf(row: TreeRow | null): string {
  const entry = entryOfRow(row);
  if (entry) return entry.kind === "dir" ? entry.path : parentOf(entry.path);
  const dir = row?.node.data?.directoryPath;
  return typeof dir === "string" ? dir : "";
}

/** Whether dragged `paths` of `root` may land on `row` of a tree over `identity`; `none` when nothing would happen. */
export function dropCheck(payload: Payload | null, identity: string, row: TreeRow | null, copying: boolean): { valid: boolean; none: boolean } {
  if (!payload || payload.root !== identity) return { valid: false, none: true };
  const dest = destinationOf(row);
  if (!dropAllowed(payload.paths, entryOfRow(row)?.path ?? "\u0000", dest)) return { valid: false, none: false };
  if (!copying && payload.paths.every((p) => parentOf(p) === dest)) return { valid: false, none: true };
  return { valid: true, none: false };
}

export interface DragOptions {
  enabled: boolean;
  identity: string;
  selection: string[];
  setSelection(ids: string[]): void;
  pathOfRow(id: string): string;
  rowIdOf(path: string): string;
  transfer(paths: string[], destination: string, how: "move" | "copy"): Promise<void>;
  isExpanded(dir: string): boolean;
  expand(dir: string): void;
  focusRow(id: string): void;
}

export function useFileTreeDrag(o: DragOptions): TreeDrag {
  const [hover, setHover] = useState<{ target: string | null; hovered: string | null; valid: boolean } | null>(null);
  const timer = useRef<{ dir: string; handle: ReturnType<typeof setTimeout> } | null>(null);
  const stopTimer = () => {
    if (timer.current) clearTimeout(timer.current.handle);
    timer.current = null;
  };
  useEffect(() => stopTimer, []);
  const end = () => {
    activeDrag = null;
    lastOver = null;
    stopTimer();
    setHover(null);
  };
  return {
    enabled: o.enabled,
    target: hover ? hover.target : undefined,
    hovered: hover?.hovered ?? null,
    valid: hover?.valid ?? false,
    onStart(row: TreeRow, e: DragEvent) {
      if (!entryOfRow(row)) return e.preventDefault();
      let ids = o.selection;
      if (!ids.includes(row.id)) {
        ids = [row.id];
        o.setSelection(ids);
      }
      activeDrag = { root: o.identity, paths: ids.map(o.pathOfRow) };
      e.dataTransfer.setData(DRAG_TYPE, JSON.stringify(activeDrag));
      e.dataTransfer.effectAllowed = "copyMove";
    },
    onOver(row: TreeRow | null, e: DragEvent) {
      const check = dropCheck(activeDrag, o.identity, row, e.ctrlKey);
      e.preventDefault();
      const dest = destinationOf(row);
      e.dataTransfer.dropEffect = check.valid ? (e.ctrlKey ? "copy" : "move") : "none";
      lastOver = { tree: e.currentTarget as Element, valid: check.valid };
      if (check.none) setHover((h) => (h === null ? h : null));
      else {
        // a valid drop marks where it goes, a refused one the row under the pointer
        const target = check.valid ? (dest === "" ? null : o.rowIdOf(dest)) : (row?.id ?? null);
        const hovered = row?.id ?? null;
        setHover((h) => (h && h.target === target && h.hovered === hovered && h.valid === check.valid ? h : { target, hovered, valid: check.valid }));
      }
      const entry = entryOfRow(row);
      if (check.valid && entry?.kind === "dir" && !o.isExpanded(entry.path)) {
        if (timer.current?.dir === entry.path) return;
        stopTimer();
        const dir = entry.path;
        timer.current = { dir, handle: setTimeout(() => ((timer.current = null), o.isExpanded(dir) || o.expand(dir)), 600) };
      } else stopTimer();
    },
    onDrop(row: TreeRow | null, e: DragEvent) {
      e.preventDefault();
      let payload: Payload | null = null;
      try {
        const raw: unknown = JSON.parse(e.dataTransfer.getData(DRAG_TYPE));
        const r = raw as Payload;
        payload = r && typeof r.root === "string" && Array.isArray(r.paths) && r.paths.every((p) => typeof p === "string") ? r : null;
      } catch {
        payload = null;
      }
      const copying = e.ctrlKey;
      const check = dropCheck(payload, o.identity, row, copying);
      end();
      if (!payload || !check.valid) return;
      const dest = destinationOf(row);
      const paths = copying ? payload.paths : payload.paths.filter((p) => parentOf(p) !== dest);
      void o.transfer(paths, dest, copying ? "copy" : "move").then(() => {
        if (dest !== "") o.focusRow(o.rowIdOf(dest));
      });
    },
    onEnd(e: DragEvent) {
      // Escape during the drag: it ends, and so does the selection it moved
      if (dragCancelled(e, lastOver)) o.setSelection([]);
      end();
    },
    onLeave() {
      stopTimer();
      setHover(null);
    },
  };
}
