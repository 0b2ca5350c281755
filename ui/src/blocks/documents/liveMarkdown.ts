// A Markdown editor that draws the text as it will look: headings large, emphasis drawn, link and image
// syntax hidden, bullets and task boxes as symbols, rules as lines and tables as tables. Every line the
// cursor is on shows its raw syntax (muted) so it can be edited.
import { history, defaultKeymap, historyKeymap } from "@codemirror/commands";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { HighlightStyle, syntaxHighlighting, syntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { EditorSelection, EditorState, RangeSetBuilder, StateEffect, StateField, type Extension, type Range, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, keymap, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { tags } from "@lezer/highlight";
import type { SyntaxNode, SyntaxNodeRef } from "@lezer/common";
import { codeHighlightStyle, fenceLanguage } from "./codeLanguages";
import { LinkReferenceIndex } from "./linkReferences";

// ---- editor focus and the pointer snapshot ----

interface PointerSnapshot {
  focused: boolean;
  selection: EditorSelection;
}

const setFocus = StateEffect.define<boolean>();
const setPointer = StateEffect.define<PointerSnapshot | null>();

const focusField = StateField.define<boolean>({
  create: () => false,
  update: (v, tr) => tr.effects.reduce((acc, e) => (e.is(setFocus) ? e.value : acc), v),
});

const pointerField = StateField.define<PointerSnapshot | null>({
  create: () => null,
  update(v, tr) {
    for (const e of tr.effects) if (e.is(setPointer)) v = e.value;
    return tr.docChanged ? null : v;
  },
});

/** The lines (numbers) the focused selection touches; taken from the pointer snapshot during a press. */
export function activeLines(state: EditorState): Set<number> {
  const pointer = state.field(pointerField, false) ?? null;
  const focused = pointer ? pointer.focused : state.field(focusField, false) ?? false;
  const out = new Set<number>();
  if (!focused) return out;
  const selection = pointer ? pointer.selection : state.selection;
  for (const r of selection.ranges) {
    const from = state.doc.lineAt(Math.min(r.from, state.doc.length)).number;
    const to = state.doc.lineAt(Math.min(r.to, state.doc.length)).number;
    for (let n = from; n <= to; n++) out.add(n);
  }
  return out;
}

// ---- link reference index ----

const linkIndexField = StateField.define<LinkReferenceIndex>({
  create: (state) => new LinkReferenceIndex(state.doc),
  update(index, tr) {
    if (!tr.docChanged) return index;
    const changes: Array<{ fromA: number; toA: number; fromB: number; toB: number }> = [];
    tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => changes.push({ fromA, toA, fromB, toB }));
    index.update(tr.startState.doc, tr.state.doc, changes);
    return index;
  },
});

function isDefinedLabel(state: EditorState, label: string): boolean {
  const index = state.field(linkIndexField);
  const tree = syntaxTree(state);
  return index.isDefined(label, tree.length, (pos) => {
    for (let n: SyntaxNode | null = tree.resolveInner(pos + 1, 1); n; n = n.parent) if (n.name === "LinkReference") return true;
    return false;
  });
}

/** Whether a link or image node is resolved: an inline link closed by ")" or a defined reference. */
export function linkResolved(state: EditorState, node: SyntaxNode): boolean {
  const marks = node.getChildren("LinkMark");
  const doc = state.doc;
  const closeBracket = marks.find((m) => doc.sliceString(m.from, m.to) === "]");
  if (!closeBracket) return false;
  if (doc.sliceString(closeBracket.to, closeBracket.to + 1) === "(") {
    const last = marks[marks.length - 1];
    return !!last && doc.sliceString(last.from, last.to) === ")" && last.to === node.to;
  }
  const label = node.getChild("LinkLabel");
  const text = label ? doc.sliceString(label.from + 1, label.to - 1) : doc.sliceString(marks[0].to, closeBracket.from);
  if (label && text.trim() === "") return isDefinedLabel(state, doc.sliceString(marks[0].to, closeBracket.from));
  return isDefinedLabel(state, text);
}

// ---- widgets ----

class RuleWidget extends WidgetType {
  toDOM() {
    const el = document.createElement("span");
    el.className = "qv-live-rule";
    return el;
  }
}

class TextWidget extends WidgetType {
  constructor(
    readonly text: string,
    readonly className: string,
  ) {
    super();
  }
  override eq(other: TextWidget) {
    return other.text === this.text && other.className === this.className;
  }
  toDOM() {
    const el = document.createElement("span");
    el.className = this.className;
    el.textContent = this.text;
    return el;
  }
}

class TaskWidget extends WidgetType {
  constructor(readonly checked: boolean) {
    super();
  }
  override eq(other: TaskWidget) {
    return other.checked === this.checked;
  }
  toDOM() {
    const el = document.createElement("span");
    el.className = "qv-live-task" + (this.checked ? " is-checked" : "");
    return el;
  }
}

const hidden = Decoration.replace({});
const muted = Decoration.mark({ class: "qv-live-muted" });
const lineDeco = (cls: string) => Decoration.line({ class: cls });

// ---- syntax decorations ----

const INLINE_MARKS: Record<string, { mark: string; cls: string }> = {
  StrongEmphasis: { mark: "EmphasisMark", cls: "qv-live-strongemphasis" },
  Emphasis: { mark: "EmphasisMark", cls: "qv-live-emphasis" },
  Strikethrough: { mark: "StrikethroughMark", cls: "qv-live-strikethrough" },
  InlineCode: { mark: "CodeMark", cls: "qv-live-inlinecode" },
};

function buildDecorations(view: EditorView): { decorations: DecorationSet; atomic: DecorationSet } {
  const state = view.state;
  const doc = state.doc;
  const active = activeLines(state);
  const lineOf = (pos: number) => doc.lineAt(pos).number;
  const isActive = (from: number, to: number) => {
    for (let n = lineOf(from); n <= lineOf(Math.max(from, to)); n++) if (active.has(n)) return true;
    return false;
  };
  const sameLine = (from: number, to: number) => lineOf(from) === lineOf(to);
  const ranges: Range<Decoration>[] = [];
  const atomics: Range<Decoration>[] = [];
  // each node is decorated once; in a later visible range (after a rendered table, for one) a node seen before
  // is entered again, or skipped again, as it was the first time, so that what follows it is still drawn
  const seen = new Map<string, boolean>();
  const hide = (from: number, to: number) => {
    if (from < to && sameLine(from, to)) ranges.push(hidden.range(from, to));
  };
  const codeLines = (from: number, to: number) => {
    const first = lineOf(from);
    const last = lineOf(to);
    for (let n = first; n <= last; n++) {
      const cls = ["qv-live-code-block", n === first && "qv-live-code-start", n === last && "qv-live-code-end"].filter(Boolean).join(" ");
      ranges.push(lineDeco(cls).range(doc.line(n).from));
    }
  };
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter: (ref: SyntaxNodeRef) => {
        const key = ref.name + ":" + ref.from + ":" + ref.to;
        const before = seen.get(key);
        if (before !== undefined) return before ? undefined : false;
        const descend = decorate(ref) !== false;
        seen.set(key, descend);
        return descend ? undefined : false;
      },
    });
  }
  return { decorations: Decoration.set(ranges, true), atomic: Decoration.set(atomics, true) };

  function decorate(ref: SyntaxNodeRef): false | undefined {
    const node = ref.node;
    const name = ref.name;
    switch (name) {
      case "FencedCode": {
        codeLines(ref.from, ref.to);
        const on = isActive(ref.from, ref.to);
        const firstLine = doc.lineAt(ref.from);
        const lastLine = doc.lineAt(ref.to);
        for (const line of firstLine.number === lastLine.number ? [firstLine] : [firstLine, lastLine]) {
          const marks = node.getChildren("CodeMark").filter((m) => m.from >= line.from && m.to <= line.to);
          if (!marks.length) continue;
          if (on) ranges.push(muted.range(line.from, line.to));
          else {
            if (line.from < line.to) ranges.push(hidden.range(line.from, line.to));
            // a hidden fence takes no line of its own: the code block shows no empty band above or below
            ranges.push(lineDeco("qv-live-code-fence-hidden").range(line.from));
          }
        }
        return false;
      }
      case "CodeBlock": {
        codeLines(ref.from, ref.to);
        if (!isActive(ref.from, ref.to)) {
          for (let n = lineOf(ref.from); n <= lineOf(ref.to); n++) {
            const line = doc.line(n);
            const m = /^ {1,4}/.exec(line.text);
            if (m) {
              ranges.push(hidden.range(line.from, line.from + m[0].length));
              atomics.push(hidden.range(line.from, line.from + m[0].length));
            }
          }
        }
        return false;
      }
      case "HTMLBlock":
      case "HTMLTag":
      case "Table":
        return false;
      case "LinkReference":
        if (!isActive(ref.from, ref.to)) {
          for (let n = lineOf(ref.from); n <= lineOf(ref.to); n++) {
            const line = doc.line(n);
            if (line.from < line.to) ranges.push(hidden.range(line.from, line.to));
          }
        }
        return false;
      case "HorizontalRule":
        if (!isActive(ref.from, ref.to)) ranges.push(Decoration.replace({ widget: new RuleWidget() }).range(ref.from, ref.to));
        return false;
      case "Blockquote":
        for (let n = lineOf(ref.from); n <= lineOf(ref.to); n++) ranges.push(lineDeco("qv-live-quote").range(doc.line(n).from));
        return;
      case "QuoteMark": {
        const on = isActive(ref.from, ref.to);
        const end = doc.sliceString(ref.to, ref.to + 1) === " " ? ref.to + 1 : ref.to;
        if (on) ranges.push(Decoration.mark({ class: "qv-live-quote-marker" }).range(ref.from, ref.to));
        else hide(ref.from, end);
        return;
      }
      case "ListMark": {
        const text = doc.sliceString(ref.from, ref.to);
        if ((text === "*" || text === "+" || text === "-") && node.parent?.parent?.name === "BulletList") {
          ranges.push(Decoration.replace({ widget: new TextWidget("•", "qv-live-bullet") }).range(ref.from, ref.to));
        }
        return;
      }
      case "TaskMarker": {
        const text = doc.sliceString(ref.from, ref.to);
        ranges.push(Decoration.replace({ widget: new TaskWidget(/x/i.test(text)) }).range(ref.from, ref.to));
        return;
      }
      case "Image": {
        if (sameLine(ref.from, ref.to) && !isActive(ref.from, ref.to)) {
          const marks = node.getChildren("LinkMark");
          const close = marks.find((m) => doc.sliceString(m.from, m.to) === "]");
          const alt = marks.length && close ? doc.sliceString(marks[0].to, close.from) : "";
          ranges.push(Decoration.replace({ widget: new TextWidget(alt, "qv-live-image") }).range(ref.from, ref.to));
        }
        return false;
      }
      case "Link": {
        if (!linkResolved(state, node)) {
          ranges.push(Decoration.mark({ class: "qv-live-unresolved" }).range(ref.from, ref.to));
          return false;
        }
        if (sameLine(ref.from, ref.to)) {
          const marks = node.getChildren("LinkMark");
          const open = marks[0];
          const close = marks.find((m) => doc.sliceString(m.from, m.to) === "]");
          if (open && close) {
            if (!isActive(ref.from, ref.to)) {
              hide(ref.from, open.to);
              hide(close.from, ref.to);
            }
            if (open.to < close.from) ranges.push(Decoration.mark({ class: "qv-live-link" }).range(open.to, close.from));
          }
        }
        return;
      }
      case "Autolink":
      case "URL": {
        const parent = node.parent?.name;
        if (name === "URL" && (parent === "Link" || parent === "Image" || parent === "LinkReference" || parent === "Autolink")) return false;
        ranges.push(Decoration.mark({ class: "qv-live-link" }).range(ref.from, ref.to));
        if (name === "Autolink" && !isActive(ref.from, ref.to)) {
          hide(ref.from, ref.from + 1);
          hide(ref.to - 1, ref.to);
        }
        return false;
      }
    }
    const heading = /^ATXHeading(\d)$/.exec(name) ?? /^SetextHeading(\d)$/.exec(name);
    if (heading) {
      const level = heading[1];
      for (let n = lineOf(ref.from); n <= lineOf(ref.to); n++) ranges.push(lineDeco("qv-live-heading-" + level).range(doc.line(n).from));
      for (const mark of node.getChildren("HeaderMark")) {
        const on = isActive(mark.from, mark.to);
        const end = name.startsWith("ATX") && doc.sliceString(mark.to, mark.to + 1) === " " ? mark.to + 1 : mark.to;
        if (on) ranges.push(muted.range(mark.from, mark.to));
        else hide(mark.from, end);
      }
      return;
    }
    const inline = INLINE_MARKS[name];
    if (inline) {
      const marks = node.getChildren(inline.mark);
      const first = marks[0];
      const last = marks[marks.length - 1];
      if (first && last && first !== last) {
        if (!isActive(ref.from, ref.to)) {
          hide(first.from, first.to);
          hide(last.from, last.to);
        }
        if (first.to < last.from) ranges.push(Decoration.mark({ class: inline.cls }).range(first.to, last.from));
      }
      return;
    }
    return;
  }
}

const syntaxDecorations = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    atomic: DecorationSet;
    private parsed: number;
    constructor(view: EditorView) {
      ({ decorations: this.decorations, atomic: this.atomic } = buildDecorations(view));
      this.parsed = syntaxTree(view.state).length;
    }
    update(u: ViewUpdate) {
      const parsed = syntaxTree(u.state).length;
      const pointerChanged = u.startState.field(pointerField) !== u.state.field(pointerField);
      const focusChanged = u.startState.field(focusField) !== u.state.field(focusField);
      if (u.docChanged || u.selectionSet || u.viewportChanged || focusChanged || pointerChanged || parsed !== this.parsed) {
        this.parsed = parsed;
        ({ decorations: this.decorations, atomic: this.atomic } = buildDecorations(u.view));
      }
    }
  },
  {
    decorations: (v) => v.decorations,
    provide: (plugin) => EditorView.atomicRanges.of((view) => view.plugin(plugin)?.atomic ?? Decoration.none),
  },
);

// ---- tables ----

export type Alignment = "left" | "center" | "right";

/** Cells of one table row: split at "|", dropping the empty segment before a leading and after a trailing "|". */
export function splitTableRow(text: string): Array<{ text: string; start: number; end: number }> {
  const cells: Array<{ text: string; start: number; end: number }> = [];
  let start = 0;
  let escaped = false;
  let inCode = false;
  for (let i = 0; i <= text.length; i++) {
    const ch = text[i];
    if (i < text.length && escaped) {
      escaped = false;
      continue;
    }
    if (ch === "\\") escaped = true;
    else if (ch === "`") inCode = !inCode;
    else if (i === text.length || (ch === "|" && !inCode)) {
      cells.push({ text: text.slice(start, i), start, end: i });
      start = i + 1;
    }
  }
  if (cells.length > 1 && cells[0].text.trim() === "" && text.trimStart().startsWith("|")) cells.shift();
  if (cells.length > 1 && cells[cells.length - 1].text.trim() === "" && text.trimEnd().endsWith("|")) cells.pop();
  return cells.map((c) => {
    const lead = c.text.length - c.text.trimStart().length;
    const trimmed = c.text.trim();
    return { text: trimmed, start: c.start + lead, end: c.start + lead + trimmed.length };
  });
}

export function columnAlignments(delimiterRow: string): Alignment[] {
  let row = delimiterRow.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|")) row = row.slice(0, -1);
  return row.split("|").map((cell) => {
    const c = cell.trim();
    if (c.startsWith(":") && c.endsWith(":") && c.length > 1) return "center";
    if (c.endsWith(":")) return "right";
    return "left";
  });
}

/** Inline content of a table cell as elements: emphasis, code, resolved links, images and addresses. */
function renderInline(state: EditorState, from: number, to: number, into: HTMLElement): void {
  const tree = syntaxTree(state);
  const doc = state.doc;
  let pos = from;
  const text = (a: number, b: number, parent: HTMLElement) => {
    if (a >= b) return;
    const t = document.createTextNode(doc.sliceString(a, b));
    (t as unknown as { qvOffset: number }).qvOffset = a;
    parent.appendChild(t);
  };
  const walk = (node: SyntaxNode, parent: HTMLElement) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.to <= from || child.from >= to) continue;
      text(Math.max(pos, from), child.from, parent);
      pos = Math.max(pos, child.from);
      const tagOf: Record<string, string> = { StrongEmphasis: "strong", Emphasis: "em", Strikethrough: "s", InlineCode: "code" };
      const markOf: Record<string, string> = { StrongEmphasis: "EmphasisMark", Emphasis: "EmphasisMark", Strikethrough: "StrikethroughMark", InlineCode: "CodeMark" };
      if (tagOf[child.name]) {
        const el = document.createElement(tagOf[child.name]);
        parent.appendChild(el);
        const marks = child.getChildren(markOf[child.name]);
        const inner0 = marks[0]?.to ?? child.from;
        const inner1 = marks.length > 1 ? marks[marks.length - 1].from : child.to;
        pos = inner0;
        if (child.name === "InlineCode") text(inner0, inner1, el);
        else {
          walkRange(child, el, inner1);
        }
        pos = child.to;
      } else if (child.name === "Link" || child.name === "Image") {
        const marks = child.getChildren("LinkMark");
        const close = marks.find((m) => doc.sliceString(m.from, m.to) === "]");
        const span = document.createElement("span");
        const resolved = child.name === "Image" || linkResolved(state, child);
        span.className = child.name === "Image" ? "qv-live-image" : resolved ? "qv-live-link" : "";
        if (marks[0] && close) text(marks[0].to, close.from, span);
        else text(child.from, child.to, span);
        if (child.name === "Link" && !resolved) {
          text(child.from, child.to, parent);
        } else parent.appendChild(span);
        pos = child.to;
      } else if (child.name === "URL" || child.name === "Autolink") {
        const span = document.createElement("span");
        span.className = "qv-live-link";
        const a = child.name === "Autolink" ? child.from + 1 : child.from;
        const b = child.name === "Autolink" ? child.to - 1 : child.to;
        text(a, b, span);
        parent.appendChild(span);
        pos = child.to;
      } else if (/Mark$/.test(child.name) || child.name === "TableDelimiter") {
        pos = child.to;
      } else {
        walk(child, parent);
      }
    }
  };
  const walkRange = (node: SyntaxNode, parent: HTMLElement, end: number) => {
    const saved = pos;
    walk(node, parent);
    text(Math.max(pos, saved), end, parent);
    pos = end;
  };
  let container: SyntaxNode = tree.resolveInner(from, 1);
  while (container.parent && (container.name !== "TableCell" || container.from > from || container.to < to) && container.name !== "TableRow" && container.name !== "TableHeader") container = container.parent;
  walk(container, into);
  text(pos, to, into);
}

class TableWidget extends WidgetType {
  constructor(
    readonly from: number,
    readonly source: string,
    readonly state: EditorState,
  ) {
    super();
  }
  override eq(other: TableWidget) {
    return other.from === this.from && other.source === this.source;
  }
  override get estimatedHeight() {
    return this.source.split("\n").length * 24;
  }
  toDOM() {
    const doc = this.state.doc;
    const first = doc.lineAt(this.from);
    const lines: Array<{ from: number; text: string }> = [];
    for (let n = first.number; lines.length < this.source.split("\n").length; n++) lines.push(doc.line(n));
    const container = document.createElement("div");
    container.className = "qv-table-fit";
    container.dataset.tableFrom = String(this.from);
    const table = document.createElement("table");
    table.className = "qv-live-table";
    container.appendChild(table);
    const probe = document.createElement("div");
    probe.className = "qv-table-fit-probe";
    probe.setAttribute("aria-hidden", "true");
    const wrap = document.createElement("div");
    wrap.className = "qv-live-table-wrap";
    wrap.append(container, probe);
    const align = lines.length > 1 ? columnAlignments(lines[1].text) : [];
    const addRow = (line: { from: number; text: string }, head: boolean, parent: HTMLElement) => {
      const tr = document.createElement("tr");
      for (const [i, cell] of splitTableRow(line.text).entries()) {
        const td = document.createElement(head ? "th" : "td");
        td.style.textAlign = i < align.length ? align[i] : "left";
        td.dataset.cellFrom = String(line.from + cell.start);
        td.dataset.cellTo = String(line.from + cell.end);
        renderInline(this.state, line.from + cell.start, line.from + cell.end, td);
        tr.appendChild(td);
      }
      parent.appendChild(tr);
    };
    const thead = document.createElement("thead");
    if (lines[0]) addRow(lines[0], true, thead);
    table.appendChild(thead);
    const tbody = document.createElement("tbody");
    for (const line of lines.slice(2)) addRow(line, false, tbody);
    table.appendChild(tbody);
    if (typeof ResizeObserver !== "undefined") {
      let width = -1;
      const observer = new ResizeObserver(() => {
        const w = Math.round(probe.getBoundingClientRect().width);
        if (w === width) return;
        width = w;
        container.classList.remove("is-tight");
        if (table.scrollWidth > container.clientWidth) container.classList.add("is-tight");
      });
      observer.observe(probe);
      (wrap as unknown as { qvObserver: ResizeObserver }).qvObserver = observer;
    }
    return wrap;
  }
  override destroy(dom: HTMLElement) {
    (dom as unknown as { qvObserver?: ResizeObserver }).qvObserver?.disconnect();
  }
  override ignoreEvent() {
    return false;
  }
}

/** The tables of the document, found through the document, quotes, lists and list items only. */
export function findTables(state: EditorState): Array<{ from: number; to: number }> {
  const out: Array<{ from: number; to: number }> = [];
  const walk = (node: SyntaxNode) => {
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.name === "Table") out.push({ from: c.from, to: c.to });
      else if (c.name === "Blockquote" || c.name === "BulletList" || c.name === "OrderedList" || c.name === "ListItem") walk(c);
    }
  };
  walk(syntaxTree(state).topNode);
  return out;
}

interface TableState {
  tables: Array<{ from: number; to: number }>;
  key: string;
  decorations: DecorationSet;
}

function touchedKey(state: EditorState, tables: Array<{ from: number; to: number }>): string {
  const active = activeLines(state);
  return tables
    .filter((t) => {
      for (let n = state.doc.lineAt(t.from).number; n <= state.doc.lineAt(t.to).number; n++) if (active.has(n)) return true;
      return false;
    })
    .map((t) => t.from)
    .join(",");
}

function tableDecorations(state: EditorState, tables: Array<{ from: number; to: number }>, key: string): DecorationSet {
  const touched = new Set(key ? key.split(",").map(Number) : []);
  const builder = new RangeSetBuilder<Decoration>();
  for (const t of tables) {
    if (touched.has(t.from)) continue;
    const from = state.doc.lineAt(t.from).from;
    const to = state.doc.lineAt(t.to).to;
    builder.add(from, to, Decoration.replace({ widget: new TableWidget(from, state.doc.sliceString(from, to), state), block: true }));
  }
  return builder.finish();
}

const tableField = StateField.define<TableState>({
  create(state) {
    const tables = findTables(state);
    const key = touchedKey(state, tables);
    return { tables, key, decorations: tableDecorations(state, tables, key) };
  },
  update(v, tr) {
    // A parse that got further (the first one is time-boxed) may have found tables: look again in the
    // same transaction, so the view never shows a table as plain text once its tree is known.
    const rescan = tr.docChanged || syntaxTree(tr.state) !== syntaxTree(tr.startState);
    const tables = rescan ? findTables(tr.state) : v.tables;
    const key = touchedKey(tr.state, tables);
    if (!rescan && key === v.key) return v;
    return { tables, key, decorations: tableDecorations(tr.state, tables, key) };
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

/** ArrowDown from above a table into its first line; ArrowUp from below to its end. */
function enterTable(view: EditorView, down: boolean): boolean {
  const sel = view.state.selection.main;
  if (!sel.empty) return false;
  const next = view.moveVertically(sel, down);
  for (const t of view.state.field(tableField).tables) {
    if (down && sel.head < t.from && next.head >= t.to - 1) {
      view.dispatch({ selection: { anchor: t.from }, scrollIntoView: true });
      return true;
    }
    if (!down && sel.head > t.to && next.head <= t.from) {
      view.dispatch({ selection: { anchor: t.to }, scrollIntoView: true });
      return true;
    }
  }
  return false;
}

// ---- pointer handling ----

// how long after a press the next one still counts as part of a double or triple click
const MULTI_CLICK_MS = 500;

const tableSelection = ViewPlugin.fromClass(
  class {
    private planned: EditorSelection | null = null;
    private cleanup: (() => void) | null = null;
    // after a press on a drawn table, the snapshot stays for the next presses of a double or triple click, so
    // they land on the same drawn cells rather than on the table's text that the cursor in it would show
    private linger = 0;
    constructor(readonly view: EditorView) {}
    press(event: MouseEvent): boolean {
      if (event.button !== 0) return false;
      this.stopLinger();
      const view = this.view;
      const snapshot = view.state.field(pointerField) ?? { focused: view.state.field(focusField), selection: view.state.selection };
      view.dispatch({ effects: setPointer.of(snapshot) });
      const target = event.target instanceof Element ? event.target : null;
      const cell = target?.closest("[data-cell-from]") as HTMLElement | null;
      const table = target?.closest("[data-table-from]") as HTMLElement | null;
      this.planned = null;
      if (table) {
        event.preventDefault();
        if (cell) {
          const from = Number(cell.dataset.cellFrom);
          const to = Number(cell.dataset.cellTo);
          if (event.detail === 2) {
            const word = view.state.wordAt(Math.min(to, from + this.offsetIn(cell, event)));
            this.planned = word && word.from >= from && word.to <= to ? EditorSelection.create([word]) : EditorSelection.single(from, to);
          } else if (event.detail > 2) this.planned = EditorSelection.single(from, to);
          else this.planned = EditorSelection.single(from);
        } else this.planned = EditorSelection.single(Number(table.dataset.tableFrom));
      }
      const up = () => this.release();
      const cancel = () => this.cancel();
      const move = (e: MouseEvent) => {
        if (e.buttons === 0) this.cancel();
      };
      window.addEventListener("mouseup", up, { once: true });
      window.addEventListener("blur", cancel, { once: true });
      window.addEventListener("pointercancel", cancel, { once: true });
      window.addEventListener("mousemove", move);
      this.cleanup = () => {
        window.removeEventListener("mouseup", up);
        window.removeEventListener("blur", cancel);
        window.removeEventListener("pointercancel", cancel);
        window.removeEventListener("mousemove", move);
      };
      return !!table;
    }
    offsetIn(cell: HTMLElement, event: MouseEvent): number {
      const doc = cell.ownerDocument as Document & { caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null };
      const hit = doc.caretPositionFromPoint?.(event.clientX, event.clientY);
      const node = hit?.offsetNode as (Node & { qvOffset?: number }) | undefined;
      if (node && typeof node.qvOffset === "number") return node.qvOffset + hit!.offset - Number(cell.dataset.cellFrom);
      return 0;
    }
    release() {
      this.cleanup?.();
      this.cleanup = null;
      const view = this.view;
      if (this.planned) {
        view.focus();
        view.dispatch({ selection: this.planned, scrollIntoView: true });
        this.linger = window.setTimeout(() => this.dropSnapshot(), MULTI_CLICK_MS);
      } else view.dispatch({ effects: setPointer.of(null) });
      this.planned = null;
    }
    cancel() {
      this.cleanup?.();
      this.cleanup = null;
      this.planned = null;
      this.dropSnapshot();
    }
    keyPressed() {
      if (this.linger) this.dropSnapshot();
    }
    stopLinger() {
      if (this.linger) window.clearTimeout(this.linger);
      this.linger = 0;
    }
    dropSnapshot() {
      this.stopLinger();
      if (this.view.state.field(pointerField)) this.view.dispatch({ effects: setPointer.of(null) });
    }
    destroy() {
      this.cleanup?.();
      this.stopLinger();
    }
  },
  {
    eventHandlers: {
      mousedown(event) {
        return this.press(event);
      },
      keydown() {
        this.keyPressed();
      },
    },
  },
);

// ---- assembly ----

export const liveMarkdownHighlight = HighlightStyle.define([
  { tag: tags.heading, color: "var(--qv-color-text)", fontWeight: "600" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strong, fontWeight: "600" },
  { tag: tags.monospace, fontFamily: "var(--qv-font-code)" },
  { tag: [tags.link, tags.url], color: "var(--qv-color-accent)" },
  { tag: [tags.quote, tags.processingInstruction], color: "var(--qv-color-muted)" },
]);

export const LiveMarkdownEditor: Extension = [
  focusField,
  pointerField,
  linkIndexField,
  tableField,
  syntaxDecorations,
  tableSelection,
  keymap.of([
    { key: "ArrowDown", run: (v) => enterTable(v, true) },
    { key: "ArrowUp", run: (v) => enterTable(v, false) },
  ]),
  EditorView.domEventHandlers({
    focus: (_e, view) => {
      queueMicrotask(() => view.dispatch({ effects: setFocus.of(true) }));
    },
    blur: (_e, view) => {
      queueMicrotask(() => view.dispatch({ effects: setFocus.of(false) }));
    },
  }),
];

export function createMarkdownEditorState(text: string, onChange: (text: string) => void, onSave: () => void): EditorState {
  const extensions: Extension[] = [
    markdown({ base: markdownLanguage, codeLanguages: fenceLanguage }),
    LiveMarkdownEditor,
    syntaxHighlighting(liveMarkdownHighlight),
    syntaxHighlighting(codeHighlightStyle),
    history(),
    keymap.of([
      {
        key: "Mod-s",
        preventDefault: true,
        run: () => {
          onSave();
          return true;
        },
      },
      ...defaultKeymap,
      ...historyKeymap,
    ]),
    EditorView.lineWrapping,
    EditorView.updateListener.of((u) => {
      if (u.docChanged) onChange(u.state.doc.toString());
    }),
    EditorView.contentAttributes.of({ "aria-label": "마크다운 편집기" }),
  ];
  if (text.includes("\r\n")) extensions.unshift(EditorState.lineSeparator.of("\r\n"));
  return EditorState.create({ doc: text, extensions });
}

/** Whether the parser has reached the end of the document (for tests). */
export function fullyParsed(state: EditorState): boolean {
  return syntaxTreeAvailable(state, state.doc.length);
}

export type { Text };
