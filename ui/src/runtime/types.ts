// The records the page reads from the core. Only the fields the page uses are named; everything else of a
// snapshot passes through untouched.
import type { CoreError } from "./errors";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface AppRecord {
  id: string;
  name: string;
  current_version: number;
  origin?: Json;
}

export interface AppDefinition {
  id?: string;
  name?: string;
  window_size?: { width?: number; height?: number };
  settings?: { available?: Json } & JsonObject;
  window_title?: { title?: Json; meta?: Json } & JsonObject;
  storage?: { entries?: Array<{ presentation?: string } & JsonObject> };
  file_drop?: Json;
  ui?: JsonObject;
  permissions?: Array<JsonObject>;
  worker?: JsonObject;
  client?: { capabilities?: string[] } & JsonObject;
  [key: string]: unknown;
}

export interface AppVersion {
  app_id: string;
  version: number;
  definition: AppDefinition;
}

export interface Workspace {
  id: string;
  name: string;
}

export interface Desktop {
  id: string;
  workspace_id: string;
  name: string;
  position: number;
}

export interface AppWindow {
  id: string;
  desktop_id: string;
  app_id: string;
  app_version: number;
  rect: Rect;
  z: number;
  minimized: boolean;
  maximized: boolean;
  state: JsonObject;
}

export interface DesktopShortcut {
  id: string;
  desktop_id: string;
  app_id: string;
  column: number;
  row: number;
}

export interface DesktopWallpaper {
  id?: string;
  desktop_id: string;
  asset: { id: string; version: number };
}

export interface Preferences {
  default_message_app_id?: string | null;
  asked_message_app_ids?: string[];
}

export type LinkState = "unlinked" | "pairing" | "connected" | "offline" | "revoked";

export interface LinkStatus {
  state: LinkState;
  mode?: "embedded" | "remote";
  server_url?: string;
  device_name?: string;
  reason?: CoreError | null;
  user_code?: string;
}

export type UpdateStatus =
  | { state: "unavailable" }
  | { state: "idle"; current_version: string }
  | { state: "downloading"; current_version: string; version: string }
  | { state: "ready"; current_version: string; version: string; changes?: Array<{ version: string; items: string[] }> }
  | { state: "failed"; current_version: string; version: string | null; reason: string };

export interface Grant {
  window_id: string;
  permission: string;
  root_path?: string;
  root_name?: string;
}

export interface StateSnapshot {
  link: LinkStatus;
  update?: UpdateStatus;
  theme?: "system" | "light" | "dark";
  embedded_available?: boolean;
  last_transfer?: { imported: number; skipped: string[] } | null;
  transfer_error?: string | null;
  app_badges?: Record<string, number>;
  sharing?: string[];
  shared: {
    apps: AppRecord[];
    app_versions: AppVersion[];
    workspaces: Workspace[];
    desktops: Desktop[];
    windows: AppWindow[];
    desktop_shortcuts?: DesktopShortcut[];
    desktop_wallpapers?: DesktopWallpaper[];
    preferences?: Preferences | null;
    app_comments?: Record<string, { revision: number; open_count: number; unsent_count: number; unread_reply_count: number }> | null;
    [key: string]: unknown;
  };
  device: {
    active_workspace_id?: string | null;
    active_desktop_ids?: Record<string, string>;
    grants?: Grant[];
    pc_access?: Array<{ app_id: string; permission: string }>;
    [key: string]: unknown;
  };
  [key: string]: unknown;
}

// Requests and replies come from the core's operation table (generated/core.ts): one union per direction,
// tagged by "op", and the reply type of each operation.
import type { CoreOp, ReplyOf, RequestOf } from "./generated/core";
export type { CoreOp, CoreRequest, CoreResponse, ReplyOf, RequestOf } from "./generated/core";

/** A request whose operation is only known as a text while the page runs (an app frame's request). */
export interface LooseRequest {
  op: string;
  [key: string]: unknown;
}
/** The reply to a request whose operation is only known while the page runs. */
export interface LooseResponse {
  op: string;
  [key: string]: unknown;
}
/**
 * A request whose fields an app's frame sent as they are: the operation is named, and the core's own reader
 * checks the fields (its refusal goes back to the frame), so the page does not type them.
 */
export function frameRequest(request: { op: CoreOp } & { [key: string]: unknown }): LooseRequest {
  return request;
}
/** What `call` takes: a request with a named operation is checked against that operation's fields. */
export type CallRequest<R extends LooseRequest> = string extends R["op"] ? R : R["op"] extends CoreOp ? RequestOf<R["op"]> : never;
/** What `call` gives back: the named operation's reply, or a loose reply for an operation known as text. */
export type CallReply<R extends LooseRequest> = string extends R["op"] ? LooseResponse : R["op"] extends CoreOp ? ReplyOf<R["op"]> : never;
/** Sends a request to the core; the reply's type follows the request's "op". */
export type CoreCall = <R extends LooseRequest>(request: R & CallRequest<R>) => Promise<CallReply<R>>;

/**
 * A sender of requests as a typed call. The sender must answer each request with the reply of its own
 * operation (the transports check that the reply names the request's "op").
 */
export function typedCall(send: (request: LooseRequest) => Promise<LooseResponse>): CoreCall {
  return send as CoreCall;
}

// The core's events come from the core's event descriptions (generated/pageEvents.ts): one union tagged
// by "event", each event's fields typed.
import type { PageEvent } from "./generated/pageEvents";
export type { PageEvent, PageEventName } from "./generated/pageEvents";

/** "state.changed": the shared snapshot as the core publishes it, and its sequence number. */
export interface StateChangedEvent {
  event: "state.changed";
  snapshot: unknown;
  sequence: number;
}

/** One event of the core: an object tagged by "event". */
export type CoreEvent = PageEvent | StateChangedEvent;
/** The event of one name. */
export type CoreEventOf<N extends CoreEvent["event"]> = Extract<CoreEvent, { event: N }>;

export interface BytesRequest {
  op: string;
  window_id: string;
  handle: string;
  offset?: number;
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
