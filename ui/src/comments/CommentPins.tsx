// The numbered pins over the content: one button per comment, a cluster button for pins that stand close,
// and the preview of the pin of the comment being written.
import { cx } from "../widgets/Controls";
import { groupPins, spacing } from "./layerDom";
import type { LayerAction } from "./layerState";
import { DRAFT_PIN, type Pin } from "./pinLayout";

export function CommentPins({ pins, host, dispatch }: { pins: Pin[]; host: HTMLElement; dispatch: (action: LayerAction) => void }) {
  const draft = pins.find((pin) => pin.id === DRAFT_PIN);
  const placed = pins.filter((pin) => pin.id !== DRAFT_PIN);
  const groups = groupPins(placed, spacing(host, "--qv-space-5") || 24, spacing(host, "--qv-space-1") || 4);
  return (
    <>
      {draft ? <span className="qv-comment-pin is-draft is-preview" role="img" aria-label="초안 커멘트 자리" style={{ transform: `translate(${draft.x}px, ${draft.y}px)` }} /> : null}
      {groups.map((group) => (group.length === 1 ? <PinButton key={group[0].id} pin={group[0]} dispatch={dispatch} /> : <PinCluster key={group.map((g) => g.id).join(",")} group={group} dispatch={dispatch} />))}
    </>
  );
}

function PinButton({ pin, dispatch }: { pin: Pin; dispatch: (action: LayerAction) => void }) {
  return (
    <button
      type="button"
      className={cx("qv-comment-pin", pin.sent ? "is-sent" : "is-draft")}
      aria-label={"커멘트 " + pin.number}
      data-qv-pin={pin.id}
      style={{ transform: `translate(${pin.x}px, ${pin.y}px)` }}
      onPointerEnter={() => dispatch({ type: "pin_enter", id: pin.id })}
      onPointerLeave={() => dispatch({ type: "pin_leave", id: pin.id })}
      onClick={() => dispatch({ type: "open_pin", id: pin.id })}
    >
      {pin.number}
      {pin.unread ? <span className="qv-comment-pin-dot" /> : null}
      {pin.moved ? <span className="qv-comment-pin-dot is-moved" /> : null}
    </button>
  );
}

function PinCluster({ group, dispatch }: { group: Pin[]; dispatch: (action: LayerAction) => void }) {
  return (
    <span className="qv-comment-pin-cluster" style={{ transform: `translate(${group[0].x}px, ${group[0].y}px)` }}>
      <span className="qv-comment-pin-stack" aria-hidden="true" />
      <button
        type="button"
        className={cx("qv-comment-pin is-cluster", group.some((g) => g.sent) ? "is-sent" : "is-draft")}
        aria-label={"커멘트 " + group.length + "개"}
        data-qv-pin={group[0].id}
        onClick={() => dispatch({ type: "open_cluster", ids: group.map((g) => g.id) })}
      >
        {group.length}
        {group.some((g) => g.unread) ? <span className="qv-comment-pin-dot" /> : null}
      </button>
    </span>
  );
}
