import { act } from "react";
import { expect, it } from "vitest";
import { fakeStore as scriptedCore } from "../testing/fakeStore";
import { mount as draw } from "../testing/mount";
import { useFileText, type FileTextSource, type FileTextState } from "./fileText";
import type { LooseRequest } from "./types";

// A core whose file reads are answered by the test, in any order.
async function fakeStore() {
  const reads: Array<{ path: unknown; answer: (text: string) => void; fail: () => void }> = [];
  const read = (request: LooseRequest) =>
    new Promise((resolve, reject) => {
      reads.push({
        path: request.path,
        answer: (text) => resolve({ op: request.op, path: request.path, text, revision: "1" }),
        fail: () => reject({ id: "FILE_READ_FAILED", code: "io", message: "읽지 못했습니다", details: [] }),
      });
    });
  const { store } = await scriptedCore({ fallback: read });
  return { store, reads };
}

function mount(source: FileTextSource) {
  const seen: FileTextState[] = [];
  function Probe() {
    const { read: _read, ...state } = useFileText(source);
    seen.push(state);
    return null;
  }
  const { unmount } = draw(<Probe />);
  return { last: () => seen[seen.length - 1], unmount };
}

it("reads the file, reads it again on focus without showing loading, and drops an overtaken answer", async () => {
  const { store, reads } = await fakeStore();
  const view = mount({ store, windowId: "w", permission: "docs", path: "a.md", root: "/home/docs" });
  expect(view.last()).toEqual({ text: null, error: null, loading: true });
  await act(async () => window.dispatchEvent(new Event("focus")));
  expect(reads.map((r) => r.path)).toEqual(["a.md", "a.md"]);
  // the later read answers first; the first read's answer comes late and is dropped
  await act(async () => reads[1].answer("새 글"));
  await act(async () => reads[0].answer("옛 글"));
  expect(view.last()).toEqual({ text: "새 글", error: null, loading: false });
  await act(async () => window.dispatchEvent(new Event("focus")));
  expect(view.last().loading).toBe(false);
  await act(async () => reads[2].fail());
  expect(view.last()).toMatchObject({ text: null, error: { id: "FILE_READ_FAILED" }, loading: false });
  view.unmount();
  window.dispatchEvent(new Event("focus"));
  expect(reads.length).toBe(3);
});

it("reads nothing without a granted folder or a path", async () => {
  const cases: Array<Pick<FileTextSource, "path" | "root">> = [
    { path: "a.md", root: null },
    { path: null, root: "/home/docs" },
  ];
  for (const c of cases) {
    const { store, reads } = await fakeStore();
    const view = mount({ store, windowId: "w", permission: "docs", ...c });
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(reads).toEqual([]);
    expect(view.last().loading).toBe(true);
    view.unmount();
  }
});
