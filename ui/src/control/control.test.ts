import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { PageStore } from "../runtime/store";
import { captureVisibleText } from "../runtime/textCapture";
import type { LooseRequest, LooseResponse } from "../runtime/types";
import { isUnderWindowControl, trackWindowControlCall } from "../runtime/windowControl";
import { serveFramePoints } from "../runtime/frameChannel";
import { executeWindowControl, registerControlledWindow } from "./executor";
import { parseKeyName } from "./input";
import { fakeStore as scriptedCore } from "../testing/fakeStore";

// jsdom lays nothing out: every element gets one box inside the viewport, hidden ones none
const realRect = Element.prototype.getBoundingClientRect;
const realRangeRects = Range.prototype.getClientRects;
beforeAll(() => {
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const shown = this.isConnected && getComputedStyle(this).display !== "none";
    const w = shown ? 200 : 0;
    const h = shown ? 20 : 0;
    return { x: 10, y: 10, left: 10, top: 10, width: w, height: h, right: 10 + w, bottom: 10 + h, toJSON: () => ({}) } as DOMRect;
  };
  Range.prototype.getClientRects = function () {
    const rect = { x: 12, y: 12, left: 12, top: 12, width: 5, height: 5, right: 17, bottom: 17, toJSON: () => ({}) } as DOMRect;
    return Object.assign([rect], { item: (i: number) => (i === 0 ? rect : null) }) as unknown as DOMRectList;
  };
});
afterAll(() => {
  Element.prototype.getBoundingClientRect = realRect;
  Range.prototype.getClientRects = realRangeRects;
});

function fixture(html: string): HTMLElement {
  document.body.innerHTML = `<section class="qv-window" data-window-id="w1"><header><span class="qv-window-title"> 목록 앱 </span></header><div class="qv-window-content">${html}</div></section>`;
  return document.querySelector(".qv-window-content") as HTMLElement;
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("captureVisibleText", () => {
  const cases: Array<{ name: string; html: string; agent: string; normal: string }> = [
    {
      name: "password values never leave the page",
      html: '<label>비밀번호 <input type="password" value="s3cret"></label><label>이름 <input value="민수"></label>',
      agent: "비밀번호: ••••\n이름: 민수",
      normal: "비밀번호: ••••\n이름: 민수",
    },
    {
      name: "consent areas are left out in every mode",
      html: '<p>보이는 글</p><div data-qv-user-consent=""><p>허용할까요</p><button>허용</button></div>',
      agent: "보이는 글",
      normal: "보이는 글",
    },
    {
      name: "inert parts are left out for agents only; skipped parts always",
      html: '<p>보이는 글</p><div inert=""><p>잠긴 글</p></div><div data-qv-share-skip=""><p>뺀 글</p></div>',
      agent: "보이는 글",
      normal: "보이는 글\n잠긴 글",
    },
    {
      name: "lists are summarised by position",
      html: '<div role="list">' + Array.from({ length: 20 }, (_, i) => `<div role="listitem" aria-posinset="${41 + i}" aria-setsize="200">항목 ${41 + i}</div>`).join("") + "</div>",
      agent: "[목록, 전체 200개 중 41~60번째]\n" + Array.from({ length: 20 }, (_, i) => `항목 ${41 + i}`).join("\n"),
      normal: "[목록, 전체 200개 중 41~60번째]\n" + Array.from({ length: 20 }, (_, i) => `항목 ${41 + i}`).join("\n"),
    },
    {
      name: "checkboxes and selected rows",
      html: '<label><input type="checkbox" checked> 알림</label><div role="listbox"><div role="option" aria-selected="true">하나</div><div role="option">둘</div></div>',
      agent: "[x] 알림\n[목록, 전체 2개]\n› 하나\n둘",
      normal: "[x] 알림\n[목록, 전체 2개]\n› 하나\n둘",
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const root = fixture(c.html);
      for (const p of root.querySelectorAll("p, div, label")) (p as HTMLElement).style.display = "block";
      expect(captureVisibleText(root, true).text).toBe(c.agent);
      expect(captureVisibleText(root, false).text).toBe(c.normal);
    });
  }
});

describe("key names", () => {
  it.each([
    ["Enter", { key: "Enter", code: "Enter", ctrlKey: false, shiftKey: false }],
    ["Control+Shift+Enter", { key: "Enter", ctrlKey: true, shiftKey: true, altKey: false }],
    ["Space", { key: " ", code: "Space" }],
    ["Meta+ArrowDown", { key: "ArrowDown", metaKey: true }],
  ])("%s is a key", (name, expected) => {
    expect(parseKeyName(name)).toMatchObject(expected);
  });
  it.each(["Ctrl+Enter", "Shift+Shift+Tab", "A", "", "Enter+Control", "Control+", "ContextMenu", "Shift+F10"])("%s is not a key", (name) => {
    expect(parseKeyName(name)).toBeNull();
  });
});

interface Reply {
  request_id: string;
  window_id: string;
  result: { status: "ok"; value: { before_text: string; after: { view_id: string; text: string; settled: boolean; window_title: string; app_name: string } } } | { status: "error"; error: { id: string; message: string }; applied: boolean };
}

async function fakeStore() {
  const replies: Reply[] = [];
  const { store } = await scriptedCore({
    fallback: async (request: LooseRequest): Promise<LooseResponse> => {
      if (request.op === "window.control.respond") replies.push(request.response as Reply);
      return { op: request.op };
    },
  });
  let n = 0;
  const run = async (operation: Record<string, unknown>): Promise<Reply["result"]> => {
    await executeWindowControl(store, { request_id: "r" + ++n, window_id: "w1", operation });
    return replies[replies.length - 1]!.result;
  };
  const read = async () => {
    const r = await run({ kind: "read", image: false });
    if (r.status !== "ok") throw new Error(JSON.stringify(r));
    return r.value.after;
  };
  const act = (viewId: string, action: Record<string, unknown>) => run({ kind: "act", view_id: viewId, action, image: false });
  return { store, run, read, act };
}

const numberIn = (text: string, line: string) => {
  const m = new RegExp(`^\\[(\\d+)\\] ${line}$`, "m").exec(text);
  if (!m) throw new Error(`no line "${line}" in:\n${text}`);
  return Number(m[1]);
};

describe("window control", () => {
  it("answers an unregistered window with a stale window", async () => {
    fixture("<button>확인</button>");
    const { run } = await fakeStore();
    const r = await run({ kind: "read", image: false });
    expect(r).toMatchObject({ status: "error", applied: false, error: { id: "SHELL_WINDOW_CONTROL_REFERENCE_STALE", message: "창번 요소가 바뀌었습니다. 창을 다시 읽고 새 번호를 쓰세요." } });
  });

  it("numbers operable elements, leaves consent areas out and refuses a second act on one view", async () => {
    const root = fixture('<button>추가</button><input aria-label="제목"><button disabled>지우기</button><div data-qv-user-consent=""><button>허용</button></div><button style="display:none">숨김</button>');
    const { store, read, act } = await fakeStore();
    const clicks: boolean[] = [];
    root.querySelector("button")!.addEventListener("click", () => clicks.push(isUnderWindowControl("w1")));
    const stop = registerControlledWindow("w1", root, store);
    try {
      const view = await read();
      expect(view.window_title).toBe("목록 앱");
      expect(view.text.split("\n").slice(0, 3)).toEqual(["[1] 단추 추가", "[2] 입력칸 제목", "[3] 단추 지우기 (비활성)"]);
      expect(view.text).not.toMatch(/허용|숨김/);
      const first = await act(view.view_id, { kind: "click", target: 1 });
      expect(first).toMatchObject({ status: "ok" });
      expect(clicks).toEqual([true]);
      expect(isUnderWindowControl("w1")).toBe(false);
      const second = await act(view.view_id, { kind: "click", target: 1 });
      expect(second).toMatchObject({ status: "error", applied: false, error: { id: "SHELL_WINDOW_CONTROL_REFERENCE_STALE", message: expect.stringMatching(/^판번/) } });
      const now = await read();
      expect(await act(now.view_id, { kind: "click", target: 3 })).toMatchObject({ status: "error", error: { id: "SHELL_WINDOW_CONTROL_TARGET_DISABLED" } });
      expect(await act((await read()).view_id, { kind: "type", target: 1, text: "x" })).toMatchObject({ status: "error", error: { id: "SHELL_WINDOW_CONTROL_ACTION_UNSUPPORTED" } });
    } finally {
      stop();
    }
  });

  // what makes an element the same across reads: the first identity in order (a row's key before a place in
  // a list), found on the element or above it
  it.each([
    { name: "a row whose key changes", html: '<div role="listbox"><div role="option" data-row-key="a">사과</div></div>', line: "목록 항목 사과", change: (root: HTMLElement) => root.querySelector("[data-row-key]")!.setAttribute("data-row-key", "b"), renumbered: true },
    { name: "a tree item whose row changes", html: '<div role="tree"><div data-tree-row="a"><div role="treeitem" aria-posinset="1">사과</div></div></div>', line: "트리 항목 사과", change: (root: HTMLElement) => root.querySelector("[data-tree-row]")!.setAttribute("data-tree-row", "b"), renumbered: true },
    { name: "a tree item moved down by a sibling", html: '<div role="tree"><div data-tree-row="a"><div role="treeitem" aria-posinset="1">사과</div></div></div>', line: "트리 항목 사과", change: (root: HTMLElement) => root.querySelector("[aria-posinset]")!.setAttribute("aria-posinset", "2"), renumbered: false },
  ])("$name: renumbered $renumbered, the old number stale when renumbered", async ({ html, line, change, renumbered }) => {
    const root = fixture(html);
    const { store, read, act } = await fakeStore();
    const stop = registerControlledWindow("w1", root, store);
    try {
      const v1 = await read();
      const old = numberIn(v1.text, line);
      change(root);
      const v2 = await read();
      expect(numberIn(v2.text, line) !== old).toBe(renumbered);
      const click = await act(v2.view_id, { kind: "click", target: old });
      if (renumbered) expect(click).toMatchObject({ status: "error", error: { id: "SHELL_WINDOW_CONTROL_REFERENCE_STALE", message: expect.stringMatching(new RegExp(`^${old}번`)) } });
      else expect(click).toMatchObject({ status: "ok" });
    } finally {
      stop();
    }
  });

  it("appends typed text to a number input with one input event", async () => {
    const root = fixture('<input type="number" aria-label="수량" value="12">');
    const { store, read, act } = await fakeStore();
    const input = root.querySelector("input")!;
    let events = 0;
    input.addEventListener("input", () => events++);
    const stop = registerControlledWindow("w1", root, store);
    try {
      const view = await read();
      const r = await act(view.view_id, { kind: "type", target: numberIn(view.text, "입력칸 수량"), text: "3", mode: "append" });
      expect(r.status).toBe("ok");
      expect(input.value).toBe("123");
      expect(events).toBe(1);
    } finally {
      stop();
    }
  });

  it("selects by label or value and reports ambiguous and missing choices", async () => {
    const root = fixture('<select aria-label="색"><option value="r">빨강</option><option value="r2">빨강</option><option value="g">초록</option></select>');
    const { store, read, act } = await fakeStore();
    const select = root.querySelector("select")!;
    const stop = registerControlledWindow("w1", root, store);
    try {
      let view = await read();
      const n = numberIn(view.text, "고르기 색");
      expect(await act(view.view_id, { kind: "select", target: n, choice: { by: "label", value: "빨강" } })).toMatchObject({ status: "error", error: { id: "SHELL_WINDOW_CONTROL_OPTION_AMBIGUOUS" } });
      view = await read();
      expect(await act(view.view_id, { kind: "select", target: n, choice: { by: "label", value: "파랑" } })).toMatchObject({ status: "error", error: { id: "SHELL_WINDOW_CONTROL_OPTION_NOT_FOUND", message: "선택 항목 파랑이 없습니다. 현재 선택 목록을 다시 읽으세요." } });
      view = await read();
      expect((await act(view.view_id, { kind: "select", target: n, choice: { by: "value", value: "r2" } })).status).toBe("ok");
      expect(select.value).toBe("r2");
    } finally {
      stop();
    }
  });

  it("refuses every act while a consent dialog of the window is open", async () => {
    const root = fixture("<button>추가</button>");
    const { store, read, act } = await fakeStore();
    const stop = registerControlledWindow("w1", root, store);
    const { registerWindowOverlay } = await import("../runtime/overlays");
    const dialog = document.createElement("div");
    dialog.setAttribute("data-qv-user-consent", "");
    dialog.innerHTML = "<button>허용</button>";
    document.body.appendChild(dialog);
    const unregister = registerWindowOverlay(dialog, "w1", null);
    try {
      const view = await read();
      expect(view.text).not.toMatch(/허용/);
      expect(await act(view.view_id, { kind: "click", target: numberIn(view.text, "단추 추가") })).toMatchObject({ status: "error", applied: false, error: { id: "SHELL_WINDOW_CONTROL_CONSENT_BLOCKED" } });
    } finally {
      unregister();
      stop();
    }
  });

  it("reads the window again only after what the action's calls changed is drawn", async () => {
    const root = fixture("<button>점수 올리기</button><p>점수 0</p>");
    root.querySelector("p")!.style.display = "block";
    const { store, read, act } = await fakeStore();
    // a client action: its answer comes later, and the output it published is drawn on the next frame
    root.querySelector("button")!.addEventListener("click", () => {
      const answered = new Promise<void>((resolve) => setTimeout(resolve, 150));
      void answered.then(() => requestAnimationFrame(() => (root.querySelector("p")!.textContent = "점수 1")));
      void trackWindowControlCall("w1", answered);
    });
    const stop = registerControlledWindow("w1", root, store);
    try {
      const view = await read();
      const r = await act(view.view_id, { kind: "click", target: numberIn(view.text, "단추 점수 올리기") });
      expect(r).toMatchObject({ status: "ok", value: { after: { settled: true, text: expect.stringContaining("점수 1") } } });
    } finally {
      stop();
    }
  });

  it("answers with settled false when the action's effects still run after two seconds", async () => {
    const root = fixture("<button>느린 일</button>");
    const { store, read, act } = await fakeStore();
    root.querySelector("button")!.addEventListener("click", () => void trackWindowControlCall("w1", new Promise(() => undefined)));
    const stop = registerControlledWindow("w1", root, store);
    try {
      const view = await read();
      const r = await act(view.view_id, { kind: "click", target: 1 });
      expect(r).toMatchObject({ status: "ok", value: { after: { settled: false } } });
    } finally {
      stop();
    }
  });

  it("points into a canvas of the last screenshot, and refuses points outside it or on a view without one", async () => {
    const root = fixture("<canvas></canvas>");
    const canvas = root.querySelector("canvas")!;
    // the test DOM draws no canvas (it would print a "not implemented" error for each read): an empty picture
    canvas.toDataURL = () => "data:,";
    const replies: Reply[] = [];
    const { store } = await scriptedCore({
      fallback: async (request: LooseRequest): Promise<LooseResponse> => {
        if (request.op === "window.control.respond") replies.push(request.response as Reply);
        if (request.op === "share.freeze") return { op: request.op, frozen: true };
        if (request.op === "window.control.capture") return { op: request.op, image_base64: "AAAA", geometry: { css_width: 200, css_height: 20, pixel_width: 400, pixel_height: 40 } };
        return { op: request.op };
      },
    });
    const run = async (operation: Record<string, unknown>) => {
      await executeWindowControl(store, { request_id: "p" + replies.length, window_id: "w1", operation });
      return replies[replies.length - 1]!.result;
    };
    const clicks: Array<[number, number]> = [];
    canvas.addEventListener("click", (e) => clicks.push([e.clientX, e.clientY]));
    const realHit = document.elementsFromPoint;
    document.elementsFromPoint = () => [canvas, root, document.body];
    const stop = registerControlledWindow("w1", root, store);
    try {
      const shot = await run({ kind: "read", image: true });
      if (shot.status !== "ok") throw new Error(JSON.stringify(shot));
      const viewId = shot.value.after.view_id;
      expect(await run({ kind: "act", view_id: viewId, image: false, action: { kind: "point", x: 400, y: 10, gesture: "click" } })).toMatchObject({ status: "error", error: { id: "SHELL_WINDOW_CONTROL_POINT_OUTSIDE", message: "좌표 (400, 10)가 창 내용 밖입니다. 반환된 그림 크기 안의 좌표를 쓰세요." } });
      const pointed = await run({ kind: "act", view_id: viewId, image: false, action: { kind: "point", x: 100, y: 20, gesture: "click" } });
      expect(pointed.status).toBe("ok");
      // the root's box starts at (10, 10); pixels are twice the page's units
      expect(clicks).toEqual([[60, 20]]);
      // a read without a picture forgets the geometry: pointing needs a new screenshot
      const plain = await run({ kind: "read", image: false });
      if (plain.status !== "ok") throw new Error(JSON.stringify(plain));
      expect(await run({ kind: "act", view_id: plain.value.after.view_id, image: false, action: { kind: "point", x: 1, y: 1, gesture: "click" } })).toMatchObject({ status: "error", error: { id: "SHELL_WINDOW_CONTROL_GEOMETRY_CHANGED" } });
    } finally {
      stop();
      document.elementsFromPoint = realHit;
    }
  });

  it("points into an app's frame at frame coordinates and answers once the frame is done", async () => {
    const root = fixture("<iframe></iframe>");
    const frame = root.querySelector("iframe")!;
    const replies: Reply[] = [];
    const { store } = await scriptedCore({
      fallback: async (request: LooseRequest): Promise<LooseResponse> => {
        if (request.op === "window.control.respond") replies.push(request.response as Reply);
        if (request.op === "share.freeze") return { op: request.op, frozen: true };
        if (request.op === "window.control.capture") return { op: request.op, image_base64: "AAAA", geometry: { css_width: 200, css_height: 20, pixel_width: 200, pixel_height: 20 } };
        return { op: request.op };
      },
    });
    const run = async (operation: Record<string, unknown>) => {
      await executeWindowControl(store, { request_id: "f" + replies.length, window_id: "w1", operation });
      return replies[replies.length - 1]!.result;
    };
    const sent: Array<{ requestId: string; x: number; y: number; gesture: string }> = [];
    const points = serveFramePoints(frame, (p) => {
      sent.push(p);
      // the frame carries the gesture out a moment later
      setTimeout(() => points.done(p.requestId), 20);
      return true;
    });
    const realHit = document.elementsFromPoint;
    document.elementsFromPoint = () => [frame, root, document.body];
    const stop = registerControlledWindow("w1", root, store);
    try {
      const shot = await run({ kind: "read", image: true });
      if (shot.status !== "ok") throw new Error(JSON.stringify(shot));
      const pointed = await run({ kind: "act", view_id: shot.value.after.view_id, image: false, action: { kind: "point", x: 30, y: 5, gesture: "double_click" } });
      expect(pointed).toMatchObject({ status: "ok", value: { after: { settled: true } } });
      // the frame's box starts where the root's does: frame coordinates equal the picture's here
      expect(sent.map((p) => [p.x, p.y, p.gesture])).toEqual([[30, 5, "double_click"]]);

      // a frame nobody serves is not a point target
      points.release();
      const again = await run({ kind: "read", image: true });
      if (again.status !== "ok") throw new Error(JSON.stringify(again));
      expect(await run({ kind: "act", view_id: again.value.after.view_id, image: false, action: { kind: "point", x: 30, y: 5, gesture: "click" } })).toMatchObject({ status: "error", applied: false, error: { id: "SHELL_WINDOW_CONTROL_ACTION_UNSUPPORTED" } });
    } finally {
      stop();
      points.release();
      document.elementsFromPoint = realHit;
    }
  });
});
