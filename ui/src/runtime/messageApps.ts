// The apps that receive messages (an agent conversation or client code that takes messages), the default
// one, and handing a text to it from a window: its window in the sender's workspace is found or opened,
// then the text goes into its conversation or to its client code.
import { BUILTIN_APP_IDS, DEFAULT_MESSAGE_APP_IDS } from "./constants";
import { buildError, isCoreError, toCoreError, type CoreError } from "./errors";
import { useStoreSelector, type PageStore } from "./store";
import { partOf, storePart, type PartHolder } from "./storeParts";
import type { AppDefinition, AppWindow, StateSnapshot } from "./types";

export interface MessageApp {
  id: string;
  name: string;
  version: number;
  receiver: "conversation" | "client";
}

function receiverOf(definition: AppDefinition | undefined): MessageApp["receiver"] | null {
  if (!definition) return null;
  if (typeof definition.agent === "object" && definition.agent !== null) return "conversation";
  if (definition.client?.capabilities?.includes("receive_message")) return "client";
  return null;
}

const collator = new Intl.Collator("ko");

/** Every installed app whose current version can receive messages, by name and then id. */
export function messageApps(snapshot: StateSnapshot | null): MessageApp[] {
  if (!snapshot) return [];
  const out: MessageApp[] = [];
  for (const app of snapshot.shared.apps) {
    const version = snapshot.shared.app_versions.find((v) => v.app_id === app.id && v.version === app.current_version);
    const receiver = receiverOf(version?.definition);
    if (!receiver) continue;
    out.push({ id: app.id, name: version?.definition.name ?? app.name, version: app.current_version, receiver });
  }
  return out.sort((a, b) => collator.compare(a.name, b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** The chosen message app when it can receive, else the first preferred built-in that can, else none. */
export function defaultMessageApp(snapshot: StateSnapshot | null): MessageApp | null {
  const apps = messageApps(snapshot);
  const chosen = snapshot?.shared.preferences?.default_message_app_id;
  const byChoice = chosen ? apps.find((a) => a.id === chosen) : undefined;
  if (byChoice) return byChoice;
  for (const id of DEFAULT_MESSAGE_APP_IDS) {
    if (!BUILTIN_APP_IDS.includes(id)) continue;
    const app = apps.find((a) => a.id === id);
    if (app) return app;
  }
  return null;
}

export function useDefaultMessageApp(store: PageStore): { id: string; name: string } | null {
  return useStoreSelector(
    store,
    (s) => {
      const app = defaultMessageApp(s);
      return app ? { id: app.id, name: app.name } : null;
    },
    (a, b) => a?.id === b?.id && a?.name === b?.name,
  );
}

/** How a text reaches an app's client code; the client runtime host installs it. */
export type ClientMessageSender = (windowId: string, message: { request_id: string; text: string }) => Promise<{ status: string; reason?: string }>;

/** What the shell root of a store installs: how texts reach client code, and how the default agent is chosen. */
const INSTALLED = storePart("message apps", () => ({ clientSender: null as ClientMessageSender | null, agentChooser: null as AgentChooser | null }));

export function setClientMessageSender(store: PartHolder, sender: ClientMessageSender | null): void {
  partOf(store, INSTALLED).clientSender = sender;
}

async function bringForward(store: PageStore, w: AppWindow): Promise<void> {
  const s = store.getSnapshot();
  const desktop = s?.shared.desktops.find((d) => d.id === w.desktop_id);
  if (s && desktop && (s.device.active_workspace_id !== desktop.workspace_id || s.device.active_desktop_ids?.[desktop.workspace_id] !== desktop.id))
    await store.call({ op: "desktop.activate", desktop_id: desktop.id });
  await store.call({ op: "window.raise", window_id: w.id });
}

function waitForWindow(store: PageStore, windowId: string, ms: number): Promise<boolean> {
  const present = () => store.getSnapshot()?.shared.windows.some((w) => w.id === windowId) ?? false;
  if (present()) return Promise.resolve(true);
  return new Promise((resolve) => {
    const off = store.subscribe(() => {
      if (!present()) return;
      clearTimeout(timer);
      off();
      resolve(true);
    });
    const timer = setTimeout(() => {
      off();
      resolve(present());
    }, ms);
  });
}

/** Hands a text to the default message app from a window; its window is opened when it has none. */
export async function sendToMessageApp(p: { store: PageStore; fromWindowId: string; requestId: string; text: string }): Promise<{ appId: string; windowId: string; created: boolean }> {
  const { store } = p;
  const s = store.getSnapshot();
  const from = s?.shared.windows.find((w) => w.id === p.fromWindowId);
  const desktop = from && s?.shared.desktops.find((d) => d.id === from.desktop_id);
  if (!s || !from || !desktop) throw buildError("SHELL_MESSAGE_SEND_SOURCE_MISSING");
  const app = defaultMessageApp(s);
  if (!app) throw buildError("SHELL_MESSAGE_SEND_NO_RECEIVER");
  const desktops = new Set(s.shared.desktops.filter((d) => d.workspace_id === desktop.workspace_id).map((d) => d.id));
  const candidates = s.shared.windows
    .filter((w) => w.app_id === app.id && desktops.has(w.desktop_id))
    .sort((a, b) => Number(b.desktop_id === desktop.id) - Number(a.desktop_id === desktop.id) || b.z - a.z);
  let windowId = candidates[0]?.id;
  let created = false;
  if (!windowId) {
    const opened = await store.call({ op: "window.open", desktop_id: desktop.id, app_id: app.id });
    const w = (opened as { window?: { id?: unknown } }).window;
    if (!w || typeof w.id !== "string" || !(await waitForWindow(store, w.id, 5000))) throw buildError("SHELL_MESSAGE_SEND_WINDOW_NOT_SHOWN", { app: app.name });
    windowId = w.id;
    created = true;
  }
  const now = store.getSnapshot();
  const target = now?.shared.windows.find((w) => w.id === windowId);
  // the receiving window closed meanwhile
  if (!target) throw buildError("SHELL_MESSAGE_RECEIVER_CLOSED", { app: app.name });
  const definition = now?.shared.app_versions.find((v) => v.app_id === target.app_id && v.version === target.app_version)?.definition;
  if (!definition) throw buildError("SHELL_APP_VERSION_NOT_FOUND");
  const receiver = receiverOf(definition);
  if (!receiver) throw buildError("SHELL_MESSAGE_SEND_NO_RECEIVER");
  if (receiver === "conversation") {
    try {
      await store.call({ op: "conversation.send", window_id: target.id, request_id: p.requestId, text: p.text, attachments: [] });
    } catch (e) {
      const error: CoreError = toCoreError(e);
      if (isCoreError(error) && error.id === "CONV_SEND_THREAD_NOT_FOUND") {
        await bringForward(store, target).catch(() => undefined);
        throw buildError("SHELL_MESSAGE_SEND_NOT_CONFIGURED", { app: app.name });
      }
      throw error;
    }
  } else {
    const clientSender = partOf(store, INSTALLED).clientSender;
    const result = clientSender ? await clientSender(target.id, { request_id: p.requestId, text: p.text }) : { status: "not_ready", reason: "" };
    if (result.status === "not_ready") {
      await bringForward(store, target).catch(() => undefined);
      throw buildError("SHELL_MESSAGE_SEND_NOT_READY", { app: app.name, reason: result.reason ?? "" });
    }
  }
  return { appId: app.id, windowId: target.id, created };
}

// ---- choosing the default agent ----

/** Opens the place where the user picks the default agent, given the element that asked. */
export type AgentChooser = (anchor: Element) => void;

/** The shell root hands in how the default agent is chosen (its settings window at the agent section). */
export function setAgentChooser(store: PartHolder, chooser: AgentChooser | null): () => void {
  const installed = partOf(store, INSTALLED);
  installed.agentChooser = chooser;
  return () => {
    if (installed.agentChooser === chooser) installed.agentChooser = null;
  };
}

/** Opens the default-agent choice of the store's shell; false when nothing on this page can offer it. */
export function chooseAgent(store: PartHolder, anchor: Element): boolean {
  const chooser = partOf(store, INSTALLED).agentChooser;
  if (!chooser) return false;
  chooser(anchor);
  return true;
}
