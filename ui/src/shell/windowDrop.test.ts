import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { droppedItemsOf, installWindowDropListeners, registerWindowDropTarget, type WindowDropHandler } from "./windowDrop";

beforeAll(() => installWindowDropListeners());

const offs: Array<() => void> = [];
afterEach(() => {
  for (const off of offs.splice(0)) off();
  document.body.innerHTML = "";
});

function drag(type: string, target: Element, types = ["Files"], relatedTarget: Element | null = null) {
  const dataTransfer = { types, dropEffect: "unset", files: [], items: [] };
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", { value: dataTransfer });
  Object.defineProperty(event, "relatedTarget", { value: relatedTarget });
  target.dispatchEvent(event);
  return { effect: dataTransfer.dropEffect, prevented: event.defaultPrevented };
}

function windowWith(inner: string): { content: Element; log: string[]; handler: WindowDropHandler & { ready: boolean } } {
  const win = document.createElement("section");
  win.className = "qv-window";
  win.innerHTML = `<div class="qv-window-frame"><div class="qv-window-content">${inner}</div></div>`;
  document.body.appendChild(win);
  const content = win.querySelector(".qv-window-content")!;
  const log: string[] = [];
  const handler = {
    ready: true,
    canDrop: () => handler.ready,
    hover: (on: boolean) => void log.push(on ? "hover" : "leave"),
    drop: () => void log.push("drop"),
  };
  offs.push(registerWindowDropTarget(content, handler));
  return { content, log, handler };
}

describe("window file drops", () => {
  it("takes files over a window's content and refuses them over overlays, inert parts or a window that cannot take them", () => {
    const { content, log, handler } = windowWith('<p>본문</p><div data-qv-overlay=""><p>대화 상자</p></div><div inert=""><p>잠김</p></div>');
    const [body, dialog, locked] = content.querySelectorAll("p");
    const cases: Array<[string, Element, boolean, string]> = [
      ["content", body!, true, "copy"],
      ["overlay", dialog!, true, "none"],
      ["inert part", locked!, true, "none"],
      ["not ready", body!, false, "none"],
    ];
    for (const [name, el, ready, effect] of cases) {
      handler.ready = ready;
      const r = drag("dragover", el);
      expect([name, r.effect, r.prevented]).toEqual([name, effect, true]);
    }
    // drags that carry no files are left to the page
    handler.ready = true;
    expect(drag("dragover", body!, ["text/plain"]).prevented).toBe(false);
    expect(log).toEqual(["hover", "leave"]);
  });

  it("moves the hover between windows, drops on the hovered one and clears the hover", () => {
    const a = windowWith("<p>가</p>");
    const b = windowWith("<p>나</p>");
    drag("dragenter", a.content.querySelector("p")!);
    drag("dragleave", a.content.querySelector("p")!, ["Files"], b.content.querySelector("p"));
    expect([a.log, b.log]).toEqual([["hover", "leave"], ["hover"]]);
    drag("drop", b.content.querySelector("p")!);
    expect(b.log).toEqual(["hover", "leave", "drop"]);
    // a drag that ends elsewhere clears the hover
    drag("dragover", a.content.querySelector("p")!);
    window.dispatchEvent(new Event("dragend"));
    expect(a.log).toEqual(["hover", "leave", "hover", "leave"]);
    // unregistering the hovered window clears its hover too
    drag("dragover", b.content.querySelector("p")!);
    offs.pop()!();
    expect(b.log.slice(-2)).toEqual(["hover", "leave"]);
  });

  it("reads dropped folders and files from the drag's items", () => {
    const file = new File(["x"], "a.txt", { type: "text/plain" });
    const items = [
      { kind: "file", getAsFile: () => file, webkitGetAsEntry: () => ({ isDirectory: false }) },
      { kind: "file", getAsFile: () => null, webkitGetAsEntry: () => ({ isDirectory: true }) },
      { kind: "string", getAsFile: () => null },
    ];
    expect(droppedItemsOf({ items, files: [] } as unknown as DataTransfer)).toEqual([{ file }, { directory: true }]);
    expect(droppedItemsOf({ files: [file] } as unknown as DataTransfer)).toEqual([{ file }]);
  });
});
