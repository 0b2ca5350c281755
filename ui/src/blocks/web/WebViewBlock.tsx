// The web view block: a web page shown in a native view that the shell lays over the block's surface,
// with a small browser toolbar. The block owns the view's life (attach, navigate, history, detach) and
// shows the page state the core reports; the placement registry keeps the view over the surface.
import { ArrowLeft, ArrowRight, Globe, RotateCw, X } from "lucide-react";
import { useCallback, useEffect, useEffectEvent, useRef, useState } from "react";
import { toCoreError, type CoreError } from "../../runtime/errors";
import { useStoreSelector, useWindowShown, useWindowStateValue, type PageStore } from "../../runtime/store";
import { useWebViewAvailable } from "../../runtime/hostFeatures";
import { useTextCaptureProvider } from "../../runtime/textCapture";
import { isObject } from "../../runtime/types";
import { EmptyState, ErrorId, IconButton, cx } from "../../widgets/Controls";
import { InlineTextInput } from "../../widgets/Inputs";
import { useBlockAttributes, type KindProps } from "../block";
import { registerWebView, type WebSurfaceState, type WebViewRegistration } from "./webViewTracker";
import "../../styles/web.css";
import type { BlockKind } from "../registry";

export interface WebPage {
  url: string;
  title: string;
  can_go_back: boolean;
  can_go_forward: boolean;
  loading: boolean;
}

/** Where a typed text that is no address is looked up. */
export const WEB_SEARCH_PAGE = "https://duckduckgo.com/";

/** An address the block may open: "http://" or "https://" (any case) that parses as such a URL. */
export function usableWebAddress(value: unknown): string | null {
  if (typeof value !== "string" || !/^https?:\/\//i.test(value)) return null;
  try {
    const u = new URL(value);
    return u.protocol === "http:" || u.protocol === "https:" ? value : null;
  } catch {
    return null;
  }
}

/** What the address field makes of a typed text: an address as it is, a name with "https://", or a search. */
export function normalizeTypedAddress(text: string): string {
  const t = text.trim();
  if (/^https?:\/\//i.test(t)) return t;
  if (!/\s/.test(t) && (t.includes(".") || /^localhost/i.test(t))) return "https://" + t;
  const search = new URL(WEB_SEARCH_PAGE);
  search.searchParams.set("q", t);
  return search.toString();
}

function pageOf(value: unknown): WebPage | null {
  if (!isObject(value) || typeof value.url !== "string") return null;
  return {
    url: value.url,
    title: typeof value.title === "string" ? value.title : "",
    can_go_back: value.can_go_back === true,
    can_go_forward: value.can_go_forward === true,
    loading: value.loading === true,
  };
}

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return "";
  }
}

/** Back, forward, reload or stop, and the address (editable when the block shows an address bar) or the page's title. */
function WebToolbar(p: { page: WebPage | null; history: (action: "back" | "forward" | "reload" | "stop") => void; addressBar: boolean; shownUrl: string; titleText: string; onAddress: (url: string) => void }) {
  const { page, history, addressBar, shownUrl, titleText } = p;
  const [editing, setEditing] = useState(false);
  const toolbar = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const giveBack = useRef(false);
  const stopEditing = () => {
    // an edit ended by Enter or Escape leaves the keys on the address; one ended by leaving the field, where they went
    giveBack.current = toolbar.current?.contains(document.activeElement) ?? false;
    setEditing(false);
  };
  useEffect(() => {
    if (editing || !giveBack.current) return;
    giveBack.current = false;
    field.current?.focus({ preventScroll: true });
  }, [editing]);
  return (
    <div ref={toolbar} className="qv-file-tree-header qv-web-toolbar">
      <IconButton aria-label="뒤로" disabled={!page?.can_go_back} onClick={() => history("back")}>
        <ArrowLeft size={16} />
      </IconButton>
      <IconButton aria-label="앞으로" disabled={!page?.can_go_forward} onClick={() => history("forward")}>
        <ArrowRight size={16} />
      </IconButton>
      {page?.loading ? (
        <IconButton aria-label="멈춤" onClick={() => history("stop")}>
          <X size={16} />
        </IconButton>
      ) : (
        <IconButton aria-label="새로고침" disabled={!page} onClick={() => history("reload")}>
          <RotateCw size={16} />
        </IconButton>
      )}
      {addressBar ? (
        editing ? (
          <InlineTextInput
            aria-label="주소"
            value={shownUrl}
            size="compact"
            className="qv-web-address"
            onCommit={(text) => {
              stopEditing();
              p.onAddress(normalizeTypedAddress(text));
            }}
            onCancel={stopEditing}
          />
        ) : (
          <input
            ref={field}
            className="qv-web-address is-compact"
            aria-label="주소"
            readOnly
            value={shownUrl}
            onClick={() => setEditing(true)}
            // focus moved here from another element starts an edit; focus given back when an edit ends does not
            onFocus={(e) => e.relatedTarget !== null && setEditing(true)}
          />
        )
      ) : (
        <span className="qv-file-tree-root-name qv-web-page-title" title={titleText}>
          {titleText}
        </span>
      )}
    </div>
  );
}

function WebViewBlock({ block, context }: KindProps<"web_view">) {
  const attrs = useBlockAttributes();
  const store = context.store;
  const windowId = context.window.id;
  const ctx = { store, windowId };
  const stateKey = isObject(block.url) ? block.url.state : null;
  const bound = useWindowStateValue(ctx, stateKey);
  const address = usableWebAddress(stateKey === null ? block.url : bound);
  const available = useWebViewAvailable();
  const shown = useWindowShown(ctx);
  const addressBar = block.address_bar === true;

  const [page, setPage] = useState<WebPage | null>(null);
  const [error, setError] = useState<CoreError | null>(null);
  const [unavailable, setUnavailable] = useState(false);
  const [live, setLive] = useState(false);
  const [surface, setSurface] = useState<WebSurfaceState>({ kind: "hidden" });
  const [attachedState, setAttachedState] = useState(false);

  const mounted = useRef(true);
  const attached = useRef(false);
  const attaching = useRef(false);
  const generation = useRef(0);
  const asked = useRef<string | null>(null);
  const inFlight = useRef<string | null>(null);
  const pageRef = useRef<WebPage | null>(null);
  const surfaceRef = useRef<HTMLDivElement>(null);

  const showPage = useCallback((p: WebPage) => {
    pageRef.current = p;
    setPage(p);
    setError(null);
    if (inFlight.current === p.url) inFlight.current = null;
  }, []);

  const detach = useCallback(() => {
    if (!attached.current) return;
    attached.current = false;
    setAttachedState(false);
    void store.call({ op: "web.detach", window_id: windowId }).catch(() => undefined);
  }, [store, windowId]);

  const navigate = useCallback(
    (url: string) => {
      if (!available || !usableWebAddress(url)) return;
      asked.current = url;
      setUnavailable(false);
      setError(null);
      if (!attached.current) {
        attached.current = true;
        attaching.current = true;
        setAttachedState(true);
        const gen = ++generation.current;
        setLive(false);
        store
          .call({ op: "web.attach", window_id: windowId, url })
          .then((reply) => {
            if (!mounted.current || gen !== generation.current) {
              void store.call({ op: "web.detach", window_id: windowId }).catch(() => undefined);
              return;
            }
            const p = pageOf(reply.page);
            if (p) showPage(p);
            setLive(true);
            if (asked.current && asked.current !== url && asked.current !== p?.url) {
              attaching.current = false;
              navigate(asked.current);
            }
          })
          .catch((e: unknown) => {
            if (!mounted.current || gen !== generation.current) return;
            attached.current = false;
            setAttachedState(false);
            setLive(false);
            const err = toCoreError(e);
            if (err.code === "unavailable") setUnavailable(true);
            setError(err);
          })
          .finally(() => {
            if (gen === generation.current) attaching.current = false;
          });
        return;
      }
      if (attaching.current || pageRef.current?.url === url || inFlight.current === url) return;
      inFlight.current = url;
      store.call({ op: "web.navigate", window_id: windowId, url }).catch((e: unknown) => {
        if (!mounted.current) return;
        if (inFlight.current === url) inFlight.current = null;
        setError(toCoreError(e));
      });
    },
    [available, store, windowId, showPage],
  );

  // Page states the core reports for this window.
  useEffect(
    () =>
      store.subscribeEvents((e) => {
        if (e.event === "web.update" && e.window_id === windowId) showPage(e.page);
      }),
    [store, windowId, showPage],
  );

  // Following the block's address (in the next microtask, so a change undone at once does nothing).
  useEffect(() => {
    let cancelled = false;
    queueMicrotask(() => {
      if (cancelled || !mounted.current) return;
      if (!available || !address) {
        generation.current += 1;
        pageRef.current = null;
        setPage(null);
        setLive(false);
        setUnavailable(false);
        inFlight.current = null;
        detach();
        return;
      }
      navigate(address);
    });
    return () => {
      cancelled = true;
    };
  }, [address, available, windowId, navigate, detach]);

  // The view's placement, while attached and the surface exists.
  // (a registration starts with the view's current showing; later changes are handed over by the effect below)
  const registration = useRef<WebViewRegistration | null>(null);
  const shownNow = useEffectEvent(() => shown);
  useEffect(() => {
    const el = surfaceRef.current;
    if (!attachedState || !el) return;
    const reg = registerWebView(el, windowId, store, (s) => mounted.current && setSurface(s), shownNow());
    registration.current = reg;
    return () => {
      reg.unregister();
      registration.current = null;
    };
  }, [attachedState, windowId, store]);
  useEffect(() => {
    registration.current?.setActive(shown);
  }, [shown]);

  // Removal.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      generation.current += 1;
      detach();
    };
  }, [detach]);

  const history = (action: "back" | "forward" | "reload" | "stop") => {
    store.call({ op: "web.history", window_id: windowId, action }).catch((e: unknown) => mounted.current && setError(toCoreError(e)));
  };

  const shownUrl = page?.url ?? asked.current ?? "";
  const titleText = page ? page.title || hostOf(page.url) || page.url : "";

  // the window's text names the page: its picture comes from the shell, not from the page's own text
  const rootRef = useRef<HTMLDivElement>(null);
  useTextCaptureProvider(rootRef, () => ({ text: "[웹 화면: " + (page?.title ?? "") + ", " + (page?.url || asked.current || "") + "]", visual: true }));

  let body = null;
  if (!available) body = <EmptyState icon={<Globe size={24} />} text="이 기기에서는 웹 보기를 쓸 수 없습니다" />;
  else if (!live && unavailable)
    body = error ? (
      <EmptyState icon={<Globe size={24} />} text={error.message} action={error.id ? <ErrorId id={error.id} /> : undefined} />
    ) : (
      <EmptyState icon={<Globe size={24} />} text="이 쉘에서는 웹 화면을 열 수 없습니다" />
    );
  else if (page && surface.kind === "covered")
    body =
      surface.image !== null ? (
        <img className="qv-web-frozen-image" src={surface.image} alt="" draggable={false} />
      ) : (
        <div className="qv-web-frozen-title">{titleText}</div>
      );
  else if (!page) body = <EmptyState icon={<Globe size={24} />} />;

  return (
    <div {...attrs} ref={rootRef} className="qv-web-view">
      <WebToolbar page={page} history={history} addressBar={addressBar} shownUrl={shownUrl} titleText={titleText} onAddress={navigate} />
      <div ref={surfaceRef} className={cx("qv-web-surface", surface.kind === "live" && "is-live")} data-qv-web-surface="">
        {body}
        {error && available && !unavailable ? (
          <div className="qv-web-error" data-qv-overlay="" role="alert">
            <span>{error.message}</span>
            {error.id ? <ErrorId id={error.id} /> : null}
          </div>
        ) : null}
      </div>
    </div>
  );
}

export const WEB_VIEW_KIND: BlockKind<"web_view"> = { type: "web_view", component: WebViewBlock, label: "웹", frame: (block) => [...block.querySelectorAll(".qv-web-surface")] };
