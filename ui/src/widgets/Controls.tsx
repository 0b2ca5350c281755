// The page's small shared controls: buttons, notices, error identifiers, empty states and links.
import { Children, Fragment, type FocusEvent, type HTMLAttributes, type KeyboardEvent, type MouseEvent, type PointerEvent, type ReactNode, type Ref } from "react";
import { toCoreError, type CoreError } from "../runtime/errors";
import { useWindowDataOptional } from "../runtime/windowData";
import { copyText, openContextMenu, type MenuEntry } from "./Menu";
import { Tooltip } from "./Tooltip";
import { cx } from "./cx";


type PointerHandler = (e: PointerEvent<HTMLButtonElement>) => void;
type FocusHandler = (e: FocusEvent<HTMLButtonElement>) => void;

/** Pointer and focus handlers a caller may put on a button. */
export interface ButtonHandlers {
  onPointerDown?: PointerHandler;
  onPointerUp?: PointerHandler;
  onPointerMove?: PointerHandler;
  onPointerEnter?: PointerHandler;
  onPointerLeave?: PointerHandler;
  onPointerCancel?: PointerHandler;
  onFocus?: FocusHandler;
  onBlur?: FocusHandler;
}

const HANDLER_NAMES = ["onPointerDown", "onPointerUp", "onPointerMove", "onPointerEnter", "onPointerLeave", "onPointerCancel", "onFocus", "onBlur"] as const;

/** The attributes that were given; an absent one leaves what the caller's own props say. */
function given(attributes: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(attributes)) if (v !== undefined) out[k] = v;
  return out;
}

function handlersOf(p: ButtonHandlers): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const name of HANDLER_NAMES) if (p[name]) out[name] = p[name];
  return out;
}

export interface ButtonProps extends ButtonHandlers {
  children?: ReactNode;
  className?: string;
  variant?: "default" | "emphasis";
  disabled?: boolean;
  onClick?: (e: MouseEvent<HTMLButtonElement>) => void;
  type?: "button" | "submit";
  title?: string;
  pressed?: boolean;
  expanded?: boolean;
  controls?: string;
  haspopup?: "dialog" | "menu" | "true";
  label?: string;
  invalid?: boolean;
  describedby?: string;
  busy?: boolean;
  ariaDisabled?: boolean;
  userConsent?: boolean;
  rootProps?: HTMLAttributes<HTMLButtonElement> & Record<string, unknown>;
  ref?: Ref<HTMLButtonElement>;
}

export function Button(p: ButtonProps) {
  const attributes = given({
    disabled: p.disabled,
    title: p.title,
    "aria-pressed": p.pressed,
    "aria-expanded": p.expanded,
    "aria-controls": p.controls,
    "aria-haspopup": p.haspopup,
    "aria-label": p.label,
    "aria-invalid": p.invalid || undefined,
    "aria-describedby": p.describedby,
    "aria-busy": p.busy || undefined,
    "aria-disabled": p.ariaDisabled || undefined,
    "data-qv-user-consent": p.userConsent ? "" : undefined,
    onClick: p.onClick,
    ...handlersOf(p),
  });
  return (
    <button
      {...p.rootProps}
      {...attributes}
      ref={p.ref ?? (p.rootProps?.ref as Ref<HTMLButtonElement> | undefined)}
      type={p.type ?? "button"}
      className={cx("qv-button", "qv-button-" + (p.variant ?? "default"), p.pressed && "is-selected", p.className)}
    >
      {p.children}
    </button>
  );
}

export interface IconButtonProps extends ButtonHandlers {
  "aria-label": string;
  children: ReactNode;
  disabled?: boolean;
  onClick?: (e: MouseEvent<HTMLButtonElement>) => void;
  onContextMenu?: (e: MouseEvent<HTMLButtonElement>) => void;
  title?: string;
  pressed?: boolean;
  tone?: "share";
  className?: string;
  variant?: "taskbar" | "embedded";
  tabIndex?: number;
  "aria-haspopup"?: "dialog" | "menu";
  "aria-expanded"?: boolean;
  "aria-controls"?: string;
  "aria-busy"?: boolean;
  "aria-disabled"?: boolean;
  "data-window-control"?: string;
  "data-qv-user-consent"?: string;
  tooltip?: ReactNode;
  tooltipEnabled?: boolean;
  ref?: Ref<HTMLButtonElement>;
}

export function IconButton(p: IconButtonProps) {
  const button = (
    <button
      ref={p.ref}
      type="button"
      className={cx("qv-icon-button", p.tone === "share" && "qv-icon-button-share", p.variant && "is-" + p.variant, p.className)}
      aria-label={p["aria-label"]}
      title={p.tooltip !== undefined ? undefined : (p.title ?? p["aria-label"])}
      disabled={p.disabled}
      aria-pressed={p.pressed}
      aria-haspopup={p["aria-haspopup"]}
      aria-expanded={p["aria-expanded"]}
      aria-controls={p["aria-controls"]}
      aria-busy={p["aria-busy"]}
      aria-disabled={p["aria-disabled"]}
      tabIndex={p.tabIndex}
      data-window-control={p["data-window-control"]}
      data-qv-user-consent={p["data-qv-user-consent"]}
      onClick={p.onClick}
      onContextMenu={p.onContextMenu}
      {...handlersOf(p)}
    >
      {p.children}
    </button>
  );
  return p.tooltip !== undefined ? (
    <Tooltip content={p.tooltip} enabled={p.tooltipEnabled ?? true}>
      {button}
    </Tooltip>
  ) : (
    button
  );
}

export function ErrorId({ id }: { id: string }) {
  const parts = id.split("_");
  return (
    <code className="qv-error-id">
      {parts.map((part, i) => (
        <Fragment key={i}>
          {part}
          {i < parts.length - 1 ? (
            <>
              _<wbr />
            </>
          ) : null}
        </Fragment>
      ))}
    </code>
  );
}

export interface NoticeProps {
  children?: ReactNode;
  actions?: ReactNode;
  /** How many actions `actions` holds when it is one fragment; counted from `actions` otherwise. */
  actionCount?: number;
  details?: ReactNode;
  detailsId?: string;
  detailsHidden?: boolean;
  errorId?: string;
  onDismiss?: () => void;
  role?: "status" | "alert";
  overlay?: boolean;
  /** Marks a notice that sits in the document's flow rather than over it. */
  flow?: boolean;
  /** The comment key a comment on this notice points to. */
  commentKey?: string;
  rootProps?: HTMLAttributes<HTMLDivElement> & Record<string, unknown>;
  className?: string;
}

export function Notice(p: NoticeProps) {
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    (p.rootProps?.onKeyDown as ((e: KeyboardEvent<HTMLDivElement>) => void) | undefined)?.(e);
    if (p.onDismiss && e.key === "Escape") {
      e.stopPropagation();
      p.onDismiss();
    }
  };
  const actions = p.actionCount ?? Children.toArray(p.actions).length;
  const rootClass = typeof p.rootProps?.className === "string" ? p.rootProps.className : undefined;
  return (
    <div
      {...p.rootProps}
      {...given({ "data-qv-comment-key": p.commentKey, "data-qv-overlay": p.overlay ? "" : undefined, "data-qv-flow": p.flow ? "" : undefined })}
      className={cx("qv-notice", actions > 1 && "has-multiple-actions", p.className, rootClass)}
      role={p.role ?? "status"}
      onKeyDown={onKeyDown}
    >
      <span className="qv-notice-message">
        {typeof p.children === "string" ? <LinkifiedText text={p.children} /> : p.children}
        {p.errorId ? (
          <>
            {" "}
            <ErrorId id={p.errorId} />
          </>
        ) : null}
      </span>
      {p.actions ? <span className="qv-notice-actions">{p.actions}</span> : null}
      {p.details ? (
        <div className="qv-notice-expansion" id={p.detailsId} hidden={p.detailsHidden}>
          {p.details}
        </div>
      ) : null}
    </div>
  );
}

export function ErrorNotice({ error, actions }: { error: CoreError; actions?: ReactNode }) {
  return (
    <Notice role="alert" errorId={error.id} actions={actions}>
      {error.message}
    </Notice>
  );
}

export function StatusText({ children }: { children: ReactNode }) {
  return (
    <span className="qv-status-text" role="status" aria-live="polite">
      {children}
    </span>
  );
}

export function EmptyState(p: { icon?: ReactNode; text?: string; action?: ReactNode; rootProps?: HTMLAttributes<HTMLDivElement> & Record<string, unknown>; className?: string }) {
  const rootClass = typeof p.rootProps?.className === "string" ? p.rootProps.className : undefined;
  return (
    <div {...p.rootProps} className={cx("qv-empty-state", !p.text && "qv-empty-state-without-text", p.className, rootClass)}>
      {p.icon ? (
        <span className="qv-empty-state-icon" aria-hidden="true">
          {p.icon}
        </span>
      ) : null}
      {p.text ? <span className="qv-empty-state-text">{p.text}</span> : null}
      {p.action ? <span className="qv-empty-state-action">{p.action}</span> : null}
    </div>
  );
}

export function httpUrlOrNull(text: string): URL | null {
  try {
    const u = new URL(text);
    return u.protocol === "http:" || u.protocol === "https:" ? u : null;
  } catch {
    return null;
  }
}

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export function pathOfItem(item: unknown, fallback: unknown): string | null {
  if (item && typeof item === "object" && typeof (item as { path?: unknown }).path === "string") return (item as { path: string }).path;
  return typeof fallback === "string" ? fallback : null;
}

export function ExternalLink({ href, children }: { href: string; children: ReactNode }) {
  const session = useWindowDataOptional();
  const open = () => {
    const url = httpUrlOrNull(href);
    if (!url) return;
    // inside an app window the core opens it for that window; a refusal is the window's notice
    if (session) session.store.call({ op: "external.open", window_id: session.windowId, url: href }).catch((e: unknown) => session.setNotice(toCoreError(e)));
    else window.open(url.href, "_blank", "noopener,noreferrer");
  };
  const onClick = (e: MouseEvent) => {
    e.preventDefault();
    open();
  };
  const onContextMenu = (e: MouseEvent<HTMLAnchorElement>) => {
    const entries: MenuEntry[] = [];
    if (httpUrlOrNull(href)) entries.push({ id: "link-open", label: "링크 열기", onSelect: open });
    entries.push({ id: "link-copy", label: "링크 주소 복사", onSelect: () => void copyText(href, "링크 주소 복사") });
    openContextMenu(e, entries, { anchor: e.currentTarget });
  };
  return (
    <a className="qv-link" href={href} onClick={onClick} onContextMenu={onContextMenu} rel="noopener noreferrer">
      {children}
    </a>
  );
}

const TRAILING = new Set([".", ",", ";", ":", "!", "?", ")", "]", "}", "'", '"']);

/** Splits a text into plain runs and http(s) addresses. */
export function linkifyParts(text: string): Array<{ text: string; href?: string }> {
  const out: Array<{ text: string; href?: string }> = [];
  const re = /https?:\/\/[\x21-\x7e]+/g;
  let last = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    let candidate = m[0];
    let cut = "";
    while (candidate.length && TRAILING.has(candidate[candidate.length - 1])) {
      cut = candidate[candidate.length - 1] + cut;
      candidate = candidate.slice(0, -1);
    }
    if (!httpUrlOrNull(candidate)) continue;
    if (m.index > last) out.push({ text: text.slice(last, m.index) });
    out.push({ text: candidate, href: candidate });
    if (cut) out.push({ text: cut });
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push({ text: text.slice(last) });
  return out;
}

export function LinkifiedText({ text }: { text: string }) {
  return (
    <>
      {linkifyParts(text).map((p, i) =>
        p.href ? (
          <ExternalLink key={i} href={p.href}>
            {p.text}
          </ExternalLink>
        ) : (
          <Fragment key={i}>{p.text}</Fragment>
        ),
      )}
    </>
  );
}

export { cx };
