// The comment layer over an app window: in comment mode the app's content stops reacting, a click, Enter
// or Space picks the place for a new comment, numbered pins mark the comments where they point, and a small
// bar below the window lists them. The title button toggles the mode. The layer only wires its parts: what
// it has open (layerState), its input (layerInput), what it reads (layerData) and its pins (pinLayout).
import { MessageSquare } from "lucide-react";
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import { IconButton, Button, Notice, cx } from "../widgets/Controls";
import { CountBadge } from "../blocks/views/DataView";
import { commentModeOf, useCommentMode } from "../runtime/commentMode";
import { toCoreError, type CoreError } from "../runtime/errors";
import type { PageStore } from "../runtime/store";
import type { AppDefinition, AppWindow } from "../runtime/types";
import { buildCommentAnchor, type FingerprintIndex, type PickedTarget } from "./anchors";
import { CommentBar } from "./CommentBar";
import { CommentCard, type CommentStatus } from "./CommentCard";
import { CommentComposer } from "./CommentComposer";
import { CommentPins } from "./CommentPins";
import { CommentRail } from "./CommentRail";
import { OutlineBox, ThreadSurface } from "./CommentSurfaces";
import { CommentThreadList } from "./CommentThreadList";
import { useCommentList, useCounters, useCoveredWebViews, useFingerprints } from "./layerData";
import { focusCommentHome, focusContent } from "./layerDom";
import { useCardDismiss, useCommentMenuEntry, usePicking } from "./layerInput";
import { cardStandsOpen, CLOSED_LAYER, escapeStep, layerReducer, type LayerAction, type LayerState } from "./layerState";
import { usePinLayout } from "./pinLayout";
import type { CommentStore, CommentStoreState } from "./store";
import "../styles/comments.css";

export function CommentTitleButton({ store, window: w }: { store: PageStore; window: AppWindow }) {
  const counters = useCounters(store, w.app_id);
  const on = useCommentMode(store, w.id);
  if (!counters) return null;
  let label = "커멘트";
  if (counters.open_count) label += " " + counters.open_count + "개";
  if (counters.unread_reply_count) label += ", 답변 " + counters.unread_reply_count + "개 도착";
  return (
    <IconButton
      className={cx("qv-comment-title-button", counters.open_count > 0 && "has-count")}
      aria-label={label}
      pressed={on}
      onClick={() => commentModeOf(store, w.id).set(!on)}
    >
      <span className="qv-badge-anchor">
        <MessageSquare size={14} />
        {counters.unread_reply_count ? <CountBadge count={counters.unread_reply_count} dot /> : null}
      </span>
      {counters.open_count ? <span className="qv-comment-title-count">{counters.open_count}</span> : null}
    </IconButton>
  );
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

/** What the layer has open and the input that changes it: picks, Escape, presses that close a card. */
function useLayerState(store: PageStore, w: AppWindow, host: HTMLElement, content: HTMLElement | null, on: boolean, takesComments: boolean, picking: boolean) {
  const [state, dispatch] = useReducer(layerReducer, CLOSED_LAYER);
  useEffect(() => {
    if (!on) dispatch({ type: "mode_off" });
  }, [on]);
  const pick = useCallback(
    (picked: PickedTarget) => {
      if (picked.range) document.getSelection()?.removeAllRanges();
      commentModeOf(store, w.id).pick(w.app_version, picked);
      dispatch({ type: "pick", target: picked });
    },
    [store, w.id, w.app_version],
  );
  const latestPick = useRef(pick);
  latestPick.current = pick;
  useCommentMenuEntry(store, content, takesComments, w.id, latestPick);
  // Escape closes the composer (its own handling clears its text first), then the card, the cluster list,
  // the rail, and last comment mode
  const composerEscape = useRef<(() => void) | null>(null);
  const latest = useRef(state);
  latest.current = state;
  const escape = useRef(() => undefined as void);
  escape.current = () => {
    const step = escapeStep(latest.current);
    if (step === "composer" && composerEscape.current) composerEscape.current();
    else if (step === "mode") commentModeOf(store, w.id).set(false);
    else dispatch({ type: "escape" });
    // a list closed with the keyboard in it gives the keyboard back: a cluster's to its pin, the rail's to the bar
    const cluster = step === "cluster" ? latest.current.cluster : null;
    if (step === "cluster" || step === "rail")
      requestAnimationFrame(() => {
        const lost = !document.activeElement || document.activeElement === document.body;
        if (!lost) return;
        const pin = cluster ? host.querySelector<HTMLElement>(`[data-qv-pin="${cluster[0]}"]`) : null;
        if (pin) pin.focus();
        else focusCommentHome(host);
      });
  };
  const cardOpen = useRef(false);
  cardOpen.current = on && cardStandsOpen(state);
  const dismiss = useCallback(() => dispatch({ type: "dismiss" }), []);
  const hover = useCallback((element: Element | null) => dispatch({ type: "hover", element }), []);
  useCardDismiss(on, host, cardOpen, dismiss);
  usePicking(picking, content, pick, escape, hover);
  return { state, dispatch, pick, escape, composerEscape };
}

export function CommentLayer(p: CommentLayerProps) {
  const { store, window: w, host, content } = p;
  const counters = useCounters(store, w.app_id);
  const on = useCommentMode(store, w.id);
  const { comments, list } = useCommentList(store, w.app_id, counters, on);
  const index = useFingerprints(p.definition);
  const [error, setError] = useState<CoreError | null>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  const shown = !w.minimized;
  const frozen = useCoveredWebViews(store, on && shown && !!counters, w.id, content);
  const pinsEnabled = on && shown && frozen;
  const { state, dispatch, pick, escape, composerEscape } = useLayerState(store, w, host, content, on, !!counters, pinsEnabled);
  const { target, active, railOpen } = state;
  const { pins, statuses, boxes } = usePinLayout({
    content,
    host,
    layer: layerRef,
    index,
    items: list.items,
    windowId: w.id,
    hover: state.hover,
    target,
    highlighted: active ?? state.hoveredPin,
    enabled: pinsEnabled,
    on,
  });

  const showBar = !!counters && (counters.unsent_count > 0 || (on && (counters.open_count > 0 || counters.unread_reply_count > 0 || list.items.length > 0)));
  if (!counters) return null;
  if (!on && !showBar) return null;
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
        escape.current();
      }}
    >
      {on ? <div className="qv-comment-ring" aria-hidden="true" /> : null}
      {on ? <OutlineBox className="qv-comment-box is-hover" box={boxes.hover} /> : null}
      {on && (target || active || state.hoveredPin) ? <OutlineBox className="qv-comment-box is-selected" box={boxes.selected} /> : null}
      {on ? <CommentPins pins={pins} host={host} dispatch={dispatch} /> : null}
      {on ? <OpenSurfaces layer={p} state={state} dispatch={dispatch} pick={pick} composerEscape={composerEscape} list={list} comments={comments} index={index} statuses={statuses} revision={counters.revision} report={report} /> : null}
      {showBar ? (
        <CommentBar
          store={store}
          comments={comments}
          appName={p.appName}
          windowId={w.id}
          content={content}
          counters={counters}
          shown={shown}
          commentMode={on}
          railOpen={railOpen}
          toggleRail={() => {
            commentModeOf(store, w.id).set(true);
            dispatch({ type: "toggle_rail" });
          }}
          report={report}
          clearError={() => setError(null)}
          chooseAgent={p.chooseAgent}
        />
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

/** What stands open in comment mode: the composer, a card or a cluster list at its pin, or the rail. */
function OpenSurfaces(p: {
  layer: CommentLayerProps;
  state: LayerState;
  dispatch: (action: LayerAction) => void;
  pick: (picked: PickedTarget) => void;
  composerEscape: { current: (() => void) | null };
  list: CommentStoreState;
  comments: CommentStore;
  index: FingerprintIndex | null;
  statuses: Record<string, CommentStatus>;
  revision: number;
  report: (e: unknown) => void;
}) {
  const { store, window: w, host, content } = p.layer;
  const { state, dispatch, list, comments, index, statuses, report } = p;
  const { target, active, cluster, railOpen } = state;
  const activeItem = active ? list.items.find((i) => i.id === active) : undefined;
  const setActive = (id: string | null) => dispatch({ type: "set_active", id });
  // a draft outlives the window's content (a new app version draws the window again): its composer stays,
  // with its text, and asks for the place again
  const draft = commentModeOf(store, w.id).getDraft(w.app_version);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const closeComposer = (from: PickedTarget | null) => {
    dispatch({ type: "close_composer" });
    commentModeOf(store, w.id).clearDraft();
    redraw();
    void comments.load(-2, true);
    // back where the pick came from: the picked element for the keyboard, else the content
    requestAnimationFrame(() => {
      if (from?.input === "keyboard" && from.element.isConnected && from.element instanceof HTMLElement) from.element.focus({ preventScroll: true });
      else if (content) focusContent(content);
    });
  };
  const closeCard = (id: string) => {
    const from = cluster;
    dispatch({ type: "close_card" });
    // a comment resolved in its card has no pin any more: the keyboard goes on to the comment bar
    requestAnimationFrame(() => {
      const pin = host.querySelector<HTMLElement>(`[data-qv-pin="${from ? from[0] : id}"]`);
      if (pin) pin.focus();
      else focusCommentHome(host);
    });
  };
  return (
    <>
      {(target || (draft?.targetChanged && !activeItem && !cluster && !railOpen)) && index ? (
        <CommentComposer
          content={content}
          store={store}
          window={w}
          appName={p.layer.appName}
          target={target}
          index={index}
          host={host}
          onClose={() => closeComposer(target)}
          onError={report}
          escapeRef={p.composerEscape}
          onRetarget={(el, input) => {
            const picked = content ? buildCommentAnchor(el, content) : null;
            if (picked) p.pick({ ...picked, input });
          }}
        />
      ) : null}
      {activeItem && !railOpen ? (
        <ThreadSurface host={host} content={content} pinId={cluster ? cluster[0] : activeItem.id}>
          <CommentCard item={activeItem} status={statuses[activeItem.id]} active host={host} comments={comments} windowId={w.id} open={() => undefined} close={() => closeCard(activeItem.id)} onError={report} />
        </ThreadSurface>
      ) : null}
      {cluster && !activeItem && !railOpen ? (
        <ThreadSurface host={host} content={content} pinId={cluster[0]}>
          <CommentThreadList items={list.items.filter((i) => cluster.includes(i.id))} statuses={statuses} active={null} setActive={setActive} host={host} comments={comments} windowId={w.id} onError={report} autoFocus />
        </ThreadSurface>
      ) : null}
      {railOpen ? <CommentRail list={list} comments={comments} revision={p.revision} statuses={statuses} active={active} setActive={setActive} content={content} index={index} host={host} windowId={w.id} report={report} /> : null}
    </>
  );
}
