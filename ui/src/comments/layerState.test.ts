import { describe, expect, it } from "vitest";
import type { PickedTarget } from "./anchors";
import { cardStandsOpen, CLOSED_LAYER, escapeStep, layerReducer, type LayerAction, type LayerState } from "./layerState";

const target = { path: "목록 › 우유", name: "우유" } as PickedTarget;
const other = { path: "목록", name: "목록" } as PickedTarget;
const el = {} as Element;

function run(actions: LayerAction[], from: LayerState = CLOSED_LAYER): LayerState {
  return actions.reduce(layerReducer, from);
}

/** The open parts of a state, in short: t(arget), a(ctive), c(luster), r(ail). */
function open(s: LayerState): string {
  return [s.target ? "t:" + s.target.name : "", s.active ? "a:" + s.active : "", s.cluster ? "c:" + s.cluster.join("+") : "", s.railOpen ? "r" : ""].filter(Boolean).join(" ");
}

describe("what the comment layer has open", () => {
  const cases: [string, LayerAction[], string][] = [
    ["a pick opens the composer and closes the card, the cluster list and the rail", [{ type: "open_cluster", ids: ["1", "2"] }, { type: "set_active", id: "1" }, { type: "toggle_rail" }, { type: "pick", target }], "t:우유"],
    ["a crumb's pick replaces the target", [{ type: "pick", target }, { type: "pick", target: other }], "t:목록"],
    ["a pin ends the writing and opens its card", [{ type: "pick", target }, { type: "open_pin", id: "3" }], "a:3"],
    ["a pin closes an open cluster list", [{ type: "open_cluster", ids: ["1", "2"] }, { type: "open_pin", id: "3" }], "a:3"],
    ["a cluster pin ends the writing and closes the card", [{ type: "open_pin", id: "3" }, { type: "pick", target }, { type: "open_cluster", ids: ["1", "2"] }], "c:1+2"],
    ["a card opened from a cluster list goes back to the list when it closes", [{ type: "open_cluster", ids: ["1", "2"] }, { type: "set_active", id: "2" }, { type: "close_card" }], "c:1+2"],
    ["the rail stays open while a card in it opens", [{ type: "toggle_rail" }, { type: "set_active", id: "1" }], "a:1 r"],
    ["a press elsewhere closes the card and the cluster list together", [{ type: "open_cluster", ids: ["1", "2"] }, { type: "set_active", id: "2" }, { type: "dismiss" }], ""],
    ["closing the composer leaves the rest", [{ type: "toggle_rail" }, { type: "set_active", id: "1" }, { type: "pick", target }, { type: "close_composer" }], ""],
    ["Escape closes the composer first", [{ type: "pick", target }, { type: "escape" }], ""],
    ["Escape closes a card before its cluster list", [{ type: "open_cluster", ids: ["1", "2"] }, { type: "set_active", id: "1" }, { type: "escape" }], "c:1+2"],
    ["Escape closes the cluster list, then the rail", [{ type: "toggle_rail" }, { type: "open_cluster", ids: ["1"] }, { type: "escape" }], "r"],
    ["Escape twice over a card in the rail closes both", [{ type: "toggle_rail" }, { type: "set_active", id: "1" }, { type: "escape" }, { type: "escape" }], ""],
    ["comment mode off closes everything", [{ type: "toggle_rail" }, { type: "open_cluster", ids: ["1"] }, { type: "set_active", id: "1" }, { type: "pick", target }, { type: "mode_off" }], ""],
  ];
  it.each(cases)("%s", (_name, actions, expected) => {
    expect(open(run(actions))).toBe(expected);
  });

  it("Escape names the next thing it closes, and comment mode once nothing is open", () => {
    const steps: [LayerAction[], ReturnType<typeof escapeStep>][] = [
      [[], "mode"],
      [[{ type: "toggle_rail" }], "rail"],
      [[{ type: "toggle_rail" }, { type: "open_cluster", ids: ["1"] }], "cluster"],
      [[{ type: "open_cluster", ids: ["1"] }, { type: "set_active", id: "1" }], "card"],
      [[{ type: "open_pin", id: "1" }, { type: "pick", target }], "composer"],
    ];
    for (const [actions, step] of steps) expect(escapeStep(run(actions)), JSON.stringify(actions)).toBe(step);
    // with nothing open Escape changes nothing: comment mode itself is the caller's to end
    expect(run([{ type: "escape" }])).toBe(CLOSED_LAYER);
  });

  it("a card or cluster list stands over the content only with no composer and no rail", () => {
    const cases: [LayerAction[], boolean][] = [
      [[{ type: "open_pin", id: "1" }], true],
      [[{ type: "open_cluster", ids: ["1", "2"] }], true],
      [[{ type: "toggle_rail" }, { type: "set_active", id: "1" }], false],
      [[{ type: "open_pin", id: "1" }, { type: "pick", target }], false],
      [[], false],
    ];
    for (const [actions, standing] of cases) expect(cardStandsOpen(run(actions)), JSON.stringify(actions)).toBe(standing);
  });

  it("the hovered pin is forgotten only by its own leave, and nothing that did not change makes a new state", () => {
    const entered = run([{ type: "pin_enter", id: "1" }]);
    expect(run([{ type: "pin_enter", id: "2" }, { type: "pin_leave", id: "1" }], entered).hoveredPin).toBe("2");
    expect(run([{ type: "pin_leave", id: "1" }], entered).hoveredPin).toBeNull();
    const hovered = run([{ type: "hover", element: el }]);
    for (const a of [{ type: "hover", element: el }, { type: "pin_leave", id: "9" }, { type: "close_card" }, { type: "dismiss" }, { type: "close_composer" }] as LayerAction[]) {
      expect(layerReducer(hovered, a), a.type).toBe(hovered);
    }
    expect(run([{ type: "mode_off" }], hovered)).toEqual(CLOSED_LAYER);
  });
});
