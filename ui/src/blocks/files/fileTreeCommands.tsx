// What a person does to the entries of a file tree: the context menu, the keyboard commands, inline creation
// and renaming, cut, copy and paste through the page's one clipboard, duplicating, deleting with a
// confirmation, copying paths, revealing, properties, and notices that report failures per file. Every
// operation goes through the tree's file source, within what it offers.
import { Fragment, useCallback, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { documentRevisionOf, saveDocumentSessions } from "../../runtime/documentSession";
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import type { PageStore } from "../../runtime/store";
import { Button, ErrorId, Notice } from "../controls/Controls";
import { ConfirmDialog } from "../controls/Dialog";
import { copyText, openContextMenu, type MenuEntry } from "../controls/Menu";
import type { TreeFocusController } from "../tree/TreeView";
import type { TreeRow } from "../tree/treeModel";
import { formatDateTime } from "../views/DataView";
import { FileClipboard, baseName, failureSummary, parentOf, withoutMoved, type FileEntry, type FileSource, type PathOutcome } from "./fileSource";

export type EditKind = "file" | "directory" | "rename";
export interface InlineEdit {
  kind: EditKind;
  dir: string;
  item?: FileEntry;
  initial: string;
  error?: CoreError;
  attempt: number;
}

export interface TreeNotice {
  row: string | null;
  message: string;
  id?: string;
  offerPermanent?: { item: FileEntry; row: TreeRow | null };
  failures?: Array<{ path: string; error: CoreError }>;
  expanded?: boolean;
}

interface Pending {
  action: "trash" | "permanent" | "properties";
  item: FileEntry;
  paths: string[];
  /** The rows to try for focus once the paths are gone. */
  targets: Array<string | null>;
}

export const entryOfRow = (row: TreeRow | null | undefined): FileEntry | undefined => row?.node.data?.entry as FileEntry | undefined;

export function extensionAllowed(name: string, extensions: readonly string[]): boolean {
  const dot = name.lastIndexOf(".");
  const ext = dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
  return extensions.some((e) => e.toLowerCase() === ext);
}

const hasExtension = (name: string) => name.lastIndexOf(".") > 0;

/** The name a new entry starts with. */
export function initialName(kind: EditKind, collection: boolean, extensions: readonly string[]): string {
  return kind === "directory" ? "새 폴더" : collection ? "새 문서.md" : extensions.length ? "새 파일." + extensions[0] : "새 파일";
}

export interface CommandsOptions {
  store: PageStore;
  source: FileSource | null;
  enabled: boolean;
  extensions: string[];
  list(dir: string): Promise<void>;
  prepare(path: string): Promise<void>;
  toggle(dir: string): void;
  isExpanded(dir: string): boolean;
  activate(row: TreeRow, enter: boolean): void;
  controller: RefObject<TreeFocusController | null>;
  onOpenFile?: (entry: FileEntry) => void;
  onSelect?: (path: string, entry: FileEntry) => void | Promise<void>;
  /** Where the tree's dialogs open. */
  host: RefObject<HTMLElement | null>;
}

export function useFileTreeCommands(o: CommandsOptions) {
  const { store, source } = o;
  const isCollection = source?.kind === "collection";
  const rowIdOf = useCallback((path: string) => (isCollection ? "doc:" + path : path), [isCollection]);
  const pathOfRow = useCallback((id: string) => (isCollection && id.startsWith("doc:") ? id.slice(4) : id), [isCollection]);
  const clipboard = useSyncExternalStore(
    useCallback((l: () => void) => FileClipboard.subscribe(store, l), [store]),
    () => FileClipboard.get(store),
  );
  const [selection, setSelection] = useState<string[]>([]);
  const [edit, setEdit] = useState<InlineEdit | null>(null);
  const [notice, setNotice] = useState<TreeNotice | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const busy = useRef(false);
  const actions = o.enabled ? (source?.actions ?? {}) : {};
  const caps = source && o.enabled ? source.capabilities : null;
  const focus = (id: string | null, select = false) => o.controller.current?.row(id, true, select);
  const ownClipboard = !!clipboard && !!source && clipboard.root === source.identity;

  /** Drops the selection and any open edit and notice (a new source or root). */
  const reset = useCallback(() => {
    setSelection([]);
    setEdit(null);
    setNotice(null);
    setPending(null);
  }, []);

  const operationPaths = (row: TreeRow | null): string[] => {
    if (row && selection.includes(row.id)) return selection.map(pathOfRow);
    return row ? [pathOfRow(row.id)] : selection.map(pathOfRow);
  };
  const dirFor = (row: TreeRow | null): string => {
    if (isCollection || !row) return "";
    const entry = entryOfRow(row);
    if (entry) return entry.kind === "dir" ? entry.path : parentOf(entry.path);
    const placeholder = row.node.data?.directoryPath;
    return typeof placeholder === "string" ? placeholder : "";
  };

  const errorNotice = (e: CoreError) => ({ message: e.message, id: e.id });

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

  // ---- inline creation and renaming ----
  const beginEdit = async (kind: EditKind, dir: string, item?: FileEntry) => {
    setNotice(null);
    const where = kind === "rename" && item ? parentOf(item.path) : dir;
    await o.prepare(where);
    setEdit((e) => ({ kind, dir: where, item, initial: kind === "rename" && item ? item.name : initialName(kind, isCollection, o.extensions), attempt: (e?.attempt ?? 0) + 1 }));
  };

  const commitEdit = async (raw: string) => {
    const e = edit;
    if (!e || !source) return;
    let name = raw.trim();
    if (!name) return cancelEdit(false);
    const isFile = e.kind === "file" || (e.kind === "rename" && e.item?.kind === "file");
    if (e.kind === "file" && o.extensions.length && !hasExtension(name)) name += "." + o.extensions[0];
    if (isFile && o.extensions.length && !extensionAllowed(name, o.extensions)) {
      setEdit({ ...e, initial: name, error: buildError("SHELL_FILE_EXTENSION_NOT_ALLOWED", { name, extensions: o.extensions.map((x) => "." + x).join(", ") }), attempt: e.attempt + 1 });
      return;
    }
    await run(e.item ? rowIdOf(e.item.path) : null, async () => {
      let made: string;
      try {
        if (e.kind === "rename" && e.item) {
          if (!(await saveEditors([e.item.path]))) return setEdit(null);
          const address = source.editorAddress(e.item.path);
          made = await actions.rename!(e.item, name, address ? (documentRevisionOf(address) ?? undefined) : undefined);
        } else if (e.kind === "directory") made = await actions.createDirectory!(e.dir, name);
        else made = await actions.createFile!(e.dir, name);
      } catch (error) {
        setEdit({ ...e, initial: name, error: toCoreError(error), attempt: e.attempt + 1 });
        return;
      }
      setEdit(null);
      await o.list(parentOf(made));
      if (e.kind === "file") {
        const entry: FileEntry = { name: baseName(made), path: made, kind: "file", size: 0, modified: "", ext: "" };
        if (o.onOpenFile) o.onOpenFile(entry);
        else void o.onSelect?.(made, entry);
      }
      if (e.kind === "rename") setSelection([rowIdOf(made)]);
      focus(rowIdOf(made), e.kind === "rename");
    });
  };

  const cancelEdit = (byBlur: boolean) => {
    const e = edit;
    setEdit(null);
    if (byBlur || !e) return;
    focus(e.item ? rowIdOf(e.item.path) : e.dir === "" ? null : rowIdOf(e.dir));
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
        setSelection([]);
        o.controller.current?.afterDelete(what.targets);
      }
    });
  };

  const confirm = (action: Pending["action"], item: FileEntry, paths: string[], row: TreeRow | null) => {
    const controller = o.controller.current;
    const ids = paths.map(rowIdOf);
    const from = row ?? controller?.rows(ids)[0] ?? null;
    const targets = from && controller ? controller.deletionTargets(from, ids) : [null];
    setPending({ action, item, paths, targets });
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

  const setClipboard = (paths: string[], mode: "cut" | "copy") => source && FileClipboard.set(store, { root: source.identity, paths, mode });
  const paste = (dir: string) => {
    const c = FileClipboard.get(store);
    if (!c || !source || c.root !== source.identity) return;
    void transfer(c.paths, dir, c.mode === "cut" ? "move" : "copy");
  };

  // ---- the menu ----
  const menuFor = (row: TreeRow | null): MenuEntry[] => {
    const entries: MenuEntry[] = [];
    if (!source) return entries;
    const paths = row ? operationPaths(row) : [];
    const item = entryOfRow(row);
    const one = !!item && paths.length === 1;
    const dir = dirFor(row);
    if (one && item) {
      const label = item.kind === "dir" ? (o.isExpanded(item.path) ? "접기" : "펼치기") : "열기";
      entries.push({ id: "open", label, onSelect: () => (item.kind === "dir" ? o.toggle(item.path) : o.activate(row!, false)) });
    }
    if (caps?.createFile) entries.push({ id: "new-file", label: isCollection ? "새 문서" : "새 파일", onSelect: () => void beginEdit("file", dir) });
    if (caps?.createDirectory) entries.push({ id: "new-folder", label: "새 폴더", shortcut: "Ctrl+Shift+N", onSelect: () => void beginEdit("directory", dir) });
    if (item && caps && (caps.rename || caps.trash || caps.permanentDelete || caps.copy || caps.move)) entries.push({ id: "separator-top", type: "separator" });
    if (one && caps?.rename) entries.push({ id: "rename", label: "이름 바꾸기", shortcut: "F2", onSelect: () => void beginEdit("rename", parentOf(item!.path), item) });
    if (item && caps?.trash) entries.push({ id: "trash", label: "휴지통으로 이동", danger: true, shortcut: "Delete", onSelect: () => confirm("trash", item, paths, row) });
    if (item && caps?.permanentDelete) entries.push({ id: "permanent", label: "영구 삭제", danger: true, shortcut: caps.trash ? "Shift+Delete" : "Delete", onSelect: () => confirm("permanent", item, paths, row) });
    if (item && caps && (caps.move || caps.copy)) entries.push({ id: "separator-clipboard", type: "separator" });
    if (item && caps?.move) entries.push({ id: "cut", label: "잘라내기", shortcut: "Ctrl+X", onSelect: () => setClipboard(paths, "cut") });
    if (item && caps?.copy) entries.push({ id: "copy", label: "복사", shortcut: "Ctrl+C", onSelect: () => setClipboard(paths, "copy") });
    if (ownClipboard && caps && (caps.move || caps.copy)) entries.push({ id: "paste", label: "붙여넣기", shortcut: "Ctrl+V", onSelect: () => paste(dir) });
    if (one && caps?.duplicate) entries.push({ id: "duplicate", label: "사본 만들기", onSelect: () => void transfer([item!.path], parentOf(item!.path), "copy") });
    const all = source.actions;
    if (one && (all.absolutePath || all.relativePath || all.reveal)) entries.push({ id: "separator-path", type: "separator" });
    if (one && all.absolutePath) entries.push({ id: "absolute-path", label: "경로 복사", onSelect: () => void copyPath(item!, true) });
    if (one && all.relativePath) entries.push({ id: "relative-path", label: "상대 경로 복사", onSelect: () => void copyPath(item!, false) });
    if (one && all.reveal) entries.push({ id: "reveal", label: "파일 관리자에서 보기", onSelect: () => void all.reveal!(item!.path).catch((e) => setNotice({ row: row!.id, ...errorNotice(toCoreError(e)) })) });
    if (entries.length) entries.push({ id: "refresh-separator", type: "separator" });
    entries.push({ id: "refresh", label: "새로 고침", shortcut: "F5", onSelect: () => void o.list(dir) });
    if (one && all.properties) entries.push({ id: "properties", label: "속성", onSelect: () => setPending({ action: "properties", item: item!, paths, targets: [] }) });
    return entries;
  };

  const openMenu = (row: TreeRow | null, anchor: HTMLElement, point: { x: number; y: number } | null, event: { preventDefault(): void; target: EventTarget | null; nativeEvent?: Event }) => {
    if (row && entryOfRow(row) && !selection.includes(row.id)) setSelection([row.id]);
    setNotice(null);
    openContextMenu(event, menuFor(row), { anchor, keyboard: point === null, includeText: false, ...(point ? { anchorPoint: point } : {}) });
  };

  // ---- keys (the tree's own keys are taken before these) ----
  const onCommandKey = (row: TreeRow | null, e: KeyboardEvent): boolean => {
    if (!o.enabled || !source) return false;
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const ctrl = e.ctrlKey || e.metaKey;
    const paths = operationPaths(row);
    const target = row && entryOfRow(row) ? row : (o.controller.current?.rows(paths.map(rowIdOf))[0] ?? null);
    const item = entryOfRow(target);
    const dir = dirFor(row);
    if (key === "F2" && item && paths.length === 1 && caps?.rename) void beginEdit("rename", parentOf(item.path), item);
    else if (key === "Delete" && item && paths.length && (caps?.trash || caps?.permanentDelete)) {
      if (e.shiftKey && !caps.permanentDelete) return false;
      confirm(!e.shiftKey && caps.trash ? "trash" : "permanent", item, paths, target);
    } else if (key === "Escape") {
      if (notice) setNotice(null);
      else if (selection.length || (ownClipboard && clipboard!.mode === "cut")) {
        setSelection([]);
        if (ownClipboard && clipboard!.mode === "cut") FileClipboard.set(store, null);
      } else return false;
    } else if (ctrl && e.shiftKey && key === "n" && caps?.createDirectory) void beginEdit("directory", dir);
    else if (key === "F5") void o.list(dir);
    else if (ctrl && !e.shiftKey && key === "c" && paths.length && caps?.copy) setClipboard(paths, "copy");
    else if (ctrl && !e.shiftKey && key === "x" && paths.length && caps?.move) setClipboard(paths, "cut");
    else if (ctrl && !e.shiftKey && key === "v") paste(dir);
    else if ((e.shiftKey && key === "F10") || key === "ContextMenu") {
      const el = e.target instanceof HTMLElement ? e.target : (o.host.current ?? document.body);
      const r = el.getBoundingClientRect();
      openMenu(row, el, { x: r.left, y: r.bottom }, { preventDefault: () => e.preventDefault(), target: el, nativeEvent: e.nativeEvent });
    } else return false;
    return true;
  };

  // ---- what is drawn ----
  const cutPaths = ownClipboard && clipboard!.mode === "cut" ? new Set(clipboard!.paths) : null;
  const closeNotice = () => {
    setNotice(null);
    o.controller.current?.row(null);
  };
  const noticeNode: ReactNode = notice ? (
    <Notice
      role="alert"
      errorId={notice.id}
      className="qv-file-tree-notice"
      onDismiss={closeNotice}
      actions={
        <>
          {notice.offerPermanent ? (
            <Button variant="emphasis" onClick={() => confirm("permanent", notice.offerPermanent!.item, [notice.offerPermanent!.item.path], notice.offerPermanent!.row)}>
              영구 삭제
            </Button>
          ) : null}
          {notice.failures ? <Button onClick={() => setNotice({ ...notice, expanded: !notice.expanded })}>{notice.expanded ? "접기" : "펼치기"}</Button> : null}
          <Button onClick={closeNotice}>닫기</Button>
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

  const dialog = (() => {
    const hostEl = o.host.current;
    if (!pending || !hostEl) return null;
    const host = (hostEl.closest(".qv-app-window-content") as HTMLElement | null) ?? hostEl;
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
              {props.map((p) => (
                <Fragment key={p.label}>
                  <dt>{p.label}</dt>
                  <dd>{p.label === "수정 시각" ? formatDateTime(p.value) || "—" : p.value}</dd>
                </Fragment>
              ))}
            </dl>
          }
        />
      );
    }
    const permanent = pending.action === "permanent";
    return (
      <ConfirmDialog
        host={host}
        title={pending.paths.length > 1 ? pending.paths.length + "개 항목" : pending.item.name}
        body={permanent ? "되돌릴 수 없습니다." : undefined}
        ok={permanent ? "영구 삭제" : "휴지통으로 이동"}
        danger
        onCancel={() => setPending(null)}
        onConfirm={() => {
          const what = pending;
          setPending(null);
          void remove(what.action as "trash" | "permanent", what);
        }}
      />
    );
  })();

  return {
    caps,
    selection,
    setSelection,
    edit,
    commitEdit,
    cancelEdit,
    beginCreate: (dir: string) => void beginEdit("file", dir),
    notice,
    noticeNode,
    dialog,
    cutPaths,
    rowIdOf,
    pathOfRow,
    openMenu,
    onCommandKey,
    transfer,
    reset,
  };
}
