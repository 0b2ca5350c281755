// The sandboxed frame of an HTML view with its message channel and theme follower.
import { useRef, type RefObject } from "react";
import { useFrameThemeFollower, useHtmlFrame, type FrameMessage } from "./frameChannel";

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
  const post = useHtmlFrame(ref, (m) => onMessage?.(m, postRef.current));
  postRef.current = post;
  useFrameThemeFollower(post);
  return <iframe ref={ref} className="qv-html-frame" sandbox="allow-scripts" srcDoc={source} title={title} />;
}

