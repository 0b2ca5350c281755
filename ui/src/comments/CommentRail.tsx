// The rail beside the content: every comment of the app as cards, or the failure of reading them with a
// retry. Opening a card scrolls its place into view.
import { Button, Notice } from "../widgets/Controls";
import { locateCommentAnchor, relocateAnchor, type FingerprintIndex } from "./anchors";
import type { CommentStatus } from "./CommentCard";
import { CommentThreadList } from "./CommentThreadList";
import type { CommentStore, CommentStoreState } from "./store";

export interface CommentRailProps {
  list: CommentStoreState;
  comments: CommentStore;
  revision: number;
  statuses: Record<string, CommentStatus>;
  active: string | null;
  setActive: (id: string | null) => void;
  content: HTMLElement | null;
  index: FingerprintIndex | null;
  host: HTMLElement;
  windowId: string;
  report: (e: unknown) => void;
}

export function CommentRail(p: CommentRailProps) {
  const { list, comments } = p;
  const open = (id: string | null) => {
    p.setActive(id);
    const item = id ? list.items.find((i) => i.id === id) : undefined;
    if (!item || !p.content || !p.index) return;
    const relocation = relocateAnchor(item.anchor, item.created_definition_digest ?? "", p.index.entries, p.index.digest);
    const found = locateCommentAnchor(item.anchor, relocation, p.content, { windowId: p.windowId, sourceWindowId: item.source_window_id }, { includeOffscreen: true });
    if (found.kind === "exact" || found.kind === "moved") found.element.scrollIntoView({ block: "nearest", inline: "nearest" });
  };
  return (
    <aside className="qv-comment-rail" aria-label="커멘트 목록">
      {list.error ? (
        <Notice role="alert" errorId={list.error.id} actions={<Button onClick={() => void comments.load(p.revision, true)}>다시 받기</Button>}>
          {list.error.message}
        </Notice>
      ) : (
        <CommentThreadList
          items={list.items}
          statuses={p.statuses}
          active={p.active}
          setActive={open}
          host={p.host}
          comments={comments}
          windowId={p.windowId}
          onError={p.report}
          more={() => void comments.more()}
          hasMore={list.nextCursor !== null}
          loading={list.loading}
        />
      )}
    </aside>
  );
}
