import { act, type ReactNode } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import type { CoreError } from "../../runtime/errors";
import { FileTree } from "./FileTree";
import { closeContextMenu, contextMenuState } from "../../widgets/Menu";
import { collectionFileSource, dropAllowed, failureSummary, folderFileSource, withoutMoved } from "./fileSource";
import { openingApps, sizeText, validFolderPath } from "./FolderBlock";
import { type RawBlock } from "../block";
import type { AppDefinition } from "../../runtime/types";
import { eventually } from "../../testing/eventually";
import { fakeStore, windowSnapshot } from "../../testing/fakeStore";
import { mount, mountBlock, settle } from "../../testing/mount";

const err = (id: string, message: string, code: CoreError["code"] = "io"): CoreError => ({ id, code, message, details: [] });

/** A core over a small in-memory folder that answers the file requests, for window "w" with the given grants. */
async function folderStore(files: Record<string, string | null>, grants: unknown[] = []) {
  const fail = new Map<string, CoreError>();
  let window: Record<string, unknown> = { rect: { x: 0, y: 0, width: 1, height: 1 } };
  const snapshot = () => windowSnapshot({ window, grants });
  const entriesOf = (dir: string) =>
    Object.keys(files)
      .filter((p) => (dir === "" ? !p.includes("/") : p.startsWith(dir + "/") && !p.slice(dir.length + 1).includes("/")))
      .map((p) => ({ name: p.slice(p.lastIndexOf("/") + 1), path: p, kind: files[p] === null ? "dir" : "file", size: (files[p] ?? "").length, modified: "" }));
  const core = await fakeStore({
    snapshot: snapshot(),
    answers: {
      "files.list": (r) => ({ entries: entriesOf(String(r.dir)) }),
      "files.write": (r) => {
        if (fail.has(String(r.path))) return fail.get(String(r.path));
        files[String(r.path)] = String(r.text);
        return { path: r.path, revision: "1" };
      },
      "files.rename": (r) => {
        const from = String(r.path);
        const to = (from.includes("/") ? from.slice(0, from.lastIndexOf("/") + 1) : "") + String(r.name);
        files[to] = files[from];
        delete files[from];
        return { from, to };
      },
      "files.remove": (r) => ({
        results: (r.paths as string[]).map((p) => {
          const e = fail.get(p);
          if (e) return { path: p, error: e };
          delete files[p];
          return { path: p, ok: { from: p } };
        }),
      }),
    },
  });
  return Object.assign(core, {
    requests: core.calls,
    fail,
    files,
    /** Changes the one window of the snapshot. */
    setWindow(patch: Record<string, unknown>) {
      window = { ...window, ...patch };
      core.publish(snapshot());
    },
  });
}

let host: HTMLElement;
let render: (node: ReactNode) => void;
beforeEach(() => {
  // the page's style sheet sets the tree's row height
  document.documentElement.style.setProperty("--qv-control-height", "32px");
  ({ host, render } = mount());
});

/** Settles until the element shows (a busy machine may need more than one round of replies). */
async function shows(selector: string): Promise<Element> {
  if (!(await eventually(() => !!host.querySelector(selector), { turn: settle }))) throw new Error("not shown: " + selector);
  return host.querySelector(selector)!;
}

function rowNames(): string[] {
  return [...host.querySelectorAll("[role=treeitem] .qv-tree-name")].map((n) => n.textContent ?? "");
}

function key(target: Element, k: string, extra: Partial<KeyboardEventInit> = {}) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra }));
  });
}

describe("file tree", () => {
  it("lists lazily, filters by extension without case and creates a file with the first extension", async () => {
    const f = await folderStore({ "a.md": "x", "b.TXT": "y", "c.png": "z", docs: null, "docs/inner.md": "" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    let opened: string | null = null;
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" extensions={["md", "txt"]} actionsEnabled onOpenFile={(e) => (opened = e.path)} />);
    await settle();
    expect(rowNames()).toEqual(["a.md", "b.TXT", "docs"]);
    expect(f.requests.filter((r) => r.op === "files.list").map((r) => r.dir)).toEqual([""]);
    act(() => (host.querySelector('[data-folder-path="docs"]') as HTMLElement).click());
    await settle();
    expect(rowNames()).toEqual(["a.md", "b.TXT", "docs", "inner.md"]);

    act(() => (host.querySelector('button[aria-label="새 파일"]') as HTMLElement).click());
    await settle();
    const input = host.querySelector('input[aria-label="새 파일 이름"]') as HTMLInputElement;
    expect(input.value).toBe("새 파일.md");
    input.value = "메모";
    key(input, "Enter");
    await settle();
    expect(f.files["메모.md"]).toBe("");
    expect(opened).toBe("메모.md");
  });

  it("an older tree creates a file in the selected file's folder with its create button, and keeps the row on a failure", async () => {
    const f = await folderStore({ "a.md": "x", docs: null, "docs/inner.md": "" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    const selected: string[] = [];
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" extensions={["md"]} selectedPath="docs/inner.md" onSelect={(path) => void selected.push(path)} legacyCreate />);
    await settle();
    // no other file actions on such a tree
    expect(host.querySelector('button[aria-label="새 폴더"]')).toBeNull();
    act(() => (host.querySelector('button[aria-label="새 파일"]') as HTMLElement).click());
    const input = (await shows('input[aria-label="새 파일 이름"]')) as HTMLInputElement;
    // the folder of the selected file is opened and the row stands in it, before its entries
    expect(rowNames()).toEqual(["a.md", "docs", "inner.md"]);
    const rows = [...host.querySelectorAll(".qv-tree-virtual-row")].sort((a, b) => Number(a.getAttribute("data-index")) - Number(b.getAttribute("data-index")));
    expect(rows.indexOf(input.closest(".qv-tree-virtual-row")!)).toBe(rows.indexOf(host.querySelector('[data-file-path="docs/inner.md"]')!.closest(".qv-tree-virtual-row")!) - 1);

    // a name without an allowed extension gets the first one; a failed write keeps the row, the error and the name
    f.fail.set("docs/메모.txt.md", err("FILE_WRITE_FAILED", "쓰지 못했습니다"));
    input.value = " 메모.txt ";
    key(input, "Enter");
    await shows(".qv-inline-error, [role=alert]");
    const again = host.querySelector('input[aria-label="새 파일 이름"]') as HTMLInputElement;
    expect(again.value).toBe(" 메모.txt ");
    expect(host.textContent).toContain("쓰지 못했습니다");
    expect(selected).toEqual([]);

    f.fail.clear();
    key(again, "Enter");
    await shows('[data-file-path="docs/메모.txt.md"]');
    await eventually(() => selected.length > 0, { turn: settle });
    expect(f.files["docs/메모.txt.md"]).toBe("");
    expect(selected).toEqual(["docs/메모.txt.md"]);
    expect(host.querySelector('input[aria-label="새 파일 이름"]')).toBeNull();
    expect(rowNames()).toContain("메모.txt.md");

    // a new row opened at once stays open: the new file's row taking the focus late does not close it
    act(() => (host.querySelector('button[aria-label="새 파일"]') as HTMLElement).click());
    const empty = await shows('input[aria-label="새 파일 이름"]');
    (empty as HTMLInputElement).focus();
    await act(async () => new Promise((r) => setTimeout(r, 1200)));
    expect(host.querySelector('input[aria-label="새 파일 이름"]')).toBe(empty);

    // an empty name closes the row without writing
    const writes = f.requests.filter((r) => r.op === "files.write").length;
    key(empty, "Enter");
    await settle();
    expect(host.querySelector('input[aria-label="새 파일 이름"]')).toBeNull();
    expect(f.requests.filter((r) => r.op === "files.write").length).toBe(writes);
    // it waits over a second on purpose: a busy machine needs more than the default time for it
  }, 20_000);

  it("refuses a rename to an extension that is not allowed and keeps the typed name", async () => {
    const f = await folderStore({ "a.md": "x" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" extensions={["md"]} actionsEnabled />);
    await settle();
    const row = host.querySelector('[data-file-path="a.md"]')!;
    key(row, "F2");
    await settle();
    const input = host.querySelector('input[aria-label="이름 바꾸기"]') as HTMLInputElement;
    input.value = "a.exe";
    key(input, "Enter");
    await settle();
    expect(host.querySelector(".qv-inline-error")?.textContent).toContain("허용되는 확장자 (.md)");
    expect((host.querySelector('input[aria-label="이름 바꾸기"]') as HTMLInputElement).value).toBe("a.exe");
    expect(f.requests.some((r) => r.op === "files.rename")).toBe(false);
  });

  it("a selected file deleted elsewhere clears the selection; a moved folder keeps its expansion", async () => {
    const f = await folderStore({ notes: null, "notes/a.md": "" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    const moved: Array<string | null> = [];
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" selectedPath="notes/a.md" onSelectedMoved={(p) => moved.push(p)} actionsEnabled />);
    await settle();
    act(() => (host.querySelector('[data-folder-path="notes"]') as HTMLElement).click());
    await settle();
    f.files["archive"] = null;
    f.files["archive/notes"] = null;
    f.files["archive/notes/a.md"] = "";
    delete f.files["notes"];
    delete f.files["notes/a.md"];
    act(() => f.emit({ event: "files.changed", root: "/root", changes: [{ from: "notes", to: "archive/notes" }] }));
    await settle();
    expect(moved).toEqual(["archive/notes/a.md"]);
    act(() => f.emit({ event: "files.changed", root: "/elsewhere", changes: [{ from: "x" }] }));
    act(() => f.emit({ event: "files.changed", root: "/root", changes: [{ from: "notes/a.md" }] }));
    await settle();
    expect(moved).toEqual(["archive/notes/a.md", null]);
  });
});

describe("a folder renamed or moved elsewhere", () => {  const settle = () => act(async () => new Promise((r) => setTimeout(r, 5)));

  it("stays open while expanded under its new name and its rows choose the new paths", async () => {
    const f = await folderStore({ notes: null, "notes/a.md": "", "notes/deep": null, "notes/deep/b.md": "" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    const chosen: string[] = [];
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" onSelect={(path) => void chosen.push(path)} actionsEnabled />);
    await settle();
    act(() => (host.querySelector('[data-folder-path="notes"]') as HTMLElement).click());
    await settle();
    act(() => (host.querySelector('[data-folder-path="notes/deep"]') as HTMLElement).click());
    await settle();
    for (const [from, to] of [["notes", "memo"], ["notes/a.md", "memo/a.md"], ["notes/deep", "memo/deep"], ["notes/deep/b.md", "memo/deep/b.md"]]) {
      f.files[to] = f.files[from];
      delete f.files[from];
    }
    act(() => f.emit({ event: "files.changed", root: "/root", changes: [{ from: "notes", to: "memo" }] }));
    await settle();
    expect(host.querySelector('[data-folder-path="memo/deep"]')).not.toBeNull();
    expect([...host.querySelectorAll<HTMLElement>("[data-file-path]")].map((el) => el.dataset.filePath)).toEqual(["memo/a.md", "memo/deep/b.md"]);
    for (const path of ["memo/a.md", "memo/deep/b.md"]) {
      act(() => (host.querySelector(`[data-file-path="${path}"]`) as HTMLElement).click());
      await settle();
    }
    expect(chosen).toEqual(["memo/a.md", "memo/deep/b.md"]);
  });

  it("lists a folder again when it is opened under its new name after changing while closed", async () => {
    const f = await folderStore({ notes: null, "notes/a.md": "" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" actionsEnabled />);
    await settle();
    const folder = (path: string) => host.querySelector(`[data-folder-path="${path}"]`) as HTMLElement;
    // opened once and closed again: its listing is kept
    act(() => folder("notes").click());
    await settle();
    act(() => folder("notes").click());
    await settle();
    f.files["notes/b.md"] = "";
    act(() => f.emit({ event: "files.changed", root: "/root", changes: [{ to: "notes/b.md" }] }));
    await settle();
    for (const [from, to] of [["notes", "memo"], ["notes/a.md", "memo/a.md"], ["notes/b.md", "memo/b.md"]]) {
      f.files[to] = f.files[from];
      delete f.files[from];
    }
    act(() => f.emit({ event: "files.changed", root: "/root", changes: [{ from: "notes", to: "memo" }] }));
    await settle();
    act(() => folder("memo").click());
    await settle();
    expect([...host.querySelectorAll<HTMLElement>("[data-file-path]")].map((el) => el.dataset.filePath)).toEqual(["memo/a.md", "memo/b.md"]);
  });
});

describe("file operations", () => {
  it("sums up failures of several paths", () => {
    expect(failureSummary([{ path: "a", error: err("X", "잠겨 있습니다") }])).toEqual({ message: "1개 실패: a: 잠겨 있습니다", id: "X", list: false });
    expect(failureSummary([{ path: "a", error: err("X", "a 파일이 잠겨 있습니다") }]).message).toBe("1개 실패: a 파일이 잠겨 있습니다");
    expect(failureSummary([{ path: "a", error: err("X", "하나") }, { path: "b", error: err("Y", "둘") }])).toEqual({ message: "2개 실패", id: undefined, list: true });
    expect(failureSummary([{ path: "a", error: err("X", "같음") }, { path: "b", error: err("X", "같음") }]).message).toBe("2개 실패: 같음");
  });

  it("refuses drops onto the dragged folder or below it, and cleans a cut clipboard after a move", () => {
    expect(dropAllowed(["a"], "a", "a")).toBe(false);
    expect(dropAllowed(["a"], "a/b", "a/b")).toBe(false);
    expect(dropAllowed(["a"], "ab", "ab")).toBe(true);
    expect(dropAllowed(["x/f.md"], "y", "y")).toBe(true);
    expect(withoutMoved(["a", "a/b", "ab", "c"], ["a"])).toEqual(["ab", "c"]);
  });

  it("checks reply forms and lists a collection flat", async () => {
    // the reply of another operation is not a listing
    const { store: broken } = await fakeStore({ fallback: { op: "files.read", path: "a.md", text: "", revision: "1" } });
    const bad = folderFileSource({ store: broken, windowId: "w", permission: "p", appId: "a", rootPath: "/r", writable: false, scope: "folder", readOnly: false });
    await expect(bad.list("")).rejects.toMatchObject({ id: "SHELL_FILE_LIST_REPLY_INVALID" });
    expect(bad.capabilities.createFile).toBe(false);
    const { store } = await fakeStore({ answers: { "storage.list": { result: { bucket_id: "b1", items: [{ doc: "notes/one.md", byte_size: 3, updated_at: "2026-01-01T00:00:00Z", revision: "r1" }, { doc: "two.md", byte_size: 0, updated_at: "", revision: "" }] } } } });
    const c = collectionFileSource({ store, windowId: "w", entry: "notes", appId: "a", prefix: "notes", markdown: true, readOnly: false });
    const listed = await c.list("");
    expect(listed.map((e) => [e.name, e.ext, e.revision])).toEqual([
      ["one.md", "md", "r1"],
      ["two.md", "md", ""],
    ]);
    expect(await c.list("notes")).toEqual([]);
    const results = await c.actions.permanentDelete!(["notes/one.md", "two.md"]);
    expect(results[1].error?.id).toBe("SHELL_FILE_STORAGE_REMOVE_REVISION_MISSING");
    await expect(c.actions.rename!({ ...listed[1], revision: undefined }, "x.md")).rejects.toMatchObject({ id: "SHELL_FILE_STORAGE_RENAME_REVISION_MISSING" });
    expect(c.matchesEvent({ event: "storage.update", window_id: "w", update: { kind: "changed", changed: { bucket_id: "b1", item: { entry_id: "notes", key: "notes", kind: "json", revision: "r2", exists: true } } } })).toBe(true);
    expect(c.matchesEvent({ event: "storage.update", window_id: "w", update: { kind: "changed", changed: { bucket_id: "b2", item: { entry_id: "notes", key: "notes", kind: "json", revision: "r2", exists: true } } } })).toBe(false);
  });
});

describe("explorer", () => {
  it("accepts only clean relative folder paths", () => {
    for (const ok of ["", "a", "a/b", "드라이브/사진"]) expect(validFolderPath(ok), ok).toBe(true);
    for (const bad of ["/a", "a/", "a//b", "a/../b", ".", "a\\b", "c:/x", "a\0b", 3]) expect(validFolderPath(bad), String(bad)).toBe(false);
  });

  it("writes sizes the way people read them", () => {
    expect([512, 1536, 10240, 1048576 * 5.25, 1024 ** 4].map(sizeText)).toEqual(["512 B", "1.5 KB", "10 KB", "5.3 MB", "1,024 GB"]);
  });

  it("offers the apps that open an extension in Korean order", () => {
    const apps = [
      { id: "z", name: "편집기", extensions: ["MD"] },
      { id: "b", name: "노트", extensions: ["md", "txt"] },
      { id: "c", name: "보기", extensions: ["png"] },
    ];
    expect(openingApps(apps, "md").map((a) => a.id)).toEqual(["b", "z"]);
    expect(openingApps(apps, "")).toEqual([]);
  });
});

describe("folder block", () => {
  it("sleeps while its window is not shown", async () => {
    const f = await folderStore({ "a.md": "x" });
    f.setWindow({ minimized: true });
    const ui: RawBlock = { type: "folder", root: { permission: "docs" } };
    const definition = { permissions: [{ module: "files", id: "docs", access: "read", label: "문서" }] } as unknown as AppDefinition;
    ({ host } = await mountBlock(ui, { store: f, definition }));
    await settle();
    const dormant = (op: string) => f.requests.filter((r) => r.op === op).map((r) => (r as unknown as { dormant: string[] }).dormant);
    expect(dormant("data.attach")).toEqual([["/ui"]]);
    act(() => f.setWindow({ minimized: false }));
    await settle();
    act(() => f.setWindow({ desktop_id: "other" }));
    await settle();
    expect(dormant("data.dormant")).toEqual([[], ["/ui"]]);
  });

  it("draws a tree with a folder root as that folder's files under its own kind, and writes a chosen file's path to its state key", async () => {
    const grants = [{ window_id: "w", permission: "docs", root_path: "/root", root_name: "root" }];
    // [name, access of the permission, whether a file can be created]
    const cases: Array<[string, string, boolean]> = [
      ["a folder it may write", "readwrite", true],
      ["a folder it may only read", "read", false],
    ];
    for (const [name, access, creates] of cases) {
      const f = await folderStore({ "a.md": "x", "b.txt": "y", docs: null }, grants);
      const ui: RawBlock = { type: "tree", root: { permission: "docs" }, extensions: ["md"], on_select: { set_state: "file" } };
      const definition = { permissions: [{ module: "files", id: "docs", access, label: "문서" }] } as unknown as AppDefinition;
      const mounted = await mountBlock(ui, { store: f, definition });
      host = mounted.host;
      await shows("[role=treeitem]");
      const block = host.querySelector('[data-qv-block="/ui"]')!;
      expect(block.getAttribute("data-qv-block-type"), name).toBe("tree");
      expect(host.querySelector(".qv-unknown-block"), name).toBeNull();
      expect(rowNames(), name).toEqual(["a.md", "docs"]);
      expect(!!host.querySelector('button[aria-label="새 파일"]'), name).toBe(creates);
      // the tree offers no file actions beyond creating: no folder, and no menu of a file's own
      expect(host.querySelector('button[aria-label="새 폴더"]'), name).toBeNull();
      act(() => (host.querySelector('[data-file-path="a.md"]') as HTMLElement).click());
      await settle();
      expect(f.requests.filter((r) => r.op === "window.patch_state").map((r) => r.patch), name).toEqual([{ file: "a.md" }]);
      // the path is written by the page itself: no action of the block runs in the core
      expect(f.requests.filter((r) => r.op === "data.act"), name).toEqual([]);
      mounted.unmount?.();
    }
  });
});

/** A core over one storage collection of documents, with a link state that can change. */
async function collectionStore(docs: string[]) {
  const snapshot = (link: unknown) => windowSnapshot({ link, window: { rect: { x: 0, y: 0, width: 1, height: 1 } } });
  const list = () => ({ result: { bucket_id: "b", items: docs.map((doc) => ({ doc, byte_size: 0, updated_at: "", revision: "1" })) } });
  const core = await fakeStore({ snapshot: snapshot({ state: "connected", mode: "remote", server_url: "http://127.0.0.1:9" }), answers: { "storage.list": list } });
  const source = collectionFileSource({ store: core.store, windowId: "w", entry: "notes", appId: "a", prefix: "notes", markdown: true, readOnly: false });
  return { store: core.store, requests: core.calls, setLink: (link: Record<string, unknown>) => core.publish(snapshot(link)), source, lists: () => core.callsOf("storage.list").length };
}

describe("file tree rows", () => {
  it("names each row for comments by the permission and its path, with its place among its siblings", async () => {
    const f = await folderStore({ "a.md": "x", docs: null, "docs/inner.md": "" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" permission="docs" actionsEnabled />);
    await shows('[data-folder-path="docs"]');
    act(() => (host.querySelector('[data-folder-path="docs"]') as HTMLElement).click());
    await shows('[data-file-path="docs/inner.md"]');
    const cases: Array<[string, string[], string, string, string]> = [
      ["a.md", ["docs", "a.md"], "1", "2", "1"],
      ["docs", ["docs", "docs"], "2", "2", "1"],
      ["docs/inner.md", ["docs", "docs/inner.md"], "1", "1", "2"],
    ];
    for (const [id, commentKey, pos, size, level] of cases) {
      const row = host.querySelector(`[data-tree-row="${id}"]`)!;
      expect(JSON.parse(row.getAttribute("data-qv-comment-key")!), id).toEqual(commentKey);
      const item = row.querySelector("[role=treeitem]")!;
      expect([item.getAttribute("aria-posinset"), item.getAttribute("aria-setsize"), item.getAttribute("aria-level")], id).toEqual([pos, size, level]);
    }
  });

  it("holds the header's create button back while a collection is empty and offers creating in the tree instead", async () => {
    for (const [docs, header] of [
      [[], false],
      [["one.md"], true],
    ] as const) {
      const c = await collectionStore([...docs]);
      render(<FileTree key={docs.length} store={c.store} windowId="w" source={c.source} label="노트" rootName="노트" actionsEnabled />);
      await shows("[role=tree]");
      expect(!!host.querySelector('.qv-file-tree-header button[aria-label="새 문서"]'), "header " + docs.length).toBe(header);
      expect(!!host.querySelector(".qv-tree-end-action"), "end action " + docs.length).toBe(!header);
      expect(host.querySelector(".qv-tree-placeholder")?.textContent ?? null, "placeholder " + docs.length).toBe(header ? null : "비어 있음");
    }
  });

  it("lists a collection again when the link goes to another server, not on other snapshot changes", async () => {
    const c = await collectionStore(["one.md"]);
    render(<FileTree store={c.store} windowId="w" source={c.source} label="노트" rootName="노트" actionsEnabled />);
    await shows('[data-file-path="one.md"]');
    expect(c.lists()).toBe(1);
    const steps: Array<[Record<string, unknown>, number]> = [
      [{ state: "connected", mode: "remote", server_url: "http://127.0.0.1:9" }, 1],
      [{ state: "offline", mode: "remote", server_url: "http://127.0.0.1:9" }, 1],
      [{ state: "connected", mode: "remote", server_url: "http://127.0.0.1:10" }, 2],
      [{ state: "connected", mode: "embedded" }, 3],
    ];
    for (const [link, lists] of steps) {
      act(() => c.setLink(link));
      await settle();
      expect(c.lists(), JSON.stringify(link)).toBe(lists);
    }
  });

  it("folds its split pane from its header and gives focus to the button that takes the pressed one's place", async () => {
    const f = await folderStore({ "a.md": "x" }, [{ window_id: "w", permission: "docs", root_path: "/root", root_name: "root" }]);
    const ui: RawBlock = { type: "split", children: [{ type: "folder", root: { permission: "docs" } }, { type: "text", text: "옆" }] };
    const definition = { permissions: [{ module: "files", id: "docs", access: "read", label: "문서" }] } as unknown as AppDefinition;
    ({ host } = await mountBlock(ui, { store: f, definition }));
    const fold = (await shows('.qv-file-tree-collapse button[aria-label="목록 접기"]')) as HTMLElement;
    act(() => fold.click());
    const unfold = (await shows('.qv-file-tree-expand button[aria-label="목록 펼치기"]')) as HTMLElement;
    expect(host.querySelector("[role=tree]")).toBeNull();
    await eventually(() => document.activeElement === unfold, { turn: settle });
    expect(document.activeElement).toBe(unfold);
    act(() => unfold.click());
    const again = await shows('.qv-file-tree-collapse button[aria-label="목록 접기"]');
    await eventually(() => document.activeElement === again, { turn: settle });
    expect(document.activeElement).toBe(again);
  });
});

describe("file tree menu", () => {
  it("offers what the source offers, in order, and marks the row whose menu is open while it is", async () => {
    const f = await folderStore({ "a.md": "x", docs: null });
    const c = await collectionStore(["one.md"]);
    const cases = [
      {
        name: "a file of a folder",
        tree: () => <FileTree store={f.store} windowId="w" source={folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false })} label="문서" rootName="root" actionsEnabled />,
        row: "a.md",
        ids: ["open", "new-file", "new-folder", "separator-top", "rename", "trash", "permanent", "separator-clipboard", "cut", "copy", "duplicate", "separator-path", "absolute-path", "relative-path", "reveal", "refresh-separator", "refresh", "properties"],
        labels: { open: "열기", permanent: "영구 삭제", "new-file": "새 파일" },
      },
      {
        name: "a folder of a read-only folder",
        tree: () => <FileTree store={f.store} windowId="w" source={folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: false, scope: "folder", readOnly: false })} label="문서" rootName="root" actionsEnabled />,
        row: "docs",
        ids: ["open", "separator-path", "absolute-path", "relative-path", "reveal", "refresh-separator", "refresh", "properties"],
        labels: { open: "펼치기" },
      },
      {
        name: "a document of a collection",
        tree: () => <FileTree store={c.store} windowId="w" source={c.source} label="노트" rootName="노트" actionsEnabled />,
        row: "doc:one.md",
        ids: ["open", "new-file", "separator-top", "rename", "permanent", "refresh-separator", "refresh", "properties"],
        labels: { "new-file": "새 문서", permanent: "영구 삭제" },
      },
    ];
    for (const k of cases) {
      render(<k.tree key={k.name} />);
      const item = (await shows(`[data-tree-id="${k.row}"]`)) as HTMLElement;
      act(() => void item.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 5 })));
      const entries = contextMenuState()?.entries ?? [];
      expect(entries.map((e) => e.id), k.name).toEqual(k.ids);
      for (const [id, label] of Object.entries(k.labels)) expect(entries.find((e) => e.id === id)?.label, k.name + " " + id).toBe(label);
      expect(host.querySelector(`[data-tree-id="${k.row}"]`)!.hasAttribute("data-menu-target"), k.name).toBe(true);
      act(() => closeContextMenu());
      expect(host.querySelector("[data-menu-target]"), k.name).toBeNull();
    }
  });
});

describe("file tree deleting", () => {
  const click = (el: Element, init: MouseEventInit = {}) => act(() => void el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ...init })));
  const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text) ?? null;

  it("reports failures per path and offers deleting for good where there is no recycle bin", async () => {
    const cases = [
      {
        name: "one file without a recycle bin",
        files: { "a.md": "", "b.md": "" } as Record<string, string>,
        fail: { "a.md": err("FILE_TRASH_UNAVAILABLE", "휴지통을 쓸 수 없습니다", "trash_unavailable" as CoreError["code"]) },
        pick: ["a.md"],
        notice: "휴지통을 쓸 수 없습니다",
        permanent: true,
        list: [] as string[],
      },
      {
        name: "three files of which two fail differently",
        files: { "a.md": "", "b.md": "", "c.md": "" },
        fail: { "a.md": err("FILE_BUSY", "쓰는 중입니다"), "c.md": err("FILE_LOCKED", "잠겨 있습니다") },
        pick: ["a.md", "b.md", "c.md"],
        notice: "2개 실패",
        permanent: false,
        list: ["a.md: 쓰는 중입니다 FILE_BUSY", "c.md: 잠겨 있습니다 FILE_LOCKED"],
      },
    ];
    for (const k of cases) {
      const f = await folderStore({ ...k.files });
      for (const [path, e] of Object.entries(k.fail)) f.fail.set(path, e);
      const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
      render(<FileTree key={k.name} store={f.store} windowId="w" source={source} label="문서" rootName="root" actionsEnabled />);
      await shows(`[data-tree-id="${k.pick[0]}"]`);
      k.pick.forEach((p, i) => click(host.querySelector(`[data-tree-id="${p}"]`)!, { ctrlKey: i > 0 }));
      key(host.querySelector(`[data-tree-id="${k.pick[0]}"]`)!, "Delete");
      const confirm = button("휴지통으로 이동");
      expect(confirm, k.name).not.toBeNull();
      expect(document.querySelector("[role=dialog]")?.textContent, k.name).toContain(k.pick.length > 1 ? k.pick.length + "개 항목" : k.pick[0]);
      click(confirm!);
      const notice = await shows(".qv-file-tree-notice");
      expect(notice.textContent, k.name).toContain(k.notice);
      expect(!!button("영구 삭제"), k.name).toBe(k.permanent);
      if (k.list.length) {
        const details = notice.querySelector(".qv-notice-expansion") as HTMLElement;
        expect(details.hidden, k.name).toBe(true);
        click(button("펼치기")!);
        expect([...notice.querySelectorAll(".qv-file-tree-failures li")].map((li) => li.textContent?.replace(/\s+/g, " ").trim()), k.name).toEqual(k.list);
      }
      if (k.permanent) {
        click(button("영구 삭제")!);
        expect(document.querySelector("[role=dialog]")?.textContent, k.name).toContain("되돌릴 수 없습니다.");
        click([...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent === "취소")!);
      }
    }
  });

  it("moves the focus to the next surviving row after deleting the focused one", async () => {
    const f = await folderStore({ "a.md": "", "b.md": "", "c.md": "" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" actionsEnabled />);
    const b = (await shows('[data-tree-id="b.md"]')) as HTMLElement;
    click(b);
    act(() => b.focus());
    key(b, "Delete");
    click(button("휴지통으로 이동")!);
    await eventually(() => !host.querySelector('[data-tree-id="b.md"]') && document.activeElement === host.querySelector('[data-tree-id="c.md"]'), { turn: settle });
    expect(document.activeElement).toBe(host.querySelector('[data-tree-id="c.md"]'));
    expect(f.files["b.md"]).toBeUndefined();
  });
});

describe("file tree root", () => {
  it("fills the body with a failed root listing and moves the focus into the list once trying again succeeds", async () => {
    const f = await folderStore({ "a.md": "" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    let fail = true;
    const flaky = { ...source, list: (dir: string) => (fail ? Promise.reject(err("FILE_LIST_FAILED", "목록을 읽지 못했습니다")) : source.list(dir)) };
    render(<FileTree store={f.store} windowId="w" source={flaky} label="문서" rootName="root" actionsEnabled />);
    const failed = await shows(".qv-file-tree-root-error");
    expect(failed.textContent).toContain("목록을 읽지 못했습니다");
    expect(host.querySelector("[role=tree]")).toBeNull();
    fail = false;
    act(() => [...failed.querySelectorAll("button")].find((b) => b.textContent === "다시 시도")!.click());
    await shows('[data-tree-id="a.md"]');
    await eventually(() => document.activeElement === host.querySelector('[data-tree-id="a.md"]'), { turn: settle });
    expect(document.activeElement).toBe(host.querySelector('[data-tree-id="a.md"]'));
  });
});

describe("file tree while hidden", () => {
  it("sends no listing for changes while its window is hidden, and lists every open folder once when it is shown", async () => {
    const f = await folderStore({ "a.md": "", notes: null, "notes/b.md": "", other: null });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" actionsEnabled />);
    await shows('[data-folder-path="notes"]');
    act(() => (host.querySelector('[data-folder-path="notes"]') as HTMLElement).click());
    await shows('[data-file-path="notes/b.md"]');
    const lists = () => f.requests.filter((r) => r.op === "files.list").map((r) => r.dir);
    const before = lists().length;
    act(() => f.setWindow({ minimized: true }));
    await settle();
    f.files["notes/c.md"] = "";
    f.files["other/d.md"] = "";
    act(() => f.emit({ event: "files.changed", root: "/root", changes: [{ to: "notes/c.md" }, { to: "other/d.md" }] }));
    await settle();
    expect(lists().slice(before)).toEqual([]);
    act(() => f.setWindow({ minimized: false }));
    await shows('[data-file-path="notes/c.md"]');
    await settle();
    expect(lists().slice(before).sort()).toEqual(["", "notes"]);
    // the closed folder changed too: it is listed when it is opened
    act(() => (host.querySelector('[data-folder-path="other"]') as HTMLElement).click());
    await shows('[data-file-path="other/d.md"]');
  });
});

describe("file tree properties", () => {
  it("lists an entry's properties with its modification time in the Korean date and time form of the page", async () => {
    const f = await folderStore({ "a.md": "12345" });
    f.answer("files.list", { entries: [{ name: "a.md", path: "a.md", kind: "file", size: 12345, modified: "2026-03-04T05:06:00Z" }] });
    const { store } = f;
    const source = folderFileSource({ store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: false, scope: "folder", readOnly: false });
    render(<FileTree store={store} windowId="w" source={source} label="문서" rootName="root" actionsEnabled />);
    const item = (await shows('[data-tree-id="a.md"]')) as HTMLElement;
    act(() => void item.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    act(() => contextMenuState()!.entries.find((e) => e.id === "properties")!.onSelect!());
    const dialog = await shows("[role=dialog] .qv-properties");
    const rows = [...dialog.querySelectorAll("dt")].map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]);
    expect(rows).toEqual([
      ["이름", "a.md"],
      ["종류", "MD 파일"],
      ["크기", (12345).toLocaleString("ko-KR") + "바이트"],
      ["수정 시각", new Intl.DateTimeFormat("ko-KR", { dateStyle: "short", timeStyle: "short" }).format(new Date("2026-03-04T05:06:00Z"))],
    ]);
    act(() => closeContextMenu());
  });
});

describe("file tree renaming", () => {
  it("selects the name before its extension when a file or a folder is renamed, and the whole name of a new folder", async () => {
    const f = await folderStore({ "memo.md": "", "old.notes": null });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    render(<FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" actionsEnabled />);
    const cases: Array<[string, string, string, string]> = [
      ["memo.md", "F2", "이름 바꾸기", "memo"],
      ["old.notes", "F2", "이름 바꾸기", "old"],
      ["old.notes", "N", "새 폴더 이름", "새 폴더"],
    ];
    for (const [row, k, label, selected] of cases) {
      const item = (await shows(`[data-tree-id="${row}"]`)) as HTMLElement;
      key(item, k, k === "N" ? { ctrlKey: true, shiftKey: true } : {});
      const input = (await shows(`input[aria-label="${label}"]`)) as HTMLInputElement;
      await eventually(() => document.activeElement === input, { turn: settle, ms: 3000 });
      expect(input.value.slice(input.selectionStart ?? 0, input.selectionEnd ?? 0), row + " " + label).toBe(selected);
      key(input, "Escape");
      await eventually(() => !host.querySelector(`input[aria-label="${label}"]`), { turn: settle, ms: 3000 });
    }
  });
});

describe("file tree chosen rows", () => {
  const click = (el: Element, init: MouseEventInit = {}) => act(() => void el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ...init })));
  const chosen = () => [...host.querySelectorAll('[role="treeitem"][aria-selected="true"]')].map((r) => r.getAttribute("data-tree-id"));

  it("keep the rows chosen with a click when that click's path comes back as the window's, and follow another path", async () => {
    const f = await folderStore({ "a.md": "", "b.md": "", "c.md": "" });
    const source = folderFileSource({ store: f.store, windowId: "w", permission: "docs", appId: "a", rootPath: "/root", writable: true, scope: "folder", readOnly: false });
    const tree = (selectedPath: string | null) => <FileTree store={f.store} windowId="w" source={source} label="문서" rootName="root" actionsEnabled selectedPath={selectedPath} onSelect={() => {}} />;
    render(tree(null));
    await shows('[data-tree-id="a.md"]');
    click(host.querySelector('[data-tree-id="a.md"]')!);
    click(host.querySelector('[data-tree-id="b.md"]')!, { ctrlKey: true });
    expect(chosen()).toEqual(["a.md", "b.md"]);
    // the first click's path reaches the window after the Ctrl-click
    render(tree("a.md"));
    expect(chosen()).toEqual(["a.md", "b.md"]);
    // a path chosen elsewhere replaces the chosen rows, and none clears them
    render(tree("c.md"));
    expect(chosen()).toEqual(["c.md"]);
    render(tree(null));
    expect(chosen()).toEqual([]);
  });
});
