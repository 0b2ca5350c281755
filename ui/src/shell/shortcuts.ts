// The shell's keyboard shortcuts (physical key codes).

export type ShortcutAction =
  | "previousDesktop" | "nextDesktop" | "previousWorkspace" | "nextWorkspace" | "previousWindow" | "nextWindow"
  | "toggleMaximize" | "minimize" | "restoreAll" | "minimizeAll";

export interface KeyState {
  code: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
}

export function shellShortcutOf(k: KeyState): ShortcutAction | null {
  if (k.meta || !k.ctrl) return null;
  if (!k.alt) {
    if (k.shift) return null;
    if (k.code === "PageUp") return "previousWorkspace";
    if (k.code === "PageDown") return "nextWorkspace";
    return null;
  }
  switch (k.code) {
    case "Tab":
      return k.shift ? "previousWindow" : "nextWindow";
    case "ArrowUp":
      return k.shift ? "restoreAll" : "toggleMaximize";
    case "ArrowDown":
      return k.shift ? "minimizeAll" : "minimize";
    case "ArrowLeft":
      return k.shift ? null : "previousDesktop";
    case "ArrowRight":
      return k.shift ? null : "nextDesktop";
    case "PageUp":
      return k.shift ? null : "previousWindow";
    case "PageDown":
      return k.shift ? null : "nextWindow";
    default:
      return null;
  }
}

/** One step from `current` in `list`, wrapping around; null with fewer than two entries. */
export function stepIn<T>(list: readonly T[], current: T | undefined, step: 1 | -1, same: (a: T, b: T) => boolean = Object.is): T | null {
  if (list.length < 2) return null;
  const i = current === undefined ? -1 : list.findIndex((x) => same(x, current));
  const from = i < 0 ? (step > 0 ? -1 : 0) : i;
  return list[(from + step + list.length) % list.length];
}
