// The agent chat block's conversation as hooks: loading the window's conversation from the core (events that
// arrive meanwhile wait and are applied after it), the core's events, older history, and sending a message
// (a failed send goes back into the composer with the request id kept for the repeat).
import { useCallback, useEffect, useEffectEvent, useLayoutEffect, useReducer, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import { flushSync } from "react-dom";
import { captureOccludedWindows } from "../../control/share";
import { toCoreError, type CoreError } from "../../runtime/errors";
import type { ChatDraft } from "../../runtime/chatState";
import type { PageStore } from "../../runtime/store";
import { isObject, type RequestOf } from "../../runtime/types";
import type { AppWindowContext } from "../block";
import { joinBack, readItem, readItems, readOverview, requestIdFor, StreamText, TextCoalescer, type ChatItemRecord, type LocalAttachment, type ThreadRecord } from "./chatModel";
import { conversationReducer, NO_CONVERSATION, NO_PROBLEMS, takesOver, type ChatProblems } from "./conversationState";

type UpdateDraft = (update: (draft: ChatDraft) => ChatDraft) => void;

function fileToBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => {
      const url = String(r.result);
      resolve(url.slice(url.indexOf(",") + 1));
    };
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  });
}

function base64File(name: string, mime: string, b64: string): File {
  const s = atob(b64);
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
  return new File([bytes], name, { type: mime });
}

/** The draft after the core handed back a message of this window ("conversation.draft"): once per request. */
function restoredDraft(d: ChatDraft, e: Record<string, unknown>): ChatDraft {
  const requestId = typeof e.request_id === "string" ? e.request_id : "";
  const failed = e.failed === true;
  if (d.retry?.id === requestId) return { ...d, retry: { ...d.retry, failed } };
  if (d.restored.has(requestId)) return d;
  const files: LocalAttachment[] = (Array.isArray(e.attachments) ? e.attachments : []).filter(isObject).map((a, i) => {
    const name = typeof a.name === "string" ? a.name : "첨부";
    return { id: -1 - i - Date.now(), file: base64File(name, typeof a.mime === "string" ? a.mime : "", typeof a.data_base64 === "string" ? a.data_base64 : ""), name };
  });
  const text = typeof e.text === "string" ? e.text : "";
  return {
    ...d,
    retry: { id: requestId, text, attachments: files, failed },
    restored: new Set([...d.restored, requestId]),
    text: joinBack(text, d.text),
    attachments: [...files, ...d.attachments],
  };
}

/** What the block is doing with the core; each shows in its own place and holds back the others' buttons. */
export interface ChatWork {
  starting: boolean;
  attaching: boolean;
  switching: boolean;
  detaching: boolean;
  profileLoading: boolean;
}
const IDLE: ChatWork = { starting: false, attaching: false, switching: false, detaching: false, profileLoading: false };

export interface ConversationSource {
  store: PageStore;
  win: AppWindowContext["window"];
  agent: Record<string, unknown> | null;
  threadEntry: string | null;
  linkConnected: boolean;
  workspace: string | null;
  server: string;
  updateDraft: UpdateDraft;
}

/** The streamed answer: its text as an outside store (it changes each frame), and the stream it belongs to. */
function useAnswerStream() {
  const stream = useRef<StreamText | null>(null);
  stream.current ??= new StreamText();
  const streaming = useSyncExternalStore(stream.current.subscribe, () => stream.current!.get() !== "");
  const coalescer = useRef<TextCoalescer | null>(null);
  coalescer.current ??= new TextCoalescer((text) => flushSync(() => stream.current!.set(text)));
  useEffect(() => () => coalescer.current?.cancel(), []);
  const streamId = useRef<string | null>(null);
  const end = useCallback(() => {
    coalescer.current!.cancel();
    streamId.current = null;
    stream.current!.set("");
  }, []);
  return { stream: stream.current, streaming, coalescer: coalescer.current, streamId, end };
}

export function useConversation(src: ConversationSource) {
  const { store, win, agent, threadEntry, linkConnected, workspace, server, updateDraft } = src;
  const [conv, dispatch] = useReducer(conversationReducer, NO_CONVERSATION);
  const [problems, setProblems] = useState<ChatProblems>(NO_PROBLEMS);
  const report = useCallback((key: keyof Omit<ChatProblems, "loginRequired">, e: CoreError | null) => setProblems((p) => ({ ...p, [key]: e })), []);
  const [loading, setLoading] = useState(true);
  const [work, setWork] = useState<ChatWork>(IDLE);
  const answer = useAnswerStream();
  const { stream, coalescer, streamId, end: endAnswer } = answer;

  const generation = useRef(0);
  const queue = useRef<unknown[] | null>(null);
  const threadRef = useRef<ThreadRecord | null>(null);
  const flags = useRef({ starting: false, attaching: false, thread: false });
  flags.current = { starting: work.starting, attaching: work.attaching, thread: conv.ov?.thread != null };

  const takeOver = useCallback((e: CoreError): boolean => {
    const taken = takesOver(e);
    if (taken) setProblems((p) => ({ ...p, ...taken }));
    return taken !== null;
  }, []);

  const applyUpdate = useCallback(
    (update: Record<string, unknown>) => {
      if (update.kind === "text") {
        streamId.current = typeof update.stream_id === "string" ? update.stream_id : null;
        coalescer.schedule(typeof update.text === "string" ? update.text : "");
        return;
      }
      coalescer.flush();
      if (update.kind === "snapshot") {
        const snap = isObject(update.snapshot) ? update.snapshot : {};
        dispatch({ type: "snapshot", snapshot: snap });
        streamId.current = typeof snap.stream_id === "string" ? snap.stream_id : null;
        stream.set(typeof snap.text === "string" ? snap.text : "");
      } else if (update.kind === "item") {
        const item = readItem(update.item);
        if (!item) return;
        dispatch({ type: "item", item });
        if (item.kind === "assistant") {
          streamId.current = null;
          stream.set("");
        }
      } else {
        const nowBusy = update.busy === true;
        dispatch({ type: "status", busy: nowBusy, tool: typeof update.tool === "string" ? update.tool : null });
        if (!nowBusy) endAnswer();
      }
    },
    [stream, coalescer, streamId, endAnswer],
  );

  const applyEvent = useCallback(
    (event: Record<string, unknown>) => {
      const thread = threadRef.current;
      if (!thread || event.thread_id !== thread.id) return;
      if (event.event === "conversation.update" && isObject(event.update)) applyUpdate(event.update);
      else if (event.event === "conversation.error") {
        const e = toCoreError(event.error);
        if (!takeOver(e)) report("load", e);
      }
    },
    [applyUpdate, takeOver, report],
  );

  const load = useCallback(
    async (o: { profile?: string; keepLoading?: boolean; queued?: boolean } = {}) => {
      if (!linkConnected || !workspace || !agent) {
        if (o.queued) queue.current = null;
        return;
      }
      const gen = ++generation.current;
      // events the caller held back while it made the thread are applied after the reply, with the later ones
      queue.current = o.queued && queue.current ? queue.current : [];
      setProblems(NO_PROBLEMS);
      if (!o.keepLoading) setLoading(true);
      try {
        const request: RequestOf<"conversation.get"> = { op: "conversation.get", window_id: win.id };
        if (o.profile) request.profile = o.profile;
        const reply = await store.call(request);
        if (gen !== generation.current) return;
        const next = readOverview(reply);
        const before = threadRef.current;
        threadRef.current = next.thread;
        const threadChanged = before?.id !== next.thread?.id;
        dispatch({ type: "loaded", next, profile: o.profile, threadChanged });
        if (threadChanged) endAnswer();
        const queued = queue.current ?? [];
        queue.current = null;
        for (const e of queued) applyEvent(e as Record<string, unknown>);
      } catch (err) {
        if (gen !== generation.current) return;
        queue.current = null;
        const e = toCoreError(err);
        if (!takeOver(e)) report("load", e);
      } finally {
        if (gen === generation.current) setLoading(false);
      }
    },
    [linkConnected, workspace, agent, store, win.id, applyEvent, takeOver, report, endAnswer],
  );

  // (loads again when the link, server, workspace, agent section, window or app version change)
  const agentKey = JSON.stringify(agent);
  // a new count drops the answers of the loads started before it
  const dropLoads = useEffectEvent(() => {
    generation.current++;
  });
  useEffect(() => {
    void load();
    return () => dropLoads();
  }, [load, server, agentKey, win.app_version]);

  // events of the core
  useEffect(
    () =>
      store.subscribeEvents((event) => {
        const e = event as Record<string, unknown>;
        if (e.event === "conversation.update" || e.event === "conversation.error") {
          if (queue.current) queue.current.push(e);
          else applyEvent(e);
        } else if (e.event === "conversation.draft" && e.window_id === win.id) {
          updateDraft((d) => restoredDraft(d, e));
        } else if (e.event === "storage.update" && e.window_id === win.id && threadEntry) {
          const u = isObject(e.update) ? e.update : {};
          // a change names its entry on the changed item
          const changed = isObject(u.changed) && isObject(u.changed.item) ? u.changed.item : {};
          if (u.kind === "changed" && changed.entry_id === threadEntry && !flags.current.thread && !flags.current.starting && !flags.current.attaching) void load();
        }
      }),
    [store, win.id, applyEvent, load, threadEntry, updateDraft],
  );

  /** Runs one request of the block with its work flag up; its error shows at `problem` unless it takes the block over. */
  const attempt = async (flag: keyof ChatWork, problem: keyof Omit<ChatProblems, "loginRequired">, run: () => Promise<void>, o: { clear?: boolean; then?: () => void } = {}) => {
    setWork((w) => ({ ...w, [flag]: true }));
    if (o.clear) report(problem, null);
    try {
      await run();
    } catch (err) {
      const e = toCoreError(err);
      if (!takeOver(e)) report(problem, e);
    } finally {
      setWork((w) => ({ ...w, [flag]: false }));
      o.then?.();
    }
  };

  /** Holds the thread's events back while the caller makes or joins the thread; `load({ queued: true })` applies them. */
  const holdEvents = useCallback(() => {
    queue.current ??= [];
  }, []);
  const dropHeldEvents = useCallback(() => {
    queue.current = null;
  }, []);
  return { conv, dispatch, problems, report, loading, work, attempt, answer, load, takeOver, threadRef, holdEvents, dropHeldEvents };
}

export type Conversation = ReturnType<typeof useConversation>;

/** Older history: near the top, or while the history does not fill its box; the rows in view stay where they were. */
export function useOlderHistory(c: Conversation, src: ConversationSource, scrollRef: RefObject<HTMLDivElement | null>) {
  const { conv, loading, problems, takeOver, dispatch } = c;
  const { store, win, updateDraft } = src;
  const { ov, cursor, items } = conv;
  const historyLoading = useRef(false);
  const holdScroll = useRef<{ top: number; height: number } | null>(null);
  const loadOlder = useCallback(async () => {
    const el = scrollRef.current;
    if (!ov?.thread || !cursor || loading || problems.load || problems.conflict || historyLoading.current) return;
    historyLoading.current = true;
    try {
      const reply = await store.call({ op: "conversation.history", window_id: win.id, before: cursor });
      const older = readItems(reply.items);
      if (el) holdScroll.current = { top: el.scrollTop, height: el.scrollHeight };
      dispatch({ type: "older", items: older, cursor: reply.next_before || null });
    } catch (err) {
      const e = toCoreError(err);
      if (!takeOver(e)) updateDraft((d) => ({ ...d, error: e }));
    } finally {
      historyLoading.current = false;
    }
  }, [ov, cursor, loading, problems.load, problems.conflict, store, win.id, takeOver, updateDraft, scrollRef, dispatch]);
  useLayoutEffect(() => {
    const el = scrollRef.current;
    const held = holdScroll.current;
    if (el && held) {
      holdScroll.current = null;
      el.scrollTop = held.top + el.scrollHeight - held.height;
    }
    if (el && el.scrollHeight <= el.clientHeight) void loadOlder();
  }, [items, loadOlder, scrollRef]);
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const ro = new ResizeObserver(() => el.scrollHeight <= el.clientHeight && void loadOlder());
    ro.observe(el);
    return () => ro.disconnect();
  }, [loadOlder, ov?.thread?.id, scrollRef]);
  return loadOlder;
}

/** Sending the composer's draft: it shows at once as the message on its way, and comes back into the composer when the send fails. */
export function useChatSend(c: Conversation, src: ConversationSource, draft: ChatDraft, o: { blocked: boolean; follow: RefObject<boolean>; inputRef: RefObject<HTMLTextAreaElement | null> }) {
  const { store, win, updateDraft } = src;
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const latest = useRef({ draft, items: c.conv.items as ChatItemRecord[] });
  latest.current = { draft, items: c.conv.items };
  const send = async (fromKeyboard: boolean) => {
    const d = latest.current.draft;
    if (o.blocked || sendingRef.current || (d.text.trim() === "" && d.attachments.length === 0)) return;
    const text = d.text;
    const attachments = d.attachments;
    const requestId = requestIdFor(d.retry, text, attachments, () => crypto.randomUUID());
    o.follow.current = true;
    c.dispatch({ type: "pending", pending: { text, attachments, knownIds: new Set(latest.current.items.map((i) => i.id)) }});
    updateDraft((x) => ({ ...x, text: "", attachments: [], error: null }));
    if (fromKeyboard) o.inputRef.current?.focus();
    sendingRef.current = true;
    setSending(true);
    try {
      const files = await Promise.all(attachments.map(async (a) => ({ name: a.name, mime: a.file.type, data_base64: await fileToBase64(a.file) })));
      await captureOccludedWindows(store);
      await store.call({ op: "conversation.send", window_id: win.id, request_id: requestId, text, attachments: files });
      updateDraft((x) => ({ ...x, retry: null }));
    } catch (err) {
      const e = toCoreError(err);
      c.dispatch({ type: "pending", pending: null });
      const taken = c.takeOver(e);
      updateDraft((x) => ({
        ...x,
        error: taken ? x.error : e,
        retry: { id: requestId, text, attachments, failed: false },
        text: joinBack(text, x.text),
        attachments: [...attachments, ...x.attachments.filter((a) => !attachments.includes(a))],
      }));
      if (!taken) void c.load({ keepLoading: true });
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };
  return { send, sending };
}
