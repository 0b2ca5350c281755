import { afterEach, describe, expect, it, vi } from "vitest";
import { createAnchor, makeRange, resolveAnchor, type HtmlAnchor } from "../html-bridge/anchor";
import { applyEdit, invertEdit, type HtmlEdit } from "../html-bridge/edit";
import { sourceHash } from "../html-bridge/identity";
import { startBridge } from "../html-bridge/main";
import { isValidFrameMessage } from "./frameChannel";
import { htmlTextOf, htmlViewSource, sanitizeHtmlFragment } from "./frameDocument";

// jsdom has no CSS.escape, which the selector generator needs; browsers have it.
const g = globalThis as unknown as { CSS?: { escape?: (v: string) => string } };
g.CSS ??= {};
g.CSS.escape ??= (v: string) => v.replace(/^-?\d/, (d) => "\\3" + d.slice(-1) + " ").replace(/[^\w-\u00a0-\uffff]/g, (c) => "\\" + c);

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

describe("frame document", () => {
  it("removes active content and outside addresses but keeps what anchors need", () => {
    const out = parse(
      htmlViewSource(
        '<a id="l" href=" \u0001JavaScript:alert(1)" onclick="x()">go</a><a id="r" href="#top">top</a>' +
          '<img id="i" src="https://example.test/a.png" onerror="x()"><iframe src="x.html"></iframe><script>bad()</script>' +
          '<template><b onmouseover="x()">t</b><script>bad()</script></template>',
        {},
      ),
    );
    expect(out.querySelectorAll("iframe").length).toBe(0);
    expect([...out.querySelectorAll("script")].every((s) => s.hasAttribute("data-qv-injected"))).toBe(true);
    const link = out.getElementById("l")!;
    expect(link.hasAttribute("href")).toBe(false);
    expect(link.hasAttribute("onclick")).toBe(false);
    expect(link.getAttribute("data-qv-href")).toBe(" \u0001JavaScript:alert(1)");
    expect(out.getElementById("r")!.getAttribute("href")).toBe("#top");
    const img = out.getElementById("i")!;
    expect(img.hasAttribute("src")).toBe(false);
    expect(img.hasAttribute("onerror")).toBe(false);
    expect(img.getAttribute("data-qv-src-hash")).toBe(sourceHash("https://example.test/a.png"));
    const template = out.querySelector("template") as HTMLTemplateElement;
    expect(template.content.querySelector("script")).toBeNull();
    expect(template.content.querySelector("b")!.hasAttribute("onmouseover")).toBe(false);
  });

  it("puts the policy, the tokens and the bridge first in the head with a fresh nonce", () => {
    const a = parse(htmlViewSource("<p>x</p>", { "--qv-space-1": "4px" }));
    const b = parse(htmlViewSource("<p>x</p>", { "--qv-space-1": "4px" }));
    const [meta, style, script] = [...a.head.children];
    expect(meta.getAttribute("http-equiv")).toBe("Content-Security-Policy");
    expect(style.tagName).toBe("STYLE");
    expect(style.textContent).toContain(":root{--qv-space-1:4px;}");
    const nonce = script.getAttribute("nonce")!;
    expect(meta.getAttribute("content")).toContain(`script-src 'nonce-${nonce}'`);
    expect(meta.getAttribute("content")).toContain("connect-src 'none'");
    expect(script.getAttribute("src")!.startsWith("data:text/javascript;base64,")).toBe(true);
    expect(b.head.querySelector("script")!.getAttribute("nonce")).not.toBe(nonce);
    for (const el of [meta, style, script]) expect(el.getAttribute("data-qv-injected")).toBe("");
  });

  it.each([
    ['<p style="color: var( --qv-color-text )">x</p>', true],
    ['<p style="color: var(--qv-color-text, black)">x</p>', true],
    ['<meta name="Color-Scheme" content="light"><p style="color: var(--qv-color-text)">x</p>', false],
    ['<p style="color: var(--qv-color-text-muted)">x</p>', false],
  ])("declares the colour scheme only when the text colour token is used without one: %s", (html, expected) => {
    const style = parse(htmlViewSource(html, {})).head.querySelector("style")!.textContent!;
    expect(style.startsWith(":where(:root){color-scheme:var(--qv-color-scheme,light dark)}")).toBe(expected);
  });

  it("cleans fragments and reads the visible text without scripts, styles, templates and hidden elements", () => {
    expect(sanitizeHtmlFragment('<b onclick="x()">b</b><script>y()</script>')).toBe("<b>b</b>");
    expect(htmlTextOf("<style>p{}</style><p>a</p><p hidden>h</p><template>t</template><p>b</p>")).toBe("ab");
  });

  it("hashes source addresses with 32-bit FNV-1a", () => {
    expect(sourceHash("")).toBeNull();
    expect(sourceHash("a")).toBe("e40c292c");
    expect(sourceHash("foobar")).toBe("bf9cf968");
  });

  it("accepts only frame messages whose fields have the right types", () => {
    expect(isValidFrameMessage({ type: "qv-html-context-menu", x: 1, y: 2, text: "" })).toBe(true);
    expect(isValidFrameMessage({ type: "qv-html-context-menu", x: "1", y: 2, text: "" })).toBe(false);
    expect(isValidFrameMessage({ type: "qv-html-point-done", requestId: 3 })).toBe(false);
    expect(isValidFrameMessage({ type: "other", requestId: "3" })).toBe(false);
    expect(isValidFrameMessage("qv-html-ready")).toBe(false);
  });
});

describe("edits", () => {
  const html = '<div data-qv-n="1"><p data-qv-n="2">a</p><p data-qv-n="3">b</p><p data-qv-n="4">c</p></div>';
  const order = (doc: Document) => [...doc.querySelectorAll("[data-qv-n]")].map((e) => e.getAttribute("data-qv-n")).join(",");
  it.each<[string, HtmlEdit, string]>([
    ["style", { kind: "style", n: 2, prop: "color", before: "", after: "red" }, "1,2,3,4"],
    ["text", { kind: "text", n: 3, before: "b", after: "x\ny" }, "1,2,3,4"],
    ["remove", { kind: "remove", n: 3, parent: 1, next: 4, html: '<p data-qv-n="3">b</p>' }, "1,2,4"],
    ["insert", { kind: "insert", n: 5, parent: 1, next: 3, html: '<p data-qv-n="5">d</p>', source: 2 }, "1,2,5,3,4"],
    ["move", { kind: "move", n: 2, parent: 1, next_before: 3, next_after: null }, "1,3,4,2"],
  ])("%s applies and its inverse restores the document", (_name, edit, expected) => {
    const doc = parse(html);
    const before = doc.body.innerHTML;
    applyEdit(doc, edit);
    expect(order(doc)).toBe(expected);
    if (edit.kind === "text") expect((doc.querySelector('[data-qv-n="3"]') as HTMLElement).style.whiteSpace).toBe("pre-line");
    if (edit.kind === "style") expect((doc.querySelector('[data-qv-n="2"]') as HTMLElement).style.color).toBe("red");
    applyEdit(doc, invertEdit(edit));
    if (edit.kind !== "text") expect(doc.body.innerHTML).toBe(before);
    else expect(doc.querySelector('[data-qv-n="3"]')!.textContent).toBe("b");
  });
  it("does nothing for a missing element or parent", () => {
    const doc = parse(html);
    const before = doc.body.innerHTML;
    applyEdit(doc, { kind: "remove", n: 9, parent: 1, next: null, html: "" });
    applyEdit(doc, { kind: "insert", n: 9, parent: 8, next: null, html: "<i>x</i>" });
    applyEdit(doc, { kind: "move", n: 2, parent: 8, next_before: null, next_after: null });
    expect(doc.body.innerHTML).toBe(before);
  });
});

function textAnchor(doc: Document, start: number, end: number): HtmlAnchor {
  const range = makeRange(doc, start, end)!;
  const common = range.commonAncestorContainer;
  const el = common.nodeType === 1 ? (common as Element) : common.parentElement!;
  return createAnchor(el, range);
}

describe("anchors", () => {
  it("finds a text anchor again after text moved, and tells exact from moved", () => {
    const doc = parse("<main><h1>Report</h1><p>The quick brown fox jumps over the lazy dog today.</p></main>");
    const at = doc.body.textContent!.indexOf("brown fox jumps");
    const anchor = textAnchor(doc, at, at + "brown fox jumps".length);
    expect(anchor.kind).toBe("text");
    expect(anchor.heading).toBe("Report");
    expect(resolveAnchor(doc, anchor).status).toBe("exact");
    const later = parse("<main><h1>Report</h1><p>The quick brown fox jumps over the lazy dog today.</p><p>A new ending.</p></main>");
    const found = resolveAnchor(later, anchor);
    expect(found.status).toBe("exact");
    expect(found.range!.toString()).toBe("brown fox jumps");
    const moved = parse("<main><h1>Report</h1><p>Intro added.</p><p>The quick brown fox jumps over the lazy dog today.</p></main>");
    const again = resolveAnchor(moved, anchor);
    expect(again.status).toBe("moved");
    expect(again.range!.toString()).toBe("brown fox jumps");
  });

  it("is orphan for a quote repeated with the same context on both sides", () => {
    const doc = parse("<p>alpha beta alpha</p><p>alpha beta alpha</p>");
    const anchor = textAnchor(doc, 6, 10);
    delete anchor.position;
    anchor.quote = { exact: "beta", prefix: "alpha ", suffix: " alpha" };
    expect(resolveAnchor(doc, anchor).status).toBe("orphan");
  });

  it.each([
    ["one character changed", "ABCDEFGHIJKLMNOPQRSX", "moved"],
    ["five characters changed", "ABCDEFGHIJKLMNOVWXYZ", "orphan"],
  ])("a 20-character quote with %s is %s", (_name, changed, status) => {
    const context = "<p>left side context words ";
    const doc = parse(context + "ABCDEFGHIJKLMNOPQRST right side context words</p>");
    const at = doc.body.textContent!.indexOf("ABCD");
    const anchor = textAnchor(doc, at, at + 20);
    const later = parse(context + changed + " right side context words</p>");
    expect(resolveAnchor(later, anchor).status).toBe(status);
  });

  it("resolves a short quote without context only when it is the only occurrence and one side still matches", () => {
    const doc = parse("<p>first words here and quick then more</p>");
    const at = doc.body.textContent!.indexOf("quick");
    const anchor = textAnchor(doc, at, at + 5);
    expect(resolveAnchor(parse("<p>first words here and quick changed after</p>"), anchor).status).toBe("moved");
    expect(resolveAnchor(parse("<p>other words here and quick then more</p>"), anchor).status).toBe("moved");
    expect(resolveAnchor(parse("<p>totally new quick changed after</p>"), anchor).status).toBe("orphan");
    expect(resolveAnchor(parse("<p>first words here and quick quick</p>"), anchor).status).toBe("orphan");
  });

  it("finds elements by a stable selector, by text and by the hash of a removed source", () => {
    const doc = parse('<section><p>first</p><p id="intro">Old text</p><img alt="" data-qv-src-hash="abc"><div><span>Same</span></div></section>');
    const byId = createAnchor(doc.getElementById("intro")!);
    expect(byId.selector_stable).toBe(true);
    const changed = parse('<section><div></div><p id="intro">New text</p></section>');
    const found = resolveAnchor(changed, byId);
    expect(found.status).toBe("moved");
    expect(found.element!.id).toBe("intro");

    const img = createAnchor(doc.querySelector("img")!);
    expect(img.attrs.src_hash).toBe("abc");
    const imgLater = parse('<div><img alt="" data-qv-src-hash="zzz"><img alt="" data-qv-src-hash="abc"></div>');
    expect(resolveAnchor(imgLater, img).element).toBe(imgLater.querySelectorAll("img")[1]);

    const span = createAnchor(doc.querySelector("span")!);
    expect(resolveAnchor(doc, span, true).status).toBe("exact");
    expect(resolveAnchor(parse("<p>nothing like it</p>"), span).status).toBe("orphan");
    expect(resolveAnchor(doc, { ...span, selector: "::bad((", path: "::bad((" }, true).status).toBe("moved");
  });
});

describe("bridge", () => {
  let stop: (() => void) | null = null;
  afterEach(() => {
    stop?.();
    stop = null;
    document.body.innerHTML = "";
    vi.restoreAllMocks();
  });

  function frame(html: string) {
    const iframe = document.createElement("iframe");
    document.body.appendChild(iframe);
    const win = iframe.contentWindow! as Window & typeof globalThis;
    win.document.open();
    win.document.write(html);
    win.document.close();
    const posted: Array<Record<string, unknown>> = [];
    const top = win.parent;
    vi.spyOn(top, "postMessage").mockImplementation((m: unknown) => void posted.push(m as Record<string, unknown>));
    stop = startBridge(win);
    const send = (data: Record<string, unknown>) => win.dispatchEvent(new win.MessageEvent("message", { data, source: top }));
    return { win, doc: win.document, posted, send, types: () => posted.map((m) => m.type) };
  }

  it("announces itself, selects numbered elements in select mode and posts editing keys", () => {
    const f = frame('<body><div data-qv-n="1"><p data-qv-n="2">hello</p></div></body>');
    expect(f.types()).toEqual(["qv-html-visible-text", "qv-html-ready"]);
    const p = f.doc.querySelector("p")!;
    p.dispatchEvent(new f.win.MouseEvent("click", { bubbles: true, cancelable: true }));
    expect(f.types()).not.toContain("qv-html-select");
    f.send({ type: "qv-html-mode", mode: "select" });
    p.dispatchEvent(new f.win.MouseEvent("click", { bubbles: true, cancelable: true }));
    const select = f.posted.find((m) => m.type === "qv-html-select") as { selection: { n: number; ancestors: unknown[]; text: string } };
    expect(select.selection.n).toBe(2);
    expect(select.selection.ancestors).toEqual([{ n: 1, label: "div" }]);
    expect(select.selection.text).toBe("hello");
    const key = new f.win.KeyboardEvent("keydown", { key: "Z", ctrlKey: true, bubbles: true, cancelable: true });
    p.dispatchEvent(key);
    expect(key.defaultPrevented).toBe(true);
    expect(f.posted.at(-1)).toEqual({ type: "qv-html-key", key: "z", shift: false, alt: false, ctrl: true });
    // back to viewing: nothing stays selected, on either side
    f.send({ type: "qv-html-mode", mode: "view" });
    expect(f.posted.at(-1)).toEqual({ type: "qv-html-select", selection: null });
  });

  it("leaves the keys of a focused comment pin to the pin", () => {
    const f = frame('<body><p data-qv-n="1">hello</p></body>');
    f.send({ type: "qv-html-mode", mode: "select" });
    const p = f.doc.querySelector("p")!;
    p.dispatchEvent(new f.win.MouseEvent("click", { bubbles: true, cancelable: true }));
    const host = f.doc.querySelector("[data-qv-overlay]")!;
    for (const key of ["Enter", "Delete", "Escape"]) {
      const before = f.posted.length;
      const event = new f.win.KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, composed: true });
      host.dispatchEvent(event);
      expect([key, event.defaultPrevented, f.posted.slice(before)]).toEqual([key, false, []]);
    }
    expect(p.hasAttribute("contenteditable")).toBe(false);
  });

  it("edits a leaf in place: Escape restores and posts nothing, Enter posts only a changed text", () => {
    const f = frame('<body><p data-qv-n="1">hello</p></body>');
    f.send({ type: "qv-html-mode", mode: "select" });
    const p = f.doc.querySelector("p")!;
    const edit = (text: string, key: string) => {
      p.dispatchEvent(new f.win.MouseEvent("dblclick", { bubbles: true, cancelable: true }));
      expect(p.getAttribute("contenteditable")).toBe("plaintext-only");
      p.textContent = text;
      p.dispatchEvent(new f.win.KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      expect(p.hasAttribute("contenteditable")).toBe(false);
      expect(p.textContent).toBe("hello");
    };
    edit("changed", "Escape");
    edit("hello", "Enter");
    expect(f.types()).not.toContain("qv-html-text-edit");
    edit("changed", "Enter");
    expect(f.posted.at(-1)).toEqual({ type: "qv-html-text-edit", n: 1, before: "hello", after: "changed" });
  });

  it("starts editing a chosen leaf on Enter, whether the element or a text inside it was chosen", () => {
    for (const how of ["element", "text"]) {
      const f = frame('<body><p data-qv-n="1">hello world</p></body>');
      f.send({ type: "qv-html-mode", mode: "select" });
      const p = f.doc.querySelector("p")!;
      if (how === "element") p.dispatchEvent(new f.win.MouseEvent("click", { bubbles: true, cancelable: true }));
      else {
        const range = f.doc.createRange();
        range.setStart(p.firstChild!, 0);
        range.setEnd(p.firstChild!, 5);
        f.win.getSelection()!.addRange(range);
        p.dispatchEvent(new f.win.MouseEvent("mouseup", { bubbles: true, cancelable: true, detail: 1 }));
      }
      const selected = f.posted.filter((m) => m.type === "qv-html-select").at(-1) as { selection: { n: number; kind?: string } } | undefined;
      expect([how, selected?.selection.n]).toEqual([how, 1]);
      const enter = new f.win.KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
      p.dispatchEvent(enter);
      expect([how, enter.defaultPrevented, p.getAttribute("contenteditable"), f.types().includes("qv-html-key")]).toEqual([how, true, "plaintext-only", false]);
      stop?.();
      stop = null;
      document.body.innerHTML = "";
      vi.restoreAllMocks();
    }
  });

  it("while locked reports presses only, and answers points outside the viewport at once", () => {
    const f = frame('<body><p data-qv-n="1">hello</p></body>');
    f.send({ type: "qv-html-mode", mode: "select" });
    f.send({ type: "qv-html-lock", locked: true });
    const p = f.doc.querySelector("p")!;
    p.dispatchEvent(new f.win.MouseEvent("pointerdown", { bubbles: true, cancelable: true }));
    p.dispatchEvent(new f.win.MouseEvent("click", { bubbles: true, cancelable: true }));
    p.dispatchEvent(new f.win.MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    expect(f.types().slice(2)).toEqual(["qv-html-press"]);
    f.send({ type: "qv-html-lock", locked: false });
    f.send({ type: "qv-html-point", requestId: "r1", x: f.win.innerWidth, y: 1, gesture: "click" });
    expect(f.posted.at(-1)).toEqual({ type: "qv-html-point-done", requestId: "r1" });
  });

  it("ignores messages that do not come from its parent", () => {
    const f = frame('<body><p data-qv-n="1">hello</p></body>');
    f.win.dispatchEvent(new f.win.MessageEvent("message", { data: { type: "qv-html-point", requestId: "x", x: -1, y: 0 }, source: f.win }));
    expect(f.types()).not.toContain("qv-html-point-done");
  });
});
