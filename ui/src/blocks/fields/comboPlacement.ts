// Where the option list of a field goes: under the field (or above it when there is more room there), inside
// the field's window, with the active option's description beside the list, or below it ("far") when the
// window has no room beside.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface ComboTokens {
  /** Inset from the window's edges. */
  inset: number;
  /** Gap between the field and the list. */
  offset: number;
  /** The pane minimum: the list's least width and the description's measure. */
  pane: number;
  line: number;
  /** Vertical padding of the list (above and below its rows). */
  padding: number;
}

export interface ComboPlacementInput {
  field: Box;
  window: Box;
  viewport: { width: number; height: number };
  tokens: ComboTokens;
  rowHeight: number;
  /** Rows in the list (0 shows "일치 없음", one row high). */
  rows: number;
  loading: boolean;
  /** Whether any option has a description. */
  described: boolean;
  /** The height of the highest description at the list's width (each at most one pane), for the far mode. */
  descriptionHeight: (width: number) => number;
  /** The direction chosen before, kept while the field, the bounds and the width stay where they were. */
  held?: { key: string; above: boolean } | null;
}

export interface ComboPlacement {
  left: number;
  width: number;
  top?: number;
  bottom?: number;
  maxHeight: number;
  far: boolean;
  above: boolean;
  listLimit: number;
  descriptionLimit: number;
  /** What `held` needs to keep this direction. */
  key: string;
}

export function placeCombobox(p: ComboPlacementInput): ComboPlacement {
  const { inset: R, offset: L, pane: P, line: W, padding } = p.tokens;
  const vw = p.viewport.width, vh = p.viewport.height;
  const leftBound = Math.max(0, p.window.left), rightBound = Math.min(vw, p.window.right);
  const fieldWidth = p.field.right - p.field.left;
  const width = Math.min(Math.max(fieldWidth, P), Math.max(rightBound - leftBound - 2 * R, 0));
  let left = p.field.left;
  if (left + width > rightBound - R) left = p.field.right - width;
  left = Math.min(Math.max(left, leftBound + R), Math.max(rightBound - R - width, leftBound + R));
  const far = left + width + W + 2 * P > rightBound - R;

  const shownRows = p.loading ? 3 : Math.max(1, p.rows);
  const listHeight = Math.min(2 * P, shownRows * p.rowHeight + 2 * padding);
  const descriptionHeight = far && p.described ? Math.min(P, p.descriptionHeight(width)) : 0;
  const least = Math.min(3, shownRows) * p.rowHeight + 2 * padding + descriptionHeight;

  let top = Math.max(0, p.window.top) + R, bottom = Math.min(vh, p.window.bottom) - R;
  const room = () => ({ below: bottom - (p.field.bottom + L), above: p.field.top - L - top });
  let r = room();
  if (r.below < least && r.above < least) {
    top = R;
    bottom = vh - R;
    r = room();
  }
  const key = JSON.stringify([p.field.left, p.field.top, p.field.bottom, top, bottom, width]);
  const above = p.held && p.held.key === key ? p.held.above : r.below < listHeight + descriptionHeight && r.above > r.below;
  const placed: ComboPlacement = {
    left,
    width,
    maxHeight: Math.max(0, above ? r.above : r.below),
    far,
    above,
    listLimit: listHeight,
    descriptionLimit: far ? descriptionHeight : 2 * P,
    key,
  };
  if (above) placed.bottom = vh - (p.field.top - L);
  else placed.top = Math.max(p.field.bottom + L, top);
  return placed;
}

/** Whether the field is scrolled out of sight inside a clipping ancestor within its window element. */
export function scrolledAway(field: Element, windowElement: Element | null): boolean {
  const r = field.getBoundingClientRect();
  for (let e = field.parentElement; e && e !== windowElement; e = e.parentElement) {
    const style = getComputedStyle(e);
    if (style.overflowX === "visible" && style.overflowY === "visible") continue;
    const c = e.getBoundingClientRect();
    if (c.width === 0 && c.height === 0) continue;
    if (r.bottom <= c.top || r.top >= c.bottom || r.right <= c.left || r.left >= c.right) return true;
  }
  return false;
}
