// The sandboxed frame of an HTML view with its message channel and theme follower.
import { useEffect, useRef, type RefObject } from "react";
import { useFramePointExecutor, useFrameThemeFollower, useHtmlFrame, type FrameMessage } from "./frameChannel";

/** The frame of an HTML view; frames of values and files stay read-only. */
export function HtmlFrame({
  source,
  title,
  onMessage,
  frameRef,
}: {
  source: string;
  title: string;
  onMessage?: (message: FrameMessage, post: (m: FrameMessage) => void) => void;
  frameRef?: RefObject<HTMLIFrameElement | null>;
}) {
  const own = useRef<HTMLIFrameElement | null>(null);
  const ref = frameRef ?? own;
  const postRef = useRef<(m: FrameMessage) => void>(() => undefined);
  const pointDone = useRef<(requestId: string) => void>(() => undefined);
  const post = useHtmlFrame(ref, (m) => {
    // a mark for whoever waits for the bridge (tests, window control): set once the frame announced itself
    if (m.type === "qv-html-ready") ref.current?.setAttribute("data-qv-frame-ready", "");
    if (m.type === "qv-html-point-done") pointDone.current(m.requestId as string);
    onMessage?.(m, postRef.current);
  });
  postRef.current = post;
  useEffect(() => ref.current?.removeAttribute("data-qv-frame-ready"), [source, ref]);
  useFrameThemeFollower(post);
  pointDone.current = useFramePointExecutor(ref, source || null, post);
  return <iframe ref={ref} className="qv-html-frame" sandbox="allow-scripts" srcDoc={source} title={title} />;
}

