import { act } from "react";
import { describe, expect, it } from "vitest";
import { mount } from "../../testing/mount";
import { HtmlColorField, HtmlShadowField } from "./HtmlPropertyRail";

describe("the colour field of the property rail", () => {
  function field(value: string) {
    const seen: string[] = [];
    const drawn = mount();
    const render = (v: string) =>
      drawn.render(
        <HtmlColorField label="배경" prop="background-color" value={v} onFocus={() => undefined} preview={(prop, css) => seen.push("preview " + prop + " " + css)} commit={(prop, css) => seen.push("commit " + prop + " " + css)} />,
      );
    render(value);
    const picker = drawn.find<HTMLInputElement>('input[type="color"]')!;
    return { seen, picker, render };
  }
  // as the browser's picker does: the element's own value setter, unseen by React's value tracking
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  const move = (picker: HTMLInputElement, hex: string) =>
    act(() => {
      setValue.call(picker, hex);
      picker.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const settle = (picker: HTMLInputElement) => act(() => void picker.dispatchEvent(new Event("change", { bubbles: true })));

  it("previews while the picker moves and commits once when the pick ends", () => {
    const { seen, picker } = field("rgb(255, 255, 255)");
    expect(picker.value).toBe("#ffffff");
    for (const hex of ["#ff0000", "#00ff00", "#0000ff"]) move(picker, hex);
    expect(seen).toEqual(["preview background-color #ff0000", "preview background-color #00ff00", "preview background-color #0000ff"]);
    settle(picker);
    expect(seen.filter((s) => s.startsWith("commit"))).toEqual(["commit background-color #0000ff"]);
  });

  it("shows the colour the document reports after a commit or an outside change", () => {
    const { picker, render } = field("rgb(255, 255, 255)");
    for (const [css, hex] of [
      ["#0000ff", "#0000ff"],
      ["rgb(1, 2, 3)", "#010203"],
      ["transparent", "#000000"],
    ]) {
      render(css);
      expect(picker.value).toBe(hex);
    }
  });
});

describe("the shadow field of the property rail", () => {
  it("shows the preset the document's shadow is, and writes only another preset chosen from its menu", () => {
    const { host, render } = mount();
    const cases: Array<[string, string, string[], string, string[]]> = [
      // computed shadow, shown label, menu labels, chosen, writes
      ["none", "없음", ["없음", "작게", "보통", "크게"], "크게", ["box-shadow 0 12px 32px rgb(0 0 0 / 20%)"]],
      ["rgba(0, 0, 0, 0.16) 0px 4px 12px 0px", "보통", ["없음", "작게", "보통", "크게"], "보통", []],
      ["rgb(255, 0, 0) 1px 1px 0px 0px", "사용자 값", ["없음", "작게", "보통", "크게", "사용자 값"], "사용자 값", []],
    ];
    for (const [computed, shown, labels, chosen, writes] of cases) {
      const seen: string[] = [];
      render(<HtmlShadowField value={computed} commit={(prop, css) => seen.push(prop + " " + css)} />);
      const button = host.querySelector<HTMLButtonElement>('button.qv-select-button[aria-label="그림자"]')!;
      expect([computed, button.querySelector(".qv-select-choice-label")?.textContent]).toEqual([computed, shown]);
      act(() => button.click());
      const items = [...document.querySelectorAll<HTMLButtonElement>('[role="menu"] [role="menuitem"]')];
      expect([computed, items.map((i) => i.textContent?.replace("✓", ""))]).toEqual([computed, labels]);
      act(() => items.find((i) => i.querySelector(".qv-menu-item-label")?.textContent === chosen)!.click());
      expect([computed, seen, document.querySelector('[role="menu"]')]).toEqual([computed, writes, null]);
    }
  });
});
