import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./Dialog";
import { opensAtOnce } from "./Tooltip";
import { ErrorId } from "./Controls";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  host = document.createElement("div");
  host.innerHTML = '<div class="qv-data-window-body"><button id="inside">x</button></div>';
  document.body.append(host);
  root = createRoot(document.createElement("div"));
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const press = (key: string, target: EventTarget = document) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });

describe("ConfirmDialog", () => {
  it("makes the window body inert while open and answers Escape only in its topmost dialog", () => {
    const first = vi.fn();
    const second = vi.fn();
    act(() =>
      root.render(
        <>
          <ConfirmDialog host={host} title="첫째" ok="확인" onCancel={first} onConfirm={() => undefined} />
          <ConfirmDialog host={host} title="둘째" ok="확인" onCancel={second} onConfirm={() => undefined} />
        </>,
      ),
    );
    expect(host.querySelector(".qv-data-window-body")!.hasAttribute("inert")).toBe(true);
    press("Escape");
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();
    act(() => root.render(<></>));
    expect(host.querySelector(".qv-data-window-body")!.hasAttribute("inert")).toBe(false);
  });
  it("ignores Escape, overlay presses and the confirm button while busy", () => {
    const cancel = vi.fn();
    const confirm = vi.fn();
    act(() => root.render(<ConfirmDialog host={host} title="t" ok="지우기" busy onCancel={cancel} onConfirm={confirm} />));
    press("Escape");
    act(() => host.querySelector<HTMLElement>(".qv-dialog-overlay")!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })));
    act(() => host.querySelector<HTMLButtonElement>(".qv-dialog-confirm button")!.click());
    expect(cancel).not.toHaveBeenCalled();
    expect(confirm).not.toHaveBeenCalled();
    expect(host.querySelector(".qv-dialog-confirm button")!.getAttribute("aria-busy")).toBe("true");
  });
  it("marks consent dialogs for agents and keeps Tab inside", () => {
    act(() => root.render(<ConfirmDialog host={host} title="t" ok="허용" userConsent onCancel={() => undefined} onConfirm={() => undefined} />));
    expect(host.querySelector(".qv-dialog-overlay")!.hasAttribute("data-qv-user-consent")).toBe(true);
    const [cancel, ok] = host.querySelectorAll<HTMLButtonElement>(".qv-dialog button");
    ok.focus();
    press("Tab", ok);
    expect(document.activeElement).toBe(cancel);
  });
});

describe("small controls", () => {
  it("opens a tooltip at once only shortly after another closed", () => {
    expect(opensAtOnce({ lastClosed: 1000 }, 1300)).toBe(true);
    expect(opensAtOnce({ lastClosed: 1000 }, 1301)).toBe(false);
  });
  it("lets an error id wrap only at its underscores", () => {
    const box = document.createElement("div");
    const r = createRoot(box);
    act(() => r.render(<ErrorId id="SHELL_CLIENT_UNRESPONSIVE" />));
    expect(box.querySelectorAll("wbr")).toHaveLength(2);
    expect(box.textContent).toBe("SHELL_CLIENT_UNRESPONSIVE");
    act(() => r.unmount());
  });
});
