// The page's top component: the shell-wide state, the one call wrapper and the layout of the shell.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Settings as SettingsIcon } from "lucide-react";
import { Button, EmptyState, Notice } from "../blocks/controls/Controls";
import { ContextMenuHost } from "../blocks/controls/ContextMenuHost";
import { Menu, type MenuEntry } from "../blocks/controls/Menu";
import { TooltipGroup } from "../blocks/controls/Tooltip";
import { placeWebViewForCapture, webViewSurfaceOf } from "../blocks/web/webViewTracker";
import { sendMessageToClient } from "../client";
import { useWindowControl } from "../control/executor";
import { setWebViewCaptureHooks } from "../control/share";
import { saveWindowsThenRun } from "../runtime/closing";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { markKeyboardUse } from "../runtime/focus";
import { setAgentChooser, setClientMessageSender } from "../runtime/messageApps";
import { activeDesktopOf, createPageStore, sameList, useStoreSelector, type PageStore } from "../runtime/store";
import { createCoreTransport, listenAsync, shellInterface } from "../runtime/transport";
import type { LooseRequest, LooseResponse, Rect, StateSnapshot } from "../runtime/types";
import { ShellInstallConsentDialog } from "./ConsentDialogs";
import { DesktopArea, SystemWindow, type SettingsWindowState } from "./DesktopArea";
import { minWindowSize, newWindowRect, safeInsets, workArea, type Size } from "./geometry";
import { AppLauncher } from "./Launcher";
import { DefaultAgentQuestion, UpdateDialog } from "./ProcessDialogs";
import { ShellSettings } from "./Settings";
import { ShellBar } from "./ShellBar";
import { shellShortcutOf, type ShortcutAction } from "./shortcuts";
import { Taskbar } from "./Taskbar";
import { serverKey } from "./texts";
import { WallpaperLayer } from "./Wallpaper";
import { installWindowDropListeners } from "./windowDrop";
import { activeWorkspaceOf, desktopsOfWorkspace, topWindowOf, typedShellCall, WindowActions, type ShellCall, type SystemWindowControls } from "./windowActions";

const ROOT_FIELDS = (s: StateSnapshot | null) =>
  s ? [s.link, s.update, s.shared.workspaces, s.shared.desktops, s.shared.apps, s.shared.app_versions, s.device.active_workspace_id, s.device.active_desktop_ids, s.embedded_available, s.last_transfer, s.transfer_error, s.theme] : [];

function sameRootFields(a: StateSnapshot | null, b: StateSnapshot | null): boolean {
  if (a === b) return true;
  const x = ROOT_FIELDS(a);
  const y = ROOT_FIELDS(b);
  return x.length === y.length && x.every((v, i) => v === y[i]);
}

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

/** The shell's notice: one error, its id, its details, addresses in its text as links, and "닫기". */
export function ShellNotice({ error, onClose }: { error: CoreError; onClose: () => void }) {
  return (
    <Notice
      role="alert"
      overlay
      errorId={error.id}
      onDismiss={onClose}
      actions={<Button onClick={onClose}>닫기</Button>}
      details={
        error.details.length ? (
          <span className="qv-notice-details">
            {error.details.map((d, i) => (
              <span key={i}>{d}</span>
            ))}
          </span>
        ) : undefined
      }
    >
      {error.message}
    </Notice>
  );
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

/** Follows the theme setting: the page's colour scheme (inside the shell the webview does the same). */
function useTheme(theme: string | undefined) {
  useEffect(() => {
    const root = document.documentElement;
    if (theme === "light" || theme === "dark") root.dataset.qvTheme = theme;
    else delete root.dataset.qvTheme;
  }, [theme]);
}

export function ShellRoot({ store }: { store: PageStore }) {
  const s = useStoreSelector(store, (x) => x, sameRootFields);
  const rootRef = useRef<HTMLElement>(null);
  const [host, setHost] = useState<HTMLElement | null>(null);
  const [menu, setMenu] = useState<{ anchor: Element; entries: MenuEntry[] } | null>(null);
  const [taskbarMenu, setTaskbarMenu] = useState<{ anchor: Element; entries: MenuEntry[] } | null>(null);
  const [launcher, setLauncher] = useState<HTMLElement | null>(null);
  const [settings, setSettings] = useState<SettingsWindowState | null>(null);
  const settingsRect = useRef<Rect | null>(null);
  const settingsContent = useRef<HTMLDivElement>(null);
  const [notice, setNotice] = useState<CoreError | null>(null);
  const [renamingWorkspace, setRenamingWorkspace] = useState<string | null>(null);
  const [renamingDesktop, setRenamingDesktop] = useState<string | null>(null);
  const [updateRequest, setUpdateRequest] = useState(0);
  const shownUpdates = useMemo(() => new Set<string>(), []);
  const [area, setArea] = useState<Size>({ width: 0, height: 0 });
  const areaRef = useRef(area);
  const areaReady = useMemo(() => {
    let resolve: () => void = () => undefined;
    const promise = new Promise<void>((r) => (resolve = r));
    return { promise, resolve };
  }, []);
  const launcherButton = useRef<HTMLButtonElement>(null);
  const firstRun = useRef(false);
  useTheme(s?.theme);

  useEffect(() => setHost(rootRef.current), []);
  const report = useCallback((e: unknown) => setNotice(toCoreError(e)), []);

  const shellCall = useMemo<ShellCall>(
    () => typedShellCall(async (request: LooseRequest): Promise<LooseResponse | undefined> => {
      try {
        const snap = store.getSnapshot();
        const windowsOf = (pred: (desktopId: string) => boolean) => (snap?.shared.windows ?? []).filter((w) => pred(w.desktop_id)).map((w) => w.id);
        let ids: string[] | null = null;
        let unsaved: "SHELL_WINDOW_CLOSE_UNSAVED" | "SHELL_DESKTOP_DELETE_UNSAVED" | "SHELL_WORKSPACE_DELETE_UNSAVED" | null = null;
        if (request.op === "window.close") {
          ids = [String(request.window_id)];
          unsaved = "SHELL_WINDOW_CLOSE_UNSAVED";
        } else if (request.op === "desktop.delete") {
          ids = windowsOf((d) => d === request.desktop_id);
          unsaved = "SHELL_DESKTOP_DELETE_UNSAVED";
        } else if (request.op === "workspace.delete") {
          const desktops = new Set((snap?.shared.desktops ?? []).filter((d) => d.workspace_id === request.workspace_id).map((d) => d.id));
          ids = windowsOf((d) => desktops.has(d));
          unsaved = "SHELL_WORKSPACE_DELETE_UNSAVED";
        }
        if (ids && unsaved) {
          const result = await saveWindowsThenRun(store, ids, () => store.call(request));
          if (!result.ok) {
            setNotice(buildError(unsaved));
            return undefined;
          }
          return result.value;
        }
        return await store.call(request);
      } catch (e) {
        setNotice(toCoreError(e));
        return undefined;
      }
    }),
    [store],
  );

  const activeWorkspaceId = activeWorkspaceOf(s);
  const activeDesktopId = activeWorkspaceId ? activeDesktopOf(s, activeWorkspaceId) : undefined;

  const getNewWindowRect = useCallback(
    (desktopId: string, snap: StateSnapshot | null, size?: { width?: number; height?: number } | null) => {
      const count = (snap?.shared.windows ?? []).filter((w) => w.desktop_id === desktopId).length;
      return newWindowRect(workArea(areaRef.current, safeInsets()), count, minWindowSize(), size);
    },
    [],
  );
  const windowSizeOf = (snap: StateSnapshot | null, appId: string) => {
    const app = snap?.shared.apps.find((a) => a.id === appId);
    return snap?.shared.app_versions.find((v) => v.app_id === appId && v.version === app?.current_version)?.definition?.window_size;
  };
  const openApp = useCallback(
    (appId: string) => {
      const snap = store.getSnapshot();
      const ws = activeWorkspaceOf(snap);
      const desktop = ws ? activeDesktopOf(snap, ws) : undefined;
      if (!desktop) return;
      const focused = document.activeElement;
      if (focused instanceof HTMLElement && focused.closest(".qv-desktop-icons")) focused.blur();
      let rect: Rect;
      try {
        rect = getNewWindowRect(desktop, snap, windowSizeOf(snap, appId));
      } catch (e) {
        setNotice(toCoreError(e));
        return;
      }
      void shellCall({ op: "window.open", desktop_id: desktop, app_id: appId, rect });
    },
    [store, shellCall, getNewWindowRect],
  );

  // the settings window
  const highestZ = useCallback(() => {
    const snap = store.getSnapshot();
    const d = activeWorkspaceOf(snap) ? activeDesktopOf(snap, activeWorkspaceOf(snap)!) : undefined;
    return Math.max(0, ...(snap?.shared.windows ?? []).filter((w) => w.desktop_id === d).map((w) => w.z));
  }, [store]);
  const openSettings = useCallback(
    (anchor: Element | null, kind: "gear" | "agent") => {
      setMenu(null);
      setLauncher(null);
      const z = highestZ() + 1;
      setSettings((cur) =>
        cur
          ? { ...cur, minimized: false, z, entry: { kind, sequence: cur.entry.sequence + 1 } }
          : { anchor, entry: { kind, sequence: 0 }, minimized: false, maximized: false, z },
      );
    },
    [highestZ],
  );
  useEffect(() => setAgentChooser(store, (anchor) => openSettings(anchor, "agent")), [store, openSettings]);
  const closeSettings = useCallback(() => {
    setSettings((cur) => {
      const target = cur?.anchor instanceof HTMLElement && cur.anchor.isConnected ? cur.anchor : document.querySelector<HTMLElement>(".qv-shell-bar [aria-label='설정']");
      target?.focus();
      return null;
    });
  }, []);
  const windowsOnDesktop = useStoreSelector(store, (x) => (x?.shared.windows ?? []).filter((w) => w.desktop_id === activeDesktopId), sameList);
  const topApp = topWindowOf(windowsOnDesktop);
  const settingsTop = settings !== null && !settings.minimized && settings.z > (topApp?.z ?? 0);
  useEffect(() => {
    setSettings((cur) => (cur ? { ...cur, z: highestZ() + 1 } : cur));
  }, [activeDesktopId, highestZ]);
  const systemControls: SystemWindowControls | null = settings
    ? {
        minimized: settings.minimized,
        maximized: settings.maximized,
        z: settings.z,
        isTop: settingsTop,
        raise: () => setSettings((c) => (c ? { ...c, z: highestZ() + 1, minimized: false } : c)),
        minimize: () => setSettings((c) => (c ? { ...c, minimized: true } : c)),
        maximize: () => setSettings((c) => (c ? { ...c, maximized: true } : c)),
        restore: () => setSettings((c) => (c ? { ...c, maximized: false } : c)),
      }
    : null;
  const systemRef = useRef(systemControls);
  systemRef.current = systemControls;
  const actions = useMemo(() => new WindowActions(store, shellCall, () => systemRef.current), [store, shellCall]);

  useWindowControl(store);
  useEffect(() => installWindowDropListeners(), []);
  // Texts handed to an app reach its client code; captures show hosted web views live at their place.
  useEffect(() => {
    setClientMessageSender(store, (windowId, message) => sendMessageToClient(store, windowId, message) as Promise<{ status: string; reason?: string }>);
    setWebViewCaptureHooks({ placeForCapture: placeWebViewForCapture, surfaceOf: webViewSurfaceOf });
    return () => setClientMessageSender(store, null);
  }, [store]);
  useEffect(() => bindShellShortcuts(actions), [actions]);
  useEffect(() => bindCloseHandshake(store, setNotice), [store]);
  useEffect(
    () =>
      store.subscribeEvents((event) => {
        if (event.event !== "app.open_requested") return;
        void areaReady.promise.then(() => {
          const snap = store.getSnapshot();
          const appId = String(event.app_id ?? "");
          if (!snap || !snap.shared.apps.some((a) => a.id === appId)) return;
          const ws = typeof event.workspace_id === "string" ? event.workspace_id : activeWorkspaceOf(snap);
          const desktop = ws ? activeDesktopOf(snap, ws) : undefined;
          if (!desktop) return;
          const existing = topWindowOf(snap.shared.windows.filter((w) => w.desktop_id === desktop && w.app_id === appId).map((w) => ({ ...w, minimized: false })));
          if (existing) {
            void shellCall({ op: "window.raise", window_id: existing.id });
            return;
          }
          try {
            void shellCall({ op: "window.open", desktop_id: desktop, app_id: appId, rect: getNewWindowRect(desktop, snap, windowSizeOf(snap, appId)) });
          } catch (e) {
            setNotice(toCoreError(e));
          }
        });
      }),
    [store, shellCall, areaReady, getNewWindowRect],
  );
  // first run without an embedded server and without a link opens the settings
  useEffect(() => {
    if (!s || firstRun.current) return;
    if (s.embedded_available === false && s.link.state === "unlinked") {
      firstRun.current = true;
      openSettings(document.querySelector(".qv-shell-bar [aria-label='설정']") ?? document.body, "gear");
    }
  }, [s, openSettings]);

  const onArea = useCallback(
    (size: Size) => {
      areaRef.current = size;
      setArea((a) => (a.width === size.width && a.height === size.height ? a : size));
      if (size.width > 0 && size.height > 0) areaReady.resolve();
    },
    [areaReady],
  );

  if (!s) {
    return (
      <main ref={rootRef} className="app-root">
        <EmptyState text="코어에 연결할 수 없습니다" />
      </main>
    );
  }
  const workspace = s.shared.workspaces.find((w) => w.id === activeWorkspaceId);
  const desktops = workspace ? desktopsOfWorkspace(s, workspace.id) : [];
  const full = workspace !== undefined && activeDesktopId !== undefined;
  const allDesktops = [...s.shared.desktops].sort((a, b) => a.position - b.position).map((d) => d.id);
  const deleteWorkspace = (id: string) => void shellCall({ op: "workspace.delete", workspace_id: id });
  const deleteDesktop = (id: string) => void shellCall({ op: "desktop.delete", desktop_id: id });
  const emptyState =
    s.link.state === "connected" ? (
      <EmptyState text="작업 없음" action={<Button onClick={() => void shellCall({ op: "workspace.create", name: "작업 1" })}>작업 만들기</Button>} />
    ) : (
      <EmptyState text="서버에 연결하는 중" />
    );
  const settingsWindow =
    settings && systemControls ? (
      <SystemWindow
        area={area}
        state={settings}
        title="설정"
        icon={<SettingsIcon size={16} />}
        remembered={settingsRect}
        isTop={settingsTop}
        controls={{ ...systemControls, close: closeSettings }}
        contentRef={settingsContent}
        onError={(e) => setNotice(buildError("SHELL_WINDOW_GEOMETRY_TOKEN_INVALID") ?? toCoreError(e))}
      >
        <ShellSettings store={store} entry={settings.entry} call={shellCall} contentRef={settingsContent} />
      </SystemWindow>
    ) : null;
  return (
    <main ref={rootRef} className="app-root">
      {full && activeDesktopId ? <WallpaperLayer store={store} desktopId={activeDesktopId} onError={report} /> : null}
      <ContextMenuHost onError={report} />
      <ShellBar
        snapshot={s}
        full={full}
        workspace={workspace}
        desktops={desktops}
        activeDesktopId={activeDesktopId}
        call={shellCall}
        openMenu={(anchor, entries) => {
          setLauncher(null);
          setMenu({ anchor, entries });
        }}
        closeLauncher={() => setLauncher(null)}
        openSettings={(anchor) => openSettings(anchor, "gear")}
        requestUpdate={() => {
          setLauncher(null);
          setMenu(null);
          setUpdateRequest((n) => n + 1);
        }}
        renamingWorkspace={renamingWorkspace}
        setRenamingWorkspace={setRenamingWorkspace}
        renamingDesktop={renamingDesktop}
        setRenamingDesktop={setRenamingDesktop}
        deleteWorkspace={deleteWorkspace}
        deleteDesktop={deleteDesktop}
      />
      <DesktopArea
        store={store}
        serverKey={serverKey(s)}
        desktopIds={full ? allDesktops : []}
        activeDesktopId={full ? activeDesktopId : undefined}
        call={shellCall}
        onArea={onArea}
        area={area}
        settingsWindow={settingsWindow}
        settingsOnTop={settingsTop}
        emptyState={emptyState}
        openApp={openApp}
        taskbar={
          <Taskbar
            store={store}
            activeDesktopId={full ? activeDesktopId : undefined}
            desktopCount={desktops.length}
            actions={actions}
            call={shellCall}
            system={systemControls ? { ...systemControls, close: closeSettings } as SystemWindowControls : null}
            launcherOpen={launcher !== null}
            launcherButtonRef={launcherButton}
            toggleLauncher={(anchor) => {
              setMenu(null);
              setLauncher((cur) => (cur ? null : anchor));
            }}
            openWindowMenu={(anchor, entries) =>
              // the menu closes before its entry's operation is sent
              setTaskbarMenu({ anchor, entries: entries.map((e) => (e.onSelect ? { ...e, onSelect: () => (setTaskbarMenu(null), e.onSelect?.()) } : e)) })
            }
          />
        }
        taskbarMenu={taskbarMenu}
        closeTaskbarMenu={() => setTaskbarMenu(null)}
      />
      {host ? (
        <>
          <DefaultAgentQuestion store={store} host={host} />
          <UpdateDialog store={store} host={host} request={updateRequest} shown={shownUpdates} />
          <ShellInstallConsentDialog store={store} host={host} onError={report} />
        </>
      ) : null}
      {launcher && activeDesktopId ? (
        <AppLauncher
          store={store}
          anchor={launcher}
          desktopId={activeDesktopId}
          call={shellCall}
          close={(focusAnchor) => {
            setLauncher(null);
            if (focusAnchor) launcher.focus();
          }}
          select={openApp}
        />
      ) : null}
      {menu ? <Menu anchor={menu.anchor} items={menu.entries} onClose={() => setMenu(null)} /> : null}
      <div className="qv-shell-notice-layer">
        {notice ? (
          <ShellNotice error={notice} onClose={() => setNotice(null)} />
        ) : null}
      </div>
    </main>
  );
}

export function ShellMount() {
  const [store, setStore] = useState<PageStore | null | undefined>(undefined);
  useEffect(() => {
    const transport = createCoreTransport();
    if (!transport) {
      setStore(null);
      return;
    }
    const created = createPageStore(transport);
    setStore(created);
    return () => created.dispose();
  }, []);
  if (store === undefined) return <main className="app-root" />;
  if (store === null) {
    return (
      <main className="app-root">
        <EmptyState text="코어에 연결할 수 없습니다" />
      </main>
    );
  }
  return (
    <TooltipGroup>
      <ShellRoot store={store} />
    </TooltipGroup>
  );
}
