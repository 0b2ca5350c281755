// What agents and shared views read of a code or Markdown editor: its visible lines under a heading.
import type { EditorView } from "@codemirror/view";
import { useEffect } from "react";
import { registerTextProvider } from "../../runtime/textCapture";

/** The text of an editor's visible lines for captures: a heading with the line range, then the lines. */
export function editorVisibleText(view: EditorView | null, fileName: string | null, label: string): string {
  const heading = fileName ? "파일 " + fileName : label;
  if (!view) return "[" + label + "]";
  const numbers: number[] = [];
  for (const range of view.visibleRanges) {
    for (let n = view.state.doc.lineAt(range.from).number; n <= view.state.doc.lineAt(range.to).number; n++) {
      if (numbers[numbers.length - 1] !== n && !(numbers.length && n < numbers[numbers.length - 1])) numbers.push(n);
    }
  }
  if (!numbers.length) return "[" + heading + "]";
  const lines = numbers.map((n) => view.state.doc.line(n).text);
  return "[" + heading + ", " + numbers[0] + "~" + numbers[numbers.length - 1] + "줄 / 전체 " + view.state.doc.lines + "줄]\n" + lines.join("\n");
}

export function useEditorCapture(view: EditorView | null, fileName: string | null, label: string) {
  useEffect(() => {
    if (!view) return;
    return registerTextProvider(view.dom, () => ({ text: editorVisibleText(view, fileName, label), visual: false }));
  }, [view, fileName, label]);
}

