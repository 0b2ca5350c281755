// The agent chat block: the window's conversation kept by the core. A start screen while the window has
// no thread (a new conversation, or an existing one connected), else the thread with its profile, where
// it runs and its model, the history with the streaming answer, and the composer. Events that arrive
// while the conversation loads wait and are applied after it; a failed send goes back into the composer
// with the request id kept for the repeat.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { captureOccludedWindows } from "../../control/share";
import { buildError, toCoreError, type CoreError } from "../../runtime/errors";
import { useChatDraft, type ChatDraft } from "../../runtime/chatState";
import { useStoreSelector } from "../../runtime/store";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { isObject, type RequestOf, type StateSnapshot } from "../../runtime/types";
import { useBinding, useWindowData } from "../../runtime/windowData";
import { Button, EmptyState, ErrorNotice, Notice, cx } from "../controls/Controls";
import { ConfirmDialog } from "../controls/Dialog";
import { ChoiceSelect } from "../fields/Choice";
import type { BlockProps } from "../block";
import { useBlockAttributes } from "../block";
import { DataStateView } from "../views/DataState";
import { AttachmentThumbnail, AttachmentViewer, fileSource, type PreviewRequest } from "../media/Attachments";
import { ChatComposer, ChatHistory, LocalAttachmentPreview, pasteOnChat } from "./ChatView";
import {
  StreamText,
  TextCoalescer,
  groupModels,
  joinBack,
  matchesPending,
  modelInGroup,
  readItem,
  readItems,
  readOverview,
  readThread,
  requestIdFor,
  switchQuestion,
  unavailableText,
  uniqueItems,
  type ChatItemRecord,
  type ConversationOverview,
  type LocalAttachment,
  type ModelChoice,
  type PendingMessage,
  type ProfileChoice,
  type ThreadRecord,
} from "./chatModel";

const CHAT_KEY = "conversation";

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

interface ChoiceSelectProps {
  label: string;
  placeholder: string;
  value: string | null;
  options: Array<{ id: string; label: string; available: boolean; description?: string }>;
  disabled: boolean;
  onChange: (id: string) => void;
}

function ChoiceField(p: ChoiceSelectProps) {
  // the page's select: unavailable choices stay listed, disabled, with the reason as their description
  return (
    <div className="qv-agent-chat-choice">
      <span className="qv-agent-chat-choice-label" aria-hidden="true">{p.label}</span>
      <ChoiceSelect
        label={p.label}
        placeholder={p.placeholder}
        value={p.value}
        items={p.options.map((o) => ({ value: o.id, label: o.label, description: o.description, disabled: !o.available }))}
        disabled={p.disabled}
        onChange={(id) => typeof id === "string" && id !== p.value && p.onChange(id)}
      />
    </div>
  );
}

/** Scrolls `el` into view inside `box`, keeping the box's paddings clear; nothing outside the box scrolls. */
export function revealInside(box: HTMLElement, el: HTMLElement): void {
  const style = getComputedStyle(box);
  const padTop = parseFloat(style.paddingTop) || 0;
  const padBottom = parseFloat(style.paddingBottom) || 0;
  const b = box.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  const top = b.top + box.clientTop + padTop;
  const bottom = b.top + box.clientTop + box.clientHeight - padBottom;
  if (r.bottom > bottom) box.scrollTop += Math.min(r.bottom - bottom, r.top - top);
  else if (r.top < top) box.scrollTop -= top - r.top;
}

/** Progress texts and errors of the start screen come into view as they appear. */
function RevealInStart({ children }: { children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    const box = el?.closest<HTMLElement>(".qv-agent-chat-start");
    if (el && box) revealInside(box, el);
  }, []);
  return (
    <div ref={ref} className="qv-agent-chat-start-note">
      {children}
    </div>
  );
}

function workspaceOf(s: StateSnapshot | null, windowId: string): string | null {
  const w = s?.shared.windows.find((x) => x.id === windowId);
  return (w && s?.shared.desktops.find((d) => d.id === w.desktop_id)?.workspace_id) ?? null;
}

interface Confirm {
  text: string;
  run: () => void;
}

export function AgentChatBlock({ block, context, pointer }: BlockProps) {
  const { store, window: win, definition } = context;
  const session = useWindowData();
  const attrs = useBlockAttributes();
  const agent = isObject(definition.agent) ? definition.agent : null;
  const permission = agent && typeof agent.permission === "string" ? agent.permission : undefined;
  const threadEntry = agent && typeof agent.thread_entry === "string" ? agent.thread_entry : null;
  const loadingBinding = useBinding(pointer + "/loading", block.loading ?? false);
  const linkConnected = useStoreSelector(store, (s) => s?.link.state === "connected");
  const server = useStoreSelector(store, (s) => (s ? (s.link.mode ?? "") + "\n" + (s.link.server_url ?? "") : ""));
  const workspace = useStoreSelector(store, (s) => workspaceOf(s, win.id));
  const shared = useStoreSelector(
    store,
    (s) => {
      const ws = workspaceOf(s, win.id);
      if (!s || !ws) return [];
      const desktops = new Set(s.shared.desktops.filter((d) => d.workspace_id === ws).map((d) => d.id));
      return (s.sharing ?? [])
        .map((id) => s.shared.windows.find((w) => w.id === id))
        .filter((w): w is NonNullable<typeof w> => !!w && desktops.has(w.desktop_id))
        .map((w) => ({ id: w.id, name: s.shared.app_versions.find((v) => v.app_id === w.app_id && v.version === w.app_version)?.definition.name ?? w.app_id }));
    },
    (a, b) => JSON.stringify(a) === JSON.stringify(b),
  );

  const [draft, updateDraft] = useChatDraft(session, CHAT_KEY);
  const [ov, setOv] = useState<ConversationOverview | null>(null);
  const [items, setItems] = useState<ChatItemRecord[]>([]);
  const [cursor, setCursor] = useState<string | null>(null);
  const [chosenProfile, setChosenProfile] = useState<string | null>(null);
  const [chosenModel, setChosenModel] = useState<string | null>(null);
  const [chosenExisting, setChosenExisting] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [tool, setTool] = useState<string | null>(null);
  const stream = useRef<StreamText | null>(null);
  stream.current ??= new StreamText();
  const streaming = useSyncExternalStore(stream.current.subscribe, () => stream.current!.get() !== "");
  const [pending, setPending] = useState<PendingMessage | null>(null);
  const [notices, setNotices] = useState<string[]>([]);
  const [loadError, setLoadError] = useState<CoreError | null>(null);
  const [startError, setStartError] = useState<CoreError | null>(null);
  const [attachError, setAttachError] = useState<CoreError | null>(null);
  const [switchError, setSwitchError] = useState<CoreError | null>(null);
  const [conflict, setConflict] = useState<CoreError | null>(null);
  const [loginRequired, setLoginRequired] = useState(false);
  const [loading, setLoading] = useState(true);
  const [starting, setStarting] = useState(false);
  const [attaching, setAttaching] = useState(false);
  const [switching, setSwitching] = useState(false);
  const [detaching, setDetaching] = useState(false);
  const [profileLoading, setProfileLoading] = useState(false);
  const [sending, setSending] = useState(false);
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const [preview, setPreview] = useState<PreviewRequest | null>(null);

  const generation = useRef(0);
  const queue = useRef<unknown[] | null>(null);
  const threadRef = useRef<ThreadRecord | null>(null);
  const streamIdRef = useRef<string | null>(null);
  const itemsRef = useRef<ChatItemRecord[]>([]);
  itemsRef.current = items;
  const draftRef = useRef<ChatDraft>(draft);
  draftRef.current = draft;
  const sendingRef = useRef(false);
  const historyLoading = useRef(false);
  const holdScroll = useRef<{ top: number; height: number } | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  // a reader of the window learns that a chat is there; the conversation itself stays out of the window's text
  useTextCaptureProvider(hostRef, () => ({ text: "[채팅]" }));
  const flags = useRef({ starting: false, attaching: false, thread: false });
  flags.current = { starting, attaching, thread: ov?.thread != null };

  const focusAfterLoad = useRef(false);
  const coalescer = useRef<TextCoalescer | null>(null);
  coalescer.current ??= new TextCoalescer((text) => flushSync(() => stream.current!.set(text)));
  useEffect(() => () => coalescer.current?.cancel(), []);

  const takeOver = useCallback((e: CoreError): boolean => {
    if (e.code === "login_required") {
      setLoginRequired(true);
      return true;
    }
    if (e.code === "binding_conflict") {
      setConflict(e);
      return true;
    }
    return false;
  }, []);

  const applyUpdate = useCallback((update: Record<string, unknown>) => {
    const c = coalescer.current!;
    if (update.kind === "text") {
      streamIdRef.current = typeof update.stream_id === "string" ? update.stream_id : null;
      c.schedule(typeof update.text === "string" ? update.text : "");
      return;
    }
    c.flush();
    if (update.kind === "snapshot") {
      const snap = isObject(update.snapshot) ? update.snapshot : {};
      setItems((old) => uniqueItems([...old, ...readItems(snap.items)]));
      setBusy(snap.busy === true);
      setTool(typeof snap.tool === "string" ? snap.tool : null);
      streamIdRef.current = typeof snap.stream_id === "string" ? snap.stream_id : null;
      stream.current!.set(typeof snap.text === "string" ? snap.text : "");
    } else if (update.kind === "item") {
      const item = readItem(update.item);
      if (!item) return;
      setItems((old) => (old.some((i) => i.id === item.id) ? old : [...old, item]));
      if (item.kind === "assistant") {
        streamIdRef.current = null;
        stream.current!.set("");
      }
    } else {
      const nowBusy = update.busy === true;
      setBusy(nowBusy);
      setTool(typeof update.tool === "string" ? update.tool : null);
      if (!nowBusy) {
        c.cancel();
        streamIdRef.current = null;
        stream.current!.set("");
      }
    }
  }, []);

  const applyEvent = useCallback(
    (event: Record<string, unknown>) => {
      const thread = threadRef.current;
      if (!thread || event.thread_id !== thread.id) return;
      if (event.event === "conversation.update" && isObject(event.update)) applyUpdate(event.update);
      else if (event.event === "conversation.error") {
        const e = toCoreError(event.error);
        if (!takeOver(e)) setLoadError(e);
      }
    },
    [applyUpdate, takeOver],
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
      setStartError(null);
      setAttachError(null);
      setSwitchError(null);
      setLoadError(null);
      setLoginRequired(false);
      setConflict(null);
      if (!o.keepLoading) setLoading(true);
      try {
        const request: RequestOf<"conversation.get"> = { op: "conversation.get", window_id: win.id };
        if (o.profile) request.profile = o.profile;
        const reply = await store.call(request);
        if (gen !== generation.current) return;
        const next = readOverview(reply);
        const before = threadRef.current;
        threadRef.current = next.thread;
        setOv(next);
        setChosenExisting(next.own?.id ?? null);
        setItems(next.items);
        setCursor(next.nextBefore);
        if (!next.thread) {
          setChosenProfile(o.profile ?? next.start.profile);
          setChosenModel(next.start.model);
        }
        if (before?.id !== next.thread?.id) {
          coalescer.current!.cancel();
          streamIdRef.current = null;
          stream.current!.set("");
          setBusy(false);
          setTool(null);
        }
        setPending((p) => (p && next.items.some((i) => matchesPending(i, p)) ? null : p));
        const queued = queue.current ?? [];
        queue.current = null;
        for (const e of queued) applyEvent(e as Record<string, unknown>);
      } catch (err) {
        if (gen !== generation.current) return;
        queue.current = null;
        const e = toCoreError(err);
        if (!takeOver(e)) setLoadError(e);
      } finally {
        if (gen === generation.current) setLoading(false);
      }
    },
    [linkConnected, workspace, agent, store, win.id, applyEvent, takeOver],
  );

  // (loads again when the link, server, workspace, agent section, window or app version change)
  const agentKey = JSON.stringify(agent);
  useEffect(() => {
    void load();
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a counter, not an element: the cleanup's increment is what drops the answers of the load it started
      generation.current++;
    };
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
          restoreDraft(e);
        } else if (e.event === "storage.update" && e.window_id === win.id && threadEntry) {
          const u = isObject(e.update) ? e.update : {};
          const changed = isObject(u.item) ? u.item : isObject(u.changed) ? u.changed : u;
          if (u.kind === "changed" && changed.entry_id === threadEntry && !flags.current.thread && !flags.current.starting && !flags.current.attaching) void load();
        }
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- restoreDraft only hands a change to the draft's updater, which applies it to the stored draft
    [store, win.id, applyEvent, load, threadEntry],
  );

  const restoreDraft = (e: Record<string, unknown>) => {
    const requestId = typeof e.request_id === "string" ? e.request_id : "";
    const failed = e.failed === true;
    updateDraft((d) => {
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
    });
  };

  // after a switch or a login: the composer, or the start screen's first enabled button
  useEffect(() => {
    if (!focusAfterLoad.current || loading || switching || loginRequired || conflict || loadError) return;
    focusAfterLoad.current = false;
    const host = hostRef.current;
    const target = ov?.thread ? inputRef.current : host?.querySelector<HTMLElement>(".qv-agent-chat-start button:not(:disabled)");
    target?.focus();
  }, [loading, switching, loginRequired, conflict, loadError, ov]);

  // the pending message goes once its item is there
  if (pending && items.some((i) => matchesPending(i, pending))) setPending(null);

  const historyState = loadingBinding.status !== "ready" ? loadingBinding : loadingBinding.value === true || loading ? { status: "loading" as const } : null;

  const send = async (fromKeyboard: boolean) => {
    const d = draftRef.current;
    if (historyState || sendingRef.current || (d.text.trim() === "" && d.attachments.length === 0)) return;
    const text = d.text;
    const attachments = d.attachments;
    const requestId = requestIdFor(d.retry, text, attachments, () => crypto.randomUUID());
    follow.current = true;
    setPending({ text, attachments, knownIds: new Set(itemsRef.current.map((i) => i.id)) });
    updateDraft((x) => ({ ...x, text: "", attachments: [], error: null }));
    if (fromKeyboard) inputRef.current?.focus();
    sendingRef.current = true;
    setSending(true);
    try {
      const files = await Promise.all(attachments.map(async (a) => ({ name: a.name, mime: a.file.type, data_base64: await fileToBase64(a.file) })));
      await captureOccludedWindows(store);
      await store.call({ op: "conversation.send", window_id: win.id, request_id: requestId, text, attachments: files });
      updateDraft((x) => ({ ...x, retry: null }));
    } catch (err) {
      const e = toCoreError(err);
      setPending(null);
      const taken = takeOver(e);
      updateDraft((x) => ({
        ...x,
        error: taken ? x.error : e,
        retry: { id: requestId, text, attachments, failed: false },
        text: joinBack(text, x.text),
        attachments: [...attachments, ...x.attachments.filter((a) => !attachments.includes(a))],
      }));
      if (!taken) void load({ keepLoading: true });
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  // older history: near the top, or while the history does not fill its box
  const loadOlder = useCallback(async () => {
    const el = scrollRef.current;
    if (!ov?.thread || !cursor || loading || loadError || conflict || historyLoading.current) return;
    historyLoading.current = true;
    try {
      const reply = await store.call({ op: "conversation.history", window_id: win.id, before: cursor });
      const older = readItems(isObject(reply) ? reply.items : []);
      if (el) holdScroll.current = { top: el.scrollTop, height: el.scrollHeight };
      setItems((cur) => uniqueItems([...older, ...cur]));
      setCursor(isObject(reply) && typeof reply.next_before === "string" && reply.next_before !== "" ? reply.next_before : null);
    } catch (err) {
      const e = toCoreError(err);
      if (!takeOver(e)) updateDraft((d) => ({ ...d, error: e }));
    } finally {
      historyLoading.current = false;
    }
  }, [ov, cursor, loading, loadError, conflict, store, win.id, takeOver, updateDraft]);
  useLayoutEffect(() => {
    const el = scrollRef.current;
    const held = holdScroll.current;
    if (el && held) {
      holdScroll.current = null;
      el.scrollTop = held.top + el.scrollHeight - held.height;
    }
    if (el && el.scrollHeight <= el.clientHeight) void loadOlder();
  }, [items, loadOlder]);
  useEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const ro = new ResizeObserver(() => el.scrollHeight <= el.clientHeight && void loadOlder());
    ro.observe(el);
    return () => ro.disconnect();
  }, [loadOlder, ov?.thread?.id]);

  // ---- choices ----
  const thread = ov?.thread ?? null;
  const models: ModelChoice[] = [...(ov?.models ?? [])];
  if (thread?.model && !models.some((m) => m.id === thread.model!.id)) models.push(thread.model);
  const profiles: ProfileChoice[] = [...(ov?.profiles ?? [])];
  if (thread?.profile && !profiles.some((p) => p.id === thread.profile!.id)) profiles.push({ ...thread.profile, available: true, reason: null });
  const groups = groupModels(models);
  const currentModelId = thread ? (thread.model?.id ?? null) : chosenModel;
  const currentModel = models.find((m) => m.id === currentModelId) ?? null;
  const currentGroup =
    groups.find((g) => g.id === (currentModel?.group?.id ?? (currentModel ? "" : undefined))) ?? (thread ? undefined : groups.find((g) => g.available)) ?? null;
  const answering = busy || streaming || pending !== null;
  const selectsDisabled = answering || switching || profileLoading || attaching || starting;

  const doSwitch = async (change: { profile: string } | { model: string }) => {
    if (switching || answering) return;
    setSwitching(true);
    setSwitchError(null);
    try {
      const reply = await store.call({ op: "conversation.switch", window_id: win.id, ...change });
      const next = readThread(isObject(reply) ? reply.thread : null);
      if (next) {
        threadRef.current = next;
        setOv((o) => (o ? { ...o, thread: next } : o));
      }
      setNotices(isObject(reply) && Array.isArray(reply.notices) ? reply.notices.filter((n): n is string => typeof n === "string") : []);
      await load({ profile: next?.profile?.id, keepLoading: true });
    } catch (err) {
      const e = toCoreError(err);
      if (!takeOver(e)) setSwitchError(e);
    } finally {
      setSwitching(false);
      focusAfterLoad.current = true;
    }
  };

  const chooseProfile = async (id: string) => {
    const p = profiles.find((x) => x.id === id);
    if (!p?.available) return;
    if (!thread) {
      const previousLabel = currentModel?.label ?? null;
      const previousGroup = currentModel?.group?.id ?? "";
      setChosenProfile(id);
      setChosenModel(null);
      setProfileLoading(true);
      try {
        const reply = await store.call({ op: "conversation.get", window_id: win.id, profile: id });
        const next = readOverview(reply);
        setOv((o) => (o ? { ...o, models: next.models, profiles: next.profiles, start: next.start } : next));
        const g = groupModels(next.models).find((x) => x.id === previousGroup);
        setChosenModel((g && modelInGroup(g, previousLabel)?.id) ?? next.start.model);
      } catch (err) {
        const e = toCoreError(err);
        if (!takeOver(e)) setStartError(e);
      } finally {
        setProfileLoading(false);
      }
      return;
    }
    if (!thread.profile || id === thread.profile.id) return;
    setConfirm({ text: switchQuestion(p.label, "profile"), run: () => void doSwitch({ profile: id }) });
  };

  const chooseGroup = (id: string) => {
    const g = groups.find((x) => x.id === id);
    if (!g?.available) return;
    const m = modelInGroup(g, currentModel?.label ?? null);
    if (!m) return;
    if (!thread) return setChosenModel(m.id);
    if (g.id === (currentModel?.group?.id ?? "")) return;
    setConfirm({ text: switchQuestion(g.label + "의 " + m.label, "model"), run: () => void doSwitch({ model: m.id }) });
  };

  const chooseModel = (id: string) => {
    const m = models.find((x) => x.id === id);
    if (!m?.available) return;
    if (!thread) return setChosenModel(id);
    if (id !== thread.model?.id) void doSwitch({ model: id });
  };

  const choiceFields = (
    <>
      <ChoiceField
        label="프로필"
        placeholder="프로필 선택"
        value={thread ? (thread.profile?.id ?? null) : chosenProfile}
        options={profiles.map((p) => ({ id: p.id, label: p.label, available: p.available, description: p.available ? undefined : unavailableText(p) }))}
        disabled={selectsDisabled || (thread !== null && !thread.profile) || profiles.length === 0}
        onChange={(id) => void chooseProfile(id)}
      />
      {groups.length >= 2 ? (
        <ChoiceField
          label="실행 위치"
          placeholder="실행 위치 선택"
          value={currentGroup?.id ?? null}
          options={groups.map((g) => ({ id: g.id, label: g.label, available: g.available, description: g.available ? undefined : "쓸 수 없음" }))}
          disabled={selectsDisabled}
          onChange={chooseGroup}
        />
      ) : null}
      <ChoiceField
        label="모델"
        placeholder="모델 선택"
        value={currentModelId}
        options={(currentGroup?.models ?? []).map((m) => ({ id: m.id, label: m.label, available: m.available, description: m.available ? undefined : unavailableText(m) }))}
        disabled={selectsDisabled}
        onChange={chooseModel}
      />
    </>
  );

  // the section hands pasted files outside text fields to the composer
  const onSectionPaste = (e: React.ClipboardEvent) => pasteOnChat(e, inputRef.current, !!historyState);

  let body: ReactNode;
  if (!agent) body = <EmptyState text="이 앱 판에는 대화 제공자가 없습니다" />;
  else if (!linkConnected) body = <EmptyState text="서버에 연결하면 대화할 수 있습니다" />;
  else if (!workspace) body = null;
  else if (loading && !thread) body = <p className="qv-agent-chat-status" role="status">불러오는 중</p>;
  else if (loginRequired) body = <DataStateView value={{ status: "login_required", permission }} onLogin={() => ((focusAfterLoad.current = true), void load())} />;
  else if (conflict) body = <ErrorNotice error={conflict} />;
  else if (loadError) body = <ErrorNotice error={loadError} actions={<Button onClick={() => void load()}>다시 시도</Button>} />;
  else if (!thread) {
    const startable = !!profiles.find((p) => p.id === chosenProfile)?.available && !!models.find((m) => m.id === chosenModel)?.available;
    const busyStart = starting || attaching || switching || profileLoading;
    const existing = [
      ...(ov?.own ? [{ id: ov.own.id, label: (ov.own.title || "이름 없는 대화") + " (이 작업)" }] : []),
      ...(ov?.adoptable ?? []).map((t) => ({ id: t.id, label: (t.title || "이름 없는 대화") + (t.profileLabel ? " · " + t.profileLabel : "") })),
    ];
    body = (
      <div className="qv-agent-chat-start">
        {!ov?.own ? (
          <section className="qv-agent-chat-start-section" aria-label="새 대화">
            <h3>새 대화</h3>
            {choiceFields}
            <Button
              variant="emphasis"
              disabled={!startable || busyStart}
              onClick={async () => {
                if (chosenModel === null) return;
                setStarting(true);
                setStartError(null);
                queue.current ??= [];
                try {
                  await store.call({ op: "conversation.create", window_id: win.id, model: chosenModel, profile: chosenProfile });
                  await load({ keepLoading: true, queued: true });
                } catch (err) {
                  queue.current = null;
                  const e = toCoreError(err);
                  if (!takeOver(e)) setStartError(e);
                } finally {
                  setStarting(false);
                }
              }}
            >
              시작
            </Button>
            {starting ? (
              <RevealInStart>
                <p role="status">시작하는 중</p>
              </RevealInStart>
            ) : null}
            {startError ? (
              <RevealInStart>
                <ErrorNotice error={startError} />
              </RevealInStart>
            ) : null}
          </section>
        ) : null}
        {existing.length ? (
          <section className="qv-agent-chat-start-section" aria-label="기존 대화">
            <h3>기존 대화</h3>
            <ChoiceField label="기존 대화" placeholder="선택" value={chosenExisting} options={existing.map((x) => ({ ...x, available: true }))} disabled={busyStart} onChange={setChosenExisting} />
            <Button
              disabled={!chosenExisting || busyStart}
              onClick={async () => {
                if (chosenExisting === null) return;
                setAttaching(true);
                setAttachError(null);
                queue.current ??= [];
                try {
                  await store.call({ op: "conversation.attach", window_id: win.id, thread_id: chosenExisting });
                  await load({ keepLoading: true, queued: true });
                } catch (err) {
                  queue.current = null;
                  const e = toCoreError(err);
                  if (!takeOver(e)) setAttachError(e);
                } finally {
                  setAttaching(false);
                }
              }}
            >
              연결
            </Button>
            {attaching ? (
              <RevealInStart>
                <p role="status">연결하는 중</p>
              </RevealInStart>
            ) : null}
            {attachError ? (
              <RevealInStart>
                <ErrorNotice error={attachError} />
              </RevealInStart>
            ) : null}
          </section>
        ) : null}
      </div>
    );
  } else {
    const title = (thread.title || "이름 없는 대화") + (ov?.attached && thread.model ? " · " + thread.model.label : "");
    const loader = (item: ChatItemRecord, attachmentId: string) => async () => {
      const reply = await store.call({ op: "conversation.attachment", window_id: win.id, item_id: item.id, attachment_id: attachmentId });
      if (!isObject(reply) || reply.op !== "conversation.attachment" || typeof reply.data_base64 !== "string") throw buildError("SHELL_CONVERSATION_ATTACHMENT_REPLY_INVALID");
      return { mime: typeof reply.mime === "string" ? reply.mime : "", data_base64: reply.data_base64 };
    };
    body = (
      <>
        <div className="qv-agent-chat-header" role="toolbar" aria-label="대화">
          <span className="qv-agent-chat-title" tabIndex={0} title={title}>
            {title}
          </span>
          <Button
            disabled={answering || switching || detaching}
            onClick={async () => {
              setDetaching(true);
              try {
                await store.call({ op: "conversation.detach", window_id: win.id });
                await load();
              } catch (err) {
                const e = toCoreError(err);
                if (!takeOver(e)) setSwitchError(e);
              } finally {
                setDetaching(false);
              }
            }}
          >
            대화 바꾸기
          </Button>
        </div>
        {!ov?.attached ? (
          <div
            className="qv-agent-chat-settings"
            role="toolbar"
            aria-label="대화 설정"
            onFocus={(e) => (e.target as HTMLElement).scrollIntoView?.({ block: "nearest", inline: "nearest" })}
          >
            {choiceFields}
            {switching ? <span className="qv-agent-chat-hint">바꾸는 중</span> : answering ? <span className="qv-agent-chat-hint">답변이 끝난 뒤 바꿀 수 있습니다</span> : null}
          </div>
        ) : null}
        {notices.length ? <Notice className="qv-agent-chat-notices" onDismiss={() => setNotices([])}>{notices.join("\n")}</Notice> : null}
        {switchError ? <ErrorNotice error={switchError} /> : null}
        <ChatHistory
          items={items}
          pending={pending && !items.some((i) => matchesPending(i, pending)) ? pending : null}
          stream={stream.current}
          busy={busy}
          tool={tool}
          scrollRef={scrollRef}
          follow={follow}
          onReachedTop={() => void loadOlder()}
          state={historyState}
          respondingKey={"chat:" + win.id + ":" + pointer}
          renderItemAttachment={(a, item) => <AttachmentThumbnail attachment={a} cacheKey={[win.id, item.id, a.id]} loader={loader(item, a.id)} onPreview={setPreview} />}
          renderPendingAttachment={(a) => <LocalAttachmentPreview attachment={a} onOpen={(x, trigger) => setPreview({ source: fileSource(x.file), name: x.name, trigger })} />}
        />
        <ChatComposer
          text={draft.text}
          setText={(text) => updateDraft((d) => ({ ...d, text }))}
          inputRef={inputRef}
          attachments={draft.attachments}
          setAttachments={(u) => updateDraft((d) => ({ ...d, attachments: u(d.attachments) }))}
          onSend={(k) => void send(k)}
          disabled={historyState !== null}
          busy={sending}
          shared={shared}
          onRemoveShared={(id) => void store.call({ op: "share.set", window_id: id, on: false }).catch((e) => updateDraft((d) => ({ ...d, error: toCoreError(e) })))}
          onPreview={(x, trigger) => setPreview({ source: fileSource(x.file), name: x.name, trigger })}
          error={draft.error}
          setError={(error) => updateDraft((d) => ({ ...d, error }))}
        />
      </>
    );
  }

  return (
    <div {...attrs} ref={hostRef} className={cx("qv-agent-chat", thread && "has-thread")} onPaste={onSectionPaste}>
      {body}
      {confirm && hostRef.current ? (
        <ConfirmDialog
          host={(hostRef.current.closest(".qv-data-window") as HTMLElement | null) ?? hostRef.current}
          title="대화 설정 바꾸기"
          body={confirm.text}
          ok="바꾸기"
          onCancel={() => setConfirm(null)}
          onConfirm={() => {
            const run = confirm.run;
            setConfirm(null);
            run();
          }}
        />
      ) : null}
      {preview ? <AttachmentViewer request={preview} onClose={() => setPreview(null)} /> : null}
    </div>
  );
}

