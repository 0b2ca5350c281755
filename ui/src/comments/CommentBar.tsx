// The small bar below a window with comments: the list button with the open count, and sending the
// unsent comments to the default agent (or choosing one first). Below the window's bottom-right corner, or
// inside the window when that place falls on the taskbar.
import { MessageSquare } from "lucide-react";
import { useLayoutEffect, useState } from "react";
import { Button, cx } from "../widgets/Controls";
import { buildError } from "../runtime/errors";
import { chooseAgent as chooseAgentOnPage, useDefaultMessageApp } from "../runtime/messageApps";
import type { PageStore } from "../runtime/store";
import { focusCommentHome, spacing } from "./layerDom";
import { sendCommentsToAgent, type CommentStore } from "./store";

/**
 * Puts the comment bar below the window's bottom-right corner, or, when that place falls on the taskbar,
 * inside the window in comment mode (reserving room for it) and out of sight otherwise.
 */
export function placeCommentBar(content: HTMLElement | null, bar: HTMLElement, shown: boolean, commentMode: boolean): void {
  const layer = bar.parentElement;
  const win = content?.closest(".qv-window") ?? layer?.parentElement;
  if (!layer || !win) return;
  if (!shown) {
    bar.hidden = true;
    return;
  }
  const gap = spacing(bar, "--qv-space-3");
  const w = win.getBoundingClientRect();
  const b = bar.getBoundingClientRect();
  const place = { left: w.right - b.width, right: w.right, top: w.bottom + gap, bottom: w.bottom + gap + b.height };
  const taskbar = win.closest(".qv-desktop-area")?.querySelector(".qv-taskbar") ?? document.querySelector(".qv-desktop-area .qv-taskbar");
  const t = taskbar?.getBoundingClientRect();
  const onTaskbar = !!t && t.width > 0 && t.height > 0 && place.left < t.right && place.right > t.left && place.top < t.bottom && place.bottom > t.top;
  if (onTaskbar && commentMode) {
    bar.hidden = false;
    bar.classList.add("is-inside");
    layer.style.setProperty("--qv-comment-bar-reserve", Math.round(b.height + 2 * gap) + "px");
  } else {
    bar.hidden = onTaskbar;
    bar.classList.remove("is-inside");
    layer.style.setProperty("--qv-comment-bar-reserve", "0px");
  }
}

function useCommentBarPlacement(content: HTMLElement | null, bar: HTMLElement | null, shown: boolean, commentMode: boolean) {
  useLayoutEffect(() => {
    if (!bar) return;
    const win = content?.closest(".qv-window") ?? bar.parentElement?.parentElement ?? null;
    let frame = 0;
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => placeCommentBar(content, bar, shown, commentMode));
    };
    placeCommentBar(content, bar, shown, commentMode);
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    const mo = new MutationObserver(schedule);
    if (win) {
      ro?.observe(win);
      mo.observe(win, { attributes: true, attributeFilter: ["style"] });
    }
    ro?.observe(bar);
    const taskbar = document.querySelector(".qv-desktop-area .qv-taskbar");
    if (taskbar) ro?.observe(taskbar);
    window.addEventListener("resize", schedule);
    return () => {
      cancelAnimationFrame(frame);
      ro?.disconnect();
      mo.disconnect();
      window.removeEventListener("resize", schedule);
    };
  }, [content, bar, shown, commentMode]);
}

export interface CommentBarProps {
  store: PageStore;
  comments: CommentStore;
  appName: string;
  windowId: string;
  content: HTMLElement | null;
  counters: { open_count: number; unsent_count: number };
  /** Whether the window is shown (not minimised). */
  shown: boolean;
  commentMode: boolean;
  railOpen: boolean;
  toggleRail: () => void;
  report: (e: unknown) => void;
  clearError: () => void;
  chooseAgent?: (button: Element) => void;
}

/**
 * The bar goes once it has nothing left to show (no comment counted nor listed, whichever reading comes last,
 * or comment mode ended): holding the keyboard then, it hands it to the title's comment button instead of
 * dropping it on the page.
 */
function useKeyboardHandedOnWhenGone(bar: HTMLElement | null) {
  useLayoutEffect(() => {
    if (!bar) return;
    return () => {
      if (!bar.contains(document.activeElement)) return;
      const win = bar.closest<HTMLElement>(".qv-window");
      if (!win) return;
      // the bar is still in the page while this runs: the keyboard moves once it has left
      queueMicrotask(() => {
        if (!document.activeElement || document.activeElement === document.body) focusCommentHome(win);
      });
    };
  }, [bar]);
}

export function CommentBar(p: CommentBarProps) {
  const { counters, comments } = p;
  const receiver = useDefaultMessageApp(p.store);
  const [sending, setSending] = useState(false);
  const [justSent, setJustSent] = useState(false);
  const [bar, setBar] = useState<HTMLDivElement | null>(null);
  useCommentBarPlacement(p.content, bar, p.shown, p.commentMode);
  useKeyboardHandedOnWhenGone(bar);
  const send = () => {
    p.clearError();
    setSending(true);
    sendCommentsToAgent(comments, p.appName, p.windowId)
      .then((n) => {
        setJustSent(n > 0);
        void comments.load(-2, true);
      })
      .catch(p.report)
      .finally(() => setSending(false));
  };
  return (
    <div ref={setBar} className="qv-comment-bar" role="toolbar" aria-label="커멘트">
      <Button className="qv-comment-bar-item" label={"커멘트 목록 " + counters.open_count + "개"} pressed={p.railOpen} onClick={p.toggleRail}>
        <MessageSquare size={14} aria-hidden="true" /> {counters.open_count}
      </Button>
      {receiver ? (
        <Button
          className={cx("qv-comment-bar-item", counters.unsent_count > 0 && "is-primary")}
          title={"받는 앱: " + receiver.name}
          disabled={counters.unsent_count === 0 || sending}
          busy={sending}
          onClick={send}
        >
          {sending ? <span className="qv-spinner" aria-hidden="true" /> : null}
          {counters.unsent_count > 0 ? "에이전트에게 보내기 " + counters.unsent_count : justSent ? "✓ 보냈습니다" : "에이전트에게 보내기"}
        </Button>
      ) : (
        <Button
          className="qv-comment-bar-item"
          onClick={(e) => {
            const button = e.currentTarget;
            if (p.chooseAgent) p.chooseAgent(button);
            else if (!chooseAgentOnPage(p.store, button)) p.report(buildError("SHELL_MESSAGE_SEND_NO_RECEIVER"));
          }}
        >
          기본 에이전트 고르기…
        </Button>
      )}
    </div>
  );
}
