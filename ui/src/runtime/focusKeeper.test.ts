import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { WindowFocusKeeper } from "./focusKeeper";
import { commentModeOf, isCommentModeActive } from "./commentMode";
import { beginWindowControl, releaseLingeringFocus } from "./windowControl";
import { fakeStore } from "../testing/fakeStore";
import type { PageStore } from "./store";

// One app window: frame > content > data window > body, as the desktop draws it.
let frame: HTMLElement;
let host: HTMLElement;
let body: HTMLElement;
let active = true;
let stop: () => void;
let keeper: WindowFocusKeeper;
let modes: PageStore;

const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const $ = (sel: string) => document.querySelector<HTMLElement>(sel)!;

function mount(inner: string, windowId = "w1") {
  frame = document.createElement("div");
  frame.className = "qv-window-frame";
  frame.innerHTML = `<div class="qv-window-content" tabindex="-1"><div class="qv-app-window-content qv-data-window" data-window-id="${windowId}"><div class="qv-data-window-body">${inner}</div></div></div>`;
  document.body.append(frame);
  host = frame.querySelector(".qv-app-window-content")!;
  body = frame.querySelector(".qv-data-window-body")!;
  keeper = new WindowFocusKeeper(host, windowId, { isActive: () => active, isCommenting: () => isCommentModeActive(modes, windowId) });
  stop = keeper.start();
}

beforeEach(async () => {
  modes = (await fakeStore()).store;
  active = true;
  // the test document never has the page's focus by itself
  vi.spyOn(document, "hasFocus").mockReturnValue(true);
});
afterEach(() => {
  stop();
  frame.remove();
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("WindowFocusKeeper", () => {
  it("keeps focus on the row with the same key when a table's rows are drawn again", async () => {
    mount(`<div role="table"><div role="rowgroup" id="rows">
      <div role="row" tabindex="-1" data-row-key="a">A</div><div role="row" tabindex="0" data-row-key="b">B</div></div></div>`);
    $('[data-row-key="b"]').focus();
    $("#rows").innerHTML = '<div role="row" tabindex="-1" data-row-key="b">B2</div><div role="row" tabindex="-1" data-row-key="a">A2</div>';
    await flush();
    expect(document.activeElement?.textContent).toBe("B2");
  });

  it("moves from a removed item's remove button to the remove button now at that index, or the last one", async () => {
    const items = (keys: string[]) =>
      keys.map((k, i) => `<div role="listitem" data-list-index="${i}"><span>${k}</span><button class="qv-list-remove" id="rm-${k}">지우기</button></div>`).join("");
    mount(`<div class="qv-list" role="list" id="list">${items(["a", "b", "c"])}</div>`);
    $("#rm-b").focus();
    $("#list").innerHTML = items(["a", "c"]);
    await flush();
    expect(document.activeElement?.id).toBe("rm-c");
    $("#rm-c").focus();
    $("#list").innerHTML = items(["a"]);
    await flush();
    expect(document.activeElement?.id).toBe("rm-a");
  });

  it("takes a redrawn control only from where the lost one stood, not from new content elsewhere", async () => {
    // the card holding focus goes away while a notice with its own button is put in at the top of the window
    mount(`<div id="a"><div id="s"><div id="card"><button id="f">f</button></div></div></div><div id="b"><button id="x">x</button></div>`);
    $("#f").focus();
    $("#card").remove();
    body.insertAdjacentHTML("afterbegin", '<div id="notice"><button id="y">닫기</button></div>');
    await flush();
    expect(document.activeElement?.id).toBe("x");
    // a control drawn again in the place of the lost one is taken
    stop();
    frame.remove();
    mount(`<div id="s2"><div id="card2"><button id="g">g</button></div></div><button id="z">z</button>`, "w2");
    $("#g").focus();
    $("#s2").innerHTML = '<div id="card3"><button id="g2">g</button></div>';
    await flush();
    expect(document.activeElement?.id).toBe("g2");
  });

  it("hands focus from a control that became disabled to its pane's first field", async () => {
    mount(`<div class="qv-split-pane" id="pane"><input id="field" aria-label="이름"><button id="act">보내기</button></div>`);
    $("#act").focus();
    $("#act").setAttribute("disabled", "");
    await flush();
    expect(document.activeElement?.id).toBe("field");
  });

  it("rescues focus on a pane that shows only a skeleton and hands it to the first field once drawn", async () => {
    mount(`<div class="qv-split-pane" id="pane"><div id="content"><button id="reload">다시</button></div></div>`);
    $("#reload").focus();
    // reloading: the old content is hidden and a skeleton stands in
    $("#content").hidden = true;
    $("#pane").insertAdjacentHTML("beforeend", '<span class="qv-data-skeleton" id="sk"></span>');
    await flush();
    expect(document.activeElement?.id).toBe("pane");
    expect($("#pane").classList.contains("qv-focus-rescue-empty")).toBe(true);
    $("#sk").remove();
    $("#content").innerHTML = '<div role="listbox"><div role="option" tabindex="0" id="first">첫째</div></div>';
    $("#content").hidden = false;
    await flush();
    expect(document.activeElement?.id).toBe("first");
  });

  it("gives focus to the dialog's first enabled action when the focused element inside it vanishes", async () => {
    mount(`<button id="outside">밖</button>`);
    const overlay = document.createElement("div");
    overlay.className = "qv-dialog-overlay";
    overlay.innerHTML = `<div class="qv-dialog" role="dialog"><div class="qv-dialog-body" id="dbody"><button id="inner">안</button></div>
      <div class="qv-dialog-actions"><button id="cancel" disabled>취소</button><span class="qv-dialog-confirm"><button id="ok">확인</button></span></div></div>`;
    host.append(overlay);
    await flush();
    $("#inner").focus();
    $("#dbody").innerHTML = "";
    await flush();
    expect(document.activeElement?.id).toBe("ok");
  });

  it("moves nothing in comment mode or while an agent's control keeps the user's focus elsewhere", async () => {
    mount(`<div class="qv-split-pane"><input id="field" aria-label="이름"><div id="box"><button id="b">b</button></div></div>`);
    commentModeOf(modes, "w1").set(true);
    $("#b").focus();
    $("#box").innerHTML = "";
    await flush();
    expect(document.activeElement).toBe(document.body);
    commentModeOf(modes, "w1").set(false);

    const other = document.createElement("button");
    document.body.append(other);
    other.focus();
    const end = beginWindowControl("w1");
    try {
      $("#box").innerHTML = '<button id="c">c</button>';
      $("#c").focus();
      $("#box").innerHTML = "";
      await flush();
      expect(document.activeElement).toBe(document.body);
    } finally {
      end();
    }
    // what the agent's step started may land after it: still nothing moves until the person presses something
    $("#box").innerHTML = '<button id="d">d</button>';
    $("#d").focus();
    $("#box").innerHTML = "";
    await flush();
    expect(document.activeElement).toBe(document.body);
    releaseLingeringFocus();
    $("#box").innerHTML = '<button id="e">e</button>';
    $("#e").focus();
    $("#box").innerHTML = "";
    await flush();
    expect(document.activeElement?.id).toBe("field");
  });

  it("puts focus back on the element last focused in a window when it is raised, else on its first field", () => {
    mount(`<input id="name" aria-label="이름"><button id="save">저장</button>`);
    keeper.activation(true, 1);
    $("#save").focus();
    $("#save").blur();
    expect(document.activeElement).toBe(document.body);
    keeper.activation(false, 1);
    keeper.activation(true, 2);
    expect(document.activeElement?.id).toBe("save");

    $("#save").blur();
    $("#save").remove();
    keeper.activation(false, 2);
    keeper.activation(true, 3);
    expect(document.activeElement?.id).toBe("name");
  });

  it("leaves focus alone when the window is raised while the user types in another window", () => {
    mount(`<input id="name" aria-label="이름">`);
    const elsewhere = document.createElement("input");
    document.body.append(elsewhere);
    elsewhere.focus();
    keeper.activation(true, 5);
    expect(document.activeElement).toBe(elsewhere);
  });
});
