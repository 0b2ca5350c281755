// The desktop area: one canvas per desktop with its windows, the settings window and the taskbar.
import { useCallback, useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { Settings as SettingsIcon, Share2 } from "lucide-react";
import { AppContent } from "../blocks/AppContent";
import { clientFileDropReady, createClientRuntime, dropFilesOnClient, type FileDropSpec } from "../client";
import { CommentLayer, CommentTitleButton } from "../comments/CommentLayer";
import { forgetWindowTextView, useControlledWindow } from "../control/executor";
import { useShareViewPublisher } from "../control/share";
import { commentModeOf, useCommentMode } from "../runtime/commentMode";
import { focusElement } from "../runtime/focus";
import { IconButton } from "../widgets/Controls";
import { Menu, type MenuEntry } from "../widgets/Menu";
import { sameList, useStoreSelector, type PageStore } from "../runtime/store";
import { buildError } from "../runtime/errors";
import { isUnderWindowControl } from "../runtime/windowControl";
import type { AppDefinition, AppWindow, Rect, StateSnapshot } from "../runtime/types";
import { AppIcon } from "./AppIcon";
import { clampToWorkArea, minWindowSize, newWindowRect, safeInsets, workArea, type Size } from "./geometry";
import { InstallConsentDialog } from "./ConsentDialogs";
import { ProcessPermissionDialog } from "./ProcessDialogs";
import { FolderDialog } from "./FolderDialog";
import { DesktopIcons } from "./Launcher";
import { topWindowOf, type ShellCall } from "./windowActions";
import { WindowFrame, windowMenuEntries } from "./WindowFrame";
import { droppedItemsOf, registerWindowDropTarget } from "./windowDrop";

export interface SettingsWindowState {
  anchor: Element | null;
  entry: { kind: "gear" | "agent"; sequence: number };
  minimized: boolean;
  maximized: boolean;
  z: number;
}

export function containsAgentChat(block: unknown): boolean {
  if (!block || typeof block !== "object") return false;
  const b = block as Record<string, unknown>;
  switch (b.type) {
    case "chat":
      return b.client === undefined;
    case "split":
    case "stack":
      return Array.isArray(b.children) && b.children.some(containsAgentChat);
    case "tabs":
      return Array.isArray(b.tabs) && b.tabs.some((t) => containsAgentChat((t as Record<string, unknown>)?.child));
    case "toolbar":
      return [...(Array.isArray(b.start) ? b.start : []), ...(Array.isArray(b.end) ? b.end : [])].some(containsAgentChat);
    case "section":
      return containsAgentChat(b.child);
    default:
      return false;
  }
}

export function definitionOf(s: StateSnapshot | null, appId: string, version: number): AppDefinition | undefined {
  return s?.shared.app_versions.find((v) => v.app_id === appId && v.version === version)?.definition;
}

export function windowTitleOf(s: StateSnapshot | null, w: AppWindow): string {
  const def = definitionOf(s, w.app_id, w.app_version);
  return def?.name ?? s?.shared.apps.find((a) => a.id === w.app_id)?.name ?? w.app_id;
}

interface AppWindowViewProps {
  store: PageStore;
  window: AppWindow;
  area: Size;
  isTop: boolean;
  call: ShellCall;
  sharing: boolean;
}

function AppWindowView({ store, window: w, area, isTop, call, sharing }: AppWindowViewProps) {
  const view = useStoreSelector(
    store,
    (s) => {
      // a window whose app this device no longer has shows why in its content, not the app
      const def = s?.shared.apps.some((a) => a.id === w.app_id) ? definitionOf(s, w.app_id, w.app_version) : undefined;
      const hasSettings = !!def && (def.settings !== undefined || (def.storage?.entries ?? []).some((e) => e.presentation === "settings"));
      return [
        windowTitleOf(s, w),
        def?.file_drop ?? null,
        !def || !containsAgentChat(def.ui),
        hasSettings,
        def?.settings?.available === undefined || def.settings.available === true,
        def,
        s?.shared.app_comments != null,
      ] as const;
    },
    (a, b) => sameList(a, b),
  );
  const [appName, fileDrop, shareable, hasSettings, availableAtFirst, definition, comments] = view;
  // what the content reports of the app's window_title and settings.available
  const [header, setHeader] = useState<{ title: string; meta: string | undefined } | null>(null);
  const reportHeader = useCallback((title: string, meta: string | undefined) => setHeader((h) => (h && h.title === title && h.meta === meta ? h : { title, meta })), []);
  const [settingsAvailable, setSettingsAvailable] = useState(availableAtFirst);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const settingsButton = useRef<HTMLButtonElement>(null);
  // closing the settings hands focus back to their button once it is drawn again
  const toggleSettings = (open: boolean) => {
    setSettingsOpen(open);
    if (!open)
      requestAnimationFrame(() => {
        if (settingsButton.current?.isConnected) focusElement(settingsButton.current);
      });
  };
  const [settingsProblem, setSettingsProblem] = useState<string | null>(null);
  // where a new window of an app opened from this window's content would go on this desktop
  const placeRef = useRef({ area, desktop: w.desktop_id });
  placeRef.current = { area, desktop: w.desktop_id };
  const proposeRect = useCallback(
    (appId: string): Rect | null => {
      const snap = store.getSnapshot();
      const app = snap?.shared.apps.find((a) => a.id === appId);
      const size = snap?.shared.app_versions.find((v) => v.app_id === appId && v.version === app?.current_version)?.definition?.window_size;
      const count = (snap?.shared.windows ?? []).filter((x) => x.desktop_id === placeRef.current.desktop).length;
      try {
        return newWindowRect(workArea(placeRef.current.area, safeInsets()), count, minWindowSize(), size);
      } catch {
        return null;
      }
    },
    [store],
  );
  const frameRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  useEffect(() => setHost(frameRef.current), []);
  const id = w.id;
  const actions = {
    raise: () => void call({ op: "window.raise", window_id: id }),
    minimize: () => void call({ op: "window.minimize", window_id: id }),
    maximize: () => void call({ op: "window.maximize", window_id: id }),
    restore: () => void call({ op: "window.restore", window_id: id }),
    close: () => void call({ op: "window.close", window_id: id }),
  };
  const showSettings = hasSettings && settingsAvailable;
  const reportAvailable = useCallback((available: boolean) => {
    setSettingsAvailable(available);
    if (available) return;
    setSettingsOpen(false);
    setSettingsProblem(null);
  }, []);
  // without settings (a new version dropped them) nothing of them stays open or reported
  useEffect(() => {
    if (showSettings) return;
    setSettingsOpen(false);
    setSettingsProblem(null);
  }, [showSettings]);
  const shared = sharing && !(showSettings && settingsOpen);
  useShareViewPublisher({ windowId: id, root: contentRef, enabled: shared, store });
  useControlledWindow({ windowId: id, root: contentRef, enabled: shared, store });
  useEffect(() => () => forgetWindowTextView(store, id), [store, id]);
  // files dragged onto the window go to the app's client code while it declares a drop
  const [dropHover, setDropHover] = useState(false);
  const droppable = fileDrop !== null && !w.minimized && !(showSettings && settingsOpen);
  useEffect(() => {
    const content = contentRef.current;
    if (!droppable || !content) return;
    const spec = fileDrop as FileDropSpec;
    const off = registerWindowDropTarget(content, {
      canDrop: () => clientFileDropReady(store, id),
      hover: setDropHover,
      drop: (data) => {
        const dropped = droppedItemsOf(data);
        void call({ op: "window.raise", window_id: id });
        dropFilesOnClient(store, id, spec, dropped);
      },
    });
    return () => {
      off();
      setDropHover(false);
    };
  }, [droppable, fileDrop, store, id, call]);
  const commenting = useCommentMode(store, id);
  const extra: MenuEntry[] = [];
  if (comments) extra.push({ id: "comment", label: "커멘트", checked: commenting, onSelect: () => commentModeOf(store, id).set(!commenting) });
  if (shareable) extra.push({ id: "share", label: "같이 보기", checked: sharing, onSelect: () => void call({ op: "share.set", window_id: id, on: !sharing }) });
  if (showSettings) extra.push({ id: "settings", label: "앱 설정", checked: settingsOpen, onSelect: () => toggleSettings(!settingsOpen) });
  if (extra.length) extra.push({ id: "title-actions-separator", type: "separator" });
  return (
    <WindowFrame
      area={area}
      rect={w.rect}
      maximized={w.maximized === true}
      minimized={w.minimized === true}
      z={w.z}
      isTop={isTop}
      title={header?.title ?? appName}
      titleMeta={header?.meta}
      icon={<AppIcon store={store} appId={w.app_id} appVersion={w.app_version} name={appName} size="chrome" placeholder="skeleton" />}
      titleActions={
        <>
          <CommentTitleButton store={store} window={w} />
          {shareable ? (
            <IconButton aria-label={sharing ? "같이 보기 끄기" : "같이 보기"} tone="share" pressed={sharing} onClick={() => void call({ op: "share.set", window_id: id, on: !sharing })}>
              <Share2 size={14} />
            </IconButton>
          ) : null}
          {showSettings ? (
            <IconButton ref={settingsButton} aria-label={settingsProblem ? "앱 설정: " + settingsProblem : "앱 설정"} pressed={settingsOpen} onClick={() => toggleSettings(!settingsOpen)}>
              <SettingsIcon size={14} />
            </IconButton>
          ) : null}
        </>
      }
      menuEntries={[...extra, ...windowMenuEntries(w, actions)]}
      {...actions}
      commitRect={async (rect: Rect) => (await call({ op: "window.set_rect", window_id: id, rect })) !== undefined}
      frameRef={frameRef}
      contentRef={contentRef}
      pointerGuard={(trusted) => trusted || !isUnderWindowControl(id)}
      sharing={sharing}
      commenting={commenting}
      windowId={id}
      appId={w.app_id}
      overlays={
        host ? (
          <>
            <ProcessPermissionDialog store={store} windowId={id} host={host} />
            <InstallConsentDialog store={store} windowId={id} host={host} />
            <FolderDialog store={store} windowId={id} host={host} />
          </>
        ) : null
      }
      outerOverlays={host?.parentElement ? <CommentLayer store={store} window={w} appName={appName} definition={definition} host={host.parentElement} content={host.querySelector<HTMLElement>(".qv-window-content")} /> : null}
    >
      {dropHover ? <div className="qv-window-file-drop" aria-hidden="true" /> : null}
      <AppContent window={w} definition={definition} appName={appName} store={store} settingsOpen={showSettings && settingsOpen} onSettingsClose={() => toggleSettings(false)} onSettingsProblem={setSettingsProblem} onWindowHeader={reportHeader} onSettingsAvailable={reportAvailable} newWindowRect={proposeRect} clientFactory={createClientRuntime} />
    </WindowFrame>
  );
}

export interface SystemWindowProps {
  area: Size;
  state: SettingsWindowState;
  title: string;
  icon: ReactNode;
  remembered: RefObject<Rect | null>;
  isTop: boolean;
  controls: { raise(): void; minimize(): void; maximize(): void; restore(): void; close(): void };
  contentRef?: RefObject<HTMLDivElement | null>;
  children: ReactNode;
  onError: (e: unknown) => void;
}

export function SystemWindow(p: SystemWindowProps) {
  const [rect, setRect] = useState<Rect | null>(p.remembered.current);
  // the placement runs when the area or the rectangle changes, not on every render of the root: a notice it
  // shows re-renders the root, which must not place (and fail) again
  const latest = useRef(p);
  latest.current = p;
  const { width: areaWidth, height: areaHeight } = p.area;
  useEffect(() => {
    if (rect || areaWidth <= 0 || areaHeight <= 0) return;
    const cur = latest.current;
    const min = minWindowSize();
    if (!Number.isFinite(min.width) || !Number.isFinite(min.height)) {
      // a window that cannot be placed is not opened: no taskbar entry stays for a window never drawn
      cur.onError(buildError("SHELL_WINDOW_GEOMETRY_TOKEN_INVALID"));
      cur.controls.close();
      return;
    }
    const work = workArea({ width: areaWidth, height: areaHeight }, safeInsets());
    const width = min.width * 1.5;
    const height = min.height * 3;
    const placed = clampToWorkArea({ x: work.x + (work.width - width) / 2, y: work.y + (work.height - height) / 2, width, height }, work);
    cur.remembered.current = placed;
    setRect(placed);
  }, [rect, areaWidth, areaHeight]);
  if (!rect) return null;
  return (
    <WindowFrame
      area={p.area}
      rect={rect}
      maximized={p.state.maximized}
      minimized={p.state.minimized}
      z={p.state.z}
      isTop={p.isTop}
      title={p.title}
      icon={p.icon}
      menuEntries={windowMenuEntries(p.state, p.controls)}
      {...p.controls}
      commitRect={async (r) => {
        p.remembered.current = r;
        setRect(r);
        return true;
      }}
      contentRef={p.contentRef}
      windowId="system-settings"
    >
      {p.children}
    </WindowFrame>
  );
}

interface DesktopCanvasProps {
  store: PageStore;
  desktopId: string;
  visible: boolean;
  area: Size;
  call: ShellCall;
  settingsOnTop: boolean;
  openApp: (appId: string) => void;
}

function DesktopCanvas({ store, desktopId, visible, area, call, settingsOnTop, openApp }: DesktopCanvasProps) {
  const windows = useStoreSelector(store, (s) => (s?.shared.windows ?? []).filter((w) => w.desktop_id === desktopId), sameList);
  const sharing = useStoreSelector(store, (s) => s?.sharing ?? [], sameList);
  const top = settingsOnTop && visible ? undefined : topWindowOf(windows);
  return (
    <section className="qv-desktop-canvas" hidden={!visible} aria-hidden={!visible || undefined} data-desktop-id={desktopId}>
      {visible ? <DesktopIcons store={store} desktopId={desktopId} area={area} call={call} openApp={openApp} /> : null}
      {windows.map((w) => (
        <AppWindowView
          key={w.id + ":" + w.app_version}
          store={store}
          window={w}
          area={area}
          isTop={top?.id === w.id}
          call={call}
          sharing={sharing.includes(w.id)}
        />
      ))}
    </section>
  );
}

export interface DesktopAreaProps {
  store: PageStore;
  serverKey: string;
  desktopIds: string[];
  activeDesktopId: string | undefined;
  call: ShellCall;
  onArea: (size: Size) => void;
  area: Size;
  settingsWindow: ReactNode;
  settingsOnTop: boolean;
  emptyState: ReactNode;
  taskbar: ReactNode;
  taskbarMenu: { anchor: Element; entries: MenuEntry[] } | null;
  closeTaskbarMenu: () => void;
  openApp: (appId: string) => void;
}

export function DesktopArea(p: DesktopAreaProps) {
  const ref = useRef<HTMLElement>(null);
  const onArea = useRef(p.onArea);
  onArea.current = p.onArea;
  useEffect(() => {
    const el = ref.current!;
    const report = () => {
      const style = getComputedStyle(el);
      const w = el.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
      const h = el.clientHeight - parseFloat(style.paddingTop || "0") - parseFloat(style.paddingBottom || "0");
      onArea.current({ width: w, height: h });
    };
    report();
    const ro = new ResizeObserver(report);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  return (
    <main ref={ref} className="qv-desktop-area">
      {p.settingsWindow}
      <div key={p.serverKey} className="qv-desktop-canvases">
        {p.desktopIds.map((id) => (
          <DesktopCanvas
            key={id}
            store={p.store}
            desktopId={id}
            visible={id === p.activeDesktopId}
            area={p.area}
            call={p.call}
            settingsOnTop={p.settingsOnTop}
            openApp={p.openApp}
          />
        ))}
        {p.activeDesktopId === undefined ? <section className="qv-desktop-canvas">{p.emptyState}</section> : null}
      </div>
      {p.taskbar}
      {p.taskbarMenu ? <Menu anchor={p.taskbarMenu.anchor} items={p.taskbarMenu.entries} onClose={p.closeTaskbarMenu} /> : null}
    </main>
  );
}
