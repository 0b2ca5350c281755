// What a file tree shows and changes: a folder of the user's PC through the core's file operations, or a
// flat collection of documents in the app's storage. Both answer the same questions, so the tree and its
// commands do not care which one they work on.
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import type { DocumentResource } from "../../runtime/documentSession";
import type { PageStore } from "../../runtime/store";
import type { CoreEvent, ReplyOf } from "../../runtime/types";
import { fileExtension } from "../../widgets/Controls";
import { partOf, storePart } from "../../runtime/storeParts";

export interface FileEntry {
  name: string;
  path: string;
  kind: "dir" | "file";
  size: number;
  modified: string;
  ext: string;
  revision?: string;
  root_kind?: "known" | "volume";
}

export interface PathOutcome {
  path: string;
  error?: CoreError;
}

export interface FileSourceActions {
  createFile?: (dir: string, name: string) => Promise<string>;
  createDirectory?: (dir: string, name: string) => Promise<string>;
  rename?: (entry: FileEntry, name: string, revision?: string | null) => Promise<string>;
  move?: (paths: string[], destination: string) => Promise<PathOutcome[]>;
  copy?: (paths: string[], destination: string) => Promise<PathOutcome[]>;
  trash?: (paths: string[]) => Promise<PathOutcome[]>;
  permanentDelete?: (paths: string[]) => Promise<PathOutcome[]>;
  reveal?: (path: string) => Promise<void>;
  absolutePath?: (path: string) => Promise<string>;
  relativePath?: (path: string) => Promise<string>;
  properties?: (entry: FileEntry) => Array<{ label: string; value: string }>;
}

export type FileSourceCapabilities = { [K in keyof FileSourceActions]-?: boolean } & { duplicate: boolean };

export interface FileSource {
  kind: "files" | "collection";
  identity: string;
  rootPath: string;
  appId?: string;
  entry?: string;
  prefix?: string;
  list(dir: string): Promise<FileEntry[]>;
  actions: FileSourceActions;
  capabilities: FileSourceCapabilities;
  editorAddress(path: string): DocumentResource | null;
  matchesEvent(event: CoreEvent): boolean;
}

function capabilitiesOf(a: FileSourceActions): FileSourceCapabilities {
  return {
    createFile: !!a.createFile,
    createDirectory: !!a.createDirectory,
    rename: !!a.rename,
    move: !!a.move,
    copy: !!a.copy,
    trash: !!a.trash,
    permanentDelete: !!a.permanentDelete,
    reveal: !!a.reveal,
    absolutePath: !!a.absolutePath,
    relativePath: !!a.relativePath,
    properties: !!a.properties,
    duplicate: !!a.copy,
  };
}

/** The last segment of a path. */
export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** The directory holding a path ("" at the root). */
export function parentOf(path: string): string {
  const i = path.lastIndexOf("/");
  return i < 0 ? "" : path.slice(0, i);
}

export function joinPath(dir: string, name: string): string {
  return dir === "" ? name : dir + "/" + name;
}

/** The entries of a folder listing as the tree shows them. */
export function entriesOf(entries: ReplyOf<"files.list">["entries"]): FileEntry[] {
  return entries.map((e) => ({
    name: e.name,
    path: e.path,
    kind: e.kind,
    size: e.size,
    modified: e.modified,
    ext: e.kind === "file" ? fileExtension(e.name) : "",
    ...(e.root_kind ? { root_kind: e.root_kind } : {}),
  }));
}

type OutcomeOp = "files.move" | "files.copy" | "files.remove";

/** What became of each path of a move, copy or removal; a reply to another operation is `invalid`. */
function outcomesOf(reply: ReplyOf<OutcomeOp>, op: OutcomeOp, invalid: () => CoreError): PathOutcome[] {
  if (reply.op !== op) throw invalid();
  return reply.results.map((r) => (r.error !== undefined ? { path: r.path, error: toCoreError(r.error) } : { path: r.path }));
}

/** Bytes with Korean digit grouping. */
export function byteText(size: number): string {
  return size.toLocaleString("ko-KR") + "바이트";
}

function propertiesFor(entry: FileEntry, noun: "파일" | "문서"): Array<{ label: string; value: string }> {
  const kind = entry.kind === "dir" ? "폴더" : entry.ext ? entry.ext.toUpperCase() + " " + noun : noun;
  return [
    { label: "이름", value: entry.name },
    { label: "종류", value: kind },
    { label: "크기", value: entry.kind === "dir" ? "—" : byteText(entry.size) },
    { label: "수정 시각", value: entry.modified || "—" },
  ];
}

export interface FolderSourceOptions {
  store: PageStore;
  windowId: string;
  permission: string;
  appId: string;
  rootPath: string;
  writable: boolean;
  scope: "folder" | "pc";
  readOnly: boolean;
}

export function folderFileSource(o: FolderSourceOptions): FileSource {
  const base = { window_id: o.windowId, permission: o.permission };
  const actions: FileSourceActions = {
    reveal: async (path) => void (await o.store.call({ op: "files.reveal", ...base, path })),
    absolutePath: async (path) => {
      const reply = await o.store.call({ op: "files.path", ...base, path });
      if (reply.op !== "files.path") throw buildError("SHELL_FILE_PATH_REPLY_INVALID");
      return reply.text;
    },
    relativePath: async (path) => path,
    properties: (entry) => propertiesFor(entry, "파일"),
  };
  if (o.writable && o.scope === "folder" && !o.readOnly) {
    Object.assign(actions, {
      createFile: async (dir: string, name: string) => {
        const path = joinPath(dir, name);
        await o.store.call({ op: "files.write", ...base, path, text: "" });
        return path;
      },
      createDirectory: async (dir: string, name: string) => (await o.store.call({ op: "files.mkdir", ...base, parent: dir, name })).path,
      rename: async (entry: FileEntry, name: string) => (await o.store.call({ op: "files.rename", ...base, path: entry.path, name })).to,
      move: async (paths: string[], destination: string) => outcomesOf(await o.store.call({ op: "files.move", ...base, paths, destination }), "files.move", () => buildError("SHELL_FILE_MOVE_REPLY_INVALID")),
      copy: async (paths: string[], destination: string) => outcomesOf(await o.store.call({ op: "files.copy", ...base, paths, destination }), "files.copy", () => buildError("SHELL_FILE_COPY_REPLY_INVALID")),
      trash: async (paths: string[]) => outcomesOf(await o.store.call({ op: "files.remove", ...base, paths, permanent: false }), "files.remove", () => buildError("SHELL_FILE_REMOVE_REPLY_INVALID")),
      permanentDelete: async (paths: string[]) => outcomesOf(await o.store.call({ op: "files.remove", ...base, paths, permanent: true }), "files.remove", () => buildError("SHELL_FILE_REMOVE_REPLY_INVALID")),
    } satisfies FileSourceActions);
  }
  return {
    kind: "files",
    identity: o.scope === "pc" ? "pc:" + o.appId + ":" + o.permission : "file:" + o.rootPath,
    rootPath: o.rootPath,
    appId: o.appId,
    async list(dir) {
      const reply = await o.store.call({ op: "files.list", ...base, dir });
      if (reply.op !== "files.list") throw buildError("SHELL_FILE_LIST_REPLY_INVALID");
      return entriesOf(reply.entries);
    },
    actions,
    capabilities: capabilitiesOf(actions),
    editorAddress: (path) => ({ kind: "file", root: o.rootPath, path }),
    matchesEvent: (event) => event.event === "files.changed" && event.root === o.rootPath,
  };
}

export interface CollectionSourceOptions {
  store: PageStore;
  windowId: string;
  entry: string;
  appId: string;
  prefix: string;
  markdown: boolean;
  readOnly: boolean;
}

export function collectionFileSource(o: CollectionSourceOptions): FileSource {
  let bucket: string | null = null;
  const base = { window_id: o.windowId, entry: o.entry };
  const listAll = async (): Promise<FileEntry[]> => {
    const reply = await o.store.call({ op: "storage.list", ...base });
    if (reply.op !== "storage.list") throw buildError("SHELL_FILE_STORAGE_LIST_REPLY_INVALID");
    const { result } = reply;
    bucket = result.bucket_id;
    return result.items.map((item) => {
      const name = baseName(item.doc);
      return { name, path: item.doc, kind: "file" as const, size: item.byte_size, modified: item.updated_at, ext: fileExtension(name), revision: item.revision };
    });
  };
  const actions: FileSourceActions = { properties: (entry) => propertiesFor(entry, "문서") };
  if (o.markdown && !o.readOnly) {
    Object.assign(actions, {
      createFile: async (dir: string, name: string) => {
        const doc = joinPath(dir, name);
        await o.store.call({ op: "storage.write", ...base, doc, content: "" });
        return doc;
      },
      rename: async (entry: FileEntry, name: string, held?: string | null) => {
        const revision = held ?? entry.revision;
        if (!revision) throw buildError("SHELL_FILE_STORAGE_RENAME_REVISION_MISSING");
        const to = joinPath(parentOf(entry.path), name);
        await o.store.call({ op: "storage.move", ...base, from: entry.path, to, expected_revision: revision });
        return to;
      },
      permanentDelete: async (paths: string[]) => {
        const items = await listAll();
        const out: PathOutcome[] = [];
        for (const path of paths) {
          const revision = items.find((i) => i.path === path)?.revision;
          if (!revision) {
            out.push({ path, error: buildError("SHELL_FILE_STORAGE_REMOVE_REVISION_MISSING") });
            continue;
          }
          try {
            await o.store.call({ op: "storage.reset", ...base, doc: path, expected_revision: revision });
            out.push({ path });
          } catch (error) {
            out.push({ path, error: toCoreError(error) });
          }
        }
        return out;
      },
    } satisfies FileSourceActions);
  }
  return {
    kind: "collection",
    identity: "storage:" + o.appId + ":" + o.prefix,
    rootPath: "",
    appId: o.appId,
    entry: o.entry,
    prefix: o.prefix,
    list: async (dir) => (dir === "" ? listAll() : []),
    actions,
    capabilities: capabilitiesOf(actions),
    editorAddress: (path) => ({ kind: "document", store: o.store, windowId: o.windowId, entry: o.entry, doc: path }),
    matchesEvent(event) {
      if (event.event !== "storage.update") return false;
      const u = event.update;
      if (u.kind === "snapshot") return event.window_id === o.windowId;
      const part = u.kind === "changed" ? u.changed : u.moved;
      const entryId = u.kind === "moved" ? u.moved.entry_id : u.changed.item.entry_id;
      if (entryId !== o.entry) return false;
      return bucket === null || part.bucket_id === bucket;
    },
  };
}

// ---- the page's one clipboard of file paths ----

export interface FileClipboardValue {
  root: string;
  paths: string[];
  mode: "cut" | "copy";
}

/** The files cut or copied in a store's windows, for pasting in any of them. */
const CLIPBOARD = storePart("file clipboard", () => ({ value: null as FileClipboardValue | null, listeners: new Set<() => void>() }));

function clipboardOf(store: PageStore) {
  return partOf(store, CLIPBOARD);
}

export const FileClipboard = {
  get: (store: PageStore) => clipboardOf(store).value,
  set(store: PageStore, value: FileClipboardValue | null) {
    const c = clipboardOf(store);
    c.value = value;
    for (const l of [...c.listeners]) l();
  },
  subscribe(store: PageStore, listener: () => void) {
    const c = clipboardOf(store);
    c.listeners.add(listener);
    return () => void c.listeners.delete(listener);
  },
};

/** The paths left in a cut clipboard after `moved` went elsewhere (the moved paths and all under them). */
export function withoutMoved(paths: readonly string[], moved: readonly string[]): string[] {
  return paths.filter((p) => !moved.some((m) => p === m || p.startsWith(m + "/")));
}

/** A drop is valid from the same source when no dragged path is the row, the destination or above it. */
export function dropAllowed(dragged: readonly string[], rowPath: string, destination: string): boolean {
  return dragged.every((p) => p !== rowPath && p !== destination && !destination.startsWith(p + "/"));
}

/** One notice text for the failures of an operation over several paths. */
export function failureSummary(failures: ReadonlyArray<{ path: string; error: CoreError }>): { message: string; id?: string; list: boolean } {
  const ids = new Set(failures.map((f) => f.error.id));
  const id = ids.size === 1 ? failures[0].error.id : undefined;
  if (failures.length === 1) {
    const f = failures[0];
    const named = f.error.message.includes(f.path) ? f.error.message : f.path + ": " + f.error.message;
    return { message: "1개 실패: " + named, id, list: false };
  }
  const messages = new Set(failures.map((f) => f.error.message));
  const message = failures.length + "개 실패" + (messages.size === 1 ? ": " + failures[0].error.message : "");
  return { message, id, list: true };
}

/** The places of the PC a folder dialog drawn by the page offers (its known folders and drives, then their
 *  folders), for one open question of the core: nothing but listing. */
export function folderDialogSource(store: PageStore, requestId: string): FileSource {
  return {
    kind: "files",
    identity: "dialog:" + requestId,
    rootPath: "",
    async list(dir) {
      return entriesOf((await store.call({ op: "files.dialog_list", request_id: requestId, dir })).entries);
    },
    actions: {},
    capabilities: capabilitiesOf({}),
    editorAddress: () => null,
    matchesEvent: () => false,
  };
}
