// What the page binds to its window and to the shell around it: the shell's shortcuts, the close hand-shake and
// the viewport that never scrolls.
import { saveWindowsThenRun } from "../runtime/closing";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { markKeyboardUse } from "../runtime/focus";
import type { PageStore } from "../runtime/store";
import { listenAsync, shellInterface } from "../runtime/transport";
import { shellShortcutOf, type ShortcutAction } from "./shortcuts";
import type { WindowActions } from "./windowActions";

/** A shell-level dialog or menu is open (outside hidden parts and app windows' own dialogs). */
export function shellDialogOpen(doc: Document = document): boolean {
  for (const el of doc.querySelectorAll("[role='dialog'], [role='menu'], dialog[open]")) {
    if (el.closest("[hidden], [inert], [aria-hidden='true']")) continue;
    if (el.matches(".qv-dialog") && el.closest(".qv-window") && !el.closest(".qv-shell-dialog-layer")) continue;
    if (el.matches(".qv-app-launcher")) return true;
    return true;
  }
  return false;
}

export function bindShellShortcuts(actions: WindowActions, win: Window = window): () => void {
  const run = (action: ShortcutAction) => {
    markKeyboardUse();
    if (shellDialogOpen(win.document)) return;
    switch (action) {
      case "previousDesktop": return void actions.desktop(-1);
      case "nextDesktop": return void actions.desktop(1);
      case "previousWorkspace": return void actions.workspace(-1);
      case "nextWorkspace": return void actions.workspace(1);
      case "previousWindow": return void actions.cycleWindow(-1);
      case "nextWindow": return void actions.cycleWindow(1);
      case "toggleMaximize": return void actions.toggleMaximizeCurrent();
      case "minimize": return void actions.minimizeCurrent();
      case "restoreAll": return void actions.restoreAll();
      case "minimizeAll": return void actions.minimizeAll();
    }
  };
  const onKey = (e: KeyboardEvent) => {
    const action = shellShortcutOf({ code: e.code, ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, meta: e.metaKey });
    if (!action) return;
    e.preventDefault();
    e.stopPropagation();
    if (!e.repeat) run(action);
  };
  win.addEventListener("keydown", onKey, true);
  const shell = shellInterface(win);
  const unlisten = shell
    ? listenAsync(shell, "shell-shortcut", (payload) => {
        const p = (payload ?? {}) as { code?: unknown; shift?: unknown; alt?: unknown };
        const action = shellShortcutOf({ code: String(p.code ?? ""), ctrl: true, alt: p.alt === true, shift: p.shift === true, meta: false });
        if (action) run(action);
      })
    : () => undefined;
  return () => {
    win.removeEventListener("keydown", onKey, true);
    unlisten();
  };
}

export function bindCloseHandshake(store: PageStore, setNotice: (e: CoreError) => void, win: Window = window): () => void {
  const shell = shellInterface(win);
  if (!shell) return () => undefined;
  let unbound = false;
  let closing = false;
  const onRequest = async () => {
    if (closing) return;
    closing = true;
    try {
      const ids = (store.getSnapshot()?.shared.windows ?? []).map((w) => w.id);
      const result = await saveWindowsThenRun(store, ids, () => shell.invoke("shell_finish_close"));
      if (!result.ok) setNotice(buildError("SHELL_PROGRAM_CLOSE_UNSAVED"));
    } catch (e) {
      setNotice(toCoreError(e));
    } finally {
      closing = false;
    }
  };
  let remove: (() => void) | null = null;
  Promise.resolve(shell.listen("shell-close-requested", () => void onRequest()))
    .then((off) => {
      if (unbound) {
        off();
        return;
      }
      remove = off;
      return shell.invoke("shell_close_ready", { ready: true });
    })
    .catch(() => undefined);
  return () => {
    unbound = true;
    remove?.();
    remove = null;
    shell.invoke("shell_close_ready", { ready: false }).catch(() => undefined);
  };
}

export function resetViewportScroll(win: Window = window): () => void {
  const reset = () => {
    const doc = win.document;
    for (const el of [doc.scrollingElement, doc.documentElement, doc.body]) {
      if (el) {
        el.scrollTop = 0;
        el.scrollLeft = 0;
      }
    }
    win.scrollTo(0, 0);
  };
  const onFocusOut = () =>
    win.requestAnimationFrame(() => {
      const a = win.document.activeElement;
      if (!a || a === win.document.body || a === win.document.documentElement) reset();
    });
  const onViewport = () => {
    if (win.visualViewport && win.visualViewport.height >= win.innerHeight - 1) reset();
  };
  win.document.addEventListener("focusout", onFocusOut);
  win.visualViewport?.addEventListener("resize", onViewport);
  return () => {
    win.document.removeEventListener("focusout", onFocusOut);
    win.visualViewport?.removeEventListener("resize", onViewport);
  };
}
