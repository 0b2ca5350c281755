// The folder block (a folder of the PC or a document collection as a tree) and the explorer block (a folder
// tree beside the current folder's contents as icons or details).
import { Code, File, FileText, Folder, HardDrive, Image, Monitor, Download, Music, Video, ArrowUp, LayoutGrid, List } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ComponentType, type Dispatch, type KeyboardEvent, type MouseEvent } from "react";
import { storageEntryOf, storagePrefixOf } from "../../runtime/documentSession";
import { toCoreError, type CoreError } from "../../runtime/errors";
import { firstFocusableIn } from "../../runtime/focus";
import { patchWindowState, useStoreSelector, useWindowGrant, useWindowShown, useWindowStateValue, type PageStore } from "../../runtime/store";
import { isObject, type AppDefinition, type JsonObject } from "../../runtime/types";
import { useDormant, useWindowData } from "../../runtime/windowData";
import { Button, EmptyState, ErrorId, ErrorNotice, StatusText, cx, fileExtension as extOf } from "../../widgets/Controls";
import { openContextMenu, type MenuEntry } from "../../widgets/Menu";
import { useBlockAttributes, type AppWindowContext, type KindProps } from "../block";
import { SplitView } from "../layout/Layout";
import { IconTile, iconColumnsFor } from "../lists/ListBlock";
import { DataTable } from "../lists/TableBlock";
import type { Column, Row, SortSpec } from "../lists/tableModel";
import { ICON_SIZES } from "../../widgets/icons";
import { FileTree } from "./FileTree";
import { explorerReducer, initialExplorer, listingReducer, initialListing, type ExplorerAction, type ExplorerState, type ExplorerView } from "./folderState";
import { collectionFileSource, folderFileSource, entriesOf, parentOf, type FileEntry, type FileSource } from "./fileSource";
import "../../styles/files.css";
import type { BlockKind } from "../registry";
import { TREE_KIND as ITEM_TREE_KIND } from "../tree/TreeBlock";
import { FolderGrantPrompt as GrantPrompt } from "../views/DataState";

function permissionDecl(definition: AppDefinition, id: string): JsonObject | undefined {
  return (definition.permissions ?? []).find((p) => p.module === "files" && p.id === id);
}

function stateKeyOf(slot: unknown): string | null {
  return isObject(slot) && typeof slot.state === "string" ? slot.state : null;
}

function setStateKeyOf(slot: unknown): string | null {
  if (isObject(slot) && typeof slot.set_state === "string") return slot.set_state;
  if (Array.isArray(slot) && slot.length === 1) return setStateKeyOf(slot[0]);
  return null;
}

/** The prompt shown until the window has a folder for a permission: its picker is named after the permission. */
export function FolderGrantPrompt({ store, windowId, permission, label }: { store: PageStore; windowId: string; permission: string; label: string }) {
  return <GrantPrompt context={{ store, windowId }} permission={permission} pickerLabel={label + " 고르기"} />;
}

interface TreeHostProps {
  context: AppWindowContext;
  permission: string;
  label: string;
  scope: "folder" | "pc";
  writable: boolean;
  readOnly: boolean;
  actionsEnabled: boolean;
  extensions?: string[];
  header?: boolean;
  selectedPath: string | null;
  onSelect: (path: string, entry: FileEntry) => void | Promise<void>;
  onSelectedMoved?: (path: string | null) => void;
  mode?: "files" | "folders";
  legacyCreate?: boolean;
}

/** A file tree over one files permission of the window: PC scope, a granted folder, or the grant prompt. */
export function PermissionTree(p: TreeHostProps) {
  const { store } = p.context;
  const windowId = p.context.window.id;
  const grant = useWindowGrant({ store, windowId }, p.permission);
  const appId = p.context.window.app_id;
  const pcAllowed = useStoreSelector(store, (s) => !!s?.device.pc_access?.some((a) => a.app_id === appId && a.permission === p.permission));
  const rootPath = p.scope === "pc" ? (pcAllowed ? "" : null) : (grant?.root_path ?? null);
  const source = useMemo(
    () => (rootPath === null ? null : folderFileSource({ store, windowId, permission: p.permission, appId, rootPath, writable: p.writable, scope: p.scope, readOnly: p.readOnly })),
    [store, windowId, p.permission, appId, rootPath, p.writable, p.scope, p.readOnly],
  );
  if (!source) return <FolderGrantPrompt store={store} windowId={windowId} permission={p.permission} label={p.label} />;
  return (
    <FileTree
      store={store}
      windowId={windowId}
      source={source}
      label={p.label}
      permission={p.permission}
      rootName={p.scope === "pc" ? p.label : (grant?.root_name ?? p.label)}
      extensions={p.extensions}
      header={p.header}
      mode={p.mode}
      selectedPath={p.selectedPath}
      onSelect={p.onSelect}
      onSelectedMoved={p.onSelectedMoved}
      actionsEnabled={p.actionsEnabled}
      legacyCreate={p.legacyCreate}
      onPickFolder={p.scope === "folder" ? () => store.call({ op: "files.pick_folder", window_id: windowId, permission: p.permission }) : undefined}
    />
  );
}

function useSelection(context: AppWindowContext, stateKey: string | null) {
  const { store } = context;
  const windowId = context.window.id;
  const ctx = useMemo(() => ({ store, windowId }), [store, windowId]);
  const held = useWindowStateValue(ctx, stateKey);
  const selected = typeof held === "string" ? held : null;
  const setSelected = useCallback(
    (path: string | null) => {
      if (stateKey) void patchWindowState(ctx, { [stateKey]: path }).catch(() => undefined);
    },
    [ctx, stateKey],
  );
  return { selected, setSelected };
}

function StorageFolderBlock({ block, context, pointer }: KindProps<"folder">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const root = block.root as Record<string, unknown>;
  const entry = String(root.entry);
  const decl = storageEntryOf(context.definition, entry);
  const resolved = storagePrefixOf(context.store, context.window.id, entry);
  const prefix = resolved?.prefix ?? entry;
  const label = typeof decl?.label === "string" ? decl.label : entry;
  const stateKey = stateKeyOf(block.selected);
  const { selected, setSelected } = useSelection(context, stateKey);
  const source = useMemo(
    () => collectionFileSource({ store: context.store, windowId: context.window.id, entry, appId: context.window.app_id, prefix, markdown: decl?.kind === "md", readOnly: block.read_only === true }),
    [context.store, context.window.id, entry, context.window.app_id, prefix, decl?.kind, block.read_only],
  );
  const onSelect = async (path: string, item: FileEntry) => {
    if (block.on_select !== undefined) await session.act(pointer + "/on_select", path, item);
    else setSelected(path);
  };
  return (
    <div {...attrs} className="qv-folder-block">
      <FileTree store={context.store} windowId={context.window.id} source={source} label={label} rootName={label} extensions={asStrings(block.extensions)} header={block.header !== false} selectedPath={selected} onSelect={onSelect} onSelectedMoved={setSelected} actionsEnabled />
    </div>
  );
}

function asStrings(v: unknown): string[] | undefined {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : undefined;
}

function FolderBlock(props: KindProps<"folder">) {
  const { block, context, pointer } = props;
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const root: { permission?: string; entry?: string } = block.root;
  const permission = typeof root.permission === "string" ? root.permission : "";
  const decl = permissionDecl(context.definition, permission);
  const stateKey = stateKeyOf(block.selected);
  const { selected, setSelected } = useSelection(context, stateKey);
  // the core leaves the block's bindings and sources alone while its window is not shown
  useDormant(pointer, !useWindowShown({ store: context.store, windowId: context.window.id }));
  if (typeof root.entry === "string") return <StorageFolderBlock {...props} />;
  const onSelect = async (path: string, entry: FileEntry) => {
    if (block.on_select !== undefined) await session.act(pointer + "/on_select", path, entry ?? { name: path, path, kind: "file", size: 0 });
    else if (stateKey) setSelected(path);
  };
  return (
    <div {...attrs} className="qv-folder-block">
      <PermissionTree
        context={context}
        permission={permission}
        label={typeof decl?.label === "string" ? decl.label : permission}
        scope={decl?.scope === "pc" ? "pc" : "folder"}
        writable={decl?.access === "readwrite"}
        readOnly={block.read_only === true}
        actionsEnabled
        extensions={asStrings(block.extensions)}
        header={block.header !== false}
        selectedPath={selected}
        onSelect={onSelect}
        onSelectedMoved={stateKey ? setSelected : undefined}
      />
    </div>
  );
}

/** A tree of a folder's files (a tree with `root`): no file actions but creating a file when the permission
 * writes; choosing a file writes its path to the state key of a set-state `on_select`, which also holds the
 * selection, or else runs `on_select`. */
function FolderTreeBlock({ block, context, pointer }: KindProps<"tree">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  // the core reads this older form of a tree but does not describe its `root` to the definition's writers
  const root: unknown = "root" in block ? block.root : undefined;
  const permission = isObject(root) && typeof root.permission === "string" ? root.permission : "";
  const decl = permissionDecl(context.definition, permission);
  const stateKey = setStateKeyOf(block.on_select);
  const { selected, setSelected } = useSelection(context, stateKey);
  useDormant(pointer, !useWindowShown({ store: context.store, windowId: context.window.id }));
  const onSelect = async (path: string, entry: FileEntry) => {
    if (stateKey) setSelected(path);
    else if (block.on_select !== undefined) await session.act(pointer + "/on_select", path, entry ?? { name: path, path, kind: "file", size: 0 });
  };
  return (
    <div {...attrs} className="qv-folder-block">
      <PermissionTree
        context={context}
        permission={permission}
        label={typeof decl?.label === "string" ? decl.label : permission}
        scope={decl?.scope === "pc" ? "pc" : "folder"}
        writable={decl?.access === "readwrite"}
        readOnly={false}
        actionsEnabled={false}
        legacyCreate={decl?.access === "readwrite"}
        extensions={asStrings(block.extensions)}
        selectedPath={selected}
        onSelect={onSelect}
      />
    </div>
  );
}

const ItemTree = ITEM_TREE_KIND.component;

/** A tree block: of a folder's files with `root`, else of the app's data items. */
function TreeOfItemsOrFiles(props: KindProps<"tree">) {
  return "root" in props.block ? <FolderTreeBlock {...props} /> : <ItemTree {...props} />;
}

// ---- explorer ----

/** A folder path the explorer accepts: "" or relative, without empty, "." or ".." segments. */
export function validFolderPath(path: unknown): path is string {
  if (typeof path !== "string") return false;
  if (path === "") return true;
  if (path.startsWith("/") || path.endsWith("/") || /[\\:\0]/.test(path)) return false;
  return path.split("/").every((s) => s !== "" && s !== "." && s !== "..");
}

/** Sizes as people read them: 1.5 KB, 10 KB, 512 B. */
export function sizeText(bytes: number): string {
  const units = ["B", "KB", "MB", "GB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = unit === 0 ? 0 : value < 10 ? 1 : 0;
  return value.toLocaleString("ko-KR", { minimumFractionDigits: 0, maximumFractionDigits: digits }) + " " + units[unit];
}

export function typeText(entry: FileEntry): string {
  if (entry.root_kind === "volume") return "드라이브";
  if (entry.kind === "dir" || entry.root_kind === "known") return "폴더";
  return entry.ext ? entry.ext.toUpperCase() + " 파일" : "파일";
}

const KNOWN_ICONS: Record<string, ComponentType<{ size?: number; strokeWidth?: number }>> = { desktop: Monitor, documents: FileText, downloads: Download, pictures: Image, music: Music, videos: Video };
const CODE_EXT = new Set(["json", "yaml", "yml", "toml", "js", "ts", "tsx", "rs", "py", "html", "css"]);
const IMAGE_EXT = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg"]);

function EntryIcon({ entry, size }: { entry: FileEntry; size: number }) {
  let Icon: ComponentType<{ size?: number; strokeWidth?: number }> = File;
  if (entry.root_kind === "volume") Icon = HardDrive;
  else if (entry.root_kind === "known") Icon = KNOWN_ICONS[entry.path.toLowerCase()] ?? Folder;
  else if (entry.kind === "dir") Icon = Folder;
  else if (entry.ext === "md" || entry.ext === "txt") Icon = FileText;
  else if (CODE_EXT.has(entry.ext)) Icon = Code;
  else if (IMAGE_EXT.has(entry.ext)) Icon = Image;
  return (
    <span className="qv-explorer-icon" aria-hidden="true">
      <Icon size={size} strokeWidth={1.5} />
    </span>
  );
}

/** Apps whose current version opens files with this extension, by Korean name then id. */
export function openingApps(apps: Array<{ id: string; name: string; extensions: string[] }>, ext: string): Array<{ id: string; name: string }> {
  const collator = new Intl.Collator("ko");
  return apps
    .filter((a) => ext !== "" && a.extensions.some((e) => e.toLowerCase() === ext))
    .sort((a, b) => collator.compare(a.name, b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .map(({ id, name }) => ({ id, name }));
}

const EXPLORER_SIZES = [28, 72];

function ExplorerBlock({ block, context }: KindProps<"explorer">) {
  const attrs = useBlockAttributes();
  const { store } = context;
  const windowId = context.window.id;
  const ctx = useMemo(() => ({ store, windowId }), [store, windowId]);
  const root: { permission?: string } = block.root;
  const permission = root.permission ?? "";
  const decl = permissionDecl(context.definition, permission);
  const label = typeof decl?.label === "string" ? decl.label : permission;
  const scope = decl?.scope === "pc" ? "pc" : "folder";
  const grant = useWindowGrant(ctx, permission);
  const appId = context.window.app_id;
  const pcAllowed = useStoreSelector(store, (s) => !!s?.device.pc_access?.some((a) => a.app_id === appId && a.permission === permission));
  const rootPath = scope === "pc" ? (pcAllowed ? "" : null) : (grant?.root_path ?? null);
  const folderKey = stateKeyOf(block.folder);
  const onFolderKey = setStateKeyOf(block.on_folder);
  const viewKey = stateKeyOf(block.view);
  const onViewKey = setStateKeyOf(block.on_view);
  const boundFolder = useWindowStateValue(ctx, folderKey);
  const boundView = useWindowStateValue(ctx, viewKey);
  const [explorer, dispatch] = useReducer(explorerReducer, initialExplorer);
  const { actionError } = explorer;
  const folder = folderKey ? (validFolderPath(boundFolder) ? boundFolder : "") : explorer.folder;
  const view: ExplorerView = viewKey ? (boundView === "details" ? "details" : "icons") : explorer.view;
  const shown = useMemo(() => ({ folder, view, actionError }), [folder, view, actionError]);

  const navigate = useCallback(
    (to: string) => {
      dispatch({ type: "navigated", folder: to });
      if (onFolderKey) patchWindowState(ctx, { [onFolderKey]: to }).catch((e) => dispatch({ type: "failed", error: toCoreError(e) }));
    },
    [ctx, onFolderKey],
  );
  useEffect(() => {
    if (folderKey && boundFolder !== null && boundFolder !== undefined && !validFolderPath(boundFolder)) navigate("");
  }, [folderKey, boundFolder, navigate]);
  const lastRoot = useRef(rootPath);
  useEffect(() => {
    if (lastRoot.current !== null && rootPath !== null && lastRoot.current !== rootPath) {
      navigate("");
      dispatch({ type: "cleared" });
    }
    lastRoot.current = rootPath;
  }, [rootPath, navigate]);
  const chooseView = (v: ExplorerView) => {
    dispatch({ type: "viewed", view: v });
    if (onViewKey) patchWindowState(ctx, { [onViewKey]: v }).catch((e) => dispatch({ type: "failed", error: toCoreError(e) }));
  };

  if (scope === "pc" && !pcAllowed) {
    return (
      <div {...attrs} className={cx("qv-explorer-empty", actionError && "has-error")}>
        <Button
          userConsent
          onClick={(e) => {
            if (!e.nativeEvent.isTrusted) return;
            store.call({ op: "files.allow_pc", window_id: windowId, permission }).catch((err) => dispatch({ type: "failed", error: toCoreError(err) }));
          }}
        >
          이 PC의 파일 읽기 허용
        </Button>
        {actionError ? (
          <div className="qv-inline-error" role="alert">
            {actionError.message} {actionError.id ? <ErrorId id={actionError.id} /> : null}
          </div>
        ) : null}
      </div>
    );
  }
  if (rootPath === null) {
    return (
      <div {...attrs} className="qv-explorer">
        <PermissionTree context={context} permission={permission} label={label} scope={scope} writable={false} readOnly actionsEnabled={false} selectedPath={null} onSelect={() => undefined} />
      </div>
    );
  }
  return (
    <div {...attrs} className="qv-explorer">
      <SplitView direction="row" sizes={EXPLORER_SIZES}>
        {[
          <div key="tree" className="qv-explorer-tree">
            <PermissionTree context={context} permission={permission} label={label} scope={scope} writable={false} readOnly actionsEnabled={false} mode="folders" selectedPath={folder} onSelect={(path) => navigate(path)} />
          </div>,
          <div key="pane" className="qv-explorer-pane">
            <ExplorerPane context={context} permission={permission} scope={scope} rootPath={rootPath} rootName={scope === "pc" ? label : (grant?.root_name ?? label)} shown={shown} navigate={navigate} chooseView={chooseView} dispatch={dispatch} />
          </div>,
        ]}
      </SplitView>
    </div>
  );
}

interface PaneProps {
  context: AppWindowContext;
  permission: string;
  scope: "folder" | "pc";
  rootPath: string;
  rootName: string;
  /** The folder and view shown, and the error of the last action. */
  shown: ExplorerState;
  navigate: (to: string) => void;
  chooseView: (v: ExplorerView) => void;
  dispatch: Dispatch<ExplorerAction>;
}

/** The apps that open files, with the extensions their current versions name. */
function useOpeningApps(store: AppWindowContext["store"]) {
  return useStoreSelector(
    store,
    (s) =>
      (s?.shared.apps ?? []).map((a) => {
        const def = s!.shared.app_versions.find((v) => v.app_id === a.id && v.version === a.current_version)?.definition;
        const opens = isObject(def?.opens) ? def!.opens : null;
        const extensions = opens && Array.isArray((opens as JsonObject).extensions) ? ((opens as JsonObject).extensions as unknown[]).filter((e): e is string => typeof e === "string") : [];
        return { id: a.id, name: a.name, extensions };
      }),
    (a, b) => JSON.stringify(a) === JSON.stringify(b),
  );
}

/** The entries of the shown folder, read again when the page window regains focus and when they change on disk; on a
 *  whole computer also the drives at its top, for the names of the first crumb. */
function useFolderListing(p: PaneProps) {
  const { store } = p.context;
  const windowId = p.context.window.id;
  const { permission, scope, rootPath, navigate } = p;
  const { folder } = p.shown;
  const [listing, dispatch] = useReducer(listingReducer, initialListing);
  const { rootEntries } = listing;
  const generation = useRef(0);
  const list = useCallback(
    async (showLoading: boolean) => {
      const gen = ++generation.current;
      dispatch({ type: "reading", showLoading });
      try {
        const reply = await store.call({ op: "files.list", window_id: windowId, permission, dir: folder });
        if (gen !== generation.current) return;
        const got = entriesOf(reply.entries);
        dispatch({ type: "read", entries: got, atTop: scope === "pc" && folder === "" });
      } catch (error) {
        if (gen !== generation.current) return;
        const e = toCoreError(error);
        if (folder !== "" && (e.code === "not_found" || e.code === "invalid_request")) navigate("");
        else dispatch({ type: "readFailed", error: e });
      } finally {
        if (gen === generation.current) dispatch({ type: "readEnded" });
      }
    },
    [store, windowId, permission, folder, scope, navigate],
  );
  // another folder, root or listing starts from nothing
  useEffect(() => {
    dispatch({ type: "reset" });
    void list(true);
    const onFocus = () => void list(false);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [list, rootPath]);
  useEffect(() => {
    if (scope !== "pc" || folder === "" || rootEntries) return;
    store
      .call({ op: "files.list", window_id: windowId, permission, dir: "" })
      .then((r) => dispatch({ type: "topRead", entries: entriesOf(r.entries) }))
      .catch((e) => dispatch({ type: "topFailed", error: toCoreError(e) }));
  }, [scope, folder, rootEntries, store, windowId, permission]);
  // the folder's contents follow changes on disk
  useEffect(
    () =>
      store.subscribeEvents((event) => {
        if (event.event !== "files.changed" || event.root !== rootPath) return;
        if (event.changes.some((c) => [c.from, c.to].some((x) => typeof x === "string" && parentOf(x) === folder))) void list(false);
      }),
    [store, rootPath, folder, list],
  );

  return { ...listing, list };
}

function ExplorerPane(p: PaneProps) {
  const { store } = p.context;
  const windowId = p.context.window.id;
  const { entries, rootEntries, loading, listError, rootError, list } = useFolderListing(p);
  const [selected, setSelected] = useState<string | null>(null);
  const paneRef = useRef<HTMLDivElement>(null);
  const apps = useOpeningApps(store);
  // another folder (or root) starts with nothing selected
  const listed = JSON.stringify([p.permission, p.shown.folder, p.rootPath, p.scope]);
  const [shown, setShown] = useState(listed);
  if (shown !== listed) {
    setShown(listed);
    setSelected(null);
  }

  const open = async (entry: FileEntry, anchor: Element | null, event?: MouseEvent | KeyboardEvent) => {
    if (entry.kind === "dir") {
      p.navigate(entry.path);
      return;
    }
    const candidates = openingApps(apps, extOf(entry.name));
    if (candidates.length === 1 && !event?.type.includes("contextmenu")) {
      await openWith(entry, candidates[0].id);
      return;
    }
    const items: MenuEntry[] = candidates.length
      ? candidates.map((c) => ({ id: "open-with:" + c.id, label: c.name, onSelect: () => void openWith(entry, c.id) }))
      : [{ id: "open-with-none", label: "열 수 있는 앱이 없습니다", disabled: true }];
    const el = anchor ?? paneRef.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    openContextMenu({ preventDefault: () => event?.preventDefault(), target: el, clientX: r.left + r.width / 2, clientY: r.bottom, detail: -1 }, items, { anchor: el, includeText: false, keyboard: true });
  };
  const openWith = async (entry: FileEntry, appId: string) => {
    try {
      const rect = p.context.newWindowRect?.(appId) ?? null;
      await store.call({ op: "files.open", window_id: windowId, permission: p.permission, path: entry.path, app_id: appId, ...(rect ? { rect } : {}) });
    } catch (error) {
      p.dispatch({ type: "failed", error: toCoreError(error) });
    }
  };

  const crumbs = p.shown.folder === "" ? [] : p.shown.folder.split("/");
  const crumbName = (i: number, seg: string) => (p.scope === "pc" && i === 0 ? (rootEntries?.find((e) => e.path === seg)?.name ?? seg) : seg);
  const commentKey = (e: FileEntry) => JSON.stringify({ permission: p.permission, path: e.path });
  // the listing's own order: folders first, by name
  const sorted = useMemo(() => {
    if (!entries) return [];
    const collator = new Intl.Collator("ko", { numeric: true });
    return [...entries].sort((a, b) => (a.kind === b.kind ? collator.compare(a.name, b.name) : a.kind === "dir" ? -1 : 1));
  }, [entries]);

  const retry = () => {
    const target = paneRef.current ? firstFocusableIn(paneRef.current) : null;
    target?.focus();
    void list(true);
  };

  const tileKey = (e: KeyboardEvent, entry: FileEntry, index: number) => {
    const cols = view === "icons" ? iconColumns(paneRef.current) : 1;
    const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : e.key === "ArrowDown" ? cols : e.key === "ArrowUp" ? -cols : 0;
    if (e.key === "Enter") {
      e.preventDefault();
      void open(entry, e.currentTarget, e);
    } else if (step) {
      e.preventDefault();
      const next = sorted[Math.max(0, Math.min(sorted.length - 1, index + step))];
      if (next) {
        setSelected(next.path);
        paneRef.current?.querySelector<HTMLElement>(`[data-entry-path="${CSS.escape(next.path)}"]`)?.focus();
      }
    }
  };
  const view = p.shown.view;
  const pathProps = (entry: FileEntry) => ({
    "data-qv-comment-key": commentKey(entry),
    "data-entry-path": entry.path,
    ...(entry.kind === "dir" ? { "data-folder-path": entry.path } : { "data-file-path": entry.path }),
  });
  const showMenu = (entry: FileEntry, element: HTMLElement, e: MouseEvent) => {
    if (entry.kind === "dir") return;
    e.preventDefault();
    setSelected(entry.path);
    void open(entry, element, e);
  };
  const itemProps = (entry: FileEntry, index: number) => ({
    ...pathProps(entry),
    "aria-selected": selected === entry.path,
    tabIndex: selected === entry.path || (selected === null && index === 0) ? 0 : -1,
    onClick: () => setSelected(entry.path),
    onDoubleClick: (e: MouseEvent<HTMLElement>) => void open(entry, e.currentTarget, e),
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => tileKey(e, entry, index),
    onContextMenu: (e: MouseEvent<HTMLElement>) => showMenu(entry, e.currentTarget, e),
  });

  let content;
  if (listError && !entries?.length) content = <ErrorNotice error={listError} actions={<Button onClick={retry}>다시 시도</Button>} />;
  else if (!entries && loading) content = <StatusText>불러오는 중</StatusText>;
  else if (entries && entries.length === 0) content = <EmptyState className="qv-explorer-empty" icon={<Folder size={24} />} text="빈 폴더" />;
  else
    content = (
      <ExplorerEntries
        view={view}
        entries={sorted}
        selected={selected}
        itemProps={itemProps}
        detailProps={pathProps}
        onChoose={(entry) => setSelected(entry.path)}
        onOpen={(entry, element) => void open(entry, element)}
        onMenu={showMenu}
      />
    );

  return (
    <div ref={paneRef} className="qv-explorer-contents">
      <div className="qv-file-tree-header qv-explorer-toolbar">
        <Button className="qv-plain-button" label="위 폴더" title="위 폴더" disabled={p.shown.folder === ""} onClick={() => p.navigate(parentOf(p.shown.folder))}>
          <ArrowUp size={16} aria-hidden="true" />
        </Button>
        <Breadcrumb rootName={p.rootName} crumbs={crumbs.map((seg, i) => ({ name: crumbName(i, seg), path: crumbs.slice(0, i + 1).join("/") }))} onNavigate={p.navigate} />
        <div className="qv-explorer-views" role="group" aria-label="보기">
          <Button className="qv-plain-button" label="아이콘 보기" title="아이콘 보기" pressed={view === "icons"} onClick={() => p.chooseView("icons")}>
            <LayoutGrid size={16} aria-hidden="true" />
          </Button>
          <Button className="qv-plain-button" label="자세히 보기" title="자세히 보기" pressed={view === "details"} onClick={() => p.chooseView("details")}>
            <List size={16} aria-hidden="true" />
          </Button>
        </div>
      </div>
      {p.shown.actionError ? (
        <div className="qv-inline-error" role="alert">
          {p.shown.actionError.message} {p.shown.actionError.id ? <ErrorId id={p.shown.actionError.id} /> : null}
        </div>
      ) : null}
      {rootError ? (
        <div className="qv-inline-error" role="alert">
          {rootError.message} {rootError.id ? <ErrorId id={rootError.id} /> : null}
        </div>
      ) : null}
      {listError && entries?.length ? (
        <div className="qv-explorer-refresh-error">
          <ErrorNotice error={listError} actions={<Button onClick={retry}>다시 시도</Button>} />
        </div>
      ) : null}
      <div className="qv-explorer-body">{content}</div>
    </div>
  );
}

const DETAIL_COLUMNS: Column[] = [
  { field: "name", label: "이름", width: "fill" },
  { field: "modified", label: "수정한 날짜", width: "medium", format: "date" },
  { field: "type", label: "종류", width: "medium" },
  { field: "size", label: "크기", width: "narrow", format: "number" },
];
const DETAIL_SORT: SortSpec = { field: "name", desc: false };
const detailCollator = new Intl.Collator("ko", { numeric: true });

/** Folders before files whichever way the column runs, then the column: sizes by their bytes, the rest as text. */
export function compareDetailRows(a: Row, b: Row, sort: SortSpec): number {
  const x = a.entry as FileEntry;
  const y = b.entry as FileEntry;
  // the table turns the whole result round for a descending column; the folders stay first
  if ((x.kind === "dir") !== (y.kind === "dir")) return (x.kind === "dir" ? -1 : 1) * (sort.desc ? -1 : 1);
  if (sort.field === "size") return x.size - y.size;
  const text = (e: FileEntry) => (sort.field === "modified" ? e.modified : sort.field === "type" ? typeText(e) : e.name);
  return detailCollator.compare(text(x), text(y));
}

/** The folder's entries as icon tiles or as the shared data table, with the explorer's columns and sort order. */
function ExplorerEntries(p: {
  view: "icons" | "details";
  entries: FileEntry[];
  selected: string | null;
  itemProps: (entry: FileEntry, index: number) => Record<string, unknown>;
  detailProps: (entry: FileEntry) => Record<string, unknown>;
  onChoose: (entry: FileEntry) => void;
  onOpen: (entry: FileEntry, element: HTMLElement) => void;
  onMenu: (entry: FileEntry, element: HTMLElement, event: MouseEvent) => void;
}) {
  const rows = useMemo<Row[]>(
    () => p.entries.map((entry) => ({ key: entry.path, entry, name: entry.name, modified: entry.modified || null, type: typeText(entry), size: entry.kind === "dir" ? null : sizeText(entry.size) })),
    [p.entries],
  );
  if (p.view === "icons")
    return (
      <div className="qv-data-view qv-icon-grid qv-explorer-icons" role="listbox" aria-label="폴더 내용">
        {p.entries.map((entry, i) => (
          <IconTile key={entry.path} icon={<EntryIcon entry={entry} size={ICON_SIZES.tile} />} name={entry.name} selected={p.selected === entry.path} rootProps={{ role: "option", "aria-posinset": i + 1, "aria-setsize": p.entries.length, ...p.itemProps(entry, i) }} />
        ))}
      </div>
    );
  const entryOf = (row: Row) => row.entry as FileEntry;
  return (
    <DataTable
      label="폴더 내용"
      columns={DETAIL_COLUMNS}
      rows={rows}
      initialSort={DETAIL_SORT}
      selectedKey={p.selected}
      rowComparer={compareDetailRows}
      rowAttributes={(row) => p.detailProps(entryOf(row))}
      cellRenderer={(row, column) =>
        column.field === "name" ? (
          <span className="qv-explorer-detail-name">
            <EntryIcon entry={entryOf(row)} size={ICON_SIZES.inline} />
            <span className="qv-truncate-label">{entryOf(row).name}</span>
          </span>
        ) : undefined
      }
      onChooseRow={(row) => p.onChoose(entryOf(row))}
      onActivateRow={(row, element) => p.onOpen(entryOf(row), element)}
      onContextMenu={(row, element, event) => p.onMenu(entryOf(row), element, event)}
    />
  );
}

/** Tiles per row of the icon grid, for the arrow keys' steps. */
function iconColumns(pane: HTMLElement | null): number {
  const grid = pane?.querySelector<HTMLElement>(".qv-explorer-icons");
  if (!grid) return 1;
  const style = getComputedStyle(grid);
  const px = (name: string, fallback: number) => parseFloat(style.getPropertyValue(name)) || fallback;
  const width = grid.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  return iconColumnsFor(width, px("--qv-space-6", ICON_SIZES.tile), px("--qv-space-2", 8), px("--qv-space-1", 4));
}

function Breadcrumb({ rootName, crumbs, onNavigate }: { rootName: string; crumbs: Array<{ name: string; path: string }>; onNavigate: (path: string) => void }) {
  const ref = useRef<HTMLElement>(null);
  const all = [{ name: rootName, path: "" }, ...crumbs];
  const crumbPath = crumbs.map((c) => c.name).join("/");
  useLayoutEffect(() => {
    const nav = ref.current;
    if (!nav || typeof ResizeObserver === "undefined") return;
    // a crumb fits when its text shows whole; the current folder's also when, cut short, it still has room for
    // its "…" (a folder on the way is shown as "…" sooner than cut)
    const fits = (crumb: HTMLElement, measure: HTMLElement) => {
      const text = crumb.querySelector<HTMLElement>(".qv-explorer-crumb-button, .qv-explorer-crumb-text");
      if (!text) return true;
      if (text.scrollWidth <= text.clientWidth) return text.clientWidth > 0;
      if (!crumb.classList.contains("qv-explorer-crumb-current")) return false;
      measure.style.font = getComputedStyle(text).font;
      return text.clientWidth >= measure.getBoundingClientRect().width;
    };
    const fit = () => {
      const items = [...nav.querySelectorAll<HTMLElement>(".qv-explorer-crumb")];
      const measure = nav.querySelector<HTMLElement>(".qv-explorer-ellipsis-measure");
      items.forEach((i) => i.classList.remove("is-collapsed"));
      nav.classList.remove("has-collapsed", "has-collapsed-all");
      if (!measure) return;
      for (let guard = 0; guard <= items.length + 1; guard++) {
        if (items.every((i) => i.classList.contains("is-collapsed") || fits(i, measure))) break;
        const next = items.find((i) => !i.classList.contains("is-collapsed"));
        if (!next) break;
        next.classList.add("is-collapsed");
        nav.classList.add("has-collapsed");
      }
      if (items.every((i) => i.classList.contains("is-collapsed"))) nav.classList.add("has-collapsed-all");
    };
    const observer = new ResizeObserver(fit);
    observer.observe(nav);
    fit();
    return () => observer.disconnect();
  }, [all.length, rootName, crumbPath]);
  return (
    <nav ref={ref} className="qv-explorer-breadcrumb" aria-label="경로">
      <span className="qv-explorer-ellipsis-measure" aria-hidden="true">
        …
      </span>
      <ol>
        {all.map((c, i) =>
          i === all.length - 1 ? (
            <li key={c.path} className="qv-explorer-crumb qv-explorer-crumb-current" aria-current="page">
              <span className="qv-explorer-crumb-text" title={c.name}>
                {c.name}
              </span>
            </li>
          ) : (
            <li key={c.path} className="qv-explorer-crumb">
              <button type="button" className="qv-explorer-crumb-button" title={c.name} onClick={() => onNavigate(c.path)}>
                {c.name}
              </button>
            </li>
          ),
        )}
      </ol>
    </nav>
  );
}

export const FOLDER_KIND: BlockKind<"folder"> = { type: "folder", component: FolderBlock, label: "폴더" };
/** The tree kind, whose folder form is drawn here. */
export const TREE_KIND: BlockKind<"tree"> = {
  ...ITEM_TREE_KIND,
  component: TreeOfItemsOrFiles,
  refuse: (block) => ("items" in block || "root" in block ? null : "지원하지 않는 tree 블록 구성"),
};
export const EXPLORER_KIND: BlockKind<"explorer"> = { type: "explorer", component: ExplorerBlock, label: "탐색기" };
export type { FileSource };
