import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { looseDefinition } from "../../testing/records";
import type { CoreEvent, LooseRequest } from "../../runtime/types";
import { publishClientChat } from "../../runtime/chatState";
import { captureVisibleText } from "../../runtime/textCapture";
import { useWindowData } from "../../runtime/windowData";
import { fakeStore, type FakeStore } from "../../testing/fakeStore";
import { mountBlock, mountInWindow } from "../../testing/mount";
import type { RawBlock } from "../block";
import { AgentChatBlock, revealInside } from "./AgentChatBlock";
import { isFrontOfDesktop, isHandOverPress } from "./ClientChatBlock";
import {
  TextCoalescer,
  addAttachments,
  clipboardFiles,
  groupModels,
  markdownBlocks,
  matchesPending,
  pastedName,
  readModel,
  requestIdFor,
  switchQuestion,
  takesFiles,
  unavailableText,
  type LocalAttachment,
} from "./chatModel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const file = (name: string, size: number, type = "") => {
  const f = new File([], name, { type });
  Object.defineProperty(f, "size", { value: size });
  return f;
};
const MiB = 1024 * 1024;

describe("focus and scrolling around the chat", () => {
  it("hands focus over only after a toolbar or section-action button of the same window", () => {
    document.body.innerHTML = `
      <div class="qv-window" id="w1"><div data-window-id="w1">
        <div class="qv-data-toolbar"><button id="tool">새 대화</button><span id="label">제목</span></div>
        <div class="qv-data-section-actions"><button id="action"><svg id="icon"></svg></button></div>
        <div id="chat"><button id="inside">보내기</button></div>
        <div class="qv-data-toolbar" data-qv-overlay=""><button id="overlay">메뉴</button></div>
      </div></div>
      <div class="qv-window"><div class="qv-data-toolbar"><button id="other">다른 창</button></div></div>`;
    const chat = document.getElementById("chat")!;
    const cases: Array<[string, string | null]> = [
      ["tool", "tool"],
      ["icon", "action"],
      ["label", null],
      ["inside", null],
      ["overlay", null],
      ["other", null],
    ];
    for (const [target, expected] of cases) expect(isHandOverPress(document.getElementById(target), chat)?.id ?? null, target).toBe(expected);
    document.body.innerHTML = "";
  });

  it("counts a window as the front one of its desktop when only minimised windows or other desktops lie above it", () => {
    const me = { id: "me", desktop_id: "d", z: 2 };
    const cases: Array<[string, { id: string; desktop_id: string; z: number; minimized?: boolean }, boolean]> = [
      ["a window below", { id: "o", desktop_id: "d", z: 1 }, true],
      ["a window above", { id: "o", desktop_id: "d", z: 3 }, false],
      ["a minimised window above", { id: "o", desktop_id: "d", z: 3, minimized: true }, true],
      ["a window above on another desktop", { id: "o", desktop_id: "e", z: 3 }, true],
    ];
    for (const [what, other, front] of cases) expect(isFrontOfDesktop([me, other], "me"), what).toBe(front);
  });

  it("scrolls a start-screen note into view inside the start screen, clear of its paddings", () => {
    const box = document.createElement("div");
    const el = document.createElement("div");
    box.style.padding = "10px";
    Object.defineProperty(box, "clientHeight", { value: 100 });
    box.getBoundingClientRect = () => new DOMRect(0, 0, 200, 100);
    const at = (top: number, height: number) => (el.getBoundingClientRect = () => new DOMRect(0, top - box.scrollTop, 200, height));
    document.body.append(box);
    const cases: Array<[number, number, number, number]> = [
      // scrollTop before, element top (content coordinates), height, scrollTop after
      [0, 120, 20, 50],
      [0, 40, 20, 0],
      [60, 30, 20, 20],
      [0, 100, 300, 90],
    ];
    for (const [before, top, height, after] of cases) {
      box.scrollTop = before;
      at(top, height);
      revealInside(box, el);
      expect(box.scrollTop, `${before} ${top} ${height}`).toBe(after);
    }
    box.remove();
  });
});

describe("models and their places", () => {
  it("groups models by where they run, models without a group under 기타", () => {
    const models = [
      { id: "a", label: "A", group: { id: "cloud", label: "클라우드" } },
      { id: "b", label: "B", available: false },
      { id: "c", label: "C", group: { id: "cloud", label: "클라우드" }, available: false },
    ].map(readModel);
    const groups = groupModels(models.filter((m) => m !== null));
    expect(groups.map((g) => [g.id, g.label, g.available, g.models.map((m) => m.id)])).toEqual([
      ["cloud", "클라우드", true, ["a", "c"]],
      ["", "기타", false, ["b"]],
    ]);
  });

  it("says why a model cannot be used and when it frees up", () => {
    const now = new Date(2026, 11, 19, 15, 0);
    const tomorrow = new Date(2026, 11, 20, 9, 5).toISOString();
    const later = new Date(2026, 11, 25, 18, 30).toISOString();
    expect(unavailableText({ reason: "한도 초과", resets_at: tomorrow }, now)).toBe("한도 초과, 내일 09:05 풀림");
    expect(unavailableText({ reason: null, resets_at: later }, now)).toBe("12월 25일 18:30 풀림");
    expect(unavailableText({ reason: null, resets_at: "not a date" }, now)).toBe("쓸 수 없음");
    expect(unavailableText({ reason: "점검 중" }, now)).toBe("점검 중");
  });

  it("asks before a change that starts a new session", () => {
    expect(switchQuestion("깊게", "profile")).toBe("깊게 프로필로 바꾸면 새 세션으로 이어집니다. 지난 대화는 요약으로 넘어갑니다.");
    expect(switchQuestion("기본 프로필", "profile")).toBe("기본 프로필로 바꾸면 새 세션으로 이어집니다. 지난 대화는 요약으로 넘어갑니다.");
    expect(switchQuestion("로컬의 M2", "model").startsWith("로컬의 M2 모델로")).toBe(true);
  });
});

describe("sent messages", () => {
  const a = (name: string, type: string): LocalAttachment => ({ id: 1, file: file(name, 3, type), name });

  it("matches the user's item that comes back for the pending message", () => {
    const pending = { text: "안녕", attachments: [a("x.png", "image/png")], knownIds: new Set(["old"]) };
    const item = (o: object) => ({ id: "new", kind: "user", text: "안녕", attachments: [{ id: "1", name: "x.png", mime: "image/png" }], ...o });
    expect(matchesPending(item({}), pending)).toBe(true);
    expect(matchesPending(item({ id: "old" }), pending)).toBe(false);
    expect(matchesPending(item({ kind: "assistant" }), pending)).toBe(false);
    expect(matchesPending(item({ text: "안녕!" }), pending)).toBe(false);
    expect(matchesPending(item({ attachments: [] }), pending)).toBe(false);
    expect(matchesPending(item({ attachments: [{ id: "1", name: "x.png", mime: "image/jpeg" }] }), pending)).toBe(false);
  });

  it("reuses the request id for the same message only", () => {
    const att = [a("x.png", "image/png")];
    const retry = { id: "r1", text: "hi", attachments: att, failed: false };
    const fresh = () => "new";
    expect(requestIdFor(retry, "hi", att, fresh)).toBe("r1");
    expect(requestIdFor(retry, "hi!", att, fresh)).toBe("new");
    expect(requestIdFor(retry, "hi", [], fresh)).toBe("new");
    expect(requestIdFor({ ...retry, failed: true }, "hi", att, fresh)).toBe("new");
    expect(requestIdFor(null, "hi", att, fresh)).toBe("new");
  });
});

describe("composer attachments", () => {
  it("takes ten of twelve files and reports the count", () => {
    const files = Array.from({ length: 12 }, (_, i) => ({ file: file("f" + i, 10), name: "f" + i }));
    const r = addAttachments([], files);
    expect(r.attachments.map((x) => x.name)).toEqual(files.slice(0, 10).map((f) => f.name));
    expect(r.error?.id).toBe("SHELL_CHAT_ATTACHMENT_COUNT_EXCEEDED");
  });

  it("skips a file over 20 MiB and files over the 30 MiB total, adding the rest", () => {
    const r = addAttachments([], [
      { file: file("big", 25 * MiB), name: "big" },
      { file: file("a", 15 * MiB), name: "a" },
      { file: file("b", 16 * MiB), name: "b" },
      { file: file("c", 1 * MiB), name: "c" },
    ]);
    expect(r.attachments.map((x) => x.name)).toEqual(["a", "c"]);
    expect(r.error?.id).toBe("SHELL_CHAT_ATTACHMENT_TOTAL_TOO_LARGE");
    const one = addAttachments([], [{ file: file("big", 25 * MiB), name: "big" }, { file: file("s", 5), name: "s" }]);
    expect(one.attachments.map((x) => x.name)).toEqual(["s"]);
    expect(one.error?.id).toBe("SHELL_CHAT_ATTACHMENT_TOO_LARGE");
    expect(one.error?.message).toContain("big");
  });

  it("names pasted files and decides when a paste is files or text", () => {
    expect(pastedName({ name: "image.png", type: "image/png" })).toBe("붙여넣은 이미지.png");
    expect(pastedName({ name: "x", type: "image/jpeg" })).toBe("붙여넣은 이미지.jpg");
    expect(pastedName({ name: "report.pdf", type: "application/pdf" })).toBe("report.pdf");
    expect(pastedName({ name: "", type: "application/pdf" })).toBe("붙여넣은 파일");
    const png = file("image.png", 5, "image/png");
    const same = file("", 5, "image/png");
    expect(clipboardFiles([png], [same])).toHaveLength(1);
    const pdf = file("a.pdf", 5, "application/pdf");
    expect(takesFiles([pdf], "some text")).toBe(false);
    expect(takesFiles([pdf], "  ")).toBe(true);
    expect(takesFiles([pdf, png], "some text")).toBe(true);
    expect(takesFiles([], "")).toBe(false);
  });
});

describe("streaming answer", () => {
  function frames() {
    const queue = new Map<number, () => void>();
    let next = 1;
    return {
      request: (cb: () => void) => (queue.set(next, cb), next++),
      cancel: (h: number) => void queue.delete(h),
      run() {
        const cbs = [...queue.values()];
        queue.clear();
        for (const cb of cbs) cb();
      },
      get pending() {
        return queue.size;
      },
    };
  }

  it("shows only the last text of a frame, at once when flushed, nothing when cancelled", () => {
    const f = frames();
    const shown: string[] = [];
    const c = new TextCoalescer((t) => shown.push(t), f);
    c.schedule("a");
    c.schedule("ab");
    expect(f.pending).toBe(1);
    f.run();
    expect(shown).toEqual(["ab"]);
    c.schedule("abc");
    c.flush();
    expect(shown).toEqual(["ab", "abc"]);
    expect(f.pending).toBe(0);
    c.schedule("abcd");
    c.cancel();
    f.run();
    expect(shown).toEqual(["ab", "abc"]);
  });

  it("cuts a growing answer into blocks that stay the same as it grows", () => {
    const text = "# 제목\n\n첫 문단\n둘째 줄\n\n```js\nconst a = 1;\n\nconst b = 2;\n```\n\n- 하나\n- 둘\n\n마지막";
    const blocks = markdownBlocks(text);
    expect(blocks).toEqual(["# 제목\n", "첫 문단\n둘째 줄\n", "```js\nconst a = 1;\n\nconst b = 2;\n```\n", "- 하나\n- 둘\n", "마지막"]);
    // every prefix gives the same finished blocks; only the last one grows
    for (let n = 1; n <= text.length; n++) {
      const part = markdownBlocks(text.slice(0, n));
      for (let i = 0; i < part.length - 1; i++) expect(part[i]).toBe(blocks[i]);
    }
    expect(markdownBlocks("")).toEqual([]);
  });
});

// ---- the block against a stand-in core ----

/** A core that attaches at once and answers everything else as the test says, for window "w1" of app "chat". */
function stubStore(answer: (request: LooseRequest) => Promise<unknown>): Promise<FakeStore> {
  const snapshot = {
    link: { state: "connected", mode: "embedded", server_url: "http://x" },
    sharing: [],
    shared: {
      apps: [],
      app_versions: [],
      workspaces: [{ id: "ws", name: "작업" }],
      desktops: [{ id: "d1", workspace_id: "ws", name: "1", position: 0 }],
      windows: [{ id: "w1", desktop_id: "d1", app_id: "chat", app_version: 1, rect: { x: 0, y: 0, width: 1, height: 1 }, z: 1, minimized: false, maximized: false, state: {} }],
    },
    device: {},
  };
  return fakeStore({ snapshot, answers: { "data.attach": { view: { sources: {}, source_meta: {}, values: {} } } }, fallback: answer });
}
const chatWindow = { id: "w1", app_id: "chat", app_version: 1, desktop_id: "d1" };

const definition = looseDefinition({ agent: { permission: "ai", thread_entry: "thread" }, ui: { type: "chat" } });
const threadReply = (items: unknown[] = []) => ({
  op: "conversation.get",
  thread: { id: "t1", title: "대화", model: { id: "m1", label: "M1", group: { id: "g", label: "G" } }, profile: { id: "p", label: "기본" } },
  items,
  models: [{ id: "m1", label: "M1", available: true, group: { id: "g", label: "G" } }],
  profiles: [{ id: "p", label: "기본", available: true }],
  start: { profile: "p", model: "m1" },
  adoptable: [],
});

describe("agent chat block", () => {
  let host: HTMLElement;
  beforeEach(() => {
    (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
      observe() {}
      disconnect() {}
    };
    HTMLCanvasElement.prototype.getContext = (() => null) as never;
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver ??= class {
      observe() {}
      disconnect() {}
    };
  });

  const mount = async (store: FakeStore) => {
    ({ host } = await mountInWindow((context) => <AgentChatBlock block={{ type: "chat" }} context={context} pointer="/ui" />, { store, definition, window: chatWindow }));
    await act(async () => undefined);
  };
  const texts = () => [...host.querySelectorAll(".qv-agent-chat-user, .qv-agent-chat-assistant")].map((e) => e.textContent);

  it("applies an event that arrives during loading after the reply, only for the reply's thread", async () => {
    let reply!: (v: unknown) => void;
    const core = await stubStore((r) => (r.op === "conversation.get" ? new Promise((res) => (reply = res)) : Promise.resolve({ op: r.op })));
    await mount(core);
    const item = (thread: string, id: string, text: string): CoreEvent => ({ event: "conversation.update", thread_id: thread, update: { kind: "item", item: { id, kind: "assistant", text } } });
    core.emit(item("t1", "i2", "나중"));
    core.emit(item("other", "i3", "남의 것"));
    await act(async () => reply(threadReply([{ id: "i1", kind: "user", text: "처음" }])));
    expect(texts()).toEqual(["처음", "나중"]);
  });

  it("applies what the thread says while it is being started or connected once it is shown", async () => {
    for (const [button, op] of [["시작", "conversation.create"], ["연결", "conversation.attach"]] as const) {
      let created = false;
      let finish!: (v: unknown) => void;
      // a new conversation to start, or the window's own thread to connect again
      const none = { ...threadReply(), thread: null, own: op === "conversation.attach" ? { id: "t1", title: "대화" } : null };
      const core = await stubStore((r) => {
        if (r.op === "conversation.get") return Promise.resolve(created ? threadReply() : none);
        if (r.op === op) return new Promise((res) => (finish = res));
        return Promise.resolve({ op: r.op });
      });
      await mount(core);
      const press = [...host.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === button)!;
      await act(async () => press.click());
      // the answer is already under way when the window's thread arrives
      core.emit({ event: "conversation.update", thread_id: "t1", update: { kind: "activity", busy: true, tool: "검색" } });
      created = true;
      await act(async () => finish({ op }));
      await act(async () => undefined);
      expect(host.textContent, button).toContain("생각 중입니다… · 검색");
    }
  });

  it("tells a reader of the window only that a chat is there, not the conversation", async () => {
    const core = await stubStore((r) => Promise.resolve(r.op === "conversation.get" ? threadReply([{ id: "i1", kind: "user", text: "비밀 질문" }]) : { op: r.op }));
    await mount(core);
    expect(texts()).toEqual(["비밀 질문"]);
    // jsdom lays nothing out: every shown element gets a box inside the viewport
    const realRect = Element.prototype.getBoundingClientRect;
    const realRangeRects = Range.prototype.getClientRects;
    Element.prototype.getBoundingClientRect = function (this: Element) {
      const w = this.isConnected && getComputedStyle(this).display !== "none" ? 200 : 0;
      return new DOMRect(10, 10, w, w ? 20 : 0);
    };
    Range.prototype.getClientRects = () => Object.assign([new DOMRect(12, 12, 5, 5)], { item: () => null }) as unknown as DOMRectList;
    try {
      for (const forAgent of [false, true]) {
        const { text } = captureVisibleText(host, forAgent);
        expect(text, String(forAgent)).toContain("[채팅]");
        expect(text, String(forAgent)).not.toContain("비밀 질문");
      }
    } finally {
      Element.prototype.getBoundingClientRect = realRect;
      Range.prototype.getClientRects = realRangeRects;
    }
  });

  it("gives a failed send back before what was typed since, and retries under the same request id", async () => {
    let fail!: (e: unknown) => void;
    const core = await stubStore((r) => {
      if (r.op === "conversation.get") return Promise.resolve(threadReply());
      if (r.op === "conversation.send") return new Promise((_, rej) => (fail = rej));
      return Promise.resolve({ op: r.op });
    });
    await mount(core);
    const input = host.querySelector<HTMLTextAreaElement>(".qv-agent-chat-input")!;
    const type = async (text: string) =>
      act(async () => {
        const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
        setter.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    await type("보낸 글");
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(texts()).toEqual(["보낸 글"]);
    expect(input.value).toBe("");
    await type("새 글");
    await act(async () => fail({ id: "CONV_HTTP_PROVIDER_UNAVAILABLE", code: "unavailable", message: "안 됨", details: [] }));
    expect(input.value).toBe("보낸 글\n새 글");
    expect(host.querySelector("[role=alert]")?.textContent).toContain("안 됨");
    expect(texts()).toEqual([]);
    const sends = () => core.calls.filter((c) => c.op === "conversation.send");
    await type("보낸 글");
    await act(async () => host.querySelector<HTMLButtonElement>(".qv-agent-chat-send")!.click());
    expect(sends()).toHaveLength(2);
    expect(sends()[1].request_id).toBe(sends()[0].request_id);
  });
});

describe("client chat block", () => {
  beforeEach(() => {
    (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
      observe() {}
      disconnect() {}
    };
    // the test document cannot make object addresses; picture chips ask for one
    const urls = URL as unknown as { createObjectURL?: unknown; revokeObjectURL?: unknown };
    urls.createObjectURL ??= () => "blob:picture";
    urls.revokeObjectURL ??= () => undefined;
  });

  it("takes a picture pasted on the chat outside its text fields as an attachment of the message", async () => {
    const store = await stubStore(() => Promise.resolve({}));
    const ui = { type: "chat", client: { channel: "c", on_send: "send" } };
    let session: object | null = null;
    const Grab = () => {
      session = useWindowData();
      return null;
    };
    const around = (block: React.ReactNode) => (
      <>
        <Grab />
        {block}
      </>
    );
    const { host } = await mountBlock(ui as RawBlock, { store, window: chatWindow, around });
    await act(async () => undefined);
    act(() => publishClientChat(session!, "c", { kind: "snapshot", items: [{ id: "i1", kind: "assistant", text: "안녕하세요", attachments: [] }] }));
    const paste = (target: Element) => {
      const picture = new File(["x"], "image.png", { type: "image/png" });
      const event = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(event, "clipboardData", { value: { items: [{ kind: "file", getAsFile: () => picture }], files: [], getData: () => "" } });
      act(() => void target.dispatchEvent(event));
    };
    paste(host.querySelector(".qv-agent-chat-assistant")!);
    await act(async () => undefined);
    const field = host.querySelector<HTMLTextAreaElement>("textarea.qv-agent-chat-input")!;
    expect(host.querySelector(".qv-agent-chat-input-area")?.textContent).toContain("붙여넣은 이미지.png");
    expect(document.activeElement).toBe(field);
  });
});

describe("switching a thread's profile", () => {
  it("asks first, and switches only when the question is answered 바꾸기", async () => {
    (globalThis as { ResizeObserver?: unknown }).ResizeObserver ??= class {
      observe() {}
      disconnect() {}
    };
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver ??= class {
      observe() {}
      disconnect() {}
    };
    const withTwo = { ...threadReply(), profiles: [{ id: "p", label: "기본", available: true }, { id: "q", label: "검토", available: true }] };
    const core = await stubStore((r) => Promise.resolve(r.op === "conversation.get" ? withTwo : r.op === "conversation.switch" ? { op: r.op, thread: withTwo.thread, notices: [] } : { op: r.op }));
    const { host } = await mountInWindow((context) => <AgentChatBlock block={{ type: "chat" }} context={context} pointer="/ui" />, { store: core, definition, window: chatWindow });
    await act(async () => undefined);
    const switches = () => core.calls.filter((c) => c.op === "conversation.switch");
    const question = () => [...document.querySelectorAll<HTMLElement>('[role="dialog"], [role="alertdialog"]')].find((d) => d.textContent?.includes("대화 설정 바꾸기")) ?? null;
    const chooseProfile = async () => {
      const select = host.querySelector<HTMLButtonElement>('button.qv-select-button[aria-label="프로필"]')!;
      await act(async () => select.click());
      const item = [...document.querySelectorAll<HTMLButtonElement>('[role="menu"] [role="menuitem"]')].find((i) => i.querySelector(".qv-menu-item-label")?.textContent === "검토")!;
      await act(async () => item.click());
    };
    const press = async (label: string) => {
      const button = [...question()!.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === label)!;
      await act(async () => button.click());
    };
    for (const [answer, expected] of [["취소", []], ["바꾸기", [{ op: "conversation.switch", window_id: "w1", profile: "q" }]]] as const) {
      await chooseProfile();
      expect(question(), answer).not.toBeNull();
      await press(answer);
      await act(async () => undefined);
      expect([answer, question(), switches()]).toEqual([answer, null, expected]);
    }
  });
});
