// The page's context-menu host: opens a menu on a right click, a long press or the menu key anywhere on the
// page, shows the menu open now, and reports clipboard failures of the menus' copy and paste.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { CoreError } from "../runtime/errors";
import { ErrorNotice } from "./Controls";
import {
  Menu, closeContextMenu, contextMenuState, installTouchLongPress, isSynthesisedPress, menuHandled, openContextMenu, setClipboardReporter,
  subscribeContextMenu,
} from "./Menu";

let touchHosts = 0;
let removeTouch: (() => void) | null = null;

export function ContextMenuHost({ onError }: { onError?: (error: CoreError) => void }) {
  const state = useSyncExternalStore(subscribeContextMenu, contextMenuState);
  const [clipboardError, setClipboardError] = useState<CoreError | null>(null);
  const report = useRef(onError);
  report.current = onError;
  useEffect(() => {
    setClipboardReporter((error) => {
      if (report.current) report.current(error);
      else setClipboardError(error);
    });
    const onMenu = (e: MouseEvent) => {
      if (e.defaultPrevented || menuHandled(e)) return;
      // a long press on selectable text is left to the text selection
      if (isSynthesisedPress(e) && e.target instanceof Element && getComputedStyle(e.target).userSelect === "text") return;
      openContextMenu(e, []);
    };
    if (touchHosts++ === 0) removeTouch = installTouchLongPress(document);
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
        const target = (e.isTrusted ? document.activeElement : e.target) as Element | null;
        if (!target || target === document.body) return;
        e.preventDefault();
        const r = target.getBoundingClientRect();
        target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left, clientY: r.bottom, detail: -1 }));
      }
    };
    const onBlur = () => closeContextMenu();
    document.addEventListener("contextmenu", onMenu);
    document.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", onBlur);
    return () => {
      document.removeEventListener("contextmenu", onMenu);
      document.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", onBlur);
      if (--touchHosts === 0) {
        removeTouch?.();
        removeTouch = null;
      }
      closeContextMenu();
    };
  }, []);
  return (
    <>
      {state ? <Menu key={state.seq} anchor={state.anchor} anchorPoint={state.point} keyboardRect={state.keyboardRect} items={state.entries} onClose={closeContextMenu} context /> : null}
      {clipboardError && !onError ? (
        <ErrorNotice
          error={clipboardError}
          actions={<button type="button" className="qv-button qv-button-default" onClick={() => setClipboardError(null)}>닫기</button>}
        />
      ) : null}
    </>
  );
}
