// The bar at the bottom of the desktop area: desktop switching, the launcher button and one button per window.
import { useEffect, useRef, type RefObject } from "react";
import { ChevronLeft, ChevronRight, LayoutGrid, PanelBottomClose, PanelTopOpen, Settings as SettingsIcon } from "lucide-react";
import { IconButton } from "../widgets/Controls";
import { CountBadge } from "../blocks/views/DataView";
import { markMenuOpened, type MenuEntry } from "../widgets/Menu";
import { sameList, useStoreSelector, type PageStore } from "../runtime/store";
import type { AppWindow } from "../runtime/types";
import { AppIcon } from "./AppIcon";
import { windowTitleOf } from "./DesktopArea";
import { topWindowOf, type ShellCall, type SystemWindowControls, type WindowActions } from "./windowActions";
import { windowMenuEntries } from "./WindowFrame";

const NO_BADGES: Record<string, number> = {};

export interface TaskbarProps {
  store: PageStore;
  activeDesktopId: string | undefined;
  desktopCount: number;
  actions: WindowActions;
  call: ShellCall;
  system: SystemWindowControls | null;
  launcherOpen: boolean;
  launcherButtonRef: RefObject<HTMLButtonElement | null>;
  toggleLauncher: (anchor: HTMLButtonElement) => void;
  openWindowMenu: (anchor: Element, entries: MenuEntry[]) => void;
}

function WindowButton(p: {
  title: string;
  id: string;
  minimized: boolean;
  isTop: boolean;
  icon: React.ReactNode;
  onClick: () => void;
  onMenu: (anchor: Element) => void;
}) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (p.isTop && !p.minimized) ref.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [p.isTop, p.minimized]);
  return (
    <button
      ref={ref}
      type="button"
      className="qv-taskbar-item qv-taskbar-window"
      aria-label={p.title}
      title={p.title}
      data-window-id={p.id}
      data-state={p.minimized ? "minimized" : p.isTop ? "active" : "inactive"}
      aria-pressed={!p.minimized && p.isTop}
      onClick={p.onClick}
      onContextMenu={(e) => {
        e.preventDefault();
        markMenuOpened(e.nativeEvent);
        p.onMenu(e.currentTarget);
      }}
    >
      <span className="qv-taskbar-item-content">
        {p.icon}
        <span className="qv-taskbar-item-label">{p.title}</span>
      </span>
    </button>
  );
}

export function Taskbar(p: TaskbarProps) {
  const windows = useStoreSelector(p.store, (s) => (s?.shared.windows ?? []).filter((w) => w.desktop_id === p.activeDesktopId), sameList);
  const titles = useStoreSelector(p.store, (s) => windows.map((w) => windowTitleOf(s, w)), sameList);
  const badgeTotal = useStoreSelector(p.store, (s) => Object.values(s?.app_badges ?? NO_BADGES).reduce<number>((a, b) => a + (Number(b) || 0), 0));
  const stripRef = useRef<HTMLDivElement>(null);
  const sys = p.system;
  const top: AppWindow | undefined = sys && !sys.minimized && sys.isTop ? undefined : topWindowOf(windows);
  const anyVisible = windows.some((w) => !w.minimized) || (sys !== null && !sys.minimized);
  const anyMinimized = windows.some((w) => w.minimized) || (sys !== null && sys.minimized);
  const noDesktop = p.activeDesktopId === undefined;
  const fewDesktops = noDesktop || p.desktopCount < 2;

  useEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const update = () => {
      strip.dataset.fadeStart = String(strip.scrollLeft > 1);
      strip.dataset.fadeEnd = String(strip.scrollWidth - strip.clientWidth - strip.scrollLeft > 1);
    };
    const onWheel = (e: WheelEvent) => {
      if (e.deltaY) {
        strip.scrollLeft += e.deltaY;
        e.preventDefault();
      }
    };
    update();
    strip.addEventListener("scroll", update);
    strip.addEventListener("wheel", onWheel, { passive: false });
    const ro = new ResizeObserver(update);
    ro.observe(strip);
    return () => {
      strip.removeEventListener("scroll", update);
      strip.removeEventListener("wheel", onWheel);
      ro.disconnect();
    };
  }, []);

  const launcherLabel = badgeTotal ? "앱 열기, 알림 " + badgeTotal + "개" : "앱 열기";
  return (
    <nav className="qv-taskbar" aria-label="작업 표시줄" role="toolbar">
      <IconButton aria-label="이전 데스크톱" title="이전 데스크톱 (Ctrl+Alt+←)" variant="taskbar" disabled={fewDesktops} onClick={() => void p.actions.desktop(-1)}>
        <ChevronLeft size={18} />
      </IconButton>
      <IconButton
        ref={p.launcherButtonRef}
        variant="taskbar"
        className="qv-app-launcher-button"
        title="앱 열기"
        aria-label={launcherLabel}
        aria-haspopup="dialog"
        aria-expanded={p.launcherOpen}
        disabled={noDesktop}
        onClick={(e) => p.toggleLauncher(e.currentTarget)}
      >
        <span className="qv-badge-anchor">
          <LayoutGrid size={18} />
          {badgeTotal ? <CountBadge count={badgeTotal} dot /> : null}
        </span>
      </IconButton>
      <div ref={stripRef} className="qv-taskbar-windows">
        {windows.map((w, i) => {
          const wa = {
            raise: () => void p.call({ op: "window.raise", window_id: w.id }),
            minimize: () => void p.call({ op: "window.minimize", window_id: w.id }),
            maximize: () => void p.call({ op: "window.maximize", window_id: w.id }),
            restore: () => void p.call({ op: "window.restore", window_id: w.id }),
            close: () => void p.call({ op: "window.close", window_id: w.id }),
          };
          const isTop = top?.id === w.id;
          return (
            <WindowButton
              key={w.id}
              id={w.id}
              title={titles[i]}
              minimized={w.minimized === true}
              isTop={isTop}
              icon={<AppIcon store={p.store} appId={w.app_id} appVersion={w.app_version} name={titles[i]} size="chrome" />}
              onClick={() => (!w.minimized && isTop ? wa.minimize() : wa.raise())}
              onMenu={(anchor) => p.openWindowMenu(anchor, windowMenuEntries(w, wa))}
            />
          );
        })}
        {sys ? (
          <WindowButton
            id="system-settings"
            title="설정"
            minimized={sys.minimized}
            isTop={sys.isTop && !sys.minimized}
            icon={<SettingsIcon size={16} />}
            onClick={() => (!sys.minimized && sys.isTop ? sys.minimize() : sys.raise())}
            onMenu={(anchor) => p.openWindowMenu(anchor, windowMenuEntries(sys, { ...sys, close: () => sysClose(sys) }))}
          />
        ) : null}
      </div>
      <IconButton aria-label="모든 창 최소화" title="모든 창 최소화 (Ctrl+Alt+Shift+↓)" variant="taskbar" disabled={!anyVisible} onClick={() => void p.actions.minimizeAll()}>
        <PanelBottomClose size={18} />
      </IconButton>
      <IconButton aria-label="모든 창 다시 열기" title="모든 창 다시 열기 (Ctrl+Alt+Shift+↑)" variant="taskbar" disabled={!anyMinimized} onClick={() => void p.actions.restoreAll()}>
        <PanelTopOpen size={18} />
      </IconButton>
      <IconButton aria-label="다음 데스크톱" title="다음 데스크톱 (Ctrl+Alt+→)" variant="taskbar" disabled={fewDesktops} onClick={() => void p.actions.desktop(1)}>
        <ChevronRight size={18} />
      </IconButton>
    </nav>
  );
}

function sysClose(sys: SystemWindowControls & { close?: () => void }) {
  sys.close?.();
}
