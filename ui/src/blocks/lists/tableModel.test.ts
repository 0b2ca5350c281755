import { describe, expect, it } from "vitest";
import { checkColumns, columnTracks, contentCell, deltaText, keyedRows, nextSort, sortRows, sparklinePoints, type Column, type Row } from "./tableModel";

describe("table columns", () => {
  it("refuses broken columns with the first error, naming the field or the position", () => {
    const cases: Array<[unknown[], string | undefined, boolean, string | null, string?]> = [
      [[{ field: "a", label: "A" }], undefined, false, null],
      [[{ field: "a", label: "A", max_lines: 2 }], undefined, false, "SHELL_TABLE_COLUMNS_VALUE_INVALID", "a"],
      [[{ field: "a", label: "A", format: "content", max_lines: 4 }], undefined, false, "SHELL_TABLE_COLUMNS_VALUE_INVALID", "a"],
      [[{ field: "a", label: "A", format: "content", max_lines: 3 }], undefined, false, null],
      [[{ field: "a", label: "A" }, { field: "b", label: "B" }, { label: "C" }], undefined, false, "SHELL_TABLE_COLUMNS_VALUE_INVALID", "3번째"],
      [[{ field: "a", label: "A", extra: 1 }], undefined, false, "SHELL_TABLE_COLUMNS_VALUE_INVALID", "a"],
      [[{ field: "a", label: "A", width: "huge" }], undefined, false, "SHELL_TABLE_COLUMNS_VALUE_INVALID", "a"],
      [[{ field: "a", label: "A" }, { field: "a", label: "B" }], undefined, false, "SHELL_TABLE_COLUMNS_FIELD_DUPLICATE", "a"],
      [[{ field: "a", label: "A" }, { field: "n", label: "N" }], "n", false, "SHELL_TABLE_ROW_HEADER_INVALID", "n"],
      [[{ field: "n", label: "N", format: "number" }], "n", false, "SHELL_TABLE_ROW_HEADER_INVALID", "n"],
      [[{ field: "n", label: "N" }], "n", true, "SHELL_TABLE_DATA_COLUMNS_EMPTY"],
      [[{ field: "n", label: "N" }], "n", false, null],
    ];
    for (const [columns, header, cell, id, named] of cases) {
      const r = checkColumns(columns, header, cell);
      const what = JSON.stringify(columns);
      if (id === null) expect("columns" in r, what).toBe(true);
      else {
        expect("error" in r && r.error.id, what).toBe(id);
        if (named && "error" in r) expect(r.error.message, what).toContain(named);
      }
    }
  });

  it("counts rows without a text key", () => {
    const r = keyedRows([{ key: "a" }, { key: 1 }, "x", { key: "b" }, { key: "c" }]);
    expect(r.rows.map((x) => x.key)).toEqual(["a", "b", "c"]);
    expect(r.missing).toBe(2);
  });
});

describe("table cells and sorting", () => {
  it("formats deltas, sparklines and content cells", () => {
    expect(deltaText("abc").text).toBe("—");
    expect(deltaText(1.5)).toEqual({ text: "+1.50%", trend: "up" });
    expect(deltaText("-2")).toEqual({ text: "-2.00%", trend: "down" });
    expect(deltaText(0)).toEqual({ text: "0.00%", trend: "flat" });
    expect(sparklinePoints([5])).toBeNull();
    const pts = sparklinePoints([1, 3, 2])!;
    expect(pts[0]).toEqual([2, 21]);
    expect(pts[1]).toEqual([44, 3]);
    expect(pts[2][0]).toBe(86);
    expect(sparklinePoints([4, 4])).toEqual([[2, 21], [86, 21]]); // a flat line: span counts as 1
    expect(contentCell(null)).toBeNull();
    expect(contentCell({ subtitle: "x" })).toBe("invalid");
    expect(contentCell({ title: "t", muted: "yes" })).toBe("invalid");
    expect(contentCell({ title: "t", color: "red" })).toMatchObject({ title: "t", color: undefined });
  });

  it("cycles a header through ascending, descending and the rows' own order", () => {
    let s = nextSort(null, "n");
    expect(s).toEqual({ field: "n", desc: false });
    s = nextSort(s, "n");
    expect(s).toEqual({ field: "n", desc: true });
    expect(nextSort(s, "n")).toBeNull();
    expect(nextSort(s, "m")).toEqual({ field: "m", desc: false });
  });

  it("sorts by sort field, numbers, numeric-aware text, deltas and sparkline trends", () => {
    const rows: Row[] = [
      { key: "a", name: "item 10", n: 3, d: "abc", s: [1, 1.5], rank: 2 },
      { key: "b", name: "item 9", n: 20, d: 2, s: [10, 5], rank: 3 },
      { key: "c", name: "item 100", n: 1, d: -1, s: [2, 8], rank: 1 },
    ];
    const cols: Column[] = [
      { field: "name", label: "이름" },
      { field: "n", label: "수", format: "number" },
      { field: "d", label: "변화", format: "delta" },
      { field: "s", label: "추이", format: "sparkline" },
      { field: "r", label: "순위", sort_field: "rank" },
    ];
    const order = (field: string, desc = false) => sortRows(rows, cols, { field, desc }).map((r) => r.key).join("");
    expect(order("name")).toBe("bac");
    expect(order("n")).toBe("cab");
    expect(order("n", true)).toBe("bac");
    expect(order("d")).toBe("cab"); // unreadable counts as 0
    expect(order("s")).toBe("bac"); // -0.5, 0.5, 3
    expect(order("r")).toBe("cab");
    expect(sortRows(rows, cols, null)).toBe(rows);
  });

  it("makes number columns as wide as their widest text once fonts are measured, and estimates before", () => {
    const columns: Column[] = [{ field: "name", label: "이름" }, { field: "n", label: "수", width: "narrow", format: "number" }];
    const rows: Row[] = [{ key: "a", name: "x", n: 12345 }, { key: "b", name: "y", n: 7 }];
    const base = { rows, hasContent: false, rowTable: true, cellGrid: false, bodySize: 14, metaSize: 12 };
    const before = columnTracks(columns, { ...base, measure: () => null });
    expect(before.startsWith("minmax(calc(var(--qv-space-6) * 2), 1fr) max(var(--qv-space-6), calc(")).toBe(true);
    expect(before).toContain(`${"12,345".length * 14 * 0.6}px`);
    const after = columnTracks(columns, { ...base, measure: (t) => t.length * 7 });
    expect(after).toContain("calc(42px + 2 * var(--qv-space-2) + var(--qv-space-1) + 15px + var(--qv-space-1))");
  });
});
