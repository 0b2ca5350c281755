import { act } from "react";
import { describe, expect, it } from "vitest";
import type { AppDefinition, LooseRequest } from "../runtime/types";
import { buildError } from "../runtime/errors";
import { checkAppLink, classifyBinding, readItemPath, resolveBinding, WindowDataSession } from "../runtime/windowData";
import { fakeStore, windowSnapshot, type FakeStore, type FakeStoreOptions } from "../testing/fakeStore";
import { mountBlock, mountInWindow, type MountedBlock } from "../testing/mount";
import { keypadButtons } from "./display/Keypad";
import { listItems } from "./lists/listItems";
import { type RawBlock } from "./block";
import { blockChildren } from "./registry";
import { renderBlock } from "./renderer";
import { looseDefinition, testDefinition } from "../testing/records";

describe("bindings", () => {
  it("classifies slots as written", () => {
    const cases: Array<[unknown, string, string?]> = [
      ["plain", "literal"],
      [[{ state: "x" }], "literal"],
      [null, "literal"],
      [{ state: "x" }, "state", "x"],
      [{ state: 3 }, "literal"],
      [{ expr: "$state.a" }, "expr", "$state.a"],
      [{ client: "out" }, "client", "out"],
      [{ message: { item: "label" } }, "message_item", "label"],
      [{ message: "greeting" }, "message", "greeting"],
      [{ item: "a.b" }, "item", "a.b"],
      [{ state: "x", extra: 1 }, "literal"],
    ];
    for (const [slot, kind, key] of cases) expect(classifyBinding(slot), JSON.stringify(slot)).toEqual(key === undefined ? { kind } : { kind, key });
  });

  it("reads item paths and resolves scope, state and message slots", () => {
    expect(readItemPath({ a: { b: 2 } }, "a.b")).toBe(2);
    expect(readItemPath({ a: 1 }, "a.b")).toBeNull();
    expect(readItemPath({ a: {} }, "a.missing")).toBeNull();
    const definition: AppDefinition = looseDefinition({
      locale: { state: "lang" },
      state: { lang: "ko" },
      messages: { ko: { hello: "안녕", only_ko: "한국어" }, en: { hello: "hi" } },
    });
    const base = { pointer: "/ui/value", definition, windowState: { lang: "en" }, scope: null, getValue: () => ({ status: "loading" as const }) };
    expect(resolveBinding({ ...base, slot: { state: "absent" } })).toEqual({ status: "ready", value: null });
    expect(resolveBinding({ ...base, slot: { message: "hello" } })).toEqual({ status: "ready", value: "hi" });
    // missing in the current locale: the initial locale's text
    expect(resolveBinding({ ...base, slot: { message: "only_ko" } })).toEqual({ status: "ready", value: "한국어" });
    const missing = resolveBinding({ ...base, slot: { message: "nope" } });
    expect(missing).toMatchObject({ status: "failed", id: "SHELL_MESSAGE_KEY_NOT_FOUND" });
    expect(missing.status === "failed" && missing.details).toEqual(["pointer: /ui/value", "item_path: 고정 키", "key: nope", "locale: en"]);
    const scope = { item: { name: "hello", n: 3 }, index: 0, instance: "i" };
    expect(resolveBinding({ ...base, scope, slot: { message: { item: "name" } } })).toEqual({ status: "ready", value: "hi" });
    expect(resolveBinding({ ...base, scope, slot: { message: { item: "n" } } })).toMatchObject({ status: "failed", id: "SHELL_MESSAGE_ITEM_KEY_NOT_STRING" });
    expect(resolveBinding({ ...base, scope, slot: { message: { item: "gone" } } })).toMatchObject({ status: "failed", id: "SHELL_MESSAGE_ITEM_KEY_MISSING" });
    expect(resolveBinding({ ...base, scope, slot: { item: "n" } })).toEqual({ status: "ready", value: 3 });
  });

  it("refuses app links that are not public https addresses", () => {
    expect(checkAppLink("https://Example.com/a")).toBe("https://example.com/a");
    const refused: Array<[string, string]> = [
      ["not a url", "SHELL_APP_LINK_INVALID"],
      ["http://example.com", "SHELL_APP_LINK_NOT_HTTPS"],
      ["https://10.1.2.3/", "SHELL_APP_LINK_PRIVATE_HOST"],
      ["https://[::1]/", "SHELL_APP_LINK_PRIVATE_HOST"],
      ["https://[fd00::1]/", "SHELL_APP_LINK_PRIVATE_HOST"],
      ["https://[::ffff:192.168.0.1]/", "SHELL_APP_LINK_PRIVATE_HOST"],
      ["https://a.localhost/", "SHELL_APP_LINK_PRIVATE_HOST"],
      ["https://172.20.0.1/", "SHELL_APP_LINK_PRIVATE_HOST"],
    ];
    for (const [text, id] of refused) expect(() => checkAppLink(text), text).toThrow(expect.objectContaining({ id }));
    expect(checkAppLink("https://172.32.0.1/")).toBe("https://172.32.0.1/");
  });
});

describe("dormant parts", () => {
  const session = async () => new WindowDataSession((await attachCore()).store, "w", testDefinition());
  it("counts a pointer and everything below it, and per repeat copy only when every copy sleeps", async () => {
    const s = await session();
    s.setDormant("/ui/tabs/1", true);
    expect([s.isDormant("/ui/tabs/1"), s.isDormant("/ui/tabs/1/child/value"), s.isDormant("/ui/tabs/10"), s.isDormant("/ui/tabs/0")]).toEqual([true, true, false, false]);
    s.setInstanceDormant("/ui/template/child", "a", true);
    s.setInstanceDormant("/ui/template/child", "b", false);
    expect(s.getDormantPointers()).toEqual(["/ui/tabs/1"]);
    expect([s.isDormant("/ui/template/child/value", "a"), s.isDormant("/ui/template/child/value", "b")]).toEqual([true, false]);
    // the awake copy goes away: the others decide
    s.setInstanceDormant("/ui/template/child", "b", null);
    expect(s.getDormantPointers()).toEqual(["/ui/tabs/1", "/ui/template/child"]);
    // no copy left at all: asleep
    s.setInstanceDormant("/ui/template/child", "a", null);
    expect(s.isDormant("/ui/template/child")).toBe(true);
    s.setDormant("/ui/tabs/1", false);
    expect(s.getDormantPointers()).toEqual(["/ui/template/child"]);
  });
});

describe("drawing surfaces", () => {
  it("hand the client one current surface per id and drop messages of older generations", async () => {
    const s = new WindowDataSession((await attachCore()).store, "w", testDefinition());
    const sent: Array<Record<string, unknown>> = [];
    s.clientRuntime = { surface: (m: Record<string, unknown>) => sent.push({ ...m, canvas: m.canvas === undefined ? undefined : "c" }) } as never;
    const first = s.attachSurface("pad", { show: () => {} }, 100, 50, 2, true);
    const second = s.attachSurface("pad", { show: () => {} }, 120, 60, 2, false);
    s.resizeSurface("pad", first, 10, 10, 1);
    s.setSurfaceVisible("pad", first, true);
    s.resizeSurface("pad", second, 200, 100, 1.5);
    s.detachSurface("pad", first);
    s.detachSurface("pad", second);
    expect(sent.map((m) => [m.phase, m.generation])).toEqual([
      ["attach", first],
      ["detach", first],
      ["attach", second],
      ["resize", second],
      ["detach", second],
    ]);
    expect(sent[2]).toMatchObject({ css_width: 120, css_height: 60, dpr: 2, visible: false, canvas: "c" });
  });
});

describe("default folders", () => {
  it("are prepared for every files permission that names one before the window attaches, their status kept until ready", async () => {
    const replies: Record<string, unknown> = {
      notes: { status: "consent_required", folder: "documents", access: "readwrite" },
      photos: { status: "ready", grant: {} },
    };
    const prepare = (r: LooseRequest) => (r.permission === "broken" ? buildError("SHELL_HTTP_REQUEST_FAILED") : { result: replies[String(r.permission)] });
    const store = await attachCore({ answers: { "files.prepare_default_folder": prepare } });
    const definition = {
      permissions: [
        { module: "files", id: "notes", access: "readwrite", default_folder: "documents", label: "노트" },
        { module: "files", id: "photos", access: "read", default_folder: "pictures", label: "사진" },
        { module: "files", id: "broken", access: "read", default_folder: "music", label: "음악" },
        { module: "files", id: "picked", access: "read", label: "고른 폴더" },
        { module: "http", id: "web", label: "웹" },
      ],
    };
    const s = new WindowDataSession(store.store, "w", definition as never);
    let told = 0;
    s.defaultFolders.subscribe("notes", () => told++);
    const unmount = s.mount();
    await store.resolveAttach({ values: {} });
    const ops = store.calls.map((c) => c.op + ("permission" in c ? ":" + String(c.permission) : ""));
    expect(ops.slice(0, 4)).toEqual(["files.prepare_default_folder:notes", "files.prepare_default_folder:photos", "files.prepare_default_folder:broken", "data.attach"]);
    expect(s.defaultFolders.get("notes")).toEqual(replies.notes);
    expect(told).toBe(1);
    expect(s.defaultFolders.get("photos")).toBeUndefined();
    expect(s.defaultFolders.get("broken")).toMatchObject({ status: "failed", error: { id: "SHELL_HTTP_REQUEST_FAILED" } });
    // a later answer that is ready removes the entry
    s.defaultFolders.set("notes", { status: "ready", grant: { window_id: "w", permission: "notes", root_path: "/notes", root_name: "notes", granted_at: "" } });
    expect([s.defaultFolders.get("notes"), told]).toEqual([undefined, 2]);
    unmount();
  });
});

describe("coming back to the page", () => {
  it("reads a window's file and folder sources again, and stops once the window is gone", async () => {
    const store = await attachCore();
    const definition = { sources: { readme: { kind: "file", path: "a.md" }, listing: { kind: "folder", path: "" }, latest: { kind: "request", path: "/v1" } } };
    const s = new WindowDataSession(store.store, "w", definition as never);
    const unmount = s.mount();
    await store.resolveAttach({ values: {} });
    const refreshes = () => store.calls.filter((c) => c.op === "data.refresh");
    window.dispatchEvent(new FocusEvent("focus"));
    await new Promise((r) => setTimeout(r, 0));
    expect(refreshes()).toEqual([{ op: "data.refresh", window_id: "w", sources: ["readme", "listing"] }]);
    unmount();
    window.dispatchEvent(new FocusEvent("focus"));
    await new Promise((r) => setTimeout(r, 0));
    expect(refreshes()).toHaveLength(1);
  });
});

describe("block tree", () => {
  it("lists children with their paths", () => {
    expect(blockChildren({ type: "tabs", tabs: [{ child: { type: "text" } }, { child: { type: "text" } }] }).map((c) => c.path)).toEqual(["tabs/0/child", "tabs/1/child"]);
    expect(blockChildren({ type: "toolbar", start: [{ type: "a" }], end: [{ type: "b" }] }).map((c) => c.path)).toEqual(["start/0", "end/0"]);
    expect(blockChildren({ type: "section", actions: [{ type: "button" }], child: { type: "text" } }).map((c) => c.path)).toEqual(["actions/0", "child"]);
    expect(blockChildren({ type: "text", child: { type: "x" } })).toEqual([]);
  });

  it("keeps only items it can show", () => {
    expect(listItems([{ key: "a", title: "A" }, "x", null, { key: 1, title: "B" }, { key: "c" }]).map((i) => i.key)).toEqual(["a"]);
    expect(listItems(null)).toEqual([]);
    // a button needs a key and a text label
    expect(keypadButtons([{ key: "1", label: "일" }, { key: "2" }, { key: "3", label: 3 }, { label: "no key" }, 3]).map((b) => b.key)).toEqual(["1"]);
  });
});

interface AttachCore extends FakeStore {
  /** Answers the window's "data.attach" (once it was sent) with the view. */
  resolveAttach(view: unknown): Promise<void>;
}

/** A core whose "data.attach" replies only when the test says, for a window "w" that is on no shown desktop. */
async function attachCore(options: FakeStoreOptions = {}): Promise<AttachCore> {
  let resolveAttach: (view: unknown) => void = () => undefined;
  const core = await fakeStore({
    snapshot: { shared: { windows: [{ id: "w", state: {} }], desktops: [] }, device: {} },
    fallback: { sequence: 0 },
    ...options,
    answers: { "data.attach": () => new Promise((r) => (resolveAttach = (view) => r({ view }))), ...options.answers },
  });
  return Object.assign(core, {
    async resolveAttach(view: unknown) {
      while (!core.calls.some((c) => c.op === "data.attach")) await new Promise((r) => setTimeout(r, 0));
      resolveAttach(view);
    },
  });
}

describe("app window rendering", () => {
  let host: HTMLElement;
  let drawn: MountedBlock | undefined;
  /** Draws the block in place of what was drawn before. */
  const mount = async (store: AttachCore, ui: RawBlock) => {
    drawn?.unmount();
    drawn = await mountBlock(ui, { store });
    host = drawn.host;
    return drawn;
  };

  it("spaces a stack's children as a stored definition does: medium when no gap is given", async () => {
    const cases: Array<[string | undefined, string]> = [
      [undefined, "gap-medium"],
      ["none", "gap-none"],
      ["small", "gap-small"],
      ["medium", "gap-medium"],
      ["large", "gap-large"],
    ];
    for (const [gap, shown] of cases) {
      const ui: RawBlock = { type: "stack", direction: "row", children: [{ type: "text", value: "가" }, { type: "text", value: "나" }] };
      if (gap !== undefined) ui.gap = gap;
      await mount(await attachCore(), ui);
      const classes = [...host.querySelector('[data-qv-block="/ui"]')!.classList].filter((c) => c.startsWith("gap-"));
      expect(classes, String(gap)).toEqual([shown]);
    }
  });

  it("draws the block kinds the core writes as they are: an older name is not one of them", async () => {
    const store = await attachCore();
    await mount(store, { type: "stack", children: [{ type: "tree" }, { type: "textarea", label: "메모" }] });
    // [pointer, the kind its root names, the alert drawn in its place]
    const cases: Array<[string, string, string]> = [
      ["/ui/children/0", "tree", "지원하지 않는 tree 블록 구성"],
      ["/ui/children/1", "textarea", "지원하지 않는 블록: textarea"],
    ];
    for (const [pointer, type, text] of cases) {
      const shown = host.querySelector(`[data-qv-block="${pointer}"]`);
      expect(shown?.getAttribute("data-qv-block-type"), pointer).toBe(type);
      expect(shown?.getAttribute("role"), pointer).toBe("alert");
      expect(shown?.textContent, pointer).toBe(text);
    }
  });

  it("applies an update that arrived before the attach reply after it, and marks every block", async () => {
    const store = await attachCore();
    await mount(store, { type: "stack", children: [{ type: "text", value: { expr: "$x" } }, { type: "gauge" }, { type: "list", items: [] }] });
    expect(host.querySelector('[data-qv-block="/ui/children/0"] [role="status"]')?.getAttribute("aria-label")).toBe("불러오는 중");
    await act(async () => {
      store.emit({ event: "data.update", window_id: "w", view: { values: { "/ui/children/0/value": { status: "ready", value: "new" } } } });
      await store.resolveAttach({ values: { "/ui/children/0/value": { status: "ready", value: "old" } } });
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(host.querySelector('[data-qv-block="/ui/children/0"]')?.textContent).toBe("new");
    expect(host.querySelector('[data-qv-block="/ui"]')?.getAttribute("data-qv-block-type")).toBe("stack");
    const unknown = host.querySelector('[data-qv-block="/ui/children/1"]');
    expect(unknown?.textContent).toBe("지원하지 않는 블록: gauge");
    expect(unknown?.getAttribute("role")).toBe("alert");
    expect(host.querySelector('[data-qv-block="/ui/children/2"]')?.textContent).toBe("없음");
    expect(store.calls.map((c) => c.op)).toEqual(["data.attach"]);
  });

  it("confines a failing block to its place", async () => {
    const store = await attachCore();
    const broken = { type: "text", get value(): unknown { throw new Error("boom"); } };
    await mount(store, { type: "stack", children: [broken, { type: "text", value: "ok" }] });
    const failed = host.querySelector('[data-qv-block="/ui/children/0"]');
    expect(failed?.getAttribute("data-qv-block-type")).toBe("text");
    expect(failed?.textContent).toContain("text 블록을 그리지 못했습니다");
    expect(failed?.textContent).toContain("boom");
    expect(host.querySelector('[data-qv-block="/ui/children/1"]')?.textContent).toBe("ok");
  });

  it("names the failing block as written and gives the failure's own message as the reason", async () => {
    const tail = " 블록을 그리지 못했습니다. 앱 정의에서 이 블록의 값과 필드를 확인하세요. 원인: ";
    const failing = (type: string, field: string, thrown: unknown): RawBlock => {
      const block: RawBlock = { type };
      Object.defineProperty(block, field, { enumerable: true, get: () => { throw thrown; } });
      return block;
    };
    const cases: Array<[RawBlock, string, string]> = [
      [failing("text", "value", new Error("boom")), "text", "text" + tail + "boom"],
      // the failure comes when the input reads its value
      [{ type: "input", multiline: true, value: failing("x", "state", new TypeError("bad value")) }, "input", "input" + tail + "bad value"],
      [failing("text", "value", "plain words"), "text", "text" + tail + "plain words"],
    ];
    const window = await mount(await attachCore(), { type: "text", value: "" });
    for (const [block, shownType, text] of cases) {
      window.redrawBlock({ type: "stack", children: [block] });
      const failed = host.querySelector('[data-qv-block="/ui/children/0"]');
      expect(failed?.getAttribute("data-qv-block-type"), text).toBe(shownType);
      expect(failed?.querySelector('[role="alert"]')?.textContent, text).toContain(text);
      expect(failed?.textContent, text).not.toContain("예상하지 못한");
      expect(failed?.textContent, text).toContain("SHELL_BLOCK_RENDER_FAILED");
    }
    // the corrected definition draws again in the same window
    window.redrawBlock({ type: "stack", children: [{ type: "text", value: "fixed" }] });
    expect(host.querySelector('[data-qv-block="/ui/children/0"]')?.textContent).toBe("fixed");
  });

  it("forgets a chart's own selection once its label is gone, so it does not come back with the label", async () => {
    const chart = (labels: string[]): RawBlock => ({ type: "chart", on_select: { set_state: "picked", value: 1 }, series: [{ key: "s", name: "S", points: labels.map((x, i) => ({ x, y: i + 1 })) }] });
    // the window keeps one definition while the chart's block changes
    const window = await mountInWindow((context) => renderBlock(chart(["가", "나", "다"]), context), { store: await attachCore(), definition: { ui: { type: "text", value: "" } as never } });
    host = window.host;
    const draw = (ui: RawBlock) => window.redraw((context) => renderBlock(ui, context));
    const shown = () => host.querySelector(".qv-chart-readout-label")?.textContent;
    expect(shown()).toBe("다");
    // a click at the graph's left edge picks the first label
    act(() => host.querySelector<HTMLElement>(".qv-chart-graph")!.dispatchEvent(new MouseEvent("click", { bubbles: true, clientX: 0 })));
    act(() => host.querySelector<HTMLElement>(".qv-chart-graph")!.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(shown()).toBe("가");
    draw(chart(["나", "다"]));
    expect(shown()).toBe("다");
    draw(chart(["가", "나", "다"]));
    expect(shown()).toBe("다");
  });

  it("sends button and button grid presses to the core at their pointers", async () => {
    const store = await attachCore();
    await mount(store, { type: "stack", children: [{ type: "button", label: "추가", on_click: { set_state: "a", value: 1 } }, { type: "button_grid", buttons: [{ key: "7", label: "7" }], on_press: [] }] });
    await act(async () => {
      await store.resolveAttach({ values: {} });
      await new Promise((r) => setTimeout(r, 0));
    });
    await act(async () => {
      (host.querySelector('[data-qv-block="/ui/children/0"] button') as HTMLButtonElement).click();
      (host.querySelector('[data-qv-block="/ui/children/1"] button') as HTMLButtonElement).click();
      await new Promise((r) => setTimeout(r, 10));
    });
    const acts = store.calls.filter((c) => c.op === "data.act");
    expect(acts).toEqual([
      { op: "data.act", window_id: "w", pointer: "/ui/children/0/on_click", event: null, modifiers: { shift: false, alt: false, ctrl: false, meta: false } },
      { op: "data.act", window_id: "w", pointer: "/ui/children/1/on_press", event: "7", item: { key: "7", label: "7" } },
    ]);
  });

  it("shows one tab's child at a time at its own pointer, and switches by click and arrow keys", async () => {
    const store = await attachCore();
    await mount(store, { type: "tabs", tabs: [{ label: "하나", child: { type: "text", value: "first" } }, { label: "둘", child: { type: "text", value: "second" } }] });
    const tabs = () => [...host.querySelectorAll('[role="tab"]')] as HTMLButtonElement[];
    expect(tabs().map((t) => [t.textContent, t.getAttribute("aria-selected")])).toEqual([["하나", "true"], ["둘", "false"]]);
    expect(host.querySelector('[data-qv-block="/ui/tabs/0/child"]')?.textContent).toBe("first");
    act(() => tabs()[1].click());
    expect(host.querySelector('[data-qv-block="/ui/tabs/0/child"]')).toBeNull();
    expect(host.querySelector('[data-qv-block="/ui/tabs/1/child"]')?.textContent).toBe("second");
    act(() => void tabs()[1].dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true })));
    expect(host.querySelector('[data-qv-block="/ui/tabs/0/child"]')?.textContent).toBe("first");
  });

  it("lets only a collapsible tabs block take its split pane away from its children", async () => {
    // an inner collapsible tabs block offers to fold the pane unless an outer collapsible one already does
    for (const outerCollapsible of [false, true]) {
      const inner = { type: "tabs", collapsible: true, tabs: [{ label: "안", child: { type: "text", value: "안쪽" } }] };
      const outer = { type: "tabs", collapsible: outerCollapsible, tabs: [{ label: "밖", child: inner }] };
      await mount(await attachCore(), { type: "split", children: [outer, { type: "text", value: "옆" }] });
      const folds = (pointer: string) => host.querySelectorAll(`[data-qv-block="${pointer}"] .qv-file-tree-collapse button[aria-label="목록 접기"]`).length;
      expect([outerCollapsible, folds("/ui/children/0"), folds("/ui/children/0/tabs/0/child")]).toEqual([outerCollapsible, 1, outerCollapsible ? 0 : 1]);
    }
  });

  it("draws a failed value compactly inside a toolbar and in full elsewhere", async () => {
    const store = await attachCore();
    const failing = { expr: "$missing" };
    await mount(store, { type: "stack", children: [{ type: "toolbar", start: [{ type: "list", items: failing }] }, { type: "list", items: failing }] });
    const failed = { status: "failed", message: "목록을 받지 못했습니다.", id: "DATA_SOURCE_FAILED" };
    await act(async () => {
      await store.resolveAttach({ values: { "/ui/children/0/start/0/items": failed, "/ui/children/1/items": failed } });
      await new Promise((r) => setTimeout(r, 0));
    });
    const state = (pointer: string) => {
      const el = host.querySelector(`[data-qv-block="${pointer}"] [role="alert"]`)?.closest(".qv-data-state, .qv-data-state-compact");
      return [el?.className, el?.getAttribute("title") ?? null];
    };
    expect(state("/ui/children/0/start/0")).toEqual(["qv-data-state-compact", "목록을 받지 못했습니다."]);
    expect(state("/ui/children/1")).toEqual(["qv-data-state", null]);
  });

  it("draws a virtual repeat's copies only near the view, and asks for the next page once the end is near", async () => {
    const attachWith = async (count: number) => {
      const store = await attachCore();
      await mount(store, { type: "repeat", virtual: true, key: "key", items: { expr: "$data.feed.items" }, template: { type: "text", value: { item: "title" } } });
      const items = Array.from({ length: count }, (_, i) => ({ key: "k" + i, title: "항목 " + i }));
      await act(async () => {
        await store.resolveAttach({ values: { "/ui/items": { status: "ready", value: items, more: { source: "feed", state: "ready" } } } });
        await new Promise((r) => setTimeout(r, 20));
      });
      return store;
    };
    const long = await attachWith(500);
    const copies = host.querySelectorAll(".qv-repeat-item");
    expect(copies.length).toBeGreaterThan(3);
    expect(copies.length).toBeLessThan(40);
    expect(copies[0].getAttribute("data-repeat-key")).toBe("k0");
    expect(long.calls.some((c) => c.op === "data.more")).toBe(false);
    const short = await attachWith(3);
    expect(host.querySelectorAll(".qv-repeat-item").length).toBe(3);
    expect(short.calls.filter((c) => c.op === "data.more")).toEqual([{ op: "data.more", window_id: "w", source: "feed" }]);
  });

  it("draws a text value as its format asks, and a failed message in place", async () => {
    const cases: Array<[RawBlock, (el: Element) => void]> = [
      [{ type: "text", format: "markdown", value: "**굵게** 그리고 `코드`" }, (el) => {
        expect(el.querySelector("strong")?.textContent).toBe("굵게");
        expect(el.querySelector("code")?.textContent).toBe("코드");
      }],
      [{ type: "text", format: "markdown", value: "# 제목", on_click: [] }, (el) => {
        expect(el.getAttribute("role")).toBe("button");
        expect(el.querySelector("h1")?.textContent).toBe("제목");
      }],
      [{ type: "text", value: { message: { item: "name" } } }, (el) => {
        expect(el.classList.contains("qv-data-text-error")).toBe(true);
        expect(el.getAttribute("role")).toBe("alert");
        expect(el.textContent).toContain("SHELL_MESSAGE_ITEM_KEY_MISSING");
      }],
      [{ type: "text", format: "time", value: 61.239 }, (el) => expect(el.textContent).toBe("01:01.24")],
    ];
    for (const [ui, check] of cases) {
      await mount(await attachCore(), ui);
      await act(async () => undefined);
      check(host.querySelector('[data-qv-block="/ui"]')!);
    }
  });

  it("moves a slider with a running media clock only while its window is shown", async () => {
    const clock = { position: 10, sampled_at: Date.now() - 2000, rate: 1, duration: 100, running: true };
    const slider = () => host.querySelector<HTMLInputElement>('[data-qv-block="/ui"] input[type="range"]')!;
    await mount(await attachCore(), { type: "slider", value: clock, on_change: [] });
    expect(Number(slider().value)).toBe(10);
    const shown = await attachCore({ snapshot: windowSnapshot() });
    await mount(shown, { type: "slider", value: clock, on_change: [] });
    expect(Number(slider().value)).toBeGreaterThanOrEqual(12);
  });

  it("sends nothing for a bare press on a slider, and the new value once it moves", async () => {
    const slider = () => host.querySelector<HTMLInputElement>('[data-qv-block="/ui"] input[type="range"]')!;
    const still = await attachCore();
    await mount(still, { type: "slider", value: 30, on_change: { set_state: "v", value: { expr: "$event" } } });
    await act(async () => {
      await still.resolveAttach({ values: {} });
      await new Promise((r) => setTimeout(r, 0));
    });
    await act(async () => {
      slider().dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
      slider().dispatchEvent(new MouseEvent("pointerup", { bubbles: true }));
      await new Promise((r) => setTimeout(r, 150));
    });
    expect(still.calls.filter((c) => c.op === "data.act")).toEqual([]);
    await act(async () => {
      slider().dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
      slider().value = "40";
      slider().dispatchEvent(new Event("input", { bubbles: true }));
      slider().dispatchEvent(new MouseEvent("pointerup", { bubbles: true }));
      await new Promise((r) => setTimeout(r, 150));
    });
    expect(still.calls.filter((c) => c.op === "data.act").map((c) => (c as { event?: unknown }).event)).toEqual([40]);
  });

  it("renames a section only to a new title, showing it at once", async () => {
    const cases: Array<[string, string, unknown, string]> = [
      ["가", "/ui/on_edit_cancel", null, "가"],
      ["  ", "/ui/on_edit_cancel", null, "가"],
      [" 나 ", "/ui/on_edit", "나", "나"],
    ];
    for (const [typed, pointer, event, shown] of cases) {
      const store = await attachCore();
      await mount(store, { type: "section", title: "가", editing: true, on_edit: { set_state: "t", value: { expr: "$event" } }, on_edit_cancel: { set_state: "e", value: false } });
      await act(async () => {
        await store.resolveAttach({ values: {} });
        await new Promise((r) => setTimeout(r, 0));
      });
      const field = host.querySelector<HTMLInputElement>('input[aria-label="구역 이름"]')!;
      expect(field.value, typed).toBe("가");
      await act(async () => {
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        set.call(field, typed);
        field.dispatchEvent(new Event("input", { bubbles: true }));
        field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        await new Promise((r) => setTimeout(r, 10));
      });
      expect(store.calls.filter((c) => c.op === "data.act").map((c) => [c.pointer, c.event]), typed).toEqual([[pointer, event]]);
      expect(host.querySelector(".qv-data-section-title")?.textContent, typed).toBe(shown);
    }
  });

  it("reports the parts it does not show: at attach, then once per burst of changes", async () => {
    const store = await attachCore();
    const collapsedSection = { type: "section", title: "묶음", collapsible: true, collapsed: true, child: { type: "text", value: "안" } };
    await mount(store, {
      type: "stack",
      children: [
        { type: "tabs", tabs: [{ label: "하나", child: collapsedSection }, { label: "둘", child: { type: "text", value: "second" } }] },
        { type: "when", value: false, child: { type: "text", value: "숨김" } },
        { type: "repeat", key: "key", items: [{ key: "a" }, { key: "b" }], template: collapsedSection },
        { type: "repeat", key: "key", items: [], template: { type: "text", value: "x" } },
      ],
    });
    await act(async () => {
      await store.resolveAttach({ values: {} });
      await new Promise((r) => setTimeout(r, 0));
    });
    const attach = store.calls.find((c) => c.op === "data.attach") as unknown as { dormant?: string[] };
    expect(attach.dormant).toEqual(["/ui/children/0/tabs/0/child/child", "/ui/children/0/tabs/1", "/ui/children/1/child", "/ui/children/2/template/child", "/ui/children/3/template"]);
    const reports = () => store.calls.filter((c) => c.op === "data.dormant").map((c) => (c as unknown as { dormant: string[] }).dormant);
    expect(reports()).toEqual([]);

    // another tab: the first one sleeps with everything inside it, in one report
    await act(async () => {
      (host.querySelectorAll('[role="tab"]')[1] as HTMLButtonElement).click();
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(reports()).toEqual([["/ui/children/0/tabs/0", "/ui/children/0/tabs/0/child/child", "/ui/children/1/child", "/ui/children/2/template/child", "/ui/children/3/template"]]);

    // one copy of the repeat opens its section: the template's child is shown somewhere, so it wakes
    await act(async () => {
      (host.querySelector('[data-repeat-key="a"] .qv-data-section-toggle') as HTMLButtonElement).click();
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(reports()[1]).toEqual(["/ui/children/0/tabs/0", "/ui/children/0/tabs/0/child/child", "/ui/children/1/child", "/ui/children/3/template"]);
    expect(host.querySelector('[data-repeat-key="a"] [data-qv-block="/ui/children/2/template/child"]')?.textContent).toBe("안");
  });
});
