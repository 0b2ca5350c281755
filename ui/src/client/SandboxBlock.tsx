// The "sandbox" block: an app's own HTML page in a sandboxed frame of the window. The page loads the HTML,
// prepares it with the bridge, mirrors declared window state into it, serves its declared storage entries
// with revision checks, forwards presses and agents' points, flushes it before the window closes and keeps
// what it reports for the window view.
import { useCallback, useEffect, useEffectEvent, useLayoutEffect, useMemo, useReducer, useRef, useState, useSyncExternalStore, type Dispatch, type RefObject } from "react";
import { DataStateView } from "../blocks/views/DataState";
import { ErrorNotice } from "../widgets/Controls";
import { frameMenuInfo, openFrameContextMenu } from "../widgets/Menu";
import { dispatchFramePress } from "../blocks/documents/MarkdownText";
import { FolderGrantPrompt } from "../blocks/files/FolderBlock";
import { useBlockAttributes, type KindProps } from "../blocks/block";
import { registerClosePreparer } from "../runtime/closing";
import { buildError, toCoreError, type CoreError } from "../runtime/errors";
import { isWindowShown, patchWindowState, useStoreSelector, useWindowGrant, type PageStore } from "../runtime/store";
import { listenToFrame, postToFrame, serveFramePoints, type FrameMessage } from "../runtime/frameChannel";
import { useTextCaptureProvider } from "../runtime/textCapture";
import { frameRequest, isObject, type CoreEvent, type JsonObject, type WindowState } from "../runtime/types";
import { linkKeyOf, useBinding, useWindowData } from "../runtime/windowData";
import { frameErrorTemplates, prepareSandboxDocument, revisionOf } from "./frameDocument";
import type { BlockKind } from "../blocks/registry";
import { SANDBOX_MESSAGE_PREFIX, type FrameMessageType, type FrameToPage, type PageToFrame, type Received } from "./protocol";

/** The frame's messages a sandbox block takes: its own family only. */
type SandboxMessage = Extract<FrameMessageType, `${typeof SANDBOX_MESSAGE_PREFIX}${string}`>;

export const SANDBOX_FLUSH_TIMEOUT_MS = 5000;

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

function decodeBase64Text(text: string): string {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new TextDecoder().decode(bytes);
}

/** What a sandbox frame last reported it shows, per block element; read by sharing and window control. */
export interface SandboxShare {
  text: string;
  image: string;
  sequence: number;
}

/** What the frame's document reported to the page: its share, and how often it loaded itself again. */
interface FrameReports {
  share: SandboxShare;
  reloads: number;
  /** The document the share belongs to. */
  token: string | null;
}

type FrameReport = { type: "shared"; text: string; image: string } | { type: "reloaded" } | { type: "document"; token: string };

function frameReportsReducer(r: FrameReports, a: FrameReport): FrameReports {
  switch (a.type) {
    case "shared":
      return r.share.text === a.text && r.share.image === a.image ? r : { ...r, share: { text: a.text, image: a.image, sequence: r.share.sequence + 1 } };
    case "reloaded":
      return { ...r, reloads: r.reloads + 1 };
    case "document":
      // a new document starts a new report
      return r.token === a.token ? r : { ...r, token: a.token, share: { text: "", image: "", sequence: r.share.sequence + 1 } };
  }
}

interface LoadState {
  html: string | null;
  error: CoreError | null;
  loading: boolean;
}

function useSandboxHtml(p: KindProps<"sandbox">): { state: LoadState; needsGrant: string | null; bound: ReturnType<typeof useBinding> | null } {
  const session = useWindowData();
  const { store, windowId } = session;
  const block = p.block;
  const asset = block.asset ?? null;
  const file = isObject(block.file) ? block.file : null;
  const documentRef = isObject(block.document) ? block.document.entry : null;
  const valueSlot = block.value;
  const bound = useBinding(p.pointer + "/value", valueSlot);
  const permission = file ? file.permission : "";
  const grant = useWindowGrant({ store, windowId }, permission);
  const pathKey = file && isObject(file.path) ? file.path.state : null;
  const statePath = useStoreSelector(store, (s) => (pathKey ? s?.shared.windows.find((w) => w.id === windowId)?.state?.[pathKey] : undefined));
  const path = file ? (typeof file.path === "string" ? file.path : typeof statePath === "string" ? statePath : null) : null;
  const [reload, setReload] = useState(0);
  const [state, setState] = useState<LoadState>({ html: null, error: null, loading: true });
  const loadNumber = useRef(0);
  const rootName = grant ? String((grant as unknown as Record<string, unknown>).root_name ?? "") : "";

  useEffect(() => {
    if (!documentRef) return;
    return store.subscribeEvents((event: CoreEvent) => {
      if (event.event !== "storage.update" || event.window_id !== windowId) return;
      const update = event.update;
      if (update.kind === "snapshot" || (update.kind === "changed" && update.changed.item.entry_id === documentRef)) setReload((n) => n + 1);
    });
  }, [store, windowId, documentRef]);
  // a document of another server: read it again once the link is connected there
  const linkKey = useStoreSelector(store, (s) => linkKeyOf(s));
  const lastLink = useRef(linkKey);
  useEffect(() => {
    if (linkKey === null || linkKey === lastLink.current) return;
    const before = lastLink.current;
    lastLink.current = linkKey;
    if (documentRef && before !== null) setReload((n) => n + 1);
  }, [linkKey, documentRef]);
  // an asset whose load failed or is still running: again when the window's media come anew
  const mediaGeneration = useSyncExternalStore(
    useCallback((l: () => void) => session.subscribeMedia(l), [session]),
    () => session.getMediaGeneration(),
  );
  const settled = useRef(false);
  const seenGeneration = useRef(mediaGeneration);
  useEffect(() => {
    if (mediaGeneration === seenGeneration.current) return;
    seenGeneration.current = mediaGeneration;
    if (asset && !settled.current) setReload((n) => n + 1);
  }, [mediaGeneration, asset]);
  useEffect(() => {
    if (!file) return;
    const onFocus = () => setReload((n) => n + 1);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [file]);

  const usesValue = !asset && !file && !documentRef;
  const boundText = usesValue && bound.status === "ready" && typeof bound.value === "string" ? bound.value : null;
  const boundNotText = usesValue && bound.status === "ready" && typeof bound.value !== "string";
  useEffect(() => {
    if (usesValue) return;
    if (file && (!grant || path === null)) return;
    const number = ++loadNumber.current;
    settled.current = false;
    const apply = (next: LoadState) => {
      if (number !== loadNumber.current) return;
      // a failed load counts as not settled: new media may mend it
      settled.current = next.error === null;
      setState(next);
    };
    (async () => {
      if (asset) {
        const { media } = await store.call({ op: "data.media", window_id: windowId, media: { asset } });
        if (media.mime.split(";")[0].trim().toLowerCase() !== "text/html") throw buildError("SHELL_SANDBOX_HTML_ASSET_MIME_INVALID");
        return decodeBase64Text(media.data_base64);
      }
      // a file block without its path returned above; else the block names its document
      if (file && path !== null) {
        const reply = await store.call({ op: "files.read", window_id: windowId, permission, path });
        return reply.text;
      }
      if (documentRef === null) return "";
      const { result } = await store.call({ op: "storage.get", window_id: windowId, entry: documentRef });
      return typeof result.content === "string" ? result.content : "";
    })().then(
      (html) => apply({ html, error: null, loading: false }),
      (error) => apply({ html: null, error: toCoreError(error), loading: false }),
    );
  }, [store, windowId, asset, documentRef, permission, path, rootName, reload, usesValue, file, grant]);

  if (usesValue) {
    const error = boundNotText ? buildError("SHELL_HTML_VALUE_NOT_TEXT") : null;
    return { state: { html: boundText, error, loading: boundText === null && !error }, needsGrant: null, bound };
  }
  return { state, needsGrant: file && !grant ? permission : null, bound: null };
}

export function SandboxBlock(p: KindProps<"sandbox">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const { state, needsGrant, bound } = useSandboxHtml(p);
  if (needsGrant) return <FolderGrantPrompt store={session.store} windowId={session.windowId} permission={needsGrant} label={needsGrant} />;
  if (bound && state.html === null && !state.error) return <DataStateView value={bound.status === "ready" ? { status: "loading" } : bound} />;
  if (state.error) {
    return (
      <div {...attrs} className="qv-sandbox qv-html-state">
        <ErrorNotice error={state.error} />
      </div>
    );
  }
  if (state.html === null) {
    return (
      <div {...attrs} className="qv-sandbox qv-html-state" role="status">
        불러오는 중
      </div>
    );
  }
  return <SandboxFrame {...p} html={state.html} />;
}

interface FrameState {
  token: string;
  live: boolean;
  loaded: boolean;
  // the revision the frame's content is based on (null: the entry was not stored); only what the frame was given
  revisions: Map<string, string | null>;
  pendingRevisions: Map<string, string | null>;
  written: Map<string, string>;
  flushes: Map<string, (ok: boolean) => void>;
  chain: Promise<unknown>;
  counter: number;
}

interface FrameWiring {
  token: string;
  session: ReturnType<typeof useWindowData>;
  frameRef: RefObject<HTMLIFrameElement | null>;
  frameState: RefObject<FrameState | null>;
  store: PageStore;
  windowId: string;
  stateKeys: string[];
  entries: string[];
  sendRef: RefObject<((m: PageToFrame) => void) | null>;
  declaredState: string;
  shown: boolean;
  report: Dispatch<FrameReport>;
}

/** The page's side of the frame protocol for one document: storage, state, flushes, shares and reloads. */
function useFrameWiring(w: FrameWiring) {
  const { token, session, frameRef, frameState, store, windowId, stateKeys, entries, sendRef, declaredState, shown, report } = w;
  // what the frame is told when it asks: the values of the moment, not a reason to wire it again
  const stateNow = useEffectEvent(() => JSON.parse(declaredState) as JsonObject);
  const shownNow = useEffectEvent(() => shown);
  const notify = useEffectEvent((error: CoreError) => session.setNotice(error));
  // before the browser can load the new frame: its first load and first message must find the listeners
  useLayoutEffect(() => {
    const fs = frameState.current!;
    const frame = frameRef.current;
    if (!frame) return;
    const send = (message: PageToFrame): boolean => {
      if (!fs.live || frameState.current !== fs) return false;
      return postToFrame(frame, message);
    };
    const readEntry = async (entry: string) => {
      const { result } = await store.call({ op: "storage.get", window_id: windowId, entry });
      return { content: result.content ?? null, revision: result.revision };
    };
    // what the frame is handed becomes what it knows; a change it was only told of counts once it applied it
    const known = (entry: string, revision: string | null | undefined) => {
      if (revision !== undefined) fs.revisions.set(entry, revision);
    };
    const syncAll = () => {
      for (const entry of entries) {
        readEntry(entry).then(
          ({ content, revision }) => {
            known(entry, revision);
            send({ type: "qv-sandbox-storage-sync", entry, content });
          },
          (e) => console.error("저장 항목 읽기 실패", e),
        );
      }
    };
    const points = serveFramePoints(frame, (point) => send({ type: "qv-sandbox-point", token: fs.token, ...point }));
    const onMessage = (message: FrameMessage) => {
      const data = message as Received<FrameToPage<SandboxMessage>>;
      switch (data.type) {
        case "qv-sandbox-ready":
          send({ type: "qv-sandbox-visibility", token: fs.token, visible: shownNow() });
          send({ type: "qv-sandbox-state-sync", state: stateNow() });
          syncAll();
          return;
        case "qv-sandbox-storage-applied": {
          const entry = String(data.entry);
          const revision = revisionOf(data.revision);
          if (entries.includes(entry) && revision !== undefined && fs.pendingRevisions.has(entry) && fs.pendingRevisions.get(entry) === revision) {
            fs.revisions.set(entry, revision);
            fs.pendingRevisions.delete(entry);
          }
          return;
        }
        case "qv-sandbox-storage-get":
        case "qv-sandbox-storage-set": {
          const entry = String(data.entry);
          if (!entries.includes(entry)) return;
          const requestId = data.requestId;
          const write = data.type === "qv-sandbox-storage-set";
          const step = fs.chain.catch(() => undefined).then(async () => {
            try {
              if (!write) {
                const { content, revision } = await readEntry(entry);
                known(entry, revision);
                send({ type: "qv-sandbox-storage-reply", requestId, content });
                return;
              }
              if (!fs.revisions.has(entry)) known(entry, (await readEntry(entry)).revision);
              const content = data.content ?? null;
              fs.written.set(entry, JSON.stringify(content));
              let reply;
              try {
                reply = await store.call(frameRequest({ op: "storage.write", window_id: windowId, entry, content, expected_revision: fs.revisions.get(entry) ?? null }));
                if (reply.op !== "storage.write") throw buildError("SHELL_SANDBOX_STORAGE_WRITE_REPLY_INVALID");
              } catch (e) {
                fs.written.delete(entry);
                throw e;
              }
              known(entry, revisionOf(reply.revision));
              send({ type: "qv-sandbox-storage-reply", requestId, content });
            } catch (e) {
              const error = toCoreError(e);
              send({ type: "qv-sandbox-storage-reply", requestId, error: error.message, errorId: error.id, errorCode: error.code });
              notify(error);
            }
          });
          fs.chain = step;
          return;
        }
        case "qv-sandbox-state-set": {
          if (!isObject(data.patch)) return;
          const patch: JsonObject = {};
          for (const key of stateKeys) if (Object.prototype.hasOwnProperty.call(data.patch, key)) patch[key] = data.patch[key] as JsonObject[string];
          if (Object.keys(patch).length) patchWindowState({ store, windowId }, patch).catch((e) => console.error("창 상태 변경 실패", e));
          return;
        }
        case "qv-sandbox-context-menu": {
          const info = frameMenuInfo(data);
          if (info) openFrameContextMenu(frame, info, (c) => send({ type: "qv-sandbox-context-command", token: fs.token, ...c }));
          return;
        }
        case "qv-sandbox-press":
          dispatchFramePress(frame, data.trusted === true);
          return;
        case "qv-sandbox-point-done":
          points.done(data.requestId);
          return;
        case "qv-sandbox-flushed": {
          const done = fs.flushes.get(String(data.requestId));
          if (done) {
            fs.flushes.delete(String(data.requestId));
            done(data.ok === true);
          }
          return;
        }
        case "qv-sandbox-share": {
          const text = typeof data.text === "string" ? data.text : "";
          const image = typeof data.imageBase64 === "string" ? data.imageBase64.replace(/^data:image\/png;base64,/, "") : "";
          report({ type: "shared", text, image });
          return;
        }
      }
    };
    const stopListening = listenToFrame(
      // the frame's own window, an opaque origin, while live, with the current token
      { frame: () => (fs.live ? frame : null), prefixes: [SANDBOX_MESSAGE_PREFIX], token: () => fs.token, origins: ["null"] },
      onMessage,
    );
    const onLoad = () => {
      if (!fs.loaded) {
        fs.loaded = true;
        return;
      }
      fs.live = false;
      points.release();
      report({ type: "reloaded" });
    };
    frame.addEventListener("load", onLoad);
    const offStorage = store.subscribeEvents((event) => {
      if (event.event !== "storage.update" || event.window_id !== windowId) return;
      const update = event.update;
      const changed = update.kind === "changed" ? update.changed.item.entry_id : undefined;
      for (const entry of entries) {
        if (update.kind !== "snapshot" && changed !== entry) continue;
        readEntry(entry).then(
          ({ content, revision }) => {
            const text = JSON.stringify(content);
            if (fs.written.get(entry) === text) return;
            fs.written.delete(entry);
            if (revision !== undefined) fs.pendingRevisions.set(entry, revision);
            send({ type: "qv-sandbox-storage-sync", entry, content, revision });
          },
          (e) => console.error("저장 항목 갱신 실패", e),
        );
      }
    });
    // the link went to another server: the frame gets that server's entries
    let connectedTo = linkKeyOf(store.getSnapshot());
    const offLink = store.subscribe(() => {
      const link = linkKeyOf(store.getSnapshot());
      if (link === null || link === connectedTo) return;
      const before = connectedTo;
      connectedTo = link;
      if (before !== null && fs.loaded) syncAll();
    });
    const offClose = registerClosePreparer(store, windowId, () => {
      if (!fs.live || !fs.loaded) return true;
      const requestId = "f" + fs.counter++;
      return new Promise<boolean>((resolve) => {
        const timer = setTimeout(() => {
          fs.flushes.delete(requestId);
          resolve(false);
        }, SANDBOX_FLUSH_TIMEOUT_MS);
        fs.flushes.set(requestId, (ok) => {
          clearTimeout(timer);
          resolve(ok);
        });
        send({ type: "qv-sandbox-flush", requestId });
      });
    });
    sendRef.current = send;
    return () => {
      stopListening();
      frame.removeEventListener("load", onLoad);
      offStorage();
      offLink();
      offClose();
      points.release();
      for (const done of fs.flushes.values()) done(false);
      fs.flushes.clear();
      sendRef.current = null;
    };
    // (the key and entry lists keep their identity while their contents stay the same: the frame is wired again only for a new document)
  }, [token, store, windowId, entries, stateKeys, frameRef, frameState, sendRef, report]);
}

/** What a frame's document is made from: a change of any of it is a new document. */
interface DocumentSource {
  html: string;
  stateKeys: string[];
  entries: string[];
  reloads: number;
}

const sameTexts = (a: string[], b: string[]) => a === b || (a.length === b.length && a.every((x, i) => x === b[i]));

function sameSource(a: DocumentSource, b: DocumentSource): boolean {
  return a.html === b.html && a.reloads === b.reloads && sameTexts(a.stateKeys, b.stateKeys) && sameTexts(a.entries, b.entries);
}

function sandboxDocument(source: DocumentSource, declaredState: string): { source: DocumentSource; token: string; doc: string } {
  const token = crypto.randomUUID();
  const state = JSON.parse(declaredState) as JsonObject;
  const doc = prepareSandboxDocument(source.html, { token, state, stateKeys: source.stateKeys, storageEntries: source.entries, errors: frameErrorTemplates() });
  return { source, token, doc };
}

function SandboxFrame(p: KindProps<"sandbox"> & { html: string }) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const { store, windowId, definition } = session;
  // the key and entry lists are made from their texts, so equal contents keep one list
  const keysText = JSON.stringify(texts(p.block.state_keys));
  const entriesText = JSON.stringify(texts(p.block.storage_entries));
  const stateKeys = useMemo(() => JSON.parse(keysText) as string[], [keysText]);
  const entries = useMemo(() => JSON.parse(entriesText) as string[], [entriesText]);
  const [reports, report] = useReducer(frameReportsReducer, { share: { text: "", image: "", sequence: 0 }, reloads: 0, token: null });
  const { share, reloads } = reports;
  const frameRef = useRef<HTMLIFrameElement | null>(null);
  const shown = useStoreSelector(store, (s) => isWindowShown(s, windowId));
  const declaredState = useStoreSelector(
    store,
    (s) => {
      const state = s?.shared.windows.find((w) => w.id === windowId)?.state ?? {};
      const out: WindowState = {};
      for (const key of stateKeys) if (Object.prototype.hasOwnProperty.call(state, key)) out[key] = state[key];
      return JSON.stringify(out);
    },
  );

  // a new document (and token) for a new HTML, key list, entry list or reload: it starts with the state of that
  // moment, and new state values go to the frame by message, not by a new document
  const source: DocumentSource = { html: p.html, stateKeys, entries, reloads };
  const [kept, setKept] = useState(() => sandboxDocument(source, declaredState));
  let built = kept;
  if (!sameSource(kept.source, source)) {
    built = sandboxDocument(source, declaredState);
    setKept(built);
  }

  const frameState = useRef<FrameState | null>(null);
  if (!frameState.current || frameState.current.token !== built.token) {
    frameState.current = {
      token: built.token,
      live: true,
      loaded: false,
      revisions: new Map(),
      pendingRevisions: new Map(),
      written: new Map(),
      flushes: new Map(),
      chain: Promise.resolve(),
      counter: 1,
    };
  }

  // a new document starts a new report
  if (reports.token !== built.token) report({ type: "document", token: built.token });

  const sendRef = useRef<((m: PageToFrame) => void) | null>(null);
  useFrameWiring({ token: built.token, session, frameRef, frameState, store, windowId, stateKeys, entries, sendRef, declaredState, shown, report });

  const firstState = useRef(true);
  useEffect(() => {
    if (firstState.current) {
      firstState.current = false;
      return;
    }
    sendRef.current?.({ type: "qv-sandbox-state-sync", state: JSON.parse(declaredState) });
  }, [declaredState]);
  useEffect(() => {
    const fs = frameState.current;
    if (fs) sendRef.current?.({ type: "qv-sandbox-visibility", token: fs.token, visible: shown });
  }, [shown]);

  const appName = definition.name || "샌드박스";
  const title = p.block.title || appName;
  const height = p.block.height ?? undefined;
  // the window's text holds what the page last reported it shows, with its picture
  const sectionRef = useRef<HTMLElement>(null);
  useTextCaptureProvider(sectionRef, () => ({
    text: ("[" + appName + "]\n\n" + share.text).trim(),
    ...(share.image ? { visual: true, image_base64: share.image } : {}),
  }));
  return (
    <section {...attrs} ref={sectionRef} className="qv-sandbox" data-share-seq={share.sequence}>
      <iframe
        key={built.token}
        ref={frameRef}
        title={title}
        sandbox="allow-scripts allow-downloads allow-modals"
        allow="autoplay"
        srcDoc={built.doc}
        style={height ? { minHeight: height } : undefined}
      />
    </section>
  );
}

export const SANDBOX_KIND: BlockKind<"sandbox"> = { type: "sandbox", component: SandboxBlock, label: "프레임", frame: (block) => [...block.querySelectorAll("iframe")] };
