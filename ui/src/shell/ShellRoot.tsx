// The page's top component: it wires the shell-wide state (rootState.ts) to the layout of the shell.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { Settings as SettingsIcon } from "lucide-react";
import { Button, EmptyState, ErrorNotice } from "../widgets/Controls";
import { ContextMenuHost } from "../widgets/ContextMenuHost";
import { Menu } from "../widgets/Menu";
import { TooltipGroup } from "../widgets/Tooltip";
import { buildError, toCoreError } from "../runtime/errors";
import { activeDesktopOf, createPageStore, useStoreSelector, type PageStore } from "../runtime/store";
import { createCoreTransport } from "../runtime/transport";
import type { Rect, StateSnapshot } from "../runtime/types";
import { ShellInstallConsentDialog } from "./ConsentDialogs";
import { DesktopArea, SystemWindow } from "./DesktopArea";
import { AppLauncher } from "./Launcher";
import { DefaultAgentQuestion, UpdateDialog } from "./ProcessDialogs";
import {
  useAppOpening,
  useDesktopAreaSize,
  useFirstRunSettings,
  useSettingsWindow,
  useShellCall,
  useShellNotice,
  useShellPopups,
  useShellServices,
  useStoreError,
  useTheme,
  useWindowActions,
} from "./rootState";
import { ShellSettings } from "./Settings";
import { ShellBar } from "./ShellBar";
import { ShellNotice } from "./ShellNotice";
import { Taskbar } from "./Taskbar";
import { serverKey } from "./texts";
import { WallpaperLayer } from "./Wallpaper";
import { activeWorkspaceOf, desktopsOfWorkspace, type SystemWindowControls } from "./windowActions";

const ROOT_FIELDS = (s: StateSnapshot | null) =>
  s ? [s.link, s.update, s.shared.workspaces, s.shared.desktops, s.shared.apps, s.shared.app_versions, s.device.active_workspace_id, s.device.active_desktop_ids, s.embedded_available, s.last_transfer, s.transfer_error, s.theme] : [];

function sameRootFields(a: StateSnapshot | null, b: StateSnapshot | null): boolean {
  if (a === b) return true;
  const x = ROOT_FIELDS(a);
  const y = ROOT_FIELDS(b);
  return x.length === y.length && x.every((v, i) => v === y[i]);
}

/**
 * Over a page whose shell is gone: nothing it shows can be used any more, and the person is told where the
 * desktop is found again.
 */
function EndedLayer() {
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => dialog.current?.focus({ preventScroll: true }), []);
  return (
    // a press beside the alert keeps the focus on it
    <div className="qv-dialog-overlay qv-shell-dialog-layer qv-shell-ended" data-qv-overlay="" onMouseDown={(e) => e.target === e.currentTarget && e.preventDefault()}>
      <div ref={dialog} className="qv-dialog" role="alertdialog" aria-modal="true" aria-labelledby="qv-shell-ended-title" aria-describedby="qv-shell-ended-text" tabIndex={-1}>
        <h2 className="qv-dialog-title" id="qv-shell-ended-title">
          데스크톱이 닫혔습니다
        </h2>
        <p className="qv-dialog-body" id="qv-shell-ended-text">
          이 페이지를 띄운 쉘이 끝났거나 다시 시작되어, 여기서 하는 일이 더는 데스크톱에 닿지 않습니다. 쉘이 새로 알려 주는 주소로 페이지를 다시 여세요.
        </p>
      </div>
    </div>
  );
}

/** True once the shell that served the page is gone. */
function useStoreEnded(store: PageStore): boolean {
  return useSyncExternalStore(store.subscribe, store.isEnded);
}

export function ShellRoot({ store }: { store: PageStore }) {
  const s = useStoreSelector(store, (x) => x, sameRootFields);
  const storeError = useStoreError(store);
  const ended = useStoreEnded(store);
  const rootRef = useRef<HTMLElement>(null);
  const [host, setHost] = useState<HTMLElement | null>(null);
  useEffect(() => setHost(rootRef.current), []);
  // what stays drawn of a gone desktop takes no input, and its shell's dialogs and menus go; so do the menus,
  // lists and viewers its windows had open over the page (they live beside the page's root)
  useEffect(() => {
    if (!ended) return;
    const root = rootRef.current;
    const quiet = () => {
      for (const el of root?.querySelectorAll<HTMLElement>(":scope > .qv-shell-bar, :scope > .qv-desktop-area") ?? []) el.inert = true;
      for (const el of document.body.children) {
        if (!(el instanceof HTMLElement) || el.contains(root)) continue;
        el.inert = true;
        if (el.matches("[data-qv-overlay]")) el.style.display = "none";
      }
    };
    quiet();
    const observer = new MutationObserver(quiet);
    observer.observe(document.body, { childList: true });
    return () => observer.disconnect();
  }, [ended, s]);
  const { notice, setNotice, report } = useShellNotice();
  const shellCall = useShellCall(store, setNotice);
  const popups = useShellPopups();
  const activeWorkspaceId = activeWorkspaceOf(s);
  const activeDesktopId = activeWorkspaceId ? activeDesktopOf(s, activeWorkspaceId) : undefined;
  const { settings, settingsTop, systemControls, openSettings, closeSettings } = useSettingsWindow(store, activeDesktopId, popups.closeMenus);
  const actions = useWindowActions(store, shellCall, systemControls);
  const { area, areaRef, areaReady, onArea } = useDesktopAreaSize();
  const openApp = useAppOpening(store, shellCall, areaRef, areaReady, setNotice);
  useShellServices(store, actions, setNotice);
  useFirstRunSettings(s, openSettings);
  useTheme(s?.theme);
  const [updateRequest, setUpdateRequest] = useState(0);
  const shownUpdates = useMemo(() => new Set<string>(), []);
  const settingsRect = useRef<Rect | null>(null);
  const settingsContent = useRef<HTMLDivElement>(null);
  const launcherButton = useRef<HTMLButtonElement>(null);

  if (!s) {
    // while the first state is on its way the shell is loading; only a failed request (then why) or a core
    // that went away before answering means it cannot be reached
    const loading = !storeError && !ended;
    return (
      <main ref={rootRef} className="app-root" aria-busy={loading || undefined}>
        {loading ? (
          <EmptyState text="불러오는 중" rootProps={{ role: "status" }} />
        ) : (
          <EmptyState text="코어에 연결할 수 없습니다" action={storeError ? <ErrorNotice error={storeError} /> : undefined} />
        )}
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
        ended={ended}
        full={full}
        workspace={workspace}
        desktops={desktops}
        activeDesktopId={activeDesktopId}
        call={shellCall}
        openMenu={popups.openMenu}
        closeLauncher={popups.closeLauncher}
        openSettings={(anchor) => openSettings(anchor, "gear")}
        requestUpdate={() => {
          popups.closeMenus();
          setUpdateRequest((n) => n + 1);
        }}
        deleteWorkspace={deleteWorkspace}
        deleteDesktop={deleteDesktop}
      />
      <DesktopArea
        store={store}
        serverKey={serverKey(s)}
        desktopIds={allDesktops}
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
            launcherOpen={popups.launcher !== null}
            launcherButtonRef={launcherButton}
            toggleLauncher={popups.toggleLauncher}
            openWindowMenu={popups.openTaskbarMenu}
          />
        }
        taskbarMenu={popups.taskbarMenu}
        closeTaskbarMenu={popups.closeTaskbarMenu}
      />
      {host && !ended ? (
        <>
          <DefaultAgentQuestion store={store} host={host} />
          <UpdateDialog store={store} host={host} request={updateRequest} shown={shownUpdates} />
          <ShellInstallConsentDialog store={store} host={host} onError={report} />
        </>
      ) : null}
      {popups.launcher && activeDesktopId && !ended ? (
        <AppLauncher
          store={store}
          anchor={popups.launcher}
          desktopId={activeDesktopId}
          call={shellCall}
          close={(focusAnchor) => {
            popups.closeLauncher();
            if (focusAnchor) popups.launcher?.focus();
          }}
          select={openApp}
        />
      ) : null}
      {popups.menu && !ended ? <Menu anchor={popups.menu.anchor} items={popups.menu.entries} onClose={popups.closeMenu} /> : null}
      {ended ? <EndedLayer /> : null}
      <div className="qv-shell-notice-layer">
        {notice && !ended ? (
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
