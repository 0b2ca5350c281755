// Languages of the code editor and the code view: names from file extensions or fence info strings, the
// grammar of each name, and the colours shared by every highlighted code surface.
import { css } from "@codemirror/lang-css";
import { html } from "@codemirror/lang-html";
import { javascript } from "@codemirror/lang-javascript";
import { json } from "@codemirror/lang-json";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { python } from "@codemirror/lang-python";
import { rust } from "@codemirror/lang-rust";
import { sql } from "@codemirror/lang-sql";
import { xml } from "@codemirror/lang-xml";
import { yaml } from "@codemirror/lang-yaml";
import { HighlightStyle, LanguageSupport, StreamLanguage, type Language } from "@codemirror/language";
import { shell } from "@codemirror/legacy-modes/mode/shell";
import { toml } from "@codemirror/legacy-modes/mode/toml";
import type { Extension } from "@codemirror/state";
import { highlightTree, tagHighlighter, tags as t } from "@lezer/highlight";

const BY_EXTENSION: Record<string, string> = {
  json: "json", yaml: "yaml", yml: "yaml", toml: "toml", js: "javascript", mjs: "javascript", cjs: "javascript", jsx: "javascript",
  ts: "typescript", tsx: "typescript", py: "python", rs: "rust", css: "css", html: "html", htm: "html", sql: "sql", sh: "shell",
  bash: "shell", zsh: "shell", ps1: "shell", xml: "xml", svg: "xml", md: "markdown", markdown: "markdown",
};

export const CODE_LANGUAGES = ["json", "yaml", "toml", "javascript", "typescript", "python", "rust", "css", "html", "sql", "shell", "xml", "markdown"] as const;

/** The editor language of a file name: by its extension after the last dot that is not the first character. */
export function languageOfPath(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return "plain";
  return BY_EXTENSION[name.slice(dot + 1).toLowerCase()] ?? "plain";
}

/** The language a fenced code block names in its info string ("ts", "python title=x", "Bash"), or "plain". */
export function languageOfFence(info: string): string {
  const word = info.trim().split(/[\s{,]/)[0].toLowerCase();
  if ((CODE_LANGUAGES as readonly string[]).includes(word)) return word;
  if (word === "py3" || word === "python3") return "python";
  if (word === "console" || word === "shellscript" || word === "powershell") return "shell";
  return BY_EXTENSION[word] ?? "plain";
}

const supports = new Map<string, LanguageSupport | null>();

function makeSupport(name: string): LanguageSupport | null {
  switch (name) {
    case "json":
      return json();
    case "yaml":
      return yaml();
    case "toml":
      return new LanguageSupport(StreamLanguage.define(toml));
    case "javascript":
      return javascript({ jsx: true });
    case "typescript":
      return javascript({ jsx: true, typescript: true });
    case "python":
      return python();
    case "rust":
      return rust();
    case "css":
      return css();
    case "html":
      return html();
    case "sql":
      return sql();
    case "shell":
      return new LanguageSupport(StreamLanguage.define(shell));
    case "xml":
      return xml();
    case "markdown":
      return markdown({ base: markdownLanguage, codeLanguages: fenceLanguage });
    default:
      return null;
  }
}

function supportOf(name: string): LanguageSupport | null {
  if (!supports.has(name)) {
    supports.set(name, makeSupport(name));
  }
  return supports.get(name) ?? null;
}

/** The editor extension of a language name ("plain" and unknown names: none). */
export function languageExtension(name: string): Extension {
  return supportOf(name) ?? [];
}

/** The grammar used for a fenced code block inside Markdown, or null for plain text. */
export function fenceLanguage(info: string): Language | null {
  const name = languageOfFence(info);
  if (name === "markdown" || name === "plain") return null;
  return supportOf(name)?.language ?? null;
}

/** Colours of highlighted code (code blocks and fenced code in documents). */
export const codeHighlightStyle = HighlightStyle.define([
  { tag: [t.keyword, t.controlKeyword, t.operatorKeyword, t.definitionKeyword, t.moduleKeyword, t.tagName], color: "var(--qv-color-accent)" },
  { tag: [t.string, t.special(t.string), t.number, t.bool, t.atom, t.regexp], color: "var(--qv-color-danger)" },
  { tag: [t.comment, t.lineComment, t.blockComment, t.meta], color: "var(--qv-color-muted)" },
  { tag: [t.variableName, t.propertyName], color: "var(--qv-color-text)" },
]);

const tokenClasses = tagHighlighter([
  { tag: [t.keyword, t.controlKeyword, t.operatorKeyword, t.definitionKeyword, t.moduleKeyword, t.tagName], class: "qv-tok-keyword" },
  { tag: [t.string, t.special(t.string), t.number, t.bool, t.atom, t.regexp], class: "qv-tok-literal" },
  { tag: [t.comment, t.lineComment, t.blockComment, t.meta], class: "qv-tok-comment" },
  { tag: [t.variableName, t.propertyName], class: "qv-tok-name" },
]);

export interface CodeToken {
  from: number;
  to: number;
  className: string;
}

/** The highlighted stretches of a code text in a language (classes "qv-tok-…"); none for plain text. */
export function highlightTokens(text: string, language: Language | null): CodeToken[] {
  if (!language) return [];
  const out: CodeToken[] = [];
  try {
    highlightTree(language.parser.parse(text), tokenClasses, (from, to, className) => out.push({ from, to, className }));
  } catch {
    return [];
  }
  return out;
}
