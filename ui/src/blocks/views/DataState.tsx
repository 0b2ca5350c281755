// The state of a value that is not ready: a skeleton shaped like the coming content, or the failure or login
// state with one action.
import { FolderOpen, LogIn, TriangleAlert } from "lucide-react";
import { createContext, useContext, useState, type ReactNode } from "react";
import { toCoreError, type CoreError } from "../../runtime/errors";
import { sameList, useStoreSelector, type PageStore } from "../../runtime/store";
import type { AppDefinition, StateSnapshot } from "../../runtime/types";
import { declaredDefaultFolder, declaresDefaultFolder, useDefaultFolderStatus, useWindowDataOptional, type BindingValue } from "../../runtime/windowData";
import { defaultFolderLabels } from "../../runtime/constants";
import { Button, EmptyState, ErrorId, ErrorNotice, cx } from "../../widgets/Controls";
import { DataSkeleton } from "./DataView";
import { ICON_SIZES } from "../../widgets/icons";

/** True inside containers without room (toolbars): every state view renders compact. */
export const DataStateCompactContext = createContext(false);

export interface DataStateProps {
  value: BindingValue;
  compact?: boolean;
  layout?: string;
  loading?: "tree" | "table" | "table-grid" | ReactNode;
  loginFailure?: CoreError;
  onRetry?: () => void;
  /** the failure's one action in place of the retry (a block that knows a better way out) */
  action?: ReactNode;
  onLogin?: () => void;
  rootProps?: Record<string, unknown>;
}

function LoadingRows({ layout, rootProps }: { layout: "tree" | "table" | "table-grid"; rootProps?: Record<string, unknown> }) {
  const rows = Array.from({ length: 8 }, (_, i) => i);
  if (layout === "tree") {
    return (
      <div {...rootProps} className="qv-data-view qv-data-tree qv-data-loading-rows" role="status" aria-label="불러오는 중" data-layout={layout}>
        {rows.map((i) => (
          <div key={i} className="qv-row qv-file-tree-row" aria-hidden="true">
            <span className="qv-data-skeleton-bar" />
          </div>
        ))}
      </div>
    );
  }
  const grid = layout === "table-grid";
  return (
    <div
      {...rootProps}
      className={cx("qv-data-view qv-table-scroll qv-data-loading-rows", grid ? "qv-table-grid" : "qv-table-rows")}
      role="status"
      aria-label="불러오는 중"
      data-layout={layout}
      style={{ ["--qv-table-columns" as string]: "minmax(0, 1fr)" }}
    >
      <div className="qv-table-inner">
        <div className="qv-table-header" aria-hidden="true">
          {grid ? <span className="qv-table-header-cell" /> : <button type="button" tabIndex={-1} className="qv-table-header-cell" />}
        </div>
        {rows.map((i) => (
          <div key={i} className={cx("qv-row qv-table-row", grid && "qv-grid-row")} aria-hidden="true">
            <span className="qv-data-skeleton-bar" />
          </div>
        ))}
      </div>
    </div>
  );
}

/**
 * The files permission a failure waits for: the first permission of the file and folder sources its `retry`
 * names for which the window has no folder yet.
 */
export function folderPermissionToChoose(value: BindingValue, definition: AppDefinition, granted: readonly string[]): string | null {
  if (value.status !== "failed" || !value.retry) return null;
  const sources = definition.sources ?? {};
  for (const name of value.retry) {
    const decl = sources[name];
    if (!decl || !("kind" in decl) || (decl.kind !== "file" && decl.kind !== "folder")) continue;
    if (!granted.includes(decl.permission)) return decl.permission;
  }
  return null;
}

const grantedIn = (s: StateSnapshot | null, windowId: string) => (s?.device.grants ?? []).filter((g) => g.window_id === windowId).map((g) => g.permission);

export function DataStateView(p: DataStateProps) {
  const contextCompact = useContext(DataStateCompactContext);
  const compact = p.compact ?? contextCompact;
  const session = useWindowDataOptional();
  const [loginError, setLoginError] = useState<CoreError | null>(null);
  const value = p.value;
  const notChosen = value.status === "failed" && value.id === "FILE_ACCESS_FOLDER_NOT_CHOSEN" && !!session;
  const granted = useStoreSelector(session?.store ?? NO_STORE, (s) => (notChosen ? grantedIn(s, session!.windowId) : NONE), sameList);
  const choose = notChosen ? folderPermissionToChoose(value, session!.definition, granted) : null;
  const folderStatus = useDefaultFolderStatus(choose);
  if (value.status === "ready") return null;
  // the default folder is still being prepared: its grant, or the question, is on its way
  const preparing = choose !== null && folderStatus === undefined && declaresDefaultFolder(session!.definition, choose);
  if (choose !== null && !preparing && value.status === "failed") {
    const retry = value.retry ?? [];
    return (
      <div {...p.rootProps} className={p.compact ? "qv-data-state-compact" : "qv-data-state"} data-layout={p.layout}>
        <FolderGrantPrompt context={{ store: session!.store, windowId: session!.windowId }} permission={choose} compact={p.compact} contentsOnly onGranted={() => void session!.refresh(retry)} />
      </div>
    );
  }
  if (value.status === "loading" || preparing) {
    const l = p.loading;
    if (typeof l === "string" && (l === "tree" || l === "table" || l === "table-grid")) return <LoadingRows layout={l as "tree" | "table" | "table-grid"} rootProps={p.rootProps} />;
    return (
      <div {...p.rootProps} data-layout={p.layout}>
        {p.loading ?? <DataSkeleton compact={compact} />}
      </div>
    );
  }
  const error: { message: string; id?: string } | null =
    loginError ?? (value.status === "failed" ? { message: value.message, id: value.id } : p.loginFailure ?? null);
  const text = error ? error.message : "로그인이 필요합니다";
  const login = value.status === "login_required";
  let action: ReactNode = null;
  if (login) {
    action = (
      <Button
        userConsent
        onClick={(e) => {
          if (!e.isTrusted || !session) return;
          setLoginError(null);
          session.store
            .call({ op: "connection.login", window_id: session.windowId, permission: value.permission })
            .then(() => p.onLogin?.())
            .catch((err: unknown) => setLoginError(toCoreError(err)));
        }}
      >
        로그인
      </Button>
    );
  } else if (p.action !== undefined) action = p.action;
  else if (p.onRetry) action = <Button onClick={p.onRetry}>다시 받기</Button>;
  else if (value.status === "failed" && value.retry && value.retry.length > 0 && session) {
    const retry = value.retry;
    action = <Button onClick={() => void session.refresh(retry)}>다시 받기</Button>;
  }
  const Icon = login ? LogIn : TriangleAlert;
  const body = compact ? (
    <span className="qv-data-state-message">
      {text}
      {error?.id ? <> <ErrorId id={error.id} /></> : null}
    </span>
  ) : (
    <>
      {text}
      {error?.id ? <> <ErrorId id={error.id} /></> : null}
    </>
  );
  return (
    <div {...p.rootProps} className={compact ? "qv-data-state-compact" : "qv-data-state"} data-layout={p.layout} title={compact ? text : undefined}>
      <EmptyState icon={<Icon size={compact ? ICON_SIZES.inline : ICON_SIZES.empty} strokeWidth={1.5} aria-hidden="true" />} text={undefined} action={action} className={login ? "is-login" : "is-failed"} />
      <p className="qv-data-state-text" role={login ? undefined : "alert"}>
        {body}
      </p>
    </div>
  );
}

const MESSAGE_ITEM_ERRORS = new Set(["SHELL_MESSAGE_ITEM_KEY_MISSING", "SHELL_MESSAGE_ITEM_KEY_NOT_STRING", "SHELL_MESSAGE_KEY_NOT_FOUND"]);

/** A failed value that is a message-translation failure: shown in place rather than replacing the block. */
export function isMessageItemError(value: BindingValue): boolean {
  return value.status === "failed" && value.id !== undefined && MESSAGE_ITEM_ERRORS.has(value.id);
}

export function MessageItemError({ value, rootProps }: { value: BindingValue; rootProps?: Record<string, unknown> }) {
  if (!isMessageItemError(value) || value.status !== "failed") return null;
  return (
    <div {...rootProps} className="qv-message-item-error">
      <ErrorNotice error={{ id: value.id!, code: "not_found", message: value.message, details: value.details ?? [] } as CoreError} />
    </div>
  );
}

const NONE: string[] = [];
// a selector's subscription needs a store even where there is no window session
const NO_STORE = { getSnapshot: () => null, subscribe: () => () => undefined } as unknown as PageStore;

export interface FolderGrantPromptProps {
  context: { store: PageStore; windowId: string };
  permission: string;
  rootProps?: Record<string, unknown>;
  compact?: boolean;
  onGranted?: () => void;
  /** The picker's label; the prompt then shows no text of its own. */
  pickerLabel?: string;
  /** Without the `qv-file-tree-ungranted` wrapper. */
  contentsOnly?: boolean;
}

/**
 * Asks for the folder behind a files permission; only a person's own click picks one. A permission with a
 * default folder shows a skeleton while that folder is prepared, and offers it first when the core asks for
 * consent.
 */
export function FolderGrantPrompt(p: FolderGrantPromptProps) {
  const [error, setError] = useState<CoreError | null>(null);
  const session = useWindowDataOptional();
  const own = session && session.windowId === p.context.windowId ? session : null;
  const withDefault = !!own && declaresDefaultFolder(own.definition, p.permission);
  const status = useDefaultFolderStatus(withDefault ? p.permission : null);
  if (withDefault && status === undefined) {
    const skeleton = <DataSkeleton compact={p.compact} />;
    return p.contentsOnly ? skeleton : <div {...p.rootProps} className="qv-file-tree-ungranted">{skeleton}</div>;
  }
  const consent = status?.status === "consent_required" ? status : null;
  const failure: CoreError | null = error ?? (status?.status === "failed" ? status.error : null);
  // The declared default folder is not on this PC (or no longer exists): the person is told so, and picks one.
  const missing = status?.status === "unavailable" && own ? declaredDefaultFolder(own.definition, p.permission) : null;
  const missingText = missing !== null ? (defaultFolderLabels[missing] ?? missing) + " 폴더가 이 PC에 없습니다. 폴더를 선택해 주세요" : null;
  const text = failure ? failure.message : missingText ?? (consent || p.pickerLabel !== undefined ? "" : "폴더를 선택해 주세요");
  const pick = (
    <Button
      userConsent
      onClick={(e) => {
        if (!e.isTrusted) return;
        setError(null);
        p.context.store
          .call({ op: "files.pick_folder", window_id: p.context.windowId, permission: p.permission })
          .then((reply) => {
            if (reply.grant) p.onGranted?.();
          })
          .catch((err: unknown) => setError(toCoreError(err)));
      }}
    >
      {consent ? "다른 폴더 선택" : failure ? "폴더 선택" : (p.pickerLabel ?? "폴더 선택")}
    </Button>
  );
  let action: ReactNode = pick;
  if (consent && own) {
    const folder = defaultFolderLabels[consent.folder] ?? consent.folder;
    const allow = (
      <Button
        userConsent
        onClick={(e) => {
          if (!e.isTrusted) return;
          setError(null);
          own.store
            .call({ op: "files.allow_default_folder", window_id: own.windowId, permission: p.permission })
            .then(({ result }) => {
              own.defaultFolders.set(p.permission, result);
              if (result.status === "ready") p.onGranted?.();
            })
            .catch((err: unknown) => setError(toCoreError(err)));
        }}
      >
        {folder + " 폴더 " + (consent.access === "read" ? "읽기" : "읽고 고치기") + " 허용"}
      </Button>
    );
    action = (
      <div className="qv-notice-actions qv-file-grant-actions">
        {allow}
        {pick}
      </div>
    );
  }
  const body = (
    <>
      <EmptyState icon={<FolderOpen size={p.compact ? ICON_SIZES.inline : ICON_SIZES.empty} strokeWidth={1.5} aria-hidden="true" />} text={text || undefined} action={action} className="qv-file-grant-prompt" />
      {failure?.id ? (
        <p className="qv-data-state-text" role="alert">
          <ErrorId id={failure.id} />
        </p>
      ) : null}
    </>
  );
  if (p.contentsOnly) return body;
  return (
    <div {...p.rootProps} className="qv-file-tree-ungranted">
      {body}
    </div>
  );
}
