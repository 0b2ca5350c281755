// The shell-wide state of the page and what keeps it: the notice, the one call wrapper, the open menus and
// launcher, the settings window, the desktop area's size, opening apps, and the services the root starts.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, useSyncExternalStore } from "react";
import type { MenuEntry } from "../widgets/Menu";
import { placeWebViewForCapture, webViewSurfaceOf } from "../blocks/web/webViewTracker";
import { sendMessageToClient } from "../client";
import { useWindowControl } from "../control/executor";
import { setWebViewCaptureHooks } from "../control/share";
import { saveWindowsThenRun } from "../runtime/closing";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { setAgentChooser, setClientMessageSender } from "../runtime/messageApps";
import { activeDesktopOf, sameList, useStoreSelector, type PageStore } from "../runtime/store";
import type { AppWindow, LooseRequest, LooseResponse, Rect, StateSnapshot } from "../runtime/types";
import type { SettingsWindowState } from "./DesktopArea";
import { minWindowSize, newWindowRect, safeInsets, workArea, type Size } from "./geometry";
import { bindCloseHandshake, bindShellShortcuts } from "./rootBindings";
import { installWindowDropListeners } from "./windowDrop";
import { activeWorkspaceOf, topWindowOf, typedShellCall, WindowActions, type ShellCall, type SystemWindowControls } from "./windowActions";

/** The shell's notice: one error, replaced by the next; `report` turns any failure into it. */
export function useShellNotice() {
  const [notice, setNotice] = useState<CoreError | null>(null);
  const report = useCallback((e: unknown) => setNotice(toCoreError(e)), []);
  return { notice, setNotice, report };
}

/** The error of the store's first state request, while no state has come. */
export function useStoreError(store: PageStore): CoreError | null {
  return useSyncExternalStore(store.subscribe, store.getError);
}

type Unsaved = "SHELL_WINDOW_CLOSE_UNSAVED" | "SHELL_DESKTOP_DELETE_UNSAVED" | "SHELL_WORKSPACE_DELETE_UNSAVED";

/** The windows whose work must be saved before a request closes them, and the error when that fails. */
export function windowsClosedBy(snap: StateSnapshot | null, request: LooseRequest): { ids: string[]; unsaved: Unsaved } | null {
  const windowsOf = (pred: (desktopId: string) => boolean) => (snap?.shared.windows ?? []).filter((w) => pred(w.desktop_id)).map((w) => w.id);
  if (request.op === "window.close") return { ids: [String(request.window_id)], unsaved: "SHELL_WINDOW_CLOSE_UNSAVED" };
  if (request.op === "desktop.delete") return { ids: windowsOf((d) => d === request.desktop_id), unsaved: "SHELL_DESKTOP_DELETE_UNSAVED" };
  if (request.op === "workspace.delete") {
    const desktops = new Set((snap?.shared.desktops ?? []).filter((d) => d.workspace_id === request.workspace_id).map((d) => d.id));
    return { ids: windowsOf((d) => desktops.has(d)), unsaved: "SHELL_WORKSPACE_DELETE_UNSAVED" };
  }
  return null;
}

/** The one way shell controls reach the core: closing requests save their windows' work first, and every
 * failure becomes the notice while the caller gets nothing. */
export function useShellCall(store: PageStore, setNotice: (e: CoreError) => void): ShellCall {
  return useMemo<ShellCall>(
    () =>
      typedShellCall(async (request: LooseRequest): Promise<LooseResponse | undefined> => {
        try {
          const closing = windowsClosedBy(store.getSnapshot(), request);
          if (!closing) return await store.call(request);
          const result = await saveWindowsThenRun(store, closing.ids, () => store.call(request));
          if (result.ok) return result.value;
          setNotice(buildError(closing.unsaved));
          return undefined;
        } catch (e) {
          setNotice(toCoreError(e));
          return undefined;
        }
      }),
    [store, setNotice],
  );
}

export interface AnchoredMenu {
  anchor: Element;
  entries: MenuEntry[];
}

interface Popups {
  menu: AnchoredMenu | null;
  taskbarMenu: AnchoredMenu | null;
  launcher: HTMLElement | null;
}

type PopupAction =
  | { type: "menu"; menu: AnchoredMenu | null }
  | { type: "taskbarMenu"; menu: AnchoredMenu | null }
  | { type: "toggleLauncher"; anchor: HTMLElement }
  | { type: "closeLauncher" }
  | { type: "closeMenus" };

/** The shell menu and the launcher exclude each other; the taskbar's window menu stands on its own. */
export function popupsReducer(state: Popups, action: PopupAction): Popups {
  switch (action.type) {
    case "menu":
      return { ...state, menu: action.menu, launcher: action.menu ? null : state.launcher };
    case "taskbarMenu":
      return { ...state, taskbarMenu: action.menu };
    case "toggleLauncher":
      return { ...state, menu: null, launcher: state.launcher ? null : action.anchor };
    case "closeLauncher":
      return state.launcher ? { ...state, launcher: null } : state;
    case "closeMenus":
      return state.menu || state.launcher ? { ...state, menu: null, launcher: null } : state;
  }
}

export function useShellPopups() {
  const [popups, dispatch] = useReducer(popupsReducer, { menu: null, taskbarMenu: null, launcher: null });
  const controls = useMemo(
    () => ({
      openMenu: (anchor: Element, entries: MenuEntry[]) => dispatch({ type: "menu", menu: { anchor, entries } }),
      closeMenu: () => dispatch({ type: "menu", menu: null }),
      // the taskbar's menu closes before its entry's operation is sent
      openTaskbarMenu: (anchor: Element, entries: MenuEntry[]) =>
        dispatch({
          type: "taskbarMenu",
          menu: { anchor, entries: entries.map((e) => (e.onSelect ? { ...e, onSelect: () => (dispatch({ type: "taskbarMenu", menu: null }), e.onSelect?.()) } : e)) },
        }),
      closeTaskbarMenu: () => dispatch({ type: "taskbarMenu", menu: null }),
      toggleLauncher: (anchor: HTMLElement) => dispatch({ type: "toggleLauncher", anchor }),
      closeLauncher: () => dispatch({ type: "closeLauncher" }),
      closeMenus: () => dispatch({ type: "closeMenus" }),
    }),
    [],
  );
  return { ...popups, ...controls };
}

type SettingsAction =
  | { type: "open"; anchor: Element | null; kind: "gear" | "agent"; z: number }
  | { type: "raise"; z: number }
  | { type: "restack"; z: number }
  | { type: "minimize" }
  | { type: "maximize" }
  | { type: "restore" }
  | { type: "close" };

/** The settings window: opened again it comes to the top with the entry asked for; it follows the desktop's stack. */
export function settingsReducer(state: SettingsWindowState | null, action: SettingsAction): SettingsWindowState | null {
  if (action.type === "open") {
    return state
      ? { ...state, minimized: false, z: action.z, entry: { kind: action.kind, sequence: state.entry.sequence + 1 } }
      : { anchor: action.anchor, entry: { kind: action.kind, sequence: 0 }, minimized: false, maximized: false, z: action.z };
  }
  if (!state) return state;
  switch (action.type) {
    case "raise":
      return { ...state, z: action.z, minimized: false };
    case "restack":
      return { ...state, z: action.z };
    case "minimize":
      return { ...state, minimized: true };
    case "maximize":
      return { ...state, maximized: true };
    case "restore":
      return { ...state, maximized: false };
    case "close":
      return null;
  }
}

const settingsButton = () => document.querySelector<HTMLElement>(".qv-shell-bar [aria-label='설정']");

/** The settings system window over the active desktop's app windows, with the controls its frame and the
 * taskbar use. Opening it closes the shell menu and the launcher. */
export function useSettingsWindow(store: PageStore, activeDesktopId: string | undefined, closeMenus: () => void) {
  const [settings, dispatch] = useReducer(settingsReducer, null);
  const current = useRef(settings);
  current.current = settings;
  const highestZ = useCallback(() => {
    const snap = store.getSnapshot();
    const workspace = activeWorkspaceOf(snap);
    const desktop = workspace ? activeDesktopOf(snap, workspace) : undefined;
    return Math.max(0, ...(snap?.shared.windows ?? []).filter((w) => w.desktop_id === desktop).map((w) => w.z));
  }, [store]);
  const openSettings = useCallback(
    (anchor: Element | null, kind: "gear" | "agent") => {
      closeMenus();
      dispatch({ type: "open", anchor, kind, z: highestZ() + 1 });
    },
    [highestZ, closeMenus],
  );
  const closeSettings = useCallback(() => {
    const anchor = current.current?.anchor;
    (anchor instanceof HTMLElement && anchor.isConnected ? anchor : settingsButton())?.focus();
    dispatch({ type: "close" });
  }, []);
  useEffect(() => setAgentChooser(store, (anchor) => openSettings(anchor, "agent")), [store, openSettings]);
  useEffect(() => dispatch({ type: "restack", z: highestZ() + 1 }), [activeDesktopId, highestZ]);
  const windowsOnDesktop = useStoreSelector(store, (x) => (x?.shared.windows ?? []).filter((w) => w.desktop_id === activeDesktopId), sameList);
  const topApp = topWindowOf(windowsOnDesktop);
  const settingsTop = settings !== null && !settings.minimized && settings.z > (topApp?.z ?? 0);
  const systemControls: SystemWindowControls | null = settings
    ? {
        minimized: settings.minimized,
        maximized: settings.maximized,
        z: settings.z,
        isTop: settingsTop,
        raise: () => dispatch({ type: "raise", z: highestZ() + 1 }),
        minimize: () => dispatch({ type: "minimize" }),
        maximize: () => dispatch({ type: "maximize" }),
        restore: () => dispatch({ type: "restore" }),
      }
    : null;
  return { settings, settingsTop, systemControls, openSettings, closeSettings };
}

/** The window actions of shortcuts and the taskbar, reading the settings window's controls as they are now. */
export function useWindowActions(store: PageStore, shellCall: ShellCall, systemControls: SystemWindowControls | null): WindowActions {
  const system = useRef(systemControls);
  system.current = systemControls;
  return useMemo(() => new WindowActions(store, shellCall, () => system.current), [store, shellCall]);
}

/** The desktop area's size as last measured, and a promise kept once it has a size at all. */
export function useDesktopAreaSize() {
  const [area, setArea] = useState<Size>({ width: 0, height: 0 });
  const areaRef = useRef(area);
  const areaReady = useMemo(() => {
    let resolve: () => void = () => undefined;
    const promise = new Promise<void>((r) => (resolve = r));
    return { promise, resolve };
  }, []);
  const onArea = useCallback(
    (size: Size) => {
      areaRef.current = size;
      setArea((a) => (a.width === size.width && a.height === size.height ? a : size));
      if (size.width > 0 && size.height > 0) areaReady.resolve();
    },
    [areaReady],
  );
  return { area, areaRef, areaReady: areaReady.promise, onArea };
}

function windowSizeOf(snap: StateSnapshot | null, appId: string) {
  const app = snap?.shared.apps.find((a) => a.id === appId);
  return snap?.shared.app_versions.find((v) => v.app_id === appId && v.version === app?.current_version)?.definition?.window_size;
}

/** Settles once the page's snapshot holds the window (or after a few seconds, should it never come). */
function untilSnapshotHas(store: PageStore, windowId: string): Promise<void> {
  return new Promise((resolve) => {
    const has = () => store.getSnapshot()?.shared.windows.some((w) => w.id === windowId) ?? false;
    if (has()) return resolve();
    const stop = store.subscribe(() => {
      if (!has()) return;
      finish();
    });
    const timer = setTimeout(() => finish(), 5000);
    function finish() {
      stop();
      clearTimeout(timer);
      resolve();
    }
  });
}

/** Opening apps: from the launcher and icons on the active desktop, and when the core asks ("app.open_requested")
 * on the named workspace's desktop once the desktop area has a size, raising a window the app already has there. */
export function useAppOpening(store: PageStore, shellCall: ShellCall, areaRef: { readonly current: Size }, areaReady: Promise<void>, setNotice: (e: CoreError) => void) {
  const rectFor = useCallback(
    (desktopId: string, snap: StateSnapshot | null, appId: string): Rect => {
      const count = (snap?.shared.windows ?? []).filter((w) => w.desktop_id === desktopId).length;
      return newWindowRect(workArea(areaRef.current, safeInsets()), count, minWindowSize(), windowSizeOf(snap, appId));
    },
    [areaRef],
  );
  const open = useCallback(
    (desktop: string, snap: StateSnapshot | null, appId: string, openRequest?: string): Promise<string | undefined> => {
      let rect: Rect;
      try {
        rect = rectFor(desktop, snap, appId);
      } catch (e) {
        setNotice(toCoreError(e));
        return Promise.resolve(undefined);
      }
      // The core's request id makes the open one per request, however many pages heard it.
      return shellCall({ op: "window.open", desktop_id: desktop, app_id: appId, rect, ...(openRequest ? { open_request: openRequest } : {}) }).then(
        (reply) => reply?.window.id,
        () => undefined,
      );
    },
    [rectFor, shellCall, setNotice],
  );
  const openApp = useCallback(
    (appId: string) => {
      const snap = store.getSnapshot();
      const ws = activeWorkspaceOf(snap);
      const desktop = ws ? activeDesktopOf(snap, ws) : undefined;
      if (!desktop) return;
      const focused = document.activeElement;
      if (focused instanceof HTMLElement && focused.closest(".qv-desktop-icons")) focused.blur();
      void open(desktop, snap, appId);
    },
    [store, open],
  );
  // Opens the core asked for that are still on their way, by desktop and app: a request for the same app
  // while one is, waits for that window and raises it instead of opening a second.
  const opening = useRef(new Map<string, Promise<void>>());
  useEffect(
    () =>
      store.subscribeEvents((event) => {
        if (event.event !== "app.open_requested") return;
        const appId = String(event.app_id ?? "");
        const workspaceId = typeof event.workspace_id === "string" ? event.workspace_id : undefined;
        const requestId = typeof event.request_id === "string" ? event.request_id : undefined;
        void areaReady.then(async () => {
          const target = () => {
            const snap = store.getSnapshot();
            if (!snap || !snap.shared.apps.some((a) => a.id === appId)) return undefined;
            const ws = workspaceId ?? activeWorkspaceOf(snap);
            const desktop = ws ? activeDesktopOf(snap, ws) : undefined;
            return desktop ? { snap, desktop } : undefined;
          };
          let found = target();
          for (let before = found && opening.current.get(found.desktop + "\n" + appId); before; before = found && opening.current.get(found.desktop + "\n" + appId)) {
            await before;
            found = target();
          }
          if (!found) return;
          const { snap, desktop } = found;
          const existing = topWindowOf(snap.shared.windows.filter((w: AppWindow) => w.desktop_id === desktop && w.app_id === appId).map((w) => ({ ...w, minimized: false })));
          if (existing) {
            void shellCall({ op: "window.raise", window_id: existing.id });
            return;
          }
          const key = desktop + "\n" + appId;
          const done = open(desktop, snap, appId, requestId)
            .then((windowId) => (windowId ? untilSnapshotHas(store, windowId) : undefined))
            .finally(() => {
              if (opening.current.get(key) === done) opening.current.delete(key);
            });
          opening.current.set(key, done);
        });
      }),
    [store, shellCall, areaReady, open],
  );
  return openApp;
}

/** What the root starts for the whole page: agents' window control, file drops on windows, texts handed to
 * apps' code, live web views in captures, the shell's shortcuts and the close hand-shake. */
export function useShellServices(store: PageStore, actions: WindowActions, setNotice: (e: CoreError) => void) {
  useWindowControl(store);
  useEffect(() => installWindowDropListeners(), []);
  useEffect(() => {
    setClientMessageSender(store, (windowId, message) => sendMessageToClient(store, windowId, message) as Promise<{ status: string; reason?: string }>);
    setWebViewCaptureHooks({ placeForCapture: placeWebViewForCapture, surfaceOf: webViewSurfaceOf });
    return () => setClientMessageSender(store, null);
  }, [store]);
  useEffect(() => bindShellShortcuts(actions), [actions]);
  useEffect(() => bindCloseHandshake(store, setNotice), [store, setNotice]);
}

/** A first start without this PC's server and without a link opens the settings, once. */
export function useFirstRunSettings(s: StateSnapshot | null, openSettings: (anchor: Element | null, kind: "gear") => void) {
  const done = useRef(false);
  useEffect(() => {
    if (!s || done.current) return;
    if (s.embedded_available === false && s.link.state === "unlinked") {
      done.current = true;
      openSettings(settingsButton() ?? document.body, "gear");
    }
  }, [s, openSettings]);
}

/** Follows the theme setting: the page's colour scheme (inside the shell the webview does the same). */
export function useTheme(theme: string | undefined) {
  useEffect(() => {
    const root = document.documentElement;
    if (theme === "light" || theme === "dark") root.dataset.qvTheme = theme;
    else delete root.dataset.qvTheme;
  }, [theme]);
}
