// The shell's notice layer: one error at a time.
import { Button, Notice } from "../widgets/Controls";
import type { CoreError } from "../runtime/errors";

/** The shell's notice: one error, its id, its details, addresses in its text as links, and "닫기". */
export function ShellNotice({ error, onClose }: { error: CoreError; onClose: () => void }) {
  return (
    <Notice
      role="alert"
      overlay
      errorId={error.id}
      onDismiss={onClose}
      actions={<Button onClick={onClose}>닫기</Button>}
      details={
        error.details.length ? (
          <span className="qv-notice-details">
            {error.details.map((d, i) => (
              <span key={i}>{d}</span>
            ))}
          </span>
        ) : undefined
      }
    >
      {error.message}
    </Notice>
  );
}
