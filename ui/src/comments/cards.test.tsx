import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { commentModeOf } from "../runtime/commentMode";
import { fakeStore, held, windowSnapshot } from "../testing/fakeStore";
import { mount } from "../testing/mount";
import { CommentLayer, CommentTitleButton } from "./CommentLayer";
import { CommentThreadList } from "./CommentThreadList";
import { CommentStore, type AppCommentSummary } from "./store";

const item: AppCommentSummary = {
  id: "c1",
  number: 1,
  text: "제목이 잘립니다",
  anchor: { schema_version: 1, kind: "block", pointer: "/ui", normalized_type: "text", element: { tag: "p", description: "안녕" } } as never,
  created_app_version: 1,
};

const pageStore = async () => (await fakeStore({ answers: { "comment.get": { thread: { ...item, replies: [] } as never } } })).store;

const frame = () => act(async () => new Promise((r) => requestAnimationFrame(() => r(undefined))));

describe("the title's comment button", () => {
  it("says and shows the open comments and the replies that arrived", async () => {
    const { host, render } = mount();
    const cases: Array<[number, number, string, boolean]> = [
      [0, 0, "커멘트", false],
      [2, 0, "커멘트 2개", false],
      [2, 3, "커멘트 2개, 답변 3개 도착", true],
      [0, 1, "커멘트, 답변 1개 도착", true],
    ];
    for (const [open, unread, label, dot] of cases) {
      const snapshot = { shared: { apps: [], app_comments: { a: { revision: 1, open_count: open, unsent_count: 0, unread_reply_count: unread } } } };
      const { store } = await fakeStore({ snapshot });
      render(<CommentTitleButton store={store} window={{ id: "w" + open + unread, app_id: "a" } as never} />);
      const button = host.querySelector(".qv-comment-title-button")!;
      expect(button.getAttribute("aria-label"), label).toBe(label);
      expect(button.querySelector(".qv-badge.is-dot") !== null, label).toBe(dot);
      expect(button.querySelector(".qv-comment-title-count")?.textContent ?? null, label).toBe(open ? String(open) : null);
    }
  });
});

describe("comment cards", () => {
  it("closes an open card with Escape from its reply field, keeps the typed reply and leaves focus on the card", async () => {
    const { host, render } = mount();
    const comments = new CommentStore(await pageStore(), "a");
    function List() {
      const [active, setActive] = useState<string | null>("c1");
      return <CommentThreadList items={[item]} statuses={{ c1: "exact" }} active={active} setActive={setActive} host={host} comments={comments} windowId="w" onError={() => undefined} />;
    }
    render(<List />);
    await frame();
    const field = host.querySelector<HTMLInputElement>('input[aria-label="답글"]')!;
    act(() => {
      field.focus();
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(field, "곧 고칩니다");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await frame();
    await frame();
    expect(host.querySelector('input[aria-label="답글"]')).toBeNull();
    expect(document.activeElement?.classList.contains("qv-comment-card-target")).toBe(true);
    // opening the card again brings back what was typed
    act(() => host.querySelector<HTMLElement>(".qv-comment-card")!.click());
    await frame();
    expect(host.querySelector<HTMLInputElement>('input[aria-label="답글"]')?.value).toBe("곧 고칩니다");
  });
});

describe("deleting a comment", () => {
  // The card's delete reads the comment list again, and the counters come with the next snapshot: either
  // may arrive first. The comment bar stands while either still counts a comment, so the keyboard left on it
  // must move on to the title button when the bar goes, whichever reading takes it away.
  const orders: Array<[string, Array<"list" | "counters">]> = [
    ["the list read again first", ["list", "counters"]],
    ["the counters first", ["counters", "list"]],
  ];
  for (const [name, order] of orders) {
    it("leaves the keyboard on the comment bar, then on the title button once the bar goes: " + name, async () => {
      const counters = (revision: number, open: number) => ({ revision, open_count: open, unsent_count: 0, unread_reply_count: 0 });
      const withCounters = (c: ReturnType<typeof counters>) => {
        const s = windowSnapshot();
        (s.shared as unknown as Record<string, unknown>).app_comments = { a: c };
        return s;
      };
      const fake = await fakeStore({
        snapshot: withCounters(counters(1, 1)),
        answers: { "comment.list": { items: [item], app_revision: 1 } as never, "comment.get": { thread: { ...item, replies: [] } as never }, "comment.delete": {} },
      });
      const { store } = fake;
      const w = fake.snapshot().shared.windows[0];
      const win = document.createElement("div");
      win.className = "qv-window";
      document.body.append(win);
      const { render } = mount(undefined, win);
      act(() => commentModeOf(store, w.id).set(true));
      render(
        <>
          <CommentTitleButton store={store} window={w} />
          <CommentLayer store={store} window={w} appName="앱" definition={undefined} host={win} content={null} />
        </>,
      );
      await frame();
      const button = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === text || b.getAttribute("aria-label") === text);
      act(() => button("커멘트 목록 1개")!.click());
      await frame();
      act(() => button("더 보기")!.click());
      act(() => document.querySelector<HTMLButtonElement>('[role="menuitem"]')!.click());
      const reread = held<object>();
      fake.answer("comment.list", () => reread.promise);
      await act(async () => button("지우기")!.click());
      await frame();
      const focused = () => (document.activeElement?.classList.contains("qv-comment-bar-item") ? "bar" : document.activeElement?.classList.contains("qv-comment-title-button") ? "title" : document.activeElement?.tagName);
      expect(focused(), "after the delete").toBe("bar");
      for (const step of order) {
        if (step === "list") await act(async () => reread.resolve({ items: [], app_revision: 2 }));
        else act(() => void fake.publish(withCounters(counters(2, 0))));
        await frame();
        await frame();
        expect(["bar", "title"], "after " + step).toContain(focused());
      }
      expect(win.querySelector(".qv-comment-bar")).toBeNull();
      expect(focused()).toBe("title");
      win.remove();
    });
  }
});
