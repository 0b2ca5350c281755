// The content of the settings window: this PC's link, the theme, wallpapers and the default agent.
import { useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import { Check, Copy } from "lucide-react";
import { Button, ErrorNotice, ErrorId, IconButton, Notice } from "../widgets/Controls";
import { InlineTextInput, Select } from "../widgets/Inputs";
import { WALLPAPER_LIMIT_TEXT, WALLPAPER_MAX_BYTES } from "../runtime/constants";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { focusElement, firstFocusableIn } from "../runtime/focus";
import { useStoreSelector, type PageStore } from "../runtime/store";
import type { CoreRequest, StateSnapshot } from "../runtime/types";
import { defaultMessageApp, messageApps } from "../runtime/messageApps";
import { linkKey, linkLabel } from "./texts";
import { activeDesktopIdOf, activeWorkspaceOf, desktopsOfWorkspace, type ShellCall } from "./windowActions";
import { isQuietFailure, loadWallpaper } from "./Wallpaper";
import { initialPreview, previewReducer, serverSettingsOf, serverSettingsReducer, type Transfer } from "./settingsState";

function SettingsRow({ label, status, meta, control }: { label: ReactNode; status?: ReactNode; meta?: ReactNode; control?: ReactNode }) {
  return (
    <div className={control ? "qv-settings-row" : "qv-settings-row is-without-control"}>
      <div className="qv-settings-row-text">
        <span className="qv-settings-row-label">
          {label}
          {status ? <span className="qv-settings-row-status">{status}</span> : null}
        </span>
        {meta ? <div className="qv-settings-row-meta">{meta}</div> : null}
      </div>
      {control ? <div className="qv-settings-row-control">{control}</div> : null}
    </div>
  );
}

export function wallpaperFormat(file: { type: string; name: string }): "png" | "jpeg" | "webp" | null {
  if (file.type === "image/png") return "png";
  if (file.type === "image/jpeg") return "jpeg";
  if (file.type === "image/webp") return "webp";
  const name = file.name.toLowerCase();
  if (name.endsWith(".png")) return "png";
  if (name.endsWith(".jpg") || name.endsWith(".jpeg")) return "jpeg";
  if (name.endsWith(".webp")) return "webp";
  return null;
}

/** Checks a chosen wallpaper file; the error to show, or null when it may be uploaded. */
export function checkWallpaperFile(file: { type: string; name: string; size: number }): CoreError | null {
  if (!wallpaperFormat(file)) return buildError("SHELL_WALLPAPER_FILE_TYPE_INVALID");
  if (file.size > WALLPAPER_MAX_BYTES) return buildError("SHELL_WALLPAPER_FILE_TOO_LARGE", { limit: WALLPAPER_LIMIT_TEXT });
  return null;
}

function ServerSettings({ s, call }: { s: StateSnapshot; call: ShellCall }) {
  const link = s.link;
  const nowRevoked = link.state === "revoked" ? (link.server_url ?? "") : null;
  const [state, dispatch] = useReducer(serverSettingsReducer, nowRevoked, serverSettingsOf);
  // a link revoked while the window is open offers its server again, unless something is being typed
  if (nowRevoked !== state.revokedUrl) dispatch({ type: "linkSeen", revokedUrl: nowRevoked });
  const { url, busy, copied, transfer, noReply } = state;
  const copyTimer = useRef(0);
  useEffect(() => () => clearTimeout(copyTimer.current), []);
  const section = useRef<HTMLElement>(null);
  const remote = (link.state === "connected" || link.state === "offline") && link.mode === "remote";
  const showEntry = !remote && link.state !== "pairing";
  const showLinkButton = remote || link.state === "revoked" || link.state === "pairing";
  const op = s.embedded_available ? "link.use_local" : link.state === "pairing" ? "link.cancel" : "link.unlink";
  const opLabel = s.embedded_available
    ? link.state === "pairing" ? "내 PC 서버로 돌아가기" : "내 PC 서버로 전환"
    : link.state === "pairing" ? "연결 취소" : "연결 끊기";
  const meta =
    link.state === "connected" || link.state === "offline" ? [link.server_url, link.device_name]
    : link.state === "pairing" || link.state === "revoked" ? [link.server_url]
    : [];
  const run = async (request: CoreRequest) => {
    dispatch({ type: "started", op: request.op });
    clearTimeout(copyTimer.current);
    const reply = await call(request);
    if (request.op === "link.sync_local_to_remote") {
      if (reply?.op === "link.sync_local_to_remote") dispatch({ type: "transferred", transfer: reply.result });
      else dispatch({ type: "noReply" });
    }
    dispatch({ type: "finished" });
  };
  useEffect(() => {
    if (busy || (document.activeElement && document.activeElement !== document.body)) return;
    const first = section.current && firstFocusableIn(section.current);
    if (first) focusElement(first);
  }, [link.state, busy]);
  const copyCode = () => {
    clearTimeout(copyTimer.current);
    // without a clipboard (a page that is not a secure context) the failure is shown like a refused write
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(link.state === "pairing" ? link.user_code : ""))
      .then(
        () => {
          dispatch({ type: "copied", copied: "copied" });
          copyTimer.current = window.setTimeout(() => dispatch({ type: "copied", copied: null }), 1500);
        },
        () => dispatch({ type: "copied", copied: "failed" }),
      );
  };
  const shownTransfer = transfer ?? s.last_transfer ?? null;
  return (
    <section ref={section} className="qv-settings-group" aria-label="이 PC">
      <h3 className="qv-data-section-title">이 PC</h3>
      <SettingsRow
        label={
          link.state === "pairing" ? (
            <>
              {"페어링 코드 "}
              <span className="qv-pairing-code">{link.user_code}</span>
            </>
          ) : (
            <>
              <span className={"shell-server-dot is-" + link.state} /> {remote && link.state === "connected" ? "원격 서버" : linkLabel(link)}
            </>
          )
        }
        status={link.state === "offline" && link.mode === "embedded" && !link.reason ? <span className="qv-settings-spinner" aria-hidden="true" /> : null}
        meta={
          <>
            {meta.filter(Boolean).map((m, i) => (
              <div key={i} className="shell-server-meta">{m}</div>
            ))}
            {link.state === "offline" && link.reason ? (
              <div className="shell-server-meta">
                {link.reason.message} {link.reason.id ? <ErrorId id={link.reason.id} /> : null}
              </div>
            ) : null}
          </>
        }
        control={
          <>
            {link.state === "pairing" ? (
              <IconButton aria-label="코드 복사" title="코드 복사" disabled={busy !== null} onClick={copyCode}>
                {copied === "copied" ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
              </IconButton>
            ) : null}
            {showLinkButton ? (
              <Button disabled={busy !== null} busy={busy === op} onClick={() => void run({ op })}>
                {opLabel}
              </Button>
            ) : null}
          </>
        }
      />
      <span className="qv-visually-hidden" aria-live="polite">{copied === "copied" ? "복사했습니다" : ""}</span>
      {copied === "failed" ? <ErrorNotice error={buildError("SHELL_SERVER_PAIRING_CODE_COPY_FAILED")} /> : null}
      {remote && s.embedded_available ? (
        <SettingsRow
          label="내 PC 앱과 데이터"
          control={
            <Button disabled={busy !== null || link.state !== "connected"} onClick={() => void run({ op: "link.sync_local_to_remote" })}>
              가져오기
            </Button>
          }
        />
      ) : null}
      {s.transfer_error ? <Notice role="alert">{s.transfer_error}</Notice> : null}
      {remote && shownTransfer && !s.transfer_error && !noReply ? (
        <Notice role="status">
          {"가져오기 완료 " + shownTransfer.imported + "개"}
          {shownTransfer.skipped.length ? (
            <details className="shell-server-skipped">
              <summary>{"건너뜀 " + shownTransfer.skipped.length + "개"}</summary>
              {shownTransfer.skipped.map((n) => (
                <div key={n}>{n}</div>
              ))}
            </details>
          ) : null}
        </Notice>
      ) : null}
      {showEntry ? (
        <div className="qv-settings-server-entry">
          <label className="qv-field-label">원격 서버 주소</label>
          <InlineTextInput
            aria-label="원격 서버 주소"
            type="url"
            persistent
            commitOnBlur={false}
            cancelOnEscape={url !== ""}
            value={url}
            placeholder="https://server.example.com"
            onEdit={(t) => dispatch({ type: "typed", url: t })}
            onCancel={() => {
              dispatch({ type: "typed", url: "" });
              return "";
            }}
            onCommit={(t) => {
              const v = t.trim();
              if (v && !busy) void run({ op: "link.start", server_url: v });
            }}
          />
          <Button disabled={busy !== null || url.trim() === ""} onClick={() => void run({ op: "link.start", server_url: url.trim() })}>
            연결
          </Button>
        </div>
      ) : null}
    </section>
  );
}

function ThemeSettings({ s, store }: { s: StateSnapshot; store: PageStore }) {
  const [error, setError] = useState<CoreError | null>(null);
  return (
    <section className="qv-settings-group" aria-label="화면">
      <h3 className="qv-data-section-title">화면</h3>
      <SettingsRow
        label="테마"
        control={
          <Select
            label="테마"
            segmented
            value={s.theme ?? "system"}
            items={[
              { value: "system", label: "시스템" },
              { value: "light", label: "라이트" },
              { value: "dark", label: "다크" },
            ]}
            onChange={(theme) => {
              setError(null);
              if (theme !== "system" && theme !== "light" && theme !== "dark") return;
              store.call({ op: "theme.set", theme }).catch((e: unknown) => setError(toCoreError(e)));
            }}
          />
        }
      />
      {error ? <ErrorNotice error={error} /> : null}
    </section>
  );
}

function readDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function WallpaperPreview({ store, s, desktopId, activeDesktopId }: { store: PageStore; s: StateSnapshot; desktopId: string; activeDesktopId: string | undefined }) {
  const record = s.shared.desktop_wallpapers?.find((w) => w.desktop_id === desktopId);
  const [{ url, loading, error }, dispatch] = useReducer(previewReducer, initialPreview);
  const key = linkKey(s.link);
  useEffect(() => {
    let live = true;
    if (!record || !key) {
      dispatch({ type: "none" });
      return;
    }
    dispatch({ type: "loading" });
    loadWallpaper(store, key, record).then(
      (u) => live && dispatch({ type: "loaded", url: u }),
      (e: unknown) => {
        if (!live) return;
        const err = toCoreError(e);
        dispatch({ type: "failed", error: !isQuietFailure(s.link, err) && desktopId !== activeDesktopId ? err : null });
      },
    );
    return () => {
      live = false;
    };
  }, [store, key, record, desktopId, activeDesktopId, s.link]);
  return (
    <>
      <div className="qv-wallpaper-preview" aria-busy={loading || undefined} style={url ? { backgroundImage: `url("${url}")` } : undefined}>
        {loading ? <span className="qv-settings-spinner" aria-hidden="true" /> : null}
      </div>
      {error ? <ErrorNotice error={error} /> : null}
    </>
  );
}

function WallpaperSettings({ s, store }: { s: StateSnapshot; store: PageStore }) {
  const workspace = activeWorkspaceOf(s);
  const activeDesktop = activeDesktopIdOf(s);
  const desktops = workspace ? desktopsOfWorkspace(s, workspace) : [];
  const [chosen, setChosen] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<CoreError | null>(null);
  const input = useRef<HTMLInputElement>(null);
  if (!workspace) return null;
  const desktopId = (chosen && desktops.some((d) => d.id === chosen) ? chosen : activeDesktop) ?? desktops[0]?.id;
  if (!desktopId) return null;
  const hasWallpaper = (s.shared.desktop_wallpapers ?? []).some((w) => w.desktop_id === desktopId);
  const upload = async (file: File) => {
    const problem = checkWallpaperFile(file);
    if (problem) {
      setError(problem);
      return;
    }
    setWorking(true);
    try {
      let data: string;
      try {
        data = await readDataUrl(file);
      } catch {
        throw buildError("SHELL_WALLPAPER_DECODE_FAILED");
      }
      const comma = data.indexOf(",");
      if (comma < 0) throw buildError("SHELL_WALLPAPER_DECODE_FAILED");
      const format = wallpaperFormat(file);
      if (!format) throw buildError("SHELL_WALLPAPER_FILE_TYPE_INVALID");
      await store.call({ op: "desktop.wallpaper.upload", desktop_id: desktopId, format, data_base64: data.slice(comma + 1) });
    } catch (e) {
      setError(toCoreError(e));
    } finally {
      setWorking(false);
    }
  };
  return (
    <section className="qv-settings-group" aria-label="바탕화면">
      <h3 className="qv-data-section-title">바탕화면</h3>
      <SettingsRow
        label="데스크톱"
        control={<Select label="바탕화면 데스크톱" value={desktopId} items={desktops.map((d) => ({ value: d.id, label: d.name }))} onChange={setChosen} />}
      />
      <div className="qv-wallpaper-picker" aria-busy={working || undefined}>
        <WallpaperPreview store={store} s={s} desktopId={desktopId} activeDesktopId={activeDesktop} />
        <Button disabled={working || s.link.state !== "connected"} busy={working} onClick={() => input.current?.click()}>
          그림 고르기
        </Button>
        <Button
          disabled={working || !hasWallpaper}
          onClick={() => {
            setError(null);
            store.call({ op: "desktop.wallpaper.reset", desktop_id: desktopId }).catch((e: unknown) => setError(toCoreError(e)));
          }}
        >
          기본 배경
        </Button>
        <input
          ref={input}
          className="qv-file-input"
          type="file"
          hidden
          aria-label="배경 그림 파일"
          accept="image/png,image/jpeg,image/webp"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = "";
            setError(null);
            if (file) void upload(file);
          }}
        />
      </div>
      {error ? <ErrorNotice error={error} /> : null}
    </section>
  );
}

export function agentReason(s: StateSnapshot, loading: boolean, apps: number): string | null {
  switch (s.link.state) {
    case "unlinked":
      return "서버에 연결하면 기본 에이전트를 고를 수 있습니다";
    case "pairing":
      return "서버 연결 승인을 기다리는 중입니다";
    case "revoked":
      return "서버 연결을 다시 설정하면 바꿀 수 있습니다";
    case "offline":
      return "서버에 다시 연결하면 바꿀 수 있습니다";
    default:
      return !loading && apps === 0 ? "메시지를 받을 수 있는 앱이 없습니다" : null;
  }
}

function AgentSettings({ s, store }: { s: StateSnapshot; store: PageStore }) {
  const apps = messageApps(s);
  const current = defaultMessageApp(s);
  const loading = s.link.state === "connected" && !s.shared.preferences;
  const reason = agentReason(s, loading, apps.length);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<CoreError | null>(null);
  const section = useRef<HTMLElement>(null);
  const refocus = useRef(false);
  useEffect(() => {
    // the select is disabled while saving, which takes focus from it; it gets focus back unless focus went elsewhere
    if (saving || !refocus.current) return;
    refocus.current = false;
    const focused = document.activeElement;
    if (focused && focused !== document.body) return;
    const select = section.current?.querySelector<HTMLElement>(".qv-select-button:not(:disabled)");
    if (select) focusElement(select);
  }, [saving]);
  return (
    <section ref={section} className="qv-settings-group" aria-label="계정" data-settings-agent="">
      <h3 className="qv-data-section-title">계정</h3>
      <SettingsRow
        label="기본 에이전트"
        status={saving ? "저장 중" : undefined}
        meta={reason ?? undefined}
        control={
          <>
            {loading ? <span className="qv-settings-spinner" aria-hidden="true" /> : null}
            <Select
              label="기본 에이전트"
              value={loading ? null : (current?.id ?? null)}
              items={apps.map((a) => ({ value: a.id, label: a.name }))}
              disabled={reason !== null || loading || saving}
              onChange={(app_id) => {
                setSaving(true);
                setError(null);
                store
                  .call({ op: "shell.preferences.set_default", app_id })
                  .catch((e: unknown) => setError(toCoreError(e)))
                  .finally(() => {
                    refocus.current = true;
                    setSaving(false);
                  });
              }}
            />
          </>
        }
      />
      {error ? <ErrorNotice error={error} /> : null}
    </section>
  );
}

export function ShellSettings({ store, entry, call, contentRef }: { store: PageStore; entry: { kind: "gear" | "agent"; sequence: number }; call: ShellCall; contentRef: React.RefObject<HTMLDivElement | null> }) {
  const s = useStoreSelector(store, (x) => x);
  const ref = useRef<HTMLElement>(null);
  useEffect(() => {
    if (entry.kind === "agent") {
      const section = ref.current?.querySelector("[data-settings-agent]");
      section?.scrollIntoView?.({ block: "nearest" });
      const button = section?.querySelector<HTMLElement>("button:not(:disabled), select:not(:disabled)");
      if (button) focusElement(button);
    } else if (contentRef.current) {
      focusElement(contentRef.current);
    }
  }, [entry.kind, entry.sequence, contentRef]);
  if (!s) return null;
  return (
    <section ref={ref} className="qv-shell-settings qv-app-settings-scroll" aria-label="설정" data-qv-share-skip="">
      <ServerSettings s={s} call={call} />
      <ThemeSettings s={s} store={store} />
      <WallpaperSettings s={s} store={store} />
      <AgentSettings s={s} store={store} />
    </section>
  );
}
