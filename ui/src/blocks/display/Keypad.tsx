// The keypad block: a grid of buttons whose presses run one after another, also reachable by their keys.
import { useEffect, useRef } from "react";
import { isObject } from "../../runtime/types";
import { useBinding, useWindowData } from "../../runtime/windowData";
import { Button, cx } from "../../widgets/Controls";
import { DataStateView } from "../views/DataState";
import { NoItems } from "../views/DataView";
import { registerButtonKeys } from "../keyRouting";
import { useBlockAttributes, type KindProps } from "../block";
import { NamedIcon } from "./namedIcon";
import type { BlockKind } from "../registry";

export interface KeypadButton {
  key: string;
  label: string;
  variant: string;
  disabled: boolean;
  span: number;
  icon?: string;
  sublabel?: string;
  shortcut?: string;
  raw: Record<string, unknown>;
}

/** The buttons of a keypad: objects with a non-empty text key and a text label; others are left out. */
export function keypadButtons(value: unknown): KeypadButton[] {
  const out: KeypadButton[] = [];
  for (const b of Array.isArray(value) ? value : []) {
    if (!isObject(b) || typeof b.key !== "string" || b.key === "" || typeof b.label !== "string") continue;
    out.push({
      key: b.key,
      label: b.label,
      variant: typeof b.variant === "string" ? b.variant : "default",
      disabled: b.disabled === true,
      span: typeof b.span === "number" && b.span >= 1 ? Math.floor(b.span) : 1,
      icon: typeof b.icon === "string" ? b.icon : undefined,
      sublabel: typeof b.sublabel === "string" ? b.sublabel : undefined,
      shortcut: typeof b.shortcut === "string" ? b.shortcut : undefined,
      raw: b,
    });
  }
  return out;
}

function KeypadBlock({ block, pointer }: KindProps<"button_grid">) {
  const attrs = useBlockAttributes();
  const session = useWindowData();
  const buttons = useBinding(pointer + "/buttons", block.buttons);
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const rootRef = useRef<HTMLDivElement>(null);
  const pointerFocus = useRef(false);
  const list = buttons.status === "ready" ? keypadButtons(buttons.value) : [];
  const listRef = useRef(list);
  listRef.current = list;
  // presses run one after another, each after the previous press's action finished
  const press = (b: KeypadButton) => {
    if (b.disabled) return;
    chain.current = chain.current.then(() => session.act(pointer + "/on_press", b.key, b.raw));
  };
  const pressRef = useRef(press);
  pressRef.current = press;
  const hasButtons = list.length > 0;
  useEffect(() => {
    const root = rootRef.current;
    if (!root || !hasButtons) return;
    return registerButtonKeys(
      { store: session.store, windowId: session.windowId },
      root,
      () => listRef.current,
      (i) => pressRef.current(listRef.current[i]),
      () => pointerFocus.current,
      () => void (pointerFocus.current = false),
    );
  }, [session, hasButtons]);
  if (buttons.status !== "ready") {
    return (
      <div {...attrs} className="qv-keypad">
        <DataStateView value={buttons} />
      </div>
    );
  }
  if (!hasButtons) {
    return (
      <div {...attrs} className="qv-keypad">
        <NoItems />
      </div>
    );
  }
  const columns = block.columns >= 1 ? Math.floor(block.columns) : 3;
  return (
    <div
      {...attrs}
      ref={rootRef}
      className="qv-keypad"
      style={{ display: "grid", gridTemplateColumns: `repeat(${columns}, 1fr)`, gap: "var(--qv-space-2, 8px)", ["--qv-keypad-columns" as string]: columns }}
      onPointerDown={() => void (pointerFocus.current = true)}
    >
      {list.map((b) => (
        <span
          key={b.key}
          className={cx("qv-keypad-cell", "is-" + b.variant)}
          data-key={b.key}
          data-shortcut={b.shortcut}
          style={{ gridColumn: `span ${b.span}`, ["--qv-keypad-span" as string]: b.span }}
        >
          <Button variant={b.variant === "primary" ? "emphasis" : "default"} disabled={b.disabled} onClick={() => press(b)}>
            <NamedIcon name={b.icon} />
            {b.label}
            {b.sublabel ? <span className="qv-keypad-sublabel">{b.sublabel}</span> : null}
          </Button>
        </span>
      ))}
    </div>
  );
}

export const BUTTON_GRID_KIND: BlockKind<"button_grid"> = { type: "button_grid", component: KeypadBlock, label: "단추 모음" };
