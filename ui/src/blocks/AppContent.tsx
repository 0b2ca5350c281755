// An app window's content: the definition's block tree, drawn with the core's data through the window's
// data session.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { WindowFocusKeeperView } from "../runtime/focusKeeper";
import type { PageStore } from "../runtime/store";
import type { AppDefinition, AppWindow, Rect } from "../runtime/types";
import { WindowDataProvider, useBinding, useDormantParts, useWindowDataOptional, type ClientRuntimeFactory } from "../runtime/windowData";
import { Button, Notice } from "./controls/Controls";
import { type AppWindowContext, type RawBlock } from "./block";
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

function WindowNotice() {
  const session = useWindowDataOptional();
  const notice = useSyncExternalStore(
    (l) => (session ? session.subscribeNotice(l) : () => undefined),
    () => (session ? session.getNotice() : null),
  );
  const clientFailed = useSyncExternalStore(
    (l) => (session ? session.subscribeClient(l) : () => undefined),
    () => (session ? session.getClientFailed() : null),
  );
  const slot = useSyncExternalStore(
    (l) => (session ? session.subscribeNoticeSlot(l) : () => undefined),
    () => (session ? session.getNoticeSlot() : null),
  );
  if (!session || notice === null) return null;
  const dismiss = () => session.setNotice(null);
  const shown = (
    <Notice
      key={session.getNoticeRevision()}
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
  return slot ? createPortal(shown, slot) : shown;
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

export function AppContent({ window: w, definition, appName, store, settingsOpen = false, onSettingsClose, onSettingsProblem, onWindowHeader, onSettingsAvailable, newWindowRect, clientFactory }: AppContentProps) {
  const [settingsMounted, setSettingsMounted] = useState(false);
  const [host, setHost] = useState<HTMLDivElement | null>(null);
  if (settingsOpen && !settingsMounted) setSettingsMounted(true);
  const { id, app_id, app_version, desktop_id } = w;
  const context = useMemo<AppWindowContext | null>(
    () => (store && definition ? { store, window: { id, app_id, app_version, desktop_id }, definition, ...(newWindowRect ? { newWindowRect } : {}) } : null),
    [store, definition, id, app_id, app_version, desktop_id, newWindowRect],
  );
  if (!context || !store || !definition) {
    return (
      <div className="qv-data-window-body qv-app-content-placeholder">
        <p className="qv-empty-state-text">{appName}</p>
      </div>
    );
  }
  const ui = definition.ui as RawBlock | undefined;
  return (
    <WindowDataProvider store={store} windowId={id} definition={definition} clientFactory={clientFactory}>
      <div ref={setHost} className="qv-app-window-content qv-data-window" data-qv-app-id={app_id} data-window-id={id}>
        <WindowFocusKeeperView host={host} store={store} windowId={id} />
        <SettingsDormancy open={settingsOpen} hasSettings={definition.settings !== undefined && definition.settings !== null} />
        <ClientShareSequence />
        <WindowHeaderReporter definition={definition} onWindowHeader={onWindowHeader} onSettingsAvailable={onSettingsAvailable} />
        <ClientHost hidden={settingsOpen}>{ui ? renderBlock(ui, context, "/ui") : null}</ClientHost>
        {settingsMounted ? <AppSettingsDialog context={context} open={settingsOpen} onClose={() => onSettingsClose?.()} onProblem={(p) => onSettingsProblem?.(settingsProblemText(p))} /> : null}
        <div className="qv-data-window-notice">
          <WindowNotice />
        </div>
      </div>
    </WindowDataProvider>
  );
}
