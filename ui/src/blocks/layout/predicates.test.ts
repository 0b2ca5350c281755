import { describe, expect, it } from "vitest";
import type { RawBlock } from "../block";
import { fillSet, holdsPicker, isActionLike, isButtonRow, isCompactInRow, isControlLike, isMultilineInput, through } from "./predicates";

const button: RawBlock = { type: "button", label: "저장" };
const toolbar: RawBlock = { type: "toolbar", start: [button] };
const text: RawBlock = { type: "text", value: "글" };
const input: RawBlock = { type: "input" };
const list: RawBlock = { type: "list" };
const table: RawBlock = { type: "table" };
const when = (child: RawBlock, extra: Record<string, unknown> = {}): RawBlock => ({ type: "when", child, ...extra });
const anchor = (child: RawBlock): RawBlock => ({ type: "anchor", id: "a", child });
const row = (children: RawBlock[], extra: Record<string, unknown> = {}): RawBlock => ({ type: "stack", direction: "row", children, ...extra });
const column = (children: RawBlock[], extra: Record<string, unknown> = {}): RawBlock => ({ type: "stack", direction: "column", children, ...extra });

describe("what a block is for layout", () => {
  it("looks through wrappers to the block they show", () => {
    const cases: Array<[string, RawBlock, RawBlock]> = [
      ["a plain block", button, button],
      ["a when", when(button), button],
      ["an anchor in a when", when(anchor(list)), list],
      ["a when without a child", { type: "when" }, { type: "when" }],
      ["a stack is no wrapper", column([button]), column([button])],
      ["a tour is no wrapper", { type: "tour", child: button }, { type: "tour", child: button }],
    ];
    for (const [name, block, shown] of cases) expect(through(block), name).toEqual(shown);
  });

  it("tells each kind's part in a stack", () => {
    // [name, block, multiline input, button row, control-like, action-like, compact in a row]
    const cases: Array<[string, RawBlock, boolean, boolean, boolean, boolean, boolean]> = [
      ["a button", button, false, false, true, true, true],
      ["a toolbar", toolbar, false, false, true, true, false],
      ["a text", text, false, false, false, false, false],
      ["a list", list, false, false, false, false, false],
      ["a table", table, false, false, false, false, false],
      ["a one-line input", input, false, false, true, false, false],
      ["an input of one row", { type: "input", rows: 1 }, false, false, true, false, false],
      ["an input of two rows", { type: "input", rows: 2 }, true, false, false, false, false],
      ["a multiline input", { type: "input", multiline: true }, true, false, false, false, false],
      ["a multiline input in a when", when({ type: "input", multiline: true }), true, false, false, false, false],
      ["a multiline flag on a text", { type: "text", multiline: true }, false, false, false, false, false],
      ["a button in a when and an anchor", when(anchor(button)), false, false, true, true, true],
      ["a row of buttons and a text", row([button, text, when(button)]), false, true, true, true, false],
      ["a row of a toolbar and a button", row([toolbar, button]), false, true, true, true, false],
      ["a row of texts", row([text, text]), false, false, false, false, false],
      ["a row of toolbars", row([toolbar, toolbar]), false, false, true, true, false],
      ["a row of a button and an input", row([button, input]), false, false, true, false, false],
      ["a centred row of buttons", row([button, button], { place: "center" }), false, false, false, false, false],
      ["a column of buttons", column([button, button]), false, false, true, true, true],
      ["a column of a button and a text", column([button, text]), false, false, false, false, false],
      ["an empty row", row([]), false, false, false, false, false],
      ["a row of buttons in a when", when(row([button, button])), false, true, true, true, true],
      ["a row of one-line inputs", row([input, { type: "select" }]), false, false, true, false, false],
      ["a toggle", { type: "toggle" }, false, false, true, false, true],
      ["a button grid", { type: "button_grid", buttons: [] }, false, false, false, false, false],
    ];
    for (const [name, block, multiline, buttonRow, control, action, compact] of cases) {
      expect(
        [isMultilineInput(block), isButtonRow(block), isControlLike(block), isActionLike(block), isCompactInRow(block)],
        name,
      ).toEqual([multiline, buttonRow, control, action, compact]);
    }
  });

  it("picks the children of a stack that take its free space", () => {
    const narrow = when(list, { max_width: 600 }), wide = when(list, { min_width: 601 }), plain = when(list);
    const cases: Array<[string, RawBlock, number[], boolean]> = [
      ["a column ending in a list", column([button, list]), [1], false],
      ["a column ending in a button", column([list, button]), [], false],
      ["a column ending in a multiline input", column([list, { type: "input", multiline: true }]), [1], false],
      ["a column ending in a one-line input", column([list, input]), [], false],
      ["a column ending in a button row", column([list, row([button, text])]), [], false],
      ["a row ending in a toolbar", row([list, toolbar]), [1], false],
      ["a row ending in a button", row([list, button]), [], false],
      ["a row ending in a column of buttons", row([list, column([button])]), [], false],
      ["a centred column", column([list], { place: "center" }), [], false],
      ["explicit fills", column([list, input, list], { fill: [0, 2, 7, -1, 1.5] }), [0, 2], true],
      ["a responsive fill takes its responsive neighbours", column([input, narrow, wide, button], { fill: 1 }), [1, 2], true],
      ["a when with no widths is not responsive", column([plain, narrow, button], { fill: 1 }), [1], true],
      ["an explicit null fill", column([button, list], { fill: null }), [1], false],
    ];
    for (const [name, block, fill, explicit] of cases) {
      const got = fillSet(block);
      expect([[...got.fill].sort(), got.explicit], name).toEqual([fill, explicit]);
    }
  });

  it("finds the pickers a dialog holds", () => {
    const cases: Array<[string, unknown, boolean]> = [
      ["a table", table, true],
      ["a grid list", { type: "list", layout: "grid" }, true],
      ["a plain list", list, false],
      ["a list filling a column", column([text, list]), true],
      ["a list in a when filling a column", column([text, when(list)]), true],
      ["a list that does not fill", column([list, button]), false],
      ["a table deep in tabs", { type: "tabs", tabs: [{ id: "t", child: column([text, table]) }] }, true],
      ["a table in a toolbar's end", { type: "toolbar", end: [table] }, true],
      ["a table in a repeat template", { type: "repeat", template: table }, true],
      ["a table in a when", when(table), true],
      ["a table in a stack's child that does not fill", column([table, button]), true],
      ["a grid list in a section", { type: "section", children: [{ type: "list", layout: "grid" }] }, true],
      ["texts only", column([text, text]), false],
      ["no block", null, false],
    ];
    for (const [name, block, picker] of cases) expect(holdsPicker(block), name).toBe(picker);
  });
});
