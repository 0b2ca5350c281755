// What agents and shared views read of a code or Markdown editor: its visible lines under a heading.
import type { EditorView } from "@codemirror/view";
import { useEffect } from "react";
import { registerTextProvider, visibleClip } from "../../runtime/textCapture";

/** The numbers of the lines whose block lies at least partly inside the editor's visible clip. */
function visibleLineNumbers(view: EditorView): number[] {
  const clip = visibleClip(view.scrollDOM);
  if (clip.right <= clip.left || clip.bottom <= clip.top) return [];
  const doc = view.state.doc;
  const top = view.documentTop;
  const numbers: number[] = [];
  const ranges = view.visibleRanges;
  if (!ranges.length) return numbers;
  // from the first visible line to the last: the lines a widget stands for (a drawn table) lie between two
  // visible ranges and are seen through it
  const last = doc.lineAt(ranges[ranges.length - 1].to).number;
  for (let n = doc.lineAt(ranges[0].from).number; n <= last; n++) {
    const block = view.lineBlockAt(doc.line(n).from);
    const y = top + block.top;
    if (y < clip.bottom && y + block.height > clip.top) numbers.push(n);
  }
  return numbers;
}

/** The text of an editor's visible lines for captures: a heading with the line range, then the lines. */
export function captureEditorText(view: EditorView | null, fileName: string | null, label: string): { text: string; visual: false } {
  if (!view) return { text: "[" + label + "]", visual: false };
  const heading = fileName ? "파일 " + fileName : label;
  const numbers = visibleLineNumbers(view);
  if (!numbers.length) return { text: "[" + heading + "]", visual: false };
  const lines = numbers.map((n) => view.state.doc.line(n).text);
  const text = "[" + heading + ", " + numbers[0] + "~" + numbers[numbers.length - 1] + "줄 / 전체 " + view.state.doc.lines + "줄]\n" + lines.join("\n");
  return { text, visual: false };
}

export function useEditorCapture(view: EditorView | null, fileName: string | null, label: string) {
  useEffect(() => {
    if (!view) return;
    return registerTextProvider(view.dom, () => captureEditorText(view, fileName, label));
  }, [view, fileName, label]);
}
