import { beforeEach, describe, expect, it } from "vitest";
import { mountBlock, settle } from "../../testing/mount";
import type { RawBlock } from "../block";

beforeEach(() => {
  // jsdom lays nothing out and has no size observer; the page's style sheet sets the tree's row height
  document.documentElement.style.setProperty("--qv-control-height", "32px");
  (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

describe("an empty collection", () => {
  it("shows the same empty state in every kind: the filter icon over \"없음\"", async () => {
    const text: RawBlock = { type: "text", value: "하나" };
    const cases: Array<[string, RawBlock]> = [
      ["a list", { type: "list", items: [] }],
      ["a table without rows", { type: "table", columns: [{ field: "a", label: "가" }], rows: [] }],
      ["a table without columns", { type: "table", columns: [], rows: [] }],
      ["a feed", { type: "feed", entries: [] }],
      ["a tree", { type: "tree", items: [] }],
      ["a repeat", { type: "repeat", items: [], template: text }],
      ["metrics", { type: "metrics", items: [] }],
      ["a button grid", { type: "button_grid", buttons: [] }],
      ["a map", { type: "map", points: [] }],
      ["a chart", { type: "chart", kind: "line", labels: [], series: [] }],
      ["a dates timeline", { type: "timeline", scale: "dates", tracks: [] }],
    ];
    for (const [name, block] of cases) {
      const drawn = await mountBlock(block);
      await settle();
      const empty = drawn.findAll(".qv-no-items");
      expect(empty.length, name).toBe(1);
      const [shown] = empty;
      expect([shown.tagName, shown.className, shown.textContent], name).toEqual(["DIV", "qv-empty-state qv-no-items", "없음"]);
      expect([...shown.children].map((c) => c.tagName.toLowerCase() + "." + c.getAttribute("class")), name).toEqual(["svg.lucide lucide-list-filter", "p.qv-empty-state-text"]);
      drawn.unmount();
    }
  });
});
