// The notice of an edit that met a newer version saved elsewhere: read that version, or write over it.
import type { CoreError } from "../runtime/errors";
import { Button, Notice } from "./Controls";

/** What edits one stored thing and can settle a conflict over it either way. */
export interface ConflictResolver {
  readonly conflictMessage: string;
  reload(): Promise<unknown>;
  overwrite(): Promise<unknown>;
}

/** The conflict of a session with its two ways out; `onSettled` runs after either (to put focus back). */
export function ConflictNotice({ session, conflict, onSettled }: { session: ConflictResolver; conflict?: CoreError | null; onSettled?: () => void }) {
  const settle = (step: Promise<unknown>) => void step.then(() => onSettled?.());
  return (
    <Notice
      role="alert"
      errorId={conflict?.id}
      actionCount={2}
      actions={
        <>
          <Button onClick={() => settle(session.reload())}>다시 불러오기</Button>
          <Button variant="emphasis" onClick={() => settle(session.overwrite())}>
            덮어쓰기
          </Button>
        </>
      }
    >
      {conflict?.id === "SHELL_EDITOR_ITEM_DELETED" ? conflict.message : session.conflictMessage}
    </Notice>
  );
}
