import { cardTargetText } from "./CommentCard";
import { groupPins, moveAmongItems } from "./layerDom";
import { describe, expect, it, vi } from "vitest";
import type { PageStore } from "../runtime/store";
import type { LooseRequest } from "../runtime/types";
import { registerWindowOverlay } from "../runtime/overlays";
import { buildCommentAnchor, canonicalJson, locateCommentAnchor, definitionFingerprints, describeAnchor, relocateAnchor, type AppCommentAnchor } from "./anchors";
import { CommentStore, commentSendText, replySendText, unsentComments, type AppCommentThread } from "./store";
import { fakeStore } from "../testing/fakeStore";

function page(html: string): HTMLElement {
  const content = document.createElement("div");
  content.setAttribute("data-window-id", "w");
  content.innerHTML = html;
  document.body.replaceChildren(content);
  return content;
}

describe("comment anchors", () => {
  it("a click on a table row is a row anchor with its key, number and repeat chain", () => {
    const content = page(`
      <div data-qv-block="/ui" data-qv-block-type="repeat">
        <div data-repeat-key="" data-qv-comment-key='"outer-1"'>
          <div data-qv-block="/ui/template" data-qv-block-type="table">
            <div role="row" aria-rowindex="3" data-qv-comment-key='{"id":7}'><span role="cell">12</span><span role="cell">우유 사기</span></div>
          </div>
        </div>
      </div>`);
    const cell = content.querySelector('[role="cell"]:last-child')!;
    const picked = buildCommentAnchor(cell, content)!;
    expect(picked.anchor).toMatchObject({ kind: "row", pointer: "/ui/template", normalized_type: "table", row_identity: { id: 7 }, repeat_chain: ["outer-1"] });
    expect(picked.path).toBe("표 › 3행");
    expect(picked.name).toBe("“우유 사기”");
    expect(picked.anchor.element?.description).toBe("표 3행 “우유 사기”");
  });

  it("a button is a control anchor described by its label", () => {
    const content = page(`<div data-qv-block="/ui/children/1" data-qv-block-type="button"><button aria-label="추가">+</button></div>`);
    const picked = buildCommentAnchor(content.querySelector("button")!, content)!;
    expect(picked.anchor).toMatchObject({ kind: "control", element: { tag: "button", description: "추가" } });
    expect(describeAnchor(picked.anchor)).toBe("단추 “추가”");
    expect(buildCommentAnchor(document.body, content)).toBeNull();
  });

  it("a pick on a kind's own drawing surface is a point on that surface; the same element in another kind is not", () => {
    const cases: Array<[string, string, string, "point" | "block", string]> = [
      ["canvas", "<canvas></canvas>", "canvas", "point", "div"],
      ["html_view", "<iframe></iframe>", "iframe", "point", "iframe"],
      ["sandbox", "<iframe></iframe>", "iframe", "point", "iframe"],
      ["web_view", '<div class="qv-web-surface"></div>', ".qv-web-surface", "point", "div"],
      ["list", '<div class="qv-web-surface"></div>', ".qv-web-surface", "block", "div"],
    ];
    for (const [type, inner, target, kind, tag] of cases) {
      const content = page(`<div data-qv-block="/ui" data-qv-block-type="${type}">${inner}</div>`);
      const picked = buildCommentAnchor(content.querySelector(target)!, content, { x: 0.25, y: 0.75 })!;
      expect(picked.anchor.kind, type).toBe(kind);
      expect(picked.anchor.element?.tag, type).toBe(tag);
      expect(picked.anchor.frame_rel, type).toEqual(kind === "point" ? { x: 0.25, y: 0.75 } : undefined);
    }
  });

  it("relocates by content after the definition changed", async () => {
    const before = { ui: { type: "stack", children: [{ type: "text", value: "제목" }, { type: "button", label: "추가" }, { type: "text" }] } };
    const renamed = { ui: { type: "stack", children: [{ type: "text", value: "제목" }, { type: "button", label: "더하기" }, { type: "text" }] } };
    const moved = { ui: { type: "stack", children: [{ type: "button", label: "추가" }, { type: "text", value: "제목" }, { type: "text" }] } };
    const a = await definitionFingerprints(before);
    const anchorAt = (pointer: string): AppCommentAnchor => {
      const e = a.entries.get(pointer)!;
      return { schema_version: 1, kind: "block", pointer, normalized_type: e.type, own_fingerprint: e.own_fingerprint, parent_child_types: e.parent_child_types };
    };
    const button = anchorAt("/ui/children/1");
    expect(relocateAnchor(button, a.digest, a.entries, a.digest)).toEqual({ kind: "exact", pointer: "/ui/children/1" });
    const r = await definitionFingerprints(renamed);
    expect(relocateAnchor(button, a.digest, r.entries, r.digest)).toEqual({ kind: "exact", pointer: "/ui/children/1" });
    const m = await definitionFingerprints(moved);
    expect(relocateAnchor(button, a.digest, m.entries, m.digest)).toEqual({ kind: "moved", pointer: "/ui/children/0" });
    expect(relocateAnchor(anchorAt("/ui/children/2"), a.digest, m.entries, m.digest)).toEqual({ kind: "orphan" });
    expect(relocateAnchor({ ...button, kind: "point" }, a.digest, r.entries, r.digest)).toEqual({ kind: "orphan" });
    expect(canonicalJson({ b: 1, a: [undefined, 2], c: undefined })).toBe('{"a":[null,2],"b":1}');
  });

  it("keeps a comment made when a tree of a folder's files was drawn as a folder on that tree", async () => {
    const tree = { type: "tree", root: { permission: "docs" }, selected: { state: "f" }, on_select: { set_state: "f" } };
    const definition = { ui: { type: "stack", children: [{ type: "text", value: "제목" }, tree] } };
    const index = await definitionFingerprints(definition);
    const earlier: AppCommentAnchor = { schema_version: 1, kind: "block", pointer: "/ui/children/1", normalized_type: "folder", own_fingerprint: "made-from-the-folder", parent_child_types: ["text", "folder"] };
    expect(relocateAnchor(earlier, index.digest, index.entries, index.digest)).toEqual({ kind: "exact", pointer: "/ui/children/1" });
    // a folder block is no tree of files, and a data tree was never drawn as a folder
    const data = await definitionFingerprints({ ui: { type: "stack", children: [{ type: "text", value: "제목" }, { type: "tree", items: [] }] } });
    expect(relocateAnchor(earlier, data.digest, data.entries, data.digest)).toEqual({ kind: "orphan" });
  });
});

describe("comment anchors in a window's overlays", () => {
  // a window whose content holds a repeat of lists with a row button that opened a menu, and a tour whose
  // card is drawn in the window element beside the content; a second window and the window's own chrome
  // have overlays of their own
  function windowWithOverlays() {
    const win = document.createElement("div");
    win.className = "qv-window";
    win.setAttribute("data-window-id", "w");
    win.innerHTML = `
      <div class="chrome"><button class="chrome-button">창 메뉴</button></div>
      <div class="content">
        <div data-qv-block="/ui" data-qv-block-type="repeat">
          <div data-repeat-key="" data-qv-comment-key='"shop-2"'>
            <div data-qv-block="/ui/template" data-qv-block-type="list">
              <div role="option" aria-posinset="4" data-qv-comment-key='"milk"'><span>우유</span><button class="more">더 보기</button></div>
            </div>
          </div>
        </div>
        <div data-qv-block="/ui/children/1" data-qv-block-type="tour"><span class="tour-target">여기</span></div>
      </div>
      <div class="tour-overlay"><div class="card"><div data-qv-block="/ui/children/1/steps/0/body" data-qv-block-type="text"><p class="step">첫 단계 설명</p></div><button class="next">다음</button></div></div>`;
    const other = document.createElement("div");
    other.className = "qv-window";
    other.setAttribute("data-window-id", "v");
    other.innerHTML = `<div class="content"><div data-qv-block="/ui" data-qv-block-type="list"><button class="opener">열기</button></div></div>`;
    const menu = (cls: string) => {
      const m = document.createElement("div");
      m.setAttribute("role", "menu");
      m.innerHTML = `<div role="menuitem" class="${cls}">지우기</div>`;
      return m;
    };
    const rowMenu = menu("row-item"), chromeMenu = menu("chrome-item"), otherMenu = menu("other-item"), pageMenu = menu("page-item");
    pageMenu.setAttribute("data-qv-context-menu", "");
    document.body.replaceChildren(win, other, rowMenu, chromeMenu, otherMenu, pageMenu);
    const content = win.querySelector(".content")!;
    registerWindowOverlay(rowMenu, "w", win.querySelector(".more"));
    registerWindowOverlay(chromeMenu, "w", win.querySelector(".chrome-button"));
    registerWindowOverlay(otherMenu, "v", other.querySelector(".opener"));
    registerWindowOverlay(pageMenu, "w", win.querySelector(".more"));
    registerWindowOverlay(win.querySelector(".tour-overlay")!, "w", win.querySelector(".tour-target"));
    return { content, pick: (selector: string) => buildCommentAnchor(document.querySelector(selector)!, content) };
  }

  it("an element in an overlay opened from the content is anchored through the element it was opened from", () => {
    const { pick } = windowWithOverlays();
    const cases: Array<[string, Partial<AppCommentAnchor> | null, string]> = [
      // a menu of a row: the row of the list inside the outer repeat item
      [".row-item", { kind: "row", pointer: "/ui/template", normalized_type: "list", row_identity: "milk", repeat_chain: ["shop-2"] }, "목록 › 4행"],
      // a tour card's own block, drawn beside the content
      [".step", { kind: "block", pointer: "/ui/children/1/steps/0/body", normalized_type: "text" }, "글"],
      // a tour card's button belongs to the tour block
      [".next", { kind: "control", pointer: "/ui/children/1", normalized_type: "tour", element: { tag: "button", description: "다음" } }, "안내"],
      // a menu of the window's own chrome, the page's context menu opened on a row, and a menu of another
      // window are not the app's content
      [".chrome-item", null, ""],
      [".page-item", null, ""],
      [".other-item", null, ""],
    ];
    for (const [selector, anchor, path] of cases) {
      const picked = pick(selector);
      if (anchor === null) {
        expect(picked, selector).toBeNull();
        continue;
      }
      expect(picked?.anchor, selector).toMatchObject(anchor);
      expect(picked?.path, selector).toBe(path);
    }
  });

  it("a comment on a block in an overlay is found there again, and not from another window", () => {
    const { content, pick } = windowWithOverlays();
    const picked = pick(".step")!;
    const step = document.querySelector(".tour-overlay [data-qv-block]")!;
    step.getBoundingClientRect = () => new DOMRect(10, 20, 100, 30);
    const found = locateCommentAnchor(picked.anchor, { kind: "exact", pointer: picked.anchor.pointer }, content, { windowId: "w", sourceWindowId: "w" }, { includeOffscreen: true });
    expect(found).toMatchObject({ kind: "exact", element: step });
    const row = pick(".row-item")!;
    const option = content.querySelector('[role="option"]')!;
    option.getBoundingClientRect = () => new DOMRect(0, 0, 100, 20);
    expect(locateCommentAnchor(row.anchor, { kind: "exact", pointer: row.anchor.pointer }, content, { windowId: "w" }, { includeOffscreen: true })).toMatchObject({ kind: "exact", element: option });
    // the same place seen from another window is not there
    expect(locateCommentAnchor(picked.anchor, { kind: "exact", pointer: picked.anchor.pointer }, document.querySelector('[data-window-id="v"] .content')!, { windowId: "v" }, { includeOffscreen: true })).toEqual({ kind: "not_visible" });
  });
});

describe("comment store and texts", () => {
  const thread = (n: number, text: string, extra: Partial<AppCommentThread> = {}): AppCommentThread => ({
    id: "c" + n,
    number: n,
    text,
    anchor: { schema_version: 1, kind: "block", pointer: "/ui", normalized_type: "list", element: { tag: "div", description: "목록" } },
    created_app_version: 3,
    origin: { kind: "store" },
    replies: [],
    ...extra,
  });

  it("cuts long comments by code points and names the tools", () => {
    const text = commentSendText("메모", "memo", [thread(1, "😀".repeat(600), { replies: [{ id: "r", author: "agent", text: "고쳤습니다" }] }), thread(2, "짧음")]);
    expect(text.startsWith("[앱 화면 커멘트] 메모(스토어 앱) 3판\n\n1번, 목록 : ")).toBe(true);
    expect(text).toContain("😀".repeat(500) + "… (잘림)\n에이전트: 고쳤습니다\n\n2번, 목록 : 짧음");
    expect(text.endsWith('list_app_comments(app_id="memo")로 읽습니다. 고친 뒤 reply_app_comment로 답하고 resolve_app_comment로 닫습니다.')).toBe(true);
    expect(() => replySendText("메모", "memo", thread(1, "x"), "가".repeat(20_001))).toThrow();
    expect(unsentComments([thread(1, "a"), thread(2, "b", { sent_at: "t" }), thread(3, "c", { resolved: true })]).map((c) => c.id)).toEqual(["c1"]);
  });

  it("writes the length limit of a comment the Korean way whatever the device's own number format", () => {
    // a device whose own format groups thousands with dots and spaces
    for (const device of ["de-DE", "fr-FR", "en-US"]) {
      const own = Number.prototype.toLocaleString;
      const spy = vi.spyOn(Number.prototype, "toLocaleString").mockImplementation(function (this: number, locales?: Intl.LocalesArgument, options?: Intl.NumberFormatOptions) {
        return own.call(this, locales ?? device, options);
      });
      try {
        let thrown: unknown;
        try {
          replySendText("메모", "memo", thread(1, "x"), "가".repeat(20_001));
        } catch (e) {
          thrown = e;
        }
        expect(thrown, device).toMatchObject({ id: "SHELL_COMMENT_SEND_TEXT_TOO_LONG", message: "보내려는 커멘트 안내가 20,000자를 넘습니다. 보낼 커멘트를 줄여 주세요." });
      } finally {
        spy.mockRestore();
      }
    }
  });

  it("reloads from the start when the revision moved on while paging", async () => {
    const calls: LooseRequest[] = [];
    let revision = 1;
    const { store } = await fakeStore({
      fallback: async (r: LooseRequest) => {
        calls.push(r);
        if (r.cursor) return { op: "comment.list", items: [thread(3, "new")], next_cursor: null, app_revision: ++revision };
        return { op: "comment.list", items: revision === 1 ? [thread(1, "a")] : [thread(1, "a"), thread(3, "new"), thread(2, "b")], next_cursor: revision === 1 ? "p2" : null, app_revision: revision };
      },
    });
    const s = new CommentStore(store, "memo");
    await s.load(1);
    expect(s.snapshot().items.map((i) => i.id)).toEqual(["c1"]);
    await s.more();
    expect(s.snapshot()).toMatchObject({ revision: 2, nextCursor: null });
    expect(s.snapshot().items.map((i) => i.id)).toEqual(["c1", "c3", "c2"]);
    s.setDraft("c1", "답글");
    s.reset();
    expect([s.draft("c1"), s.snapshot().revision]).toEqual(["", -1]);
  });
});

describe("pins and cards", () => {
  it("groups pins less than a pin apart into clusters, in order down the window", () => {
    const pin = (id: string, x: number, y: number) => ({ id, x, y });
    const cases: Array<[Array<ReturnType<typeof pin>>, string[][]]> = [
      [[pin("a", 100, 40), pin("b", 100, 52)], [["a", "b"]]],
      [[pin("a", 100, 40), pin("b", 100, 56)], [["a"], ["b"]]],
      [[pin("a", 100, 40), pin("b", 121, 41)], [["a"], ["b"]]],
      [[pin("c", 100, 60), pin("a", 100, 40), pin("b", 110, 50)], [["a", "b"], ["c"]]],
      [[], []],
    ];
    for (const [pins, expected] of cases) expect(groupPins(pins, 20, 4).map((g) => g.map((p) => p.id))).toEqual(expected);
  });

  it("says on the card how a comment's place was found", () => {
    const item = { id: "c", number: 3, text: "t", created_app_version: 4, anchor: { schema_version: 1, kind: "block", pointer: "/ui", normalized_type: "list", element: { tag: "div" } } } as never;
    expect(cardTargetText(item, "exact")).toBe("목록");
    expect(cardTargetText(item, "moved")).toBe("옮겨 찾음, 목록");
    expect(cardTargetText(item, "orphan")).toBe("4판 목록");
  });
});

describe("keys in comment mode", () => {
  it.each([
    ["ArrowDown", 1, 2],
    ["ArrowRight", 1, 2],
    ["ArrowUp", 1, 0],
    ["Home", 2, 0],
    ["End", 0, 2],
    ["ArrowDown", 2, 2],
    ["PageDown", 0, 0],
  ])("%s from item %i focuses item %i", (key, from, to) => {
    const content = page(`<div role="listbox">${[0, 1, 2].map((i) => `<div role="option" tabindex="-1" data-focus-index="${i}"><span>${i}</span></div>`).join("")}</div>`);
    const items = [...content.querySelectorAll<HTMLElement>("[data-focus-index]")];
    items[from].focus();
    moveAmongItems(content, items[from].firstElementChild!, key);
    expect(document.activeElement).toBe(items[to]);
  });

  it("leaves keys outside such lists alone", () => {
    const content = page(`<div><button data-focus-index="0">a</button><button data-focus-index="1">b</button></div>`);
    expect(moveAmongItems(content, content.querySelector("button")!, "ArrowDown")).toBe(false);
  });
});
