// The bar across the top: brand, workspace menu, desktop tabs, update notice, link status and settings.
import { useEffect, useRef, useState } from "react";
import { ChevronDown, Cloud, CloudOff, Download, HardDrive, Link2, Plus, Server, Settings as SettingsIcon, Unlink } from "lucide-react";
import { Button, IconButton, cx } from "../widgets/Controls";
import { markMenuOpened, type MenuEntry } from "../widgets/Menu";
import { InlineTextInput } from "../widgets/Inputs";
import type { Desktop, LinkStatus, StateSnapshot, Workspace } from "../runtime/types";
import { linkLabel, nextFreeName, serverMode } from "./texts";
import type { ShellCall } from "./windowActions";

export function Brand() {
  return (
    <span className="qv-brand">
      <span className="qv-brand-mark" aria-hidden="true">
        <span />
        <span />
        <span />
        <span />
      </span>
      <span className="qv-brand-name">quorvellanta</span>
      <span className="qv-brand-divider" />
    </span>
  );
}

function linkIcon(link: LinkStatus) {
  if (link.state === "revoked" || link.state === "unlinked") return <Unlink size={16} />;
  if (link.state === "pairing") return <Link2 size={16} />;
  if (link.state === "offline") return link.mode === "remote" ? <CloudOff size={16} /> : <HardDrive size={16} />;
  return link.mode === "remote" ? <Cloud size={16} /> : <Server size={16} />;
}

/** What the indicator shows once the shell that served the page is gone: the last link no longer holds. */
export const ENDED_LINK_LABEL = "데스크톱 연결 끊김";

export function LinkStatusIndicator({ link, ended = false }: { link: LinkStatus; ended?: boolean }) {
  if (ended) {
    return (
      <span className="shell-link-status" role="status" data-server-mode={serverMode(link)} aria-label={ENDED_LINK_LABEL} title={ENDED_LINK_LABEL}>
        <span className="shell-server-icon" aria-hidden="true">
          <Unlink size={16} />
          <span className="shell-server-dot is-ended" />
        </span>
      </span>
    );
  }
  const label = linkLabel(link);
  return (
    <span className={cx("shell-link-status", link.state === "pairing" && "has-label")} role="status" data-server-mode={serverMode(link)} aria-label={label} title={label}>
      <span className="shell-server-icon" aria-hidden="true">
        {linkIcon(link)}
        {link.state !== "unlinked" ? <span className={"shell-server-dot is-" + link.state} /> : null}
      </span>
      {link.state === "pairing" ? <span className="qv-truncate" aria-hidden="true">{label}</span> : null}
    </span>
  );
}

export interface ShellBarProps {
  snapshot: StateSnapshot;
  /** The shell that served the page is gone (its events stopped for good). */
  ended?: boolean;
  full: boolean;
  workspace: Workspace | undefined;
  desktops: Desktop[];
  activeDesktopId: string | undefined;
  call: ShellCall;
  openMenu: (anchor: Element, entries: MenuEntry[]) => void;
  closeLauncher: () => void;
  openSettings: (anchor: Element) => void;
  requestUpdate: () => void;
  deleteWorkspace: (id: string) => void;
  deleteDesktop: (id: string) => void;
}

function DesktopTab(p: { desktop: Desktop; active: boolean; renaming: boolean; rename: (id: string | null) => void; props: ShellBarProps; only: boolean }) {
  const { desktop: d, props } = p;
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (p.active) ref.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [p.active]);
  return (
    <div ref={ref} className="qv-desktop-tab-wrap">
      {p.renaming ? (
        <InlineTextInput
          aria-label="데스크톱 이름"
          value={d.name}
          onCancel={() => p.rename(null)}
          onCommit={(name) => {
            p.rename(null);
            const trimmed = name.trim();
            if (trimmed && trimmed !== d.name) void props.call({ op: "desktop.rename", desktop_id: d.id, name: trimmed });
          }}
        />
      ) : (
        <button
          type="button"
          className={cx("qv-desktop-tab", p.active && "qv-desktop-tab-active")}
          aria-pressed={p.active}
          title={d.name}
          aria-label={d.name}
          onClick={() => void props.call({ op: "desktop.activate", desktop_id: d.id })}
          onDoubleClick={() => p.rename(d.id)}
          onContextMenu={(e) => {
            e.preventDefault();
            markMenuOpened(e.nativeEvent);
            props.openMenu(e.currentTarget, [
              { id: "desktop-rename-" + d.id, label: "이름 바꾸기", onSelect: () => p.rename(d.id) },
              { id: "desktop-separator-" + d.id, type: "separator" },
              { id: "desktop-delete-" + d.id, label: "지우기", danger: true, disabled: p.only, onSelect: () => props.deleteDesktop(d.id) },
            ]);
          }}
        >
          <span className="qv-desktop-tab-name">{d.name}</span>
        </button>
      )}
    </div>
  );
}

export function ShellBar(p: ShellBarProps) {
  const { snapshot: s } = p;
  // the workspace and the desktop whose names are being edited
  const [renamingWorkspace, setRenamingWorkspace] = useState<string | null>(null);
  const [renamingDesktop, setRenamingDesktop] = useState<string | null>(null);
  const ws = p.workspace;
  const update = s.update;
  const workspaceMenu = (anchor: Element) => {
    p.closeLauncher();
    const all = s.shared.workspaces;
    p.openMenu(anchor, [
      ...all.map((w) => ({
        id: "workspace-" + w.id,
        label: w.name,
        checked: w.id === ws?.id,
        onSelect: () => void p.call({ op: "workspace.activate", workspace_id: w.id }),
      })),
      { id: "workspace-separator", type: "separator" },
      {
        id: "workspace-create",
        label: "새 작업",
        onSelect: () =>
          void p.call({ op: "workspace.create", name: nextFreeName("작업", all.map((w) => w.name)) }).then((reply) => {
            const created = reply?.workspace;
            if (created?.id) setRenamingWorkspace(created.id);
          }),
      },
      { id: "workspace-rename", label: "이름 바꾸기", onSelect: () => ws && setRenamingWorkspace(ws.id) },
      { id: "workspace-delete", label: "지우기", danger: true, disabled: all.length <= 1, onSelect: () => ws && p.deleteWorkspace(ws.id) },
    ]);
  };
  return (
    <header className="qv-shell-bar">
      <Brand />
      {p.full && ws ? (
        <>
          <div className="qv-workspace-control">
            {renamingWorkspace === ws.id ? (
              <InlineTextInput
                aria-label="작업 이름"
                value={ws.name}
                onCancel={() => setRenamingWorkspace(null)}
                onCommit={(name) => {
                  setRenamingWorkspace(null);
                  const trimmed = name.trim();
                  if (trimmed && trimmed !== ws.name) void p.call({ op: "workspace.rename", workspace_id: ws.id, name: trimmed });
                }}
              />
            ) : (
              <Button className="qv-plain-button" haspopup="menu" onClick={(e) => workspaceMenu(e.currentTarget)}>
                <span className="qv-workspace-name" title={ws.name}>{ws.name}</span>
                <ChevronDown className="qv-shell-chevron" size={14} />
              </Button>
            )}
          </div>
          <nav className="qv-desktop-tabs" aria-label="데스크톱">
            <div className="qv-desktop-tab-scroll">
              {p.desktops.map((d) => (
                <DesktopTab key={d.id} desktop={d} active={d.id === p.activeDesktopId} renaming={renamingDesktop === d.id} rename={setRenamingDesktop} props={p} only={p.desktops.length <= 1} />
              ))}
            </div>
            <IconButton
              aria-label="데스크톱 추가"
              onClick={() => void p.call({ op: "desktop.create", workspace_id: ws.id, name: nextFreeName("데스크톱", p.desktops.map((d) => d.name)) })}
            >
              <Plus size={16} />
            </IconButton>
          </nav>
        </>
      ) : null}
      <div className="qv-shell-actions">
        {p.full && update?.state === "ready" ? (
          <IconButton aria-label={"새 판 " + update.version + " 받음"} aria-haspopup="dialog" onClick={p.requestUpdate}>
            <Download className="qv-link-icon-accent" size={16} />
          </IconButton>
        ) : null}
        <LinkStatusIndicator link={s.link} ended={p.ended} />
        <IconButton aria-label="설정" onClick={(e) => p.openSettings(e.currentTarget)}>
          <SettingsIcon size={16} />
        </IconButton>
      </div>
    </header>
  );
}
