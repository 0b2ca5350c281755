// The frame every window is drawn in: title bar, buttons, move and resize gestures, activation.
import { useEffect, useRef, useState, type ReactNode, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { Maximize2, Minimize2, Minus, X } from "lucide-react";
import { IconButton, cx } from "../widgets/Controls";
import { openContextMenu, type MenuEntry } from "../widgets/Menu";
import type { Rect } from "../runtime/types";
import { clampToWorkArea, EDGES, resizeRect, safeInsets, sameRect, workArea, type Edge, type Size } from "./geometry";

export interface WindowFrameProps {
  area: Size;
  rect: Rect;
  maximized: boolean;
  minimized: boolean;
  z: number;
  isTop: boolean;
  title: string;
  titleMeta?: string;
  icon?: ReactNode;
  titleActions?: ReactNode;
  menuEntries: MenuEntry[];
  raise: () => void;
  minimize: () => void;
  maximize: () => void;
  restore: () => void;
  close: () => void;
  commitRect: (rect: Rect) => Promise<boolean>;
  frameRef?: RefObject<HTMLDivElement | null>;
  contentRef?: RefObject<HTMLDivElement | null>;
  pointerGuard?: (trusted: boolean) => boolean;
  sharing?: boolean;
  commenting?: boolean;
  children?: ReactNode;
  overlays?: ReactNode;
  outerOverlays?: ReactNode;
  windowId: string;
  appId?: string;
}

export function windowMenuEntries(flags: { minimized?: boolean; maximized?: boolean }, a: { raise(): void; minimize(): void; maximize(): void; restore(): void; close(): void }): MenuEntry[] {
  return [
    flags.minimized
      ? { id: "window-toggle", label: "복원", onSelect: a.raise }
      : { id: "window-toggle", label: "창 최소화", onSelect: a.minimize },
    flags.maximized
      ? { id: "window-size", label: "이전 크기로 복원", onSelect: a.restore }
      : { id: "window-size", label: "창 최대화", onSelect: a.maximize },
    { id: "window-separator", type: "separator" },
    { id: "window-close", label: "창 닫기", onSelect: a.close },
  ];
}

interface Gesture {
  kind: "move" | Edge;
  pointerId: number;
  startX: number;
  startY: number;
  start: Rect;
}

function minSizeOf(el: Element | null): Size {
  if (!el) return { width: 0, height: 0 };
  const style = getComputedStyle(el);
  const read = (n: string) => {
    const v = Number.parseFloat(style.getPropertyValue(n));
    return Number.isFinite(v) ? v : 0;
  };
  return { width: read("--qv-window-min-width"), height: read("--qv-window-min-height") };
}

export function WindowFrame(p: WindowFrameProps) {
  const [shown, setShown] = useState<Rect | null>(null);
  const [gesturing, setGesturing] = useState(false);
  const gesture = useRef<Gesture | null>(null);
  const proposed = useRef<Rect | null>(null);
  const committed = useRef<Rect | null>(null);
  const generation = useRef(0);
  const titleRef = useRef<HTMLElement>(null);
  const localFrame = useRef<HTMLDivElement>(null);
  const frameRef = p.frameRef ?? localFrame;
  const sectionRef = useRef<HTMLElement>(null);
  const props = useRef(p);
  props.current = p;

  const work = workArea(p.area, safeInsets());
  const displayed = p.maximized ? work : clampToWorkArea(shown ?? p.rect, work);

  // keep the gesture rectangle until the store catches up with it
  useEffect(() => {
    if (committed.current && shown && sameRect(committed.current, p.rect)) {
      committed.current = null;
      setShown(null);
    }
  }, [p.rect, shown]);

  const begin = (kind: Gesture["kind"], e: ReactPointerEvent) => {
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    const start = clampToWorkArea(shown ?? p.rect, workArea(p.area, safeInsets()));
    gesture.current = { kind, pointerId: e.pointerId, startX: e.clientX, startY: e.clientY, start };
    generation.current++;
    proposed.current = start;
    committed.current = null;
    setShown(start);
    setGesturing(true);
  };
  const move = (e: ReactPointerEvent) => {
    const g = gesture.current;
    if (!g || g.pointerId !== e.pointerId) return;
    const dx = e.clientX - g.startX;
    const dy = e.clientY - g.startY;
    const w = workArea(props.current.area, safeInsets());
    const next =
      g.kind === "move"
        ? clampToWorkArea({ ...g.start, x: g.start.x + dx, y: g.start.y + dy }, w)
        : resizeRect(g.start, g.kind, dx, dy, minSizeOf(titleRef.current), w);
    proposed.current = next;
    setShown(next);
  };
  const end = (e: ReactPointerEvent) => {
    const g = gesture.current;
    if (!g || g.pointerId !== e.pointerId) return;
    gesture.current = null;
    setGesturing(false);
    const final = clampToWorkArea(proposed.current ?? g.start, workArea(props.current.area, safeInsets()));
    if (sameRect(final, g.start)) {
      setShown(null);
      return;
    }
    setShown(final);
    committed.current = final;
    const gen = generation.current;
    void props.current.commitRect(final).then((ok) => {
      if (!ok && gen === generation.current && committed.current === final) {
        committed.current = null;
        setShown(null);
      }
    });
  };
  const cancel = (e: ReactPointerEvent) => {
    const g = gesture.current;
    if (!g || g.pointerId !== e.pointerId) return;
    gesture.current = null;
    setGesturing(false);
    setShown(null);
  };

  // activation by any press inside the window, and by presses inside embedded frames
  useEffect(() => {
    const el = sectionRef.current;
    if (!el) return;
    const activate = (trusted: boolean) => {
      const cur = props.current;
      if ((cur.pointerGuard && !cur.pointerGuard(trusted)) || cur.isTop) return;
      const focused = document.activeElement;
      if (focused instanceof HTMLElement && focused !== document.body && !el.contains(focused)) focused.blur();
      cur.raise();
    };
    const onDown = (e: PointerEvent) => {
      const t = e.target as Element;
      if (t.closest("[data-window-control='minimize'], [data-window-control='close']")) return;
      activate(e.isTrusted);
    };
    const onFramePress = (e: Event) => activate(Boolean((e as CustomEvent<{ trusted?: boolean }>).detail?.trusted));
    el.addEventListener("pointerdown", onDown, true);
    el.addEventListener("qv-frame-press", onFramePress);
    return () => {
      el.removeEventListener("pointerdown", onDown, true);
      el.removeEventListener("qv-frame-press", onFramePress);
    };
  }, []);

  const onTitleDown = (e: ReactPointerEvent) => {
    if ((e.target as Element).closest("button")) return;
    if (e.button === 0 && !p.maximized) begin("move", e);
  };
  const onTitleMouseDown = (e: React.MouseEvent) => {
    if (!(e.target as Element).closest("button")) e.preventDefault();
  };
  const onTitleDouble = (e: React.MouseEvent) => {
    if ((e.target as Element).closest("button")) return;
    if (p.maximized) p.restore();
    else p.maximize();
  };

  return (
    <section
      ref={sectionRef}
      className={cx("qv-window", gesturing && "qv-window-gesturing", p.sharing && "qv-window-sharing")}
      data-maximized={String(p.maximized)}
      data-minimized={String(p.minimized)}
      data-commenting={p.commenting ? "true" : undefined}
      data-window-id={p.windowId}
      data-qv-app-id={p.appId}
      inert={p.minimized}
      aria-label={p.title}
      style={{ left: displayed.x, top: displayed.y, width: displayed.width, height: displayed.height, zIndex: p.z }}
    >
      <div ref={frameRef} className={cx("qv-window-frame", p.isTop && "qv-window-frame-active")}>
        <header
          ref={titleRef}
          className={cx("qv-window-titlebar", p.isTop && "qv-window-titlebar-active")}
          onPointerDown={onTitleDown}
          onPointerMove={move}
          onPointerUp={end}
          onPointerCancel={cancel}
          onMouseDown={onTitleMouseDown}
          onDoubleClick={onTitleDouble}
          onContextMenu={(e) => {
            if ((e.target as Element).closest("button")) return;
            openContextMenu(e, p.menuEntries, { includeText: false });
          }}
        >
          <span className="qv-window-icon" aria-hidden="true">{p.icon}</span>
          <span className="qv-window-title-group">
            <span className="qv-window-title" title={p.title}>{p.title}</span>
            {p.titleMeta ? <span className="qv-window-title-meta">{p.titleMeta}</span> : null}
          </span>
          <span className="qv-window-title-actions">
            {p.titleActions}
            <IconButton aria-label="창 최소화" data-window-control="minimize" onClick={p.minimize}>
              <Minus size={16} />
            </IconButton>
            {p.maximized ? (
              <IconButton aria-label="이전 크기로 복원" data-window-control="restore" onClick={p.restore}>
                <Minimize2 size={14} />
              </IconButton>
            ) : (
              <IconButton aria-label="창 최대화" data-window-control="maximize" onClick={p.maximize}>
                <Maximize2 size={14} />
              </IconButton>
            )}
            <IconButton aria-label="창 닫기" data-window-control="close" onClick={p.close}>
              <X size={16} />
            </IconButton>
          </span>
        </header>
        <div ref={p.contentRef} className="qv-window-content" tabIndex={-1}>
          {p.children}
        </div>
        {p.overlays}
      </div>
      {p.outerOverlays}
      {!p.maximized
        ? EDGES.map((edge) => (
            <div
              key={edge}
              aria-hidden="true"
              className={"qv-window-resize qv-window-resize-" + edge}
              onPointerDown={(e) => e.button === 0 && begin(edge, e)}
              onPointerMove={move}
              onPointerUp={end}
              onPointerCancel={cancel}
            />
          ))
        : null}
    </section>
  );
}
