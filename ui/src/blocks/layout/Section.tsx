// The section block: a titled, collapsible group with actions, a context menu, renaming and moving among its
// repeat siblings.
import { ChevronDown, ChevronRight } from "lucide-react";
import { useEffect, useRef, useState, type DragEvent, type MouseEvent } from "react";
import { isObject } from "../../runtime/types";
import { useBinding, useDormant, useRepeatScope, useWindowData } from "../../runtime/windowData";
import { ErrorId } from "../../widgets/Controls";
import { InlineTextInput } from "../../widgets/Inputs";
import { useBlockAttributes, useBlockContext, useBlockRenderer, type KindProps, type RawBlock } from "../block";
import { useItemMenu } from "./itemMenu";
import { valueText } from "./Layout";
import type { BlockKind } from "../registry";

interface SectionDrag {
  windowId: string;
  key: string;
  index: number;
  locator: string;
  parent: unknown;
  /** The section the drag started from: the drag ends with it. */
  owner?: object;
}

let sectionDrag: SectionDrag | null = null;
const DRAG_TYPE = "application/x-quorvellanta-section";

/** Whether dropping the dragged section at a target changes anything. */
export function dropAllowed(drag: SectionDrag, target: SectionDrag, position: "before" | "after", windowId: string): boolean {
  if (drag.windowId !== windowId || drag.key === target.key) return false;
  if (drag.locator !== target.locator || drag.parent !== target.parent) return true;
  if (position === "after" && target.index === drag.index - 1) return false;
  if (position === "before" && target.index === drag.index + 1) return false;
  return true;
}

const UNTOUCHABLE = ".qv-data-section-actions, input, textarea, [contenteditable='true']";

function SectionBlock({ block, context, pointer }: KindProps<"section">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const scope = useRepeatScope();
  const blockCtx = useBlockContext();
  const title = useBinding(pointer + "/title", block.title);
  const meta = useBinding(pointer + "/meta", block.meta);
  const editing = useBinding(pointer + "/editing", block.editing);
  const collapsible = block.collapsible === true;
  const [collapsed, setCollapsed] = useState(collapsible && block.collapsed === true);
  useDormant(pointer + "/child", collapsed);
  const [done, setDone] = useState(false);
  const [shownTitle, setShownTitle] = useState<string | null>(null);
  const [dropAt, setDropAt] = useState<"before" | "after" | null>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const owner = useRef({});
  useEffect(() => {
    const self = owner.current;
    return () => {
      if (sectionDrag?.owner === self) sectionDrag = null;
    };
  }, []);
  const toggleRef = useRef<HTMLButtonElement>(null);
  const titleText = valueText(title);
  const editOn = editing.status === "ready" && editing.value === true;
  useEffect(() => {
    if (editOn) setDone(false);
  }, [editOn]);
  // a new title from the app drops the one shown while it was being saved
  const [seenTitle, setSeenTitle] = useState(titleText);
  if (seenTitle !== titleText) {
    setSeenTitle(titleText);
    setShownTitle(null);
  }
  const inEdit = block.on_edit !== undefined && editOn && !done;
  const wasEditing = useRef(false);
  useEffect(() => {
    if (wasEditing.current && !inEdit && (document.activeElement === document.body || !document.activeElement)) toggleRef.current?.focus();
    wasEditing.current = inEdit;
  }, [inEdit]);
  const menu = useItemMenu(block.menu, pointer, true);
  const key = scope?.key !== undefined ? String(scope.key) : pointer;
  const shown = shownTitle ?? titleText;
  const titleAndMeta = (
    <>
      <span className="qv-data-section-title">{shown}</span>
      {block.meta !== undefined && meta.status === "ready" && meta.value !== null ? <span className="qv-data-section-meta">{valueText(meta)}</span> : null}
    </>
  );
  const heading = <span className="qv-data-section-heading">{titleAndMeta}</span>;
  const actions = Array.isArray(block.actions) ? block.actions : [];
  const commit = (text: string) => {
    const t = text.trim();
    setDone(true);
    if (t === "" || t === titleText) void session.act(pointer + "/on_edit_cancel", null, undefined, undefined, scope);
    else {
      setShownTitle(t);
      void session.act(pointer + "/on_edit", t, undefined, undefined, scope);
    }
  };
  const onContextMenu = (e: MouseEvent) => {
    if (!Array.isArray(block.menu) || !block.menu.length) return;
    if ((e.target as Element).closest(UNTOUCHABLE)) return;
    menu.open(e, toggleRef.current ?? headerRef.current!, scope?.item, key, "제목 복사", shown);
  };
  const movable = block.on_move !== undefined && !inEdit && scope !== null && blockCtx !== null;
  const me = (): SectionDrag => ({ windowId: blockCtx!.windowId, key, index: scope!.index, locator: pointer, parent: scope!.parentScope?.instance });
  const drag = movable
    ? {
        draggable: true,
        onDragStart: (e: DragEvent) => {
          if ((e.target as Element).closest(UNTOUCHABLE)) return e.preventDefault();
          sectionDrag = { ...me(), owner: owner.current };
          e.dataTransfer.setData(DRAG_TYPE, JSON.stringify({ window: blockCtx!.windowId, key }));
          e.dataTransfer.effectAllowed = "move";
        },
        onDragOver: (e: DragEvent) => {
          if (!sectionDrag) return;
          const r = e.currentTarget.getBoundingClientRect();
          const pos = e.clientY < r.top + r.height / 2 ? "before" : "after";
          if (!dropAllowed(sectionDrag, me(), pos, blockCtx!.windowId)) return setDropAt(null);
          e.preventDefault();
          setDropAt(pos);
        },
        onDragLeave: (e: DragEvent) => {
          if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDropAt(null);
        },
        onDrop: (e: DragEvent) => {
          const d = sectionDrag;
          const pos = dropAt;
          setDropAt(null);
          if (!d || !pos) return;
          e.preventDefault();
          void session.act(pointer + "/on_move", { key: d.key, target: key, position: pos }, undefined, undefined, scope);
        },
        onDragEnd: () => {
          sectionDrag = null;
          setDropAt(null);
        },
      }
    : {};
  const toggleButton = (content: React.ReactNode) => (
    <button
      ref={toggleRef}
      type="button"
      className="qv-data-section-toggle"
      aria-expanded={!collapsed}
      aria-label={block.title === undefined || titleText === "" ? (collapsed ? "펼치기" : "접기") : undefined}
      data-focus-return=".qv-data-section-toggle"
      onClick={() => setCollapsed((c) => !c)}
    >
      {collapsed ? <ChevronRight size={16} aria-hidden="true" /> : <ChevronDown size={16} aria-hidden="true" />}
      {content}
    </button>
  );
  return (
    <section {...attrs} className="qv-data-section" data-drop-position={dropAt ?? undefined}>
      <div ref={headerRef} className="qv-data-section-header" onContextMenu={onContextMenu} {...drag}>
        {inEdit ? (
          <>
            {collapsible ? toggleButton(null) : null}
            <InlineTextInput aria-label="구역 이름" value={titleText} onCommit={commit} onCancel={() => (setDone(true), void session.act(pointer + "/on_edit_cancel", null, undefined, undefined, scope))} />
          </>
        ) : collapsible ? (
          toggleButton(heading)
        ) : actions.length ? (
          heading
        ) : (
          titleAndMeta
        )}
        {actions.length ? (
          <div className="qv-data-section-actions" onClickCapture={() => collapsed && setCollapsed(false)}>
            {actions.map((a, i) =>
              isObject(a) ? (
                <div key={i} className="qv-data-section-action">
                  {renderBlock(a as RawBlock, context, pointer + "/actions/" + i)}
                </div>
              ) : null,
            )}
          </div>
        ) : null}
      </div>
      {title.status === "failed" && title.id ? (
        <div className="qv-inline-error" role="alert">
          {title.message} <ErrorId id={title.id} />
        </div>
      ) : null}
      {!collapsed && isObject(block.child) ? <div className="qv-data-section-child">{renderBlock(block.child as RawBlock, context, pointer + "/child")}</div> : null}
      {menu.dialog}
    </section>
  );
}

export const SECTION_KIND: BlockKind<"section"> = { type: "section", component: SectionBlock, label: "구역", children: [{ field: "actions", list: true }, { field: "child" }] };
