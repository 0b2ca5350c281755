// What the comment layer has open, as one record: the target being written about, the open card, the
// cluster list, the rail, and what the pointer is over. They change together (a pick closes the card and
// the rail, a pin opens its card and ends the writing), so one reducer holds the rules.
import type { PickedTarget } from "./anchors";

export interface LayerState {
  /** The place a comment is being written about, with the composer open. */
  target: PickedTarget | null;
  /** The comment whose card is open. */
  active: string | null;
  /** The comments of a cluster pin whose list is open. */
  cluster: string[] | null;
  railOpen: boolean;
  /** The content element under the pointer or the focus. */
  hover: Element | null;
  /** The pin under the pointer. */
  hoveredPin: string | null;
}

export type LayerAction =
  | { type: "pick"; target: PickedTarget }
  | { type: "close_composer" }
  | { type: "open_pin"; id: string }
  | { type: "open_cluster"; ids: string[] }
  | { type: "set_active"; id: string | null }
  | { type: "close_card" }
  /** A press elsewhere in the window while a card or a cluster list is open. */
  | { type: "dismiss" }
  | { type: "toggle_rail" }
  /** Escape, below the composer's own handling: the innermost open thing closes. */
  | { type: "escape" }
  | { type: "mode_off" }
  | { type: "hover"; element: Element | null }
  | { type: "pin_enter"; id: string }
  | { type: "pin_leave"; id: string };

export const CLOSED_LAYER: LayerState = { target: null, active: null, cluster: null, railOpen: false, hover: null, hoveredPin: null };

/** What Escape closes next: the composer, then the card, the cluster list, the rail, and last comment mode. */
export function escapeStep(s: LayerState): "composer" | "card" | "cluster" | "rail" | "mode" {
  if (s.target) return "composer";
  if (s.active) return "card";
  if (s.cluster) return "cluster";
  if (s.railOpen) return "rail";
  return "mode";
}

/** Whether a card or a cluster list stands open over the content, with nothing being written and no rail. */
export function cardStandsOpen(s: LayerState): boolean {
  return !s.railOpen && !s.target && (!!s.active || !!s.cluster);
}

export function layerReducer(s: LayerState, a: LayerAction): LayerState {
  switch (a.type) {
    case "pick":
      return { ...s, target: a.target, active: null, cluster: null, railOpen: false };
    case "close_composer":
      return s.target ? { ...s, target: null } : s;
    case "open_pin":
      return { ...s, target: null, cluster: null, active: a.id };
    case "open_cluster":
      return { ...s, target: null, active: null, cluster: a.ids };
    case "set_active":
      return s.active === a.id ? s : { ...s, active: a.id };
    case "close_card":
      return s.active ? { ...s, active: null } : s;
    case "dismiss":
      return s.active || s.cluster ? { ...s, active: null, cluster: null } : s;
    case "toggle_rail":
      return { ...s, railOpen: !s.railOpen };
    case "escape":
      switch (escapeStep(s)) {
        case "composer":
          return { ...s, target: null };
        case "card":
          return { ...s, active: null };
        case "cluster":
          return { ...s, cluster: null };
        case "rail":
          return { ...s, railOpen: false };
        case "mode":
          return s;
      }
      return s;
    case "mode_off":
      return s.target || s.active || s.cluster || s.railOpen || s.hover || s.hoveredPin ? CLOSED_LAYER : s;
    case "hover":
      return s.hover === a.element ? s : { ...s, hover: a.element };
    case "pin_enter":
      return s.hoveredPin === a.id ? s : { ...s, hoveredPin: a.id };
    case "pin_leave":
      return s.hoveredPin === a.id ? { ...s, hoveredPin: null } : s;
  }
}
