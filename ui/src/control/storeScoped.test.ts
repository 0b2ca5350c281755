import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { PageStore } from "../runtime/store";
import type { LooseRequest, LooseResponse } from "../runtime/types";
import { executeWindowControl, registerControlledWindow } from "./executor";

// jsdom lays nothing out: every shown element gets one box inside the viewport
const realRect = Element.prototype.getBoundingClientRect;
const realRangeRects = Range.prototype.getClientRects;
beforeAll(() => {
  Range.prototype.getClientRects = function () {
    const rect = { x: 12, y: 12, left: 12, top: 12, width: 5, height: 5, right: 17, bottom: 17, toJSON: () => ({}) } as DOMRect;
    return Object.assign([rect], { item: (i: number) => (i === 0 ? rect : null) }) as unknown as DOMRectList;
  };
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const w = this.isConnected && getComputedStyle(this).display !== "none" ? 200 : 0;
    return { x: 10, y: 10, left: 10, top: 10, width: w, height: w ? 20 : 0, right: 10 + w, bottom: w ? 30 : 10, toJSON: () => ({}) } as DOMRect;
  };
});
afterAll(() => {
  Element.prototype.getBoundingClientRect = realRect;
  Range.prototype.getClientRects = realRangeRects;
});
afterEach(() => {
  document.body.innerHTML = "";
});

type Result = { status: "ok"; value: { after: { view_id: string; text: string } } } | { status: "error"; error: { id: string } };

/** A store whose core asks to control its window "w1", and the window's content with one button. */
function storeWithWindow(label: string) {
  const replies: Result[] = [];
  const store = {
    call: async (request: LooseRequest): Promise<LooseResponse> => {
      if (request.op === "window.control.respond") replies.push((request.response as { result: Result }).result);
      return { op: request.op };
    },
    subscribeEvents: () => () => undefined,
  } as unknown as PageStore;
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
    const a = storeWithWindow("가 단추");
    const b = storeWithWindow("나 단추");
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
