// Whole records for tests that read only a few of their fields: the fields a test gives, over fixed values
// for the rest (the times of one moment, a definition showing one text).
import type { AppDefinition } from "../runtime/generated/definition";
import type { App, AppWindow, Desktop, LinkStatus, RawDesktopShortcut, RawDesktopWallpaper, StateSnapshot, Workspace } from "../runtime/generated/records";

const AT = "2026-01-01T00:00:00Z";
/** The times every stored record carries. */
export const TIMES = { created_at: AT, updated_at: AT };

export function testDefinition(fields: Partial<AppDefinition> = {}): AppDefinition {
  return { id: "a", name: "앱", requires: { blocks: 1 }, ui: { type: "text", value: "" }, ...fields };
}

export function testApp(fields: Partial<App> & Pick<App, "id">): App {
  return { name: fields.id, current_version: 1, ...TIMES, ...fields };
}

export function testWorkspace(id: string, name = id): Workspace {
  return { id, name, ...TIMES };
}

export function testDesktop(id: string, workspace_id: string, name = id, position = 0): Desktop {
  return { id, workspace_id, name, position, ...TIMES };
}

export function testWindow(fields: Partial<AppWindow> & Pick<AppWindow, "id">): AppWindow {
  return { desktop_id: "d", app_id: "a", app_version: 1, rect: { x: 0, y: 0, width: 400, height: 300 }, z: 1, state: {}, ...TIMES, ...fields };
}

export function testShortcut(fields: Omit<RawDesktopShortcut, "created_at" | "updated_at">): RawDesktopShortcut {
  return { ...TIMES, ...fields };
}

export function testWallpaper(fields: Omit<RawDesktopWallpaper, "id" | "updated_at"> & Partial<RawDesktopWallpaper>): RawDesktopWallpaper {
  return { id: "wp-" + fields.desktop_id, updated_at: AT, ...fields };
}

/** A link status of each state, of the remote server "https://srv.test". */
export function testLink(state: LinkStatus["state"]): LinkStatus {
  const server_url = "https://srv.test";
  switch (state) {
    case "unlinked": return { state };
    case "pairing": return { state, server_url, user_code: "AB-12", expires_at: "2026-01-01T00:10:00Z" };
    case "connected": return { state, mode: "remote", server_url, device_name: "PC" };
    case "offline": return { state, mode: "remote", server_url, device_name: "PC", reason: null };
    case "revoked": return { state, server_url };
  }
}

/** A snapshot with nothing shared, unlinked, over which the fields a test gives stand. */
export function testSnapshot(fields: Partial<StateSnapshot> = {}): StateSnapshot {
  return {
    app_badges: {},
    embedded_available: false,
    host_features: { pick_folder: false, pc_files: false, app_badges: false, web_view: false },
    shared: { apps: [], app_versions: [], workspaces: [], desktops: [], windows: [] },
    device: { active_desktop_ids: {}, grants: [] },
    supported: { blocks: 1, modules: {} },
    link: { state: "unlinked" },
    sharing: [],
    update: { state: "unavailable" },
    theme: "system",
    ...fields,
  };
}

/** A definition of which a test gives only the members the code under test reads, as it wrote them. */
export function looseDefinition(fields: Record<string, unknown>): AppDefinition {
  return testDefinition(fields as Partial<AppDefinition>);
}
