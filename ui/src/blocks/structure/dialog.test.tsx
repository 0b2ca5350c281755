import { act } from "react";
import { describe, expect, it } from "vitest";
import { buildError } from "../../runtime/errors";
import type { AppDefinition } from "../../runtime/types";
import { fakeStore } from "../../testing/fakeStore";
import { mount, settle } from "../../testing/mount";
import { AppContent } from "../AppContent";

/** A core whose actions all fail; everything else answers empty. */
const failingActions = () => fakeStore({ answers: { "data.act": buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "no answer" }) }, fallback: { view: {} } });

describe("dialog block", () => {
  it("shows the window's notice in its own slot while open, not behind itself in the window", async () => {
    const { store } = await failingActions();
    const { host, render } = mount();
    const dialog = (open: boolean) =>
      ({
        ui: {
          type: "stack",
          children: [
            { type: "button", label: "밖", on_click: { set_state: "b", value: 1 } },
            { type: "dialog", open, title: "묻기", child: { type: "button", label: "보내기", on_click: { set_state: "a", value: 1 } } },
          ],
        },
      }) as unknown as AppDefinition;
    const draw = (open: boolean) => render(<AppContent window={{ id: "w", app_id: "a", app_version: 1, desktop_id: "d" } as never} definition={dialog(open)} appName="앱" store={store} />);
    draw(true);
    await settle();
    const send = [...document.querySelectorAll<HTMLButtonElement>(".qv-dialog button")].find((b) => b.textContent === "보내기")!;
    act(() => send.click());
    await settle();
    const failure = buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "no answer" }).message;
    const slot = document.querySelector(".qv-dialog .qv-dialog-notice-slot");
    expect(slot?.textContent).toContain(failure);
    expect(host.querySelector(".qv-data-window-notice")?.textContent).toBe("");
  });
});
