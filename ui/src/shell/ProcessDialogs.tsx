// Asking whether an app may start a program, whether a new agent app becomes the default, and the update.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { ErrorNotice } from "../widgets/Controls";
import { ConfirmDialog } from "../widgets/Dialog";
import { saveWindowsThenRun } from "../runtime/closing";
import { BUILTIN_APP_IDS } from "../runtime/constants";
import { defaultMessageApp, messageApps } from "../runtime/messageApps";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { isWindowTopmost, useStoreSelector, type PageStore, type ProcessPermissionEvent } from "../runtime/store";
import type { StateSnapshot, UpdateStatus } from "../runtime/types";
import { trustedConfirm, useDeferredWhileWorking } from "./ConsentDialogs";
import { commandLine, directionParticle, objectParticle } from "./texts";

type ProcessSpec = ProcessPermissionEvent["spec"];

export function processTitle(scope: ProcessPermissionEvent["scope"], spec: ProcessSpec): string {
  if (scope === "command") return "이 앱이 이 PC에서 " + spec.command + " 프로그램을 실행하게 할까요?";
  return "이 PC에서 " + spec.name + objectParticle(spec.name) + " 실행할까요?";
}

export function ProcessPermissionDialog({ store, windowId, host }: { store: PageStore; windowId: string; host: HTMLElement }) {
  // the store holds the window's questions from their event on, so one asked while this window was not
  // drawn (another desktop, a remount) is asked as soon as it is
  const head = useSyncExternalStore(
    (l) => store.subscribeProcessPermission(windowId, l),
    () => store.getProcessPermission(windowId),
  );
  const top = useStoreSelector(store, (s) => isWindowTopmost(s, windowId));
  if (!head) return null;
  const spec = head.spec;
  const answer = (allow: boolean) => {
    void store.call({ op: "process.respond_permission", window_id: windowId, request_id: head.request_id, allow }).catch(() => undefined);
  };
  return (
    <ConfirmDialog
      key={head.request_id}
      host={host}
      windowModal
      userConsent
      surfaceFocus
      active={top}
      windowId={windowId}
      overlayClassName="qv-window-consent-overlay"
      inertSelector=":scope > .qv-window-content"
      title={processTitle(head.scope, spec)}
      ok="허용"
      onCancel={() => answer(false)}
      onConfirm={(e) => {
        if (trustedConfirm(e)) answer(true);
      }}
      body={
        <>
          <code className="qv-process-command">{commandLine(spec.command, spec.args)}</code>
          {Object.entries(spec.env).map(([k, v]) => (
            <div key={k} className="qv-process-env">{k + "=" + v}</div>
          ))}
          {head.scope === "command" ? <p>앞으로는 인자가 달라도 다시 묻지 않습니다.</p> : null}
        </>
      }
    />
  );
}

export function defaultAgentCandidate(s: StateSnapshot | null): { id: string; name: string; key: string } | undefined {
  if (!s || !s.shared.preferences || s.link.state !== "connected") return undefined;
  const current = defaultMessageApp(s);
  const asked = s.shared.preferences.asked_message_app_ids ?? [];
  const c = messageApps(s).find((a) => !BUILTIN_APP_IDS.includes(a.id) && a.id !== current?.id && !asked.includes(a.id));
  return c ? { id: c.id, name: c.name, key: (s.link.server_url ?? "") + ":" + c.id } : undefined;
}

export function DefaultAgentQuestion({ store, host }: { store: PageStore; host: HTMLElement }) {
  const candidate = useStoreSelector(store, defaultAgentCandidate, (a, b) => a?.key === b?.key && a?.name === b?.name);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<{ key: string; error: CoreError } | null>(null);
  const waiting = useDeferredWhileWorking(candidate !== undefined);
  if (!candidate || waiting) return null;
  const answer = async (use: boolean) => {
    if (busy) return;
    setBusy(true);
    try {
      await store.call({ op: "shell.preferences.answer", app_id: candidate.id, use_as_default: use });
    } catch (e) {
      setFailure({ key: candidate.key, error: toCoreError(e) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <ConfirmDialog
      key={candidate.key}
      host={host}
      userConsent
      busy={busy}
      overlayClassName="qv-shell-dialog-layer"
      inertSelector=":scope > .qv-shell-bar, :scope > .qv-desktop-area"
      title={"기본 에이전트를 " + candidate.name + directionParticle(candidate.name) + " 바꿀까요?"}
      ok="바꾸기"
      cancelLabel="그대로 두기"
      onCancel={() => void answer(false)}
      onConfirm={(e) => {
        if (trustedConfirm(e)) void answer(true);
      }}
      body={failure && failure.key === candidate.key ? <ErrorNotice error={failure.error} /> : undefined}
    />
  );
}

type Ready = Extract<UpdateStatus, { state: "ready" }>;

export function UpdateDialog({ store, host, request, shown }: { store: PageStore; host: HTMLElement; request: number; shown: Set<string> }) {
  const status = useStoreSelector(store, (s) => s?.update);
  const [ready, setReady] = useState<Ready | null>(null);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<CoreError | null>(null);
  const errorRef = useRef<HTMLDivElement>(null);
  const lastRequest = useRef(request);
  useEffect(() => {
    if (status?.state !== "ready") return;
    setReady(status);
    if (!shown.has(status.version)) {
      shown.add(status.version);
      setOpen(true);
      setError(null);
    }
  }, [status, shown]);
  useEffect(() => {
    if (request === lastRequest.current) return;
    lastRequest.current = request;
    if (ready) {
      setOpen(true);
      setError(null);
    }
  }, [request, ready]);
  useEffect(() => {
    if (error) errorRef.current?.scrollIntoView?.({ block: "nearest" });
  }, [error]);
  const waiting = useDeferredWhileWorking(open && ready !== null);
  if (!open || !ready || waiting) return null;
  const confirm = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const ids = (store.getSnapshot()?.shared.windows ?? []).map((w) => w.id);
      const result = await saveWindowsThenRun(store, ids, () => store.call({ op: "update.restart" }));
      if (!result.ok) setError(buildError("SHELL_UPDATE_RESTART_UNSAVED"));
    } catch (e) {
      setError(toCoreError(e));
    } finally {
      setBusy(false);
    }
  };
  const changes = ready.changes ?? [];
  return (
    <ConfirmDialog
      host={host}
      userConsent
      busy={busy}
      overlayClassName="qv-shell-dialog-layer"
      inertSelector=":scope > .qv-shell-bar, :scope > .qv-desktop-area"
      title={ready.version + "판으로 업데이트할까요?"}
      ok="다시 시작해서 업데이트"
      cancelLabel="나중에"
      onCancel={() => {
        setOpen(false);
        setError(null);
      }}
      onConfirm={() => void confirm()}
      body={
        <div className="qv-update-content">
          {changes.length === 0 ? <p className="qv-install-meta">바뀐 것 목록이 없습니다</p> : null}
          {changes.map((c) => (
            <section key={c.version} className="qv-install-group">
              {changes.length > 1 ? <p className="qv-install-meta">{c.version + "판"}</p> : null}
              <ul className="qv-install-rows">
                {c.items.map((item, i) => (
                  <li key={i} className="qv-update-item">{item}</li>
                ))}
              </ul>
            </section>
          ))}
          {error ? (
            <div ref={errorRef}>
              <ErrorNotice error={error} />
            </div>
          ) : null}
        </div>
      }
    />
  );
}
