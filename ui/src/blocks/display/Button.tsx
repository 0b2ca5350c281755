// The button block: a labelled or icon-only button, or a card with a preview, that runs its actions with
// delayed progress, a copy confirmation, a failure state and an optional confirmation first.
import { Check, TriangleAlert } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { atPointer, useBinding, useRepeatScope, useWindowData } from "../../runtime/windowData";
import { isObject } from "../../runtime/types";
import { ErrorId, cx } from "../../widgets/Controls";
import { ConfirmDialog } from "../../widgets/Dialog";
import { Tooltip } from "../../widgets/Tooltip";
import { DataStateView } from "../views/DataState";
import { keyModifiers } from "../keyRouting";
import { valueText } from "../layout/Layout";
import { useBlockAttributes, useBlockRenderer, type KindProps, type RawBlock } from "../block";
import { useBusyRun } from "./busy";
import { NamedIcon } from "./namedIcon";
import { PreviewCardContext, type PreviewCard } from "../media/previewCard";
import type { BlockKind } from "../registry";

const VARIANTS = new Set(["default", "primary", "danger", "ghost", "chip", "row"]);
export const COPIED_MS = 1500;

/** Whether an action list is exactly one copy_text action. */
export function isSingleCopy(actions: unknown): boolean {
  const single = Array.isArray(actions) ? (actions.length === 1 ? actions[0] : null) : actions;
  return isObject(single) && single.copy_text !== undefined;
}

function ConfirmBody({ pointer, slot }: { pointer: string; slot: unknown }) {
  const v = useBinding(pointer, slot);
  return v.status === "ready" ? <>{valueText(v)}</> : <DataStateView value={v} compact />;
}

function ButtonBlock({ block, context, pointer }: KindProps<"button">) {
  const { renderBlock } = useBlockRenderer();
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const [previewTitle, setPreviewTitle] = useState<string | null>(null);
  const previewCard = useMemo<PreviewCard>(() => ({ setTitle: setPreviewTitle }), []);
  const scope = useRepeatScope();
  const label = useBinding(pointer + "/label", block.label);
  const description = useBinding(pointer + "/description", block.description);
  const icon = useBinding(pointer + "/icon", block.icon);
  const variantValue = useBinding(pointer + "/variant", block.variant);
  const prefix = useBinding(pointer + "/prefix", block.prefix);
  const pressed = useBinding(pointer + "/pressed", block.pressed);
  const disabled = useBinding(pointer + "/disabled", block.disabled);
  const { busy, progress, run } = useBusyRun();
  const [copied, setCopied] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const rootRef = useRef<HTMLSpanElement>(null);
  const refocus = useRef(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);

  const variant = variantValue.status === "ready" && typeof variantValue.value === "string" && VARIANTS.has(variantValue.value) ? variantValue.value : "default";
  const failure = [label, prefix].find((v) => v.status === "failed" && v.id);
  const isDisabled =
    (block.disabled !== undefined && (disabled.status !== "ready" || disabled.value === true)) || label.status === "loading" || failure !== undefined;
  useEffect(() => {
    if (refocus.current && !busy && !isDisabled) {
      refocus.current = false;
      buttonRef.current?.focus();
    }
  }, [busy, isDisabled]);

  const labelText = valueText(label);
  const prefixText = block.prefix !== undefined ? valueText(prefix) : "";
  const ariaLabel =
    failure && failure.status === "failed"
      ? `${labelText || failure.message}: ${failure.id}`
      : label.status === "loading"
        ? "불러오는 중"
        : prefixText
          ? `${prefixText}: ${labelText}`
          : labelText;
  const start = (modifiers: ReturnType<typeof keyModifiers>, fromDialog: boolean) => {
    const actionPointer = pointer + "/on_click";
    void run(() => session.act(actionPointer, null, undefined, modifiers, scope), session.hasActionFailure(actionPointer)).then((ok) => {
      if (ok && isSingleCopy(atPointer(session.definition, actionPointer))) setCopied(true);
      if (fromDialog) refocus.current = true;
    });
  };
  const modifiersRef = useRef(keyModifiers({ shiftKey: false, altKey: false, ctrlKey: false, metaKey: false }));
  const onClick = (e: MouseEvent<HTMLButtonElement>) => {
    if (busy || isDisabled || block.on_click === undefined) return;
    modifiersRef.current = keyModifiers(e);
    if (isObject(block.confirm)) setConfirming(true);
    else start(modifiersRef.current, false);
  };
  const iconName = failure ? null : icon.status === "ready" ? icon.value : null;
  const iconNode = failure ? (
    <TriangleAlert size={16} aria-hidden="true" />
  ) : copied ? (
    <Check size={16} aria-hidden="true" data-icon="check" />
  ) : block.icon_only === true && progress ? null : (
    <NamedIcon name={iconName} />
  );
  const progressNode = progress ? <span className="qv-button-progress" aria-hidden="true" /> : null;
  const copiedNode = copied ? (
    <span className="qv-visually-hidden" role="status">
      복사했습니다
    </span>
  ) : null;
  const descriptionText = block.description !== undefined ? valueText(description) : "";
  let tooltip: ReactNode = descriptionText || null;
  if (block.icon_only === true) {
    tooltip =
      descriptionText && descriptionText !== labelText ? (
        <>
          <span className="qv-tooltip-line">{labelText}</span>
          <span className="qv-tooltip-line">{descriptionText}</span>
        </>
      ) : (
        labelText
      );
  }
  const labelNode =
    block.icon_only === true ? null : label.status === "loading" ? (
      <span className="qv-data-button-label qv-data-skeleton" />
    ) : prefixText ? (
      <>
        <span className="qv-data-button-prefix">{prefixText}</span>
        <span className="qv-data-button-label is-emphasized qv-truncate-label">{labelText}</span>
      </>
    ) : (
      <span className="qv-data-button-label qv-truncate-label">{labelText}</span>
    );
  const common = {
    ref: buttonRef,
    type: "button" as const,
    "aria-label": ariaLabel,
    "aria-busy": busy || undefined,
    "aria-disabled": busy || undefined,
    "aria-pressed": block.pressed !== undefined && pressed.status === "ready" && typeof pressed.value === "boolean" ? pressed.value : undefined,
    disabled: isDisabled,
    onClick,
  };
  const confirm = isObject(block.confirm) ? block.confirm : null;
  const dialog =
    confirming && confirm && rootRef.current ? (
      <ConfirmDialog
        host={(rootRef.current.closest(".qv-data-window") as HTMLElement | null) ?? document.body}
        title={confirm.title}
        body={confirm.body !== undefined ? <ConfirmBody pointer={pointer + "/confirm/body"} slot={confirm.body} /> : undefined}
        ok={typeof confirm.ok === "string" ? confirm.ok : labelText}
        danger={variant === "danger"}
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false);
          start(modifiersRef.current, true);
        }}
      />
    ) : null;
  const rootClass = cx("qv-data-button", "is-" + variant, copied && "is-copied");
  let inner: ReactNode;
  if (isObject(block.preview)) {
    const isPressed = common["aria-pressed"] === true;
    inner = (
      <div className={cx("qv-data-button-card", isPressed && "is-selected", (progress || isDisabled) && "is-disabled")} title={previewTitle ?? undefined}>
        <div className="qv-data-button-card-content">
          <div className="qv-data-button-card-preview" inert aria-hidden="true">
            <PreviewCardContext.Provider value={previewCard}>{renderBlock(block.preview as RawBlock, context, pointer + "/preview")}</PreviewCardContext.Provider>
          </div>
          <div className="qv-data-button-card-label">
            {prefixText ? <>{prefixText}<wbr /></> : null}
            {label.status === "loading" ? <span className="qv-data-skeleton" /> : labelText}
            {failure && failure.status === "failed" ? (
              <span className="qv-data-button-card-failure">
                <ErrorId id={failure.id!} />
              </span>
            ) : null}
            {progressNode}
          </div>
        </div>
        <button {...common} className="qv-data-button-card-action" />
      </div>
    );
  } else if (block.icon_only === true) {
    inner = (
      <Tooltip content={tooltip}>
        <button {...common} className={cx("qv-icon-button", common["aria-pressed"] && "is-selected")}>
          {iconNode}
          {progressNode}
        </button>
      </Tooltip>
    );
  } else {
    const button = (
      <button {...common} className={cx("qv-button", variant === "primary" ? "qv-button-emphasis" : "qv-button-default", common["aria-pressed"] && "is-selected")}>
        {iconNode}
        {labelNode}
        {progressNode}
      </button>
    );
    inner = tooltip ? <Tooltip content={tooltip}>{button}</Tooltip> : button;
  }
  if (failure && failure.status === "failed") {
    inner = (
      <span className="qv-data-button-failure-item" role="alert" title={failure.message}>
        {inner}
        <span className="qv-data-state-compact">
          <ErrorId id={failure.id!} />
        </span>
      </span>
    );
  }
  return (
    <span {...attrs} ref={rootRef} className={cx(rootClass, isObject(block.preview) && "has-preview")}>
      {inner}
      {copiedNode}
      {dialog}
    </span>
  );
}

export const BUTTON_KIND: BlockKind<"button"> = { type: "button", component: ButtonBlock, label: "단추", children: [{ field: "preview" }], controlLike: true, actionLike: true, compactInRow: true, inButtonRow: "leads" };
