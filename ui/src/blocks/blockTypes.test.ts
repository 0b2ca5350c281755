// The blocks as the page types them: one type per kind, made from the core's block descriptions, and each
// kind's component handed its own kind's block. The type check (tsc) runs this file too, so each mark of an
// expected type error below fails the check when the types stop refusing what it marks.
import { describe, expect, it } from "vitest";
import { BLOCK_TYPES } from "../runtime/generated/definition";
import { BLOCK_KINDS } from "../kinds";
import type { BlockOf, KindProps } from "./block";
import type { BlockKind } from "./registry";

describe("block types", () => {
  it("are the kinds the page draws, each drawn by its own kind's record", () => {
    expect(BLOCK_KINDS.map((k) => k.type).sort()).toEqual([...BLOCK_TYPES].sort());
  });

  it("give each kind the fields of its description, and refuse others", () => {
    const list: BlockOf<"list"> = { type: "list", items: { state: "rows" } };
    const section: BlockOf<"section"> = { type: "section", title: "가", child: list };
    expect(section.child.type).toBe("list");
    const refused = () => {
      // @ts-expect-error a field the list's description does not have
      const misnamed: BlockOf<"list"> = { type: "list", items: [], item: [] };
      // @ts-expect-error a field its description requires, left out
      const missing: BlockOf<"repeat"> = { type: "repeat", items: [], template: list };
      // @ts-expect-error a kind the core does not describe
      const unknownKind: BlockOf<"list"> = { type: "lists", items: [] };
      // @ts-expect-error a tree has no label of its own
      const label = (p: KindProps<"tree">) => p.block.label;
      const Table = (p: KindProps<"table">) => (p.block.columns ? null : null);
      // @ts-expect-error a kind's record draws with its own kind's component
      const wrong: BlockKind<"list"> = { type: "list", component: Table };
      return [misnamed, missing, unknownKind, label, wrong];
    };
    expect(typeof refused).toBe("function");
  });
});
