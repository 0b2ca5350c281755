import { describe, expect, it } from "vitest";
import {
  dropPosition,
  flattenEntries,
  foldBadge,
  foldButtonLabel,
  isMediaOnly,
  isWithin,
  nestedNodes,
  nextFolded,
  normalizeEntry,
  normalizeTreeItem,
  pathNodes,
  visibleEntries,
  type FeedEntry,
  type TreeItem,
} from "./feedModel";

const entry = (key: string, o: Record<string, unknown> = {}) => normalizeEntry({ key, body: "본문 " + key, ...o }) as FeedEntry;

describe("feed entries", () => {
  it("settles entries and skips values that are not entries", () => {
    expect(normalizeEntry({ key: 1, body: "x" })).toBeNull();
    expect(normalizeEntry({ key: "a" })).toBeNull();
    expect(normalizeEntry({ key: "a", body: ["x", 2] })).toBeNull();
    const e = normalizeEntry({ key: "a", body: ["x"], author: "나", timestamp: "어제", depth: 2.7, collapsed: "yes", badges: ["새", 3, { text: "b" }] })!;
    expect([e.name, e.meta, e.depth, e.collapsed, e.badges]).toEqual(["나", "어제", 2, null, ["새", { text: "b" }]]);
    expect(normalizeEntry({ key: "a", body: "x", depth: -1 })!.depth).toBeNull();
  });

  it("folds a thread: three nested replies hide with their parent, a reply's fold hides only its own", () => {
    const thread = [entry("p", { children: [{ key: "r1", body: "1", children: [{ key: "r1a", body: "1a" }] }, { key: "r2", body: "2" }] }), entry("next")];
    const flat = flattenEntries(thread);
    expect(flat.map((f) => [f.entry.key, f.depth, f.replies])).toEqual([["p", 0, 3], ["r1", 1, 1], ["r1a", 2, 0], ["r2", 1, 0], ["next", 0, 0]]);
    expect(visibleEntries(flat, new Set(["p"])).map((f) => f.entry.key)).toEqual(["p", "next"]);
    expect(visibleEntries(flat, new Set(["r1"])).map((f) => f.entry.key)).toEqual(["p", "r1", "r2", "next"]);
    expect([foldBadge(flat[0], true), foldBadge(flat[0], false), foldButtonLabel(flat[0], true), foldButtonLabel(flat[0], false)]).toEqual(["답글 3개 접힘", "답글 3", "답글 3개 펴기", "답글 3개 접기"]);
    expect([foldBadge(flat[3], true), foldButtonLabel(flat[3], true), foldButtonLabel(flat[3], false)]).toEqual(["접힘", "본문 펴기", "접기"]);
    expect(foldBadge(flattenEntries([entry("t", { table: true })])[0], true)).toBeNull();
  });

  it("takes changed folds from the data and keeps the user's own", () => {
    let flat = flattenEntries([entry("a", { collapsed: true }), entry("b"), entry("c")]);
    let folded = nextFolded(new Set(), new Map(), flat);
    expect([...folded]).toEqual(["a"]);
    folded.add("b"); // the user's toggle
    const before = new Map(flat.map((f) => [f.entry.key, f.entry.collapsed]));
    flat = flattenEntries([entry("a", { collapsed: false }), entry("b"), entry("c")]);
    folded = nextFolded(folded, before, flat);
    expect([...folded].sort()).toEqual(["b"]);
  });

  it("recognises a feed of pictures alone", () => {
    const pic = (k: string, o = {}) => normalizeEntry({ key: k, body: "", media: [{ image: { asset: "a" } }], ...o })!;
    expect(isMediaOnly(flattenEntries([pic("a"), pic("b")]), false, false)).toBe(true);
    expect(isMediaOnly(flattenEntries([pic("a"), pic("b", { name: "나" })]), false, false)).toBe(false);
    expect(isMediaOnly(flattenEntries([pic("a")]), true, false)).toBe(false);
  });
});

describe("tree nodes", () => {
  const item = (v: Record<string, unknown>) => normalizeTreeItem(v) as TreeItem;

  it("builds folders from paths, folders first and then by label", () => {
    const nodes = pathNodes([item({ key: "c", path: "a/b/c" }), item({ key: "d", path: "a/d" }), item({ key: "z", path: "가" }), item({ key: "x", path: "//" })]);
    expect(nodes.map((n) => n.id)).toEqual(["folder:a", "item:z"]);
    expect(nodes[0].children.map((n) => [n.id, n.label])).toEqual([["folder:a/b", "b"], ["item:d", "d"]]);
    expect(nodes[0].children[0].children.map((n) => n.id)).toEqual(["item:c"]);
    expect(nodes[0].selectable).toBe(false);
  });

  it("nests children with comment keys of their ancestors and leaves out nameless items", () => {
    const nodes = nestedNodes([item({ key: "a", title: "A", children: { one: { key: "b", title: "B" }, two: { key: "n" } } }), item({ key: "e", editing: true })]);
    expect(nodes.map((n) => n.id)).toEqual(["item:a", "item:e"]);
    expect(nodes[0].children.map((n) => [n.id, n.commentKey])).toEqual([["item:b", ["a", "b"]]]);
    expect(isWithin(nodes, "item:a", "item:b")).toBe(true);
    expect(isWithin(nodes, "item:b", "item:a")).toBe(false);
  });

  it("places a drop before, inside or after a row by the pointer's height", () => {
    expect([dropPosition(2, 40), dropPosition(20, 40), dropPosition(35, 40)]).toEqual(["before", "inside", "after"]);
  });
});
