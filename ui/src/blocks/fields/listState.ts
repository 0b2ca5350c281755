// What an input field's option list and date popup show: whether the list is open, the text that filters it,
// its active row, and whether the calendar is open. The field's key, pointer and text handlers only say what
// happened; the rules of where the active row goes live here.

export interface ListState {
  open: boolean;
  filter: string;
  active: number;
  calendar: boolean;
}

export type ListAction =
  /** the list opens on every option, `selected` (the bound option's row, or -1) active */
  | { type: "open"; selected: number }
  /** an arrow key: a closed list opens one row past the bound option (or at its first or last row), an open one moves through its `shown` rows and wraps */
  | { type: "arrow"; down: boolean; selected: number; total: number; shown: number }
  /** typed text filters the list and leaves no row active; the list opens when the field takes edits */
  | { type: "typed"; filter: string; writable: boolean }
  | { type: "hover"; index: number }
  | { type: "close" }
  /** the field turned read-only, disabled or hidden: list and calendar close */
  | { type: "close-all" }
  | { type: "calendar"; open: boolean | "toggle" };

export const CLOSED_LIST: ListState = { open: false, filter: "", active: -1, calendar: false };

export function listReducer(s: ListState, a: ListAction): ListState {
  switch (a.type) {
    case "open":
      return { ...s, open: true, filter: "", active: a.selected };
    case "arrow": {
      const step = a.down ? 1 : -1;
      if (!s.open) {
        const active = a.selected >= 0 ? Math.max(0, Math.min(a.total - 1, a.selected + step)) : a.down ? 0 : a.total - 1;
        return { ...s, open: true, filter: "", active };
      }
      const n = a.shown;
      if (n === 0) return s;
      return { ...s, active: s.active < 0 ? (a.down ? 0 : n - 1) : (s.active + step + n) % n };
    }
    case "typed":
      return { ...s, filter: a.filter, active: -1, open: a.writable ? true : s.open };
    case "hover":
      return s.active === a.index ? s : { ...s, active: a.index };
    case "close":
      return s.open ? { ...s, open: false } : s;
    case "close-all":
      return s.open || s.calendar ? { ...s, open: false, calendar: false } : s;
    case "calendar": {
      const calendar = a.open === "toggle" ? !s.calendar : a.open;
      return calendar === s.calendar ? s : { ...s, calendar };
    }
  }
}
