// Many comments as cards, in the rail or in a cluster pin's list: the orphaned ones, the open ones and the
// resolved ones, with paging at the end.
import { useEffect, useEffectEvent, useRef, useState, type ReactNode } from "react";
import { CommentCard, type CommentStatus } from "./CommentCard";
import type { AppCommentSummary, CommentStore } from "./store";

function Group({ title, count, open, setOpen, children }: { title: string; count: number; open: boolean; setOpen: (o: boolean) => void; children: ReactNode }) {
  return (
    <section className="qv-html-group">
      <button type="button" className="qv-html-group-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        {title} <span className="qv-html-group-count">{count}</span>
      </button>
      {open ? children : null}
    </section>
  );
}

/** Many comments as cards: the orphaned ones, the open ones and the resolved ones, with paging at the end. */
export function CommentThreadList(p: {
  items: AppCommentSummary[];
  statuses: Record<string, CommentStatus>;
  active: string | null;
  setActive: (id: string | null) => void;
  host: HTMLElement;
  comments: CommentStore;
  windowId: string;
  onError: (e: unknown) => void;
  more?: () => void;
  hasMore?: boolean;
  loading?: boolean;
  autoFocus?: boolean;
}) {
  const [orphansOpen, setOrphansOpen] = useState(true);
  const [resolvedOpen, setResolvedOpen] = useState(false);
  const body = useRef<HTMLDivElement>(null);
  const orphans = p.items.filter((i) => !i.resolved && p.statuses[i.id] === "orphan");
  const open = p.items.filter((i) => !i.resolved && p.statuses[i.id] !== "orphan");
  const resolved = p.items.filter((i) => i.resolved);
  const resolvedUnread = resolved.some((i) => i.unread_reply);
  useEffect(() => {
    if (resolvedUnread) setResolvedOpen(true);
  }, [resolvedUnread]);
  // focus is placed once, when the list opens
  const opened = useEffectEvent(() => {
    if (p.autoFocus) body.current?.querySelector<HTMLElement>("button")?.focus();
  });
  useEffect(() => opened(), []);
  const card = (item: AppCommentSummary) => (
    <CommentCard
      key={item.id}
      item={item}
      status={p.statuses[item.id]}
      active={p.active === item.id}
      host={p.host}
      comments={p.comments}
      windowId={p.windowId}
      open={() => p.setActive(item.id)}
      close={() => p.setActive(null)}
      onError={p.onError}
    />
  );
  return (
    <div
      ref={body}
      className="qv-html-rail-body"
      onScroll={(e) => {
        const el = e.currentTarget;
        if (p.more && p.hasMore && !p.loading && el.scrollHeight - el.scrollTop - el.clientHeight <= 1) p.more();
      }}
    >
      {orphans.length ? (
        <Group title="제자리 없음" count={orphans.length} open={orphansOpen} setOpen={setOrphansOpen}>
          {orphans.map(card)}
        </Group>
      ) : null}
      {open.length ? <div className="qv-html-group">{open.map(card)}</div> : null}
      {resolved.length ? (
        <Group title="해결됨" count={resolved.length} open={resolvedOpen} setOpen={setResolvedOpen}>
          {resolved.map(card)}
        </Group>
      ) : null}
      {p.loading ? <div className="qv-data-skeleton" role="status" aria-label="불러오는 중" /> : null}
    </div>
  );
}
