import { act } from "react";
import { describe, expect, it } from "vitest";
import "../renderer";
import { eventually } from "../../testing/eventually";
import { mount as draw } from "../../testing/mount";
import { revealScroll, TreeRowColumns, TreeView, type TreeFocusController, type TreeViewProps } from "./TreeView";
import { deletionTargets, flattenTree, type TreeNode } from "./treeModel";

const nodes: TreeNode[] = [
  {
    id: "a",
    label: "A",
    children: [
      { id: "a1", label: "A1" },
      { id: "a2", label: "A2", children: [{ id: "a2x", label: "A2X" }] },
    ],
    after: { id: "a-edit", label: "", content: "편집 중" },
  },
  { id: "b", label: "B" },
  { id: "c", label: "C", expandable: true, children: [] },
];

describe("tree rows", () => {
  it("flattens nodes with their after node at the same depth, before the children", () => {
    const rows = flattenTree(nodes, new Set(["a", "a2"]));
    expect(rows.map((r) => `${r.id}:${r.depth}:${r.position}/${r.setSize}`)).toEqual(["a:0:1/3", "a-edit:0:0/0", "a1:1:1/2", "a2:1:2/2", "a2x:2:1/1", "b:0:2/3", "c:0:3/3"]);
    expect(rows.find((r) => r.id === "c")!.hasChildren).toBe(true);
    expect(rows.find((r) => r.id === "a2x")!.indent).toBe("calc(2 * var(--qv-tree-indent, var(--qv-space-4)))");
    // unchanged rows keep their identity
    const again = flattenTree(nodes.map((n) => ({ ...n })), new Set(["a", "a2"]), new Map(rows.map((r) => [r.id, r])));
    expect(again[5]).toBe(rows[5]);
  });

  it("offers focus targets after a deletion that skip deleted ancestors", () => {
    const rows = flattenTree(nodes, new Set(["a", "a2"]));
    expect(deletionTargets(rows, "a2x", new Set(["a2"]))).toEqual(["b", "a1", null]);
    expect(deletionTargets(rows, "a1", new Set(["a1"]))).toEqual(["a2", "a", null]);
    expect(deletionTargets(rows, "b", new Set(["x"]))).toEqual(["b", "c", "a", null]);
  });
});

describe("tree view", () => {
  let host: HTMLElement;
  let drawn: ReturnType<typeof draw>;
  // each drawing is unmounted inside act after its test, so no render work of the tree outlives the test's document
  const mount = (props: Partial<TreeViewProps>) => {
    document.documentElement.style.setProperty("--qv-control-height", "32px");
    drawn = draw();
    host = drawn.host;
    const render = (p: Partial<TreeViewProps>) => drawn.render(<TreeView nodes={nodes} expanded={new Set()} label="나무" {...props} {...p} />);
    render({});
    return render;
  };
  const key = (el: Element, k: string, extra: KeyboardEventInit = {}) => act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, ...extra })));
  const item = (id: string) => host.querySelector<HTMLElement>(`[data-tree-id="${id}"]`)!;

  it("expands with ArrowRight and does not move onto a loading row", async () => {
    const changes: Array<[string, boolean]> = [];
    const loading: TreeNode[] = [{ id: "f", label: "F", expandable: true, children: [{ id: "f-loading", label: "", content: "불러오는 중" }] }];
    const render = mount({ nodes: loading, onExpandedChange: (id, e) => changes.push([id, e]) });
    key(item("f"), "ArrowRight");
    expect(changes).toEqual([["f", true]]);
    render({ nodes: loading, expanded: new Set(["f"]) });
    key(item("f"), "ArrowRight");
    expect(document.activeElement === item("f") || document.activeElement === document.body).toBe(true);
    expect(host.querySelector('[data-tree-row="f-loading"]')!.textContent).toBe("불러오는 중");
  });

  it("gives every row of a tree with check boxes or pictures the same icon columns, so names line up", () => {
    // each column as what it shows: > a chevron, [x]/[ ] a check box, f the leaf glyph, p a picture, _ nothing
    const columns = (id: string) =>
      [...(item(id) ?? host.querySelector(`[data-tree-row="${id}"] .qv-file-tree-entry`)!).querySelectorAll(":scope > .qv-file-tree-icon")].map((c) =>
        c.querySelector(".qv-chevron") ? ">" : c.querySelector(".qv-tree-check") ? (c.querySelector(".qv-tree-check.is-checked") ? "[x]" : "[ ]") : c.classList.contains("is-image") ? (c.childElementCount ? "p" : "_") : c.querySelector("svg") ? "f" : "_",
      );
    const cases: Array<{ name: string; nodes: TreeNode[]; rows: Record<string, string[]> }> = [
      {
        name: "check boxes",
        nodes: [
          { id: "box", label: "상자", checked: true, children: [{ id: "apple", label: "사과", checked: false }, { id: "plain", label: "그냥" }] },
          { id: "lone", label: "혼자", checked: false },
          { id: "group", label: "묶음", children: [{ id: "inner", label: "안", checked: true }] },
          // an edit row in place of a checked leaf lines up with the rows
          { id: "editing", label: "", content: <TreeRowColumns node={{ id: "e", label: "", checked: false }} hasChildren={false} expanded={false} /> },
        ],
        rows: { box: [">", "[x]"], apple: ["_", "[ ]"], plain: ["_", "f"], lone: ["_", "[ ]"], group: [">"], editing: ["_", "[ ]"] },
      },
      {
        name: "pictures",
        nodes: [
          { id: "album", label: "앨범", children: [{ id: "photo", label: "사진", leadingImage: <img alt="" /> }] },
          { id: "note", label: "메모" },
        ],
        rows: { album: [">", "_"], photo: ["_", "p"], note: ["_", "_"] },
      },
      {
        name: "neither",
        nodes: [{ id: "folder", label: "폴더", children: [{ id: "file", label: "파일" }] }],
        rows: { folder: [">"], file: ["f"] },
      },
    ];
    for (const c of cases) {
      const expanded = new Set(["box", "album", "folder", "group"]);
      mount({ nodes: c.nodes, expanded });
      for (const [id, want] of Object.entries(c.rows)) expect(columns(id), c.name + ": " + id).toEqual(want);
      drawn.unmount();
    }
  });

  it("sends a focus request for no row to the row that has the focus, and to the tree only when there is none", async () => {
    let controller: TreeFocusController | null = null;
    mount({ onFocusController: (c) => void (controller = c) });
    act(() => item("b").focus());
    act(() => controller!.row(null));
    await eventually(() => document.activeElement === item("b"), { ms: 3000, turn: () => act(async () => new Promise((r) => setTimeout(r, 20))) });
    expect(document.activeElement).toBe(item("b"));
    drawn.unmount();
    mount({ nodes: [], onFocusController: (c) => void (controller = c) });
    act(() => controller!.row(null));
    expect(document.activeElement).toBe(host.querySelector("[role=tree]"));
  });

  it("drops a focus request still waiting for its row when an input row appears, so the input keeps the focus", async () => {
    let controller: TreeFocusController | null = null;
    const field: TreeNode = { id: "field", label: "", content: <input aria-label="이름" />, interactiveContent: true };
    const render = mount({ nodes: [{ id: "a", label: "A" }], onFocusController: (c) => void (controller = c) });
    act(() => controller!.row("late", true));
    render({ nodes: [{ id: "a", label: "A" }, field] });
    const input = host.querySelector<HTMLInputElement>('input[aria-label="이름"]')!;
    await eventually(() => document.activeElement === input, { ms: 3000, turn: () => act(async () => new Promise((r) => setTimeout(r, 20))) });
    expect(document.activeElement).toBe(input);
    render({ nodes: [{ id: "a", label: "A" }, field, { id: "late", label: "늦게" }] });
    await act(async () => new Promise((r) => setTimeout(r, 100)));
    expect(document.activeElement).toBe(input);
  });

  it("is focusable itself only while empty", () => {
    const render = mount({ nodes: [], empty: <p>비어 있음</p> });
    expect(host.querySelector('[role="tree"]')!.getAttribute("tabindex")).toBe("0");
    render({ nodes });
    expect(host.querySelector('[role="tree"]')!.getAttribute("tabindex")).toBe("-1");
    expect(item("a").getAttribute("tabindex")).toBe("0");
  });

  it("extends a range with Shift+ArrowDown from the focused row when there is no anchor", () => {
    let selection: string[] = [];
    const render = mount({ selection, onSelectionChange: (s) => (selection = s) });
    key(item("a"), "ArrowDown", { shiftKey: true });
    expect(selection).toEqual(["a", "b"]);
    render({ selection });
    key(item("b"), "ArrowDown", { shiftKey: true });
    expect(selection).toEqual(["a", "b", "c"]);
  });

  it("leaves a row that cannot be chosen alone on a Shift- or Ctrl-click, keeping the chosen rows", () => {
    const tree: TreeNode[] = [
      { id: "dir", label: "폴더", selectable: false, children: [{ id: "f1", label: "하나" }] },
      { id: "f2", label: "둘" },
    ];
    // [modifiers of the click on the folder, the selection after it, whether the folder was opened]
    const cases: Array<[MouseEventInit, string[], boolean]> = [
      [{ ctrlKey: true }, ["f1"], false],
      [{ metaKey: true }, ["f1"], false],
      [{ shiftKey: true }, ["f1"], false],
      [{}, ["f1"], true],
    ];
    for (const [modifiers, selection, opened] of cases) {
      let chosen = ["f1"];
      const activated: string[] = [];
      mount({ nodes: tree, expanded: new Set(["dir"]), selection: chosen, onSelectionChange: (s) => (chosen = s), onActivate: (row) => activated.push(row.id) });
      act(() => void item("dir").dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 1, ...modifiers })));
      expect(chosen, JSON.stringify(modifiers)).toEqual(selection);
      expect(activated.includes("dir"), JSON.stringify(modifiers)).toBe(opened);
      drawn.unmount();
    }
  });

  it("resolves the row under a drag and draws the owner's drop state on it, or on the tree for the root", () => {
    const over: Array<string | null> = [];
    const folders: TreeNode[] = [
      { id: "d", label: "D", expandable: true, children: [{ id: "d-empty", label: "", content: "비어 있음", data: { directoryPath: "d" } }] },
      { id: "e", label: "E", after: { id: "e-note", label: "", content: "알림" } },
    ];
    const drag = { enabled: true, valid: true, onStart: () => undefined, onOver: (row: { id: string } | null) => over.push(row ? row.id : null), onDrop: () => undefined, onEnd: () => undefined, onLeave: () => undefined };
    const render = mount({ nodes: folders, expanded: new Set(["d"]), drag });
    const fire = (el: Element) => act(() => void el.dispatchEvent(new Event("dragover", { bubbles: true })));
    fire(item("e"));
    fire(host.querySelector('[data-tree-row="d-empty"] .qv-file-tree-entry')!);
    fire(host.querySelector('[data-tree-row="e-note"] .qv-file-tree-entry')!);
    fire(host.querySelector('[role="tree"]')!);
    // a tree row; an empty folder's placeholder; any other content row and empty space are the tree itself
    expect(over).toEqual(["e", "d-empty", null, null]);
    expect(item("e").getAttribute("draggable")).toBe("true");

    render({ nodes: folders, expanded: new Set(["d"]), drag: { ...drag, target: "e", valid: false, position: "before" } });
    expect([item("e").getAttribute("data-drop-state"), item("e").getAttribute("data-drop-position")]).toEqual(["invalid", "before"]);
    expect(host.querySelector('[role="tree"]')!.hasAttribute("data-drop-state")).toBe(false);
    // a target row scrolled out of the rows falls back to the hovered row
    render({ nodes: folders, expanded: new Set(["d"]), drag: { ...drag, target: "gone", hovered: "d-empty", valid: true } });
    expect(host.querySelector('[data-tree-row="d-empty"]')!.getAttribute("data-drop-state")).toBe("valid");
    render({ nodes: folders, expanded: new Set(["d"]), drag: { ...drag, target: null, valid: true } });
    expect(host.querySelector('[role="tree"]')!.getAttribute("data-drop-state")).toBe("valid");
    expect(host.querySelectorAll("[data-drop-state]").length).toBe(1);
  });
});

describe("revealing a new row", () => {
  it("scrolls just enough to show the row whole above the bottom padding, never past its top", () => {
    const view = { top: 100, bottom: 300 };
    const cases: Array<[string, { top: number; bottom: number }, number, number]> = [
      ["inside", { top: 150, bottom: 180 }, 8, 0],
      ["cut at the bottom", { top: 280, bottom: 310 }, 0, 10],
      ["inside, but on the padding", { top: 260, bottom: 296 }, 8, 4],
      ["taller than the view", { top: 200, bottom: 600 }, 8, 100],
      ["above the view", { top: 80, bottom: 110 }, 8, -20],
    ];
    for (const [name, row, pad, by] of cases) expect([name, revealScroll(row, view, pad)]).toEqual([name, by]);
  });
});
