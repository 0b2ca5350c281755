// What a person does to the entries of a file tree: the context menu, the keyboard commands, inline creation
// and renaming, cut, copy and paste through the page's one clipboard, duplicating, deleting with a
// confirmation, copying paths, revealing, properties, and notices that report failures per file. Every
// operation goes through the tree's file source, within what it offers.
import { Fragment, useCallback, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { documentRevisionOf } from "../../runtime/documentSession";
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import type { PageStore } from "../../runtime/store";
import { focusElement } from "../../runtime/focus";
import { Button, ErrorId, Notice } from "../../widgets/Controls";
import { ConfirmDialog } from "../../widgets/Dialog";
import { contextMenuState, openContextMenu, subscribeContextMenu, type MenuEntry } from "../../widgets/Menu";
import type { TreeFocusController } from "../tree/TreeView";
import type { TreeRow } from "../tree/treeModel";
import { formatDateTime } from "../views/DataView";
import { FileClipboard, baseName, parentOf, type FileEntry, type FileSource, type FileSourceCapabilities } from "./fileSource";
import { useFileOperations, type Pending, type TreeNotice } from "./fileOperations";

export type { TreeNotice } from "./fileOperations";

export type EditKind = "file" | "directory" | "rename";
export interface InlineEdit {
  kind: EditKind;
  dir: string;
  item?: FileEntry;
  initial: string;
  error?: CoreError;
  attempt: number;
  /** Where a cancelled edit returns the focus instead of its row (the control that started it). */
  cancelFocus?: HTMLElement | null;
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

/** Inline creation and renaming: the row's field, its name checked against the allowed extensions, and the made entry opened or focused. */
function useInlineEdit(
  o: CommandsOptions,
  c: {
    isCollection: boolean;
    rowIdOf: (path: string) => string;
    actions: NonNullable<FileSource["actions"]>;
    ops: Pick<ReturnType<typeof useFileOperations>, "setNotice" | "run" | "saveEditors">;
    setSelection: (ids: string[]) => void;
    focus: (id: string | null, select?: boolean) => void;
  },
) {
  const { store, source } = o;
  const { isCollection, rowIdOf, actions, setSelection, focus } = c;
  const { setNotice, run, saveEditors } = c.ops;
  const [edit, setEdit] = useState<InlineEdit | null>(null);
  const beginEdit = async (kind: EditKind, dir: string, item?: FileEntry, cancelFocus?: HTMLElement | null) => {
    setNotice(null);
    const where = kind === "rename" && item ? parentOf(item.path) : dir;
    await o.prepare(where);
    setEdit((e) => ({ kind, dir: where, item, initial: kind === "rename" && item ? item.name : initialName(kind, isCollection, o.extensions), attempt: (e?.attempt ?? 0) + 1, cancelFocus }));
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
          made = await actions.rename!(e.item, name, address ? (documentRevisionOf(store, address) ?? undefined) : undefined);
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
    if (e.cancelFocus?.isConnected) focusElement(e.cancelFocus, { preventScroll: true });
    else focus(e.item ? rowIdOf(e.item.path) : e.dir === "" ? null : rowIdOf(e.dir));
  };

  return { edit, dropEdit: setEdit, beginEdit, commitEdit, cancelEdit };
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
  const [pending, setPending] = useState<Pending | null>(null);
  const actions = o.enabled ? (source?.actions ?? {}) : {};
  const caps = source && o.enabled ? source.capabilities : null;
  const focus = (id: string | null, select = false) => o.controller.current?.row(id, true, select);
  const ownClipboard = !!clipboard && !!source && clipboard.root === source.identity;
  const { notice, setNotice, errorNotice, run, saveEditors, transfer, remove, copyPath } = useFileOperations({
    store,
    source,
    actions,
    caps,
    rowIdOf,
    list: o.list,
    controller: o.controller,
    clearSelection: () => setSelection([]),
  });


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

  const { edit, dropEdit, beginEdit, commitEdit, cancelEdit } = useInlineEdit(o, { isCollection, rowIdOf, actions, ops: { setNotice, run, saveEditors }, setSelection, focus });

  /** Drops the selection and any open edit and notice (a new source or root). */
  const reset = useCallback(() => {
    setSelection([]);
    dropEdit(null);
    setNotice(null);
    setPending(null);
  }, [setNotice, dropEdit]);

  const confirm = (action: Pending["action"], item: FileEntry, paths: string[], row: TreeRow | null) => {
    const controller = o.controller.current;
    const ids = paths.map(rowIdOf);
    const from = row ?? controller?.rows(ids)[0] ?? null;
    const targets = from && controller ? controller.deletionTargets(from, ids) : [null];
    setPending({ action, item, paths, targets });
  };

  const setClipboard = (paths: string[], mode: "cut" | "copy") => source && FileClipboard.set(store, { root: source.identity, paths, mode });
  const paste = (dir: string) => {
    const c = FileClipboard.get(store);
    if (!c || !source || c.root !== source.identity) return;
    void transfer(c.paths, dir, c.mode === "cut" ? "move" : "copy");
  };

  // ---- the menu ----
  const menuFor = (row: TreeRow | null): MenuEntry[] => {
    if (!source) return [];
    const paths = row ? operationPaths(row) : [];
    const item = entryOfRow(row);
    const dir = dirFor(row);
    return fileMenuEntries({
      source,
      caps,
      collection: isCollection,
      item,
      one: !!item && paths.length === 1,
      canPaste: ownClipboard,
      expanded: !!item && o.isExpanded(item.path),
      on: {
        open: () => (item!.kind === "dir" ? o.toggle(item!.path) : o.activate(row!, false)),
        create: (kind) => void beginEdit(kind, dir),
        rename: () => void beginEdit("rename", parentOf(item!.path), item),
        remove: (action) => confirm(action, item!, paths, row),
        clip: (mode) => setClipboard(paths, mode),
        paste: () => paste(dir),
        duplicate: () => void transfer([item!.path], parentOf(item!.path), "copy"),
        copyPath: (absolute) => void copyPath(item!, absolute),
        reveal: () => void source.actions.reveal!(item!.path).catch((e) => setNotice({ row: row!.id, ...errorNotice(toCoreError(e)) })),
        refresh: () => void o.list(dir),
        properties: () => setPending({ action: "properties", item: item!, paths, targets: [] }),
      },
    });
  };

  // the row whose menu is open, while that menu stays open
  const [menuRow, setMenuRow] = useState<{ id: string; seq: number } | null>(null);
  const menu = useSyncExternalStore(subscribeContextMenu, contextMenuState);
  const menuTargetId = menuRow && menu && menu.seq === menuRow.seq ? menuRow.id : null;
  const openMenu = (row: TreeRow | null, anchor: HTMLElement, point: { x: number; y: number } | null, event: { preventDefault(): void; target: EventTarget | null; nativeEvent?: Event }) => {
    if (row && entryOfRow(row) && !selection.includes(row.id)) setSelection([row.id]);
    setNotice(null);
    openContextMenu(event, menuFor(row), { anchor, keyboard: point === null, includeText: false, ...(point ? { anchorPoint: point } : {}) });
    const opened = contextMenuState();
    setMenuRow(row && opened ? { id: row.id, seq: opened.seq } : null);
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
    <FileTreeNotice
      notice={notice}
      onToggle={() => setNotice({ ...notice, expanded: !notice.expanded })}
      onClose={closeNotice}
      onPermanent={(offer) => confirm("permanent", offer.item, [offer.item.path], offer.row)}
    />
  ) : null;
  const dialog = pending && o.host.current ? (
    <FileTreeDialog
      pending={pending}
      source={source}
      host={o.host.current}
      onClose={() => setPending(null)}
      onConfirm={() => {
        const what = pending;
        setPending(null);
        void remove(what.action as "trash" | "permanent", what);
      }}
    />
  ) : null;

  return {
    caps,
    selection,
    setSelection,
    edit,
    commitEdit,
    cancelEdit,
    beginCreate: (dir: string, cancelFocus?: HTMLElement | null) => void beginEdit("file", dir, undefined, cancelFocus),
    notice,
    noticeNode,
    dialog,
    cutPaths,
    rowIdOf,
    pathOfRow,
    openMenu,
    menuTargetId,
    onCommandKey,
    transfer,
    reset,
  };
}

interface MenuInputs {
  source: FileSource;
  caps: FileSourceCapabilities | null;
  collection: boolean;
  item: FileEntry | undefined;
  /** A single path in the operation. */
  one: boolean;
  canPaste: boolean;
  expanded: boolean;
  on: {
    open(): void;
    create(kind: "file" | "directory"): void;
    rename(): void;
    remove(action: "trash" | "permanent"): void;
    clip(mode: "cut" | "copy"): void;
    paste(): void;
    duplicate(): void;
    copyPath(absolute: boolean): void;
    reveal(): void;
    refresh(): void;
    properties(): void;
  };
}

/** The context menu of a row (or of the tree), each entry only where the source offers it. */
export function fileMenuEntries(m: MenuInputs): MenuEntry[] {
  const { caps, item, one, on } = m;
  const all = m.source.actions;
  const entries: MenuEntry[] = [];
  if (one && item) entries.push({ id: "open", label: item.kind === "dir" ? (m.expanded ? "접기" : "펼치기") : "열기", onSelect: on.open });
  if (caps?.createFile) entries.push({ id: "new-file", label: m.collection ? "새 문서" : "새 파일", onSelect: () => on.create("file") });
  if (caps?.createDirectory) entries.push({ id: "new-folder", label: "새 폴더", shortcut: "Ctrl+Shift+N", onSelect: () => on.create("directory") });
  if (item && caps && (caps.rename || caps.trash || caps.permanentDelete || caps.copy || caps.move)) entries.push({ id: "separator-top", type: "separator" });
  if (one && caps?.rename) entries.push({ id: "rename", label: "이름 바꾸기", shortcut: "F2", onSelect: on.rename });
  if (item && caps?.trash) entries.push({ id: "trash", label: "휴지통으로 이동", danger: true, shortcut: "Delete", onSelect: () => on.remove("trash") });
  if (item && caps?.permanentDelete) entries.push({ id: "permanent", label: "영구 삭제", danger: true, shortcut: caps.trash ? "Shift+Delete" : "Delete", onSelect: () => on.remove("permanent") });
  if (item && caps && (caps.move || caps.copy)) entries.push({ id: "separator-clipboard", type: "separator" });
  if (item && caps?.move) entries.push({ id: "cut", label: "잘라내기", shortcut: "Ctrl+X", onSelect: () => on.clip("cut") });
  if (item && caps?.copy) entries.push({ id: "copy", label: "복사", shortcut: "Ctrl+C", onSelect: () => on.clip("copy") });
  if (m.canPaste && caps && (caps.move || caps.copy)) entries.push({ id: "paste", label: "붙여넣기", shortcut: "Ctrl+V", onSelect: on.paste });
  if (one && caps?.duplicate) entries.push({ id: "duplicate", label: "사본 만들기", onSelect: on.duplicate });
  if (one && (all.absolutePath || all.relativePath || all.reveal)) entries.push({ id: "separator-path", type: "separator" });
  if (one && all.absolutePath) entries.push({ id: "absolute-path", label: "경로 복사", onSelect: () => on.copyPath(true) });
  if (one && all.relativePath) entries.push({ id: "relative-path", label: "상대 경로 복사", onSelect: () => on.copyPath(false) });
  if (one && all.reveal) entries.push({ id: "reveal", label: "파일 관리자에서 보기", onSelect: on.reveal });
  if (entries.length) entries.push({ id: "refresh-separator", type: "separator" });
  entries.push({ id: "refresh", label: "새로 고침", shortcut: "F5", onSelect: on.refresh });
  if (one && all.properties) entries.push({ id: "properties", label: "속성", onSelect: on.properties });
  return entries;
}

/** An operation's failure: its message and identifier, the offer to delete for good, the list of failed paths. */
function FileTreeNotice({ notice, onToggle, onClose, onPermanent }: { notice: TreeNotice; onToggle(): void; onClose(): void; onPermanent(offer: NonNullable<TreeNotice["offerPermanent"]>): void }) {
  return (
    <Notice
      role="alert"
      errorId={notice.id}
      className="qv-file-tree-notice"
      onDismiss={onClose}
      actions={
        <>
          {notice.offerPermanent ? (
            <Button variant="emphasis" onClick={() => onPermanent(notice.offerPermanent!)}>
              영구 삭제
            </Button>
          ) : null}
          {notice.failures ? <Button onClick={onToggle}>{notice.expanded ? "접기" : "펼치기"}</Button> : null}
          <Button onClick={onClose}>닫기</Button>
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
  );
}

/** The confirmation of a deletion, or the properties of an entry, in the tree's window. */
function FileTreeDialog({ pending, source, host: element, onClose, onConfirm }: { pending: Pending; source: FileSource | null; host: HTMLElement; onClose(): void; onConfirm(): void }) {
  const host = (element.closest(".qv-app-window-content") as HTMLElement | null) ?? element;
  if (pending.action === "properties") {
    const props = source?.actions.properties?.(pending.item) ?? [];
    return (
      <ConfirmDialog
        host={host}
        title="속성"
        showCancel={false}
        ok="닫기"
        onCancel={onClose}
        onConfirm={onClose}
        body={
          <dl className="qv-properties">
            {props.map((p) => (
              <Fragment key={p.label}>
                <dt>{p.label}</dt>
                <dd>{p.label === "수정 시각" ? formatDateTime(p.value, "ko-KR") || "—" : p.value}</dd>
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
      onCancel={onClose}
      onConfirm={onConfirm}
    />
  );
}
