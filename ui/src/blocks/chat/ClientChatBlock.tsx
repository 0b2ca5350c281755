// The client chat block: a chat whose conversation the app's own client code runs on a chat channel. The
// channel's state comes from the window's data session; sending, stopping and fetching attachments are
// client actions of the app.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import { flushSync } from "react-dom";
import { buildError, toCoreError } from "../../runtime/errors";
import { steerFocus } from "../../runtime/focus";
import { clientActionRunnerOf, clientChatOf, subscribeClientChat, takeClientChatAttachment, useChatDraft, useClientChat, type ChatDraft } from "../../runtime/chatState";
import { appMedia } from "../../runtime/mediaCache";
import { isObject } from "../../runtime/types";
import { useBinding, useWindowData, type BindingValue } from "../../runtime/windowData";
import { cx } from "../../widgets/Controls";
import { useBlockAttributes, useBlockRenderer, type BlockOf, type KindProps, type RawBlock } from "../block";
import { AttachmentThumbnail, AttachmentViewer, fileSource, type LoadedMedia, type PreviewRequest } from "../media/Attachments";
import { bytesToBase64 } from "../media/mediaTypes";
import { ChatComposer, ChatHistory, LocalAttachmentPreview, pasteOnChat } from "./ChatView";
import { StreamText, TextCoalescer, joinBack, readItems, type ChatItemRecord, type LocalAttachment } from "./chatModel";

interface ClientPending {
  requestId: string;
  generation: number;
  text: string;
  attachments: LocalAttachment[];
  knownIds: ReadonlySet<string>;
  afterResponse: boolean;
}

/** Whether an item is the message just sent: its id is the request id, or it has the same text and names. */
export function matchesClientPending(item: ChatItemRecord, p: ClientPending): boolean {
  if (item.kind !== "user" || p.knownIds.has(item.id)) return false;
  if (item.id === p.requestId) return true;
  if (item.text !== p.text) return false;
  const a = item.attachments.map((x) => x.name).sort();
  const b = p.attachments.map((x) => x.name).sort();
  return a.length === b.length && a.every((n, i) => n === b[i]);
}

/** Whether no other window of its desktop that is not minimised lies above the window. */
export function isFrontOfDesktop(windows: ReadonlyArray<{ id: string; desktop_id: string; z: number; minimized?: boolean }>, id: string): boolean {
  const me = windows.find((w) => w.id === id);
  return !!me && windows.every((w) => w.desktop_id !== me.desktop_id || w.id === me.id || w.minimized === true || w.z < me.z);
}

const hasEnabledControl = (el: Element | null) => !!el?.querySelector("button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled)");

/** Whether a press on `target` is one the chat hands the focus over after: a button of the same window's toolbar or section actions, outside the chat and any overlay. */
export function isHandOverPress(target: Element | null, chat: Element): HTMLElement | null {
  const button = target?.closest<HTMLElement>("button, [role='button']") ?? null;
  if (!button || chat.contains(button) || button.closest("[data-qv-overlay]")) return null;
  const bar = button.closest(".qv-data-toolbar, .qv-data-section-actions");
  const win = chat.closest(".qv-window, [data-window-id]");
  return bar && win && win.contains(bar) ? button : null;
}

/**
 * After a toolbar button of the window starts a new conversation (a new generation of an empty chat), the
 * focus moves to the composer once the chat has loaded, when the window is in front and the focus stayed on
 * that button or went nowhere.
 */
function useFocusHandOver(chatRef: RefObject<HTMLElement | null>, inputRef: RefObject<HTMLTextAreaElement | null>, generation: number, empty: boolean, loading: boolean, isFront: () => boolean) {
  const press = useRef<{ button: HTMLElement; generation: number } | null>(null);
  const generationRef = useRef(generation);
  generationRef.current = generation;
  useEffect(() => {
    const onPress = (e: Event) => {
      const chat = chatRef.current;
      if (!chat) return;
      if (e instanceof KeyboardEvent && e.key !== "Enter" && e.key !== " ") {
        press.current = null;
        return;
      }
      const button = isHandOverPress(e.target instanceof Element ? e.target : null, chat);
      press.current = button ? { button, generation: generationRef.current } : null;
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("keydown", onPress, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("keydown", onPress, true);
    };
  }, [chatRef]);
  useEffect(() => {
    const p = press.current;
    if (!p || p.generation === generation) return;
    if (!empty) {
      press.current = null;
      return;
    }
    if (loading) return;
    press.current = null;
    const active = document.activeElement;
    if (isFront() && (active === p.button || active === null || active === document.body)) inputRef.current?.focus();
  }, [generation, empty, loading, inputRef, isFront]);
}

export function ClientChatBlock({ block, context, pointer }: KindProps<"chat">) {
  const { renderBlock } = useBlockRenderer();
  const session = useWindowData();
  const attrs = useBlockAttributes();
  const client: Partial<NonNullable<BlockOf<"chat">["client"]>> = isObject(block.client) ? block.client : {};
  const channel = typeof client.channel === "string" ? client.channel : "";
  const chat = useClientChat(session, channel);
  const loadingBinding = useBinding(pointer + "/loading", block.loading ?? false);
  const chatKey = "client:" + channel + (chat.scope !== null ? ":" + chat.scope : "");
  const [draft, updateDraft] = useChatDraft(session, chatKey);
  const [pending, setPending] = useState<ClientPending | null>(null);
  const stream = useRef<StreamText | null>(null);
  stream.current ??= new StreamText();
  const streaming = useSyncExternalStore(stream.current.subscribe, () => stream.current!.get() !== "");
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const [footerHasControls, setFooterHasControls] = useState(false);
  const scrollRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const footerRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const sending = useRef(false);
  const draftRef = useRef<ChatDraft>(draft);
  draftRef.current = draft;
  const coalescer = useRef<TextCoalescer | null>(null);
  coalescer.current ??= new TextCoalescer((t) => flushSync(() => stream.current!.set(t)));
  useEffect(() => () => coalescer.current?.cancel(), []);

  const items = readItems(chat.items);
  const queued = readItems(chat.queued);
  const state: BindingValue | null =
    loadingBinding.status !== "ready" ? loadingBinding : loadingBinding.value === true || chat.loading ? { status: "loading" } : null;
  const isFront = useCallback(() => isFrontOfDesktop(session.store.getSnapshot()?.shared.windows ?? [], session.windowId), [session]);
  useFocusHandOver(rootRef, inputRef, chat.generation, items.length === 0 && !chat.busy && queued.length === 0, chat.loading, isFront);

  // the streaming text follows the channel's, at most once per frame
  useEffect(() => {
    const c = coalescer.current!;
    if (chat.loading) {
      c.cancel();
      stream.current!.set("");
      setPending(null);
    } else if (chat.stream_id !== null || chat.text !== "") c.schedule(chat.text);
    else {
      c.cancel();
      stream.current!.set("");
    }
  }, [chat.loading, chat.stream_id, chat.text]);

  // the pending message goes with a new generation, its item, or once it is queued
  useEffect(() => {
    if (!pending) return;
    if (pending.generation !== chat.generation || items.some((i) => matchesClientPending(i, pending)) || queued.some((q) => q.id === pending.requestId)) setPending(null);
  }, [pending, chat.generation, items, queued]);

  // the footer's own controls replace the thinking row
  useEffect(() => {
    const el = footerRef.current;
    if (!el) return setFooterHasControls(false);
    const check = () => setFooterHasControls(hasEnabledControl(el));
    check();
    const mo = new MutationObserver(check);
    mo.observe(el, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled"] });
    return () => mo.disconnect();
  }, [block.footer]);

  const run = (name: unknown, payload: Record<string, unknown>, transfer: ArrayBuffer[] = []) => {
    const runner = clientActionRunnerOf(session);
    if (typeof name !== "string" || !runner) return Promise.reject(buildError("SHELL_CLIENT_COMMAND_UNDECLARED", { name: String(name ?? "") }));
    return runner(name, payload, transfer);
  };

  const send = async (fromKeyboard: boolean) => {
    const d = draftRef.current;
    if (state || sending.current || (d.text.trim() === "" && d.attachments.length === 0)) return;
    const requestId = crypto.randomUUID();
    const { text, attachments } = d;
    follow.current = true;
    setPending({ requestId, generation: chat.generation, text, attachments, knownIds: new Set(items.map((i) => i.id)), afterResponse: chat.busy || queued.length > 0 });
    updateDraft((x) => ({ ...x, text: "", attachments: [], error: null }));
    if (fromKeyboard) steerFocus(inputRef.current, {});
    sending.current = true;
    try {
      const files = await Promise.all(attachments.map(async (a) => ({ name: a.name, mime: a.file.type, bytes: await a.file.arrayBuffer() })));
      await run(client.on_send, { request_id: requestId, text, attachments: files }, files.map((f) => f.bytes));
    } catch (err) {
      setPending(null);
      updateDraft((x) => ({ ...x, error: toCoreError(err), text: joinBack(text, x.text), attachments: [...attachments, ...x.attachments] }));
    } finally {
      sending.current = false;
    }
  };

  const loadAttachment = (item: ChatItemRecord, attachmentId: string) => async (): Promise<LoadedMedia> => {
    const requestId = crypto.randomUUID();
    const generation = chat.generation;
    await run(client.on_attachment, { request_id: requestId, item_id: item.id, attachment_id: attachmentId });
    const got = await new Promise<unknown>((resolve) => {
      const check = () => {
        const taken = takeClientChatAttachment(session, channel, requestId);
        if (taken !== undefined) return finish(taken);
        if (clientChatOf(session, channel).generation !== generation) finish(undefined);
      };
      const finish = (v: unknown) => {
        off();
        resolve(v);
      };
      const off = subscribeClientChat(session, channel, check);
      check();
    });
    if (!isObject(got)) throw buildError("SHELL_CONVERSATION_ATTACHMENT_REPLY_INVALID");
    if ("media" in got) {
      const { media } = await session.store.call({ op: "data.media", window_id: session.windowId, media: appMedia(got.media) });
      return { mime: media.mime, data_base64: media.data_base64 };
    }
    const bytes = got.bytes instanceof ArrayBuffer ? new Uint8Array(got.bytes) : got.bytes instanceof Uint8Array ? got.bytes : null;
    if (!bytes) throw buildError("SHELL_CONVERSATION_ATTACHMENT_REPLY_INVALID");
    return { mime: typeof got.mime === "string" ? got.mime : "", data_base64: bytesToBase64(bytes) };
  };

  const thumbnail = (a: { id: string; name: string; mime: string }, item: ChatItemRecord, queuedItem: boolean) => (
    <AttachmentThumbnail
      attachment={a}
      cacheKey={[session.windowId, channel, chat.generation, item.id, a.id, queuedItem ? "queued" : "item"]}
      loader={loadAttachment(item, a.id)}
      onPreview={setPreview}
    />
  );

  const error = draft.error ?? (chat.error ? toCoreError(chat.error) : null);
  return (
    <div {...attrs} ref={rootRef} className={cx("qv-agent-chat qv-client-chat")} onPaste={(e) => pasteOnChat(e, inputRef.current, state !== null)}>
      <ChatHistory
        items={items}
        pending={pending ? { text: pending.text, attachments: pending.attachments, afterResponse: pending.afterResponse } : null}
        stream={stream.current}
        busy={chat.busy}
        tool={typeof chat.tool === "string" ? chat.tool : null}
        scrollRef={scrollRef}
        follow={follow}
        state={state}
        respondingIn={{ store: session.store, key: "chat:" + session.windowId + ":" + pointer }}
        hideThinking={footerHasControls}
        renderItemAttachment={(a, item) => thumbnail(a, item, false)}
        renderPendingAttachment={(a) => <LocalAttachmentPreview attachment={a} onOpen={(x, trigger) => setPreview({ source: fileSource(x.file), name: x.name, trigger })} />}
        queued={queued.map((q) => (
          <div key={"queued:" + q.id} className="qv-agent-chat-user is-pending" data-qv-comment-key={JSON.stringify(q.id)}>
            {q.text ? <div className="qv-agent-chat-text">{q.text}</div> : null}
            {q.attachments.length ? (
              <div className={cx("qv-agent-attachment-history", q.text && "has-text")}>
                {q.attachments.map((a) => (
                  <span key={a.id}>{thumbnail(a, q, true)}</span>
                ))}
              </div>
            ) : null}
          </div>
        ))}
        footer={
          isObject(block.footer) ? (
            <div className="qv-agent-chat-footer" ref={footerRef}>
              {renderBlock(block.footer as RawBlock, context, pointer + "/footer")}
            </div>
          ) : null
        }
      />
      {isObject(block.input_header) ? <div className="qv-agent-chat-input-header qv-width-container">{renderBlock(block.input_header as RawBlock, context, pointer + "/input_header")}</div> : null}
      <ChatComposer
        text={draft.text}
        setText={(text) => updateDraft((d) => ({ ...d, text }))}
        inputRef={inputRef}
        attachments={draft.attachments}
        setAttachments={(u) => updateDraft((d) => ({ ...d, attachments: u(d.attachments) }))}
        onSend={(k) => void send(k)}
        disabled={state !== null}
        busy={chat.busy}
        onCancel={
          client.on_cancel
            ? () => void run(client.on_cancel, { stream_id: chat.stream_id }).catch((e) => updateDraft((d) => ({ ...d, error: toCoreError(e) })))
            : undefined
        }
        onPreview={(x, trigger) => setPreview({ source: fileSource(x.file), name: x.name, trigger })}
        error={error}
        setError={(e) => updateDraft((d) => ({ ...d, error: e }))}
      />
      {preview ? <AttachmentViewer request={preview} onClose={() => setPreview(null)} /> : null}
    </div>
  );
}
