import { EditorSelection, EditorState, Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { ensureSyntaxTree, forceParsing, syntaxTreeAvailable } from "@codemirror/language";
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { LooseRequest } from "../../runtime/types";
import { useWindowDataOptional, type WindowDataSession } from "../../runtime/windowData";
import { mount, mountInWindow, type Mounted } from "../../testing/mount";
import { LinkReferenceIndex, definitionOnLine, normalizeLabel } from "./linkReferences";
import { columnAlignments, createMarkdownEditorState, splitTableRow } from "./liveMarkdown";
import { MarkdownText, codeLines, indentColumns, markdownUrl } from "./MarkdownText";

let drawn: Mounted;
beforeEach(() => {
  drawn = mount();
});

function render(markdown: string): HTMLElement {
  drawn.render(<MarkdownText>{markdown}</MarkdownText>);
  return drawn.host;
}

describe("markdown text", () => {
  it("shows raw HTML as text and never as elements", () => {
    const el = render('before <b onclick="x()">bold</b>\n\n<script>alert(1)</script>\n\n<img src="http://x/y.png">');
    expect(el.querySelector("b, script, img")).toBeNull();
    expect(el.textContent).toContain('<b onclick="x()">bold</b>');
    expect(el.textContent).toContain("<script>alert(1)</script>");
  });

  it("keeps only allowed link protocols and relative targets", () => {
    const cases: Array<[string, string]> = [
      ["https://example.org/a", "https://example.org/a"],
      ["http://example.org", "http://example.org"],
      ["mailto:a@b.c", "mailto:a@b.c"],
      ["ircs://irc.example.org/x", "ircs://irc.example.org/x"],
      ["xmpp:me@example.org", "xmpp:me@example.org"],
      ["javascript:alert(1)", ""],
      ["JAVASCRIPT:alert(1)", ""],
      ["data:text/html,hi", ""],
      ["file:///etc/passwd", ""],
      ["docs/readme.md", "docs/readme.md"],
      ["#section", "#section"],
      ["a/b:c", "a/b:c"],
    ];
    for (const [url, kept] of cases) expect(markdownUrl(url), url).toBe(kept);
    const el = render("[bad](javascript:alert(1)) [good](https://example.org)");
    const links = [...el.querySelectorAll("a")];
    expect(links.map((a) => a.getAttribute("href"))).toEqual([null, "https://example.org"]);
  });

  it("opens links through the core for the window it is in, and shows a refusal as the window's notice", async () => {
    const refused = { id: "DESK_EXTERNAL_OPEN_FAILED", code: "io", message: "열지 못했습니다", details: [] };
    const open = (r: LooseRequest) => (String(r.url).includes("refused") ? refused : {});
    const core = { snapshot: { shared: { windows: [{ id: "w1", state: {} }] } }, answers: { "external.open": open } };
    const opened = vi.spyOn(window, "open").mockImplementation(() => null);
    let session: WindowDataSession | null = null;
    const Keep = () => {
      session = useWindowDataOptional();
      return null;
    };
    const definition = { id: "a", name: "앱", ui: { type: "markdown" } } as never;
    const { host, calls } = await mountInWindow(
      () => (
        <>
          <Keep />
          <MarkdownText>{"[열기](https://example.org/a) [막힘](https://example.org/refused)"}</MarkdownText>
        </>
      ),
      { core, definition, window: { id: "w1" } },
    );
    await act(async () => undefined);
    const [link, blocked] = [...host.querySelectorAll("a")];
    await act(async () => void link.click());
    await act(async () => void blocked.click());
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    const opens = calls.filter((c) => c.op === "external.open");
    expect(opens).toEqual([
      { op: "external.open", window_id: "w1", url: "https://example.org/a" },
      { op: "external.open", window_id: "w1", url: "https://example.org/refused" },
    ]);
    expect(opened).not.toHaveBeenCalled();
    expect((session as WindowDataSession | null)?.noticeId).toBe(refused.id);
    opened.mockRestore();
  });

  it("shows an image only as its alternative text", () => {
    const el = render("![a cat](https://example.org/cat.png) and ![](x.png)");
    expect(el.querySelector("img")).toBeNull();
    const alts = [...el.querySelectorAll(".qv-markdown-image-alt")].map((s) => s.textContent);
    expect(alts).toEqual(["a cat", ""]);
  });

  it("renders GitHub extensions: tables inside a fit container, task lists, strikethrough, autolinks", () => {
    const el = render("| a | b |\n|---|--:|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n~~gone~~ www.example.org");
    const fit = el.querySelector(".qv-table-fit");
    expect(fit?.querySelector("table")).not.toBeNull();
    expect(fit?.nextElementSibling?.className).toBe("qv-table-fit-probe");
    expect(el.querySelectorAll('input[type="checkbox"]')).toHaveLength(2);
    expect(el.querySelector("del")?.textContent).toBe("gone");
    expect(el.querySelector('a[href="http://www.example.org"]')).not.toBeNull();
  });

  it("measures code indentation in columns and wraps only shallow indents", () => {
    expect(indentColumns("\t  x")).toEqual({ columns: 6, chars: 3 });
    expect(indentColumns("  \tx")).toEqual({ columns: 4, chars: 3 });
    expect(indentColumns("x")).toEqual({ columns: 0, chars: 0 });
    expect(codeLines("a\n  b\n")).toEqual(["a\n", "  b"]);
    const el = render("```\nplain\n\t  six\n" + " ".repeat(30) + "deep\n```");
    const lines = [...el.querySelectorAll(".qv-code-line")] as HTMLElement[];
    expect(lines).toHaveLength(3);
    expect(lines[0].style.getPropertyValue("--qv-code-indent")).toBe("");
    expect(lines[1].style.getPropertyValue("--qv-code-indent")).toBe("6ch");
    expect(lines[1].querySelector(".qv-code-indent")?.textContent).toBe("\t  s");
    expect(lines[2].style.getPropertyValue("--qv-code-indent")).toBe("30ch");
    expect(lines[2].querySelector(".qv-code-indent")).toBeNull();
    expect(el.querySelector("pre")?.tabIndex).toBe(0);
  });
});

describe("link reference index", () => {
  it("recognises definitions after quotes and list markers and normalises labels", () => {
    expect(definitionOnLine("[Foo  Bar]: /x")).toEqual({ label: "foo bar", offset: 0 });
    expect(definitionOnLine("> - [a]: /x")).toEqual({ label: "a", offset: 4 });
    expect(definitionOnLine("  12) [b]: /x")).toEqual({ label: "b", offset: 6 });
    expect(definitionOnLine("[a] : /x")).toBeNull();
    expect(definitionOnLine("text [a]: /x")).toBeNull();
    expect(normalizeLabel("  A \t B ")).toBe("a b");
  });

  it("stays equal to a fresh scan through a series of edits", () => {
    let state = EditorState.create({ doc: "intro\n[a]: /1\ntext\n[B]: /2\n\n[c]: /3\n" });
    const index = new LinkReferenceIndex(state.doc);
    const edits: Array<{ from: number; to?: number; insert: string }> = [
      { from: 0, insert: "new line\n" },
      { from: 0, to: 9, insert: "" },
      { from: 6, insert: "[z]: /0\n" },
      { from: 20, to: 30, insert: "x" },
      { from: 3, insert: "\n\n\n" },
    ];
    for (const edit of edits) {
      const tr = state.update({ changes: { from: Math.min(edit.from, state.doc.length), to: edit.to === undefined ? undefined : Math.min(edit.to, state.doc.length), insert: edit.insert } });
      const changes: Array<{ fromA: number; toA: number; fromB: number; toB: number }> = [];
      tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => changes.push({ fromA, toA, fromB, toB }));
      index.update(state.doc, tr.state.doc, changes);
      state = tr.state;
      expect(index.positions(), state.doc.toString()).toEqual(new LinkReferenceIndex(state.doc).positions());
    }
    const many = Text.of(Array.from({ length: 500 }, (_, i) => `[l${i}]: /x`));
    expect(new LinkReferenceIndex(many).positions().map((p) => p.label)).toEqual(Array.from({ length: 500 }, (_, i) => `l${i}`));
  });
});

function editorWith(text: string, cursor?: number) {
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  let changed: string | null = null;
  let saved = 0;
  const state = createMarkdownEditorState(text, (t) => (changed = t), () => saved++);
  // the whole document parsed before the view draws, however busy the machine is
  ensureSyntaxTree(state, state.doc.length, 60_000);
  const view = new EditorView({ state, parent });
  // the state keeps the tree of its first, time-boxed parse: hand the finished one to the view
  forceParsing(view, view.state.doc.length, 60_000);
  if (cursor !== undefined) {
    view.focus();
    view.contentDOM.dispatchEvent(new FocusEvent("focus"));
    view.dispatch({ selection: EditorSelection.cursor(cursor) });
  }
  return {
    view,
    parent,
    changed: () => changed,
    saved: () => saved,
    html: () => view.contentDOM.innerHTML,
    done: () => {
      view.destroy();
      parent.remove();
    },
  };
}

describe("live markdown editor", () => {
  it("splits table rows and reads column alignments", () => {
    expect(splitTableRow("| a | `b|c` | d |").map((c) => c.text)).toEqual(["a", "`b|c`", "d"]);
    expect(splitTableRow("a | b").map((c) => c.text)).toEqual(["a", "b"]);
    expect(columnAlignments("|:--|:-:|--:|---|")).toEqual(["left", "center", "right", "left"]);
  });

  it("draws reference links only when their label is defined outside code", async () => {
    const e = editorWith("see [Foo  Bar] and [nope]\n\n[foo bar]: https://x\n\n```\n[nope]: /y\n```\n");
    // The parser works in slices; on a busy machine the definitions below may not be parsed yet.
    forceParsing(e.view, e.view.state.doc.length, 5000);
    await new Promise((r) => setTimeout(r, 0));
    const links = [...e.view.contentDOM.querySelectorAll(".qv-live-link")].map((n) => n.textContent);
    const unresolved = [...e.view.contentDOM.querySelectorAll(".qv-live-unresolved")].map((n) => n.textContent);
    expect(links).toContain("Foo  Bar");
    expect(unresolved.join(" ")).toContain("nope");
    e.done();
  });

  it("draws what follows a rendered table as it draws what comes before it", async () => {
    const e = editorWith("# 위\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n\n## 아래\n\n**굵게** [보기]\n\n[보기]: https://x\n");
    await new Promise((r) => setTimeout(r, 0));
    const drawn = (selector: string) => [...e.view.contentDOM.querySelectorAll(selector)].map((n) => n.textContent);
    expect(drawn(".qv-live-table")).toHaveLength(1);
    expect(drawn(".qv-live-heading-1, .qv-live-heading-2")).toEqual(["위", "아래"]);
    expect(drawn(".qv-live-strongemphasis")).toEqual(["굵게"]);
    expect(drawn(".qv-live-link")).toEqual(["보기"]);
    e.done();
  });

  it("renders a table as a table until the cursor enters it", async () => {
    const doc = "above\n\n| a | b |\n|---|--:|\n| 1 | **2** |\n\nbelow";
    const e = editorWith(doc);
    expect(e.view.dom.querySelector("table.qv-live-table")).not.toBeNull();
    expect(e.view.dom.querySelector("td[style*='right'] strong")?.textContent).toBe("2");
    e.view.focus();
    e.view.contentDOM.dispatchEvent(new FocusEvent("focus"));
    await Promise.resolve();
    e.view.dispatch({ selection: EditorSelection.cursor(doc.indexOf("| 1")) });
    expect(e.view.dom.querySelector("table.qv-live-table")).toBeNull();
    expect(e.view.contentDOM.textContent).toContain("| 1 | **2** |");
    e.view.dispatch({ selection: EditorSelection.cursor(doc.length) });
    expect(e.view.dom.querySelector("table.qv-live-table")).not.toBeNull();
    e.done();
  });

  it("shows a table that only a later parse found, as soon as the view has that parse", () => {
    // The state's first parse is time-boxed: a busy machine may stop it before the table.
    const doc = "above\n\n| a | b |\n|---|--:|\n| 1 | **2** |\n\nbelow";
    const realNow = Date.now;
    let clock = realNow();
    Date.now = () => (clock += 50);
    let state: EditorState;
    try {
      state = createMarkdownEditorState(doc, () => undefined, () => undefined);
    } finally {
      Date.now = realNow;
    }
    const parent = document.createElement("div");
    document.body.appendChild(parent);
    const view = new EditorView({ state, parent });
    expect(syntaxTreeAvailable(view.state, doc.length)).toBe(false);
    forceParsing(view, doc.length, 60_000);
    expect(view.dom.querySelector("table.qv-live-table")).not.toBeNull();
    view.destroy();
    parent.remove();
  });

  it("hides heading and emphasis marks off the cursor line and reports whole texts", async () => {
    const e = editorWith("# Title\n\nsome *em* text");
    expect(e.view.dom.querySelector(".qv-live-heading-1")?.textContent).toBe("Title");
    expect(e.view.dom.querySelector(".qv-live-emphasis")?.textContent).toBe("em");
    e.view.dispatch({ changes: { from: e.view.state.doc.length, insert: "!" } });
    expect(e.changed()).toBe("# Title\n\nsome *em* text!");
    e.done();
  });

  it("keeps CRLF documents CRLF", () => {
    const state = createMarkdownEditorState("a\r\nb", () => undefined, () => undefined);
    expect(state.doc.lines).toBe(2);
    expect(state.sliceDoc()).toBe("a\r\nb");
  });
});
