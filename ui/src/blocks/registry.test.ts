import { describe, expect, it } from "vitest";
import { blockKind, registerBlockKinds, type AnyBlockKind, type BlockKind } from "./registry";

const Nothing = () => null;
// A kind the core does not describe: only the registry's own checks stand in its way.
const fresh = (type: string, more: Partial<BlockKind> = {}) => ({ type, component: Nothing, ...more }) as unknown as AnyBlockKind;

describe("block kind registry", () => {
  it("refuses a kind named twice, and adds none of that list", () => {
    const cases: Array<[string, AnyBlockKind[], RegExp]> = [
      ["a registered type", [fresh("fresh_a"), { type: "text", component: Nothing }], /block kind text is registered twice/],
      ["a type twice in one list", [fresh("fresh_b"), fresh("fresh_b")], /fresh_b is registered twice/],
    ];
    for (const [name, list, refusal] of cases) {
      expect(() => registerBlockKinds(list), name).toThrow(refusal);
      for (const kind of list) if (kind.type.startsWith("fresh_")) expect(blockKind(kind.type), name).toBeUndefined();
    }
  });
});
