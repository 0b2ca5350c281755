// The window actions behind the shortcuts and the taskbar: desktops, workspaces, cycling, minimise/restore.
import { activeDesktopOf, type PageStore } from "../runtime/store";
import type { AppWindow, CallReply, CallRequest, LooseRequest, LooseResponse, StateSnapshot } from "../runtime/types";
import { stepIn } from "./shortcuts";

export interface SystemWindowControls {
  minimized: boolean;
  maximized: boolean;
  z: number;
  isTop: boolean;
  raise(): void;
  minimize(): void;
  maximize(): void;
  restore(): void;
}

export type WindowItem = { kind: "app"; window: AppWindow } | { kind: "system"; state: SystemWindowControls };

/** The shell's call: as the store's, with a failure shown as the shell's notice and answered with undefined. */
export type ShellCall = <R extends LooseRequest>(request: R & CallRequest<R>) => Promise<CallReply<R> | undefined>;

export function typedShellCall(send: (request: LooseRequest) => Promise<LooseResponse | undefined>): ShellCall {
  return send as ShellCall;
}

export function activeWorkspaceOf(snapshot: StateSnapshot | null): string | undefined {
  if (!snapshot) return undefined;
  const ws = snapshot.shared.workspaces;
  return (ws.find((w) => w.id === snapshot.device.active_workspace_id) ?? ws[0])?.id;
}

export function activeDesktopIdOf(snapshot: StateSnapshot | null): string | undefined {
  const ws = activeWorkspaceOf(snapshot);
  return ws ? activeDesktopOf(snapshot, ws) : undefined;
}

export function desktopsOfWorkspace(snapshot: StateSnapshot, workspaceId: string) {
  return snapshot.shared.desktops.filter((d) => d.workspace_id === workspaceId).sort((a, b) => a.position - b.position);
}

/** The non-minimised window with the highest z (first in snapshot order on a tie). */
export function topWindowOf(windows: readonly AppWindow[]): AppWindow | undefined {
  let top: AppWindow | undefined;
  for (const w of windows) if (!w.minimized && (!top || w.z > top.z)) top = w;
  return top;
}

function blurFocus() {
  const a = document.activeElement;
  if (a instanceof HTMLElement && a !== document.body) a.blur();
}

export class WindowActions {
  constructor(
    private readonly store: PageStore,
    private readonly call: ShellCall,
    private readonly system: () => SystemWindowControls | null,
  ) {}

  items(): WindowItem[] {
    const s = this.store.getSnapshot();
    const desktop = activeDesktopIdOf(s);
    const out: WindowItem[] = [];
    if (s && desktop) for (const w of s.shared.windows) if (w.desktop_id === desktop) out.push({ kind: "app", window: w });
    const sys = this.system();
    if (sys) out.push({ kind: "system", state: sys });
    return out;
  }

  current(): WindowItem | undefined {
    const sys = this.system();
    if (sys && !sys.minimized && sys.isTop) return { kind: "system", state: sys };
    const apps = this.items().flatMap((i) => (i.kind === "app" ? [i.window] : []));
    const top = topWindowOf(apps);
    return top ? { kind: "app", window: top } : undefined;
  }

  async desktop(step: 1 | -1): Promise<void> {
    const s = this.store.getSnapshot();
    const ws = activeWorkspaceOf(s);
    if (!s || !ws) return;
    const list = desktopsOfWorkspace(s, ws).map((d) => d.id);
    const next = stepIn(list, activeDesktopOf(s, ws), step);
    if (next === null || next === activeDesktopOf(s, ws)) return;
    blurFocus();
    await this.call({ op: "desktop.activate", desktop_id: next });
  }

  async workspace(step: 1 | -1): Promise<void> {
    const s = this.store.getSnapshot();
    if (!s) return;
    const current = activeWorkspaceOf(s);
    const next = stepIn(s.shared.workspaces.map((w) => w.id), current, step);
    if (next === null || next === current) return;
    blurFocus();
    await this.call({ op: "workspace.activate", workspace_id: next });
  }

  async minimizeAll(): Promise<void> {
    for (const item of this.items()) {
      if (item.kind === "system") {
        if (!item.state.minimized) item.state.minimize();
        continue;
      }
      if (item.window.minimized) continue;
      const r = await this.call({ op: "window.minimize", window_id: item.window.id });
      if (!r) return;
    }
  }

  async restoreAll(): Promise<void> {
    const minimized = this.items().filter((i) => (i.kind === "app" ? i.window.minimized : i.state.minimized));
    const z = (i: WindowItem) => (i.kind === "app" ? i.window.z : i.state.z);
    minimized.sort((a, b) => z(a) - z(b) || (a.kind === "system" ? -1 : b.kind === "system" ? 1 : 0));
    let lastRaise: { id: string; z: number } | null = null;
    for (const item of minimized) {
      if (item.kind === "app") {
        const r = await this.call({ op: "window.raise", window_id: item.window.id });
        if (!r || r.op !== "window.raise") return;
        const w = r.window as AppWindow | undefined;
        lastRaise = { id: item.window.id, z: typeof w?.z === "number" ? w.z : 0 };
      } else {
        if (lastRaise) await this.waitForZ(lastRaise.id, lastRaise.z);
        item.state.raise();
      }
    }
  }

  private async waitForZ(windowId: string, z: number): Promise<void> {
    for (let i = 0; i < 20; i++) {
      const w = this.store.getSnapshot()?.shared.windows.find((x) => x.id === windowId);
      if (!w || w.z >= z) return;
      const wait = this.store.reached(this.store.highestSequence() + 1);
      if (!wait) return;
      await wait;
    }
  }

  async minimizeCurrent(): Promise<void> {
    const c = this.current();
    if (!c) return;
    if (c.kind === "system") c.state.minimize();
    else await this.call({ op: "window.minimize", window_id: c.window.id });
  }

  async toggleMaximizeCurrent(): Promise<void> {
    const c = this.current();
    if (!c) return;
    if (c.kind === "system") {
      if (c.state.maximized) c.state.restore();
      else c.state.maximize();
    } else {
      await this.call({ op: c.window.maximized ? "window.restore" : "window.maximize", window_id: c.window.id });
    }
  }

  async cycleWindow(step: 1 | -1): Promise<void> {
    const visible = this.items().filter((i) => (i.kind === "app" ? !i.window.minimized : !i.state.minimized));
    if (visible.length < 2) return;
    const same = (a: WindowItem, b: WindowItem) =>
      a.kind === "system" ? b.kind === "system" : b.kind === "app" && a.window.id === b.window.id;
    const current = this.current();
    const next = stepIn(visible, current, step, same);
    if (!next || (current && same(next, current))) return;
    blurFocus();
    if (next.kind === "system") next.state.raise();
    else await this.call({ op: "window.raise", window_id: next.window.id });
  }
}
