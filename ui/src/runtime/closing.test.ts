// Closing windows waits for their close preparers: all of them at once, and a failing one keeps its own error.
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { bindCloseHandshake } from "../shell/rootBindings";
import { prepareWindowsForClose, registerClosePreparer } from "./closing";
import { buildError, type CoreError } from "./errors";
import { fakeStore } from "../testing/fakeStore";
import type { PageStore } from "./store";
import { WindowDataSession } from "./windowData";

// two windows "w1" and "w2"; "data.attach" gives an empty view
let store: PageStore;
beforeAll(async () => {
  ({ store } = await fakeStore({ snapshot: { shared: { windows: [{ id: "w1" }, { id: "w2" }] } }, answers: { "data.attach": { view: { sources: {}, source_meta: {}, values: {} } } } }));
});

const own: CoreError = { id: "SHELL_CLIENT_ACTION_FAILED", code: "io", message: "앱이 저장하지 못했습니다", details: [] };
const removers: Array<() => void> = [];
afterEach(() => removers.splice(0).forEach((r) => r()));

describe("close preparers", () => {
  const cases: Array<[string, Array<() => Promise<boolean> | boolean>, boolean | CoreError]> = [
    ["no preparer", [], true],
    ["all ready", [() => true, async () => true], true],
    ["one not ready", [() => true, async () => false], false],
    ["one failing, one not ready", [async () => false, () => Promise.reject(own)], own],
    ["one throwing", [() => true, () => { throw own; }], own],
  ];
  it.each(cases)("%s", async (_name, prepare, outcome) => {
    for (const p of prepare) removers.push(registerClosePreparer(store, "w1", p));
    const check = prepareWindowsForClose(store, ["w1"]);
    if (typeof outcome === "boolean") await expect(check).resolves.toBe(outcome);
    else await expect(check).rejects.toBe(outcome);
  });

  it("waits for every preparer before failing with the first error", async () => {
    let slowDone = false;
    removers.push(registerClosePreparer(store, "w1", () => Promise.reject(own)));
    removers.push(registerClosePreparer(store, "w2", () => new Promise<boolean>((r) => setTimeout(() => r((slowDone = true)), 20))));
    await expect(prepareWindowsForClose(store, ["w1", "w2"])).rejects.toBe(own);
    expect(slowDone).toBe(true);
  });

  it("shows a failing preparer's own error when the program is asked to close, and does not close", async () => {
    let onClose: () => void = () => undefined;
    const invoked: string[] = [];
    const win = {
      __qvShell: {
        listen: async (_event: string, l: () => void) => ((onClose = l), () => undefined),
        invoke: async (command: string) => void invoked.push(command),
      },
    } as unknown as Window;
    const notices: CoreError[] = [];
    const unbind = bindCloseHandshake(store, (e) => notices.push(e), win);
    await new Promise((r) => setTimeout(r, 0));
    removers.push(registerClosePreparer(store, "w2", () => Promise.reject(own)));
    onClose();
    await new Promise((r) => setTimeout(r, 10));
    expect(notices).toEqual([own]);
    expect(invoked).not.toContain("shell_finish_close");
    // a preparer that is only not ready gives the program's own error
    removers.splice(0).forEach((r) => r());
    removers.push(registerClosePreparer(store, "w2", () => false));
    onClose();
    await new Promise((r) => setTimeout(r, 10));
    expect(notices.at(-1)).toEqual(buildError("SHELL_PROGRAM_CLOSE_UNSAVED"));
    unbind();
  });
});

describe("typed input of a closing window", () => {
  it.each([
    ["handed over", true, true],
    ["not handed over", false, false],
  ])("is settled before the close preparers run: %s", async (_name, handed, outcome) => {
    const session = new WindowDataSession(store, "w1", { name: "메모", ui: { type: "text", value: "" } } as never, null);
    const unmount = session.mount();
    const order: string[] = [];
    removers.push(session.holdInput(async () => (order.push("input"), handed)));
    removers.push(registerClosePreparer(store, "w1", () => (order.push("preparer"), true)));
    await expect(prepareWindowsForClose(store, ["w1"])).resolves.toBe(outcome);
    expect(order).toEqual(handed ? ["input", "preparer"] : ["input"]);
    unmount();
    // an unmounted window has no input left to settle
    order.length = 0;
    await expect(prepareWindowsForClose(store, ["w1"])).resolves.toBe(true);
    expect(order).toEqual(["preparer"]);
  });
});
