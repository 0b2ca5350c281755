// The feed block: a stream of entries (messages, posts, log lines, check items) with authors, avatars,
// badges, links, media and threaded replies that fold, optional copy buttons and optional following of the
// newest entry. Rows are virtual.
import { AlertTriangle, Check, ChevronDown, ChevronRight, Copy, File as FileIcon, TriangleAlert } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { toCoreError } from "../../runtime/errors";
import { isObject } from "../../runtime/types";
import { checkAppLink, useBinding, useWindowData } from "../../runtime/windowData";
import { cx } from "../../widgets/Controls";
import { copyText, openContextMenu } from "../../widgets/Menu";
import { MarkdownText } from "../documents/MarkdownText";
import { useItemMenu } from "../layout/itemMenu";
import { LoadMoreRow, pagingOf } from "../lists/ListBlock";
import { mountedRange, useStableRows, useVirtualRows, VirtualSpacer } from "../../widgets/virtualRows";
import { MediaThumbnail } from "../media/Thumbnail";
import { useBlockAttributes, type KindProps } from "../block";
import { AttachmentViewer, copyImage, useMediaImage, type PreviewRequest } from "../media/Attachments";
import { Badge, NoItems, normalizeGroups, ViewGroupHeader } from "../views/DataView";
import { DataStateView } from "../views/DataState";
import "../../styles/feed.css";
import { flattenEntries, foldBadge, foldButtonLabel, foldable, hasBodyText, isMediaOnly, nextFolded, normalizeEntry, visibleEntries, type FeedEntry, type FeedMedia, type FlatEntry } from "./feedModel";
import type { BlockKind } from "../registry";

type Row = { kind: "heading"; group: number; title: string; meta: string | null; groupKey: string } | { kind: "entry"; group: number; flat: FlatEntry; index: number };

export function FeedMediaCell({ media, index, onOpen }: { media: FeedMedia; index: number; onOpen: (r: PreviewRequest) => void }) {
  const session = useWindowData();
  const name = media.alt ?? "그림 " + (index + 1);
  const video = media.kind === "video";
  const [picture, retry] = useMediaImage(session, video ? null : media.image, 256);
  const open = (trigger: HTMLElement) => onOpen({ source: { kind: "media", media: media.image }, name, trigger });
  const stop = (e: MouseEvent) => e.stopPropagation();
  const chip = (badge: string | null) => (
    <button type="button" className="qv-agent-attachment-chip qv-agent-attachment-file qv-feed-media-item" aria-label={name} onClick={(e) => (stop(e), open(e.currentTarget))}>
      <FileIcon size={14} aria-hidden="true" />
      {badge ? <span className="qv-badge">{badge}</span> : null}
      <span className="qv-agent-attachment-name">{name}</span>
    </button>
  );
  if (video) return chip("영상");
  if (picture.status === "ready" && !picture.mime.startsWith("image/")) return chip(null);
  const failed = picture.status === "failed";
  return (
    <button
      type="button"
      className={cx("qv-agent-attachment-image qv-feed-media-item", failed && "qv-media-failed")}
      aria-label={name}
      title={failed ? picture.error.message + (picture.error.id ? " (" + picture.error.id + ")" : "") : undefined}
      onClick={(e) => {
        stop(e);
        if (failed) retry();
        else if (picture.status === "ready") open(e.currentTarget);
      }}
      onContextMenu={(e) => {
        const b = e.currentTarget;
        openContextMenu(e, [
          { id: "open", label: "크게 보기", onSelect: () => open(b) },
          ...(picture.status === "ready" ? [{ id: "copy-image", label: "이미지 복사", onSelect: () => void copyImage(picture.url) }] : []),
        ]);
      }}
    >
      {picture.status === "ready" ? <img src={picture.url} alt="" draggable={false} /> : null}
      {picture.status === "loading" ? <span className="qv-media-skeleton" role="status" aria-label="불러오는 중" /> : null}
      {failed ? (
        <>
          <TriangleAlert size={14} aria-hidden="true" /> 다시 받기
        </>
      ) : null}
      {media.kind === "animation" ? <span className="qv-badge">GIF</span> : null}
    </button>
  );
}

const FEEDBACK_MS = 1500;

type CopyButton = (key: string, textValue: string) => ReactNode;

/** Copy buttons that show for a moment whether the copy worked. */
function useCopyButtons(): CopyButton {
  const [feedback, setFeedback] = useState<Map<string, "ok" | "failed">>(new Map());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const flash = (key: string, ok: boolean) => {
    setFeedback((m) => new Map(m).set(key, ok ? "ok" : "failed"));
    const t = setTimeout(() => {
      timers.current.delete(t);
      setFeedback((m) => {
        const next = new Map(m);
        next.delete(key);
        return next;
      });
    }, FEEDBACK_MS);
    timers.current.add(t);
  };
  const copyButton = (key: string, textValue: string) => {
    const state = feedback.get(key);
    return (
      <button
        type="button"
        className="qv-feed-copy-control"
        aria-label="복사"
        title={state === "failed" ? "복사하지 못했습니다" : "복사"}
        onClick={(e) => {
          e.stopPropagation();
          void copyText(textValue, "복사", () => undefined).then((ok) => flash(key, ok));
        }}
      >
        {state === "ok" ? <Check size={12} aria-hidden="true" /> : state === "failed" ? <AlertTriangle size={12} aria-hidden="true" /> : <Copy size={12} aria-hidden="true" />}
      </button>
    );
  };
  return copyButton;
}

interface EntryContentProps {
  f: FlatEntry;
  isFolded: boolean;
  canFold: boolean;
  badge: string | null;
  look: { checkable: boolean; copy: boolean; markdown: boolean; columns: boolean };
  copyButton: CopyButton;
  onHeaderClick: () => void;
  onCheck: () => void;
  onLink: (link: string) => void;
  onToggle: () => void;
  onPreview: (p: PreviewRequest) => void;
}

/** An entry's header (check, name, badges, meta or link, copy and fold buttons), its body lines and its pictures. */
function FeedEntryContent({ f, isFolded, canFold, badge, look, copyButton, onHeaderClick, onCheck, onLink, onToggle, onPreview }: EntryContentProps) {
  const e = f.entry;
  const { checkable, copy, markdown } = look;
  const bodyShown = !isFolded && hasBodyText(e);
  return (
    <div className="qv-feed-main">
      <div className="qv-feed-header" onClick={onHeaderClick}>
        {e.checked !== null ? (
          <button
            type="button"
            role="checkbox"
            aria-checked={e.checked}
            className={cx("qv-feed-check", e.checked && "is-checked")}
            aria-label={e.checked ? "완료 취소" : "완료"}
            title={e.checked ? "완료 취소" : "완료"}
            onClick={(ev) => {
              ev.stopPropagation();
              onCheck();
            }}
          >
            {e.checked ? "✓" : ""}
          </button>
        ) : checkable ? (
          <span className="qv-feed-check is-placeholder" />
        ) : null}
        {e.name ? <strong style={e.color ? { color: e.color } : undefined}>{e.name}</strong> : null}
        {e.badges.map((b, i) => (
          <Badge key={i} value={b} />
        ))}
        {badge ? <span className="qv-badge qv-feed-fold-badge">{badge}</span> : null}
        {e.meta ? (
          e.link ? (
            <a
              className="qv-feed-meta"
              href={e.link}
              onClick={(ev) => {
                ev.preventDefault();
                ev.stopPropagation();
                onLink(e.link!);
              }}
              onAuxClick={(ev) => {
                if (ev.button !== 1) return;
                ev.preventDefault();
                onLink(e.link!);
              }}
              onContextMenu={(ev) => {
                ev.stopPropagation();
                openContextMenu(ev, [
                  { id: "open-link", label: "링크 열기", onSelect: () => onLink(e.link!) },
                  { id: "copy-link", label: "링크 주소 복사", onSelect: () => void copyText(e.link!, "링크 주소 복사") },
                ]);
              }}
            >
              {e.meta}
            </a>
          ) : (
            <span className="qv-feed-meta">{e.meta}</span>
          )
        ) : null}
        {copy && e.meta && !isFolded ? copyButton(e.key + "\nmeta", e.meta) : null}
        {canFold ? (
          <button
            type="button"
            className="qv-feed-collapse-btn"
            aria-label={foldButtonLabel(f, isFolded)}
            title={foldButtonLabel(f, isFolded)}
            aria-expanded={!isFolded}
            onClick={(ev) => {
              ev.stopPropagation();
              onToggle();
            }}
          >
            {isFolded ? <ChevronRight size={14} aria-hidden="true" /> : <ChevronDown size={14} aria-hidden="true" />}
          </button>
        ) : null}
      </div>
      {bodyShown ? (
        <div className={"qv-feed-body tone-" + e.tone + (look.columns ? " is-columns" : "")}>
          {e.body.map((line, i) => (
            <div key={i} className="qv-feed-line">
              {markdown ? <MarkdownText>{line}</MarkdownText> : <span>{line}</span>}
              {copy ? copyButton(e.key + "\nbody\n" + i, line) : null}
            </div>
          ))}
        </div>
      ) : null}
      {!isFolded && e.media.some((m) => m.image != null) ? (
        <div className="qv-feed-media">
          {e.media.filter((m) => m.image != null).map((m, i) => (
            <FeedMediaCell key={i} media={m} index={i} onOpen={onPreview} />
          ))}
        </div>
      ) : null}
    </div>
  );
}

/** A group's heading; a button that folds the group when the feed's groups fold (`folded` is null when they do not). */
function GroupHeading({ title, meta, folded, onToggle }: { title: string; meta: string | null; folded: boolean | null; onToggle: () => void }) {
  if (folded === null) return <ViewGroupHeader title={title} meta={meta} />;
  return (
    <button type="button" className="qv-feed-group-head" aria-expanded={!folded} onClick={onToggle}>
      {folded ? <ChevronRight size={14} aria-hidden="true" /> : <ChevronDown size={14} aria-hidden="true" />}
      <ViewGroupHeader title={title} meta={meta} />
    </button>
  );
}

export function FeedBlock({ block, pointer }: KindProps<"feed">) {
  const session = useWindowData();
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/entries", block.entries);
  const grouped = block.grouped === true;
  const collapsible = block.collapsible === true;
  const copy = block.copy === true;
  const follow = block.follow === true;
  const markdown = block.format === "markdown";
  const selectedKeyName = isObject(block.selected) ? block.selected.state : null;
  const selected = useBinding(pointer + "/selected", selectedKeyName ? { state: selectedKeyName } : null);
  const selectedKey = selected.status === "ready" && typeof selected.value === "string" ? selected.value : null;
  const menu = useItemMenu(block.item_menu, pointer, false);
  const [foldedGroups, setFoldedGroups] = useState<Set<string>>(new Set());
  const [folded, setFolded] = useState<Set<string>>(new Set());
  const collapsedBefore = useRef(new Map<string, boolean | null>());
  const copyButton = useCopyButtons();
  const [preview, setPreview] = useState<PreviewRequest | null>(null);
  const [focused, setFocused] = useState(0);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const following = useRef(true);
  const lastTop = useRef(0);

  const groups = useMemo(() => {
    if (value.status !== "ready") return [];
    return normalizeGroups(value.value, grouped, (v) => normalizeEntry(v) !== null).map((g, i) => {
      const entries = (g.items as unknown[]).map(normalizeEntry).filter((e): e is FeedEntry => e !== null);
      return { key: i + ":" + (g.title ?? ""), title: g.title ?? "", meta: g.meta ?? null, flat: flattenEntries(entries) };
    });
  }, [value, grouped]);
  const allFlat = useMemo(() => groups.flatMap((g) => g.flat), [groups]);

  // folds from the data: a changed `collapsed` applies, the user's own toggles of other entries stay
  useLayoutEffect(() => {
    setFolded((f) => nextFolded(f, collapsedBefore.current, allFlat));
    collapsedBefore.current = new Map(allFlat.map((f) => [f.entry.key, f.entry.collapsed]));
  }, [allFlat]);

  const rows: Row[] = [];
  let n = 0;
  groups.forEach((g, gi) => {
    if (grouped) rows.push({ kind: "heading", group: gi, title: g.title, meta: g.meta, groupKey: g.key });
    if (grouped && collapsible && foldedGroups.has(g.key)) return;
    for (const f of visibleEntries(g.flat, folded)) rows.push({ kind: "entry", group: gi, flat: f, index: n++ });
  });
  const entryCount = n;
  const checkable = allFlat.some((f) => f.entry.checked !== null);
  const avatars = allFlat.some((f) => f.entry.image != null);
  const mediaOnly = isMediaOnly(allFlat, grouped, collapsible);
  const selectable = block.on_select !== undefined && !checkable;
  // the same keys keep the same list
  const rowKeyTexts = useStableRows(
    rows.map((r) => (r.kind === "heading" ? "h:" + r.groupKey : "e:" + r.flat.entry.key)),
    (keys) => keys.join("\n"),
  );
  // the entry holding the tab stop stays rendered, so scrolling it out of view keeps the focus where it was
  const focusedRow = rows.findIndex((r) => r.kind === "entry" && r.index === focused);
  const { engine } = useVirtualRows({ count: rows.length, estimateSize: 72, scrollRef, rowKeyTexts, rangeExtractor: mountedRange(focusedRow) });
  const virtual = engine.getVirtualItems();
  const lastRendered = virtual.length ? virtual[virtual.length - 1].index : -1;

  // following the newest entry while the user stays at the bottom
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!follow || !el || !following.current || rows.length === 0) return;
    engine.scrollToIndex(rows.length - 1, { align: "end" });
    el.scrollTop = el.scrollHeight;
  });
  const onScroll = () => {
    const el = scrollRef.current;
    if (!el || !follow) return;
    const line = parseFloat(getComputedStyle(el).lineHeight) || 21;
    const d = el.scrollHeight - el.scrollTop - el.clientHeight;
    const up = el.scrollTop < lastTop.current;
    lastTop.current = el.scrollTop;
    following.current = d <= line || (following.current && !up);
  };

  if (value.status !== "ready") return <DataStateView value={value} rootProps={attrs} />;

  const toggleGroup = (key: string) =>
    setFoldedGroups((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const toggle = (key: string) =>
    setFolded((f) => {
      const next = new Set(f);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const choose = (e: FeedEntry) => {
    if (getSelection()?.toString()) return;
    void session.act(pointer + "/on_select", e.key, e.raw);
  };
  const openLink = (link: string) => {
    try {
      void session.store.call({ op: "external.open", window_id: session.windowId, url: checkAppLink(link) }).catch((err) => session.setNotice(toCoreError(err)));
    } catch (err) {
      session.setNotice(toCoreError(err));
    }
  };

  const entryView = (f: FlatEntry, index: number) => {
    const e = f.entry;
    const isFolded = folded.has(e.key);
    const canFold = foldable(f, collapsible);
    const badge = canFold ? foldBadge(f, isFolded) : null;
    const isSelected = selectedKey === e.key;
    const onHeaderClick = () => (checkable || e.table) && canFold && toggle(e.key);
    return (
      <article
        className={cx(
          "qv-feed-entry",
          f.depth > 0 && "qv-feed-entry-nested",
          e.table && "is-table-row",
          isFolded && "is-collapsed",
          isSelected && "is-selected",
          selectable && "is-selectable",
        )}
        aria-current={isSelected || undefined}
        aria-posinset={index + 1}
        aria-setsize={entryCount}
        data-depth={f.depth}
        data-qv-comment-key={JSON.stringify(e.key)}
        style={{ ["--qv-feed-depth" as string]: String(Math.min(f.depth, 6)) }}
        tabIndex={index === focused ? 0 : -1}
        onFocus={() => setFocused(index)}
        onClick={() => selectable && choose(e)}
        onKeyDown={(ev: KeyboardEvent) => {
          if (ev.target !== ev.currentTarget) return;
          if (ev.key === "Enter" && !checkable && selectable) choose(e);
          else if (ev.key === "ArrowDown" || ev.key === "ArrowUp") {
            ev.preventDefault();
            const next = Math.max(0, Math.min(entryCount - 1, index + (ev.key === "ArrowDown" ? 1 : -1)));
            setFocused(next);
            const row = rows.findIndex((r) => r.kind === "entry" && r.index === next);
            engine.scrollToIndex(row);
            requestAnimationFrame(() => scrollRef.current?.querySelector<HTMLElement>(`[aria-posinset="${next + 1}"]`)?.focus());
          }
        }}
        onContextMenu={(ev) =>
          menu.open(ev, ev.currentTarget, e.raw, e.key, "본문 복사", e.body.join("\n\n"))
        }
      >
        {e.image != null ? <MediaThumbnail media={e.image} className="qv-feed-avatar" /> : avatars ? <span className="qv-feed-avatar is-empty" /> : null}
        <FeedEntryContent
          f={f}
          isFolded={isFolded}
          canFold={canFold}
          badge={badge}
          look={{ checkable, copy, markdown, columns: block.columns === true }}
          copyButton={copyButton}
          onHeaderClick={onHeaderClick}
          onCheck={() => block.on_select !== undefined && void session.act(pointer + "/on_select", e.key, e.raw)}
          onLink={openLink}
          onToggle={() => toggle(e.key)}
          onPreview={setPreview}
        />
      </article>
    );
  };

  const firstVisible = virtual.find((v) => (v.end > (scrollRef.current?.scrollTop ?? 0)))?.index ?? 0;
  const stickyGroup = grouped && firstVisible > 0 && rows[firstVisible] && rows[firstVisible].kind !== "heading" ? groups[rows[firstVisible].group] : null;
  const paging = follow ? null : pagingOf(value);
  return (
    <div
      {...attrs}
      ref={scrollRef}
      className={cx("qv-data-view qv-feed", mediaOnly && "is-media-only", checkable && "is-checkable")}
      role="feed"
      onScroll={onScroll}
    >
      {rows.length === 0 && !paging ? <NoItems /> : null}
      {stickyGroup ? (
        <div className="qv-view-sticky" aria-hidden="true">
          <ViewGroupHeader title={stickyGroup.title} meta={stickyGroup.meta} />
        </div>
      ) : null}
      <VirtualSpacer engine={engine}>
        {virtual.map((v) => {
          const row = rows[v.index];
          if (!row) return null;
          return (
            <div key={v.key} data-index={v.index} ref={engine.measureElement} className="qv-virtual-row" style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${v.start}px)` }}>
              {row.kind === "heading" ? (
                <GroupHeading title={row.title} meta={row.meta} folded={collapsible ? foldedGroups.has(row.groupKey) : null} onToggle={() => toggleGroup(row.groupKey)} />
              ) : (
                entryView(row.flat, row.index)
              )}
            </div>
          );
        })}
      </VirtualSpacer>
      {paging ? <LoadMoreRow paging={paging} rowCount={rows.length} lastRendered={lastRendered} session={session} visible itemCount={entryCount} /> : null}
      {menu.dialog}
      {preview ? <AttachmentViewer request={preview} onClose={() => setPreview(null)} /> : null}
    </div>
  );
}

export const FEED_KIND: BlockKind<"feed"> = { type: "feed", component: FeedBlock, label: "흐름" };
