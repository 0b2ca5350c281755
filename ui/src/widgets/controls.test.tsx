import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./Dialog";
import { opensAtOnce } from "./Tooltip";
import { Button, EmptyState, ErrorId, IconButton, Notice } from "./Controls";
import { Menu } from "./Menu";
import { CalendarPopup } from "../blocks/fields/Calendar";
import { beginWindowControl } from "../runtime/windowControl";
import { NamedIcon as ButtonIcon } from "../blocks/display/namedIcon";
import { NamedIcon as ViewIcon } from "../blocks/views/DataView";
import { APP_ICON_NAMES } from "../runtime/constants";
import { mount as draw } from "../testing/mount";

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  host = document.createElement("div");
  host.innerHTML = '<div class="qv-data-window-body"><button id="inside">x</button></div>';
  document.body.append(host);
  ({ root } = draw());
});
afterEach(() => {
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
    const { host: box } = draw(<ErrorId id="SHELL_CLIENT_UNRESPONSIVE" />);
    expect(box.querySelectorAll("wbr")).toHaveLength(2);
    expect(box.textContent).toBe("SHELL_CLIENT_UNRESPONSIVE");
  });
});

describe("buttons, notices and empty states carry what they are given", () => {
  const mount = (node: React.ReactNode) => {
    const { host: box, unmount: done } = draw(node);
    return { box, done };
  };
  const fire = (el: Element, ev: Event) => act(() => void el.dispatchEvent(ev));
  const pointer = (type: string) => new MouseEvent(type, { bubbles: true });

  it("writes a button's aria state and runs its pointer and focus handlers", () => {
    const seen: string[] = [];
    const note = (name: string) => () => void seen.push(name);
    const handlers = { onPointerDown: note("down"), onPointerUp: note("up"), onPointerEnter: note("enter"), onPointerLeave: note("leave"), onFocus: note("focus"), onBlur: note("blur") };
    for (const [name, node] of [
      ["Button", <Button key="b" controls="list-1" invalid describedby="why-1" {...handlers}>보내기</Button>],
      ["IconButton", <IconButton key="i" aria-label="닫기" aria-controls="list-1" aria-disabled {...handlers}>x</IconButton>],
      ["IconButton with a tooltip", <IconButton key="t" aria-label="닫기" aria-controls="list-1" tooltip="닫기" {...handlers}>x</IconButton>],
    ] as const) {
      seen.length = 0;
      const { box, done } = mount(node);
      const b = box.querySelector("button")!;
      expect(b.getAttribute("aria-controls"), name).toBe("list-1");
      if (name === "Button") {
        expect(b.getAttribute("aria-invalid")).toBe("true");
        expect(b.getAttribute("aria-describedby")).toBe("why-1");
      }
      if (name === "IconButton") expect(b.getAttribute("aria-disabled")).toBe("true");
      for (const type of ["pointerdown", "pointerup"]) fire(b, pointer(type));
      fire(b, pointer("pointerover"));
      fire(b, pointer("pointerout"));
      act(() => b.focus());
      act(() => b.blur());
      expect(seen, name).toEqual(["down", "up", "enter", "leave", "focus", "blur"]);
      done();
    }
  });

  it("keeps what a button's own element props say when the button has no value of its own", () => {
    const clicked = vi.fn();
    const { box, done } = mount(<Button rootProps={{ title: "저장", onClick: clicked, "aria-label": "문서 저장", "data-x": "1" }}>저장</Button>);
    const b = box.querySelector("button")!;
    expect([b.title, b.getAttribute("aria-label"), b.dataset.x]).toEqual(["저장", "문서 저장", "1"]);
    act(() => b.click());
    expect(clicked).toHaveBeenCalledTimes(1);
    done();
  });

  it("marks a notice with its comment key, flow and own element props, and counts its actions", () => {
    const { box, done } = mount(
      <>
        <Notice commentKey="notice:save" flow rootProps={{ id: "n1", "data-x": "1", className: "extra" }} actions={[<button key="a">다시</button>, <button key="b">닫기</button>]}>
          실패
        </Notice>
        <Notice actions={<button>닫기</button>}>하나</Notice>
      </>,
    );
    const [first, second] = [...box.querySelectorAll<HTMLElement>(".qv-notice")];
    expect([first.dataset.qvCommentKey, first.hasAttribute("data-qv-flow"), first.id, first.dataset.x]).toEqual(["notice:save", true, "n1", "1"]);
    expect([...first.classList]).toEqual(["qv-notice", "has-multiple-actions", "extra"]);
    expect([second.hasAttribute("data-qv-comment-key"), second.hasAttribute("data-qv-flow"), second.classList.contains("has-multiple-actions")]).toEqual([false, false, false]);
    done();
  });

  it("puts an empty state's own element props on its root", () => {
    const { box, done } = mount(<EmptyState text="없음" rootProps={{ "data-qv-block": "/0", role: "status" }} />);
    const root = box.querySelector<HTMLElement>(".qv-empty-state")!;
    expect([root.dataset.qvBlock, root.getAttribute("role"), root.textContent]).toEqual(["/0", "status", "없음"]);
    done();
  });
});

describe("icons named by apps", () => {
  const drawn = (node: React.ReactNode) => {
    const { find, unmount } = draw(node);
    const svg = find("svg") !== null;
    unmount();
    return svg;
  };
  it.each([
    ["a name of the list", "zoom-out", true],
    ["the first of the list", "scaling", true],
    ["a glyph of the icon set that is not in the list", "volume-2", false],
    ["another glyph not in the list", "lock-keyhole", false],
    ["a glyph not in the list", "image-off", false],
    ["an inherited property name", "constructor", false],
  ])("draws %s (%s) only when apps may use it", (_what, name, expected) => {
    expect([drawn(<ButtonIcon name={name} />), drawn(<ViewIcon name={name} />)]).toEqual([expected, expected]);
  });
  // Hundreds of drawings: a loaded machine takes longer than the default five seconds over them.
  it("draws every one of the names apps may use in both icon forms", () => {
    expect(APP_ICON_NAMES.filter((name) => !drawn(<ButtonIcon name={name} />) || !drawn(<ViewIcon name={name} />))).toEqual([]);
  }, 60_000);
});

describe("a menu and presses elsewhere", () => {
  // the owner draws again with a new onClose: the popup keeps its focus and closes through the last one given
  it.each([
    ["a menu", (anchor: HTMLElement, onClose: () => void) => <Menu anchor={anchor} items={[{ id: "a", label: "하나", onSelect: () => undefined }, { id: "b", label: "둘", onSelect: () => undefined }]} onClose={onClose} />],
    ["a calendar", (anchor: HTMLElement, onClose: () => void) => <CalendarPopup anchor={anchor} label="날짜" value="2026-03-14" min={null} max={null} locale="ko-KR" onChoose={() => undefined} onClose={onClose} />],
  ])("%s drawn again keeps its focus and closes through its owner's last onClose", (_what, popup) => {
    if (typeof CSS === "undefined" || !CSS.escape) vi.stubGlobal("CSS", { escape: (v: string) => v });
    const page = document.createElement("div");
    page.innerHTML = '<button id="anchor">열기</button><p id="outside">글</p>';
    document.body.append(page);
    const anchor = page.querySelector<HTMLElement>("#anchor")!;
    const { render, unmount } = draw();
    const closed: string[] = [];
    try {
      render(popup(anchor, () => void closed.push("first")));
      const focused = document.activeElement;
      expect(focused).not.toBe(document.body);
      render(popup(anchor, () => void closed.push("second")));
      expect(document.activeElement).toBe(focused);
      act(() => void page.querySelector("#outside")!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })));
      expect(closed).toEqual(["second"]);
    } finally {
      unmount();
      page.remove();
      vi.unstubAllGlobals();
    }
  });


  it("closes on a press outside, but not on an agent's press in another window it drives", () => {
    if (typeof CSS === "undefined" || !CSS.escape) vi.stubGlobal("CSS", { escape: (v: string) => v });
    const page = document.createElement("div");
    page.innerHTML = '<div class="qv-window" data-window-id="mine"><button id="anchor">열기</button><p id="own">글</p></div><div class="qv-window" data-window-id="driven"><p id="other">글</p></div>';
    document.body.append(page);
    const { render, unmount } = draw();
    const onClose = vi.fn();
    render(<Menu anchor={page.querySelector("#anchor")!} items={[{ id: "a", label: "하나", onSelect: () => undefined }]} onClose={onClose} />);
    const press = (id: string) => act(() => void page.querySelector("#" + id)!.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })));
    const end = beginWindowControl("driven");
    try {
      press("other");
      expect(onClose).not.toHaveBeenCalled();
      press("own");
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      end();
      unmount();
      page.remove();
      vi.unstubAllGlobals();
    }
  });
});
