import { afterEach, describe, expect, it } from "vitest";
import type { LooseRequest } from "../runtime/types";
import { fakeStore } from "../testing/fakeStore";
import { executeWindowControl, registerControlledWindow } from "./executor";
import { layOutShownElements } from "../testing/layout";

layOutShownElements();
afterEach(() => {
  document.body.innerHTML = "";
});

type Result = { status: "ok"; value: { after: { view_id: string; text: string } } } | { status: "error"; error: { id: string } };

/** A store whose core asks to control its window "w1", and the window's content with one button. */
async function storeWithWindow(label: string) {
  const replies: Result[] = [];
  const respond = (request: LooseRequest) => {
    replies.push((request.response as { result: Result }).result);
    return {};
  };
  const { store } = await fakeStore({ answers: { "window.control.respond": respond } });
  const win = document.createElement("section");
  win.className = "qv-window";
  win.setAttribute("data-window-id", "w1");
  win.innerHTML = `<div class="qv-window-content"><button>${label}</button></div>`;
  document.body.append(win);
  const root = win.querySelector<HTMLElement>(".qv-window-content")!;
  const clicks: string[] = [];
  root.querySelector("button")!.addEventListener("click", () => clicks.push(label));
  let n = 0;
  const run = async (operation: Record<string, unknown>) => {
    await executeWindowControl(store, { request_id: label + ++n, window_id: "w1", operation });
    return replies[replies.length - 1]!;
  };
  return { store, root, clicks, run };
}

describe("window control with two stores in one page", () => {
  it("an agent of one store reads and acts on that store's window, though the other store's window has the same id", async () => {
    const a = await storeWithWindow("가 단추");
    const b = await storeWithWindow("나 단추");
    const stops = [registerControlledWindow("w1", a.root, a.store), registerControlledWindow("w1", b.root, b.store)];
    try {
      const readA = await a.run({ kind: "read", image: false });
      const readB = await b.run({ kind: "read", image: false });
      expect(readA.status === "ok" && readA.value.after.text).toContain("가 단추");
      expect(readA.status === "ok" && readA.value.after.text).not.toContain("나 단추");
      expect(readB.status === "ok" && readB.value.after.text).toContain("나 단추");
      if (readA.status !== "ok") throw new Error("no view");
      expect(await a.run({ kind: "act", view_id: readA.value.after.view_id, action: { kind: "click", target: 1 }, image: false })).toMatchObject({ status: "ok" });
      expect([a.clicks, b.clicks]).toEqual([["가 단추"], []]);
      // the other store's window leaving does not take this one out of control
      stops[1]();
      expect(await a.run({ kind: "read", image: false })).toMatchObject({ status: "ok" });
      expect(await b.run({ kind: "read", image: false })).toMatchObject({ status: "error", error: { id: "SHELL_WINDOW_CONTROL_REFERENCE_STALE" } });
    } finally {
      for (const stop of stops) stop();
    }
  });
});
