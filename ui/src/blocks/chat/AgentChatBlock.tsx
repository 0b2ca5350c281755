// The agent chat block: the window's conversation kept by the core. A start screen while the window has
// no thread (a new conversation, or an existing one connected), else the thread with its profile, where
// it runs and its model, the history with the streaming answer, and the composer. The conversation's
// loading, events, history and sending are the hooks of useConversation.ts; this module draws them.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { buildError, toCoreError } from "../../runtime/errors";
import { useChatDraft, type ChatDraft } from "../../runtime/chatState";
import { useStoreSelector } from "../../runtime/store";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { isObject, linkMode, linkServerUrl, type StateSnapshot } from "../../runtime/types";
import { useBinding, useWindowData } from "../../runtime/windowData";
import { Button, EmptyState, ErrorNotice, Notice, cx } from "../../widgets/Controls";
import { ConfirmDialog } from "../../widgets/Dialog";
import { ChoiceSelect } from "../../widgets/Choice";
import type { BlockProps } from "../block";
import { useBlockAttributes } from "../block";
import { DataStateView } from "../views/DataState";
import { AttachmentThumbnail, AttachmentViewer, fileSource, type PreviewRequest } from "../media/Attachments";
import { ChatComposer, ChatHistory, LocalAttachmentPreview, pasteOnChat } from "./ChatView";
import { groupModels, matchesPending, modelInGroup, readOverview, readThread, switchQuestion, unavailableText, type ChatItemRecord, type ModelChoice, type ProfileChoice } from "./chatModel";
import { useChatSend, useConversation, useOlderHistory, type Conversation, type ConversationSource } from "./useConversation";

const CHAT_KEY = "conversation";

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

/** The windows of the block's workspace shared with the agent, with their apps' names. */
function sharedWindows(s: StateSnapshot | null, windowId: string) {
  const ws = workspaceOf(s, windowId);
  if (!s || !ws) return [];
  const desktops = new Set(s.shared.desktops.filter((d) => d.workspace_id === ws).map((d) => d.id));
  return (s.sharing ?? [])
    .map((id) => s.shared.windows.find((w) => w.id === id))
    .filter((w): w is NonNullable<typeof w> => !!w && desktops.has(w.desktop_id))
    .map((w) => ({ id: w.id, name: s.shared.app_versions.find((v) => v.app_id === w.app_id && v.version === w.app_version)?.definition.name ?? w.app_id }));
}

interface Confirm {
  text: string;
  run: () => void;
}

/**
 * The profile, where it runs and the model: chosen freely on the start screen, and for a thread switched (a
 * profile or another place after a question) while no answer runs.
 */
function useChatChoices(c: Conversation, src: ConversationSource, focusAfterLoad: RefObject<boolean>) {
  const { conv, dispatch, work, attempt } = c;
  const { store, win } = src;
  const { ov, chosenProfile, chosenModel } = conv;
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const [notices, setNotices] = useState<string[]>([]);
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
  const answering = conv.busy || c.answer.streaming || conv.pending !== null;
  const selectsDisabled = answering || work.switching || work.profileLoading || work.attaching || work.starting;

  const doSwitch = async (change: { profile: string } | { model: string }) => {
    if (work.switching || answering) return;
    await attempt(
      "switching",
      "switch",
      async () => {
        const reply = await store.call({ op: "conversation.switch", window_id: win.id, ...change });
        const next = readThread(isObject(reply) ? reply.thread : null);
        if (next) {
          c.threadRef.current = next;
          dispatch({ type: "thread", thread: next });
        }
        setNotices(isObject(reply) && Array.isArray(reply.notices) ? reply.notices.filter((n): n is string => typeof n === "string") : []);
        await c.load({ profile: next?.profile?.id, keepLoading: true });
      },
      { clear: true, then: () => (focusAfterLoad.current = true) },
    );
  };

  const chooseProfile = async (id: string) => {
    const p = profiles.find((x) => x.id === id);
    if (!p?.available) return;
    if (!thread) {
      const previousLabel = currentModel?.label ?? null;
      const previousGroup = currentModel?.group?.id ?? "";
      dispatch({ type: "choose", profile: id, model: null });
      await attempt("profileLoading", "start", async () => {
        const reply = await store.call({ op: "conversation.get", window_id: win.id, profile: id });
        const next = readOverview(reply);
        dispatch({ type: "choices", next });
        const g = groupModels(next.models).find((x) => x.id === previousGroup);
        dispatch({ type: "choose", model: (g && modelInGroup(g, previousLabel)?.id) ?? next.start.model });
      });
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
    if (!thread) return dispatch({ type: "choose", model: m.id });
    if (g.id === (currentModel?.group?.id ?? "")) return;
    setConfirm({ text: switchQuestion(g.label + "의 " + m.label, "model"), run: () => void doSwitch({ model: m.id }) });
  };

  const chooseModel = (id: string) => {
    const m = models.find((x) => x.id === id);
    if (!m?.available) return;
    if (!thread) return dispatch({ type: "choose", model: id });
    if (id !== thread.model?.id) void doSwitch({ model: id });
  };

  const fields = (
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
  // the question before a switch: cancelled, or answered by running the switch
  const cancelSwitch = () => setConfirm(null);
  const confirmSwitch = () => {
    if (!confirm) return;
    setConfirm(null);
    confirm.run();
  };
  const dismissNotices = () => setNotices([]);
  return { fields, profiles, models, answering, confirm, cancelSwitch, confirmSwitch, notices, dismissNotices };
}

type Choices = ReturnType<typeof useChatChoices>;

/** A window without a thread: a new conversation with its choices, or an existing one to connect. */
function StartScreen({ c, src, choices }: { c: Conversation; src: ConversationSource; choices: Choices }) {
  const { conv, work, problems, attempt, dispatch } = c;
  const { store, win } = src;
  const { ov, chosenProfile, chosenModel, chosenExisting } = conv;
  const startable = !!choices.profiles.find((p) => p.id === chosenProfile)?.available && !!choices.models.find((m) => m.id === chosenModel)?.available;
  const busyStart = work.starting || work.attaching || work.switching || work.profileLoading;
  const existing = [
    ...(ov?.own ? [{ id: ov.own.id, label: (ov.own.title || "이름 없는 대화") + " (이 작업)" }] : []),
    ...(ov?.adoptable ?? []).map((t) => ({ id: t.id, label: (t.title || "이름 없는 대화") + (t.profileLabel ? " · " + t.profileLabel : "") })),
  ];
  const start = () => {
    if (chosenModel === null) return;
    void attempt(
      "starting",
      "start",
      async () => {
        c.holdEvents();
        try {
          await store.call({ op: "conversation.create", window_id: win.id, model: chosenModel, profile: chosenProfile });
        } catch (err) {
          c.dropHeldEvents();
          throw err;
        }
        await c.load({ keepLoading: true, queued: true });
      },
      { clear: true },
    );
  };
  const attach = () => {
    if (chosenExisting === null) return;
    void attempt(
      "attaching",
      "attach",
      async () => {
        c.holdEvents();
        try {
          await store.call({ op: "conversation.attach", window_id: win.id, thread_id: chosenExisting });
        } catch (err) {
          c.dropHeldEvents();
          throw err;
        }
        await c.load({ keepLoading: true, queued: true });
      },
      { clear: true },
    );
  };
  return (
    <div className="qv-agent-chat-start">
      {!ov?.own ? (
        <section className="qv-agent-chat-start-section" aria-label="새 대화">
          <h3>새 대화</h3>
          {choices.fields}
          <Button variant="emphasis" disabled={!startable || busyStart} onClick={start}>
            시작
          </Button>
          {work.starting ? (
            <RevealInStart>
              <p role="status">시작하는 중</p>
            </RevealInStart>
          ) : null}
          {problems.start ? (
            <RevealInStart>
              <ErrorNotice error={problems.start} />
            </RevealInStart>
          ) : null}
        </section>
      ) : null}
      {existing.length ? (
        <section className="qv-agent-chat-start-section" aria-label="기존 대화">
          <h3>기존 대화</h3>
          <ChoiceField label="기존 대화" placeholder="선택" value={chosenExisting} options={existing.map((x) => ({ ...x, available: true }))} disabled={busyStart} onChange={(id) => dispatch({ type: "choose", existing: id })} />
          <Button disabled={!chosenExisting || busyStart} onClick={attach}>
            연결
          </Button>
          {work.attaching ? (
            <RevealInStart>
              <p role="status">연결하는 중</p>
            </RevealInStart>
          ) : null}
          {problems.attach ? (
            <RevealInStart>
              <ErrorNotice error={problems.attach} />
            </RevealInStart>
          ) : null}
        </section>
      ) : null}
    </div>
  );
}

interface ThreadProps {
  c: Conversation;
  src: ConversationSource;
  choices: Choices;
  pointer: string;
  history: { scrollRef: RefObject<HTMLDivElement | null>; follow: RefObject<boolean>; state: Parameters<typeof ChatHistory>[0]["state"]; loadOlder: () => Promise<void> };
  composer: { draft: ChatDraft; inputRef: RefObject<HTMLTextAreaElement | null>; send: (fromKeyboard: boolean) => Promise<void>; sending: boolean; shared: Array<{ id: string; name: string }> };
  setPreview: (p: PreviewRequest) => void;
}

/** A window with a thread: its header and settings, the history and the composer. */
function ThreadView({ c, src, choices, pointer, history, composer, setPreview }: ThreadProps) {
  const { conv, work, problems, attempt } = c;
  const { store, win, updateDraft } = src;
  const { ov, items, pending } = conv;
  const thread = ov!.thread!;
  const { draft } = composer;
  const { answering } = choices;
  const title = (thread.title || "이름 없는 대화") + (ov?.attached && thread.model ? " · " + thread.model.label : "");
  const loader = (item: ChatItemRecord, attachmentId: string) => async () => {
    const { mime, data_base64 } = await store.call({ op: "conversation.attachment", window_id: win.id, item_id: item.id, attachment_id: attachmentId });
    return { mime, data_base64 };
  };
  const detach = () =>
    void attempt("detaching", "switch", async () => {
      await store.call({ op: "conversation.detach", window_id: win.id });
      await c.load();
    });
  return (
    <>
      <div className="qv-agent-chat-header" role="toolbar" aria-label="대화">
        <span className="qv-agent-chat-title" tabIndex={0} title={title}>
          {title}
        </span>
        <Button disabled={answering || work.switching || work.detaching} onClick={detach}>
          대화 바꾸기
        </Button>
      </div>
      {!ov?.attached ? (
        <div className="qv-agent-chat-settings" role="toolbar" aria-label="대화 설정" onFocus={(e) => (e.target as HTMLElement).scrollIntoView?.({ block: "nearest", inline: "nearest" })}>
          {choices.fields}
          {work.switching ? <span className="qv-agent-chat-hint">바꾸는 중</span> : answering ? <span className="qv-agent-chat-hint">답변이 끝난 뒤 바꿀 수 있습니다</span> : null}
        </div>
      ) : null}
      {choices.notices.length ? <Notice className="qv-agent-chat-notices" onDismiss={choices.dismissNotices}>{choices.notices.join("\n")}</Notice> : null}
      {problems.switch ? <ErrorNotice error={problems.switch} /> : null}
      <ChatHistory
        items={items}
        pending={pending && !items.some((i) => matchesPending(i, pending)) ? pending : null}
        stream={c.answer.stream}
        busy={conv.busy}
        tool={conv.tool}
        scrollRef={history.scrollRef}
        follow={history.follow}
        onReachedTop={() => void history.loadOlder()}
        state={history.state}
        respondingIn={{ store, key: "chat:" + win.id + ":" + pointer }}
        renderItemAttachment={(a, item) => <AttachmentThumbnail attachment={a} cacheKey={[win.id, item.id, a.id]} loader={loader(item, a.id)} onPreview={setPreview} />}
        renderPendingAttachment={(a) => <LocalAttachmentPreview attachment={a} onOpen={(x, trigger) => setPreview({ source: fileSource(x.file), name: x.name, trigger })} />}
      />
      <ChatComposer
        text={draft.text}
        setText={(text) => updateDraft((d) => ({ ...d, text }))}
        inputRef={composer.inputRef}
        attachments={draft.attachments}
        setAttachments={(u) => updateDraft((d) => ({ ...d, attachments: u(d.attachments) }))}
        onSend={(k) => void composer.send(k)}
        disabled={history.state !== null}
        busy={composer.sending}
        shared={composer.shared}
        onRemoveShared={(id) => void store.call({ op: "share.set", window_id: id, on: false }).catch((e) => updateDraft((d) => ({ ...d, error: toCoreError(e) })))}
        onPreview={(x, trigger) => setPreview({ source: fileSource(x.file), name: x.name, trigger })}
        error={draft.error}
        setError={(error) => updateDraft((d) => ({ ...d, error }))}
      />
    </>
  );
}

export function AgentChatBlock({ block, context, pointer }: BlockProps) {
  const { store, window: win, definition } = context;
  const session = useWindowData();
  const attrs = useBlockAttributes();
  const agent = definition.agent ?? null;
  const loadingBinding = useBinding(pointer + "/loading", block.loading ?? false);
  const linkConnected = useStoreSelector(store, (s) => s?.link.state === "connected");
  const server = useStoreSelector(store, (s) => (s ? (linkMode(s.link) ?? "") + "\n" + linkServerUrl(s.link) : ""));
  const workspace = useStoreSelector(store, (s) => workspaceOf(s, win.id));
  const shared = useStoreSelector(store, (s) => sharedWindows(s, win.id), (a, b) => JSON.stringify(a) === JSON.stringify(b));
  const [draft, updateDraft] = useChatDraft(session, CHAT_KEY);
  const src: ConversationSource = { store, win, agent, threadEntry: agent ? agent.thread_entry : null, linkConnected, workspace, server, updateDraft };
  const c = useConversation(src);
  const { conv, problems, loading, work } = c;
  const thread = conv.ov?.thread ?? null;
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  // a reader of the window learns that a chat is there; the conversation itself stays out of the window's text
  useTextCaptureProvider(hostRef, () => ({ text: "[채팅]" }));
  const focusAfterLoad = useRef(false);
  const loadOlder = useOlderHistory(c, src, scrollRef);
  const choices = useChatChoices(c, src, focusAfterLoad);

  // after a switch or a login: the composer, or the start screen's first enabled button
  useEffect(() => {
    if (!focusAfterLoad.current || loading || work.switching || problems.loginRequired || problems.conflict || problems.load) return;
    focusAfterLoad.current = false;
    const host = hostRef.current;
    const target = conv.ov?.thread ? inputRef.current : host?.querySelector<HTMLElement>(".qv-agent-chat-start button:not(:disabled)");
    target?.focus();
  }, [loading, work.switching, problems.loginRequired, problems.conflict, problems.load, conv.ov]);

  const historyState = loadingBinding.status !== "ready" ? loadingBinding : loadingBinding.value === true || loading ? { status: "loading" as const } : null;
  const { send, sending } = useChatSend(c, src, draft, { blocked: historyState !== null, follow, inputRef });

  // the section hands pasted files outside text fields to the composer
  const onSectionPaste = (e: React.ClipboardEvent) => pasteOnChat(e, inputRef.current, !!historyState);

  let body: ReactNode;
  if (!agent) body = <EmptyState text="이 앱 판에는 대화 제공자가 없습니다" />;
  else if (!linkConnected) body = <EmptyState text="서버에 연결하면 대화할 수 있습니다" />;
  else if (!workspace) body = null;
  else if (loading && !thread) body = <p className="qv-agent-chat-status" role="status">불러오는 중</p>;
  else if (problems.loginRequired) body = <DataStateView value={{ status: "login_required", permission: agent.permission }} onLogin={() => ((focusAfterLoad.current = true), void c.load())} />;
  else if (problems.conflict) body = <ErrorNotice error={problems.conflict} />;
  else if (problems.load) body = <ErrorNotice error={problems.load} actions={<Button onClick={() => void c.load()}>다시 시도</Button>} />;
  else if (!thread) body = <StartScreen c={c} src={src} choices={choices} />;
  else
    body = (
      <ThreadView
        c={c}
        src={src}
        choices={choices}
        pointer={pointer}
        history={{ scrollRef, follow, state: historyState, loadOlder }}
        composer={{ draft, inputRef, send, sending, shared }}
        setPreview={setPreview}
      />
    );

  const { confirm } = choices;
  return (
    <div {...attrs} ref={hostRef} className={cx("qv-agent-chat", thread && "has-thread")} onPaste={onSectionPaste}>
      {body}
      {confirm && hostRef.current ? (
        <ConfirmDialog
          host={(hostRef.current.closest(".qv-data-window") as HTMLElement | null) ?? hostRef.current}
          title="대화 설정 바꾸기"
          body={confirm.text}
          ok="바꾸기"
          onCancel={choices.cancelSwitch}
          onConfirm={choices.confirmSwitch}
        />
      ) : null}
      {preview ? <AttachmentViewer request={preview} onClose={() => setPreview(null)} /> : null}
    </div>
  );
}
