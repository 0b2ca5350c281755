// What the agent chat block knows of its window's conversation: the overview the core gave, the history held,
// whether an answer runs, the message on its way, and the choices of the start screen. The rules here: a load
// replaces the history and, for a window without a thread, takes the core's start choices; a thread that
// changed ends the answer that ran; the message on its way goes once its item is in the history.
import { matchesPending, readItems, uniqueItems, type ChatItemRecord, type ConversationOverview, type PendingMessage, type ThreadRecord } from "./chatModel";
import type { CoreError } from "../../runtime/errors";

export interface ConversationState {
  ov: ConversationOverview | null;
  items: ChatItemRecord[];
  /** where older history starts; null when there is none */
  cursor: string | null;
  busy: boolean;
  tool: string | null;
  pending: PendingMessage | null;
  chosenProfile: string | null;
  chosenModel: string | null;
  chosenExisting: string | null;
}

export type ConversationAction =
  | { type: "loaded"; next: ConversationOverview; profile?: string; threadChanged: boolean }
  | { type: "snapshot"; snapshot: Record<string, unknown> }
  | { type: "item"; item: ChatItemRecord }
  | { type: "status"; busy: boolean; tool: string | null }
  | { type: "older"; items: ChatItemRecord[]; cursor: string | null }
  /** the thread a switch answered with */
  | { type: "thread"; thread: ThreadRecord }
  /** the start screen's lists for another profile */
  | { type: "choices"; next: ConversationOverview }
  | { type: "pending"; pending: PendingMessage | null }
  | { type: "choose"; profile?: string | null; model?: string | null; existing?: string | null };

export const NO_CONVERSATION: ConversationState = { ov: null, items: [], cursor: null, busy: false, tool: null, pending: null, chosenProfile: null, chosenModel: null, chosenExisting: null };

const settled = (s: ConversationState): ConversationState => {
  const p = s.pending;
  return p && s.items.some((i) => matchesPending(i, p)) ? { ...s, pending: null } : s;
};

function apply(s: ConversationState, a: ConversationAction): ConversationState {
  switch (a.type) {
    case "loaded": {
      const { next } = a;
      const out: ConversationState = { ...s, ov: next, chosenExisting: next.own?.id ?? null, items: next.items, cursor: next.nextBefore };
      if (!next.thread) Object.assign(out, { chosenProfile: a.profile ?? next.start.profile, chosenModel: next.start.model });
      if (a.threadChanged) Object.assign(out, { busy: false, tool: null });
      return out;
    }
    case "snapshot": {
      const snap = a.snapshot;
      return { ...s, items: uniqueItems([...s.items, ...readItems(snap.items)]), busy: snap.busy === true, tool: typeof snap.tool === "string" ? snap.tool : null };
    }
    case "item":
      return s.items.some((i) => i.id === a.item.id) ? s : { ...s, items: [...s.items, a.item] };
    case "status":
      return { ...s, busy: a.busy, tool: a.tool };
    case "older":
      return { ...s, items: uniqueItems([...a.items, ...s.items]), cursor: a.cursor };
    case "thread":
      return s.ov ? { ...s, ov: { ...s.ov, thread: a.thread } } : s;
    case "choices":
      return { ...s, ov: s.ov ? { ...s.ov, models: a.next.models, profiles: a.next.profiles, start: a.next.start } : a.next };
    case "pending":
      return { ...s, pending: a.pending };
    case "choose": {
      const out = { ...s };
      if (a.profile !== undefined) out.chosenProfile = a.profile;
      if (a.model !== undefined) out.chosenModel = a.model;
      if (a.existing !== undefined) out.chosenExisting = a.existing;
      return out;
    }
  }
}

export function conversationReducer(s: ConversationState, a: ConversationAction): ConversationState {
  return settled(apply(s, a));
}

/** The block's troubles: each shows in its own place; a load starts them all afresh. */
export interface ChatProblems {
  load: CoreError | null;
  start: CoreError | null;
  attach: CoreError | null;
  switch: CoreError | null;
  conflict: CoreError | null;
  loginRequired: boolean;
}

export const NO_PROBLEMS: ChatProblems = { load: null, start: null, attach: null, switch: null, conflict: null, loginRequired: false };

/**
 * A login the core asks for and a window bound elsewhere take the block over: they replace what was being done,
 * and the caller shows nothing else of the error. Any other error is the caller's own.
 */
export function takesOver(e: CoreError): Partial<ChatProblems> | null {
  if (e.code === "login_required") return { loginRequired: true };
  if (e.code === "binding_conflict") return { conflict: e };
  return null;
}
