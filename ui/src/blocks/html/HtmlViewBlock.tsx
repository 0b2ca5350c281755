// The block "html_view": an HTML text shown in a sandboxed frame, from a bound value or a file of a granted
// folder.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { buildError } from "../../runtime/errors";
import { useFileText } from "../../runtime/fileText";
import { useWindowGrant, useWindowStateValue } from "../../runtime/store";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { useBinding } from "../../runtime/windowData";
import { ErrorNotice, StatusText } from "../../widgets/Controls";
import { FolderGrantPrompt } from "../files/FolderBlock";
import { DataStateView } from "../views/DataState";
import { useBlockAttributes, type AppWindowContext, type KindProps } from "../block";
import { type FrameMessage } from "./frameChannel";
import { HtmlFrame } from "./HtmlFrame";
import { htmlTextOf, htmlViewSource } from "./frameDocument";
import { HtmlDocumentView } from "./HtmlDocumentView";
import "../../styles/html.css";
import type { BlockKind } from "../registry";

function appName(context: AppWindowContext): string {
  const name = context.definition.name;
  return typeof name === "string" && name ? name : "HTML 보기";
}

function useVisibleText(reset: unknown) {
  const [text, setText] = useState<string | null>(null);
  const [seen, setSeen] = useState(reset);
  if (!Object.is(seen, reset)) {
    setSeen(reset);
    setText(null);
  }
  const onMessage = useCallback((m: FrameMessage) => {
    if (m.type === "qv-html-visible-text") setText(m.text as string);
  }, []);
  return { text, onMessage };
}

function ValueView({ block, context, pointer }: KindProps<"html_view">) {
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/value", block.value);
  const html = value.status === "ready" && typeof value.value === "string" ? value.value : null;
  const source = useMemo(() => (html === null ? "" : htmlViewSource(html)), [html]);
  const visible = useVisibleText(html);
  const name = appName(context);
  const host = useRef<HTMLElement | null>(null);
  const capture = "[" + name + "]\n\n" + (visible.text ?? htmlTextOf(html ?? ""));
  useTextCaptureProvider(host, () => (html === null ? null : { text: capture, visual: true }));
  if (value.status !== "ready") return <div {...attrs} className="qv-html-view"><DataStateView value={value} /></div>;
  if (html === null) {
    return (
      <div {...attrs} className="qv-html-view">
        <ErrorNotice error={buildError("SHELL_HTML_VALUE_NOT_TEXT")} />
      </div>
    );
  }
  return (
    <section {...attrs} ref={host} className="qv-html-view" data-qv-capture={capture}>
      <div className="qv-html-content">
        <HtmlFrame source={source} title={name} onMessage={visible.onMessage} />
      </div>
    </section>
  );
}

function FileView({ block, context }: KindProps<"html_view">) {
  const attrs = useBlockAttributes();
  const file = block.file ?? null;
  const permission = file?.permission ?? "";
  const stateKey = file && typeof file.path !== "string" ? file.path.state : null;
  const ctx = { store: context.store, windowId: context.window.id };
  const held = useWindowStateValue(ctx, stateKey);
  const grant = useWindowGrant(ctx, permission);
  const path = file && typeof file.path === "string" ? file.path : typeof held === "string" ? held : null;
  const state = useFileText({ store: context.store, windowId: context.window.id, permission, path, root: grant?.root_path ?? null });
  const html = path === null ? "" : state.text;
  const source = useMemo(() => (html === null ? "" : htmlViewSource(html)), [html]);
  const visible = useVisibleText(html);
  const name = appName(context);
  const host = useRef<HTMLElement | null>(null);
  const capture = path === null ? "[" + name + "]" : "[파일 " + path + "]\n\n" + (visible.text ?? htmlTextOf(html ?? ""));
  useTextCaptureProvider(host, () => ({ text: capture, visual: true }));
  if (!grant) return <FolderGrantPrompt store={context.store} windowId={context.window.id} permission={permission} label={name} />;
  if (path !== null && state.loading) return <div {...attrs} className="qv-html-view"><StatusText>불러오는 중</StatusText></div>;
  if (path !== null && state.error) return <div {...attrs} className="qv-html-view"><ErrorNotice error={state.error} /></div>;
  return (
    <section {...attrs} ref={host} className="qv-html-view" data-qv-capture={capture}>
      <div className="qv-html-content">
        <HtmlFrame source={source} title={name} onMessage={visible.onMessage} />
      </div>
    </section>
  );
}

function HtmlViewBlock(props: KindProps<"html_view">) {
  if ("file" in props.block) return <FileView {...props} />;
  if ("document" in props.block) return <HtmlDocumentView {...props} />;
  return <ValueView {...props} />;
}

export const HTML_VIEW_KIND: BlockKind<"html_view"> = { type: "html_view", component: HtmlViewBlock, label: "HTML", frame: (block) => [...block.querySelectorAll("iframe")] };
