// A folder or a document collection as a tree: directories open lazily, files are chosen, and, when the
// tree allows it, entries are created, renamed, cut, copied, pasted, duplicated, dragged, deleted and
// inspected through the tree's file source. The tree follows changes reported by the core and refreshes
// when its window is shown again.
import { File, FilePlus, Folder, FolderOpen, ChevronRight, ChevronDown } from "lucide-react";
import { Fragment, useCallback, useEffect, useRef, useState, useSyncExternalStore, type DragEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { saveDocumentSessions, documentRevisionOf } from "../../runtime/documentSession";
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import { useWindowShown, type PageStore } from "../../runtime/store";
import { isObject, type CoreEvent } from "../../runtime/types";
import { Button, ErrorId, ErrorNotice, Notice, StatusText, cx } from "../controls/Controls";
import { ConfirmDialog } from "../controls/Dialog";
import { InlineEditRow } from "../controls/Inputs";
import { copyText, openContextMenu, type MenuEntry } from "../controls/Menu";
import { FileClipboard, baseName, dropAllowed, failureSummary, joinPath, parentOf, withoutMoved, type FileEntry, type FileSource, type PathOutcome } from "./fileSource";

export const DRAG_TYPE = "application/x-quorvellanta-folder";

type EditKind = "file" | "directory" | "rename";
interface InlineEdit {
  kind: EditKind;
  dir: string;
  item?: FileEntry;
  initial: string;
  error?: CoreError;
  attempt: number;
}

interface TreeNotice {
  row: string | null;
  message: string;
  id?: string;
  offerPermanent?: FileEntry;
  failures?: Array<{ path: string; error: CoreError }>;
  expanded?: boolean;
}

interface Pending {
  action: "trash" | "permanent" | "properties";
  item: FileEntry;
  paths: string[];
}

export interface FileTreeProps {
  store: PageStore;
  windowId: string;
  source: FileSource | null;
  label: string;
  rootName: string;
  extensions?: string[];
  header?: boolean;
  selectedPath?: string | null;
  onSelect?: (path: string, entry: FileEntry) => void | Promise<void>;
  mode?: "files" | "folders";
  actionsEnabled?: boolean;
  onOpenFile?: (entry: FileEntry) => void;
  onSelectedMoved?: (path: string | null) => void;
  /** Asks for another folder; its failure is shown below the tree. */
  onPickFolder?: () => Promise<unknown> | void;
  pickLabel?: string;
  /** The header's create button of older trees: a name row in the selected file's folder, the file selected once written. */
  legacyCreate?: boolean;
}

interface LegacyCreate {
  dir: string;
  initial: string;
  error?: CoreError;
  attempt: number;
}

interface Row {
  id: string;
  kind: "entry" | "loading" | "error" | "placeholder" | "edit" | "end" | "legacy";
  level: number;
  entry?: FileEntry;
  dir: string;
  error?: CoreError;
}

function useSourceEvents(store: PageStore, source: FileSource | null, handler: (e: CoreEvent) => void) {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    if (!source) return;
    return store.subscribeEvents((event) => {
      if (source.matchesEvent(event)) ref.current(event);
    });
  }, [store, source]);
}

function extensionAllowed(name: string, extensions: string[]): boolean {
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
  return extensions.some((e) => e.toLowerCase() === ext);
}

function hasExtension(name: string): boolean {
  return name.lastIndexOf(".") > 0;
}

export function FileTree(p: FileTreeProps) {
  const { store, source } = p;
  const extensions = p.extensions ?? [];
  const mode = p.mode ?? "files";
  const isCollection = source?.kind === "collection";
  const rowIdOf = (path: string) => (isCollection ? "doc:" + path : path);
  const pathOfRow = (id: string) => (isCollection && id.startsWith("doc:") ? id.slice(4) : id);
  const shown = useWindowShown({ store, windowId: p.windowId });
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set([""]));
  const [listings, setListings] = useState<Map<string, FileEntry[]>>(() => new Map());
  const [loading, setLoading] = useState<Set<string>>(() => new Set());
  const [errors, setErrors] = useState<Map<string, CoreError>>(() => new Map());
  const stale = useRef(new Set<string>());
  const [actionError, setActionError] = useState<CoreError | null>(null);
  const [selection, setSelection] = useState<string[]>([]);
  const [focused, setFocused] = useState<string | null>(null);
  const [edit, setEdit] = useState<InlineEdit | null>(null);
  const [legacy, setLegacy] = useState<LegacyCreate | null>(null);
  const [notice, setNotice] = useState<TreeNotice | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [dropTarget, setDropTarget] = useState<{ id: string; valid: boolean } | null>(null);
  const busy = useRef(false);
  const generation = useRef(0);
  const treeRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const expandedRef = useRef(expanded);
  expandedRef.current = expanded;
  const listingsRef = useRef(listings);
  listingsRef.current = listings;
  const clipboard = useSyncExternalStore(
    useCallback((l: () => void) => FileClipboard.subscribe(store, l), [store]),
    () => FileClipboard.get(store),
  );
  const actions = p.actionsEnabled ? (source?.actions ?? {}) : {};
  const caps = source && p.actionsEnabled ? source.capabilities : null;
  const identity = source ? source.identity + "|" + source.rootPath : "";

  const list = useCallback(
    async (dir: string) => {
      if (!source) return;
      const gen = generation.current;
      setLoading((s) => new Set(s).add(dir));
      setErrors((m) => {
        const n = new Map(m);
        n.delete(dir);
        return n;
      });
      stale.current.delete(dir);
      try {
        const entries = await source.list(dir);
        if (gen !== generation.current) return;
        setListings((m) => new Map(m).set(dir, entries));
      } catch (error) {
        if (gen !== generation.current) return;
        setErrors((m) => new Map(m).set(dir, toCoreError(error)));
      } finally {
        if (gen === generation.current)
          setLoading((s) => {
            const n = new Set(s);
            n.delete(dir);
            return n;
          });
      }
    },
    [source],
  );

  // a new source or root starts over
  useEffect(() => {
    generation.current++;
    setExpanded(new Set([""]));
    setListings(new Map());
    setErrors(new Map());
    setLoading(new Set());
    stale.current.clear();
    setEdit(null);
    setSelection([]);
    setNotice(null);
    if (source) void list("");
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the tree starts over only when its source or root changes (identity is made of both), not when the source object is rebuilt
  }, [identity]);

  // folders mode: open the way to the selected folder
  useEffect(() => {
    if (mode !== "folders" || !p.selectedPath || !source) return;
    const steps = p.selectedPath.split("/");
    void (async () => {
      const dirs = [""];
      for (let i = 1; i < steps.length; i++) dirs.push(steps.slice(0, i).join("/"));
      setExpanded((s) => new Set([...s, ...dirs]));
      for (const d of dirs) if (!listingsRef.current.has(d)) await list(d);
    })();
  }, [mode, p.selectedPath, source, list]);

  const refreshExpanded = useCallback(() => {
    for (const d of expandedRef.current) if (listingsRef.current.has(d) || d === "") void list(d);
  }, [list]);

  const wasShown = useRef(shown);
  useEffect(() => {
    if (shown && !wasShown.current) refreshExpanded();
    wasShown.current = shown;
  }, [shown, refreshExpanded]);

  useEffect(() => {
    const onFocus = () => {
      if (wasShown.current) refreshExpanded();
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [refreshExpanded]);

  const relist = (dir: string) => {
    if (!wasShown.current) stale.current.add(dir);
    else if (expandedRef.current.has(dir)) void list(dir);
    else stale.current.add(dir);
  };

  useSourceEvents(store, source, (event) => {
    if (event.event === "files.changed" && Array.isArray(event.changes)) {
      const changes = event.changes.filter(isObject);
      let selected = p.selectedPath ?? null;
      const moveUnder = (path: string, from: string, to: string) => (path === from ? to : path.startsWith(from + "/") ? to + path.slice(from.length) : null);
      for (const c of changes) {
        const from = typeof c.from === "string" ? c.from : null;
        const to = typeof c.to === "string" ? c.to : null;
        if (from !== null && selected !== null) {
          if (to !== null) selected = moveUnder(selected, from, to) ?? selected;
          else if (selected === from || selected.startsWith(from + "/")) selected = null;
        }
        if (from !== null && to !== null) {
          setExpanded((s) => {
            const n = new Set<string>();
            for (const d of s) n.add(moveUnder(d, from, to) ?? d);
            return n;
          });
          // the entries of a carried-over listing name their new paths, so choosing one never writes a gone path
          const carry = (e: FileEntry) => {
            const path = moveUnder(e.path, from, to);
            return path === null ? e : { ...e, path };
          };
          setListings((m) => {
            const n = new Map<string, FileEntry[]>();
            for (const [d, v] of m) {
              const dir = moveUnder(d, from, to);
              n.set(dir ?? d, dir === null ? v : v.map(carry));
            }
            return n;
          });
          stale.current = new Set([...stale.current].map((d) => moveUnder(d, from, to) ?? d));
        }
      }
      if (selected !== (p.selectedPath ?? null)) p.onSelectedMoved?.(selected);
      const parents = new Set<string>();
      for (const c of changes) {
        if (typeof c.from === "string") parents.add(parentOf(c.from));
        if (typeof c.to === "string") parents.add(parentOf(c.to));
      }
      // after the expansion moves above have been applied
      setTimeout(() => parents.forEach(relist), 0);
      return;
    }
    if (event.event === "storage.update" && isObject(event.update)) {
      const u = event.update;
      if (u.kind === "moved" && isObject(u.moved) && p.selectedPath && u.moved.from_doc === p.selectedPath && typeof u.moved.to_doc === "string") p.onSelectedMoved?.(u.moved.to_doc);
      if (u.kind === "changed" && isObject(u.changed) && isObject(u.changed.item) && u.changed.item.exists === false && p.selectedPath && source?.prefix !== undefined) {
        if (u.changed.item.key === source.prefix + "/" + p.selectedPath) p.onSelectedMoved?.(null);
      }
      relist("");
    }
  });

  const toggle = (dir: string) => {
    const open = expanded.has(dir);
    setExpanded((s) => {
      const n = new Set(s);
      if (open) n.delete(dir);
      else n.add(dir);
      return n;
    });
    if (!open && (!listings.has(dir) || stale.current.has(dir))) void list(dir);
  };

  const prepare = async (path: string) => {
    const dirs = [""];
    const steps = path === "" ? [] : path.split("/");
    for (let i = 1; i <= steps.length; i++) dirs.push(steps.slice(0, i).join("/"));
    setExpanded((s) => new Set([...s, ...dirs]));
    await Promise.all(dirs.filter((d) => !listingsRef.current.has(d) || stale.current.has(d)).map((d) => list(d)));
  };

  // A row that is not drawn yet is tried again for a while; a newer focus request or an edit row that opens in
  // the meantime drops the retry, so a late retry never takes the focus from (and closes) a new edit row.
  const focusRequest = useRef(0);
  const focusRow = (id: string, tries = 20) => {
    const request = ++focusRequest.current;
    const tryFocus = (left: number) => {
      if (request !== focusRequest.current) return;
      const el = [...(treeRef.current?.querySelectorAll<HTMLElement>("[data-row-id]") ?? [])].find((r) => r.dataset.rowId === id);
      if (el) {
        el.focus();
        setFocused(id);
      } else if (left > 0) setTimeout(() => tryFocus(left - 1), 50);
    };
    tryFocus(tries);
  };

  // ---- rows ----
  const visible = (entries: FileEntry[]) =>
    entries.filter((e) => (mode === "folders" ? e.kind === "dir" : e.kind === "dir" || extensions.length === 0 || extensionAllowed(e.name, extensions)));

  const rows: Row[] = [];
  const rootError = errors.get("");
  const rootListed = listings.has("");
  const addDir = (dir: string, level: number) => {
    if (dir !== "" && loading.has(dir) && !listings.has(dir)) rows.push({ id: "loading:" + dir, kind: "loading", level, dir });
    const err = errors.get(dir);
    if (err && (dir !== "" || rootListed)) rows.push({ id: "error:" + dir, kind: "error", level, dir, error: err });
    if (legacy && legacy.dir === dir) rows.push({ id: "legacy", kind: "legacy", level, dir });
    const entries = visible(listings.get(dir) ?? []);
    for (const entry of entries) {
      if (edit?.kind === "rename" && edit.item?.path === entry.path) {
        rows.push({ id: "edit", kind: "edit", level, dir, entry });
        continue;
      }
      rows.push({ id: rowIdOf(entry.path), kind: "entry", level, dir, entry });
      if (entry.kind === "dir" && expanded.has(entry.path)) addDir(entry.path, level + 1);
    }
    if (edit && edit.kind !== "rename" && edit.dir === dir) rows.push({ id: "edit", kind: "edit", level, dir });
    const editHere = edit && edit.dir === dir;
    if (p.actionsEnabled && dir !== "" && listings.has(dir) && entries.length === 0 && !editHere) rows.push({ id: "empty:" + dir, kind: "placeholder", level, dir });
  };
  if (source) addDir("", 1);
  const canCreateFile = !!caps?.createFile;
  const headerShown = p.header !== false;
  const legacyCreates = !!p.legacyCreate && !!source?.actions.createFile;
  const headerCreates = headerShown && (canCreateFile || legacyCreates);
  if (!headerCreates && canCreateFile && rootListed) rows.push({ id: "end:create", kind: "end", level: 1, dir: "" });

  // ---- commands ----
  const operationPaths = (rowId: string | null): string[] => {
    if (rowId && selection.includes(rowId)) return selection.map(pathOfRow);
    return rowId ? [pathOfRow(rowId)] : selection.map(pathOfRow);
  };
  const entryOf = (path: string): FileEntry | undefined => listings.get(parentOf(path))?.find((e) => e.path === path);
  const dirFor = (row: Row | null): string => {
    if (isCollection || !row) return "";
    if (row.kind === "entry" && row.entry) return row.entry.kind === "dir" ? row.entry.path : parentOf(row.entry.path);
    if (row.kind === "placeholder") return row.dir;
    return "";
  };
  const newName = (kind: EditKind) => (kind === "directory" ? "새 폴더" : isCollection ? "새 문서.md" : extensions.length ? "새 파일." + extensions[0] : "새 파일");

  const saveEditors = async (paths: string[]): Promise<boolean> => {
    if (!source) return true;
    for (const path of paths) {
      const address = source.editorAddress(path);
      if (address && !(await saveDocumentSessions(address))) {
        setNotice({ row: rowIdOf(path), ...errorNotice(buildError("SHELL_FILE_EDITOR_SAVE_FAILED")) });
        return false;
      }
    }
    return true;
  };

  const errorNotice = (e: CoreError) => ({ message: e.message, id: e.id });

  const report = (results: PathOutcome[], row: string | null, startItem?: FileEntry, trash?: boolean): boolean => {
    const failures = results.filter((r): r is { path: string; error: CoreError } => !!r.error);
    if (!failures.length) return true;
    if (failures.length === 1 && results.length === 1) {
      const e = failures[0].error;
      setNotice({ row, ...errorNotice(e), offerPermanent: trash && e.code === "trash_unavailable" && caps?.permanentDelete ? startItem : undefined });
      return false;
    }
    const s = failureSummary(failures);
    setNotice({ row, message: s.message, id: s.id, failures: s.list ? failures : undefined, expanded: false });
    return false;
  };

  const run = async (work: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await work();
    } catch (error) {
      setNotice({ row: focused, ...errorNotice(toCoreError(error)) });
    } finally {
      busy.current = false;
    }
  };

  const beginEdit = async (kind: EditKind, dir: string, item?: FileEntry) => {
    setNotice(null);
    focusRequest.current++;
    await prepare(kind === "rename" && item ? parentOf(item.path) : dir);
    setEdit((e) => ({ kind, dir: kind === "rename" && item ? parentOf(item.path) : dir, item, initial: kind === "rename" && item ? item.name : newName(kind), attempt: (e?.attempt ?? 0) + 1 }));
  };

  const commitEdit = async (raw: string) => {
    if (!edit || !source) return;
    let name = raw.trim();
    if (!name) {
      cancelEdit(false);
      return;
    }
    const isFile = edit.kind === "file" || (edit.kind === "rename" && edit.item?.kind === "file");
    if (edit.kind === "file" && extensions.length && !hasExtension(name)) name += "." + extensions[0];
    if (isFile && extensions.length && !extensionAllowed(name, extensions)) {
      setEdit({ ...edit, initial: name, error: buildError("SHELL_FILE_EXTENSION_NOT_ALLOWED", { name, extensions: extensions.map((e) => "." + e).join(", ") }), attempt: edit.attempt + 1 });
      return;
    }
    await run(async () => {
      try {
        let made: string;
        if (edit.kind === "rename" && edit.item) {
          if (!(await saveEditors([edit.item.path]))) {
            setEdit(null);
            return;
          }
          const address = source.editorAddress(edit.item.path);
          const held = address ? documentRevisionOf(address) : undefined;
          made = await actions.rename!(edit.item, name, held ?? undefined);
        } else if (edit.kind === "directory") made = await actions.createDirectory!(edit.dir, name);
        else made = await actions.createFile!(edit.dir, name);
        setEdit(null);
        await list(parentOf(made));
        if (edit.kind === "file") {
          const entry = listingsRef.current.get(parentOf(made))?.find((e) => e.path === made) ?? { name: baseName(made), path: made, kind: "file" as const, size: 0, modified: "", ext: "" };
          if (p.onOpenFile) p.onOpenFile(entry);
          else void p.onSelect?.(made, entry);
        }
        if (edit.kind === "rename") setSelection([rowIdOf(made)]);
        focusRow(rowIdOf(made));
      } catch (error) {
        setEdit({ ...edit, initial: name, error: toCoreError(error), attempt: edit.attempt + 1 });
      }
    });
  };

  const beginLegacy = async () => {
    setNotice(null);
    focusRequest.current++;
    const dir = p.selectedPath ? parentOf(p.selectedPath) : "";
    await prepare(dir);
    setLegacy((l) => ({ dir, initial: "", attempt: (l?.attempt ?? 0) + 1 }));
  };

  const commitLegacy = async (raw: string) => {
    const create = source?.actions.createFile;
    if (!legacy || !create) return;
    let name = raw.trim();
    if (!name) {
      setLegacy(null);
      return;
    }
    if (extensions.length && !extensionAllowed(name, extensions)) name += "." + extensions[0];
    await run(async () => {
      let made: string;
      try {
        made = await create(legacy.dir, name);
      } catch (error) {
        setLegacy({ ...legacy, initial: raw, error: toCoreError(error), attempt: legacy.attempt + 1 });
        return;
      }
      setLegacy(null);
      await list(legacy.dir);
      const entry = listingsRef.current.get(legacy.dir)?.find((e) => e.path === made) ?? { name: baseName(made), path: made, kind: "file" as const, size: 0, modified: "", ext: "" };
      try {
        await p.onSelect?.(made, entry);
      } catch (error) {
        setActionError(toCoreError(error));
      }
      focusRow(rowIdOf(made));
    });
  };

  const cancelEdit = (byBlur: boolean) => {
    const e = edit;
    setEdit(null);
    if (byBlur || !e) return;
    focusRow(e.item ? rowIdOf(e.item.path) : e.dir === "" ? (rows.find((r) => r.kind === "entry")?.id ?? "") : rowIdOf(e.dir));
  };

  const transfer = async (paths: string[], destination: string, how: "move" | "copy") => {
    await run(async () => {
      if (!(await saveEditors(paths))) return;
      const fn = how === "move" ? actions.move : actions.copy;
      if (!fn) return;
      const results = await fn(paths, destination);
      const destRow = destination === "" ? null : rowIdOf(destination);
      if (how === "move" && clipboard && clipboard.root === source?.identity) {
        const moved = results.filter((r) => !r.error).map((r) => r.path);
        const left = withoutMoved(clipboard.paths, moved);
        FileClipboard.set(store, left.length ? { ...clipboard, paths: left } : null);
      }
      report(results, destRow);
      void list(destination);
      for (const p of paths) void list(parentOf(p));
    });
  };

  const remove = async (action: "trash" | "permanent", paths: string[], item: FileEntry) => {
    await run(async () => {
      if (!(await saveEditors(paths))) return;
      const fn = action === "trash" ? actions.trash : actions.permanentDelete;
      let results: PathOutcome[];
      try {
        results = await fn!(paths);
      } catch (error) {
        const e = toCoreError(error);
        setNotice({ row: rowIdOf(item.path), ...errorNotice(e), offerPermanent: action === "trash" && e.code === "trash_unavailable" && caps?.permanentDelete ? item : undefined });
        return;
      }
      const ok = report(results, rowIdOf(item.path), item, action === "trash");
      for (const path of new Set(paths.map(parentOf))) void list(path);
      if (ok) {
        setSelection([]);
        const ids = rows.filter((r) => r.kind === "entry").map((r) => r.id);
        const first = ids.find((id) => !paths.some((p) => pathOfRow(id) === p || pathOfRow(id).startsWith(p + "/")));
        if (first) focusRow(first);
      }
    });
  };

  const menuFor = (row: Row | null): MenuEntry[] => {
    const entries: MenuEntry[] = [];
    if (!source) return entries;
    const paths = row ? operationPaths(row.id) : [];
    const item = row?.entry;
    const one = !!item && paths.length === 1;
    const dir = dirFor(row);
    if (one && item) {
      entries.push({
        id: "open",
        label: item.kind === "dir" ? (expanded.has(item.path) ? "접기" : "펼치기") : "열기",
        onSelect: () => (item.kind === "dir" ? toggle(item.path) : activate(row!, false)),
      });
    }
    if (caps?.createFile) entries.push({ id: "new-file", label: isCollection ? "새 문서" : "새 파일", onSelect: () => void beginEdit("file", dir) });
    if (caps?.createDirectory) entries.push({ id: "new-folder", label: "새 폴더", shortcut: "Ctrl+Shift+N", onSelect: () => void beginEdit("directory", dir) });
    const hasItem = !!item;
    if (hasItem && caps && (caps.rename || caps.trash || caps.permanentDelete || caps.copy || caps.move)) entries.push({ id: "separator-top", type: "separator" });
    if (one && caps?.rename) entries.push({ id: "rename", label: "이름 바꾸기", shortcut: "F2", onSelect: () => void beginEdit("rename", parentOf(item!.path), item) });
    if (hasItem && caps?.trash) entries.push({ id: "trash", label: "휴지통으로 이동", danger: true, shortcut: "Delete", onSelect: () => setPending({ action: "trash", item: item!, paths }) });
    if (hasItem && caps?.permanentDelete) entries.push({ id: "permanent", label: "영구 삭제", danger: true, shortcut: caps.trash ? "Shift+Delete" : "Delete", onSelect: () => setPending({ action: "permanent", item: item!, paths }) });
    if (hasItem && caps && (caps.move || caps.copy)) entries.push({ id: "separator-clipboard", type: "separator" });
    if (hasItem && caps?.move) entries.push({ id: "cut", label: "잘라내기", shortcut: "Ctrl+X", onSelect: () => FileClipboard.set(store, { root: source.identity, paths, mode: "cut" }) });
    if (hasItem && caps?.copy) entries.push({ id: "copy", label: "복사", shortcut: "Ctrl+C", onSelect: () => FileClipboard.set(store, { root: source.identity, paths, mode: "copy" }) });
    if (clipboard && clipboard.root === source.identity && caps && (caps.move || caps.copy)) entries.push({ id: "paste", label: "붙여넣기", shortcut: "Ctrl+V", onSelect: () => paste(dir) });
    if (one && caps?.duplicate) entries.push({ id: "duplicate", label: "사본 만들기", onSelect: () => void transfer([item!.path], parentOf(item!.path), "copy") });
    const all = source.actions;
    if (one && (all.absolutePath || all.relativePath || all.reveal)) entries.push({ id: "separator-path", type: "separator" });
    if (one && all.absolutePath) entries.push({ id: "absolute-path", label: "경로 복사", onSelect: () => void copyPath(item!, true) });
    if (one && all.relativePath) entries.push({ id: "relative-path", label: "상대 경로 복사", onSelect: () => void copyPath(item!, false) });
    if (one && all.reveal) entries.push({ id: "reveal", label: "파일 관리자에서 보기", onSelect: () => void all.reveal!(item!.path).catch((e) => setNotice({ row: row!.id, ...errorNotice(toCoreError(e)) })) });
    if (entries.length) entries.push({ id: "refresh-separator", type: "separator" });
    entries.push({ id: "refresh", label: "새로 고침", shortcut: "F5", onSelect: () => void list(dir) });
    if (one && all.properties) entries.push({ id: "properties", label: "속성", onSelect: () => setPending({ action: "properties", item: item!, paths }) });
    return entries;
  };

  const copyPath = async (item: FileEntry, absolute: boolean) => {
    try {
      const text = absolute ? await source!.actions.absolutePath!(item.path) : await source!.actions.relativePath!(item.path);
      await copyText(text, absolute ? "경로 복사" : "상대 경로 복사", (e) => setNotice({ row: rowIdOf(item.path), ...errorNotice(e) }));
    } catch (error) {
      setNotice({ row: rowIdOf(item.path), ...errorNotice(toCoreError(error)) });
    }
  };

  const paste = (dir: string) => {
    const c = FileClipboard.get(store);
    if (!c || !source || c.root !== source.identity) return;
    void transfer(c.paths, dir, c.mode === "cut" ? "move" : "copy");
  };

  const openMenu = (e: { preventDefault(): void; target: EventTarget | null; clientX?: number; clientY?: number; detail?: number; nativeEvent?: Event }, row: Row | null, anchor?: Element, keyboard?: boolean) => {
    if (row && row.kind === "entry" && !selection.includes(row.id)) setSelection([row.id]);
    setNotice(null);
    openContextMenu(e, menuFor(row), { anchor, keyboard, includeText: false });
  };

  const activate = (row: Row, enter: boolean, secondClick = false) => {
    const entry = row.entry;
    if (!entry) return;
    if (entry.kind === "dir") {
      if (mode === "folders") {
        if (p.selectedPath === entry.path) toggle(entry.path);
        else {
          void p.onSelect?.(entry.path, entry);
          if (!expanded.has(entry.path)) toggle(entry.path);
        }
      } else if (enter || !secondClick) toggle(entry.path);
      return;
    }
    if (mode === "folders" && !isCollection) return;
    if (enter && p.onOpenFile) {
      p.onOpenFile(entry);
      return;
    }
    setActionError(null);
    Promise.resolve(p.onSelect?.(entry.path, entry)).catch((error) => setActionError(toCoreError(error)));
  };

  const onKeyDown = (e: KeyboardEvent, row: Row | null) => {
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const ctrl = e.ctrlKey || e.metaKey;
    const ids = rows.filter((r) => r.kind === "entry" || r.kind === "placeholder" || r.kind === "end").map((r) => r.id);
    const at = row ? ids.indexOf(row.id) : -1;
    const consume = () => {
      e.preventDefault();
      e.stopPropagation();
    };
    const paths = operationPaths(row?.id ?? null);
    const item = row?.entry ?? (paths.length === 1 ? entryOf(paths[0]) : undefined);
    const dir = dirFor(row);
    if (key === "ArrowDown" || key === "ArrowUp") {
      const next = ids[Math.max(0, Math.min(ids.length - 1, at + (key === "ArrowDown" ? 1 : -1)))];
      if (next) focusRow(next, 0);
      return consume();
    }
    if ((key === "ArrowRight" || key === "ArrowLeft") && row?.entry?.kind === "dir") {
      if ((key === "ArrowRight") !== expanded.has(row.entry.path)) toggle(row.entry.path);
      return consume();
    }
    if (key === "Enter" && row) {
      if (row.kind === "end") void beginEdit("file", "");
      else activate(row, true);
      return consume();
    }
    if (key === " " && row?.kind === "entry") {
      setSelection(ctrl ? (selection.includes(row.id) ? selection.filter((s) => s !== row.id) : [...selection, row.id]) : [row.id]);
      return consume();
    }
    if (!p.actionsEnabled || !source) return;
    if (key === "F2" && item && paths.length === 1 && caps?.rename) {
      void beginEdit("rename", parentOf(item.path), item);
      return consume();
    }
    if (key === "Delete" && item && paths.length) {
      if (e.shiftKey && caps?.permanentDelete) setPending({ action: "permanent", item, paths });
      else if (!e.shiftKey && caps?.trash) setPending({ action: "trash", item, paths });
      else if (!e.shiftKey && caps?.permanentDelete) setPending({ action: "permanent", item, paths });
      else return;
      return consume();
    }
    if (key === "Escape") {
      if (notice) setNotice(null);
      else if (selection.length || (clipboard?.mode === "cut" && clipboard.root === source.identity)) {
        setSelection([]);
        if (clipboard?.mode === "cut" && clipboard.root === source.identity) FileClipboard.set(store, null);
      } else return;
      return consume();
    }
    if (ctrl && e.shiftKey && key === "n" && caps?.createDirectory) {
      void beginEdit("directory", dir);
      return consume();
    }
    if (key === "F5") {
      void list(dir);
      return consume();
    }
    if (ctrl && !e.shiftKey && (key === "c" || key === "x") && paths.length) {
      if (key === "c" && !caps?.copy) return;
      if (key === "x" && !caps?.move) return;
      FileClipboard.set(store, { root: source.identity, paths, mode: key === "c" ? "copy" : "cut" });
      return consume();
    }
    if (ctrl && !e.shiftKey && key === "v") {
      paste(dir);
      return consume();
    }
    if ((e.shiftKey && key === "F10") || key === "ContextMenu") {
      const el = e.target instanceof HTMLElement ? e.target : undefined;
      const r = el?.getBoundingClientRect();
      openMenu({ preventDefault: () => e.preventDefault(), target: e.target, clientX: r?.left, clientY: r?.bottom, detail: -1 }, row, el, true);
      return consume();
    }
  };

  // ---- drag and drop ----
  const dragEnabled = !!(p.actionsEnabled && caps?.move && caps?.copy);
  const destinationOf = (row: Row | null) => (row?.entry ? (row.entry.kind === "dir" ? row.entry.path : parentOf(row.entry.path)) : row?.kind === "placeholder" ? row.dir : "");
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dropCheck = (row: Row | null, copying: boolean): { valid: boolean; none: boolean } => {
    const drag = activeDrag;
    if (!drag || !source || drag.root !== source.identity) return { valid: false, none: true };
    const dest = destinationOf(row);
    if (!dropAllowed(drag.paths, row?.entry?.path ?? "\u0000", dest)) return { valid: false, none: true };
    if (!copying && drag.paths.every((path) => parentOf(path) === dest)) return { valid: false, none: true };
    return { valid: true, none: false };
  };
  const dragProps = (row: Row | null) => {
    if (!dragEnabled) return {};
    return {
      draggable: !!row?.entry,
      onDragStart: (e: DragEvent) => {
        if (!row?.entry || !source) return;
        let ids = selection;
        if (!selection.includes(row.id)) {
          ids = [row.id];
          setSelection(ids);
        }
        activeDrag = { root: source.identity, paths: ids.map(pathOfRow) };
        e.dataTransfer.setData(DRAG_TYPE, JSON.stringify(activeDrag));
        e.dataTransfer.effectAllowed = "copyMove";
        e.stopPropagation();
      },
      onDragOver: (e: DragEvent) => {
        const check = dropCheck(row, e.ctrlKey);
        e.preventDefault();
        e.stopPropagation();
        e.dataTransfer.dropEffect = check.none ? "none" : e.ctrlKey ? "copy" : "move";
        const dest = destinationOf(row);
        const id = check.valid ? (dest === "" ? "root" : rowIdOf(dest)) : (row?.id ?? "root");
        if (check.none && !row) setDropTarget(null);
        else setDropTarget((t) => (t && t.id === id && t.valid === check.valid ? t : { id, valid: check.valid }));
        if (check.valid && row?.entry?.kind === "dir" && !expanded.has(row.entry.path)) {
          if (!hoverTimer.current) {
            const path = row.entry.path;
            hoverTimer.current = setTimeout(() => {
              hoverTimer.current = null;
              if (!expandedRef.current.has(path)) toggle(path);
            }, 600);
          }
        } else if (hoverTimer.current) {
          clearTimeout(hoverTimer.current);
          hoverTimer.current = null;
        }
      },
      onDrop: (e: DragEvent) => {
        e.preventDefault();
        e.stopPropagation();
        setDropTarget(null);
        let payload: { root: string; paths: string[] } | null = null;
        try {
          payload = JSON.parse(e.dataTransfer.getData(DRAG_TYPE));
        } catch {
          payload = null;
        }
        const copying = e.ctrlKey;
        const check = dropCheck(row, copying);
        activeDrag = null;
        if (!payload || !Array.isArray(payload.paths) || !check.valid) return;
        const dest = destinationOf(row);
        const paths = copying ? payload.paths : payload.paths.filter((path) => parentOf(path) !== dest);
        void transfer(paths, dest, copying ? "copy" : "move").then(() => {
          if (dest !== "") focusRow(rowIdOf(dest));
        });
      },
      onDragEnd: () => {
        activeDrag = null;
        setDropTarget(null);
      },
    };
  };

  // ---- drawing ----
  const cutPaths = clipboard?.mode === "cut" && clipboard.root === source?.identity ? new Set(clipboard.paths) : null;
  const selectedRow = p.selectedPath ? rowIdOf(p.selectedPath) : null;

  const noticeNode = notice ? (
    <Notice
      role="alert"
      errorId={notice.id}
      className="qv-file-tree-notice"
      onDismiss={() => {
        setNotice(null);
        treeRef.current?.focus();
      }}
      actions={
        <>
          {notice.offerPermanent ? (
            <Button variant="emphasis" onClick={() => setPending({ action: "permanent", item: notice.offerPermanent!, paths: [notice.offerPermanent!.path] })}>
              영구 삭제
            </Button>
          ) : null}
          {notice.failures ? <Button onClick={() => setNotice({ ...notice, expanded: !notice.expanded })}>{notice.expanded ? "접기" : "펼치기"}</Button> : null}
          <Button
            onClick={() => {
              setNotice(null);
              treeRef.current?.focus();
            }}
          >
            닫기
          </Button>
        </>
      }
      details={
        notice.failures ? (
          <ul className="qv-file-tree-failures">
            {notice.failures.map((f) => (
              <li key={f.path}>
                {f.path}: {f.error.message} {f.error.id ? <ErrorId id={f.error.id} /> : null}
              </li>
            ))}
          </ul>
        ) : undefined
      }
      detailsHidden={!notice.expanded}
    >
      {notice.message}
    </Notice>
  ) : null;
  const noticeRowKnown = notice?.row && rows.some((r) => r.id === notice.row);

  const drawRow = (row: Row): ReactNode => {
    const indent = { paddingInlineStart: `calc(${row.level - 1} * var(--qv-space-4, 16px) + var(--qv-space-2, 8px))` };
    if (row.kind === "loading") return <div key={row.id} className="qv-tree-row is-status" style={indent} role="none"><StatusText>불러오는 중</StatusText></div>;
    if (row.kind === "error")
      return (
        <div key={row.id} className="qv-tree-row is-error" style={indent} role="none">
          <ErrorNotice error={row.error!} actions={<Button onClick={() => void list(row.dir)}>다시 시도</Button>} />
        </div>
      );
    if (row.kind === "edit") {
      const e = edit!;
      const isDir = e.kind === "directory" || e.item?.kind === "dir";
      const label = e.kind === "rename" ? "이름 바꾸기" : e.kind === "directory" ? "새 폴더 이름" : isCollection ? "새 문서 이름" : "새 파일 이름";
      return (
        <InlineEditRow
          key={"edit" + e.attempt}
          inputKey={e.attempt}
          label={label}
          value={e.initial}
          rowClassName="qv-tree-row qv-inline-edit-row"
          style={indent}
          columns={<span className="qv-tree-icon" aria-hidden="true">{isDir ? <FolderOpen size={16} /> : <File size={16} />}</span>}
          error={e.error}
          commitOnBlur={false}
          cancelOnBlur
          cancelOnEscape
          selectBeforeExtension={!isDir}
          onCommit={(v) => void commitEdit(v)}
          onCancel={(reason) => cancelEdit(reason === "blur")}
        />
      );
    }
    if (row.kind === "legacy") {
      const l = legacy!;
      return (
        <InlineEditRow
          key={"legacy" + l.attempt}
          inputKey={l.attempt}
          label="새 파일 이름"
          value={l.initial}
          rowClassName="qv-tree-row qv-inline-edit-row"
          style={indent}
          columns={<span className="qv-tree-icon" aria-hidden="true"><File size={16} /></span>}
          error={l.error}
          commitOnBlur={false}
          cancelOnBlur={!l.error}
          cancelOnEscape
          selectBeforeExtension={false}
          onCommit={(v) => void commitLegacy(v)}
          onCancel={() => setLegacy(null)}
        />
      );
    }
    if (row.kind === "placeholder")
      return (
        <div key={row.id} data-row-id={row.id} tabIndex={-1} className={cx("qv-tree-row is-placeholder", dropTarget?.id === rowIdOf(row.dir) && "is-drop-target")} style={indent} role="treeitem" aria-level={row.level} data-directory-path={row.dir} onKeyDown={(e) => onKeyDown(e, row)} onContextMenu={(e) => openMenu(e, row)} {...dragProps(row)}>
          <span className="qv-tree-placeholder">비어 있음</span>
        </div>
      );
    if (row.kind === "end")
      return (
        <div key={row.id} data-row-id={row.id} tabIndex={-1} className="qv-tree-row is-end-action" style={indent} role="treeitem" aria-level={1} onClick={() => void beginEdit("file", "")} onKeyDown={(e) => onKeyDown(e, row)}>
          <FilePlus size={16} aria-hidden="true" /> {isCollection ? "새 문서" : "새 파일"}
        </div>
      );
    const entry = row.entry!;
    const isDir = entry.kind === "dir";
    const open = isDir && expanded.has(entry.path);
    const isSelected = selectedRow === row.id || selection.includes(row.id);
    const drop = dropTarget && dropTarget.id === row.id;
    return (
      <div
        key={row.id}
        data-row-id={row.id}
        role="treeitem"
        aria-level={row.level}
        aria-expanded={isDir ? open : undefined}
        aria-selected={isSelected}
        tabIndex={focused === row.id || (focused === null && row === rows.find((r) => r.kind === "entry")) ? 0 : -1}
        className={cx("qv-tree-row", isSelected && "is-selected", cutPaths?.has(entry.path) && "is-cut", drop && (dropTarget.valid ? "is-drop-target" : "is-drop-invalid"))}
        style={indent}
        data-qv-comment-key={JSON.stringify([source?.identity ?? "", entry.path])}
        data-file-path={isDir ? undefined : entry.path}
        data-folder-path={isDir ? entry.path : undefined}
        onFocus={() => setFocused(row.id)}
        onClick={(e: MouseEvent) => {
          if (e.ctrlKey || e.metaKey) {
            setSelection((s) => (s.includes(row.id) ? s.filter((x) => x !== row.id) : [...s, row.id]));
            return;
          }
          setSelection([row.id]);
          activate(row, false, e.detail === 2);
        }}
        onDoubleClick={() => {
          if (!isDir && p.onOpenFile) p.onOpenFile(entry);
        }}
        onKeyDown={(e) => onKeyDown(e, row)}
        onContextMenu={(e) => openMenu(e, row)}
        {...dragProps(row)}
      >
        <span className="qv-tree-twisty" aria-hidden="true">
          {isDir ? open ? <ChevronDown size={14} /> : <ChevronRight size={14} /> : null}
        </span>
        <span className="qv-tree-icon" aria-hidden="true">{isDir ? open ? <FolderOpen size={16} /> : <Folder size={16} /> : <File size={16} />}</span>
        <span className="qv-tree-label">{entry.name}</span>
      </div>
    );
  };

  const body = (() => {
    if (!source) return null;
    if (!rootListed && rootError)
      return (
        <div className="qv-file-tree-root-error">
          <ErrorNotice
            error={rootError}
            actions={
              <Button
                onClick={() =>
                  void list("").then(() => {
                    treeRef.current?.querySelector<HTMLElement>("[role=treeitem]")?.focus();
                  })
                }
              >
                다시 시도
              </Button>
            }
          />
        </div>
      );
    if (!rootListed)
      return (
        <div className="qv-file-tree-loading">
          <StatusText>불러오는 중</StatusText>
        </div>
      );
    return (
      <div
        ref={treeRef}
        className={cx("qv-file-tree-list", dropTarget?.id === "root" && "is-drop-target")}
        role="tree"
        aria-label={mode === "folders" ? "폴더 목록" : "파일 목록"}
        aria-multiselectable={p.actionsEnabled || undefined}
        tabIndex={rows.some((r) => r.kind === "entry") ? -1 : 0}
        onKeyDown={(e) => {
          if (e.target === e.currentTarget) onKeyDown(e, null);
        }}
        onContextMenu={(e) => {
          if (e.target === e.currentTarget) openMenu(e, null);
        }}
        {...(dragEnabled ? dragProps(null) : {})}
      >
        {notice && !noticeRowKnown ? noticeNode : null}
        {rows.map((row) => (
          <Fragment key={row.id + (row.kind === "edit" ? edit?.attempt : "")}>
            {drawRow(row)}
            {notice && noticeRowKnown && notice.row === row.id ? noticeNode : null}
          </Fragment>
        ))}
      </div>
    );
  })();

  const pendingDialog =
    pending && hostRef.current
      ? (() => {
          const host = (hostRef.current.closest(".qv-app-window-content") as HTMLElement | null) ?? hostRef.current;
          if (pending.action === "properties") {
            const props = source?.actions.properties?.(pending.item) ?? [];
            return (
              <ConfirmDialog
                host={host}
                title="속성"
                showCancel={false}
                ok="닫기"
                onCancel={() => setPending(null)}
                onConfirm={() => setPending(null)}
                body={
                  <dl className="qv-properties">
                    {props.map((row) => (
                      <Fragment key={row.label}>
                        <dt>{row.label}</dt>
                        <dd>{row.label === "수정 시각" ? formatModified(row.value) : row.value}</dd>
                      </Fragment>
                    ))}
                  </dl>
                }
              />
            );
          }
          const title = pending.paths.length > 1 ? pending.paths.length + "개 항목" : pending.item.name;
          const permanent = pending.action === "permanent";
          return (
            <ConfirmDialog
              host={host}
              title={title}
              body={permanent ? "되돌릴 수 없습니다." : undefined}
              ok={permanent ? "영구 삭제" : "휴지통으로 이동"}
              danger
              onCancel={() => setPending(null)}
              onConfirm={() => {
                const what = pending;
                setPending(null);
                void remove(what.action as "trash" | "permanent", what.paths, what.item);
              }}
            />
          );
        })()
      : null;

  return (
    <div ref={hostRef} className="qv-file-tree" data-source={source?.kind}>
      {headerShown ? (
        <div className="qv-file-tree-header">
          <span className="qv-file-tree-root-name" title={p.rootName}>
            {p.rootName}
          </span>
          {headerCreates ? (
            <Button className="qv-plain-button" label={isCollection ? "새 문서" : "새 파일"} title={isCollection ? "새 문서" : "새 파일"} onClick={() => void (canCreateFile ? beginEdit("file", "") : beginLegacy())}>
              <FilePlus size={16} aria-hidden="true" />
            </Button>
          ) : null}
          {p.onPickFolder && !isCollection ? (
            <Button
              className="qv-plain-button"
              userConsent
              onClick={(e) => {
                if (!e.isTrusted) return;
                setActionError(null);
                Promise.resolve(p.onPickFolder!()).catch((error: unknown) => setActionError(toCoreError(error)));
              }}
            >
              폴더 바꾸기
            </Button>
          ) : null}
        </div>
      ) : null}
      {body}
      {actionError ? (
        <div className="qv-inline-error" role="alert">
          {actionError.message} {actionError.id ? <ErrorId id={actionError.id} /> : null}
        </div>
      ) : null}
      {pendingDialog}
    </div>
  );
}

let activeDrag: { root: string; paths: string[] } | null = null;

function formatModified(value: string): string {
  if (!value || value === "—") return "—";
  const d = new Date(value);
  return isNaN(d.getTime()) ? value : d.toLocaleString("ko-KR", { dateStyle: "medium", timeStyle: "short" });
}

/** The name field of an inline edit row: Enter commits, Escape and blur cancel, the stem is selected. */
export type { FileSource, FileEntry };
