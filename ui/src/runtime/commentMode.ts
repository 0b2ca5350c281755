// Two small pieces of page state: the comment mode of each app window of a store (with the comment being
// drafted), and the state of a chat that an app's client code drives through a chat channel.
import { useSyncExternalStore } from "react";
import { partOf, storePart, type PartHolder } from "./storeParts";

export interface CommentDraft {
  version: number;
  text: string;
  target: unknown | null;
  image?: unknown;
  includeImage: boolean;
  targetChanged: boolean;
}

export class CommentMode {
  private draft: CommentDraft | undefined;
  private readonly listeners = new Set<() => void>();
  private active = false;

  constructor(readonly windowId: string) {}

  get(): boolean {
    return this.active;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  set(active: boolean): void {
    if (active === this.active) return;
    this.active = active;
    if (!active) this.draft = undefined;
    for (const l of [...this.listeners]) l();
  }

  getDraft(version: number): CommentDraft | undefined {
    const d = this.draft;
    if (d && d.version !== version) {
      this.draft = { version, text: d.text, target: null, includeImage: d.includeImage, targetChanged: true };
    }
    return this.draft;
  }

  pick(version: number, target: unknown): CommentDraft {
    const old = this.getDraft(version);
    this.draft = { version, text: old?.text ?? "", target, includeImage: old?.includeImage ?? true, targetChanged: false };
    return this.draft;
  }

  updateDraft(patch: Partial<CommentDraft>): void {
    if (this.draft) this.draft = { ...this.draft, ...patch };
  }

  clearDraft(): void {
    this.draft = undefined;
  }
}

// The store's record of which windows are commenting: the frame, the key routing and the focus keeper all ask it.
const MODES = storePart("commentModes", () => new Map<string, CommentMode>());

export function commentModeOf(store: PartHolder, windowId: string): CommentMode {
  const modes = partOf(store, MODES);
  let m = modes.get(windowId);
  if (!m) modes.set(windowId, (m = new CommentMode(windowId)));
  return m;
}

export function isCommentModeActive(store: PartHolder, windowId: string): boolean {
  return partOf(store, MODES).get(windowId)?.get() ?? false;
}

export function dropCommentMode(store: PartHolder, windowId: string): void {
  const modes = partOf(store, MODES);
  modes.get(windowId)?.set(false);
  modes.delete(windowId);
}

export function useCommentMode(store: PartHolder, windowId: string): boolean {
  const mode = commentModeOf(store, windowId);
  return useSyncExternalStore(
    (l) => mode.subscribe(l),
    () => mode.get(),
  );
}

// ---- client chat ----

export interface ChatItem {
  id: string;
  kind: string;
  [key: string]: unknown;
}

export interface ClientChatState {
  generation: number;
  loading: boolean;
  scope: string | null;
  items: ChatItem[];
  stream_id: string | null;
  text: string;
  busy: boolean;
  tool: unknown;
  queued: unknown[];
  error: unknown;
  attachments: ReadonlyMap<string, { media: unknown } | { mime: unknown; bytes: unknown }>;
}

export const EMPTY_CLIENT_CHAT: ClientChatState = Object.freeze({
  generation: 0,
  loading: true,
  scope: null,
  items: [],
  stream_id: null,
  text: "",
  busy: false,
  tool: null,
  queued: [],
  error: null,
  attachments: new Map(),
});

/** The first item of every id, in order. */
export function dedupeItems(items: readonly unknown[]): ChatItem[] {
  const seen = new Set<string>();
  const out: ChatItem[] = [];
  for (const raw of items) {
    if (typeof raw !== "object" || raw === null) continue;
    const item = raw as ChatItem;
    if (typeof item.id !== "string" || seen.has(item.id)) continue;
    seen.add(item.id);
    out.push(item);
  }
  return out;
}

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

export function reduceClientChat(state: ClientChatState, envelope: Record<string, unknown>): ClientChatState {
  switch (envelope.kind) {
    case "snapshot": {
      const scope = !("scope" in envelope) ? state.scope : textOrNull(envelope.scope);
      const items = dedupeItems(list(envelope.items));
      const queued = list(envelope.queued);
      const busy = envelope.busy === true;
      const empty = items.length === 0 && !busy && queued.length === 0;
      return {
        ...state,
        generation: scope !== state.scope || empty ? state.generation + 1 : state.generation,
        scope,
        items,
        stream_id: textOrNull(envelope.stream_id),
        text: typeof envelope.text === "string" ? envelope.text : "",
        busy,
        tool: envelope.tool ?? null,
        queued,
        loading: false,
        error: null,
      };
    }
    case "attachment": {
      const attachments = new Map(state.attachments);
      attachments.set(String(envelope.request_id), "media" in envelope ? { media: envelope.media } : { mime: envelope.mime, bytes: envelope.bytes });
      return { ...state, attachments, loading: false };
    }
    case "error":
      return { ...state, error: envelope.error ?? null, loading: false };
    default: {
      const event = (typeof envelope.event === "object" && envelope.event !== null ? envelope.event : {}) as Record<string, unknown>;
      switch (event.kind) {
        case "snapshot": {
          const snap = (typeof event.snapshot === "object" && event.snapshot !== null ? event.snapshot : {}) as Record<string, unknown>;
          return {
            ...state,
            items: dedupeItems(list(snap.items)),
            stream_id: textOrNull(snap.stream_id),
            text: typeof snap.text === "string" ? snap.text : "",
            busy: snap.busy === true,
            tool: snap.tool ?? null,
            loading: false,
            error: null,
          };
        }
        case "item": {
          const item = event.item as ChatItem | undefined;
          if (!item || typeof item.id !== "string") return { ...state, loading: false };
          const items = [...state.items.filter((i) => i.id !== item.id), item];
          return item.kind === "assistant" ? { ...state, items, stream_id: null, text: "", loading: false } : { ...state, items, loading: false };
        }
        case "text":
          return { ...state, stream_id: textOrNull(event.stream_id), text: typeof event.text === "string" ? event.text : "", loading: false };
        default:
          return { ...state, busy: event.busy === true, tool: event.tool ?? null, loading: false };
      }
    }
  }
}
