import { act, type ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "../../testing/mount";
import { MarkdownText } from "../documents/MarkdownText";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { fenceLanguage, highlightTokens, languageOfFence } from "../documents/codeLanguages";
import { captureEditorText } from "../documents/editorCapture";
import { textChange } from "./CodeBlocks";

/** The texts of a code sample that got each highlight class. */
function classified(code: string, info: string): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const t of highlightTokens(code, fenceLanguage(info))) (out[t.className] ??= []).push(code.slice(t.from, t.to));
  return out;
}

describe("code highlighting", () => {
  it("names languages from fence info strings", () => {
    const cases: Array<[string, string]> = [
      ["ts", "typescript"],
      ["TypeScript", "typescript"],
      ["python title=a.py", "python"],
      ["py", "python"],
      ["bash", "shell"],
      ["yml", "yaml"],
      ["json{1,3}", "json"],
      ["svg", "xml"],
      ["", "plain"],
      ["brainfuck", "plain"],
    ];
    for (const [info, name] of cases) expect(languageOfFence(info), info).toBe(name);
  });

  it("colours keywords, literals, comments and names in every grammar", () => {
    const cases: Array<[string, string, Record<string, string>]> = [
      ["typescript", "const a: number = 1; // one", { "qv-tok-keyword": "const", "qv-tok-literal": "1", "qv-tok-comment": "// one", "qv-tok-name": "a" }],
      ["javascript", "if (x) return 'y';", { "qv-tok-keyword": "if", "qv-tok-literal": "'y'" }],
      ["python", "def f():\n    return True  # yes", { "qv-tok-keyword": "def", "qv-tok-literal": "True", "qv-tok-comment": "# yes" }],
      ["rust", "fn main() { let x = 5; }", { "qv-tok-keyword": "fn", "qv-tok-literal": "5" }],
      ["json", '{"a": [1, true, "s"]}', { "qv-tok-literal": "true" }],
      ["yaml", "key: 12 # note", { "qv-tok-comment": "# note" }],
      ["toml", 'name = "x" # c', { "qv-tok-literal": '"x"', "qv-tok-comment": "# c" }],
      ["shell", "echo 'hi' # c", { "qv-tok-literal": "'hi'", "qv-tok-comment": "# c" }],
      ["sql", "SELECT 1 FROM t", { "qv-tok-keyword": "SELECT", "qv-tok-literal": "1" }],
      ["css", "a { color: red } /* c */", { "qv-tok-comment": "/* c */" }],
      ["html", "<p class=\"x\">hi</p>", { "qv-tok-keyword": "p", "qv-tok-literal": '"x"' }],
      ["xml", "<a b=\"c\"/>", { "qv-tok-keyword": "a", "qv-tok-literal": '"c"' }],
    ];
    for (const [language, code, expected] of cases) {
      const got = classified(code, language);
      for (const [cls, text] of Object.entries(expected)) expect(got[cls] ?? [], language + " " + cls).toContain(text);
    }
    expect(highlightTokens("const a = 1", fenceLanguage("plain"))).toEqual([]);
  });
});

describe("fenced code in Markdown text", () => {
  let host: HTMLElement;
  let render: (node: ReactNode) => void;
  beforeEach(() => {
    ({ host, render } = mount());
  });

  it("highlights by the fence's language and keeps lines, indents and the whole text", () => {
    const code = "function f() {\n    return \"a\"; // b\n}";
    render(<MarkdownText>{"```ts\n" + code + "\n```\n\n```\nconst plain = 1\n```"}</MarkdownText>);
    const [typed, plain] = [...host.querySelectorAll("pre")];
    expect(typed.textContent).toBe(code);
    const lines = [...typed.querySelectorAll(".qv-code-line")] as HTMLElement[];
    expect(lines).toHaveLength(3);
    expect(lines[1].style.getPropertyValue("--qv-code-indent")).toBe("4ch");
    expect(lines[1].querySelector(".qv-code-indent")?.textContent).toBe("    r");
    expect([...typed.querySelectorAll(".qv-tok-keyword")].map((e) => e.textContent)).toEqual(["function", "r", "eturn"]);
    expect(typed.querySelector(".qv-tok-literal")?.textContent).toBe('"a"');
    expect(typed.querySelector(".qv-tok-comment")?.textContent).toBe("// b");
    expect(plain.querySelector("[class^='qv-tok-']")).toBeNull();
    expect(plain.textContent).toBe("const plain = 1");
  });
});

describe("editor captures", () => {
  // jsdom lays nothing out: the scroller shows `height` pixels, the document starts `scrolled` pixels above it
  function laidOut(doc: string, height: number, scrolled: number) {
    const parent = document.createElement("div");
    document.body.append(parent);
    const view = new EditorView({ state: EditorState.create({ doc }), parent });
    // jsdom leaves overflow unset where a browser computes "visible"
    for (const el of [view.dom, parent, document.body, document.documentElement]) el.style.overflowX = el.style.overflowY = "visible";
    const box = (top: number, h: number) => ({ x: 0, y: top, left: 0, top, right: 600, bottom: top + h, width: 600, height: h, toJSON: () => ({}) }) as DOMRect;
    vi.spyOn(view.scrollDOM, "getBoundingClientRect").mockReturnValue(box(100, height));
    vi.spyOn(view.contentDOM, "getBoundingClientRect").mockReturnValue(box(100 - scrolled, view.contentHeight));
    const done = () => {
      view.destroy();
      parent.remove();
      vi.restoreAllMocks();
      for (const el of [document.body, document.documentElement]) el.style.overflowX = el.style.overflowY = "";
    };
    return { view, done };
  }

  it("heads the visible lines with the file or label and the line range", () => {
    const { view, done } = laidOut("one\ntwo\nthree", 400, 0);
    expect(captureEditorText(view, "src/a.ts", "코드 편집기")).toEqual({ text: "[파일 src/a.ts, 1~3줄 / 전체 3줄]\none\ntwo\nthree", visual: false });
    expect(captureEditorText(view, null, "코드 보기").text.split("\n")[0]).toBe("[코드 보기, 1~3줄 / 전체 3줄]");
    expect(captureEditorText(null, "src/a.ts", "코드 보기").text).toBe("[코드 보기]");
    done();
  });

  it("takes only the lines inside the scrolled editor's visible area, not the whole drawn range", () => {
    const doc = Array.from({ length: 200 }, (_, i) => "line " + (i + 1)).join("\n");
    const { view, done } = laidOut(doc, 0, 0);
    const lineHeight = view.lineBlockAt(view.state.doc.line(2).from).top - view.lineBlockAt(0).top;
    done();
    // ten lines scrolled away, five and a half lines shown: lines 11 to 16 (the last one half)
    const shown = laidOut(doc, lineHeight * 5.5, lineHeight * 10 - view.documentPadding.top);
    const [heading, ...lines] = captureEditorText(shown.view, "notes.md", "마크다운 편집기").text.split("\n");
    expect(shown.view.visibleRanges[0].to - shown.view.visibleRanges[0].from).toBeGreaterThan(lines.join("\n").length);
    expect(heading).toBe("[파일 notes.md, 11~16줄 / 전체 200줄]");
    expect(lines).toEqual(["line 11", "line 12", "line 13", "line 14", "line 15", "line 16"]);
    // scrolled past the end of a short editor: nothing is shown
    shown.done();
    const gone = laidOut("a\nb", 50, 10_000);
    expect(captureEditorText(gone.view, null, "코드 편집기").text).toBe("[코드 편집기]");
    gone.done();
  });
});

describe("a code view's new text", () => {
  it.each([
    ["appended line", "a\nb", "a\nb\nc", { from: 3, to: 3, insert: "\nc" }],
    ["first line changed", "a\nb\nc", "x\nb\nc", { from: 0, to: 1, insert: "x" }],
    ["middle removed", "a\nb\nc", "a\nc", { from: 2, to: 4, insert: "" }],
    ["repeated tail kept once", "ab", "abab", { from: 2, to: 2, insert: "ab" }],
    ["all new", "abc", "xyz", { from: 0, to: 3, insert: "xyz" }],
    ["emptied", "abc", "", { from: 0, to: 3, insert: "" }],
  ])("%s replaces only what differs", (_, from, to, change) => {
    expect(textChange(from, to)).toEqual(change);
    expect(from.slice(0, change.from) + change.insert + from.slice(change.to)).toBe(to);
  });
});
