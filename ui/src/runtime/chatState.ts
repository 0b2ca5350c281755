// Chat state a window's data session keeps for its chat blocks, so that it outlives the blocks being rebuilt:
// the composer's draft under a chat key, and the state of every client chat channel, folded from the
// envelopes the app's client code publishes.
import { useCallback, useSyncExternalStore } from "react";
import { EMPTY_CLIENT_CHAT, reduceClientChat, type ClientChatState } from "./commentMode";
import type { CoreError } from "./errors";

export interface DraftAttachment {
  id: number;
  file: File;
  name: string;
}

export interface ChatDraft {
  text: string;
  attachments: DraftAttachment[];
  error: CoreError | null;
  retry: { id: string; text: string; attachments: DraftAttachment[]; failed: boolean } | null;
  restored: ReadonlySet<string>;
}

export const EMPTY_DRAFT: ChatDraft = Object.freeze({ text: "", attachments: [], error: null, retry: null, restored: new Set<string>() });

class Keyed<T> {
  private readonly values = new Map<string, T>();
  private readonly listeners = new Map<string, Set<() => void>>();
  constructor(private readonly empty: T) {}
  get(key: string): T {
    return this.values.get(key) ?? this.empty;
  }
  set(key: string, value: T): void {
    if (this.values.get(key) === value) return;
    this.values.set(key, value);
    for (const l of [...(this.listeners.get(key) ?? [])]) l();
  }
  subscribe(key: string, listener: () => void): () => void {
    let set = this.listeners.get(key);
    if (!set) this.listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => void set!.delete(listener);
  }
}

interface SessionChats {
  drafts: Keyed<ChatDraft>;
  channels: Keyed<ClientChatState>;
}

const perSession = new WeakMap<object, SessionChats>();

/** Blocks inside a repeat row see their window's session through a view; its chats are the session's own. */
export const SESSION_BASE = Symbol("window data session");

function baseOf(session: object): object {
  return (session as { [SESSION_BASE]?: object })[SESSION_BASE] ?? session;
}

function chatsOf(view: object): SessionChats {
  const session = baseOf(view);
  let c = perSession.get(session);
  if (!c) perSession.set(session, (c = { drafts: new Keyed(EMPTY_DRAFT), channels: new Keyed(EMPTY_CLIENT_CHAT) }));
  return c;
}

export function chatDraftOf(session: object, key: string): ChatDraft {
  return chatsOf(session).drafts.get(key);
}

export function setChatDraft(session: object, key: string, update: (draft: ChatDraft) => ChatDraft): void {
  const drafts = chatsOf(session).drafts;
  drafts.set(key, update(drafts.get(key)));
}

/** The composer's draft under a chat key and its updater. */
export function useChatDraft(session: object, key: string): [ChatDraft, (update: (draft: ChatDraft) => ChatDraft) => void] {
  const drafts = chatsOf(session).drafts;
  const draft = useSyncExternalStore(
    useCallback((l: () => void) => drafts.subscribe(key, l), [drafts, key]),
    () => drafts.get(key),
  );
  const update = useCallback((u: (d: ChatDraft) => ChatDraft) => drafts.set(key, u(drafts.get(key))), [drafts, key]);
  return [draft, update];
}

/** Folds one envelope the app's client code published on a chat channel into that channel's state. */
export function publishClientChat(session: object, channel: string, envelope: Record<string, unknown>): void {
  const channels = chatsOf(session).channels;
  channels.set(channel, reduceClientChat(channels.get(channel), envelope));
}

const pendingChats = new WeakMap<object, Map<string, { state: ClientChatState; frame: number }>>();

/**
 * Folds an envelope into a channel's state the way the window's client code sends them: a burst is applied
 * once per animation frame, so a streamed answer redraws the chat once per frame.
 */
export function queueClientChat(view: object, channel: string, envelope: Record<string, unknown>): void {
  const session = baseOf(view);
  let pending = pendingChats.get(session);
  if (!pending) pendingChats.set(session, (pending = new Map()));
  const held = pending.get(channel);
  const state = reduceClientChat(held ? held.state : clientChatOf(session, channel), envelope);
  if (held) {
    held.state = state;
    return;
  }
  const frame = requestAnimationFrame(() => {
    const due = pending.get(channel);
    pending.delete(channel);
    if (due) chatsOf(session).channels.set(channel, due.state);
  });
  pending.set(channel, { state, frame });
}

/** The client code started anew: every channel it spoke on is empty again, one generation past the highest seen. */
export function resetClientChats(view: object, channels: readonly string[]): void {
  const session = baseOf(view);
  const pending = pendingChats.get(session);
  const known = chatsOf(session).channels;
  let highest = 0;
  for (const channel of channels) highest = Math.max(highest, known.get(channel).generation, pending?.get(channel)?.state.generation ?? 0);
  for (const channel of channels) {
    const due = pending?.get(channel);
    if (due) cancelAnimationFrame(due.frame);
    pending?.delete(channel);
    known.set(channel, { ...EMPTY_CLIENT_CHAT, generation: highest + 1 });
  }
}

export function clientChatOf(session: object, channel: string): ClientChatState {
  return chatsOf(session).channels.get(channel);
}

/** Takes the attachment delivered for a request out of a channel's state. */
export function takeClientChatAttachment(session: object, channel: string, requestId: string): unknown {
  const channels = chatsOf(session).channels;
  const state = channels.get(channel);
  const found = state.attachments.get(requestId);
  if (found === undefined) return undefined;
  const attachments = new Map(state.attachments);
  attachments.delete(requestId);
  channels.set(channel, { ...state, attachments });
  return found;
}

export function useClientChat(session: object, channel: string): ClientChatState {
  const channels = chatsOf(session).channels;
  return useSyncExternalStore(
    useCallback((l: () => void) => channels.subscribe(channel, l), [channels, channel]),
    () => channels.get(channel),
  );
}

export function subscribeClientChat(session: object, channel: string, listener: () => void): () => void {
  return chatsOf(session).channels.subscribe(channel, listener);
}

/** Runs a client action of the window's client code (installed by the client runtime host). */
export type ClientActionRunner = (name: string, payload: Record<string, unknown>, transfer: ArrayBuffer[]) => Promise<unknown>;

const runners = new WeakMap<object, ClientActionRunner>();

export function setClientActionRunner(session: object, runner: ClientActionRunner | null): void {
  if (runner) runners.set(baseOf(session), runner);
  else runners.delete(baseOf(session));
}

export function clientActionRunnerOf(session: object): ClientActionRunner | undefined {
  return runners.get(baseOf(session));
}
