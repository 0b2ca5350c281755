// The workings of an input field behind its elements: the shown text and its edits, the option list and the
// date popup, and what the field's keys, focus, pointer and leaving do. InputBlock draws what this holds.
import { useEffect, useId, useReducer, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { registerSelectEntries } from "../../control/registries";
import { isWindowTopmost, useStoreSelector, useWindowShown } from "../../runtime/store";
import { useWindowData } from "../../runtime/windowData";
import type { RawBlock } from "../block";
import { useConfirmRequest } from "../confirmRequest";
import { useInputSettings } from "./inputSettings";
import { useInputValue } from "./inputValue";
import { CLOSED_LIST, listReducer } from "./listState";
import { formatNumber, NUMBER_TEXT, numberEventValue } from "./numbers";
import { filterOptions, resolveOption, type InputOption } from "./options";
import { useNumberSteps } from "./spinButtons";
import { useTextCommit } from "./textCommit";

export type FieldElement = HTMLInputElement | HTMLTextAreaElement;

export function useInputField(block: RawBlock, pointer: string) {
  const session = useWindowData();
  const s = useInputSettings(block, pointer);
  const { kind, listOptions, optionsOnly, boundValue, display, writable } = s;
  const buffer = useInputValue<string>(s.boundText, pointer, { sendOnChange: false, resetOnFailure: false, syncOnSuccess: true, toJson: s.toJson, item: undefined });
  const field = useRef<FieldElement | null>(null);
  const [list, dispatch] = useReducer(listReducer, CLOSED_LIST);
  const commits = useTextCommit(s, block.on_change !== undefined, buffer, session, field, () => dispatch({ type: "close-all" }));
  const listId = useId();
  const composing = useRef(false);
  // inside a dialog that confirms, Enter in the field confirms it once the field's text is in
  const requestConfirm = useConfirmRequest();

  // a focus binding that turns true focuses and selects the field, but only in the window on top of its
  // desktop: one covered by another window waits until the person brings it up
  const focusValue = s.focusValue;
  const onTop = useStoreSelector(session.store, (snap) => isWindowTopmost(snap, session.windowId));
  const focusWanted = useRef<{ value: unknown; pending: boolean } | null>(null);
  useEffect(() => {
    const held = focusWanted.current;
    if (held === null || !Object.is(held.value, focusValue)) focusWanted.current = { value: focusValue, pending: focusValue !== undefined && focusValue !== null && focusValue !== false };
    const want = focusWanted.current!;
    if (!want.pending || !onTop) return;
    want.pending = false;
    const el = field.current;
    const activeEl = document.activeElement;
    if (!el || (activeEl && activeEl !== document.body && activeEl !== el && (activeEl instanceof HTMLInputElement || activeEl instanceof HTMLTextAreaElement))) return;
    el.focus();
    el.select();
  }, [focusValue, onTop]);

  // opening a list shows every option with the chosen one active
  const openList = () => {
    if (!listOptions) return;
    dispatch({ type: "open", selected: listOptions.findIndex((o) => o.value === boundValue) });
  };

  const change = (t: string) => {
    if (s.isNumber && !NUMBER_TEXT.test(t)) return;
    commits.markEdited();
    buffer.change(t);
    commits.clearTimer();
    if (listOptions) dispatch({ type: "typed", filter: optionsOnly ? t.trim() : t, writable });
    const parses = !s.isDateTime || (kind === "date" ? s.codec.parseDate(t).valid : s.codec.parseTime(t).valid);
    if (s.pauses && !optionsOnly && parses && !composing.current) commits.sendLater(() => t);
  };

  const choose = (o: InputOption) => {
    dispatch({ type: "close" });
    if (optionsOnly && o.value === boundValue) {
      buffer.change(display(o.value));
      commits.edited.current = false;
      return;
    }
    commits.markEdited();
    const shown = kind === "time" ? o.label : optionsOnly ? o.label : o.value;
    buffer.change(shown);
    commits.markCommitted();
    void commits.sendText(kind === "time" ? o.label : o.value, shown);
    // the text is selected in the field that has the focus; an agent's choice leaves the user's focus alone
    if (optionsOnly)
      requestAnimationFrame(() => {
        if (field.current && document.activeElement === field.current) field.current.select();
      });
  };

  // agents choose an option of the list by label or value, as a click on it would
  useEffect(() => {
    const el = field.current;
    if (!el || !listOptions) return;
    const choosable = writable && (s.timeOptions !== null || s.optionsB.status === "ready");
    return registerSelectEntries(
      el,
      listOptions.map((o) => ({ label: o.label, value: o.value, disabled: !choosable })),
      (index) => {
        const o = listOptions[index];
        if (!o || !choosable) return false;
        choose(o);
        return true;
      },
    );
  });

  const steps = useNumberSteps(s, buffer, commits);
  const shown = useWindowShown(session);
  useEffect(() => {
    if (writable && shown) return;
    steps.endSpin.current();
    // a list or calendar of a field that turned read-only, disabled or hidden closes, and stays closed
    dispatch({ type: "close-all" });
  }, [writable, shown, steps.endSpin]);

  const filtered = listOptions ? filterOptions(listOptions, list.filter) : [];
  return { block, pointer, session, s, buffer, text: buffer.value, field, requestConfirm, list, dispatch, commits, listId, composing, openList, change, choose, steps, shown, filtered };
}

export type InputField = ReturnType<typeof useInputField>;

/** Keys of a field with an option list; true when the key was the list's. */
function listKey(c: InputField, e: KeyboardEvent<FieldElement>): boolean {
  const { s, list, filtered } = c;
  const options = s.listOptions!;
  if (e.key === "ArrowDown" || e.key === "ArrowUp") {
    e.preventDefault();
    c.dispatch({ type: "arrow", down: e.key === "ArrowDown", selected: options.findIndex((o) => o.value === s.boundValue), total: options.length, shown: filtered.length });
    return true;
  }
  if (e.key === "Escape" && list.open) {
    e.preventDefault();
    e.stopPropagation();
    c.dispatch({ type: "close" });
    if (s.optionsOnly) {
      c.buffer.change(c.commits.lastCommitted.current);
      c.commits.edited.current = false;
    }
    return true;
  }
  if (e.key === "Enter" && list.open) {
    const pick = filtered[list.active] ?? (s.optionsOnly ? (filtered.length === 1 ? filtered[0] : resolveOption(options, c.text.trim().toLowerCase())) : undefined);
    if (pick) {
      e.preventDefault();
      c.choose(pick);
      return true;
    }
    c.dispatch({ type: "close" });
  }
  if (e.key === "Tab" && list.open) {
    c.dispatch({ type: "close" });
    c.commits.commit();
  }
  return false;
}

/** Keys of a number field: steps, and Home and End to its bounds; true when the key was one of them. */
function numberKey(c: InputField, e: KeyboardEvent<FieldElement>): boolean {
  const { min, max, digits } = c.s;
  const keys: Record<string, number> = { ArrowUp: 1, ArrowDown: -1, PageUp: 10, PageDown: -10 };
  if (e.key in keys) {
    e.preventDefault();
    c.steps.stepBy(keys[e.key]);
    return true;
  }
  const to = e.key === "Home" ? min : e.key === "End" ? max : null;
  if (to === null) return false;
  e.preventDefault();
  c.change(formatNumber(to, digits));
  return true;
}

/** Enter: a number is normalised, the text committed, and the block's submit action runs with it. */
function submit(c: InputField, e: KeyboardEvent<FieldElement>) {
  const { s, block, commits, buffer, text } = c;
  const normalised = s.isNumber && commits.edited.current ? formatNumber(numberEventValue(text, s.min, s.max, s.digits), s.digits) : text;
  if (s.isNumber && normalised !== text) buffer.change(normalised);
  const cancels = s.isDateTime || s.submitOnly || block.on_submit !== undefined;
  if (cancels) {
    e.preventDefault();
    if (s.isNumber) commits.markEdited();
    if (commits.edited.current && !commits.commitWith(normalised)) return;
  }
  const confirm = c.requestConfirm;
  if (confirm) {
    // the dialog's own Enter: nothing else takes it
    e.preventDefault();
    if (!cancels && commits.edited.current && !commits.commitWith(normalised)) return;
  }
  if (block.on_submit !== undefined) {
    const mark = buffer.mark();
    void (async () => {
      await c.session.settleInput();
      const ok = await c.session.act(c.pointer + "/on_submit", s.toJson(normalised), undefined, undefined, undefined, { input: true });
      if (ok) buffer.adopt(mark);
      if (ok && confirm) confirm();
    })();
  } else if (confirm) {
    void c.session.settleInput().then(() => confirm());
  }
}

export function onFieldKey(c: InputField, e: KeyboardEvent<FieldElement>) {
  const { s, block, commits, buffer } = c;
  if (e.nativeEvent.isComposing) return;
  if (s.listOptions && s.writable && listKey(c, e)) return;
  if (s.kind === "date" && e.altKey && e.key === "ArrowDown") {
    e.preventDefault();
    c.dispatch({ type: "calendar", open: true });
    return;
  }
  if (s.isNumber && numberKey(c, e)) return;
  if (e.key === "Enter" && (!s.multiline || e.ctrlKey)) return submit(c, e);
  if (e.key === "Escape" && block.on_cancel !== undefined) {
    e.preventDefault();
    commits.clearTimer();
    commits.edited.current = false;
    buffer.change(s.boundText);
    buffer.finish(true);
    void c.session.act(c.pointer + "/on_cancel", null, undefined, undefined, undefined, { input: true });
  }
}

export function onFieldBlur(c: InputField) {
  const { s, commits, buffer, text } = c;
  c.steps.endSpin.current();
  if (c.list.calendar) return;
  c.dispatch({ type: "close" });
  if (s.isNumber && commits.edited.current) {
    const t = formatNumber(numberEventValue(text, s.min, s.max, s.digits), s.digits);
    if (t !== text) {
      buffer.change(t);
      if (!s.submitOnly) void commits.sendText(t);
      buffer.finish(false);
      return;
    }
  }
  if (s.submitOnly && !s.isDateTime && !s.optionsOnly) {
    buffer.finish(false);
    return;
  }
  if (commits.edited.current || commits.timer.current) commits.commit();
  buffer.finish(!commits.edited.current);
}

/**
 * A press, focus and click on the field: focus opens the list (and selects the text of an options-only field
 * reached by the keyboard); a click opens it on a field that already had the focus, and the trailing
 * indicator of an options-only field closes an open list.
 */
export function useFieldPointer(c: InputField) {
  const { s, list } = c;
  const listed = !!s.listOptions && s.writable;
  // whether the press that may focus the field came from a pointer, and whether the list was open at that press
  const press = useRef<{ open: boolean } | null>(null);
  return {
    onPointerDown: () => {
      const mark = { open: list.open };
      press.current = mark;
      // a press that ends without a click on the field leaves nothing behind
      window.addEventListener("pointerup", () => setTimeout(() => press.current === mark && (press.current = null)), { once: true, capture: true });
    },
    onFocus: () => {
      const byPointer = press.current !== null;
      if (listed) {
        c.openList();
        if (s.optionsOnly && !byPointer) c.field.current?.select();
      }
    },
    onClick: (e: MouseEvent<FieldElement>) => {
      const wasOpen = press.current ? press.current.open : list.open;
      press.current = null;
      if (!listed) return;
      const el = e.currentTarget;
      if (s.optionsOnly && wasOpen) {
        const size = parseFloat(getComputedStyle(el).getPropertyValue("--qv-icon-button-size"));
        if (size > 0 && e.clientX >= el.getBoundingClientRect().right - size) {
          c.dispatch({ type: "close" });
          return;
        }
      }
      if (!list.open) c.openList();
      if (s.optionsOnly)
        requestAnimationFrame(() => {
          if (document.activeElement === el && el.selectionStart === el.selectionEnd) el.select();
        });
    },
  };
}
