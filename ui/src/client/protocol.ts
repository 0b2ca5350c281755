// The messages between an app frame and the page, one record per message type and direction. The frame's
// code, the client runtime host and the sandbox block all build and read their messages through these
// types, so a type name or field spelled differently on one side fails the type check.
//
// A sender builds a message of the exact shape (`PageToFrame`, `FrameToPage`); a receiver reads what
// arrived as `Received<...>`: the same field names, every value unknown until it is checked, because the
// other side is another program (the page cannot trust an app's frame, nor the frame anything but its
// parent).
import type { CoreError } from "../runtime/errors";
import type { RealtimeEvent } from "../runtime/realtime-socket";

/** A catalogue entry the frame raises itself, its placeholder written as a marker. */
export interface FrameErrorTemplate {
  id: string;
  code: CoreError["code"];
  message: string;
}

/** The keys of the frame's error templates. */
export type FrameErrorKey =
  | "clientActionFailed"
  | "storageEntryUndeclared"
  | "savePromptActionRequired"
  | "pickFolderActionRequired"
  | "canShareCapabilityUndeclared"
  | "canShareActionRequired"
  | "shareCapabilityUndeclared"
  | "shareActionRequired"
  | "keepAwakeCapabilityUndeclared"
  | "keepAwakeActionRequired"
  | "urlInvalid"
  | "sendTypeInvalid"
  | "sendConnecting"
  | "binaryTypeUnsupported"
  | "protocolInvalid"
  | "queueFull"
  | "messageTooLarge"
  | "closeInvalid"
  | "loginRequired";

/** What the frame's bootstrap is given, written into its document. */
export interface FrameBootstrapConfig {
  token: string;
  state: Record<string, unknown>;
  stateKeys: string[];
  storageEntries: string[];
  inputs?: Record<string, unknown>;
  capabilities?: string[];
  actions?: string[];
  channels?: string[];
  filePermissions?: string[];
  processEnabled?: boolean;
  realtimePermissions?: string[];
  realtimeNames?: Record<string, string>;
  realtimeSession?: string;
  errors?: Partial<Record<FrameErrorKey, FrameErrorTemplate>>;
}

/** A lifecycle record of the frame's window. */
export interface FrameLifecycle {
  phase: "ready" | "change" | "closing";
  visible: boolean;
  focused: boolean;
  viewport: { width: number; height: number; coarse_pointer: boolean };
}

/** A failure carried in a message: its text and catalogue identity. */
interface CarriedError {
  error: string;
  errorId?: string;
  errorCode?: string;
}

// ---- from the page to the frame ----

export interface PageMessages {
  "qv-client-lifecycle": { lifecycle: FrameLifecycle };
  "qv-client-inputs": { inputs: Record<string, unknown>; changed: string[] };
  "qv-client-grants": { grants: Record<string, string> };
  "qv-client-message": { token: string; requestId: string; message: unknown };
  "qv-client-action": { name: string; context: unknown; requestId?: string };
  "qv-client-ping": Record<never, never>;
  "qv-client-reply": { requestId: string; result: unknown } & Partial<CarriedError & { errorDetails: string[] }>;
  "qv-process-ready": { handle: unknown };
  "qv-process-services-changed": { handle: unknown };
  "qv-client-surface": {
    phase: "attach" | "resize" | "visibility" | "detach";
    id: string;
    generation: unknown;
    css_width?: unknown;
    css_height?: unknown;
    dpr?: unknown;
    visible?: unknown;
  };
  "qv-client-snapshot": { id: string; requestId: string };
  "qv-realtime-event": { token: string } & RealtimeEvent;
  "qv-sandbox-visibility": { token: string; visible: boolean };
  "qv-sandbox-state-sync": { state: Record<string, unknown> };
  /** the entry's content and revision, or the failure to read it */
  "qv-sandbox-storage-sync": { entry: string; content?: unknown; revision?: string | null } & Partial<CarriedError>;
  /** the entry's content, or the failure; `requestId` is the request's own, echoed */
  "qv-sandbox-storage-reply": { requestId: unknown; content?: unknown } & Partial<CarriedError>;
  "qv-sandbox-request-share": Record<never, never>;
  "qv-sandbox-flush": { requestId: string };
  "qv-sandbox-point": { token: string; requestId: string; x: number; y: number; gesture: "click" | "double_click" };
  /** `requestId` echoes the menu's own */
  "qv-sandbox-context-command": { token: string; requestId: unknown; action: string; text?: string };
}

// ---- from the frame to the page ----

/** The frame's requests: each gets a `requestId` and is answered with a reply. */
export interface FrameRequests {
  "qv-sandbox-storage-get": { entry: string };
  "qv-sandbox-storage-set": { entry: string; content: unknown };
  "qv-client-command": { name: unknown; event: unknown };
  "qv-client-file-open": { permission: unknown; path: unknown };
  "qv-client-file-read": { id: unknown };
  "qv-client-file-write": { sink: unknown; offset: unknown; bytes: unknown };
  "qv-client-file-truncate": { sink: unknown; size: unknown };
  "qv-client-file-close": { sink: unknown };
  "qv-client-file-abort": { sink: unknown };
  "qv-client-save-prompt": { suggested_name: unknown; mime: unknown };
  "qv-client-pick-folder": { permission: unknown };
  "qv-client-can-share": { file_id: unknown };
  "qv-client-share": { file_id: unknown; title: unknown };
  "qv-client-keep-awake": { enabled: unknown };
  "qv-client-asset-bytes": { id: unknown };
  "qv-client-http-read": { permission: unknown; path: unknown; query: unknown };
  "qv-client-http-request": { permission: unknown; method: unknown; path: unknown; query: unknown; headers: unknown; body?: ArrayBuffer | unknown };
  "qv-client-blob-put": { key: unknown; fileId: unknown; bytes: unknown };
  "qv-client-blob-open": { key: unknown };
  "qv-client-blob-remove": { key: unknown };
  "qv-client-blob-list": { prefix: unknown };
  "qv-client-instructions": { kind: unknown };
  "qv-client-context-prepare": { request_id: unknown; channel: unknown; attachments: unknown };
  "qv-client-context-commit": { ticket: unknown };
  "qv-client-process": { method: string; params: unknown };
  "qv-client-realtime": { method: "open" | "send" | "close" | "login"; params: Record<string, unknown> };
}

/** The frame's other messages: notices, answers to the page's requests, reports. */
export interface FrameNotices {
  "qv-sandbox-ready": Record<never, never>;
  "qv-sandbox-press": { trusted: boolean };
  "qv-sandbox-context-menu": { requestId: number; x: number; y: number; text: string; editable: boolean; readOnly: boolean; password: boolean };
  "qv-sandbox-point-done": { requestId: unknown };
  "qv-sandbox-share": { text: string; imageBase64: string };
  "qv-sandbox-state-set": { patch: Record<string, unknown> };
  "qv-sandbox-storage-applied": { entry: string; revision: unknown };
  "qv-sandbox-flushed": { requestId: unknown; ok: boolean };
  "qv-client-publish": { patch: unknown };
  "qv-client-chat-publish": { channel: string; envelope: unknown };
  "qv-client-notice": { message: string; error?: true; errorId?: unknown; errorCode?: unknown };
  "qv-client-message-ready": Record<never, never>;
  "qv-client-message-result": { requestId: unknown; result?: unknown; error?: unknown };
  "qv-client-action-result": { requestId: string; ok: boolean; error?: string; errorId?: unknown; errorCode?: unknown };
  "qv-client-pong": Record<never, never>;
  "qv-client-snapshot-result": { requestId: unknown; bytes?: ArrayBuffer; error?: string };
  "qv-client-surface-frame": { id: string; generation: unknown; bitmap: unknown };
  "qv-realtime-delivered": { handle: unknown; sequence: number };
}

type WithRequestId<T> = T & { requestId: string };
type FrameFields = { [K in keyof FrameRequests]: WithRequestId<FrameRequests[K]> } & FrameNotices;

export type PageMessageType = keyof PageMessages;
export type FrameMessageType = keyof FrameFields;
export type FrameRequestType = keyof FrameRequests;

/** One message the page sends to a frame. */
export type PageToFrame<K extends PageMessageType = PageMessageType> = { [T in K]: { type: T } & PageMessages[T] }[K];
/** One message a frame sends to the page (the frame stamps its token on each). */
export type FrameToPage<K extends FrameMessageType = FrameMessageType> = { [T in K]: { type: T; token?: string } & FrameFields[T] }[K];

/** A message as it arrives: its type known, every field to be checked before use. */
export type Received<M> = M extends { type: infer T } ? { readonly type: T } & { readonly [F in Exclude<keyof M, "type">]?: unknown } : never;

/** The receiving side's handlers, one per message type it answers. */
export type FrameHandlers<K extends FrameMessageType> = { readonly [T in K]: (message: Received<FrameToPage<T>>) => void };
export type PageHandlers = { readonly [T in PageMessageType]: (message: Received<PageToFrame<T>>) => void };

/** The message families a client frame speaks; a sandbox frame's host takes only the first. */
export const SANDBOX_MESSAGE_PREFIX = "qv-sandbox-";
export const CLIENT_FRAME_MESSAGE_PREFIXES = [SANDBOX_MESSAGE_PREFIX, "qv-client-", "qv-realtime-"] as const;

/** The page's messages a frame takes only with its token. */
export const TOKEN_BOUND_MESSAGES: readonly PageMessageType[] = ["qv-sandbox-point", "qv-realtime-event", "qv-sandbox-context-command", "qv-client-message", "qv-sandbox-visibility"];
