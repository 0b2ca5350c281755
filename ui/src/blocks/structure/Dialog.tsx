// The dialog block: its child in a dialog while a value holds, with close and cancel actions.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { isObject } from "../../runtime/types";
import { useBinding, useDormant, useRepeatScope, useWindowData } from "../../runtime/windowData";
import { cx } from "../../widgets/Controls";
import { ConfirmDialog } from "../../widgets/Dialog";
import { useBusyRun } from "../display/busy";
import { holdsPicker } from "../layout/predicates";
import { useBlockAttributes, useBlockRenderer, type KindProps, type RawBlock } from "../block";
import { ConfirmRequestContext } from "../confirmRequest";
import type { BlockKind } from "../registry";
import { boundText, MessageError } from "./boundText";

function DialogBlock({ block, context, pointer }: KindProps<"dialog">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const scope = useRepeatScope();
  const open = useBinding(pointer + "/open", block.open);
  const title = useBinding(pointer + "/title", block.title);
  const closeLabel = useBinding(pointer + "/close_label", block.close_label ?? null);
  const cancelLabel = useBinding(pointer + "/cancel_label", block.cancel_label ?? null);
  const confirmDisabled = useBinding(pointer + "/confirm_disabled", block.confirm_disabled ?? false);
  const ownerRef = useRef<HTMLSpanElement>(null);
  const [host, setHost] = useState<HTMLElement | null>(null);
  const { busy, progress, run, cancel } = useBusyRun();
  const isOpen = open.status === "ready" && open.value === true;
  const noticeSlot = useRef<HTMLDivElement>(null);
  useDormant(pointer + "/child", !isOpen);
  // while open, the window's notices show in the dialog
  useLayoutEffect(() => {
    const slot = host ? noticeSlot.current : null;
    if (!slot) return;
    session.setNoticeSlot(slot);
    return () => {
      if (session.getNoticeSlot() === slot) session.setNoticeSlot(null);
    };
  }, [host, session]);
  useLayoutEffect(() => {
    setHost(isOpen ? ((ownerRef.current?.closest(".qv-data-window") as HTMLElement | null) ?? null) : null);
    if (!isOpen) cancel();
  }, [isOpen, cancel]);
  const hasConfirm = block.on_confirm !== undefined;
  const disabled = confirmDisabled.status === "ready" && confirmDisabled.value === true;
  const confirm = () => {
    if (busy || disabled) return;
    const p = pointer + "/on_confirm";
    void run(() => session.act(p, null, undefined, undefined, scope), session.hasActionFailure(p));
  };
  const close = () => void session.act(pointer + "/on_close", null, undefined, undefined, scope);
  // a confirm request from the child (Enter in a field) confirms as the main button would, as things stand
  // when it arrives (the field's text is in by then)
  const latestConfirm = useRef<() => void>(() => undefined);
  latestConfirm.current = () => {
    if (isOpen) confirm();
  };
  const requestConfirm = useCallback(() => latestConfirm.current(), []);
  const child = isObject(block.child) ? renderBlock(block.child as RawBlock, context, pointer + "/child") : null;
  const body = (
    <>
      {hasConfirm ? <ConfirmRequestContext.Provider value={requestConfirm}>{child}</ConfirmRequestContext.Provider> : child}
      <MessageError v={title} />
      <MessageError v={closeLabel} />
      <MessageError v={cancelLabel} />
    </>
  );
  return (
    <span ref={ownerRef} className="qv-dialog-owner" style={{ display: "contents" }}>
      {host ? (
        <ConfirmDialog
          host={host}
          rootProps={attrs}
          ownerAnchor={ownerRef.current}
          noticeSlotRef={noticeSlot}
          title={boundText(title, "")}
          body={body}
          ok={boundText(closeLabel, "닫기")}
          showCancel={hasConfirm}
          cancelLabel={boundText(cancelLabel, "취소")}
          danger={block.danger === true}
          busy={progress}
          confirmDisabled={hasConfirm && disabled}
          overlayClassName={cx("qv-data-dialog", holdsPicker(block.child) && "is-picker")}
          onCancel={close}
          onConfirm={hasConfirm ? confirm : close}
        />
      ) : null}
    </span>
  );
}

export const DIALOG_KIND: BlockKind<"dialog"> = { type: "dialog", component: DialogBlock, label: "대화상자", children: [{ field: "child" }] };
