// Element edits of an HTML document, applied in the frame and on the page's copy alike.
import { findNumber } from "./identity";

export type HtmlEdit =
  | { kind: "style"; n: number; prop: string; before: string; after: string }
  | { kind: "text"; n: number; before: string; after: string }
  | { kind: "remove"; n: number; parent: number; next: number | null; html: string }
  | { kind: "insert"; n: number; parent: number; next: number | null; html: string; source?: number }
  | { kind: "move"; n: number; parent: number; next_before: number | null; next_after: number | null };

function isHtml(el: Element | null): el is HTMLElement {
  return !!el && typeof (el as HTMLElement).style === "object" && (el as HTMLElement).style !== null;
}

/** Applies one edit to the document or element `root`; an edit whose element or parent is missing does nothing. */
export function applyEdit(root: ParentNode, edit: HtmlEdit): void {
  switch (edit.kind) {
    case "style": {
      const el = findNumber(root, edit.n);
      if (!isHtml(el)) return;
      if (edit.after === "") el.style.removeProperty(edit.prop);
      else el.style.setProperty(edit.prop, edit.after);
      if (el.getAttribute("style") === "") el.removeAttribute("style");
      return;
    }
    case "text": {
      const el = findNumber(root, edit.n);
      if (!el) return;
      el.textContent = edit.after;
      if (edit.after.includes("\n") && isHtml(el)) el.style.whiteSpace = "pre-line";
      return;
    }
    case "remove": {
      findNumber(root, edit.n)?.remove();
      return;
    }
    case "insert": {
      const parent = findNumber(root, edit.parent);
      if (!parent) return;
      const doc = parent.ownerDocument;
      const range = doc.createRange();
      range.selectNodeContents(parent);
      const fragment = range.createContextualFragment(edit.html);
      const next = edit.next === null ? null : findNumber(parent, edit.next);
      parent.insertBefore(fragment, next && next.parentNode === parent ? next : null);
      return;
    }
    case "move": {
      const el = findNumber(root, edit.n);
      const parent = findNumber(root, edit.parent);
      if (!el || !parent) return;
      const next = edit.next_after === null ? null : findNumber(parent, edit.next_after);
      parent.insertBefore(el, next && next.parentNode === parent ? next : null);
      return;
    }
  }
}

/** The edit that undoes `edit`. */
export function invertEdit(edit: HtmlEdit): HtmlEdit {
  switch (edit.kind) {
    case "style":
      return { ...edit, before: edit.after, after: edit.before };
    case "text":
      return { ...edit, before: edit.after, after: edit.before };
    case "remove":
      return { kind: "insert", n: edit.n, parent: edit.parent, next: edit.next, html: edit.html };
    case "insert":
      return { kind: "remove", n: edit.n, parent: edit.parent, next: edit.next, html: edit.html };
    case "move":
      return { kind: "move", n: edit.n, parent: edit.parent, next_before: edit.next_after, next_after: edit.next_before };
  }
}
