// The comment layer over an app window: in comment mode the app's content stops reacting, a click, Enter
// or Space picks the place for a new comment, numbered pins mark the comments where they point, and a small
// bar below the window lists them. The title button toggles the mode.
import { MessageSquare } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode } from "react";
import { AttachmentViewer, type PreviewRequest } from "../blocks/media/Attachments";
import { captureForComment, setCommentHighlights } from "../control/share";
import { IconButton, Button, ErrorId, Notice, cx } from "../blocks/controls/Controls";
import { ConfirmDialog } from "../blocks/controls/Dialog";
import { CountBadge } from "../blocks/views/DataView";
import { Menu, registerCommentMenu } from "../blocks/controls/Menu";
import { commentModeOf, useCommentMode } from "../runtime/commentMode";
import { BUILTIN_APP_IDS, SHELL_VERSION } from "../runtime/constants";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { useStoreSelector, type PageStore } from "../runtime/store";
import { isObject, type AppDefinition, type AppWindow, type Rect } from "../runtime/types";
import { coverWindowWebViews } from "../blocks/web/webViewTracker";
import { anchorAtPoint, belongsToWindowContent, buildCommentAnchor, definitionFingerprints, describeAnchor, locateCommentAnchor, relocateAnchor, type FingerprintIndex, type PickedTarget } from "./anchors";
import { chooseAgent as chooseAgentOnPage, useDefaultMessageApp } from "../runtime/messageApps";
import { commentStoreFor, forwardReplyToAgent, sendCommentsToAgent, type AppCommentReply, type AppCommentSummary, type AppCommentThread, type CommentStore } from "./store";
import { clipOf, outlineBox, outsetFor, overlaps, placePin, type AnchorKind, type Box, type PinPlacement } from "./pins";
import "../styles/comments.css";

/** The pin of the comment being written. */
const DRAFT_PIN = "__draft__";

type Counters = { revision: number; open_count: number; unsent_count: number; unread_reply_count: number };

function useCounters(store: PageStore, appId: string): Counters | null {
  return useStoreSelector(
    store,
    (s) => {
      const map = s?.shared.app_comments;
      if (map == null) return null;
      return map[appId] ?? { revision: 0, open_count: 0, unsent_count: 0, unread_reply_count: 0 };
    },
    (a, b) => JSON.stringify(a) === JSON.stringify(b),
  );
}

export function CommentTitleButton({ store, window: w }: { store: PageStore; window: AppWindow }) {
  const counters = useCounters(store, w.app_id);
  const on = useCommentMode(w.id);
  if (!counters) return null;
  let label = "커멘트";
  if (counters.open_count) label += " " + counters.open_count + "개";
  if (counters.unread_reply_count) label += ", 답변 " + counters.unread_reply_count + "개 도착";
  return (
    <IconButton
      className={cx("qv-comment-title-button", counters.open_count > 0 && "has-count")}
      aria-label={label}
      pressed={on}
      onClick={() => commentModeOf(w.id).set(!on)}
    >
      <span className="qv-badge-anchor">
        <MessageSquare size={14} />
        {counters.unread_reply_count ? <CountBadge count={counters.unread_reply_count} dot /> : null}
      </span>
      {counters.open_count ? <span className="qv-comment-title-count">{counters.open_count}</span> : null}
    </IconButton>
  );
}

interface Pin {
  id: string;
  number: number;
  x: number;
  y: number;
  sent: boolean;
  moved: boolean;
  unread: boolean;
}

function newId(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto ? crypto.randomUUID() : Math.random().toString(16).slice(2);
}

export interface CommentLayerProps {
  store: PageStore;
  window: AppWindow;
  appName: string;
  definition: AppDefinition | undefined;
  host: HTMLElement;
  content: HTMLElement | null;
  /** Opens the choice of the default agent (the shell's settings by default). */
  chooseAgent?: (button: Element) => void;
}

export function CommentLayer(p: CommentLayerProps) {
  const { store, window: w, host, content } = p;
  const counters = useCounters(store, w.app_id);
  const on = useCommentMode(w.id);
  const comments = commentStoreFor(store, w.app_id);
  const list = useSyncExternalStore(comments.subscribe, comments.snapshot);
  const [index, setIndex] = useState<FingerprintIndex | null>(null);
  const [target, setTarget] = useState<PickedTarget | null>(null);
  const [pins, setPins] = useState<Pin[]>([]);
  const [statuses, setStatuses] = useState<Record<string, CommentStatus>>({});
  const [cluster, setCluster] = useState<string[] | null>(null);
  const [railOpen, setRailOpen] = useState(false);
  const [error, setError] = useState<CoreError | null>(null);
  const [active, setActive] = useState<string | null>(null);
  const receiver = useDefaultMessageApp(store);
  const [sending, setSending] = useState(false);
  const [justSent, setJustSent] = useState(false);
  const [bar, setBar] = useState<HTMLDivElement | null>(null);
  const [hover, setHover] = useState<Element | null>(null);
  const [hoveredPin, setHoveredPin] = useState<string | null>(null);
  const [boxes, setBoxes] = useState<{ hover: Box | null; selected: Box | null }>({ hover: null, selected: null });
  const [frozen, setFrozen] = useState(false);
  const layerRef = useRef<HTMLDivElement>(null);
  /** Watches the elements comments were found on, so that their resizes lay the pins out again. */
  const watchRef = useRef<ResizeObserver | null>(null);
  const shown = !w.minimized;
  const pinsEnabled = on && shown && frozen;

  // the window's web views show still pictures while the layer draws over them
  useEffect(() => {
    if (!on || !shown || !counters) return;
    let live = true;
    let release: (() => void) | null = null;
    coverWindowWebViews(w.id).then(
      (r) => {
        if (!live) return r();
        release = r;
        setFrozen(true);
        if (content) focusContent(content);
      },
      () => live && setFrozen(true),
    );
    return () => {
      live = false;
      release?.();
      setFrozen(false);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only whether there are counters matters, not each new counters object
  }, [on, shown, !!counters, w.id, content]);

  // fingerprints once per definition
  useEffect(() => {
    let live = true;
    setIndex(null);
    if (p.definition) void definitionFingerprints(p.definition).then((i) => live && setIndex(i));
    return () => {
      live = false;
    };
  }, [p.definition]);

  // the list follows the app's comment revision while the mode is on
  useEffect(() => {
    if (!counters) {
      comments.reset();
      return;
    }
    if (on && !list.error) void comments.load(counters.revision);
  }, [on, counters, comments, list.error]);

  useEffect(() => {
    if (!on) {
      setTarget(null);
      setRailOpen(false);
      setActive(null);
      setCluster(null);
      setHover(null);
      setHoveredPin(null);
    }
  }, [on]);

  // "커멘트 달기…" in the content's context menu
  useEffect(() => {
    if (!content || !counters) return;
    return registerCommentMenu(content, (el, point) => {
      commentModeOf(w.id).set(true);
      const picked = anchorAtPoint(content, el, point.x, point.y);
      if (picked) pick({ ...picked, input: "pointer" });
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the menu entry is registered while there are counters; pick reads the latest state itself, so each new pick need not register again
  }, [content, !!counters, w.id]);

  // Escape closes the composer, then the card, the cluster list, the rail, and last comment mode
  const escapeStep = useRef(() => undefined as void);
  /** The composer's own Escape: its text is cleared first, then it closes. */
  const composerEscape = useRef<(() => void) | null>(null);
  escapeStep.current = () => {
    if (target) {
      if (composerEscape.current) composerEscape.current();
      else setTarget(null);
    }
    else if (active) setActive(null);
    else if (cluster) setCluster(null);
    else if (railOpen) setRailOpen(false);
    else commentModeOf(w.id).set(false);
  };

  const pick = useCallback(
    (picked: PickedTarget) => {
      if (picked.range) document.getSelection()?.removeAllRanges();
      commentModeOf(w.id).pick(w.app_version, picked);
      setTarget(picked);
      setActive(null);
      setCluster(null);
      setRailOpen(false);
    },
    [w.id, w.app_version],
  );

  // with a card or a cluster list open (and nothing being written), a press elsewhere in the window only closes it
  const cardOpen = useRef(false);
  cardOpen.current = on && !railOpen && !target && (!!active || !!cluster);
  useEffect(() => {
    if (!on) return;
    const win = host;
    let swallowing = false;
    const inside = (e: Event) => e.target instanceof Element && !!e.target.closest(".qv-comment-surface-slot, .qv-comment-pin, .qv-comment-pin-cluster, .qv-comment-dialog");
    const onDown = (e: PointerEvent) => {
      swallowing = false;
      if (!cardOpen.current || inside(e)) return;
      e.stopPropagation();
      e.preventDefault();
      swallowing = true;
      setActive(null);
      setCluster(null);
    };
    const swallow = (e: Event) => {
      if (!swallowing) return;
      e.stopPropagation();
      e.preventDefault();
      if (e.type === "click") swallowing = false;
    };
    const kinds = ["pointerup", "mousedown", "mouseup", "click"];
    win.addEventListener("pointerdown", onDown, true);
    for (const t of kinds) win.addEventListener(t, swallow, true);
    return () => {
      win.removeEventListener("pointerdown", onDown, true);
      for (const t of kinds) win.removeEventListener(t, swallow, true);
    };
  }, [on, host]);

  // picking: the app sees no clicks or keys while the mode is on
  useEffect(() => {
    if (!pinsEnabled || !content) return;
    let down: Element | null = null;
    let hoverFrame = 0;
    const report = (el: Element | null) => {
      cancelAnimationFrame(hoverFrame);
      hoverFrame = requestAnimationFrame(() => setHover(el));
    };
    const onMove = (e: PointerEvent) => report(e.target instanceof Element ? e.target : null);
    const onLeave = () => report(null);
    const onFocus = (e: FocusEvent) => report(e.target instanceof Element && e.target !== content ? e.target : null);
    const stop = (e: Event) => {
      e.stopPropagation();
      if (e.type !== "mousedown") e.preventDefault();
    };
    const onDown = (e: PointerEvent) => {
      if (e.button !== 0) return;
      down = e.target instanceof Element ? e.target : null;
      e.stopPropagation();
      if (down?.closest('button, input, textarea, select, [role="button"], [role="tab"]')) e.preventDefault();
    };
    const onUp = (e: PointerEvent) => {
      if (e.button !== 0 || !down) return;
      e.stopPropagation();
      const under = document.elementFromPoint(e.clientX, e.clientY);
      const el = under && belongsToWindowContent(under, content) ? under : down;
      down = null;
      const picked = anchorAtPoint(content, el, e.clientX, e.clientY);
      if (picked) pick({ ...picked, input: "pointer" });
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Tab") return;
      if (e.key === "Escape") {
        e.stopPropagation();
        escapeStep.current();
        return;
      }
      e.stopPropagation();
      if (["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End", "PageUp", "PageDown"].includes(e.key)) {
        if (!e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey && e.target instanceof Element) moveAmongItems(content, e.target, e.key, e);
        return;
      }
      e.preventDefault();
      if ((e.key === "Enter" || e.key === " ") && e.target instanceof Element) {
        const r = e.target.getBoundingClientRect();
        const picked = anchorAtPoint(content, e.target, r.left + r.width / 2, r.top + r.height / 2);
        if (picked) pick({ ...picked, input: "keyboard" });
      }
    };
    // the same listeners see the window's overlays opened from the content (menus, tour cards), which are
    // drawn outside the content element: the document's capture phase runs before the overlay's own handlers
    const inOverlay = (e: Event) => e.target instanceof Element && !content.contains(e.target) && belongsToWindowContent(e.target, content);
    const listeners: [string, (e: never) => void, boolean][] = [
      ["pointermove", onMove, true],
      ["pointerleave", onLeave, false],
      ["focusin", onFocus, true],
      ["pointerdown", onDown, true],
      ["pointerup", onUp, true],
      ["mousedown", stop, true],
      ["mouseup", stop, true],
      ["click", stop, true],
      ["dblclick", stop, true],
      ["keydown", onKey, true],
    ];
    const forwarded = listeners
      .filter(([type]) => type !== "pointerleave")
      .map(([type, fn]) => [type, (e: Event) => inOverlay(e) && (fn as (e: Event) => void)(e)] as const);
    for (const [type, fn, capture] of listeners) content.addEventListener(type, fn as EventListener, capture);
    for (const [type, fn] of forwarded) document.addEventListener(type, fn, true);
    return () => {
      cancelAnimationFrame(hoverFrame);
      for (const [type, fn, capture] of listeners) content.removeEventListener(type, fn as EventListener, capture);
      for (const [type, fn] of forwarded) document.removeEventListener(type, fn, true);
    };
  }, [pinsEnabled, content, pick, target, railOpen, w.id]);

  // pins: relocated and found again at every layout
  const layout = useCallback(() => {
    if (!content || !index || !pinsEnabled) return;
    const base = host.getBoundingClientRect();
    const layer = layerRef.current;
    const next: Pin[] = [];
    const nextStatuses: Record<string, CommentStatus> = {};
    const ranges: Range[] = [];
    const P = spacing(content, "--qv-space-5") || 24;
    const g = spacing(content, "--qv-space-1") || 4;
    const sizes = { P, g, s: g + spacing(content, "--qv-scrollbar-thumb-inset") };
    const c = content.getBoundingClientRect();
    const rail = layer?.querySelector(":scope > .qv-comment-rail")?.getBoundingClientRect() ?? null;
    const areaRight = content.closest(".qv-desktop-area")?.getBoundingClientRect().right ?? window.innerWidth;
    const blockers = [...(layer?.querySelectorAll(":scope > .qv-comment-surface, :scope > .qv-comment-surface-slot, :scope > .qv-comment-bar.is-inside") ?? [])]
      .map((el) => el.getBoundingClientRect())
      .filter((r) => r.width > 0 && r.height > 0);
    const rel = (b: Box): Box => ({ left: b.left - base.left, top: b.top - base.top, right: b.right - base.left, bottom: b.bottom - base.top });
    const boxFor = (kind: AnchorKind, element: Element, rect: Box): Box | null => {
      const clip = clipOf(element, content);
      const type = element.closest("[data-qv-block]")?.getAttribute("data-qv-block-type") ?? "";
      const box = outlineBox(rect, clip, c, g, outsetFor(kind, type, element));
      return box && !blockers.some((b) => overlaps(box, b)) ? rel(box) : null;
    };
    const placeAt = (kind: AnchorKind, element: Element, rect: Box): PinPlacement => {
      const clip = clipOf(element, content);
      const eb = element.getBoundingClientRect();
      const clientRight = kind === "block" && element.clientWidth ? eb.left + element.clientLeft + element.clientWidth : null;
      const covered = !isAnchorUncovered(content, element, kind, rect, clip, (5 * P) / 3);
      const placed = placePin({ kind, rect, element: eb, clientRight, clip, content: c, rail, areaRight, covered }, sizes);
      if (placed.placed && blockers.some((b) => overlaps({ left: placed.x, top: placed.y, right: placed.x + P, bottom: placed.y + P }, b))) return { placed: false, visible: true };
      return placed;
    };
    let hoverBox: Box | null = null;
    let selectedBox: Box | null = null;
    if (hover && belongsToWindowContent(hover, content)) {
      const h = buildCommentAnchor(hover, content);
      if (h) hoverBox = boxFor(h.anchor.kind, h.element, h.element.getBoundingClientRect());
    }
    if (target && target.anchor.kind !== "text" && target.anchor.kind !== "point" && target.element.isConnected) selectedBox = boxFor(target.anchor.kind, target.element, target.element.getBoundingClientRect());
    const highlighted = active ?? hoveredPin;
    for (const item of list.items) {
      const relocation = relocateAnchor(item.anchor, item.created_definition_digest ?? "", index.entries, index.digest);
      const found = locateCommentAnchor(item.anchor, relocation, content, { windowId: w.id, sourceWindowId: item.source_window_id });
      if (found.kind !== "exact" && found.kind !== "moved") {
        nextStatuses[item.id] = found.kind === "orphan" ? "orphan" : "not_visible";
        continue;
      }
      nextStatuses[item.id] = found.kind;
      if (item.resolved) continue;
      if (found.range) ranges.push(found.range);
      watchRef.current?.observe(found.element);
      const place = found.range?.getClientRects()[0] ?? found.rect;
      if (item.id === highlighted && item.anchor.kind !== "text" && item.anchor.kind !== "point") selectedBox = boxFor(item.anchor.kind, found.element, found.element.getBoundingClientRect()) ?? selectedBox;
      const placed = placeAt(item.anchor.kind, found.element, place);
      if (!placed.placed) {
        if (!placed.visible) nextStatuses[item.id] = "not_visible";
        continue;
      }
      next.push({ id: item.id, number: item.number, x: Math.round(placed.x - base.left), y: Math.round(placed.y - base.top), sent: !!item.sent_at, moved: found.kind === "moved", unread: !!item.unread_reply });
    }
    if (target && target.element.isConnected) {
      const eb = target.element.getBoundingClientRect();
      const f = target.anchor.frame_rel;
      const place: Box =
        target.anchor.kind === "point" && f
          ? { left: eb.left + f.x * eb.width, top: eb.top + f.y * eb.height, right: eb.left + f.x * eb.width, bottom: eb.top + f.y * eb.height }
          : (target.range?.getClientRects()[0] ?? (eb.width || eb.height ? eb : target.rect));
      const placed = placeAt(target.anchor.kind, target.element, place);
      if (placed.placed) next.push({ id: DRAFT_PIN, number: 0, x: Math.round(placed.x - base.left), y: Math.round(placed.y - base.top), sent: false, moved: false, unread: false });
    }
    setPins((old) => (JSON.stringify(old) === JSON.stringify(next) ? old : next));
    setStatuses((old) => (JSON.stringify(old) === JSON.stringify(nextStatuses) ? old : nextStatuses));
    setBoxes((old) => (JSON.stringify(old) === JSON.stringify({ hover: hoverBox, selected: selectedBox }) ? old : { hover: hoverBox, selected: selectedBox }));
    setCommentHighlights("comments:" + w.id, ranges);
  }, [content, index, list.items, host, w.id, pinsEnabled, hover, target, active, hoveredPin]);
  useEffect(() => () => setCommentHighlights("comments:" + w.id, []), [w.id]);

  useLayoutEffect(() => {
    if (!content || (!on && !list.items.length)) return;
    let frame = 0;
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(layout);
    };
    schedule();
    const mo = new MutationObserver(schedule);
    mo.observe(content, { subtree: true, childList: true, attributes: true, characterData: true });
    const ro = new ResizeObserver(schedule);
    ro.observe(content);
    watchRef.current = ro;
    content.addEventListener("scroll", schedule, true);
    return () => {
      cancelAnimationFrame(frame);
      mo.disconnect();
      ro.disconnect();
      watchRef.current = null;
      content.removeEventListener("scroll", schedule, true);
    };
  }, [content, on, layout, list.items.length]);

  const showBar = !!counters && (counters.unsent_count > 0 || (on && (counters.open_count > 0 || counters.unread_reply_count > 0 || list.items.length > 0)));
  useCommentBarPlacement(content, bar, showBar && !w.minimized, on);
  if (!counters) return null;
  if (!on && !showBar) return null;
  const activeItem = active ? list.items.find((i) => i.id === active) : undefined;
  const draftPin = pins.find((pin) => pin.id === DRAFT_PIN);
  const placedPins = pins.filter((pin) => pin.id !== DRAFT_PIN);
  const report = (e: unknown) => {
    setError(toCoreError(e));
    void store.call({ op: "window.raise", window_id: w.id }).catch(() => console.error("커멘트 오류가 난 창을 앞으로 가져오지 못했습니다."));
  };
  return (
    <div
      ref={layerRef}
      className={cx("qv-comment-layer", on && "is-on")}
      data-qv-share-skip=""
      onKeyDown={(e) => {
        if (e.key !== "Escape" || e.defaultPrevented || !on) return;
        if ((e.target as Element).closest?.(".qv-comment-dialog, .qv-comment-composer")) return;
        e.preventDefault();
        escapeStep.current();
      }}
    >
      {on ? <div className="qv-comment-ring" aria-hidden="true" /> : null}
      {on ? <OutlineBox className="qv-comment-box is-hover" box={boxes.hover} /> : null}
      {on && (target || active || hoveredPin) ? <OutlineBox className="qv-comment-box is-selected" box={boxes.selected} /> : null}
      {on && draftPin ? <span className="qv-comment-pin is-draft is-preview" role="img" aria-label="초안 커멘트 자리" style={{ transform: `translate(${draftPin.x}px, ${draftPin.y}px)` }} /> : null}
      {on
        ? groupPins(placedPins, spacing(host, "--qv-space-5") || 24, spacing(host, "--qv-space-1") || 4).map((group) =>
            group.length === 1 ? (
              <button
                key={group[0].id}
                type="button"
                className={cx("qv-comment-pin", group[0].sent ? "is-sent" : "is-draft")}
                aria-label={"커멘트 " + group[0].number}
                data-qv-pin={group[0].id}
                style={{ transform: `translate(${group[0].x}px, ${group[0].y}px)` }}
                onPointerEnter={() => setHoveredPin(group[0].id)}
                onPointerLeave={() => setHoveredPin((h) => (h === group[0].id ? null : h))}
                onClick={() => {
                  setTarget(null);
                  setCluster(null);
                  setActive(group[0].id);
                }}
              >
                {group[0].number}
                {group[0].unread ? <span className="qv-comment-pin-dot" /> : null}
                {group[0].moved ? <span className="qv-comment-pin-dot is-moved" /> : null}
              </button>
            ) : (
              <span key={group.map((g) => g.id).join(",")} className="qv-comment-pin-cluster" style={{ transform: `translate(${group[0].x}px, ${group[0].y}px)` }}>
                <span className="qv-comment-pin-stack" aria-hidden="true" />
                <button
                  type="button"
                  className={cx("qv-comment-pin is-cluster", group.some((g) => g.sent) ? "is-sent" : "is-draft")}
                  aria-label={"커멘트 " + group.length + "개"}
                  data-qv-pin={group[0].id}
                  onClick={() => {
                    setTarget(null);
                    setActive(null);
                    setCluster(group.map((g) => g.id));
                  }}
                >
                  {group.length}
                  {group.some((g) => g.unread) ? <span className="qv-comment-pin-dot" /> : null}
                </button>
              </span>
            ),
          )
        : null}
      {on && target && index ? (
        <CommentComposer
          content={content}
          store={store}
          window={w}
          appName={p.appName}
          target={target}
          index={index}
          host={host}
          onClose={() => {
            const from = target;
            setTarget(null);
            commentModeOf(w.id).clearDraft();
            void comments.load(-2, true);
            // back where the pick came from: the picked element for the keyboard, else the content
            requestAnimationFrame(() => {
              if (from.input === "keyboard" && from.element.isConnected && from.element instanceof HTMLElement) from.element.focus({ preventScroll: true });
              else if (content) focusContent(content);
            });
          }}
          onError={report}
          escapeRef={composerEscape}
          onRetarget={(el, input) => {
            const picked = content ? buildCommentAnchor(el, content) : null;
            if (picked) pick({ ...picked, input });
          }}
        />
      ) : null}
      {on && activeItem && !railOpen ? (
        <ThreadSurface host={host} content={content} pinId={cluster ? cluster[0] : activeItem.id}>
          <CommentCard
            item={activeItem}
            status={statuses[activeItem.id]}
            active
            host={host}
            comments={comments}
            windowId={w.id}
            open={() => undefined}
            close={() => {
              const from = cluster;
              setActive(null);
              requestAnimationFrame(() => host.querySelector<HTMLElement>(`[data-qv-pin="${from ? from[0] : activeItem.id}"]`)?.focus());
            }}
            onError={report}
          />
        </ThreadSurface>
      ) : null}
      {on && cluster && !activeItem && !railOpen ? (
        <ThreadSurface host={host} content={content} pinId={cluster[0]}>
          <CommentThreadList
            items={list.items.filter((i) => cluster.includes(i.id))}
            statuses={statuses}
            active={null}
            setActive={setActive}
            host={host}
            comments={comments}
            windowId={w.id}
            onError={report}
            autoFocus
          />
        </ThreadSurface>
      ) : null}
      {on && railOpen ? (
        <aside className="qv-comment-rail" aria-label="커멘트 목록">
          {list.error ? (
            <Notice role="alert" errorId={list.error.id} actions={<Button onClick={() => void comments.load(counters.revision, true)}>다시 받기</Button>}>
              {list.error.message}
            </Notice>
          ) : (
            <CommentThreadList
              items={list.items}
              statuses={statuses}
              active={active}
              setActive={(id) => {
                setActive(id);
                const item = id ? list.items.find((i) => i.id === id) : undefined;
                if (item && content && index) {
                  const relocation = relocateAnchor(item.anchor, item.created_definition_digest ?? "", index.entries, index.digest);
                  const found = locateCommentAnchor(item.anchor, relocation, content, { windowId: w.id, sourceWindowId: item.source_window_id }, { includeOffscreen: true });
                  if (found.kind === "exact" || found.kind === "moved") found.element.scrollIntoView({ block: "nearest", inline: "nearest" });
                }
              }}
              host={host}
              comments={comments}
              windowId={w.id}
              onError={report}
              more={() => void comments.more()}
              hasMore={list.nextCursor !== null}
              loading={list.loading}
            />
          )}
        </aside>
      ) : null}
      {showBar ? (
        <div ref={setBar} className="qv-comment-bar" role="toolbar" aria-label="커멘트">
          <Button
            className="qv-comment-bar-item"
            label={"커멘트 목록 " + counters.open_count + "개"}
            pressed={railOpen}
            onClick={() => {
              commentModeOf(w.id).set(true);
              setRailOpen((o) => !o);
            }}
          >
            <MessageSquare size={14} aria-hidden="true" /> {counters.open_count}
          </Button>
          {receiver ? (
            <Button
              className={cx("qv-comment-bar-item", counters.unsent_count > 0 && "is-primary")}
              title={"받는 앱: " + receiver.name}
              disabled={counters.unsent_count === 0 || sending}
              busy={sending}
              onClick={() => {
                setError(null);
                setSending(true);
                sendCommentsToAgent(comments, p.appName, w.id)
                  .then((n) => {
                    setJustSent(n > 0);
                    void comments.load(-2, true);
                  })
                  .catch(report)
                  .finally(() => setSending(false));
              }}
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
                else if (!chooseAgentOnPage(button)) report(buildError("SHELL_MESSAGE_SEND_NO_RECEIVER"));
              }}
            >
              기본 에이전트 고르기…
            </Button>
          )}
        </div>
      ) : null}
      {error ? (
        <div className="qv-comment-notice">
          <Notice role="alert" errorId={error.id} onDismiss={() => setError(null)} actions={<Button onClick={() => setError(null)}>닫기</Button>}>
            {error.message}
          </Notice>
        </div>
      ) : null}
    </div>
  );
}

/** Arrow keys, Home and End move the focus among the items of a list, grid, tree or table the app cannot see the keys of. */
export function moveAmongItems(content: Element, from: Element, key: string, e?: { preventDefault(): void }): boolean {
  const container = from.closest('[role="listbox"], [role="grid"], [role="tree"], [role="table"], [role="treegrid"], table');
  if (!container || !content.contains(container)) return false;
  const items = [...container.querySelectorAll<HTMLElement>("[data-focus-index]")];
  if (!items.length) return false;
  const i = items.findIndex((el) => el === from || el.contains(from));
  const next = key === "Home" ? 0 : key === "End" ? items.length - 1 : key === "ArrowDown" || key === "ArrowRight" ? i + 1 : key === "ArrowUp" || key === "ArrowLeft" ? (i < 0 ? 0 : i - 1) : -1;
  if (next < 0 || next >= items.length || next === i) return false;
  e?.preventDefault();
  items[next].focus({ preventScroll: true });
  items[next].scrollIntoView?.({ block: "nearest", inline: "nearest" });
  return true;
}

/** Focuses the content element, with a tab index for as long as it holds the focus when it has none. */
function focusContent(content: HTMLElement): void {
  if (!content.hasAttribute("tabindex")) {
    content.setAttribute("tabindex", "-1");
    content.addEventListener("blur", () => content.removeAttribute("tabindex"), { once: true });
  }
  content.focus({ preventScroll: true });
}

function spacing(el: Element, token: string): number {
  const v = parseFloat(getComputedStyle(el).getPropertyValue(token));
  return Number.isFinite(v) ? v : 0;
}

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

/** Pins close to each other (less than a pin apart across, less than a pin less the gap down) form one group. */
export function groupPins<T extends { x: number; y: number }>(pins: readonly T[], P: number, g: number): T[][] {
  const sorted = [...pins].sort((a, b) => a.y - b.y);
  const groups: T[][] = [];
  for (const pin of sorted) {
    const last = groups[groups.length - 1];
    if (last && Math.abs(pin.x - last[0].x) < P && Math.abs(pin.y - last[0].y) < P - g) last.push(pin);
    else groups.push([pin]);
  }
  return groups;
}

/**
 * Whether a comment's place can be seen: the topmost element at the place's probe point is the element
 * itself, its ancestor or descendant, or at least nothing sticky (a sticky header scrolled over it).
 */
export function isAnchorUncovered(content: HTMLElement, element: Element, kind: string, rect: Box, clip: Box, lineHeight: number): boolean {
  const box = element.getBoundingClientRect();
  const inside = (b: Box) => rect.left > b.left && rect.left < b.right && rect.top > b.top && rect.top < b.bottom;
  if (kind === "point") return inside(box) && inside(clip);
  if (typeof document.elementsFromPoint !== "function") return true;
  const x = Math.min(Math.max((rect.left + rect.right) / 2, clip.left), clip.right - 1);
  const y = rect.top + Math.min(rect.bottom - rect.top, lineHeight) / 2;
  const top = document.elementsFromPoint(x, y).find((el) => content.contains(el) && !el.closest(".qv-comment-layer"));
  if (!top || top === element || top.contains(element) || element.contains(top)) return true;
  for (let el: Element | null = top; el && el !== content; el = el.parentElement) {
    if (getComputedStyle(el).position === "sticky") return false;
  }
  return true;
}

/** The surface of a card or a cluster list, placed at its pin inside the content. */
function ThreadSurface({ host, content, pinId, children }: { host: HTMLElement; content: HTMLElement | null; pinId: string; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    const pin = host.querySelector(`[data-qv-pin="${pinId}"]`);
    if (!el || !content) return;
    const gap = spacing(content, "--qv-space-2");
    const base = host.getBoundingClientRect();
    const c = content.getBoundingClientRect();
    const r = pin?.getBoundingClientRect() ?? new DOMRect(c.right - gap, c.top + gap, 0, 0);
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const x = Math.max(c.left + gap, Math.min(r.right - w, c.right - gap - w));
    const below = r.bottom + gap;
    const y = below + h <= c.bottom - gap ? below : Math.max(c.top + gap, r.top - gap - h);
    el.style.transform = `translate(${Math.round(x - base.left)}px, ${Math.round(y - base.top)}px)`;
  });
  return (
    <div ref={ref} className="qv-comment-surface-slot">
      {children}
    </div>
  );
}

function Group({ title, count, open, setOpen, children }: { title: string; count: number; open: boolean; setOpen: (o: boolean) => void; children: ReactNode }) {
  return (
    <section className="qv-html-group">
      <button type="button" className="qv-html-group-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        {title} <span className="qv-html-group-count">{count}</span>
      </button>
      {open ? children : null}
    </section>
  );
}

/** Many comments as cards: the orphaned ones, the open ones and the resolved ones, with paging at the end. */
export function CommentThreadList(p: {
  items: AppCommentSummary[];
  statuses: Record<string, CommentStatus>;
  active: string | null;
  setActive: (id: string | null) => void;
  host: HTMLElement;
  comments: CommentStore;
  windowId: string;
  onError: (e: unknown) => void;
  more?: () => void;
  hasMore?: boolean;
  loading?: boolean;
  autoFocus?: boolean;
}) {
  const [orphansOpen, setOrphansOpen] = useState(true);
  const [resolvedOpen, setResolvedOpen] = useState(false);
  const body = useRef<HTMLDivElement>(null);
  const orphans = p.items.filter((i) => !i.resolved && p.statuses[i.id] === "orphan");
  const open = p.items.filter((i) => !i.resolved && p.statuses[i.id] !== "orphan");
  const resolved = p.items.filter((i) => i.resolved);
  const resolvedUnread = resolved.some((i) => i.unread_reply);
  useEffect(() => {
    if (resolvedUnread) setResolvedOpen(true);
  }, [resolvedUnread]);
  useEffect(() => {
    if (p.autoFocus) body.current?.querySelector<HTMLElement>("button")?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- focus is placed once, when the list opens
  }, []);
  const card = (item: AppCommentSummary) => (
    <CommentCard
      key={item.id}
      item={item}
      status={p.statuses[item.id]}
      active={p.active === item.id}
      host={p.host}
      comments={p.comments}
      windowId={p.windowId}
      open={() => p.setActive(item.id)}
      close={() => p.setActive(null)}
      onError={p.onError}
    />
  );
  return (
    <div
      ref={body}
      className="qv-html-rail-body"
      onScroll={(e) => {
        const el = e.currentTarget;
        if (p.more && p.hasMore && !p.loading && el.scrollHeight - el.scrollTop - el.clientHeight <= 1) p.more();
      }}
    >
      {orphans.length ? (
        <Group title="제자리 없음" count={orphans.length} open={orphansOpen} setOpen={setOrphansOpen}>
          {orphans.map(card)}
        </Group>
      ) : null}
      {open.length ? <div className="qv-html-group">{open.map(card)}</div> : null}
      {resolved.length ? (
        <Group title="해결됨" count={resolved.length} open={resolvedOpen} setOpen={setResolvedOpen}>
          {resolved.map(card)}
        </Group>
      ) : null}
      {p.loading ? <div className="qv-data-skeleton" role="status" aria-label="불러오는 중" /> : null}
    </div>
  );
}

function OutlineBox({ className, box }: { className: string; box: Box | null }) {
  if (!box) return null;
  return <div className={className} aria-hidden="true" style={{ transform: `translate(${Math.round(box.left)}px, ${Math.round(box.top)}px)`, width: Math.round(box.right - box.left), height: Math.round(box.bottom - box.top) }} />;
}

export type CommentStatus = "exact" | "moved" | "not_visible" | "orphan";

function cardState(item: AppCommentSummary, status: CommentStatus | undefined): string {
  return item.resolved ? "is-resolved" : status === "orphan" ? "is-orphan" : item.sent_at ? "is-sent" : "is-draft";
}

/** The card's target line: where the comment points, with how it was found. */
export function cardTargetText(item: AppCommentSummary, status: CommentStatus | undefined): string {
  const where = describeAnchor(item.anchor);
  if (status === "orphan") return (item.created_app_version ?? "") + "판 " + where;
  if (status === "moved") return "옮겨 찾음, " + where;
  return where;
}

interface CardProps {
  item: AppCommentSummary;
  status: CommentStatus | undefined;
  active: boolean;
  host: HTMLElement;
  comments: CommentStore;
  windowId: string;
  open: () => void;
  close: () => void;
  onError: (e: unknown) => void;
  onDeleted?: () => void;
}

function CommentCard(p: CardProps) {
  const { item, status, comments } = p;
  const state = cardState(item, status);
  const away = status === "not_visible" || status === "orphan";
  const [thread, setThread] = useState<AppCommentThread | null>(null);
  const [picture, setPicture] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [menu, setMenu] = useState<HTMLElement | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [reply, setReply] = useState(() => comments.draft(item.id));
  const [replying, setReplying] = useState(false);
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const targetRef = useRef<HTMLSpanElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const report = useRef(p.onError);
  report.current = p.onError;
  const store = comments.store;
  const appId = comments.appId;
  const hasImage = item.image !== undefined || item.has_image === true;
  const point = item.anchor.kind === "point";

  useEffect(() => {
    if (!p.active) return;
    targetRef.current?.focus({ preventScroll: true });
    let live = true;
    comments.thread(item.id).then((t) => live && setThread(t), (e) => live && report.current(e));
    if (item.unread_reply) void store.call({ op: "comment.mark_read", app_id: appId, id: item.id }).catch((e) => report.current(e));
    if (hasImage && (status === "orphan" || point)) {
      store
        .call({ op: "comment.image", app_id: appId, id: item.id })
        .then((r) => {
          const img = isObject(r.image) ? r.image : null;
          if (live && img && typeof img.image_base64 === "string") setPicture(img.image_base64);
        })
        .catch((e) => live && report.current(e));
    }
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the thread is read again for a new comment or revision, not for a moved point or a rebuilt client
  }, [p.active, item.id, item.revision, item.unread_reply, hasImage, status]);

  const toggleResolved = async () => {
    setBusy(true);
    try {
      await store.call({ op: "comment.resolve", app_id: appId, id: item.id, request: { resolved: !item.resolved } });
      void comments.load(-2, true);
    } catch (e) {
      p.onError(e);
    } finally {
      setBusy(false);
    }
  };

  const sendReply = async () => {
    const text = reply.trim();
    if (!text || replying) return;
    setReplying(true);
    try {
      const r = await store.call({ op: "comment.reply", app_id: appId, id: item.id, request: { id: newId(), text } });
      const added = isObject(r.reply) ? (r.reply as unknown as AppCommentReply) : null;
      setReply("");
      comments.setDraft(item.id, "");
      // the thread may have been read again (the comment's revision changed) before this answer came, already
      // holding the reply: it stands once
      if (added) setThread((t) => (t && !t.replies.some((x) => x.id === added.id) ? { ...t, replies: [...t.replies, added] } : t));
      try {
        await forwardReplyToAgent(comments, item, text, p.windowId);
      } catch (e) {
        p.onError(e);
      }
    } catch (e) {
      p.onError(e);
    } finally {
      setReplying(false);
    }
  };

  const onCardKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Escape" || e.defaultPrevented || confirming) return;
    e.preventDefault();
    e.stopPropagation();
    p.close();
    // the reply field goes with the open card: the card's target line keeps the place
    requestAnimationFrame(() => targetRef.current?.focus({ preventScroll: true }));
  };

  const dialogHost = (p.host.closest(".qv-window") as HTMLElement | null) ?? p.host;
  const replies = thread?.replies ?? [];
  const last = item.last_reply;
  return (
    <div
      ref={cardRef}
      className={cx("qv-comment-surface qv-comment-thread qv-comment-card", state, p.active && "is-active", item.unread_reply && "is-unread")}
      role="group"
      aria-label={"커멘트 " + item.number}
      onKeyDown={onCardKey}
      onClick={() => !p.active && p.open()}
    >
      <div className="qv-comment-card-head">
        <span className={cx("qv-comment-pin is-rail", state, away && "is-away")} title={status === "not_visible" ? "지금 화면에 없음" : undefined}>
          {item.number}
          {item.unread_reply ? <span className="qv-comment-pin-dot" /> : null}
          {status === "moved" ? <span className="qv-comment-pin-dot is-moved" /> : null}
        </span>
        <span ref={targetRef} className="qv-comment-card-target" tabIndex={-1}>
          {cardTargetText(item, status)}
        </span>
        <span className="qv-comment-card-tools" onClick={(e) => e.stopPropagation()}>
          <Button className="qv-plain-button" disabled={busy} onClick={() => void toggleResolved()}>
            {item.resolved ? "다시 열기" : "해결"}
          </Button>
          <Button className="qv-plain-button" label="더 보기" haspopup="menu" onClick={(e) => setMenu(e.currentTarget)}>
            …
          </Button>
          <Button className="qv-plain-button" onClick={p.close}>
            닫기
          </Button>
        </span>
      </div>
      <p className="qv-comment-card-text">{item.text}</p>
      {!p.active && last ? (
        <p className="qv-comment-card-last">
          {(last.author === "agent" ? "에이전트" : "나") + ": " + last.text}
        </p>
      ) : null}
      {p.active ? (
        <>
          {replies.map((r) => (
            <div key={r.id} className="qv-html-reply">
              <span className="qv-html-reply-role">{r.author === "agent" ? "에이전트" : "나"}</span> {r.text}
            </div>
          ))}
          {picture ? (
            <button
              type="button"
              className="qv-comment-thumb"
              aria-label="그때의 창 그림 크게 보기"
              onClick={(e) => setPreview({ source: { kind: "bytes", mime: "image/png", data_base64: picture }, name: "그때의 창 그림", trigger: e.currentTarget })}
            >
              <img src={"data:image/png;base64," + picture} alt="그때의 창 그림" />
            </button>
          ) : null}
          <input
            className="qv-text-input qv-comment-reply"
            aria-label="답글"
            placeholder="답글"
            value={reply}
            disabled={replying}
            onChange={(e) => {
              setReply(e.target.value);
              comments.setDraft(item.id, e.target.value);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.nativeEvent.isComposing) {
                e.preventDefault();
                void sendReply();
              }
            }}
          />
        </>
      ) : null}
      {menu ? (
        <Menu
          anchor={menu}
          items={[{ id: "delete", label: "삭제", danger: true, onSelect: () => setConfirming(true) }]}
          onClose={() => setMenu(null)}
        />
      ) : null}
      {confirming ? (
        <ConfirmDialog
          host={dialogHost}
          title={"커멘트 " + item.number + "번을 지울까요?"}
          ok="지우기"
          danger
          overlayClassName="qv-comment-dialog"
          inertSelector=":scope > .qv-window-frame-body, :scope > .qv-comment-layer"
          onCancel={() => setConfirming(false)}
          onConfirm={async () => {
            try {
              await store.call({ op: "comment.delete", app_id: appId, id: item.id });
              setConfirming(false);
              p.close();
              void comments.load(-2, true);
              const win = p.host.closest(".qv-window");
              const back = win?.querySelector<HTMLElement>(".qv-comment-bar-item") ?? win?.querySelector<HTMLElement>(".qv-comment-title-button") ?? p.host;
              back.focus();
              p.onDeleted?.();
            } catch (e) {
              setConfirming(false);
              p.onError(e);
            }
          }}
        />
      ) : null}
      {preview ? <AttachmentViewer request={preview} onClose={() => setPreview(null)} store={store} windowId={p.windowId} /> : null}
    </div>
  );
}

interface ComposerProps {
  content: HTMLElement | null;
  store: PageStore;
  window: AppWindow;
  appName: string;
  target: PickedTarget;
  index: FingerprintIndex;
  host: HTMLElement;
  onClose: () => void;
  onError: (e: unknown) => void;
  /** Picks another element (a crumb's block or row) as the target. */
  onRetarget: (element: Element, input: "pointer" | "keyboard") => void;
  /** Set to the composer's Escape handling while it is open. */
  escapeRef?: { current: (() => void) | null };
}

/**
 * The target's path as crumbs: the block label, then the row part. A crumb re-picks its element when the
 * target is narrower than it (the block when a row or a quote was picked, the row when a quote was).
 */
export function TargetCrumbs({ target, onRetarget }: { target: PickedTarget; onRetarget: (element: Element, input: "pointer" | "keyboard") => void }) {
  const [blockLabel, rowPart] = target.path.split(" › ");
  const quote = !!target.anchor.quote;
  const block = target.element.closest("[data-qv-block]");
  const crumb = (text: string, element: Element | null, asButton: boolean) =>
    asButton && element ? (
      <Button className="qv-html-crumb qv-plain-button" onClick={(e) => onRetarget(element, e.detail === 0 ? "keyboard" : "pointer")}>
        {text}
      </Button>
    ) : (
      <span className="qv-html-crumb">{text}</span>
    );
  return (
    <nav className="qv-html-crumbs" aria-label="부모 경로">
      {crumb(blockLabel, block, rowPart !== undefined || quote)}
      {rowPart !== undefined ? (
        <>
          <span className="qv-html-crumb-sep" aria-hidden="true">
            ›
          </span>
          {crumb(rowPart, target.element, quote)}
        </>
      ) : null}
    </nav>
  );
}

type CommentImage = { meta?: unknown; image_base64: string };

function readCommentImage(v: unknown): CommentImage | null {
  return isObject(v) && typeof v.image_base64 === "string" && v.image_base64 !== "" ? (v as CommentImage) : null;
}

/** Where the picture of a target is centred, relative to the content element. */
function captureRect(content: HTMLElement, target: PickedTarget): Rect {
  const base = content.getBoundingClientRect();
  const rel = (r: { left: number; top: number; width: number; height: number }) => ({ x: Math.round(r.left - base.left), y: Math.round(r.top - base.top), width: Math.round(r.width), height: Math.round(r.height) });
  const box = target.range?.getBoundingClientRect() ?? target.rect;
  if (target.anchor.kind === "point" && target.anchor.frame_rel) {
    const f = target.anchor.frame_rel as { x: number; y: number };
    return rel({ left: box.left + f.x * box.width, top: box.top + f.y * box.height, width: 0, height: 0 });
  }
  if (box) return rel(box);
  return rel(base);
}

function CommentPicture(p: { image: CommentImage | null; capturing: boolean; failed: CoreError | null; included: boolean; setIncluded: (on: boolean) => void; name: string; onOpen: (trigger: HTMLElement) => void }) {
  const url = useMemo(() => (p.image ? "data:image/png;base64," + p.image.image_base64 : null), [p.image]);
  if (p.capturing) return <span className="qv-comment-thumb qv-media-skeleton" aria-busy="true" aria-label="창 그림을 찍는 중" />;
  if (p.failed) {
    return (
      <div className="qv-inline-error" role="alert">
        창 그림을 찍지 못했습니다 {p.failed.id ? <ErrorId id={p.failed.id} /> : null}
      </div>
    );
  }
  if (url && p.included) {
    return (
      <div className="qv-comment-picture">
        <button type="button" className="qv-comment-thumb" aria-label={p.name + " 크게 보기"} onClick={(e) => p.onOpen(e.currentTarget)}>
          <img src={url} alt={p.name} />
        </button>
        <Button className="qv-list-remove qv-plain-button" onClick={() => p.setIncluded(false)}>
          창 그림 빼기
        </Button>
      </div>
    );
  }
  return (
    <div className="qv-comment-picture">
      <span className="qv-comment-thumb is-removed" aria-hidden="true" />
      <Button className="qv-plain-button" disabled={!url} onClick={() => p.setIncluded(true)}>
        창 그림 넣기
      </Button>
    </div>
  );
}

function CommentComposer(p: ComposerProps) {
  const { store, window: w, target } = p;
  const mode = commentModeOf(w.id);
  const [text, setText] = useState(() => mode.getDraft(w.app_version)?.text ?? "");
  const [creating, setCreating] = useState(false);
  const [image, setImage] = useState<CommentImage | null>(null);
  const [capturing, setCapturing] = useState(false);
  const [captureError, setCaptureError] = useState<CoreError | null>(null);
  const [included, setIncludedState] = useState(() => mode.getDraft(w.app_version)?.includeImage ?? true);
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const running = useRef<Promise<CommentImage | null> | null>(null);
  const includedRef = useRef(included);
  includedRef.current = included;
  const setIncluded = (on: boolean) => {
    setIncludedState(on);
    mode.updateDraft({ includeImage: on });
  };
  // a new target gets a new picture
  useEffect(() => {
    let live = true;
    setImage(null);
    setCaptureError(null);
    const content = p.content;
    if (!content) return;
    setCapturing(true);
    const run = captureForComment(store, w.id, content, captureRect(content, target))
      .then((v) => readCommentImage(v))
      .then(
        (img) => {
          if (live) {
            setImage(img);
            mode.updateDraft({ image: img ?? undefined });
            if (!img) setCaptureError(buildError("COMMENT_CAPTURE_IMAGE_UNAVAILABLE"));
          }
          return img;
        },
        (e) => {
          if (live) setCaptureError(toCoreError(e));
          return null;
        },
      )
      .finally(() => live && setCapturing(false));
    running.current = run;
    return () => {
      live = false;
    };
  }, [target, store, w.id, p.content, mode]);
  const id = useRef(newId());
  const field = useRef<HTMLTextAreaElement>(null);
  const origin = useStoreSelector(store, (s) => {
    if (BUILTIN_APP_IDS.includes(w.app_id)) return JSON.stringify({ kind: "builtin" });
    const record = s?.shared.apps.find((a) => a.id === w.app_id);
    return JSON.stringify(record?.origin ? { kind: "store", ...(record.origin as object) } : { kind: "personal" });
  });
  useEffect(() => field.current?.focus(), [target]);
  const entry = p.index.entries.get(target.anchor.pointer);
  const canCreate = !!entry && text.trim() !== "" && !creating;
  const create = async () => {
    if (!canCreate || !entry) return;
    setCreating(true);
    try {
      const awaited = includedRef.current ? (image ?? (running.current ? await running.current : null)) : null;
      // turned off while the capture ran: nothing is sent
      const picture = includedRef.current ? awaited : null;
      await store.call({
        op: "comment.create",
        app_id: w.app_id,
        request: {
          id: id.current,
          anchor: { ...target.anchor, own_fingerprint: entry.own_fingerprint, parent_child_types: entry.parent_child_types },
          text: text.trim(),
          origin: JSON.parse(origin),
          created_app_version: w.app_version,
          created_definition_digest: p.index.digest,
          created_shell_version: SHELL_VERSION,
          source_window_id: w.id,
          ...(picture ? { image: picture } : {}),
        },
      });
      p.onClose();
    } catch (e) {
      p.onError(e);
    } finally {
      setCreating(false);
    }
  };
  const escape = () => {
    field.current?.focus();
    if (text) {
      setText("");
      mode.updateDraft({ text: "" });
    } else p.onClose();
  };
  const escapeRef = p.escapeRef;
  useEffect(() => {
    if (!escapeRef) return;
    escapeRef.current = escape;
    return () => {
      if (escapeRef.current === escape) escapeRef.current = null;
    };
  });
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    e.stopPropagation();
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void create();
    } else if (e.key === "Escape") {
      e.preventDefault();
      escape();
    }
  };
  const quote = target.anchor.quote;
  const surface = useRef<HTMLDivElement>(null);
  // below the target when it fits inside the content, else above it, else as close as the content allows
  useLayoutEffect(() => {
    const el = surface.current;
    const content = p.content;
    if (!el || !content) return;
    let frame = 0;
    const place = () => {
      const gap = spacing(content, "--qv-space-2");
      const base = p.host.getBoundingClientRect();
      const c = content.getBoundingClientRect();
      const box = target.range?.getBoundingClientRect() ?? (target.element.isConnected ? target.element.getBoundingClientRect() : target.rect);
      const w = el.offsetWidth;
      const h = el.offsetHeight;
      const x = Math.max(c.left + gap, Math.min(box.left, c.right - gap - w));
      const below = box.bottom + gap;
      const above = box.top - gap - h;
      const y = below + h <= c.bottom - gap ? below : above >= c.top + gap ? above : Math.max(c.top + gap, c.bottom - gap - h);
      el.style.transform = `translate(${Math.round(x - base.left)}px, ${Math.round(y - base.top)}px)`;
    };
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(place);
    };
    place();
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    ro?.observe(content);
    ro?.observe(el);
    content.addEventListener("scroll", schedule, true);
    return () => {
      cancelAnimationFrame(frame);
      ro?.disconnect();
      content.removeEventListener("scroll", schedule, true);
    };
  }, [p.content, p.host, target, image, captureError]);
  return (
    <div
      ref={surface}
      className="qv-comment-surface qv-comment-composer"
      role="dialog"
      aria-label="커멘트 쓰기"
      onPointerUp={(e) => {
        // a press on the composer's own text (not a button, field or link, and no text picked) goes back to writing
        if ((e.target as Element).closest("button, input, textarea, select, a[href]")) return;
        const picked = window.getSelection();
        if (picked && !picked.isCollapsed) return;
        field.current?.focus();
      }}
    >
      <div className="qv-comment-composer-head">
        <TargetCrumbs target={target} onRetarget={p.onRetarget} />
        <span className={cx("qv-html-target-name", (quote || target.path.includes("›")) && "is-quote")}>{quote ? "“" + quote.exact + "”" : target.name || describeAnchor(target.anchor, true)}</span>
        <Button className="qv-plain-button" onClick={p.onClose}>
          취소
        </Button>
      </div>
      {mode.getDraft(w.app_version)?.targetChanged ? (
        <div className="qv-inline-error" role="alert">
          {buildError("SHELL_COMMENT_TARGET_CHANGED").message} <ErrorId id="SHELL_COMMENT_TARGET_CHANGED" />
        </div>
      ) : null}
      <textarea
        ref={field}
        rows={1}
        className="qv-text-input qv-agent-chat-input"
        aria-label="커멘트"
        placeholder="커멘트"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          mode.updateDraft({ text: e.target.value });
        }}
        onKeyDown={onKey}
      />
      <CommentPicture
        image={image}
        capturing={capturing}
        failed={captureError}
        included={included}
        setIncluded={setIncluded}
        name="창 그림"
        onOpen={(trigger) => image && setPreview({ source: { kind: "bytes", mime: "image/png", data_base64: image.image_base64 }, name: "창 그림", trigger })}
      />
      {preview ? <AttachmentViewer request={preview} onClose={() => setPreview(null)} store={store} windowId={w.id} /> : null}
      <div className="qv-comment-composer-foot">
        <span className="qv-comment-sends-text">{p.appName + " " + w.app_version + "판" + (quote ? ", 고른 글" : "") + (included && (image || capturing) ? ", 창 그림" : "") + "이 에이전트에게 갑니다"}</span>
        <Button variant="emphasis" disabled={!canCreate} onClick={() => void create()}>
          추가
        </Button>
      </div>
    </div>
  );
}
