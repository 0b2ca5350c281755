import { act, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { ChoiceSelect, type ChoiceOption } from "../widgets/Choice";
import type { LooseRequest } from "../runtime/types";
import { fakeStore } from "../testing/fakeStore";
import { mount, unmountAll } from "../testing/mount";
import { executeWindowControl, registerControlledWindow } from "./executor";
import { layOutShownElements } from "../testing/layout";

layOutShownElements();

let unregister: (() => void) | null = null;
afterEach(() => {
  unregister?.();
  unregister = null;
  unmountAll();
  document.body.innerHTML = "";
});

const OPTIONS: ChoiceOption[] = [
  { value: "s", label: "작게" },
  { value: { size: "m" }, label: "보통" },
  { value: "l", label: "크게", disabled: true },
];

function Chooser({ segmented, seen }: { segmented: boolean; seen: unknown[] }) {
  const [value, setValue] = useState<unknown>("s");
  return (
    <ChoiceSelect
      label="크기"
      segmented={segmented}
      items={OPTIONS}
      value={value}
      onChange={(v) => {
        seen.push(v);
        setValue(v);
      }}
    />
  );
}

async function shared(segmented: boolean) {
  document.body.innerHTML = '<section class="qv-window" data-window-id="w1"><div class="qv-window-content"></div></section>';
  const content = document.querySelector(".qv-window-content") as HTMLDivElement;
  const seen: unknown[] = [];
  mount(<Chooser segmented={segmented} seen={seen} />, content);
  const results: Array<Record<string, any>> = [];
  const respond = (request: LooseRequest) => {
    results.push((request.response as { result: Record<string, any> }).result);
    return {};
  };
  const { store } = await fakeStore({ answers: { "window.control.respond": respond } });
  unregister = registerControlledWindow("w1", content, store);
  let n = 0;
  const run = async (operation: Record<string, unknown>) => {
    await act(async () => executeWindowControl(store, { request_id: "r" + ++n, window_id: "w1", operation }));
    return results[results.length - 1]!;
  };
  return { seen, run };
}

describe("custom selects for agents", () => {
  for (const segmented of [false, true]) {
    it(`${segmented ? "a segmented control" : "a menu select"} takes a choice by label or value and refuses a disabled one`, async () => {
      const { seen, run } = await shared(segmented);
      const read = await run({ kind: "read", image: false });
      if (read.status !== "ok") throw new Error(JSON.stringify(read));
      // the menu form is one control; the segmented form's segments are buttons of one group
      const line = segmented ? /^\[(\d+)\] 단추 작게$/m : /^\[(\d+)\] 단추 크기$/m;
      const target = Number(line.exec(read.value.after.text)![1]);

      const byLabel = await run({ kind: "act", view_id: read.value.after.view_id, image: false, action: { kind: "select", target, choice: { by: "label", value: "보통" } } });
      expect(byLabel.status).toBe("ok");
      expect(seen).toEqual([{ size: "m" }]);

      const next = byLabel.value.after;
      const again = Number(line.exec(next.text)?.[1] ?? target);
      const byValue = await run({ kind: "act", view_id: next.view_id, image: false, action: { kind: "select", target: again, choice: { by: "value", value: "s" } } });
      expect(byValue.status).toBe("ok");
      expect(seen).toEqual([{ size: "m" }, "s"]);

      const disabled = await run({ kind: "act", view_id: byValue.value.after.view_id, image: false, action: { kind: "select", target: again, choice: { by: "label", value: "크게" } } });
      expect(disabled).toMatchObject({ status: "error", error: { id: "SHELL_WINDOW_CONTROL_TARGET_DISABLED" } });
      expect(seen).toHaveLength(2);
    });
  }
});
