// The folder dialog the page draws for a shell without one: held for its window until answered, offering only
// folders, answering nothing chosen when cancelled or when its window closes, and never answered by an agent.
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { LooseRequest } from "../runtime/types";
import { beginWindowControl } from "../runtime/windowControl";
import { eventually } from "../testing/eventually";
import { fakeStore, windowSnapshot } from "../testing/fakeStore";
import { mount } from "../testing/mount";
import { FolderDialog } from "./FolderDialog";

const dir = (name: string, path: string, extra: Record<string, unknown> = {}) => ({ name, path, kind: "dir", size: 0, modified: "", ...extra });
const PLACES: Record<string, unknown[]> = {
  "": [dir("문서", "documents", { root_kind: "known" }), dir("로컬 디스크 (/)", "disk", { root_kind: "volume" })],
  documents: [dir("projects", "documents/projects")],
};

describe("the folder dialog drawn by the page", () => {
  it("lists the PC's places, is cancelled with nothing chosen, and is cancelled when its window closes", async () => {
    const core = await fakeStore({ snapshot: windowSnapshot(), answers: { "files.dialog_list": (r: LooseRequest) => ({ entries: PLACES[String(r.dir)] ?? [] }) } });
    const { store } = core;
    // the page's style sheet sets the tree's row height
    document.documentElement.style.setProperty("--qv-control-height", "32px");
    const host = document.createElement("div");
    host.innerHTML = '<div class="qv-window-content"><button>C</button></div>';
    document.body.append(host);
    const layer = document.createElement("div");
    host.append(layer);
    const drawn = mount(undefined, layer);
    await act(async () => drawn.root.render(<FolderDialog store={store} windowId="w" host={host} />));
    expect(host.querySelector(".qv-dialog")).toBeNull();
    await act(async () => core.emit({ event: "files.folder_dialog", request_id: "r1", window_id: "w", permission: "docs" }));
    const rows = () => [...host.querySelectorAll('.qv-dialog [role="treeitem"] .qv-tree-name')].map((r) => r.textContent);
    expect(await eventually(() => JSON.stringify(rows()) === JSON.stringify(["문서", "로컬 디스크 (/)"]))).toBe(true);
    const choose = () => [...host.querySelectorAll<HTMLButtonElement>(".qv-dialog button")].find((b) => b.textContent === "선택")!;
    expect(choose().getAttribute("aria-disabled")).toBe("true");
    await act(async () => host.querySelector<HTMLElement>('.qv-dialog [role="treeitem"]')!.click());
    expect(await eventually(() => JSON.stringify(rows()) === JSON.stringify(["문서", "projects", "로컬 디스크 (/)"]))).toBe(true);
    expect(choose().getAttribute("aria-disabled")).toBeNull();
    // an agent driving the window cannot choose for the person
    const end = beginWindowControl("w");
    await expect(store.call({ op: "files.dialog_answer", window_id: "w", request_id: "r1", path: "documents" })).rejects.toMatchObject({ id: "SHELL_WINDOW_CONTROL_CONSENT_BLOCKED" });
    end();
    const cancel = [...host.querySelectorAll<HTMLButtonElement>(".qv-dialog button")].find((b) => b.textContent === "취소")!;
    await act(async () => cancel.click());
    expect(core.callsOf("files.dialog_answer")).toEqual([{ op: "files.dialog_answer", window_id: "w", request_id: "r1", path: null }]);
    expect(host.querySelector(".qv-dialog")).toBeNull();
    // asked again, then the window closes: the question is answered with nothing chosen
    await act(async () => core.emit({ event: "files.folder_dialog", request_id: "r2", window_id: "w", permission: "docs" }));
    expect(await eventually(() => host.querySelector(".qv-dialog") !== null)).toBe(true);
    await act(async () => void core.publish({ ...windowSnapshot(), shared: { ...windowSnapshot().shared, windows: [] } }));
    expect(core.callsOf("files.dialog_answer").at(-1)).toEqual({ op: "files.dialog_answer", window_id: "w", request_id: "r2", path: null });
    expect(host.querySelector(".qv-dialog")).toBeNull();
    drawn.unmount();
    host.remove();
  });
});
