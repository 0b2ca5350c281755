// An app window's content: the definition's block tree, drawn with the core's data through the window's
// data session.
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { STATUS_NOTICE_MS } from "../runtime/constants";
import { WindowFocusKeeperView } from "../runtime/focusKeeper";
import { useStoreSelector, type PageStore } from "../runtime/store";
import { buildError, type CoreError } from "../runtime/errors";
import type { AppDefinition, AppWindow, Rect, StateSnapshot } from "../runtime/types";
import { WindowDataProvider, hasSoftSourceFailure, useBinding, useDormantParts, useWindowDataOptional, type ClientRuntimeFactory } from "../runtime/windowData";
import { Button, ErrorId, ErrorNotice, Notice, StatusText } from "../widgets/Controls";
import { type AppWindowContext, type RawBlock } from "./block";
import { registerShortcuts, type Modifier, type Shortcut } from "./keyRouting";
import { renderBlock } from "./renderer";
import { AppSettingsDialog, settingsProblemText } from "./settings/AppSettingsDialog";

export interface AppContentProps {
  window: AppWindow;
  definition: AppDefinition | undefined;
  appName: string;
  store?: PageStore;
  settingsOpen?: boolean;
  onSettingsClose?: () => void;
  onSettingsProblem?: (problem: string | null) => void;
  /** The window's title and meta as the app's `window_title` gives them (the definition's name without one). */
  onWindowHeader?: (title: string, meta: string | undefined) => void;
  /** Whether the app's settings may be opened now (its `settings.available`, bound or not). */
  onSettingsAvailable?: (available: boolean) => void;
  newWindowRect?: (appId: string) => Rect | null;
  /** Starts the app's own code in its client frame (given by the shell, which sits above the client layer). */
  clientFactory?: ClientRuntimeFactory;
}

interface ListedSource {
  name: string;
  stale: boolean;
  id?: string;
  message: string;
  details: string[];
}

/** The soft failures of the window's sources, in name order, as the notice area tells of them. */
export function listNoticeSources(definition: AppDefinition, sources: Record<string, unknown>): ListedSource[] {
  return Object.keys(sources)
    .sort()
    .filter((name) => hasSoftSourceFailure(definition, name, sources[name]))
    .map((name) => {
      const state = sources[name] as Record<string, unknown>;
      const details = Array.isArray(state.details) ? state.details.filter((d): d is string => typeof d === "string") : [];
      return { name, stale: state.has_value === true, ...(typeof state.id === "string" ? { id: state.id } : {}), message: typeof state.message === "string" ? state.message : "", details };
    });
}

/** The notice's texts for listed failures: the short line of the window and the long one of a dialog's slot. */
export function sourceNoticeTexts(listed: ListedSource[]): { short: string; long: string } {
  const stale = listed.filter((s) => s.stale).length;
  const staleText = stale === 0 ? "" : stale === 1 ? "이전에 받은 내용을 보이고 있습니다." : "화면 " + stale + "곳이 이전에 받은 내용을 보이고 있습니다.";
  const message = listed[0]?.message ?? "";
  const short = listed.length > 1 ? "화면 " + listed.length + "곳: " + message : message;
  return { short, long: (staleText + " " + message).trim() };
}

function WindowNoticeArea({ definition }: { definition: AppDefinition }) {
  const session = useWindowDataOptional();
  const subscribeNotice = useCallback((l: () => void) => (session ? session.subscribeNotice(l) : () => undefined), [session]);
  const subscribeSources = useCallback((l: () => void) => (session ? session.subscribeSources(l) : () => undefined), [session]);
  const notice = useSyncExternalStore(subscribeNotice, () => (session ? session.getNotice() : null));
  const revision = useSyncExternalStore(subscribeNotice, () => (session ? session.getNoticeRevision() : 0));
  const role = useSyncExternalStore(subscribeNotice, () => (session ? session.getNoticeRole() : "alert"));
  const statusSequence = useSyncExternalStore(subscribeNotice, () => (session ? session.getStatusSequence() : 0));
  const clientFailed = useSyncExternalStore(
    (l) => (session ? session.subscribeClient(l) : () => undefined),
    () => (session ? session.getClientFailed() : null),
  );
  const sources = useSyncExternalStore(subscribeSources, () => (session ? session.getNoticeSources() : EMPTY_SOURCES));
  const retrySequence = useSyncExternalStore(subscribeSources, () => (session ? session.getSourceRetrySequence() : 0));
  const retrying = useSyncExternalStore(subscribeSources, () => (session ? session.getNoticeRetrying() : false));
  const slot = useSyncExternalStore(
    useCallback((l: () => void) => (session ? session.subscribeNoticeSlot(l) : () => undefined), [session]),
    () => (session ? session.getNoticeSlot() : null),
  );
  const listed = useMemo(() => listNoticeSources(definition, sources), [definition, sources]);
  const failureKey = useMemo(() => JSON.stringify(listed.map((s) => [s.name, s.id ?? null, s.message, s.details])), [listed]);
  const [dismissed, setDismissed] = useState<{ key: string; sequence: number } | null>(null);
  const [expandedKey, setExpandedKey] = useState<string | null>(null);
  const detailsId = useId();
  const shown = windowNotice();
  return slot && shown ? createPortal(shown, slot) : shown;

  function windowNotice(): ReactNode {
    if (!session) return null;
    if (notice !== null && role === "status") return <WindowStatusToast text={notice} sequence={statusSequence} />;
    if (notice !== null) {
      const dismiss = () => session.setNotice(null);
      return (
        <Notice
          key={revision}
          role="alert"
          overlay
          errorId={session.getNoticeId() ?? undefined}
          actionCount={clientFailed ? 2 : 1}
          actions={
            <>
              {clientFailed ? <Button onClick={() => void session.restartClient()}>다시 시작</Button> : null}
              <Button onClick={dismiss}>닫기</Button>
            </>
          }
          onDismiss={dismiss}
        >
          {notice}
        </Notice>
      );
    }
    if (listed.length === 0 || (dismissed !== null && dismissed.key === failureKey && dismissed.sequence === retrySequence)) return null;
    const first = listed[0];
    const expanded = expandedKey === failureKey;
    const retryButton = (
      <Button busy={retrying} ariaDisabled={retrying} className={retrying ? "is-progress" : undefined} onClick={() => retry()}>
        {retrying ? <span className="qv-button-progress" aria-hidden="true" /> : null}
        다시 받기
      </Button>
    );
    const dismiss = () => setDismissed({ key: failureKey, sequence: retrySequence });
    const retry = () => {
      if (!session.getNoticeRetrying()) void session.refresh(listed.map((s) => s.name));
    };
    if (slot) {
      // a dialog's slot has room for one line: what is shown, and why
      return (
        <Notice
          role="alert"
          overlay
          flow
          errorId={first.id}
          actionCount={2}
          actions={
            <>
              {retryButton}
              <Button onClick={dismiss}>닫기</Button>
            </>
          }
          onDismiss={dismiss}
        >
          {sourceNoticeTexts(listed).long}
        </Notice>
      );
    }
    return (
      <Notice
        role="alert"
        overlay
        flow
        actionCount={3}
        actions={
          <>
            <Button expanded={expanded} controls={detailsId} onClick={() => setExpandedKey(expanded ? null : failureKey)}>
              자세히
            </Button>
            {retryButton}
            <Button onClick={dismiss}>닫기</Button>
          </>
        }
        details={
          <div className="qv-notice-details">
            {first.details.map((line, i) => (
              <span key={i}>{line}</span>
            ))}
            {first.id ? (
              <span>
                <ErrorId id={first.id} />
              </span>
            ) : null}
          </div>
        }
        detailsId={detailsId}
        detailsHidden={!expanded}
        onDismiss={dismiss}
      >
        {sourceNoticeTexts(listed).short}
      </Notice>
    );
  }
}

const EMPTY_SOURCES: Record<string, unknown> = {};

/** A passing status line: it ends by itself a few seconds after it showed, unless a newer one took its place. */
function WindowStatusToast({ text, sequence }: { text: string; sequence: number }) {
  const session = useWindowDataOptional();
  useEffect(() => {
    if (!session) return;
    const timer = setTimeout(() => session.clearStatus(sequence), STATUS_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [session, sequence]);
  return (
    <div className="qv-window-status" data-qv-overlay="">
      <Notice role="status">{text}</Notice>
    </div>
  );
}

/** Reports the title, its meta and whether the settings are available, as the app's bindings give them. */
function WindowHeaderReporter({ definition, onWindowHeader, onSettingsAvailable }: { definition: AppDefinition; onWindowHeader?: AppContentProps["onWindowHeader"]; onSettingsAvailable?: AppContentProps["onSettingsAvailable"] }) {
  const name = definition.name ?? "";
  const declared = definition.window_title;
  const availableSlot = definition.settings?.available;
  const title = useBinding("/window_title/title", declared?.title ?? name);
  const meta = useBinding("/window_title/meta", declared?.meta ?? "");
  const available = useBinding("/settings/available", availableSlot ?? true);
  const titleText = title.status === "ready" && typeof title.value === "string" ? title.value : name;
  const metaText = meta.status === "ready" && typeof meta.value === "string" ? meta.value : undefined;
  const isAvailable = availableSlot === undefined || (available.status === "ready" && available.value === true);
  useEffect(() => onWindowHeader?.(titleText, metaText), [titleText, metaText, onWindowHeader]);
  useEffect(() => onSettingsAvailable?.(isAvailable), [isAvailable, onSettingsAvailable]);
  return null;
}

/** While the settings cover the window its body sleeps, and the settings' own blocks sleep while they are closed. */
function SettingsDormancy({ open, hasSettings }: { open: boolean; hasSettings: boolean }) {
  const session = useWindowDataOptional();
  useDormantParts(hasSettings ? [["/ui", open], ["/settings/ui", !open]] : [["/ui", open]]);
  useEffect(() => session?.setClientDormant(open), [session, open]);
  return null;
}

const MODIFIERS: ReadonlySet<string> = new Set(["primary", "shift", "alt", "ctrl", "meta"]);

/** The keys of the definition's `shortcuts` (object or positional form), in order; unreadable ones match no key. */
export function declaredShortcuts(value: unknown): Shortcut[] {
  return (Array.isArray(value) ? value : []).map((s: unknown) => {
    const [code, modifiers] = Array.isArray(s) ? [s[0], s[1]] : typeof s === "object" && s !== null ? [(s as Record<string, unknown>).code, (s as Record<string, unknown>).modifiers] : [undefined, undefined];
    const mods = (Array.isArray(modifiers) ? modifiers : []).filter((m): m is Modifier => typeof m === "string" && MODIFIERS.has(m));
    return { code: typeof code === "string" ? code : "", modifiers: mods };
  });
}

/** While the settings are closed, the app's declared shortcuts run their actions from the window's key routing. */
function WindowShortcuts({ definition, store, windowId, settingsOpen }: { definition: AppDefinition; store: PageStore; windowId: string; settingsOpen: boolean }) {
  const session = useWindowDataOptional();
  const declared = (definition as { shortcuts?: unknown }).shortcuts;
  const shortcuts = useMemo(() => declaredShortcuts(declared), [declared]);
  useEffect(() => {
    if (settingsOpen || !session || shortcuts.length === 0) return;
    return registerShortcuts({ store, windowId }, shortcuts, (i, modifiers) => void session.act("/shortcuts/" + i + "/action", null, undefined, modifiers));
  }, [settingsOpen, session, shortcuts, store, windowId]);
  return null;
}

/** Follows the client code's share reports, so that a shared window's view is sent again when they change. */
function ClientShareSequence() {
  const session = useWindowDataOptional();
  const sequence = useSyncExternalStore(
    (l) => (session ? session.subscribeClientShare(l) : () => undefined),
    () => (session ? session.getClientShareSequence() : 0),
  );
  return <span hidden data-share-seq={sequence} />;
}

/** The element whose size is the client code's viewport. */
function ClientHost({ children, hidden }: { children: ReactNode; hidden: boolean }) {
  const session = useWindowDataOptional();
  const ref = useCallback((el: HTMLDivElement | null) => session?.setClientHost(el), [session]);
  return (
    <div className="qv-data-window-body" ref={ref} hidden={hidden || undefined} inert={hidden || undefined}>
      {children}
    </div>
  );
}

/** The room a notice floating over the window's body takes, given to the body as `--qv-notice-space`. */
export function noticeSpace(box: Element): string {
  const floating = box.querySelector(".qv-notice:not([data-qv-flow])");
  if (!floating) return "0px";
  return "calc(var(--qv-space-4) + " + Math.ceil(floating.getBoundingClientRect().height) + "px)";
}

function useNoticeSpace(host: HTMLElement | null, box: HTMLElement | null) {
  useLayoutEffect(() => {
    const body = host?.querySelector<HTMLElement>(":scope > .qv-data-window-body");
    if (!box || !body) return;
    const sizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => update());
    // a floating notice takes no room in its container: its own size is followed (its text wraps on resizes)
    let watched: Element | null = null;
    const update = () => {
      body.style.setProperty("--qv-notice-space", noticeSpace(box));
      const floating = box.querySelector(".qv-notice:not([data-qv-flow])");
      if (floating === watched || !sizes) return;
      if (watched) sizes.unobserve(watched);
      watched = floating;
      if (floating) sizes.observe(floating);
    };
    update();
    const mutations = new MutationObserver(update);
    mutations.observe(box, { childList: true, subtree: true, attributes: true });
    sizes?.observe(box);
    return () => {
      mutations.disconnect();
      sizes?.disconnect();
    };
  }, [host, box]);
}

/** Why a window cannot show its app: the store has no state yet (or failed), or its window, app or version is gone. */
export type ContentProblem = { kind: "loading" } | { kind: "error"; error: CoreError };

export function contentProblemOf(snapshot: StateSnapshot | null, storeError: CoreError | null, w: Pick<AppWindow, "id" | "app_id" | "app_version">): ContentProblem | null {
  if (!snapshot) return storeError ? { kind: "error", error: storeError } : { kind: "loading" };
  if (!snapshot.shared.windows.some((x) => x.id === w.id)) return { kind: "error", error: buildError("SHELL_APP_WINDOW_NOT_FOUND") };
  if (!snapshot.shared.apps.some((a) => a.id === w.app_id)) return { kind: "error", error: buildError("SHELL_APP_NOT_INSTALLED", { app_id: w.app_id }) };
  if (!snapshot.shared.app_versions.some((v) => v.app_id === w.app_id && v.version === w.app_version)) return { kind: "error", error: buildError("SHELL_APP_VERSION_NOT_FOUND") };
  return null;
}

// the window stays open and tells why its app cannot be drawn
function MissingContent({ store, window: w, appName }: { store?: PageStore; window: AppWindow; appName: string }) {
  if (!store) return <ContentPlaceholder appName={appName} />;
  return <ContentProblemView store={store} window={w} appName={appName} />;
}

function ContentPlaceholder({ appName }: { appName: string }) {
  return (
    <div className="qv-data-window-body qv-app-content-placeholder">
      <p className="qv-empty-state-text">{appName}</p>
    </div>
  );
}

function ContentProblemView({ store, window: w, appName }: { store: PageStore; window: AppWindow; appName: string }) {
  const problem = useStoreSelector(
    store,
    (s) => contentProblemOf(s, store.getError(), w),
    (a, b) => JSON.stringify(a) === JSON.stringify(b),
  );
  if (problem?.kind === "error") {
    return (
      <div className="qv-data-window-body qv-app-content-error">
        <ErrorNotice error={problem.error} />
      </div>
    );
  }
  if (problem?.kind === "loading") {
    return (
      <div className="qv-data-window-body qv-app-content-loading">
        <StatusText>불러오는 중</StatusText>
      </div>
    );
  }
  // every record is there, and the definition is on its way to this window
  return <ContentPlaceholder appName={appName} />;
}

export function AppContent({ window: w, definition, appName, store, settingsOpen = false, onSettingsClose, onSettingsProblem, onWindowHeader, onSettingsAvailable, newWindowRect, clientFactory }: AppContentProps) {
  const [settingsMounted, setSettingsMounted] = useState(false);
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  const [noticeBox, setNoticeBox] = useState<HTMLDivElement | null>(null);
  useNoticeSpace(host, noticeBox);
  if (settingsOpen && !settingsMounted) setSettingsMounted(true);
  const { id, app_id, app_version, desktop_id } = w;
  const context = useMemo<AppWindowContext | null>(
    () => (store && definition ? { store, window: { id, app_id, app_version, desktop_id }, definition, ...(newWindowRect ? { newWindowRect } : {}) } : null),
    [store, definition, id, app_id, app_version, desktop_id, newWindowRect],
  );
  if (!context || !store || !definition) return <MissingContent store={store} window={w} appName={appName} />;
  const ui = definition.ui as RawBlock | undefined;
  return (
    <WindowDataProvider store={store} windowId={id} definition={definition} clientFactory={clientFactory}>
      <div ref={setHost} className="qv-app-window-content qv-data-window" data-qv-app-id={app_id} data-window-id={id}>
        <WindowFocusKeeperView host={host} store={store} windowId={id} />
        <SettingsDormancy open={settingsOpen} hasSettings={definition.settings !== undefined && definition.settings !== null} />
        <ClientShareSequence />
        <WindowShortcuts definition={definition} store={store} windowId={id} settingsOpen={settingsOpen} />
        <WindowHeaderReporter definition={definition} onWindowHeader={onWindowHeader} onSettingsAvailable={onSettingsAvailable} />
        <ClientHost hidden={settingsOpen}>{ui ? renderBlock(ui, context, "/ui") : null}</ClientHost>
        {settingsMounted ? <AppSettingsDialog context={context} open={settingsOpen} onClose={() => onSettingsClose?.()} onProblem={(p) => onSettingsProblem?.(settingsProblemText(p))} /> : null}
        <div className="qv-data-window-notice" ref={setNoticeBox}>
          <WindowNoticeArea definition={definition} />
        </div>
      </div>
    </WindowDataProvider>
  );
}
