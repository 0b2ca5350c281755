import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { fakeStore } from "../testing/fakeStore";
import { mount } from "../testing/mount";
import { CommentTitleButton } from "./CommentLayer";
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
