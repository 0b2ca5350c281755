// When an input field's typed text goes to the app: after a pause, on submit or on leaving the field, and when
// an action or an agent collects it first. Date, time and options-only fields commit only a text that names a
// value of theirs and put the last committed text back otherwise.
import { useEffect, useEffectEvent, useRef, type RefObject } from "react";
import { registerInputSettler } from "../../control/registries";
import type { WindowDataSession } from "../../runtime/windowData";
import type { InputSettings } from "./inputSettings";
import { resolveOption } from "./options";
import type { useInputValue } from "./inputValue";

export const DEBOUNCE_MS = 300;

type Buffer = ReturnType<typeof useInputValue<string>>;

export function useTextCommit(s: InputSettings, sendsChanges: boolean, buffer: Buffer, session: WindowDataSession, field: RefObject<HTMLInputElement | HTMLTextAreaElement | null>, onDropped: () => void) {
  const { kind, codec, readOnly, isDateTime, optionsOnly, options, boundValue, boundText, display, submitOnly, onLeave, writable } = s;
  const text = buffer.value;
  const edited = useRef(false);
  // each edit of the person counts; an answer clears the edited mark only when nothing was edited since its send,
  // and a commit that already sent the current edit does not send it again (Tab commits, then the blur would)
  const edits = useRef(0);
  const committedEdit = useRef(-1);
  const sentEdit = useRef(-1);
  const markEdited = () => {
    edited.current = true;
    edits.current++;
  };
  /** The current edit counts as committed: a commit that follows does not send it again. */
  const markCommitted = () => {
    committedEdit.current = edits.current;
  };
  const lastCommitted = useRef(boundText);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!edited.current) lastCommitted.current = boundText;
  }, [boundText]);

  const clearTimer = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const sendText = (t: string, shownText = t) => {
    clearTimer();
    if (!sendsChanges) {
      edited.current = false;
      return Promise.resolve(true);
    }
    lastCommitted.current = shownText;
    const edit = edits.current;
    sentEdit.current = edit;
    return buffer.send(t).then((ok) => {
      if (ok && edits.current === edit) edited.current = false;
      // a failed send leaves the edit to be sent again by the next commit
      if (!ok && sentEdit.current === edit) sentEdit.current = -1;
      return ok;
    });
  };
  /** Sends the text `textOf` gives after the pause, unless something else sends first. */
  const sendLater = (textOf: () => string) => {
    clearTimer();
    timer.current = setTimeout(() => void sendText(textOf()), DEBOUNCE_MS);
  };
  /** Puts the last committed text back and forgets the edit. */
  const refuse = () => {
    buffer.change(lastCommitted.current);
    edited.current = false;
    return false;
  };

  /** Commits the typed text; false when it was refused (and the last committed text is back). */
  const commit = (): boolean => {
    if (readOnly || !edited.current) return true;
    if ((isDateTime || (optionsOnly && options)) && committedEdit.current === edits.current) return true;
    if (isDateTime) {
      const p = kind === "date" ? codec.parseDate(text) : codec.parseTime(text);
      if (!p.valid) return refuse();
      const shown = kind === "date" ? codec.formatDate(p.value) : codec.formatTime(p.value);
      if (shown !== lastCommitted.current) {
        buffer.change(shown);
        markCommitted();
        void sendText(shown);
      } else edited.current = false;
      return true;
    }
    if (optionsOnly && options) {
      const match = resolveOption(options, text);
      if (!match) return refuse();
      buffer.change(display(match.value));
      if (match.value !== boundValue) {
        markCommitted();
        void sendText(match.value, display(match.value));
      } else edited.current = false;
      return true;
    }
    // the current edit is on its way already (Tab committed it, then the field is left)
    if (sentEdit.current === edits.current) return true;
    void sendText(text);
    return true;
  };
  /** Commits `t`, the text the field is about to show (a number normalised on submit). */
  const commitWith = (t: string): boolean => {
    latest.current.text = t;
    if (t !== text) {
      markEdited();
      void sendText(t);
      return true;
    }
    return commit();
  };

  // settle before an action runs
  const latest = useRef({ commit, text, sendText });
  latest.current = { commit, text, sendText };
  useEffect(
    () =>
      session.holdInput(() => {
        if (!edited.current) return true;
        if (kind === "text" && submitOnly) return true;
        if (isDateTime || optionsOnly) return latest.current.commit();
        if (timer.current || (onLeave && sentEdit.current !== edits.current)) return latest.current.sendText(latest.current.text);
        return true;
      }),
    [session, kind, submitOnly, onLeave, optionsOnly, isDateTime],
  );
  useEffect(() => clearTimer, []);
  // an agent's typing is sent at once instead of after the pause; the field, which the agent never
  // focused, then follows the bound value again as after leaving it
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    return registerInputSettler(el, async () => {
      if (timer.current || (onLeave && edited.current && sentEdit.current !== edits.current)) await sendText(latest.current.text);
      if (document.activeElement !== el && !edited.current) buffer.finish(false);
    });
  });

  // read-only or disabled: the edit buffered at that moment is dropped
  const dropEdit = useEffectEvent(() => {
    if (!edited.current) return;
    clearTimer();
    edited.current = false;
    buffer.change(boundText);
    buffer.finish(true);
    onDropped();
  });
  useEffect(() => {
    if (!writable) dropEdit();
  }, [writable]);

  return { edited, lastCommitted, timer, markEdited, markCommitted, clearTimer, sendText, sendLater, commit, commitWith };
}

export type TextCommit = ReturnType<typeof useTextCommit>;
