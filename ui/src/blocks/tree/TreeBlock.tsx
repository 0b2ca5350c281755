// The tree block: a nested item tree on the page's tree control, built from nested children or from
// slash-separated paths, with checks, in-place title editing and moves by drag and drop.
import { File as FileIcon, FileText } from "lucide-react";
import { useCallback, useEffect, useEffectEvent, useMemo, useRef, useState, type DragEvent, type RefObject } from "react";
import { isObject } from "../../runtime/types";
import { useBinding, useWindowData } from "../../runtime/windowData";
import { cx } from "../../widgets/Controls";
import { InlineEditRow } from "../../widgets/Inputs";
import { useItemMenu } from "../layout/itemMenu";
import { useBlockAttributes, type BlockOf, type KindProps } from "../block";
import { TreeRowColumns, TreeView, type TreeDrag } from "./TreeView";
import type { TreeNode, TreeRow } from "./treeModel";
import { MediaThumbnail } from "../media/Thumbnail";
import { Badge, CheckIcon, ChevronIcon, NoItems } from "../views/DataView";
import { DataStateView } from "../views/DataState";
import { ICON_SIZES } from "../../widgets/icons";
import { ancestorsOf, dropPosition, isWithin, nestedNodes, normalizeTreeItem, pathNodes, type ItemNode, type TreeItem } from "../feed/feedModel";
import type { BlockKind } from "../registry";

export const TREE_DRAG_TYPE = "application/x-quorvellanta-tree-item";

// one drag for the whole page
let dragging: { window: string; key: string; item: TreeItem; nodes: ItemNode[] } | null = null;
let hoverOwner: (() => void) | null = null;

/** The item of the row `id`, anywhere in the tree. */
function itemOfNode(nodes: ItemNode[], id: string): TreeItem | null {
  for (const n of nodes) {
    if (n.id === id) return n.item;
    const f = itemOfNode(n.children, id);
    if (f) return f;
  }
  return null;
}

/** Moving items by drag and drop: one drag for the page; the hover state lives here and is drawn by the tree. */
function useTreeItemDrag(session: ReturnType<typeof useWindowData>, pointer: string, movable: boolean, nodes: ItemNode[]) {
  const [hover, setHover] = useState<{ target: string | null; valid: boolean; position?: string } | undefined>(undefined);
  const clearHoverRef = useRef(() => setHover(undefined));
  const itemOfRow = (id: string) => itemOfNode(nodes, id);
  const clearHover = () => setHover(undefined);
  const dropTarget = (row: TreeRow | null): { valid: boolean; key: string | null; item: TreeItem | null; position: "before" | "after" | "inside" | "end" } => {
    if (!dragging || dragging.window !== session.windowId) return { valid: false, key: null, item: null, position: "end" };
    if (!row) return { valid: true, key: null, item: null, position: "end" };
    const item = itemOfRow(row.id);
    const valid = !!item && !isWithin(dragging.nodes, "item:" + dragging.key, row.id);
    return { valid, key: item?.key ?? null, item, position: "inside" };
  };
  const positionIn = (e: DragEvent): "before" | "after" | "inside" => {
    const el = (e.target as Element).closest?.("[data-tree-row]") ?? (e.target as Element);
    const r = el.getBoundingClientRect();
    return dropPosition(e.clientY - r.top, r.height);
  };
  const drag: TreeDrag | undefined = movable
    ? {
        enabled: true,
        target: hover?.target,
        hovered: hover?.target ?? null,
        valid: hover?.valid ?? false,
        position: hover?.position,
        onStart: (row, e) => {
          const item = itemOfRow(row.id);
          if (!item) return e.preventDefault();
          dragging = { window: session.windowId, key: item.key, item, nodes };
          e.dataTransfer.effectAllowed = "move";
          e.dataTransfer.setData(TREE_DRAG_TYPE, JSON.stringify({ window: session.windowId, key: item.key }));
        },
        onOver: (row, e) => {
          if (!dragging) return;
          e.preventDefault();
          const t = dropTarget(row);
          const position = row ? positionIn(e) : undefined;
          e.dataTransfer.dropEffect = t.valid ? "move" : "none";
          if (hoverOwner && hoverOwner !== clearHoverRef.current) hoverOwner();
          hoverOwner = clearHoverRef.current;
          const target = row ? row.id : null;
          setHover((h) => (h && h.target === target && h.valid === t.valid && h.position === position ? h : { target, valid: t.valid, position }));
        },
        onLeave: () => clearHover(),
        onDrop: (row, e) => {
          e.preventDefault();
          const t = dropTarget(row);
          const d = dragging;
          clearHover();
          dragging = null;
          if (!d || !t.valid) return;
          const position = row ? positionIn(e) : "end";
          void session.act(pointer + "/on_move", { key: d.key, target: t.key, position }, t.item?.raw ?? null);
        },
        onEnd: () => {
          clearHover();
          dragging = null;
        },
      }
    : undefined;
  const escape = movable
    ? {
        onKeyDown: (e: React.KeyboardEvent) => {
          if (e.key === "Escape" && dragging) {
            dragging = null;
            clearHover();
          }
        },
      }
    : {};
  return { hover, drag, escape };
}

interface TreeNodesContext {
  block: BlockOf<"tree">;
  nodes: ItemNode[];
  editable: boolean;
  ended: Set<string>;
  checks: Map<string, boolean>;
  expanded: Set<string>;
  hostRef: RefObject<HTMLDivElement | null>;
  commitEdit: (item: TreeItem, title: string, hadFocus: boolean) => void;
  cancelEdit: (item: TreeItem, hadFocus: boolean) => void;
}

/** The tree view's nodes for the items: pictures, badges and checks, and the edit field of an item being renamed. */
function buildTreeNodes({ block, nodes, editable, ended, checks, expanded, hostRef, commitEdit, cancelEdit }: TreeNodesContext): TreeNode[] {
  // the tree draws rows with pictures and subtitles tall; an edit row follows its rows
  const anyNode = (l: ItemNode[], test: (n: ItemNode) => boolean): boolean => l.some((n) => test(n) || anyNode(n.children, test));
  const largeImages = anyNode(nodes, (n) => !!n.item?.image) && anyNode(nodes, (n) => n.item?.subtitle != null);
  const picture = (item: TreeItem) => <MediaThumbnail media={item.image} className={cx("qv-tree-image", block.image_shape === "circle" && "is-circle")} />;
  /** The row's own columns beside the edit field, as the tree draws them on its rows: chevron, check and picture. */
  const editColumns = (n: ItemNode, item: TreeItem, checked: boolean | undefined) => (
    <TreeRowColumns
      node={{ id: n.id, label: n.label, checked, leading: !n.children.length && !item.image ? <FileIcon size={14} aria-hidden="true" /> : undefined, leadingImage: item.image ? picture(item) : undefined }}
      hasChildren={n.children.length > 0}
      expanded={expanded.has(n.id)}
    />
  );

  const toTree = (n: ItemNode): TreeNode => {
    const item = n.item;
    const editing = editable && item?.editing && !ended.has(item.key);
    const checked = item ? (checks.get(item.key) ?? item.checked ?? undefined) : undefined;
    return {
      id: n.id,
      label: n.label,
      selectable: n.selectable,
      checked: checked ?? undefined,
      data: item ? { item: item.raw, key: item.key } : undefined,
      commentKey: n.commentKey,
      leading: !n.children.length && item && !item.image ? <FileIcon size={14} aria-hidden="true" /> : undefined,
      leadingImage: item?.image ? picture(item) : undefined,
      subtitle: item?.subtitle ?? undefined,
      meta: item?.meta ?? undefined,
      trailing: item?.badges.length ? item.badges.map((b, i) => <Badge key={i} value={b} />) : undefined,
      content: editing ? (
        <InlineEditRow
          inputKey={item!.key}
          label="항목 이름"
          value={item!.title ?? ""}
          rowClassName={cx("qv-inline-edit-row", largeImages && "is-large-image")}
          columns={editColumns(n, item!, checked)}
          sizer={
            largeImages ? (
              <span className="qv-tree-title-block qv-tree-edit-sizer" aria-hidden="true">
                <span className="qv-file-tree-name">{item!.title || "\u00a0"}</span>
                <span className="qv-view-meta qv-tree-subtitle">{item!.subtitle || "\u00a0"}</span>
              </span>
            ) : undefined
          }
          onCommit={(t) => commitEdit(item!, t, hostRef.current?.contains(document.activeElement) ?? false)}
          onCancel={() => cancelEdit(item!, hostRef.current?.contains(document.activeElement) ?? false)}
        />
      ) : undefined,
      interactiveContent: editing || undefined,
      children: n.children.map(toTree),
    };
  };
  return nodes.map(toTree);
}

export function TreeBlock({ block, pointer }: KindProps<"tree">) {
  const session = useWindowData();
  const attrs = useBlockAttributes();
  const value = useBinding(pointer + "/items", block.items);
  const emptyText = useBinding(pointer + "/empty_text", "empty_text" in block ? block.empty_text : null);
  const selectedState = isObject(block.selected) ? block.selected.state : null;
  const selected = useBinding(pointer + "/selected", selectedState ? { state: selectedState } : null);
  const selectedKey = selected.status === "ready" && typeof selected.value === "string" ? selected.value : null;
  const byPath = block.by === "path";
  const editable = block.on_edit !== undefined && !byPath;
  const movable = block.on_move !== undefined && !byPath;
  const menu = useItemMenu(block.item_menu, pointer, false);
  const [checks, setChecks] = useState<Map<string, boolean>>(new Map());
  const [ended, setEnded] = useState<Set<string>>(new Set());
  const [optimistic, setOptimistic] = useState<Map<string, { title: string; replaced: string | null }>>(new Map());
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [userFolded, setUserFolded] = useState<Set<string>>(new Set());
  const hostRef = useRef<HTMLDivElement>(null);
  const beforeEdit = useRef<Element | null>(null);

  const items = useMemo(() => {
    const list = value.status === "ready" && Array.isArray(value.value) ? value.value : [];
    return list.map(normalizeTreeItem).filter((i): i is TreeItem => i !== null);
  }, [value]);

  const labelOf = useCallback(
    (i: TreeItem) => {
      const o = optimistic.get(i.key);
      return o && i.title === o.replaced ? o.title : i.title;
    },
    [optimistic],
  );
  const nodes = useMemo(() => (byPath ? pathNodes(items) : nestedNodes(items, labelOf)), [items, byPath, labelOf]);

  const { hover, drag, escape } = useTreeItemDrag(session, pointer, movable, nodes);

  // ended edits and optimistic titles settle with the data (a new label function alone does not run the pass)
  const openEditing = useEffectEvent((ids: string[]) => setExpanded((e) => new Set([...e, ...ids.flatMap((id) => ancestorsOf(nodes, id) ?? [])])));
  useEffect(() => {
    const all = new Map<string, TreeItem>();
    const walk = (l: TreeItem[]) => l.forEach((i) => (all.set(i.key, i), walk(i.children)));
    walk(items);
    setEnded((s) => new Set([...s].filter((k) => all.get(k)?.editing)));
    setOptimistic((m) => {
      const next = new Map(m);
      for (const [k, o] of m) {
        const i = all.get(k);
        // kept only while the app may still apply it: dropped once the title changes or the edit is over
        if (!i || i.title !== o.replaced || !i.editing) next.delete(k);
      }
      return next.size === m.size ? m : next;
    });
    // (newly editing items get their ancestors expanded)
    const editing = [...all.values()].filter((i) => i.editing).map((i) => "item:" + i.key);
    if (editing.length) openEditing(editing);
  }, [items]);

  // the selection's ancestors open; with default_expanded every parent does, except the user's folds
  // (when the nodes or the selection change: the user's own folding and unfolding is not undone by it)
  const openParents = useEffectEvent((shown: ItemNode[], key: string | null, all: boolean) => {
    const next = new Set(expanded);
    if (all) {
      const walk = (l: ItemNode[]) => l.forEach((n) => (n.children.length && !userFolded.has(n.id) && next.add(n.id), walk(n.children)));
      walk(shown);
    }
    if (key !== null) for (const id of ancestorsOf(shown, "item:" + key) ?? []) next.add(id);
    if (next.size !== expanded.size) setExpanded(next);
  });
  useEffect(() => openParents(nodes, selectedKey, block.default_expanded === true), [nodes, selectedKey, block.default_expanded]);

  if (value.status !== "ready") return <DataStateView value={value} loading="tree" rootProps={attrs} />;

  const commitEdit = (item: TreeItem, title: string, hadFocus: boolean) => {
    setEnded((s) => new Set(s).add(item.key));
    const trimmed = title.trim();
    if (!trimmed || trimmed === item.title) void session.act(pointer + "/on_edit_cancel", null, item.raw);
    else {
      setOptimistic((m) => new Map(m).set(item.key, { title: trimmed, replaced: item.title }));
      void session.act(pointer + "/on_edit", trimmed, item.raw);
    }
    if (hadFocus) requestAnimationFrame(() => hostRef.current?.querySelector<HTMLElement>(`[data-tree-id="item:${CSS.escape(item.key)}"]`)?.focus());
  };
  const cancelEdit = (item: TreeItem, hadFocus: boolean) => {
    setEnded((s) => new Set(s).add(item.key));
    void session.act(pointer + "/on_edit_cancel", null, item.raw);
    if (!hadFocus) return;
    const back = beforeEdit.current;
    requestAnimationFrame(() => (back instanceof HTMLElement && back.isConnected ? back : hostRef.current?.querySelector<HTMLElement>(`[data-tree-id="item:${CSS.escape(item.key)}"]`))?.focus());
  };

  const setOpen = (id: string, open: boolean) => {
    setExpanded((s) => {
      const next = new Set(s);
      if (open) next.add(id);
      else next.delete(id);
      return next;
    });
    setUserFolded((s) => {
      const next = new Set(s);
      if (open) next.delete(id);
      else next.add(id);
      return next;
    });
  };

  const treeNodes = buildTreeNodes({ block, nodes, editable, ended, checks, expanded, hostRef, commitEdit, cancelEdit });
  const itemOfRow = (id: string) => itemOfNode(nodes, id);


  const empty =
    emptyText.status === "ready" && "empty_text" in block ? (
      <div className="qv-row qv-file-tree-row qv-tree-empty" data-drop-state={hover && hover.target === null ? (hover.valid ? "valid" : "invalid") : undefined}>
        <span className="qv-tree-empty-icon" aria-hidden="true" />
        {typeof emptyText.value === "string" ? emptyText.value : ""}
      </div>
    ) : (
      <NoItems />
    );

  return (
    <div {...attrs} ref={hostRef} className="qv-tree-block" onFocusCapture={(e) => !(e.target as Element).closest("input") && (beforeEdit.current = e.target as Element)} {...escape}>
      <TreeView
        drag={drag}
        emptyIsDropTarget={"empty_text" in block}
        nodes={treeNodes}
        expanded={expanded}
        label="항목"
        selectedId={selectedKey !== null ? "item:" + selectedKey : null}
        empty={empty}
        commentKey={(row) => (row.node.commentKey as string[] | undefined)?.length === 1 ? (row.node.commentKey as string[])[0] : row.node.commentKey}
        onExpandedChange={setOpen}
        onActivate={(row) => {
          const item = itemOfRow(row.id);
          // a fold by activation is the user's own, like one by the chevron or the keys: a later change of
          // the selection does not open the row again
          if (row.hasChildren && !(block.on_check !== undefined && item?.checked !== null && item?.checked !== undefined)) setOpen(row.id, !expanded.has(row.id));
          if (item && block.on_select !== undefined) void session.act(pointer + "/on_select", item.key, item.raw);
        }}
        onCheck={
          block.on_check !== undefined
            ? (row) => {
                const item = itemOfRow(row.id);
                if (!item || item.checked === null) return;
                const next = !(checks.get(item.key) ?? item.checked);
                setChecks((m) => new Map(m).set(item.key, next));
                void session.act(pointer + "/on_check", next, item.raw).finally(() =>
                  setChecks((m) => {
                    const copy = new Map(m);
                    copy.delete(item.key);
                    return copy;
                  }),
                );
              }
            : undefined
        }
        onContextMenu={(row, anchor, _x, _y, _c, event) => {
          const item = row ? itemOfRow(row.id) : null;
          if (row && item) menu.open(event, anchor, item.raw, item.key, "제목 복사", row.node.label);
        }}
      />
      {menu.dialog}
    </div>
  );
}

export const TREE_KIND: BlockKind<"tree"> = {
  type: "tree",
  component: TreeBlock,
  label: "트리",
  refuse: (block) => ("items" in block ? null : "지원하지 않는 tree 블록 구성"),
};
