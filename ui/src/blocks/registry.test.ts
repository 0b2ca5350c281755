import { describe, expect, it } from "vitest";
import { blockKind, normalizeLegacyBlock, registerBlockKinds, type BlockKind } from "./registry";

const Nothing = () => null;

describe("block kind registry", () => {
  it("refuses a kind or an older kind named twice, and adds none of that list", () => {
    const cases: Array<[string, BlockKind[], RegExp]> = [
      ["a registered type", [{ type: "fresh_a", component: Nothing }, { type: "text", component: Nothing }], /block kind text is registered twice/],
      ["a type twice in one list", [{ type: "fresh_b", component: Nothing }, { type: "fresh_b", component: Nothing }], /fresh_b is registered twice/],
      ["a folded older type", [{ type: "fresh_c", component: Nothing, folds: { textarea: (b) => b } }], /older block kind textarea is folded twice/],
    ];
    for (const [name, list, refusal] of cases) {
      expect(() => registerBlockKinds(list), name).toThrow(refusal);
      for (const kind of list) if (kind.type.startsWith("fresh_")) expect(blockKind(kind.type), name).toBeUndefined();
    }
    expect(normalizeLegacyBlock({ type: "textarea" })).toEqual({ type: "input", multiline: true });
  });
});
