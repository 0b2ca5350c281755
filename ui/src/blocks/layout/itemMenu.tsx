// The context menu of a block's menu or item_menu entries: entries run at once or after a confirmation,
// a copy entry, and the repair of focus after an entry ran.
import { useState, type ReactNode } from "react";
import { focusIsIdle } from "../../runtime/focus";
import { isObject } from "../../runtime/types";
import { RepeatScopeProvider, useBinding, useRepeatScope, useWindowData, type RepeatScope } from "../../runtime/windowData";
import { ConfirmDialog } from "../../widgets/Dialog";
import { copyText, openContextMenu, type MenuEntry } from "../../widgets/Menu";
import { DataStateView } from "../views/DataState";
import { valueText } from "./Layout";

interface Entry {
  label: string;
  danger: boolean;
  confirm?: { title: string; body?: unknown; ok?: string };
}

function readEntries(raw: unknown): Entry[] {
  return (Array.isArray(raw) ? raw : []).filter(isObject).map((e) => ({
    label: typeof e.label === "string" ? e.label : "",
    danger: e.danger === true,
    confirm: isObject(e.confirm) ? { title: typeof e.confirm.title === "string" ? e.confirm.title : "", body: e.confirm.body, ok: typeof e.confirm.ok === "string" ? e.confirm.ok : undefined } : undefined,
  }));
}

/** Copy first (with a separator after it) when the first entry is dangerous, else last. */
export function arrangeMenu(entries: MenuEntry[], copy: MenuEntry, firstDanger: boolean): MenuEntry[] {
  const sep: MenuEntry = { id: "item-menu-separator", type: "separator" };
  if (!entries.length) return [copy];
  return firstDanger ? [copy, sep, ...entries] : [...entries, sep, copy];
}

/** Puts the focus back near where an entry ran once its action settled. */
export function restoreItemFocus(done: Promise<unknown>, target: { anchor: Element; container?: Element | null; index?: number; tree?: boolean }) {
  const repair = () => {
    if (!focusIsIdle(document.activeElement)) return;
    if (target.anchor.isConnected && target.anchor instanceof HTMLElement) return target.anchor.focus();
    const c = target.container;
    if (!c || target.index === undefined) return;
    const sel = (i: number) => (target.tree ? `[role=treeitem][data-index="${i}"]` : `[data-focus-index="${i}"]`);
    (c.querySelector<HTMLElement>(sel(target.index)) ?? c.querySelector<HTMLElement>(sel(target.index - 1)))?.focus();
  };
  void done.finally(() => {
    requestAnimationFrame(repair);
    const c = target.container;
    if (!c) return;
    const mo = new MutationObserver(() => {
      if (!target.anchor.isConnected) repair();
    });
    mo.observe(c, { childList: true, subtree: true });
    setTimeout(() => mo.disconnect(), 3000);
  });
}

function ConfirmBody({ pointer, slot }: { pointer: string; slot: unknown }) {
  const v = useBinding(pointer, slot);
  if (v.status !== "ready") return <DataStateView value={v} compact />;
  return <>{valueText(v)}</>;
}

export function useItemMenu(entriesRaw: unknown, pointer: string, isBlockMenu: boolean) {
  const session = useWindowData();
  const scope = useRepeatScope();
  const segment = isBlockMenu ? "menu" : "item_menu";
  const entries = readEntries(entriesRaw);
  const [dialog, setDialog] = useState<ReactNode>(null);

  const open = (event: React.MouseEvent | null, anchor: HTMLElement, item: unknown, key: unknown, copyLabel: string, copyTextValue: string) => {
    anchor.focus({ preventScroll: true });
    const itemScope: RepeatScope | null = isBlockMenu ? scope : { item, parent_item: scope?.item, key: key as string, index: 0, instance: scope?.instance ?? pointer };
    const run = (i: number) => {
      const done = session.act(`${pointer}/${segment}/${i}/on_select`, isBlockMenu ? null : key, isBlockMenu ? undefined : item, undefined, itemScope);
      restoreItemFocus(done, { anchor });
      return done;
    };
    const list: MenuEntry[] = isBlockMenu || item !== undefined
      ? entries.map((e, i) => ({
          id: "entry-" + i,
          label: e.label,
          danger: e.danger,
          onSelect: () => {
            if (!e.confirm) return void run(i);
            const host = (anchor.closest(".qv-data-window") as HTMLElement | null) ?? document.body;
            let ran = false;
            const close = () => {
              setDialog(null);
              if (!ran) anchor.focus();
            };
            const body = e.confirm.body !== undefined ? <ConfirmBody pointer={`${pointer}/${segment}/${i}/confirm/body`} slot={e.confirm.body} /> : undefined;
            setDialog(
              <RepeatScopeProvider scope={itemScope ?? { item: null, index: 0, instance: pointer }}>
                <ConfirmDialog
                  host={host}
                  title={e.confirm.title}
                  body={body}
                  ok={e.confirm.ok ?? e.label}
                  danger={e.danger}
                  onCancel={close}
                  onConfirm={() => {
                    ran = true;
                    void run(i);
                    setDialog(null);
                  }}
                />
              </RepeatScopeProvider>,
            );
          },
        }))
      : [];
    const copy: MenuEntry = { id: "copy", label: copyLabel, onSelect: () => void copyText(copyTextValue, copyLabel, (e) => session.setNotice(e)) };
    const menu = arrangeMenu(list, copy, entries[0]?.danger === true && list.length > 0);
    if (event) openContextMenu(event, menu, { anchor, includeText: false });
    else {
      const r = anchor.getBoundingClientRect();
      openContextMenu({ preventDefault() {}, target: anchor, detail: -1 }, menu, { anchor, includeText: false, keyboard: true, anchorPoint: { x: r.left, y: r.bottom } });
    }
  };
  return { open, dialog };
}
