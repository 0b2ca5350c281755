// Texts of a structural block's bound labels: the value when ready, else a fallback; a failed message key
// shown in place.
import type { BindingValue } from "../../runtime/windowData";
import { ErrorId } from "../../widgets/Controls";
import { valueText } from "../layout/Layout";

export const boundText = (v: BindingValue, fallback: string) => (v.status === "ready" && v.value !== null && v.value !== undefined ? valueText(v) : fallback);

export function MessageError({ v }: { v: BindingValue }) {
  if (v.status !== "failed" || !v.id) return null;
  return (
    <span className="qv-inline-error">
      {v.message} <ErrorId id={v.id} />
    </span>
  );
}
