// Consent to install or update an app from a store, and to talk to a new store server.
import { useEffect, useState, useSyncExternalStore, type MouseEvent } from "react";
import { TriangleAlert } from "lucide-react";
import { ConfirmDialog } from "../widgets/Dialog";
import { isTypingTarget, isUsableFocusTarget } from "../runtime/focus";
import { consentAnswerOf, isWindowTopmost, useStoreSelector, type InstallConsentEvent, type PageStore } from "../runtime/store";
import { toCoreError, type CoreError } from "../runtime/errors";
import { linkMode, type AppDefinition, type LinkStatus } from "../runtime/types";
import { summarizePermissions, type WorkerLocation } from "./permissions";

function hostOf(url: unknown): string {
  try {
    return new URL(String(url)).host;
  } catch {
    return String(url ?? "");
  }
}

export function workerLocationOf(link: LinkStatus | undefined): WorkerLocation {
  if (!link) return { kind: "none" };
  if (linkMode(link) === "embedded") return { kind: "embedded" };
  if ((link.state === "connected" || link.state === "offline") && link.mode === "remote") return { kind: "remote", host: hostOf(link.server_url) };
  return { kind: "none" };
}

export function installTexts(request: InstallConsentEvent): { title: string; ok: string } {
  if (request.replacing === true) return { title: "스토어 판으로 바꿀까요?", ok: "허용하고 바꾸기" };
  if (request.installed_release === undefined || request.installed_release === null) return { title: "이 앱을 설치할까요?", ok: "허용하고 설치" };
  return { title: "이 앱을 업데이트할까요?", ok: "허용하고 업데이트" };
}

function breakAfterSlashes(path: string) {
  const parts = path.split("/");
  return parts.map((part, i) => (
    <span key={i}>
      {part}
      {i < parts.length - 1 ? (
        <>
          /<wbr />
        </>
      ) : null}
    </span>
  ));
}

export function InstallConsentBody({ request, location }: { request: InstallConsentEvent; location: WorkerLocation }) {
  const groups = summarizePermissions(request.definition as AppDefinition, location);
  const origin = request.from_origin ?? null;
  const storeHost = hostOf(request.store_url);
  const replacing = request.replacing === true;
  return (
    <>
      <p className="qv-install-heading">
        <strong className="qv-consent-value">{request.app_name}</strong>
        {replacing ? (
          <>
            <br />
            <span className="qv-install-meta">
              {!origin ? "커스텀 앱" : origin.store_url === request.store_url ? "고친 판" : String(origin.store_url)}
              {"에서 "}
              {origin && origin.store_url === request.store_url ? storeHost : request.store_url}
              {" " + String(request.release) + "판으로"}
            </span>
          </>
        ) : (
          <>
            {" · "}
            {request.installed_release === undefined || request.installed_release === null
              ? String(request.release) + "판"
              : String(request.installed_release) + "판에서 " + String(request.release) + "판으로"}
            <br />
            <span className="qv-install-meta">{storeHost}</span>
          </>
        )}
      </p>
      {replacing && request.modified === true ? (
        <p className="qv-install-warning">
          <TriangleAlert size={14} aria-hidden="true" /> 고친 내용을 스토어 판으로 대체합니다.
        </p>
      ) : null}
      {replacing ? <p>창과 저장한 값은 유지됩니다.</p> : null}
      {groups.length === 0 ? <p>이 앱은 창 안에서만 동작합니다.</p> : null}
      {groups.map((g, i) => (
        <section key={i} className="qv-install-group">
          <strong className={"qv-install-sentence" + (g.tone === "warning" ? " is-warning" : "")}>
            {g.tone === "warning" ? <TriangleAlert size={14} aria-hidden="true" /> : null}
            {g.sentence}
          </strong>
          {g.rows.length || g.notes.length || g.details ? (
            <div className="qv-install-content">
              {g.rows.length ? (
                <ul className="qv-install-rows">
                  {g.rows.map((r, j) => (
                    <li key={j}>
                      {r.target ? <span className="qv-consent-value">{r.target}</span> : null}
                      {r.target && r.reason ? " " : null}
                      {r.reason ? <span className="qv-install-meta">{r.reason}</span> : null}
                    </li>
                  ))}
                </ul>
              ) : null}
              {g.notes.map((n, j) => (
                <p key={j} className="qv-install-meta">{n}</p>
              ))}
              {g.details ? (
                <details className="qv-install-details">
                  <summary>{g.details.label}</summary>
                  {g.details.label === "코드 보기" ? (
                    <pre className="qv-process-command">{g.details.code}</pre>
                  ) : (
                    g.details.hosts.map((h) => (
                      <div key={h.host} className="qv-install-paths">
                        {g.details && g.details.label === "자세히" && g.details.hosts.length > 1 ? <div className="qv-install-host">{h.host}</div> : null}
                        {h.paths.map((path) => (
                          <div key={path} className="qv-consent-value qv-install-path">{breakAfterSlashes(path)}</div>
                        ))}
                      </div>
                    ))
                  )}
                </details>
              ) : null}
            </div>
          ) : null}
        </section>
      ))}
    </>
  );
}

/** Only a real user's click may grant. */
export function trustedConfirm(e: MouseEvent | { isTrusted?: boolean; nativeEvent?: Event }): boolean {
  const native = (e as { nativeEvent?: Event }).nativeEvent;
  return native ? native.isTrusted : (e as { isTrusted?: boolean }).isTrusted === true;
}

export function InstallConsentDialog({ store, windowId, host }: { store: PageStore; windowId: string; host: HTMLElement }) {
  const request = useSyncExternalStore(
    (l) => store.subscribeInstallConsent(windowId, l),
    () => store.getInstallConsent(windowId),
  );
  const top = useStoreSelector(store, (s) => isWindowTopmost(s, windowId));
  const location = useStoreSelector(store, (s) => workerLocationOf(s?.link), (a, b) => JSON.stringify(a) === JSON.stringify(b));
  if (!request) return null;
  const server = request.event === "store.server_permission";
  const texts = server ? { title: "이 스토어에 연결할까요?", ok: "연결 허용" } : installTexts(request);
  const answer = (allow: boolean) => void store.call(consentAnswerOf(request, allow)).catch(() => undefined);
  return (
    <ConfirmDialog
      key={String(request.request_id)}
      host={host}
      windowModal
      userConsent
      active={top}
      windowId={windowId}
      overlayClassName="qv-window-consent-overlay qv-install-consent"
      inertSelector=":scope > .qv-window-content"
      title={texts.title}
      ok={texts.ok}
      onCancel={() => answer(false)}
      onConfirm={(e) => {
        if (trustedConfirm(e)) answer(true);
      }}
      body={
        server ? (
          <>
            <strong className="qv-consent-value">{String(request.server ?? "")}</strong>
            {String(request.server ?? "").startsWith("http:") ? <p className="qv-install-warning">이 연결은 암호화되지 않습니다.</p> : null}
            <p>이 PC에서 앱 목록과 설치 파일을 받도록 허용합니다.</p>
          </>
        ) : (
          <InstallConsentBody request={request} location={location} />
        )
      }
    />
  );
}

function interactiveInDesktop(el: Element | null): boolean {
  if (!el || !el.closest(".qv-desktop-area")) return false;
  if (el.closest("[data-qv-overlay]")) return true;
  if (el instanceof HTMLIFrameElement) return true;
  return isTypingTarget(el) || (isUsableFocusTarget(el) && el.matches("button, input, textarea, select, a[href], [tabindex]"));
}

export function useDeferredWhileWorking(flag: boolean): boolean {
  // judged on every drawing from the focus of that moment (a dialog drawn before a first check would take the
  // focus away), and drawn again after each focus change, on a zero-delay timer
  const [, setFocusChanges] = useState(0);
  useEffect(() => {
    if (!flag) return;
    let timer = 0;
    const check = () => {
      clearTimeout(timer);
      timer = window.setTimeout(() => setFocusChanges((n) => n + 1), 0);
    };
    document.addEventListener("focusin", check);
    document.addEventListener("focusout", check);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("focusin", check);
      document.removeEventListener("focusout", check);
    };
  }, [flag]);
  return flag && interactiveInDesktop(document.activeElement);
}

export function ShellInstallConsentDialog({ store, host, onError }: { store: PageStore; host: HTMLElement; onError: (e: CoreError) => void }) {
  const request = useSyncExternalStore(
    (l) => store.subscribeShellInstallConsent(l),
    () => store.getShellInstallConsent(),
  );
  const location = useStoreSelector(store, (s) => workerLocationOf(s?.link), (a, b) => JSON.stringify(a) === JSON.stringify(b));
  const waiting = useDeferredWhileWorking(request !== undefined);
  if (!request || waiting) return null;
  const texts = installTexts(request);
  return (
    <ConfirmDialog
      key={String(request.request_id)}
      host={host}
      userConsent
      overlayClassName="qv-shell-dialog-layer qv-install-consent"
      inertSelector=":scope > .qv-shell-bar, :scope > .qv-desktop-area"
      title={texts.title}
      ok={texts.ok}
      onCancel={() => void store.call(consentAnswerOf(request, false)).catch(() => undefined)}
      onConfirm={(e) => {
        if (!trustedConfirm(e)) return;
        store.call(consentAnswerOf(request, true)).catch((err: unknown) => onError(toCoreError(err)));
      }}
      body={
        <div className="qv-update-content">
          <InstallConsentBody request={request} location={location} />
        </div>
      }
    />
  );
}
