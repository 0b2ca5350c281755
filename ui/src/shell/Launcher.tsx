// The app launcher above the taskbar and the app icons on the desktop.
import { useEffect, useEffectEvent, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { createPortal } from "react-dom";
import { EmptyState, cx } from "../widgets/Controls";
import { IconTile } from "../blocks/lists/ListBlock";
import { ViewGroupHeader } from "../blocks/views/DataView";
import { Menu, markMenuOpened, type MenuEntry } from "../widgets/Menu";
import { useOverlayPosition, usePressOutside } from "../widgets/anchoredOverlay";
import { BUILTIN_APP_IDS } from "../runtime/constants";
import { focusElement } from "../runtime/focus";
import { readPixelToken } from "../runtime/overlays";
import { sameList, useStoreSelector, type PageStore } from "../runtime/store";
import type { AppRecord, DesktopShortcut } from "../runtime/types";
import { AppIcon } from "./AppIcon";
import { safeInsets, workArea, type Size } from "./geometry";
import { cellAtPoint, launcherKeyTarget, layoutShortcuts, nearestFreeCell, type Placement } from "./iconLayout";
import type { ShellCall } from "./windowActions";

const collator = new Intl.Collator("ko");

const NO_BADGES: Record<string, number> = {};

export function launcherGroups(apps: readonly AppRecord[]): Array<{ name: string; apps: AppRecord[] }> {
  const sorted = [...apps].sort((a, b) => collator.compare(a.name, b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const builtin = sorted.filter((a) => BUILTIN_APP_IDS.includes(a.id));
  const custom = sorted.filter((a) => !BUILTIN_APP_IDS.includes(a.id));
  return [
    { name: "기본앱", apps: builtin },
    { name: "커스텀 앱", apps: custom },
  ].filter((g) => g.apps.length > 0);
}

function AppTile(p: {
  store: PageStore;
  app: AppRecord;
  badge: number;
  className?: string;
  tabIndex?: number;
  selected?: boolean;
  onClick?: () => void;
  onContextMenu?: (e: React.MouseEvent<HTMLButtonElement>) => void;
  extra?: Record<string, string | number | boolean | undefined>;
  style?: React.CSSProperties;
  buttonRef?: (el: HTMLButtonElement | null) => void;
  onPointerDown?: (e: React.PointerEvent<HTMLButtonElement>) => void;
  onPointerMove?: (e: React.PointerEvent<HTMLButtonElement>) => void;
  onPointerUp?: (e: React.PointerEvent<HTMLButtonElement>) => void;
  onPointerCancel?: (e: React.PointerEvent<HTMLButtonElement>) => void;
  onDoubleClick?: () => void;
  onKeyDown?: (e: KeyboardEvent<HTMLButtonElement>) => void;
  pressed?: boolean;
}) {
  return (
    <IconTile
      icon={<AppIcon store={p.store} appId={p.app.id} appVersion={p.app.current_version} name={p.app.name} size="tile" placeholder="skeleton" />}
      name={p.app.name}
      badge={p.badge}
      selected={p.selected}
      className={p.className}
      rootProps={{
        ...p.extra,
        ref: p.buttonRef,
        tabIndex: p.tabIndex,
        "aria-pressed": p.pressed,
        style: p.style,
        draggable: false,
        onDragStart: (e: React.DragEvent) => e.preventDefault(),
        onClick: p.onClick,
        onDoubleClick: p.onDoubleClick,
        onContextMenu: p.onContextMenu,
        onPointerDown: p.onPointerDown,
        onPointerMove: p.onPointerMove,
        onPointerUp: p.onPointerUp,
        onPointerCancel: p.onPointerCancel,
        // the capture can go without a pointer-up or cancel (the element left the page, another took it)
        onLostPointerCapture: p.onPointerCancel,
        onKeyDown: p.onKeyDown,
        "data-app-id": p.app.id,
      }}
    />
  );
}

export interface AppLauncherProps {
  store: PageStore;
  anchor: HTMLElement;
  desktopId: string;
  call: ShellCall;
  close: (focusAnchor: boolean) => void;
  select: (appId: string) => void;
}

export function AppLauncher(p: AppLauncherProps) {
  const apps = useStoreSelector(p.store, (s) => s?.shared.apps ?? [], sameList);
  const badges = useStoreSelector(p.store, (s) => s?.app_badges ?? NO_BADGES);
  const shortcutApps = useStoreSelector(p.store, (s) => (s?.shared.desktop_shortcuts ?? []).filter((x) => x.desktop_id === p.desktopId).map((x) => x.app_id), sameList);
  const groups = useMemo(() => launcherGroups(apps), [apps]);
  const items = useMemo(() => groups.flatMap((g) => g.apps), [groups]);
  const ref = useRef<HTMLDivElement>(null);
  const taskbar = p.anchor.closest(".qv-taskbar");
  const pos = useOverlayPosition(p.anchor, ref, { preferAbove: true, alignEndOnOverflow: true, offsetToken: "--qv-space-2", verticalAnchor: taskbar });
  const [focused, setFocused] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ anchor: Element; entries: MenuEntry[] } | null>(null);
  const [maxHeight, setMaxHeight] = useState<number | undefined>(undefined);
  const tiles = useRef(new Map<string, HTMLButtonElement>());

  useLayoutEffect(() => {
    const measure = () => {
      const el = ref.current;
      if (!el) return;
      const bar = document.querySelector(".qv-shell-bar")?.getBoundingClientRect();
      const tb = taskbar?.getBoundingClientRect();
      const pane = readPixelToken(el, "--qv-pane-min-size") ?? 160;
      const s3 = readPixelToken(el, "--qv-space-3") ?? 12;
      const s2 = readPixelToken(el, "--qv-space-2") ?? 8;
      const free = (tb?.top ?? window.innerHeight) - (bar?.bottom ?? 0) - s3 - s2;
      setMaxHeight(Math.max(0, Math.min(pane * 3, free)));
    };
    measure();
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [taskbar]);

  // once per opening: the first icon takes the focus; later items must not move it back
  const focusFirst = useEffectEvent(() => {
    const first = items[0] ? tiles.current.get(items[0].id) : null;
    focusElement(first ?? ref.current!);
  });
  usePressOutside(true, p.anchor, (t) => !!ref.current?.contains(t) || p.anchor.contains(t) || (t instanceof Element && !!t.closest(".qv-menu")), () => {
    p.close(false);
    requestAnimationFrame(() => {
      if (!document.activeElement || document.activeElement === document.body) {
        const target = p.anchor.isConnected ? p.anchor : document.querySelector<HTMLElement>(".qv-app-launcher-button");
        if (target) focusElement(target);
      }
    });
  });
  useEffect(() => {
    focusFirst();
  }, []);

  // the focused tile's app went away and took the focus with it: the first tile takes it
  useEffect(() => {
    if (!focused || items.some((a) => a.id === focused)) return;
    setFocused(null);
    const active = document.activeElement;
    if (active && active !== document.body) return;
    const first = items[0] ? tiles.current.get(items[0].id) : null;
    focusElement(first ?? ref.current!);
  }, [items, focused]);

  const columns = () => {
    const grid = ref.current?.querySelector(".qv-icon-grid");
    if (!grid) return 1;
    const cols = getComputedStyle(grid).gridTemplateColumns.split(" ").filter(Boolean).length;
    return Math.max(1, cols);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape" || e.key === "Tab") {
      e.preventDefault();
      e.stopPropagation();
      p.close(true);
      return;
    }
    const current = items.findIndex((a) => tiles.current.get(a.id) === document.activeElement);
    const next = launcherKeyTarget(e.key, Math.max(0, current), groups.map((g) => g.apps.length), columns());
    if (next === null) return;
    e.preventDefault();
    e.stopPropagation();
    const el = tiles.current.get(items[next].id);
    if (el) {
      focusElement(el);
      el.scrollIntoView?.({ block: "nearest" });
    }
  };
  const tabbable = focused && items.some((a) => a.id === focused) ? focused : items[0]?.id;
  return createPortal(
    <div
      ref={ref}
      className="qv-anchored-overlay qv-app-launcher"
      aria-label="앱 열기"
      data-qv-overlay=""
      role="dialog"
      tabIndex={-1}
      style={{ left: pos.left, top: pos.top, maxHeight }}
      onKeyDown={onKeyDown}
      onFocus={(e) => {
        const id = (e.target as HTMLElement).dataset.appId;
        if (id) setFocused(id);
      }}
    >
      {items.length === 0 ? <EmptyState text="앱 없음" /> : null}
      {groups.map((g) => (
        <div key={g.name} role="group" aria-label={g.name} className="qv-app-launcher-group">
          <ViewGroupHeader title={g.name} />
          <div className="qv-icon-grid">
            {g.apps.map((app) => (
              <AppTile
                key={app.id}
                store={p.store}
                app={app}
                badge={Number(badges[app.id] ?? 0)}
                tabIndex={app.id === tabbable ? 0 : -1}
                buttonRef={(el) => {
                  if (el) tiles.current.set(app.id, el);
                  else tiles.current.delete(app.id);
                }}
                onClick={() => {
                  p.close(true);
                  p.select(app.id);
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  markMenuOpened(e.nativeEvent);
                  setMenu({
                    anchor: e.currentTarget,
                    entries: [
                      {
                        id: "desktop-shortcut-add-" + app.id,
                        label: "바탕화면에 추가",
                        disabled: shortcutApps.includes(app.id),
                        onSelect: () => {
                          p.close(true);
                          void p.call({ op: "desktop.shortcut.add", desktop_id: p.desktopId, app_id: app.id });
                        },
                      },
                    ],
                  });
                }}
              />
            ))}
          </div>
        </div>
      ))}
      {menu ? <Menu anchor={menu.anchor} items={menu.entries} onClose={() => setMenu(null)} /> : null}
    </div>,
    document.body,
  );
}

const DRAG_THRESHOLD = 4;
const CLICK_GUARD_MS = 400;

interface Drag {
  id: string;
  pointerId: number;
  startX: number;
  startY: number;
  dx: number;
  dy: number;
  moved: boolean;
}

export interface DesktopIconsProps {
  store: PageStore;
  desktopId: string;
  area: Size;
  call: ShellCall;
  openApp: (appId: string) => void;
}

/** The desktop grid's columns for its width, and its rows at the tallest tile's height; measured again when the tiles, their names or the area change. */
function useIconGrid(gridRef: RefObject<HTMLDivElement | null>, tiles: RefObject<Map<string, HTMLButtonElement>>, count: number, names: string, width: number, height: number) {
  const [columns, setColumns] = useState(1);
  const [rowHeight, setRowHeight] = useState<number | null>(null);
  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const measure = () => {
      const style = getComputedStyle(grid);
      const s6 = readPixelToken(grid, "--qv-space-6") ?? 32;
      const s2 = readPixelToken(grid, "--qv-space-2") ?? 8;
      const gap = Number.parseFloat(style.columnGap) || (readPixelToken(grid, "--qv-space-1") ?? 4);
      const colWidth = s6 * 3 + s2;
      setColumns(Math.max(1, Math.floor((grid.clientWidth + gap) / (colWidth + gap))));
      // the rows at their natural height for the measure, then at the tallest tile's
      grid.style.gridAutoRows = "auto";
      let tallest = 0;
      for (const el of tiles.current.values()) tallest = Math.max(tallest, Math.ceil(el.getBoundingClientRect().height));
      grid.style.gridAutoRows = tallest ? tallest + "px" : "";
      setRowHeight(tallest || null);
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(grid);
    return () => ro.disconnect();
  }, [gridRef, tiles, count, names, width, height]);
  return { columns, rowHeight };
}

/** A press outside the icons (and their menu) leaves no icon selected. */
function useDeselectOutside(containerRef: RefObject<HTMLDivElement | null>, setSelected: (id: string | null) => void) {
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const t = e.target as Element;
      if (containerRef.current?.contains(t) || t.closest?.(".qv-menu")) return;
      setSelected(null);
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [containerRef, setSelected]);
}

export function DesktopIcons(p: DesktopIconsProps) {
  const shortcuts = useStoreSelector(
    p.store,
    (s) => {
      const ids = new Set((s?.shared.apps ?? []).map((a) => a.id));
      return (s?.shared.desktop_shortcuts ?? []).filter((x) => x.desktop_id === p.desktopId && ids.has(x.app_id));
    },
    sameList,
  );
  const apps = useStoreSelector(p.store, (s) => s?.shared.apps ?? [], sameList);
  const badges = useStoreSelector(p.store, (s) => s?.app_badges ?? NO_BADGES);
  // the names decide how tall the tiles are
  const shortcutNames = shortcuts.map((x) => apps.find((a) => a.id === x.app_id)?.name ?? "").join("\n");
  const gridRef = useRef<HTMLDivElement>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [pending, setPending] = useState<{ id: string; column: number; row: number } | null>(null);
  const [menu, setMenu] = useState<{ anchor: Element; entries: MenuEntry[] } | null>(null);
  const guardUntil = useRef(0);
  const tiles = useRef(new Map<string, HTMLButtonElement>());
  const work = workArea(p.area, safeInsets());
  const { columns, rowHeight } = useIconGrid(gridRef, tiles, shortcuts.length, shortcutNames, p.area.width, p.area.height);

  // stored cells, with a pending move drawn at once
  const shown: DesktopShortcut[] = shortcuts.map((s) => (pending && pending.id === s.id ? { ...s, column: pending.column, row: pending.row } : s));
  const placements: Placement[] = layoutShortcuts(shown, columns);

  useEffect(() => {
    if (!pending) return;
    const s = shortcuts.find((x) => x.id === pending.id);
    if (!s || (s.column === pending.column && s.row === pending.row)) setPending(null);
  }, [shortcuts, pending]);


  // a removed shortcut is no longer selected
  if (selected && !shortcuts.some((s) => s.id === selected)) setSelected(null);
  // a removed shortcut hands focus and selection to the icon after its cell, else the last one
  // (only a change of the shortcuts can complete a removal; the placements are laid out from them in the same render)
  const removing = useRef<{ id: string; column: number; row: number } | null>(null);
  const completeRemoval = useEffectEvent((current: DesktopShortcut[]) => {
    const r = removing.current;
    if (!r || current.some((s) => s.id === r.id)) return;
    removing.current = null;
    const after = placements.find((x) => x.row > r.row || (x.row === r.row && x.column > r.column)) ?? placements[placements.length - 1];
    const el = after ? tiles.current.get(after.shortcut.id) : document.querySelector<HTMLElement>(".qv-app-launcher-button");
    if (after) setSelected(after.shortcut.id);
    if (el) focusElement(el);
  });
  useEffect(() => completeRemoval(shortcuts), [shortcuts]);

  useDeselectOutside(containerRef, setSelected);

  if (shortcuts.length === 0 || work.width <= 0 || work.height <= 0) return null;
  const appOf = (id: string) => apps.find((a) => a.id === id)!;
  const guarded = () => performance.now() < guardUntil.current;

  const onPointerDown = (id: string) => (e: React.PointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    setSelected(id);
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setDrag({ id, pointerId: e.pointerId, startX: e.clientX, startY: e.clientY, dx: 0, dy: 0, moved: false });
  };
  const onPointerMove = (e: React.PointerEvent<HTMLButtonElement>) => {
    if (!drag || drag.pointerId !== e.pointerId) return;
    const dx = e.clientX - drag.startX;
    const dy = e.clientY - drag.startY;
    const moved = drag.moved || Math.hypot(dx, dy) >= DRAG_THRESHOLD;
    if (!moved) return;
    const container = containerRef.current!.getBoundingClientRect();
    const tile = e.currentTarget.getBoundingClientRect();
    const baseLeft = tile.left - drag.dx;
    const baseTop = tile.top - drag.dy;
    const cdx = Math.min(Math.max(dx, container.left - baseLeft), container.right - (baseLeft + tile.width));
    const cdy = Math.min(Math.max(dy, container.top - baseTop), container.bottom - (baseTop + tile.height));
    setDrag({ ...drag, dx: cdx, dy: cdy, moved: true });
  };
  const onPointerUp = (e: React.PointerEvent<HTMLButtonElement>) => {
    if (!drag || drag.pointerId !== e.pointerId) return;
    const d = drag;
    setDrag(null);
    if (!d.moved) return;
    guardUntil.current = performance.now() + CLICK_GUARD_MS;
    const grid = gridRef.current!;
    const tile = e.currentTarget.getBoundingClientRect();
    const gridRect = grid.getBoundingClientRect();
    const gap = Number.parseFloat(getComputedStyle(grid).rowGap) || 4;
    const colWidth = (readPixelToken(grid, "--qv-space-6") ?? 32) * 3 + (readPixelToken(grid, "--qv-space-2") ?? 8);
    const target = nearestFreeCell(placements, cellAtPoint(tile, gridRect, { columnWidth: colWidth, rowHeight: rowHeight ?? tile.height, gap }, columns), columns, d.id);
    const current = placements.find((x) => x.shortcut.id === d.id);
    if (current && current.column === target.column && current.row === target.row) return;
    setPending({ id: d.id, ...target });
    void p.call({ op: "desktop.shortcut.move", shortcut_id: d.id, column: target.column, row: target.row }).then((reply) => {
      const moved = reply?.shortcut;
      if (!moved || moved.id !== d.id || moved.column !== target.column || moved.row !== target.row) setPending(null);
    });
  };
  const onPointerCancel = (e: React.PointerEvent<HTMLButtonElement>) => {
    if (drag && drag.pointerId === e.pointerId) setDrag(null);
  };

  const moveSelection = (from: number, to: number) => {
    const next = placements[Math.min(Math.max(0, to), placements.length - 1)];
    if (!next || to === from) return;
    setSelected(next.shortcut.id);
    const el = tiles.current.get(next.shortcut.id);
    if (el) {
      focusElement(el);
      el.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    }
  };
  const onKeyDown = (index: number, s: DesktopShortcut) => (e: KeyboardEvent<HTMLButtonElement>) => {
    if (drag && e.key === "Escape") {
      setDrag(null);
      guardUntil.current = performance.now() + CLICK_GUARD_MS;
      return;
    }
    const keys: Record<string, number> = {
      ArrowRight: index + 1,
      ArrowLeft: index - 1,
      ArrowDown: index + columns,
      ArrowUp: index - columns,
      Home: 0,
      End: placements.length - 1,
    };
    if (e.key === "Enter") {
      e.preventDefault();
      if (!e.repeat) {
        setSelected(s.id);
        p.openApp(s.app_id);
      }
    } else if (e.key === " ") {
      e.preventDefault();
      setSelected(s.id);
    } else if (e.key in keys) {
      e.preventDefault();
      moveSelection(index, keys[e.key]);
    }
  };
  const removeShortcut = (placement: Placement) => {
    const removal = { id: placement.shortcut.id, column: placement.column, row: placement.row };
    removing.current = removal;
    void p.call({ op: "desktop.shortcut.remove", shortcut_id: removal.id }).then((reply) => {
      if (!reply && removing.current === removal) removing.current = null;
    });
  };
  const tabbable = selected && placements.some((x) => x.shortcut.id === selected) ? selected : placements[0]?.shortcut.id;
  return (
    <div ref={containerRef} className="qv-desktop-icons" style={{ width: p.area.width, height: work.height + 24 }}>
      <div
        ref={gridRef}
        className="qv-icon-grid qv-desktop-icon-grid"
        style={{
          gridTemplateColumns: "repeat(" + columns + ", calc(var(--qv-space-6) * 3 + var(--qv-space-2)))",
          gridAutoRows: rowHeight ? rowHeight + "px" : undefined,
        }}
      >
        {placements.map((pl, index) => {
          const s = pl.shortcut;
          const dragging = drag?.id === s.id && drag.moved;
          return (
            <AppTile
              key={s.id}
              store={p.store}
              app={appOf(s.app_id)}
              badge={Number(badges[s.app_id] ?? 0)}
              className={cx("is-desktop", dragging && "is-dragging")}
              tabIndex={s.id === tabbable ? 0 : -1}
              pressed={selected === s.id}
              selected={selected === s.id}
              extra={{ "data-column": pl.column, "data-row": pl.row, "data-desktop-shortcut-id": s.id }}
              style={{
                gridColumn: pl.column + 1,
                gridRow: pl.row + 1,
                transform: dragging ? `translate(${drag.dx}px, ${drag.dy}px)` : undefined,
                zIndex: dragging ? 1 : undefined,
              }}
              buttonRef={(el) => {
                if (el) tiles.current.set(s.id, el);
                else tiles.current.delete(s.id);
              }}
              onPointerDown={onPointerDown(s.id)}
              onPointerMove={onPointerMove}
              onPointerUp={onPointerUp}
              onPointerCancel={onPointerCancel}
              onClick={() => !guarded() && setSelected(s.id)}
              onDoubleClick={() => !guarded() && p.openApp(s.app_id)}
              onKeyDown={onKeyDown(index, s)}
              onContextMenu={(e) => {
                e.preventDefault();
                markMenuOpened(e.nativeEvent);
                setSelected(s.id);
                setMenu({ anchor: e.currentTarget, entries: [{ id: "desktop-shortcut-remove", label: "바탕화면에서 빼기", onSelect: () => removeShortcut(pl) }] });
              }}
            />
          );
        })}
      </div>
      {menu ? <Menu anchor={menu.anchor} items={menu.entries} onClose={() => setMenu(null)} /> : null}
    </div>
  );
}

export type { RefObject };
