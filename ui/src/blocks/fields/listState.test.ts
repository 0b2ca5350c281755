import { describe, expect, it } from "vitest";
import { CLOSED_LIST, listReducer, type ListAction, type ListState } from "./listState";

const openAt = (active: number, filter = ""): ListState => ({ ...CLOSED_LIST, open: true, active, filter });

describe("an input field's option list", () => {
  // five options in all; `shown` is how many the filter leaves
  const arrow = (down: boolean, selected: number, shown = 5): ListAction => ({ type: "arrow", down, selected, total: 5, shown });
  it.each<[string, ListState, ListAction, ListState]>([
    ["a closed list opens one row past the bound option", CLOSED_LIST, arrow(true, 2), openAt(3)],
    ["and one row before it going up", CLOSED_LIST, arrow(false, 2), openAt(1)],
    ["but stays on the last row when the bound option is the last", CLOSED_LIST, arrow(true, 4), openAt(4)],
    ["and on the first going up from the first", CLOSED_LIST, arrow(false, 0), openAt(0)],
    ["with nothing bound it opens on the first row going down", CLOSED_LIST, arrow(true, -1), openAt(0)],
    ["and on the last row going up", CLOSED_LIST, arrow(false, -1), openAt(4)],
    ["opening drops the filter of an earlier typing", { ...CLOSED_LIST, filter: "ab" }, arrow(true, -1), openAt(0)],
    ["an open list moves through the rows the filter leaves and wraps at the end", openAt(2, "a"), arrow(true, 0, 3), openAt(0, "a")],
    ["and wraps at the start", openAt(0, "a"), arrow(false, 0, 3), openAt(2, "a")],
    ["with no row active it starts at the first row going down", openAt(-1, "a"), arrow(true, 1, 3), openAt(0, "a")],
    ["and at the last going up", openAt(-1, "a"), arrow(false, 1, 3), openAt(2, "a")],
    ["a filter that leaves no row leaves the list as it is", openAt(-1, "zz"), arrow(true, 1, 0), openAt(-1, "zz")],
  ])("%s", (_, from, action, to) => {
    expect(listReducer(from, action)).toEqual(to);
  });

  it.each<[string, ListState, ListAction, ListState]>([
    ["typing filters, clears the active row and opens the list of a field that takes edits", openAt(3), { type: "typed", filter: "b", writable: true }, openAt(-1, "b")],
    ["typing into a closed read-only field keeps its list closed", CLOSED_LIST, { type: "typed", filter: "b", writable: false }, { ...CLOSED_LIST, filter: "b" }],
    ["opening shows every option with the bound one active", { ...CLOSED_LIST, filter: "b" }, { type: "open", selected: 2 }, openAt(2)],
    ["a field that stops taking edits closes its list and calendar", { ...openAt(1), calendar: true }, { type: "close-all" }, { ...openAt(1), open: false }],
    ["the date button opens and closes the calendar", CLOSED_LIST, { type: "calendar", open: "toggle" }, { ...CLOSED_LIST, calendar: true }],
  ])("%s", (_, from, action, to) => {
    expect(listReducer(from, action)).toEqual(to);
  });

  it("keeps its state object when an action changes nothing, so the field does not draw again", () => {
    const s = openAt(1);
    for (const a of [{ type: "hover", index: 1 }, { type: "calendar", open: false }] as ListAction[]) expect(listReducer(s, a)).toBe(s);
    expect(listReducer(CLOSED_LIST, { type: "close" })).toBe(CLOSED_LIST);
    expect(listReducer(CLOSED_LIST, { type: "close-all" })).toBe(CLOSED_LIST);
  });
});
