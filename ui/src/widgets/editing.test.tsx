import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildError } from "../runtime/errors";
import { mount } from "../testing/mount";
import { ConfirmDialog } from "./Dialog";
import { InlineEditRow, InlineTextInput, type InlineTextInputProps } from "./Inputs";
import { ContextMenuHost } from "./ContextMenuHost";
import { installTouchLongPress, markMenuOpened, openFrameContextMenu, type FrameMenuCommand } from "./Menu";

// the test document has no CSS namespace; menus escape ids with it
(globalThis as { CSS?: { escape(s: string): string } }).CSS ??= { escape: (s: string) => s.replace(/["\\]/g, "\\$&") };

// a window's element for the dialogs and menus, and beside it the element React draws into
let host: HTMLDivElement;
let root: Root;
let box: HTMLDivElement;
beforeEach(() => {
  host = document.createElement("div");
  host.className = "qv-data-window";
  host.innerHTML = '<div class="qv-data-window-body"><div role="listbox" class="qv-list" id="lb"></div><button id="other">x</button></div>';
  document.body.append(host);
  ({ host: box, root } = mount());
});
afterEach(() => {
  host.remove();
  vi.useRealTimers();
});

const type = (input: HTMLInputElement, text: string) =>
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

const key = (target: Element, k: string) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  });

describe("ConfirmDialog layout and focus return", () => {
  it("puts the confirm button beside the title in a low window only when there is no cancel button", () => {
    vi.spyOn(host, "getBoundingClientRect").mockReturnValue({ height: 250, width: 400, top: 0, left: 0, right: 400, bottom: 250, x: 0, y: 0, toJSON: () => ({}) });
    act(() => root.render(<ConfirmDialog host={host} title="알림" ok="확인" showCancel={false} onCancel={() => undefined} onConfirm={() => undefined} />));
    const heading = host.querySelector(".qv-dialog-heading");
    expect(heading?.querySelector(".qv-dialog-title")?.textContent).toBe("알림");
    expect(heading?.querySelector(".qv-dialog-confirm button")?.textContent).toBe("확인");
    expect(host.querySelector(".qv-dialog-actions")).toBeNull();
    act(() => root.render(<ConfirmDialog host={host} title="알림" ok="확인" onCancel={() => undefined} onConfirm={() => undefined} />));
    expect(host.querySelector(".qv-dialog-heading")).toBeNull();
    expect(host.querySelectorAll(".qv-dialog-actions button")).toHaveLength(2);
  });

  it("returns focus to the list option at the same index when the chosen option is gone", () => {
    const lb = host.querySelector("#lb")!;
    lb.innerHTML = [0, 1, 2].map((i) => `<div role="option" tabindex="-1" data-focus-index="${i}" id="o${i}">${i}</div>`).join("");
    host.querySelector<HTMLElement>("#o1")!.focus();
    act(() => root.render(<ConfirmDialog host={host} title="지울까요?" ok="지우기" danger onCancel={() => undefined} onConfirm={() => undefined} />));
    expect(document.activeElement?.textContent).toBe("취소");
    host.querySelector("#o1")!.remove();
    host.querySelector("#o2")!.setAttribute("data-focus-index", "1");
    act(() => root.render(<></>));
    expect(document.activeElement?.id).toBe("o2");
  });
});

describe("InlineTextInput and InlineEditRow", () => {
  it("selects a file name without its extension and cancels an empty name instead of committing it", () => {
    const commit = vi.fn();
    const cancel = vi.fn();
    act(() =>
      root.render(<InlineEditRow inputKey={1} label="이름 바꾸기" value="보고서.final.md" selectBeforeExtension onCommit={commit} onCancel={cancel} />),
    );
    const input = box.querySelector<HTMLInputElement>("input")!;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, "보고서.final".length]);
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(input, "   ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    key(input, "Enter");
    expect(commit).not.toHaveBeenCalled();
    expect(cancel).toHaveBeenCalledTimes(1);
    // single use: nothing more after the first end
    key(input, "Escape");
    act(() => input.blur());
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it("keeps keys inside the row and shows the error with its id below it", () => {
    const outer = vi.fn();
    const error = buildError("SHELL_FILE_EXTENSION_NOT_ALLOWED", { name: "a.txt", extensions: ".md" });
    act(() =>
      root.render(
        <div role="tree" onKeyDown={outer}>
          <InlineEditRow inputKey={1} label="새 파일 이름" value="a.txt" error={error} onCommit={() => undefined} onCancel={() => undefined} />
        </div>,
      ),
    );
    key(box.querySelector("input")!, "Delete");
    expect(outer).not.toHaveBeenCalled();
    const alert = box.querySelector('.qv-file-tree-entry > .qv-inline-error[role="alert"]')!;
    expect(alert.textContent).toContain("허용되는 확장자 (.md)");
    expect(alert.textContent).toContain("SHELL_FILE_EXTENSION_NOT_ALLOWED");
    expect(box.querySelector(".qv-row.qv-file-tree-row.qv-file-tree-create-row input")).not.toBeNull();
  });

  it("blur cancels only when asked, with its reason; a persistent field shows what the cancel returns", () => {
    const cancel = vi.fn((_reason?: "blur" | "escape") => "되돌림");
    act(() => root.render(<InlineTextInput aria-label="주소" value="" persistent onCommit={() => undefined} onCancel={cancel} />));
    const input = box.querySelector<HTMLInputElement>("input")!;
    act(() => input.focus());
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(input, "https://예");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    key(input, "Escape");
    expect(cancel).toHaveBeenCalledWith("escape");
    expect(input.value).toBe("되돌림");

    const single = vi.fn();
    act(() => root.render(<InlineTextInput key="b" aria-label="이름" value="x" commitOnBlur={false} cancelOnBlur onCommit={() => undefined} onCancel={single} />));
    act(() => box.querySelector<HTMLInputElement>("input")!.blur());
    expect(single).toHaveBeenCalledWith("blur");
  });
});

type Step = "focus" | "blur" | "Enter" | "Escape" | ["type", string] | ["value", string];
interface FieldCase {
  name: string;
  props: Partial<InlineTextInputProps>;
  steps: Step[];
  commits: string[];
  cancels: Array<string | undefined>;
  shown: string;
  /** Whether the last key reached the view around the field. */
  escaped?: boolean;
}

describe("a persistent text field", () => {
  // the value starts as "처음"; ["value", v] is a new value from outside
  const cases: FieldCase[] = [
    { name: "commits its text when it loses the focus", props: {}, steps: ["focus", ["type", "새 글"], "blur"], commits: ["새 글"], cancels: [], shown: "새 글" },
    { name: "keeps its text on blur without commit on blur", props: { commitOnBlur: false }, steps: ["focus", ["type", "새 글"], "blur"], commits: [], cancels: [], shown: "새 글" },
    { name: "cancels on blur when asked and commit on blur is off", props: { commitOnBlur: false, cancelOnBlur: true }, steps: ["focus", ["type", "새 글"], "blur"], commits: [], cancels: ["blur"], shown: "처음" },
    { name: "commit on blur wins over cancel on blur", props: { cancelOnBlur: true }, steps: ["focus", ["type", "새 글"], "blur"], commits: ["새 글"], cancels: [], shown: "새 글" },
    { name: "ignores a value from outside while focused", props: { commitOnBlur: false }, steps: ["focus", ["type", "쓰는 중"], ["value", "밖"]], commits: [], cancels: [], shown: "쓰는 중" },
    { name: "takes the value from outside once the focus has left", props: { commitOnBlur: false }, steps: ["focus", ["value", "밖"], "blur"], commits: [], cancels: [], shown: "밖" },
    { name: "takes a value from outside while focused when syncing while focused", props: { syncWhileFocused: true }, steps: ["focus", ["type", "쓰는 중"], ["value", "밖"]], commits: [], cancels: [], shown: "밖" },
    { name: "takes a value from outside while not focused", props: {}, steps: [["value", "밖"]], commits: [], cancels: [], shown: "밖" },
    { name: "goes back to the text it had when focused on Escape", props: {}, steps: [["value", "밖"], "focus", ["type", "쓰는 중"], "Escape"], commits: [], cancels: ["escape"], shown: "밖", escaped: false },
    { name: "goes back to the last committed text on Escape", props: {}, steps: ["focus", ["type", "하나"], "Enter", ["type", "둘"], "Escape"], commits: ["하나"], cancels: ["escape"], shown: "하나", escaped: false },
    { name: "leaves Escape to the view around it when nothing changed", props: {}, steps: ["focus", "Escape"], commits: [], cancels: [], shown: "처음", escaped: true },
    { name: "cancels on Escape with nothing changed when asked", props: { cancelOnEscape: true }, steps: ["focus", "Escape"], commits: [], cancels: ["escape"], shown: "처음", escaped: false },
  ];
  it.each(cases)("$name", (c) => {
    const commits: string[] = [];
    const cancels: Array<string | undefined> = [];
    const outer = vi.fn((e: { key: string }) => e.key === "Escape" && escapes.push(e.key));
    const escapes: string[] = [];
    const draw = (value: string) =>
      act(() =>
        root.render(
          <div onKeyDown={outer}>
            <InlineTextInput aria-label="주소" value={value} persistent {...c.props} onCommit={(t) => void commits.push(t)} onCancel={(r) => void cancels.push(r)} />
          </div>,
        ),
      );
    draw("처음");
    const input = box.querySelector<HTMLInputElement>("input")!;
    expect(document.activeElement, "a persistent field waits for the focus").not.toBe(input);
    for (const step of c.steps) {
      if (step === "focus") act(() => input.focus());
      else if (step === "blur") act(() => input.blur());
      else if (step === "Enter" || step === "Escape") key(input, step);
      else if (step[0] === "type") type(input, step[1]);
      else draw(step[1]);
    }
    expect(commits).toEqual(c.commits);
    expect(cancels).toEqual(c.cancels);
    expect(input.value).toBe(c.shown);
    if (c.escaped !== undefined) expect(escapes.length > 0).toBe(c.escaped);
  });

  it("tells its focus, and draws the compact size", () => {
    const focus = vi.fn();
    act(() => root.render(<InlineTextInput aria-label="주소" value="" persistent size="compact" onFocus={focus} onCommit={() => undefined} />));
    const input = box.querySelector<HTMLInputElement>("input")!;
    expect(input.className.split(" ")).toEqual(expect.arrayContaining(["qv-text-input", "qv-text-input-compact"]));
    act(() => input.focus());
    expect(focus).toHaveBeenCalledTimes(1);
  });

  it("takes the focus and selects its text when used once, without being asked", () => {
    act(() => root.render(<InlineTextInput aria-label="이름" value="작업 1" onCommit={() => undefined} />));
    const input = box.querySelector<HTMLInputElement>("input")!;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, "작업 1".length]);
  });
});

describe("context menus from frames and touch", () => {
  it("offers cut, copy, paste and select-all for an editable field in a frame and sends the edits back", async () => {
    const frame = document.createElement("iframe");
    document.body.append(frame);
    const writes: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (t: string) => void writes.push(t), readText: async () => "붙일 글" },
    });
    act(() => root.render(<ContextMenuHost />));
    const commands: FrameMenuCommand[] = [];
    act(() => openFrameContextMenu(frame, { x: 5, y: 6, text: "고른 글", password: false, editable: true, readOnly: false, requestId: 7 }, (c) => commands.push(c)));
    const items = [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
    expect(items.map((b) => b.textContent?.replace(/Ctrl.*$/, ""))).toEqual(["잘라내기", "복사", "붙여넣기", "모두 선택"]);
    frame.focus();
    await act(async () => items[2].click());
    await act(async () => undefined);
    expect(commands).toEqual([{ requestId: 7, action: "insertText", text: "붙일 글" }]);

    act(() => openFrameContextMenu(frame, { x: 0, y: 0, text: "비밀", password: true, editable: true, readOnly: true, requestId: 8 }, (c) => commands.push(c)));
    const again = [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')];
    expect(again.map((b) => [b.textContent?.replace(/Ctrl.*$/, ""), b.disabled])).toEqual([
      ["복사", true],
      ["모두 선택", false],
    ]);
    expect(writes).toEqual([]);
    frame.remove();
  });

  it("turns a long touch press into a context menu event and swallows the click that follows", () => {
    vi.useFakeTimers();
    const target = document.createElement("button");
    document.body.append(target);
    const remove = installTouchLongPress(document);
    const menus: MouseEvent[] = [];
    target.addEventListener("contextmenu", (e) => {
      menus.push(e);
      markMenuOpened(e);
    });
    const clicks = vi.fn();
    target.addEventListener("click", clicks);
    const pointer = (type: string, x = 10, y = 10) => {
      const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0 });
      Object.assign(e, { pointerType: "touch", isPrimary: true, pointerId: 1 });
      target.dispatchEvent(e);
    };
    try {
      pointer("pointerdown");
      vi.advanceTimersByTime(499);
      expect(menus).toHaveLength(0);
      vi.advanceTimersByTime(1);
      expect(menus).toHaveLength(1);
      expect([menus[0].button, menus[0].clientX, menus[0].clientY]).toEqual([2, 10, 10]);
      pointer("pointerup");
      target.click();
      expect(clicks).not.toHaveBeenCalled();

      // a press that moves away before the time is up opens nothing, and its click goes through
      vi.advanceTimersByTime(1000);
      pointer("pointerdown");
      pointer("pointermove", 30, 10);
      vi.advanceTimersByTime(600);
      pointer("pointerup", 30, 10);
      target.click();
      expect(menus).toHaveLength(1);
      expect(clicks).toHaveBeenCalledTimes(1);
    } finally {
      remove();
      target.remove();
    }
  });
});
