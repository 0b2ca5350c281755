// The page's one Markdown renderer: GitHub-flavoured Markdown as page elements. Raw HTML is shown as text,
// link targets keep only a few safe protocols, images are never fetched (their alternative text stands
// in), wide tables tighten, and code blocks keep their indentation as a hanging indent.
import { isValidElement, memo, useEffect, useLayoutEffect, useMemo, useRef, type MouseEvent, type ReactNode } from "react";
import Markdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { ExternalLink } from "../../widgets/Controls";
import { copyText, openContextMenu } from "../../widgets/Menu";
import { fenceLanguage, highlightTokens, type CodeToken } from "./codeLanguages";

/** Markdown nodes of raw HTML become plain text, so nothing of it is ever interpreted. */
function remarkHtmlAsText() {
  return (tree: unknown) => {
    const walk = (node: unknown) => {
      if (typeof node !== "object" || node === null) return;
      const n = node as { type?: string; children?: unknown[] };
      if (n.type === "html") n.type = "text";
      if (Array.isArray(n.children)) n.children.forEach(walk);
    };
    walk(tree);
  };
}

const SAFE_PROTOCOL = /^(https?|ircs?|mailto|xmpp)$/i;

/** A link target kept as it is when relative or of an allowed protocol; anything else becomes "". */
export function markdownUrl(url: string): string {
  const colon = url.indexOf(":");
  const slash = url.indexOf("/");
  const query = url.indexOf("?");
  const hash = url.indexOf("#");
  if (colon < 0 || (slash >= 0 && colon > slash) || (query >= 0 && colon > query) || (hash >= 0 && colon > hash)) return url;
  return SAFE_PROTOCOL.test(url.slice(0, colon)) ? defaultUrlTransform(url) : "";
}

/** Indentation of a line in columns: a space counts 1, a tab moves to the next multiple of 4. */
export function indentColumns(line: string): { columns: number; chars: number } {
  let columns = 0;
  let chars = 0;
  for (const ch of line) {
    if (ch === " ") columns += 1;
    else if (ch === "\t") columns += 4 - (columns % 4);
    else break;
    chars++;
  }
  return { columns, chars };
}

export const MAX_INDENT_SPAN = 24;

/** The lines of a code block, each keeping its line break; one final break is dropped first. */
export function codeLines(text: string): string[] {
  const body = text.endsWith("\n") ? text.slice(0, -1) : text;
  return body.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

function textOfNode(node: ReactNode): string {
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(textOfNode).join("");
  if (isValidElement(node)) return textOfNode((node.props as { children?: ReactNode }).children);
  return "";
}

/** The text of [from, to) of a code text, cut into highlighted pieces. */
function pieces(text: string, tokens: CodeToken[], from: number, to: number): ReactNode {
  if (!tokens.length) return text.slice(from, to);
  const out: ReactNode[] = [];
  let pos = from;
  let lo = 0;
  let hi = tokens.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tokens[mid].to <= from) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.from >= to) break;
    const start = Math.max(token.from, from);
    const end = Math.min(token.to, to);
    if (start > pos) out.push(text.slice(pos, start));
    out.push(
      <span key={start} className={token.className}>
        {text.slice(start, end)}
      </span>,
    );
    pos = end;
  }
  if (pos < to) out.push(text.slice(pos, to));
  return out;
}

function CodeLine({ text, start, line, tokens }: { text: string; start: number; line: string; tokens: CodeToken[] }) {
  const { columns, chars } = indentColumns(line);
  const end = start + line.length;
  if (columns === 0) return <span className="qv-code-line">{pieces(text, tokens, start, end)}</span>;
  const style = { "--qv-code-indent": columns + "ch" } as Record<string, string>;
  if (columns > MAX_INDENT_SPAN) {
    return (
      <span className="qv-code-line" style={style}>
        {pieces(text, tokens, start, end)}
      </span>
    );
  }
  const head = line.slice(0, chars + 1).replace(/\n$/, "");
  return (
    <span className="qv-code-line" style={style}>
      <span className="qv-code-indent">{pieces(text, tokens, start, start + head.length)}</span>
      {pieces(text, tokens, start + head.length, end)}
    </span>
  );
}

function CodeBlock({ children }: { children?: ReactNode }) {
  const code = isValidElement(children) ? children : null;
  const codeProps = (code?.props ?? {}) as { className?: string; children?: ReactNode };
  const text = textOfNode(code ? codeProps.children : children);
  const info = /(?:^|\s)language-(\S+)/.exec(codeProps.className ?? "")?.[1] ?? "";
  const tokens = useMemo(() => highlightTokens(text, info ? fenceLanguage(info) : null), [text, info]);
  const onContextMenu = (e: MouseEvent<HTMLPreElement>) =>
    openContextMenu(e, [{ id: "code-copy", label: "코드 복사", onSelect: () => void copyText(text, "코드 복사") }]);
  let offset = 0;
  return (
    <pre tabIndex={0} onContextMenu={onContextMenu}>
      <code className={codeProps.className}>
        {codeLines(text).map((line, i) => {
          const start = offset;
          offset += line.length;
          return <CodeLine key={i} text={text} start={start} line={line} tokens={tokens} />;
        })}
      </code>
    </pre>
  );
}

/** Keeps `is-tight` on the container exactly while the table is wider than the container's inside. */
export function TableFit({ children }: { children?: ReactNode }) {
  const container = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLDivElement>(null);
  const recheck = useRef<() => void>(() => undefined);
  useEffect(() => {
    const box = container.current;
    const p = probe.current;
    if (!box || !p || typeof ResizeObserver === "undefined") return;
    let width = -1;
    const check = () => {
      const table = box.querySelector("table");
      box.classList.remove("is-tight");
      if (!table) return;
      const style = getComputedStyle(box);
      const inner = box.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
      if (table.scrollWidth > inner) box.classList.add("is-tight");
    };
    const observer = new ResizeObserver(() => {
      const w = Math.round(p.getBoundingClientRect().width);
      if (w === width) return;
      width = w;
      check();
    });
    observer.observe(p);
    recheck.current = check;
    return () => {
      recheck.current = () => undefined;
      observer.disconnect();
    };
  }, []);
  // new contents (the text changed) may make the table wider or narrower at the same width
  useLayoutEffect(() => recheck.current());
  return (
    <>
      <div ref={container} className="qv-table-fit">
        {children}
      </div>
      <div ref={probe} className="qv-table-fit-probe" aria-hidden="true" />
    </>
  );
}

/** A link of the text is the page's external link; one whose target was dropped opens nothing. */
function MarkdownLink({ href, children }: { href?: string; children?: ReactNode }) {
  if (href) return <ExternalLink href={href}>{children}</ExternalLink>;
  return <a className="qv-link">{children}</a>;
}

const COMPONENTS: Components = {
  a: ({ href, children }) => <MarkdownLink href={href}>{children}</MarkdownLink>,
  img: ({ alt }) => <span className="qv-markdown-image-alt">{alt ?? ""}</span>,
  table: ({ children }) => (
    <TableFit>
      <table>{children}</table>
    </TableFit>
  ),
  pre: ({ children }) => <CodeBlock>{children}</CodeBlock>,
};

const PLUGINS = [remarkGfm, remarkHtmlAsText];

/** Markdown text as page elements; rendered again only when the text changes. */
export const MarkdownText = memo(function MarkdownText({ children }: { children: string }) {
  return (
    <div className="qv-markdown-text">
      <Markdown remarkPlugins={PLUGINS} components={COMPONENTS} urlTransform={markdownUrl}>
        {children}
      </Markdown>
    </div>
  );
});

/** Tells the surrounding window that something inside a frame (HTML view, sandbox) was pressed. */
export function dispatchFramePress(element: Element, trusted: boolean): void {
  element.dispatchEvent(new CustomEvent("qv-frame-press", { bubbles: true, detail: { trusted } }));
}
