// A folder or a document collection as a tree: directories open lazily, files are chosen, and, when the
// tree allows it, entries are created, renamed, cut, copied, pasted, duplicated, dragged, deleted and
// inspected through the tree's file source. The listings, the commands and dragging live in their own hooks;
// this component wires them to the tree control and draws the header around it.
import { ChevronsLeft, ChevronsRight, FilePlus, FileText, FolderOpen } from "lucide-react";
import { useCallback, useEffect, useEffectEvent, useRef, useState, type ReactNode } from "react";
import { toCoreError, type CoreError } from "../../runtime/errors";
import type { PageStore } from "../../runtime/store";
import { Button, ErrorId, ErrorNotice, IconButton, StatusText } from "../../widgets/Controls";
import { InlineEditRow } from "../../widgets/Inputs";
import { usePaneContext } from "../layout/Layout";
import { TreeView, type TreeFocusController } from "../tree/TreeView";
import type { TreeNode, TreeRow } from "../tree/treeModel";
import { ICON_SIZES } from "../../widgets/icons";
import { useFileListings, type Listings } from "./fileListings";
import { entryOfRow, extensionAllowed, useFileTreeCommands, type InlineEdit } from "./fileTreeCommands";
import { useFileTreeDrag } from "./fileTreeDrag";
import { baseName, parentOf, type FileEntry, type FileSource } from "./fileSource";

export { DRAG_TYPE } from "./fileTreeDrag";

export interface FileTreeProps {
  store: PageStore;
  windowId: string;
  source: FileSource | null;
  label: string;
  rootName: string;
  /** The files permission (or storage entry) the comment keys of the rows name. */
  permission?: string;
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
  /** The header's create button of older trees: a name row in the selected file's folder, the file selected once written. */
  legacyCreate?: boolean;
  /** The icon of a file row (the file-text glyph when absent). */
  fileIcon?: (entry: FileEntry) => ReactNode;
  rootProps?: Record<string, unknown>;
}

interface LegacyCreate {
  dir: string;
  initial: string;
  error?: CoreError;
  attempt: number;
}

const fileTextIcon = <FileText size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />;
const folderOpenIcon = <FolderOpen size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />;

interface LegacyOptions {
  source: FileSource | null;
  extensions: string[];
  selectedPath: string | null;
  prepare(path: string): Promise<void>;
  list(dir: string): Promise<void>;
  listed(dir: string): FileEntry[] | undefined;
  onSelect?: (path: string, entry: FileEntry) => void | Promise<void>;
  onError(error: CoreError): void;
  focus(path: string): void;
}

/** The create button of older trees: a name row in the selected file's folder, the file written empty and selected. */
function useLegacyCreate(o: LegacyOptions) {
  const [legacy, setLegacy] = useState<LegacyCreate | null>(null);
  const close = useCallback(() => setLegacy(null), []);
  const begin = async () => {
    const dir = o.selectedPath ? parentOf(o.selectedPath) : "";
    await o.prepare(dir);
    setLegacy((l) => ({ dir, initial: "", attempt: (l?.attempt ?? 0) + 1 }));
  };
  const commit = async (raw: string) => {
    const create = o.source?.actions.createFile;
    if (!legacy || !create) return;
    let name = raw.trim();
    if (!name) return setLegacy(null);
    if (o.extensions.length && !extensionAllowed(name, o.extensions)) name += "." + o.extensions[0];
    let made: string;
    try {
      made = await create(legacy.dir, name);
    } catch (error) {
      setLegacy({ ...legacy, initial: raw, error: toCoreError(error), attempt: legacy.attempt + 1 });
      return;
    }
    setLegacy(null);
    await o.list(legacy.dir);
    const entry = o.listed(legacy.dir)?.find((e) => e.path === made) ?? { name: baseName(made), path: made, kind: "file" as const, size: 0, modified: "", ext: "" };
    try {
      await o.onSelect?.(made, entry);
    } catch (error) {
      o.onError(toCoreError(error));
    }
    o.focus(made);
  };
  return { legacy, begin, commit, close };
}

interface HeaderProps {
  rootName: string;
  /** The create button's label, or null without one. */
  createLabel: string | null;
  /** Starts a creation; a cancelled one gives the focus back to `button`. */
  onCreate(button: HTMLElement): void;
  onPickFolder?: () => Promise<unknown> | void;
  onError(error: CoreError | null): void;
  /** Folds the pane the tree stands in. */
  onCollapse?: () => void;
}

function FileTreeHeader(h: HeaderProps) {
  return (
    <div className="qv-file-tree-header">
      <span className="qv-file-tree-root-name" title={h.rootName}>
        {h.rootName}
      </span>
      {h.createLabel !== null ? (
        <Button className="qv-plain-button" label={h.createLabel} title={h.createLabel} onClick={(e) => h.onCreate(e.currentTarget)}>
          <FilePlus size={16} aria-hidden="true" />
        </Button>
      ) : null}
      {h.onPickFolder ? (
        <Button
          className="qv-plain-button"
          userConsent
          onClick={(e) => {
            if (!e.isTrusted) return;
            h.onError(null);
            Promise.resolve(h.onPickFolder!()).catch((error: unknown) => h.onError(toCoreError(error)));
          }}
        >
          폴더 바꾸기
        </Button>
      ) : null}
      {h.onCollapse ? (
        <span className="qv-file-tree-collapse">
          <IconButton aria-label="목록 접기" onClick={h.onCollapse}>
            <ChevronsLeft size={16} />
          </IconButton>
        </span>
      ) : null}
    </div>
  );
}

function editColumns(folder: boolean) {
  return (
    <span className="qv-file-tree-icon" aria-hidden="true">
      {folder ? folderOpenIcon : fileTextIcon}
    </span>
  );
}

interface NodeInputs {
  state: Listings;
  collection: boolean;
  mode: "files" | "folders";
  extensions: string[];
  actionsEnabled: boolean;
  edit: InlineEdit | null;
  editRow: ReactNode;
  legacy: LegacyCreate | null;
  legacyRow: ReactNode;
  notice: { row: string | null } | null;
  noticeNode: ReactNode;
  cutPaths: ReadonlySet<string> | null;
  rowIdOf(path: string): string;
  commentKeyOf(path: string): unknown;
  fileIcon?: (entry: FileEntry) => ReactNode;
  retry(dir: string): void;
}

/** The tree's nodes: per open folder its status rows, its entries (folders with their own), the edit rows and the empty placeholder. */
export function fileTreeNodes(n: NodeInputs): TreeNode[] {
  const { state } = n;
  const rootListed = state.listings.has("");
  const shown = (entries: FileEntry[]) =>
    entries.filter((e) => (n.mode === "folders" ? e.kind === "dir" : e.kind === "dir" || n.extensions.length === 0 || extensionAllowed(e.name, n.extensions)));
  const content = (id: string, element: ReactNode, extra: Partial<TreeNode> = {}): TreeNode => ({ id, label: "", content: element, ...extra });
  const dirNodes = (dir: string): TreeNode[] => {
    const out: TreeNode[] = [];
    if (dir !== "" && state.loading.has(dir) && !state.listings.has(dir)) out.push(content("loading:" + dir, <StatusText>불러오는 중</StatusText>));
    const error = state.errors.get(dir);
    if (error && (dir !== "" || rootListed)) out.push(content("error:" + dir, <ErrorNotice error={error} actions={<Button onClick={() => n.retry(dir)}>다시 시도</Button>} />));
    if (n.legacy && n.legacy.dir === dir) out.push(content("legacy:" + n.legacy.attempt, n.legacyRow, { interactiveContent: true }));
    const entries = shown(state.listings.get(dir) ?? []);
    for (const entry of entries) {
      if (n.edit?.kind === "rename" && n.edit.item?.path === entry.path) {
        out.push(content("edit:" + entry.path, n.editRow, { interactiveContent: true }));
        continue;
      }
      const folder = entry.kind === "dir";
      out.push({
        id: n.rowIdOf(entry.path),
        label: entry.name,
        expandable: folder,
        selectable: n.collection || (n.mode === "folders" ? folder : !folder),
        leading: folder ? undefined : (n.fileIcon?.(entry) ?? fileTextIcon),
        rowClassName: n.cutPaths?.has(entry.path) ? "is-cut" : undefined,
        data: folder ? { entry, folderPath: entry.path } : { entry, filePath: entry.path },
        commentKey: n.commentKeyOf(entry.path),
        children: folder && state.expanded.has(entry.path) ? dirNodes(entry.path) : undefined,
      });
    }
    const editHere = !!n.edit && n.edit.dir === dir;
    if (n.edit && n.edit.kind !== "rename" && editHere) out.push(content("edit:" + dir, n.editRow, { interactiveContent: true }));
    if (n.actionsEnabled && (dir !== "" || n.collection) && state.listings.has(dir) && entries.length === 0 && !editHere)
      out.push(content("empty:" + dir, <span className="qv-tree-placeholder">비어 있음</span>, { data: { directoryPath: dir } }));
    return out;
  };
  const nodes = dirNodes("");
  if (!n.notice) return nodes;
  // the notice stands right after the row it concerns, else at the top of the tree
  const noticeRow = content("notice", n.noticeNode, { revealOnInsert: true, fullWidth: true });
  const attach = (list: TreeNode[]): boolean => {
    for (let i = 0; i < list.length; i++) {
      if (list[i].id === n.notice!.row) {
        list[i] = { ...list[i], after: noticeRow };
        return true;
      }
      if (list[i].children && attach(list[i].children!)) return true;
    }
    return false;
  };
  if (n.notice.row === null || !attach(nodes)) nodes.unshift(noticeRow);
  return nodes;
}

/** The inline fields of the tree: creating or renaming an entry, and the older way of creating a file. */
function editRows(commands: ReturnType<typeof useFileTreeCommands>, legacyCreate: ReturnType<typeof useLegacyCreate>, isCollection: boolean) {
  const edit = commands.edit;
  const legacy = legacyCreate.legacy;
  const editFolder = edit?.kind === "directory" || edit?.item?.kind === "dir";
  const editRow = edit ? (
    <InlineEditRow
      inputKey={edit.attempt}
      label={edit.kind === "rename" ? "이름 바꾸기" : edit.kind === "directory" ? "새 폴더 이름" : isCollection ? "새 문서 이름" : "새 파일 이름"}
      value={edit.initial}
      rowClassName="qv-inline-edit-row"
      columns={editColumns(editFolder)}
      error={edit.error}
      commitOnBlur={false}
      cancelOnBlur
      cancelOnEscape
      selectBeforeExtension={edit.kind !== "directory"}
      onCommit={(v) => void commands.commitEdit(v)}
      onCancel={(reason) => commands.cancelEdit(reason === "blur")}
    />
  ) : null;
  const legacyRow = legacy ? (
    <InlineEditRow
      inputKey={legacy.attempt}
      label="새 파일 이름"
      value={legacy.initial}
      rowClassName="qv-inline-edit-row"
      columns={editColumns(false)}
      error={legacy.error}
      commitOnBlur={false}
      cancelOnBlur={!legacy.error}
      cancelOnEscape
      selectBeforeExtension={false}
      onCommit={(v) => void legacyCreate.commit(v)}
      onCancel={legacyCreate.close}
    />
  ) : null;
  return { editRow, legacyRow };
}

export function FileTree(p: FileTreeProps) {
  const { store, source } = p;
  const extensions = p.extensions ?? [];
  const mode = p.mode ?? "files";
  const isCollection = source?.kind === "collection";
  const [actionError, setActionError] = useState<CoreError | null>(null);
  const controller = useRef<TreeFocusController | null>(null);
  const focusOnMount = useRef(false);
  const hostRef = useRef<HTMLDivElement>(null);
  const listings = useFileListings({ store, windowId: p.windowId, source, mode, selectedPath: p.selectedPath ?? null, onSelectedMoved: p.onSelectedMoved });
  const { state, list, toggle, prepare } = listings;
  const rootListed = state.listings.has("");
  const isExpanded = useCallback((dir: string) => listings.stateRef.current.expanded.has(dir), [listings.stateRef]);

  const activate = (row: TreeRow, enter: boolean, secondClick = false) => {
    const entry = entryOfRow(row);
    if (!entry) return;
    if (entry.kind === "dir") {
      if (mode === "folders") {
        if (p.selectedPath === entry.path) toggle(entry.path);
        else {
          void p.onSelect?.(entry.path, entry);
          if (!isExpanded(entry.path)) toggle(entry.path);
        }
      } else if (enter || !secondClick) toggle(entry.path);
      return;
    }
    if (mode === "folders" && !isCollection) return;
    if (enter && p.onOpenFile) return p.onOpenFile(entry);
    setActionError(null);
    Promise.resolve(p.onSelect?.(entry.path, entry)).catch((error) => setActionError(toCoreError(error)));
  };

  const commands = useFileTreeCommands({ store, source, enabled: !!p.actionsEnabled, extensions, list, prepare, toggle, isExpanded, activate, controller, onOpenFile: p.onOpenFile, onSelect: p.onSelect, host: hostRef });
  const { rowIdOf, caps } = commands;
  const identity = source ? source.identity + "|" + source.rootPath : "";
  // a new source or root drops what was going on in the old one
  const dropCommands = useEffectEvent(() => {
    commands.reset();
    legacyCreate.close();
  });
  useEffect(() => dropCommands(), [identity]);
  // the highlighted rows follow the selected path the window holds: a file made here, another choice kept in
  // the window state, the page opened again; a path already among the chosen rows (the person's own click
  // coming back) keeps the rows chosen with it since
  const selectedPath = p.selectedPath ?? null;
  const setSelection = commands.setSelection;
  useEffect(() => {
    if (!p.actionsEnabled) return;
    if (selectedPath === null) return setSelection([]);
    const id = rowIdOf(selectedPath);
    setSelection((chosen) => (chosen.includes(id) ? chosen : [id]));
  }, [p.actionsEnabled, selectedPath, identity, rowIdOf, setSelection]);

  const drag = useFileTreeDrag({
    enabled: !!(caps?.move && caps.copy),
    identity: source?.identity ?? "",
    selection: commands.selection,
    setSelection: commands.setSelection,
    pathOfRow: commands.pathOfRow,
    rowIdOf,
    transfer: commands.transfer,
    isExpanded,
    expand: toggle,
    focusRow: (id) => controller.current?.row(id, true),
  });

  const legacyCreate = useLegacyCreate({ source, extensions, selectedPath: p.selectedPath ?? null, prepare, list, listed: (dir) => listings.stateRef.current.listings.get(dir), onSelect: p.onSelect, onError: setActionError, focus: (path) => controller.current?.row(rowIdOf(path), true) });
  const legacy = legacyCreate.legacy;

  // ---- rows ----
  const edit = commands.edit;
  const { editRow, legacyRow } = editRows(commands, legacyCreate, isCollection);
  const keyName = p.permission ?? source?.entry ?? "";
  const nodes = fileTreeNodes({
    state,
    collection: isCollection,
    mode,
    extensions,
    actionsEnabled: !!p.actionsEnabled,
    edit,
    editRow,
    legacy,
    legacyRow,
    notice: commands.notice,
    noticeNode: commands.noticeNode,
    cutPaths: commands.cutPaths,
    rowIdOf,
    commentKeyOf: (path) => [keyName, path],
    fileIcon: p.fileIcon,
    retry: (dir) => void list(dir),
  });

  // ---- header ----
  const canCreateFile = !!caps?.createFile;
  const headerShown = p.header !== false;
  const legacyCreates = !!p.legacyCreate && !!source?.actions.createFile;
  const emptyCollection = isCollection && rootListed && (state.listings.get("")?.length ?? 0) === 0;
  const headerCreates = headerShown && (canCreateFile || legacyCreates) && !emptyCollection;
  const createLabel = isCollection ? "새 문서" : "새 파일";
  const endAction = !headerCreates && canCreateFile && rootListed ? { label: createLabel, leading: <FilePlus size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />, onActivate: () => commands.beginCreate("") } : undefined;
  const pane = usePaneContext();
  const paneToggle = (to: "expand" | "collapse") => {
    pane!.toggle();
    requestAnimationFrame(() => hostRef.current?.querySelector<HTMLElement>(to === "expand" ? ".qv-file-tree-collapse button" : ".qv-file-tree-expand button")?.focus());
  };
  if (pane?.collapsed)
    return (
      <div {...p.rootProps} ref={hostRef} className="qv-file-tree is-collapsed" data-source={source?.kind}>
        <span className="qv-file-tree-expand">
          <IconButton aria-label="목록 펼치기" onClick={() => paneToggle("expand")}>
            <ChevronsRight size={16} />
          </IconButton>
        </span>
      </div>
    );

  const rootError = state.errors.get("");
  const body = !source ? null : !rootListed && rootError ? (
    <div className="qv-file-tree-root-error">
      <ErrorNotice
        error={rootError}
        actions={
          <Button
            onClick={() => {
              // the list is drawn once the root is listed: the focus goes into it then
              focusOnMount.current = true;
              void list("");
            }}
          >
            다시 시도
          </Button>
        }
      />
    </div>
  ) : !rootListed ? (
    <div className="qv-file-tree-loading">
      <StatusText>불러오는 중</StatusText>
    </div>
  ) : (
    <TreeView
      className="qv-file-tree-list"
      label={mode === "folders" ? "폴더 목록" : "파일 목록"}
      nodes={nodes}
      expanded={state.expanded}
      selectedId={p.selectedPath ? rowIdOf(p.selectedPath) : null}
      endAction={endAction}
      onExpandedChange={(id, open) => {
        // folder rows are named by their paths
        if (isExpanded(id) !== open) toggle(id);
      }}
      onActivate={(row, d) => activate(row, d.source === "enter", d.source === "click" && d.clickCount === 2)}
      onDoubleClick={(row) => {
        const entry = entryOfRow(row);
        if (entry?.kind === "file") p.onOpenFile?.(entry);
      }}
      onContextMenu={p.actionsEnabled ? (row, anchor, x, y, _c, e) => commands.openMenu(row, anchor, { x, y }, e) : undefined}
      onCommandKey={(row, e) => commands.onCommandKey(row, e)}
      menuTargetId={commands.menuTargetId}
      onFocusController={(c) => {
        controller.current = c;
        if (!focusOnMount.current) return;
        focusOnMount.current = false;
        c.row(nodes.find((n) => n.content === undefined)?.id ?? null);
      }}
      selection={p.actionsEnabled ? commands.selection : undefined}
      onSelectionChange={p.actionsEnabled ? commands.setSelection : undefined}
      drag={drag}
    />
  );

  return (
    <div {...p.rootProps} ref={hostRef} className="qv-file-tree" data-source={source?.kind}>
      {headerShown ? (
        <FileTreeHeader
          rootName={p.rootName}
          createLabel={headerCreates ? createLabel : null}
          onCreate={(button) => void (canCreateFile ? commands.beginCreate("", button) : legacyCreate.begin())}
          onPickFolder={p.onPickFolder && !isCollection ? p.onPickFolder : undefined}
          onError={setActionError}
          onCollapse={pane ? () => paneToggle("collapse") : undefined}
        />
      ) : null}
      {body}
      {actionError ? (
        <div className="qv-inline-error" role="alert">
          {actionError.message} {actionError.id ? <ErrorId id={actionError.id} /> : null}
        </div>
      ) : null}
      {commands.dialog}
    </div>
  );
}

export type { FileSource, FileEntry };
