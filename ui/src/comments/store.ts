// The comments of one app as the page holds them: the loaded list with its paging cursor and revision, and
// the reply drafts typed so far; plus the texts that hand comments to an agent.
import { COMMENT_SEND_MAX_CHARS } from "../runtime/constants";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import type { PageStore } from "../runtime/store";
import { isObject, linkServerUrl, type RequestOf } from "../runtime/types";
import { sendToMessageApp } from "../runtime/messageApps";
import { describeAnchor, windowDefinition, type AppCommentAnchor } from "./anchors";
import { partOf, storePart } from "../runtime/storeParts";

export interface AppCommentSummary {
  id: string;
  number: number;
  text: string;
  anchor: AppCommentAnchor;
  resolved?: boolean;
  sent_at?: string | null;
  unread_reply?: boolean;
  created_app_version?: number;
  created_definition_digest?: string;
  source_window_id?: string;
  origin?: { kind: string };
  has_image?: boolean;
  last_reply?: { author: string; text: string } | null;
  [key: string]: unknown;
}

export interface AppCommentReply {
  id: string;
  author: "user" | "agent";
  text: string;
  created_at?: string;
}

export interface AppCommentThread extends AppCommentSummary {
  replies: AppCommentReply[];
}

export interface CommentStoreState {
  items: AppCommentSummary[];
  nextCursor: string | null;
  revision: number;
  loading: boolean;
  error: CoreError | null;
}

const EMPTY: CommentStoreState = Object.freeze({ items: [], nextCursor: null, revision: -1, loading: false, error: null });

function parseList(reply: unknown): { items: AppCommentSummary[]; next: string | null; revision: number } {
  const r = isObject(reply) ? reply : {};
  const items = (Array.isArray(r.items) ? r.items : []).filter((i): i is AppCommentSummary => isObject(i) && typeof i.id === "string");
  return { items, next: typeof r.next_cursor === "string" ? r.next_cursor : null, revision: typeof r.app_revision === "number" ? r.app_revision : 0 };
}

export class CommentStore {
  private state: CommentStoreState = EMPTY;
  private readonly listeners = new Set<() => void>();
  private readonly drafts = new Map<string, string>();
  private request = 0;

  constructor(
    readonly store: PageStore,
    readonly appId: string,
  ) {}

  snapshot = (): CommentStoreState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(patch: Partial<CommentStoreState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  reset(): void {
    this.request++;
    this.drafts.clear();
    this.set({ ...EMPTY });
  }

  async load(revision: number, force = false): Promise<void> {
    if (!force && (this.state.revision === revision || this.state.loading)) return;
    const mine = ++this.request;
    this.set({ loading: true, error: null });
    try {
      const reply = await this.store.call({ op: "comment.list", app_id: this.appId });
      if (mine !== this.request) return;
      const got = parseList(reply);
      this.set({ items: got.items, nextCursor: got.next, revision: got.revision, loading: false });
    } catch (error) {
      if (mine === this.request) this.set({ loading: false, error: toCoreError(error) });
    }
  }

  async more(): Promise<void> {
    if (!this.state.nextCursor || this.state.loading) return;
    const mine = ++this.request;
    this.set({ loading: true, error: null });
    try {
      const reply = await this.store.call({ op: "comment.list", app_id: this.appId, cursor: this.state.nextCursor });
      if (mine !== this.request) return;
      const got = parseList(reply);
      if (got.revision !== this.state.revision) {
        this.set({ loading: false });
        await this.load(got.revision, true);
        return;
      }
      const known = new Set(this.state.items.map((i) => i.id));
      this.set({ items: [...this.state.items, ...got.items.filter((i) => !known.has(i.id))], nextCursor: got.next, revision: got.revision, loading: false });
    } catch (error) {
      if (mine === this.request) this.set({ loading: false, error: toCoreError(error) });
    }
  }

  async all(): Promise<AppCommentSummary[]> {
    const out: AppCommentSummary[] = [];
    let cursor: string | null = null;
    for (;;) {
      const request: RequestOf<"comment.list"> = { op: "comment.list", app_id: this.appId };
      if (cursor) request.cursor = cursor;
      const got = parseList(await this.store.call(request));
      out.push(...got.items);
      if (!got.next) return out;
      cursor = got.next;
    }
  }

  async thread(id: string): Promise<AppCommentThread> {
    const reply = await this.store.call({ op: "comment.get", app_id: this.appId, id });
    const t = isObject(reply.thread) ? (reply.thread as AppCommentThread) : null;
    if (!t) throw toCoreError("comment.get");
    return { ...t, replies: Array.isArray(t.replies) ? t.replies : [] };
  }

  draft(id: string): string {
    return this.drafts.get(id) ?? "";
  }

  setDraft(id: string, text: string): void {
    if (text) this.drafts.set(id, text);
    else this.drafts.delete(id);
  }
}

/** A store's comment stores by app, with the server they were read from. */
const COMMENT_STORES = storePart("comment stores", () => ({ byApp: new Map<string, CommentStore>(), server: null as string | null }));

export function commentStoreFor(store: PageStore, appId: string): CommentStore {
  const entry = partOf(store, COMMENT_STORES);
  if (entry.server === null) {
    // a change of server starts every app's comments afresh
    entry.server = linkServerUrl(store.getSnapshot()?.link);
    store.subscribe(() => {
      const server = linkServerUrl(store.getSnapshot()?.link);
      if (server !== entry.server) {
        entry.server = server;
        for (const s of entry.byApp.values()) s.reset();
      }
    });
  }
  let s = entry.byApp.get(appId);
  if (!s) entry.byApp.set(appId, (s = new CommentStore(store, appId)));
  return s;
}

export function unsentComments(items: readonly AppCommentSummary[]): AppCommentSummary[] {
  return items.filter((i) => !i.resolved && !i.sent_at);
}

const codePoints = (s: string) => [...s];

function agentHint(appId: string): string {
  return "자리와 그림은 list_app_comments(app_id=" + JSON.stringify(appId) + ")로 읽습니다. 고친 뒤 reply_app_comment로 답하고 resolve_app_comment로 닫습니다.";
}

function checkLength(text: string): string {
  if (codePoints(text).length > COMMENT_SEND_MAX_CHARS) throw buildError("SHELL_COMMENT_SEND_TEXT_TOO_LONG", { limit: COMMENT_SEND_MAX_CHARS.toLocaleString("ko-KR") + "자" });
  return text;
}

export function commentSendText(appName: string, appId: string, threads: readonly AppCommentThread[], definition?: unknown): string {
  const first = threads[0];
  const kind = first?.origin?.kind;
  const origin = kind === "builtin" ? "기본" : kind === "store" ? "스토어" : "개인";
  const blocks = threads.map((t) => {
    const chars = codePoints(t.text);
    const text = chars.length > 500 ? chars.slice(0, 500).join("") + "… (잘림)" : t.text;
    const lines = [t.number + "번, " + describeAnchor(t.anchor, false, definition) + " : " + text];
    for (const r of t.replies) lines.push((r.author === "agent" ? "에이전트" : "나") + ": " + r.text);
    return lines.join("\n");
  });
  return checkLength("[앱 화면 커멘트] " + appName + "(" + origin + " 앱) " + (first?.created_app_version ?? "") + "판\n\n" + blocks.join("\n\n") + "\n\n" + agentHint(appId));
}

export function replySendText(appName: string, appId: string, comment: AppCommentSummary, reply: string): string {
  return checkLength("[앱 화면 커멘트 답글] " + appName + " " + comment.number + "번 : " + reply + "\n\n" + agentHint(appId));
}

function newRequestId(): string {
  return crypto.randomUUID();
}

/** Hands every unsent comment of the app, as one text, to the app that receives messages; then marks them sent. */
export async function sendCommentsToAgent(comments: CommentStore, appName: string, windowId: string): Promise<number> {
  const unsent = unsentComments(await comments.all());
  if (unsent.length === 0) return 0;
  const threads = await Promise.all(unsent.map((c) => comments.thread(c.id)));
  const text = commentSendText(appName, comments.appId, threads, windowDefinition(comments.store, windowId));
  await sendToMessageApp({ store: comments.store, fromWindowId: windowId, requestId: newRequestId(), text });
  await comments.store.call({ op: "comment.mark_sent", app_id: comments.appId, ids: unsent.map((c) => c.id) });
  return unsent.length;
}

/** A reply to a comment that was sent follows it to the same app; a reply to an unsent one stays here. */
export async function forwardReplyToAgent(comments: CommentStore, comment: AppCommentSummary, reply: string, windowId: string): Promise<boolean> {
  if (!comment.sent_at) return false;
  const app = comments.store.getSnapshot()?.shared.apps.find((a) => a.id === comments.appId);
  const text = replySendText(app?.name ?? comments.appId, comments.appId, comment, reply);
  await sendToMessageApp({ store: comments.store, fromWindowId: windowId, requestId: newRequestId(), text });
  return true;
}
