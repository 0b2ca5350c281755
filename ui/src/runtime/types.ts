// The records the page reads from the core: the generated types of the core's own descriptions
// (generated/records.ts, generated/definition.ts), under the names the page reads them by.
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

export type { AppDefinition } from "./generated/definition";
export type {
  AccountPreferences as Preferences,
  App as AppRecord,
  AppVersion,
  AppWindow,
  Desktop,
  Grant,
  LinkStatus,
  RawDesktopShortcut as DesktopShortcut,
  RawDesktopWallpaper as DesktopWallpaper,
  Rect,
  StateSnapshot,
  UpdateStatus,
  Workspace,
} from "./generated/records";
import type { AppWindow, LinkStatus, StateSnapshot } from "./generated/records";
export type LinkState = LinkStatus["state"];
/** A window's saved state: its keys' JSON values as the core holds them. */
export type WindowState = AppWindow["state"];

/** The server a link status names, "" while unlinked. */
export function linkServerUrl(link: LinkStatus | null | undefined): string {
  return link && "server_url" in link ? link.server_url : "";
}
/** How the device is linked (its own server or another), none while unlinked, pairing or revoked. */
export function linkMode(link: LinkStatus | null | undefined): "embedded" | "remote" | undefined {
  return link && "mode" in link ? link.mode : undefined;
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
  snapshot: StateSnapshot;
  sequence: number;
}

/** One event of the core: an object tagged by "event". */
export type CoreEvent = PageEvent | StateChangedEvent;
/** The event of one name. */
export type CoreEventOf<N extends CoreEvent["event"]> = Extract<CoreEvent, { event: N }>;

/** The operations whose body or reply is bytes, sent on the byte channel. */
export type BytesOp =
  | "process.write"
  | "client.blob_put"
  | "client.http_read"
  | "client.http_request"
  | "files.read_bytes"
  | "export.write"
  | "connection.realtime.read"
  | "connection.realtime.send";

export interface BytesRequest {
  op: BytesOp;
  window_id: string;
  handle: string;
  offset?: number;
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
