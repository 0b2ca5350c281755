// The app's settings over the window body: the app's own settings blocks, or one field per declared settings
// entry with its saved state, default, conflict and error handling.
import { ArrowLeft, ArrowDown, ArrowUp, ChevronDown, ChevronRight, Plus, RotateCcw, Trash2 } from "lucide-react";
import { useEffect, useId, useMemo, useReducer, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from "react";
import { openStorageDocumentSession } from "../../runtime/documentSession";
import type { CoreError } from "../../runtime/errors";
import { useBinding, useWindowDataOptional } from "../../runtime/windowData";
import { Button, ErrorNotice, IconButton, Notice, StatusText, cx } from "../../widgets/Controls";
import { ConflictNotice } from "../../widgets/ConflictNotice";
import { InlineTextInput } from "../../widgets/Inputs";
import { ChoiceSelect, Toggle, type ChoiceOption } from "../../widgets/Choice";
import { numberEventValue } from "../fields/numbers";
import { StoredChoiceSession } from "../fields/storedChoice";
import { type AppWindowContext, type RawBlock } from "../block";
import { renderBlock } from "../renderer";
import { DataStateView } from "../views/DataState";
import { ICON_SIZES } from "../../widgets/icons";
import "../../styles/data-views.css";

export interface SettingsEntry {
  id: string;
  key?: string;
  kind?: string;
  label?: string;
  description?: string;
  default?: unknown;
  presentation?: string;
  schema?: { type?: string | string[]; enum?: unknown[]; uniqueItems?: boolean };
  choices?: unknown;
}

export type Problem = string | CoreError | null;
const CONFLICT = "다른 곳에서 바뀌었습니다";

/** The settings entries in their two groups; empty groups are left out. */
export function settingsGroups(entries: unknown): Array<{ title: string; entries: Array<{ entry: SettingsEntry; index: number }> }> {
  const list = Array.isArray(entries) ? entries : [];
  const all: Array<{ entry: SettingsEntry; index: number }> = [];
  list.forEach((e, index) => {
    if (e && typeof e === "object" && (e as SettingsEntry).presentation === "settings" && typeof (e as SettingsEntry).id === "string") all.push({ entry: e as SettingsEntry, index });
  });
  const everywhere = all.filter((e) => !(e.entry.key ?? "").includes("{workspace_id}"));
  const here = all.filter((e) => (e.entry.key ?? "").includes("{workspace_id}"));
  return [
    { title: "모든 작업", entries: everywhere },
    { title: "이 작업", entries: here },
  ].filter((g) => g.entries.length > 0);
}

/** The base type of a schema and whether null is allowed. */
export function schemaType(schema: SettingsEntry["schema"]): { base: string | null; nullable: boolean } {
  const t = schema?.type;
  const types = Array.isArray(t) ? t : typeof t === "string" ? [t] : [];
  return { base: types.find((x) => x !== "null") ?? null, nullable: types.includes("null") };
}

function optionLabel(v: unknown): string {
  if (v === null) return "지정 안 함";
  if (v === true) return "켬";
  if (v === false) return "끔";
  return typeof v === "string" ? v : JSON.stringify(v);
}

/** The options of an entry's control: declared choices, the schema's enum, or the nullable-boolean three. */
export function entryOptions(entry: SettingsEntry, choices: unknown | undefined, shown: unknown): ChoiceOption[] | null {
  const { base, nullable } = schemaType(entry.schema);
  let options: ChoiceOption[] | null = null;
  if (entry.choices !== undefined) {
    const list = Array.isArray(choices) ? choices : choices === null || choices === undefined ? [] : [choices];
    options = [];
    for (const c of list) {
      if (typeof c === "string") options.push({ value: c, label: c });
      else if (c && typeof c === "object" && typeof (c as Record<string, unknown>).value === "string") {
        const o = c as Record<string, unknown>;
        options.push({ value: o.value, label: typeof o.label === "string" ? o.label : (o.value as string) });
      }
    }
    const en = entry.schema?.enum;
    if (nullable && (!en || en.includes(null))) options.push({ value: null, label: "지정 안 함" });
  } else if (Array.isArray(entry.schema?.enum)) options = entry.schema!.enum!.map((v) => ({ value: v, label: optionLabel(v) }));
  else if (base === "boolean" && nullable) options = [true, false, null].map((v) => ({ value: v, label: optionLabel(v) }));
  if (options && base !== "array" && !options.some((o) => JSON.stringify(o.value) === JSON.stringify(shown))) options.unshift({ value: shown, label: optionLabel(shown) });
  return options;
}


function SettingsListInput(p: { label: string; value: string[]; options: ChoiceOption[] | null; unique: boolean; session: StoredChoiceSession; onChange: (v: string[]) => void }) {
  const [draft, setDraft] = useState("");
  const root = useRef<HTMLDivElement | null>(null);
  const focusAt = (i: number) => requestAnimationFrame(() => root.current?.querySelectorAll<HTMLElement>("[data-settings-list-control]")[i]?.focus());
  const commit = (next: string[]) => p.onChange(next);
  const addLabel = p.label.replace(/ 순서$/, "") + " 추가";
  const used = new Set(p.value);
  return (
    <div className="qv-settings-list" ref={root}>
      {p.value.map((member, i) => {
        const label = i + 1 + " " + member;
        const opts = p.options ? p.options.filter((o) => !p.unique || o.value === member || !used.has(o.value as string)) : null;
        return (
          <div key={i + ":" + member} className="qv-settings-list-row">
            <span className="qv-settings-index">{i + 1}</span>
            {opts ? (
              <ChoiceSelect className="qv-settings-list-input" rootProps={{ "data-settings-list-control": "" }} label={label} items={opts} value={member} onChange={(v) => commit(p.value.map((m, k) => (k === i ? String(v) : m)))} />
            ) : (
              <InlineTextInput
                persistent
                value={member}
                aria-label={label}
                className="qv-settings-list-input"
                data-settings-list-control=""
                // leaving the field untouched changes nothing
                onCommit={(t) => {
                  if (t !== member) commit(p.value.map((m, k) => (k === i ? t : m)));
                }}
              />
            )}
            <IconButton aria-label={member + " 위로"} disabled={i === 0} onClick={() => { const n = [...p.value]; [n[i - 1], n[i]] = [n[i], n[i - 1]]; commit(n); focusAt(i - 1); }}>
              <ArrowUp size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
            </IconButton>
            <IconButton aria-label={member + " 아래로"} disabled={i === p.value.length - 1} onClick={() => { const n = [...p.value]; [n[i + 1], n[i]] = [n[i], n[i + 1]]; commit(n); focusAt(i + 1); }}>
              <ArrowDown size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
            </IconButton>
            <IconButton aria-label={member + " 삭제"} onClick={() => { commit(p.value.filter((_, k) => k !== i)); focusAt(i); }}>
              <Trash2 size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
            </IconButton>
          </div>
        );
      })}
      <div className="qv-settings-list-add">
        {p.options ? (
          <ChoiceSelect add rootProps={{ "data-settings-list-control": "" }} label={addLabel} placeholder={addLabel} items={p.options.filter((o) => !p.unique || !used.has(o.value as string))} value={null} onChange={(v) => commit([...p.value, String(v)])} />
        ) : (
          <>
            <InlineTextInput persistent value={draft} aria-label={p.label + " 추가"} data-settings-list-control="" onEdit={setDraft} onCommit={setDraft} />
            <Button disabled={draft === "" || (p.unique && used.has(draft))} onClick={() => { commit([...p.value, draft]); setDraft(""); }}>
              <Plus size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" /> {p.label} 추가
            </Button>
          </>
        )}
      </div>
    </div>
  );
}

function ChoicesOptions({ pointer, slot, children }: { pointer: string; slot: unknown; children: (value: unknown | undefined, ready: boolean) => React.ReactNode }) {
  const b = useBinding(pointer, slot);
  if (b.status !== "ready") return <DataStateView value={b} compact />;
  return <>{children(b.value, true)}</>;
}

function SettingsValueControl(p: { id: string; entry: SettingsEntry; index: number; state: ReturnType<StoredChoiceSession["getSnapshot"]>; session: StoredChoiceSession; invalid: boolean }) {
  const { base, nullable } = schemaType(p.entry.schema);
  // until the person types, a focused text field follows the value (a reset that lands while it has the focus)
  const [typed, setTyped] = useState(false);
  const shown = p.state.choice !== null && p.state.choice !== undefined && base !== "boolean" && base !== "array" ? p.state.choice : p.state.value;
  const commit = (v: unknown) => {
    p.session.edit(v);
    p.session.save();
  };
  const label = p.entry.label ?? p.entry.id;
  const render = (choices: unknown | undefined) => {
    const options = entryOptions(p.entry, choices, shown);
    if (base === "array") {
      const members = Array.isArray(p.state.value) ? p.state.value.filter((m): m is string => typeof m === "string") : [];
      return <SettingsListInput label={label} value={members} options={options} unique={p.entry.schema?.uniqueItems === true} session={p.session} onChange={commit} />;
    }
    if (base === "boolean" && !options) return <Toggle id={p.id} checked={p.state.value === true} label={label} labelVisible={false} invalid={p.invalid} onChange={commit} />;
    if (options) return <ChoiceSelect id={p.id} label={label} items={options} value={shown} invalid={p.invalid} onChange={commit} />;
    const numeric = base === "number" || base === "integer";
    const convert = (t: string): { ok: boolean; value: unknown } => {
      // a number field's blank text is empty too ("  " is no number, not 0)
      const blank = numeric ? t.trim() === "" : t === "";
      if (blank) return nullable ? { ok: true, value: null } : numeric ? { ok: false, value: null } : { ok: true, value: "" };
      if (!numeric) return { ok: true, value: t };
      const n = numberEventValue(t, null, null, null);
      return n !== null ? { ok: true, value: n } : { ok: false, value: null };
    };
    const textOf = (v: unknown) => (v === null || v === undefined ? "" : String(v));
    // the text of what the session holds once an edit is taken back
    const restored = () => {
      p.session.cancel();
      const s = p.session.getSnapshot();
      return textOf(s.choice !== null && s.choice !== undefined ? s.choice : s.value);
    };
    return (
      <InlineTextInput
        persistent
        id={p.id}
        value={textOf(shown)}
        syncWhileFocused={!typed}
        aria-invalid={p.invalid || undefined}
        onFocus={() => {
          setTyped(false);
          p.session.beginEdit();
        }}
        onEdit={(t) => {
          setTyped(true);
          // typing after a commit opens the edit again
          if (!p.session.getSnapshot().editing) p.session.beginEdit();
          const c = convert(t);
          if (c.ok) p.session.edit(c.value);
        }}
        onCommit={(t) => {
          setTyped(false);
          // leaving the field right after Enter: the edit was already finished
          if (!p.session.getSnapshot().editing) return;
          if (p.state.choice !== null && p.state.choice !== undefined && t === textOf(shown)) {
            p.session.cancel();
            return;
          }
          // a text that is not a value of the entry (no number) stores nothing: the field shows the stored value again
          const c = convert(t);
          if (!c.ok) return restored();
          p.session.edit(c.value);
          p.session.finishEdit();
        }}
        onCancel={() => {
          setTyped(false);
          return restored();
        }}
      />
    );
  };
  if (p.entry.choices !== undefined) return <ChoicesOptions pointer={"/storage/entries/" + p.index + "/choices"} slot={p.entry.choices}>{(v) => render(v)}</ChoicesOptions>;
  return render(undefined);
}

type EntryState = ReturnType<StoredChoiceSession["getSnapshot"]>;

/** The stored value of one settings entry: loaded once, read again when the window's storage reports a change of it. */
function useEntrySession(context: AppWindowContext, entry: SettingsEntry): { session: StoredChoiceSession; state: EntryState } {
  const { store, window: w } = context;
  // a new app version starts a new session, so the entry's stored value is read again
  const place = useMemo(() => ({ store, windowId: w.id, version: w.app_version, entry }), [store, w.id, w.app_version, entry]);
  const session = useMemo(() => new StoredChoiceSession(place.store as never, place.windowId, place.entry), [place]);
  const state = useSyncExternalStore(session.subscribe, session.getSnapshot);
  useEffect(() => {
    void session.load();
    const off = store.subscribeEvents((e) => {
      if (e.event !== "storage.update" || e.window_id !== w.id) return;
      if (e.update.kind === "snapshot" || (e.update.kind === "changed" && e.update.changed.item.entry_id === entry.id)) void session.refresh();
    });
    return () => {
      off();
      session.dispose();
    };
  }, [session, store, w.id, entry.id]);
  return { session, state };
}

/**
 * One entry's row: the label (`title`) with the entry's status and its reset button, the description, the
 * control once the stored value is there, and the entry's conflict or error under it.
 */
function SettingsEntryRow(p: { className?: string; title: ReactNode; label: string; status: string | null; state: EntryState; session: StoredChoiceSession; resetDisabled: boolean; onReset: () => void; description?: string; afterReload?: () => void; children: ReactNode }) {
  const { state, session } = p;
  return (
    <div className={cx("qv-settings-entry", p.className)}>
      <div className="qv-settings-label-row">
        {p.title}
        {p.status ? <StatusText>{p.status}</StatusText> : null}
        {state.exists ? (
          <IconButton aria-label={p.label + " 기본값으로 되돌리기"} disabled={p.resetDisabled} onClick={p.onReset}>
            <RotateCcw size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
          </IconButton>
        ) : null}
      </div>
      {p.description ? <p className="qv-settings-description">{p.description}</p> : null}
      {!state.loaded ? <p className="qv-settings-description">불러오는 중</p> : <div className="qv-settings-control">{p.children}</div>}
      {state.conflict ? (
        <ConflictNotice session={session} onSettled={p.afterReload} />
      ) : state.error ? (
        <ErrorNotice error={state.error} actions={state.error.code !== "invalid_request" ? <Button onClick={() => void session.retry()}>다시 시도</Button> : undefined} />
      ) : null}
    </div>
  );
}

function SettingsEntryField(p: { context: AppWindowContext; entry: SettingsEntry; index: number; onProblem: (id: string, problem: Problem) => void }) {
  const { session, state } = useEntrySession(p.context, p.entry);
  const id = "settings-" + p.context.window.id + "-" + p.entry.id;
  const problem: Problem = state.conflict ? CONFLICT : state.error;
  const report = useRef(p.onProblem);
  report.current = p.onProblem;
  useEffect(() => report.current(p.entry.id, problem), [problem, p.entry.id]);
  const nothingStored = !state.exists && !state.dirty && !state.conflict && !state.error;
  const status = state.saving ? "저장 중" : state.saved ? "저장됨" : nothingStored && state.choice !== null && state.choice !== undefined ? "지금 대화 기준" : nothingStored ? "기본값" : null;
  const label = p.entry.label ?? p.entry.id;
  const focusControl = () => requestAnimationFrame(() => document.getElementById(id)?.focus());
  const title = (
    <label htmlFor={id} className="qv-settings-label">
      {label}
    </label>
  );
  const reset = () => {
    session.reset();
    focusControl();
  };
  return (
    <SettingsEntryRow title={title} label={label} status={status} state={state} session={session} resetDisabled={state.saving} onReset={reset} description={p.entry.description} afterReload={focusControl}>
      <SettingsValueControl id={id} entry={p.entry} index={p.index} state={state} session={session} invalid={state.error?.code === "invalid_request"} />
    </SettingsEntryRow>
  );
}


/** A Markdown entry: its stored document in the live editor, shown and hidden by a toggle with the label. */
function SettingsDocumentField(p: { context: AppWindowContext; entry: SettingsEntry; index: number; open: boolean; onProblem: (id: string, problem: Problem) => void }) {
  const { store, window: w } = p.context;
  const { session, state } = useEntrySession(p.context, p.entry);
  const doc = useMemo(() => openStorageDocumentSession(store, w.id, p.entry.id, { collection: false }), [store, w.id, p.entry.id]);
  const snap = useSyncExternalStore(doc.subscribe, doc.getSnapshot);
  const [expanded, setExpanded] = useState(false);
  const [docSaved, setDocSaved] = useState(false);
  const toggleRef = useRef<HTMLButtonElement | null>(null);
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const wantsFocus = useRef(false);
  const id = "settings-" + w.id + "-" + p.entry.id;
  // a save of the document counts as a save of the entry
  const lastStatus = useRef(snap.status);
  useEffect(() => {
    if (lastStatus.current === "saving" && snap.status === "saved" && !snap.error && !snap.conflict) setDocSaved(true);
    if (snap.dirty) setDocSaved(false);
    lastStatus.current = snap.status;
  }, [snap.status, snap.dirty, snap.error, snap.conflict]);
  // closing the settings saves the document at once
  useEffect(() => {
    if (!p.open && doc.getSnapshot().dirty) void doc.saveNow();
  }, [p.open, doc]);
  // expanding focuses the editor once the document is there
  useEffect(() => {
    if (!expanded || !wantsFocus.current || !snap.loaded) return;
    wantsFocus.current = false;
    requestAnimationFrame(() => bodyRef.current?.querySelector<HTMLElement>(".cm-content, [contenteditable], textarea")?.focus());
  }, [expanded, snap.loaded]);
  const conflict = state.conflict || snap.conflict !== null;
  const problem: Problem = conflict ? CONFLICT : (state.error ?? snap.error);
  const report = useRef(p.onProblem);
  report.current = p.onProblem;
  useEffect(() => report.current(p.entry.id, problem), [problem, p.entry.id]);
  const saving = state.saving || snap.status === "saving";
  const nothingStored = !state.exists && !state.dirty && !state.conflict && !state.error && !snap.dirty && !snap.conflict && !snap.error;
  const status = saving ? "저장 중" : state.saved || docSaved ? "저장됨" : nothingStored && state.choice !== null && state.choice !== undefined ? "지금 대화 기준" : nothingStored ? "기본값" : null;
  const label = p.entry.label ?? p.entry.id;
  const reset = async () => {
    if (!(await doc.saveNow())) return;
    await session.load(true);
    if (session.getSnapshot().error) return;
    session.reset();
    await session.idle();
    await doc.refreshOnFocus();
    toggleRef.current?.focus();
  };
  const title = (
    <button
      ref={toggleRef}
      type="button"
      id={id}
      className="qv-data-section-toggle qv-settings-label"
      aria-expanded={expanded}
      onClick={() => {
        const next = !expanded;
        setExpanded(next);
        wantsFocus.current = next;
        if (!next) toggleRef.current?.focus();
      }}
    >
      {expanded ? <ChevronDown size={16} aria-hidden="true" /> : <ChevronRight size={16} aria-hidden="true" />}
      {label}
    </button>
  );
  return (
    <SettingsEntryRow className="is-document" title={title} label={label} status={status} state={state} session={session} resetDisabled={saving} onReset={() => void reset()} description={p.entry.description}
      afterReload={() => requestAnimationFrame(() => toggleRef.current?.focus())}>
      <div ref={bodyRef} className="qv-settings-document" hidden={!expanded}>
        {renderBlock({ type: "markdown", document: { entry: p.entry.id } } as RawBlock, p.context, "/storage/entries/" + p.index)}
      </div>
    </SettingsEntryRow>
  );
}

type ApplyStatus = "applying" | "applied" | "unapplied";

/** The last status of the settings' applying, and whether the section shows: from a failure until they are applied. */
function applyReducer(s: { status: ApplyStatus; shown: boolean }, status: ApplyStatus) {
  return { status, shown: status === "unapplied" ? true : status === "applied" ? false : s.shown };
}

/** For apps with an agent: whether the settings reached the agent's conversation, and a way to apply them again. */
function ApplySection({ context, open, heading }: { context: AppWindowContext; open: boolean; heading: RefObject<HTMLHeadingElement | null> }) {
  const { store, window: w } = context;
  const [{ status, shown }, take] = useReducer(applyReducer, { status: "applying", shown: false });
  const retryButton = useRef<HTMLButtonElement | null>(null);
  const section = useRef<HTMLElement | null>(null);
  const retried = useRef(false);
  useEffect(() => {
    if (!open) return;
    let eventCame = false;
    const off = store.subscribeEvents((e) => {
      if (e.event !== "conversation.apply_status" || e.app_id !== w.app_id) return;
      eventCame = true;
      take(e.status);
    });
    store
      .call({ op: "conversation.apply_status", window_id: w.id })
      .then((reply) => {
        const st = (reply as { status?: string }).status;
        if (!eventCame && (st === "applied" || st === "unapplied" || st === "applying")) take(st);
      })
      .catch(() => !eventCame && take("unapplied"));
    return off;
  }, [open, store, w.id, w.app_id]);
  useEffect(() => {
    if (!retried.current || status === "applying") return;
    retried.current = false;
    const active = document.activeElement;
    if (active && active !== document.body && !section.current?.contains(active)) return;
    // once applied the section is gone, so the dialog's heading is reached through the dialog's own ref
    if (status === "unapplied") retryButton.current?.focus();
    else heading.current?.focus();
  }, [status, heading]);
  if (!open || !shown) return null;
  const applying = status === "applying";
  return (
    <section ref={section} className="qv-settings-group" aria-busy={applying || undefined}>
      <Notice
        role="alert"
        actions={
          <>
            {applying ? <span className="qv-settings-apply-progress" role="status" aria-label="적용 중" /> : null}
            <Button
              ref={retryButton}
              disabled={applying}
              onClick={() => {
                retried.current = true;
                take("applying");
                store.call({ op: "conversation.apply_retry", window_id: w.id }).catch(() => take("unapplied"));
              }}
            >
              다시 시도
            </Button>
          </>
        }
      >
        대화에 적용 안 됨
      </Notice>
    </section>
  );
}

/** The settings dialog's problems in the window notice are its own: it takes back only what it set. */
const SETTINGS_NOTICE_OWNER = "settings";

export function AppSettingsDialog(p: { context: AppWindowContext; open: boolean; onClose: () => void; onProblem?: (problem: Problem) => void }) {
  const definition = p.context.definition as Record<string, unknown>;
  const settings = definition.settings as { ui?: RawBlock } | undefined;
  const groups = useMemo(() => settingsGroups((definition.storage as { entries?: unknown } | undefined)?.entries), [definition.storage]);
  const heading = useRef<HTMLHeadingElement | null>(null);
  const [problems, setProblems] = useState<Map<string, Problem>>(new Map());
  const dataSession = useWindowDataOptional();
  const headingId = useId();
  const first = [...problems.values()].find((x) => x !== null) ?? null;
  const onProblem = useRef(p.onProblem);
  onProblem.current = p.onProblem;
  useEffect(() => onProblem.current?.(first), [first]);
  // while closed, a problem goes to the window notice; once it changes or goes, the notice it left is taken back
  const noticeSet = useRef<Problem>(null);
  const wasOpen = useRef(p.open);
  useEffect(() => {
    if (!dataSession) return;
    if (noticeSet.current !== null && noticeSet.current !== first) {
      dataSession.clearNoticeIf(noticeSet.current, SETTINGS_NOTICE_OWNER);
      noticeSet.current = null;
    }
    const closing = wasOpen.current && !p.open;
    wasOpen.current = p.open;
    // closing shows the dialog's problem; a problem arising while closed does not push aside another's notice
    if (!p.open && first && closing) dataSession.setNotice(first, SETTINGS_NOTICE_OWNER);
    else if (!p.open && first && noticeSet.current !== first) dataSession.setOwnedNotice(first, SETTINGS_NOTICE_OWNER);
    if (!p.open && first) noticeSet.current = first;
  }, [p.open, first, dataSession]);
  useEffect(() => {
    if (p.open) heading.current?.focus();
  }, [p.open]);
  const close = () => {
    const active = document.activeElement as HTMLElement | null;
    if (active && heading.current?.closest(".qv-app-settings")?.contains(active)) active.blur();
    p.onClose();
  };
  const report = useMemo(
    () => (id: string, problem: Problem) =>
      setProblems((m) => {
        if ((m.get(id) ?? null) === problem) return m;
        const n = new Map(m);
        n.set(id, problem);
        return n;
      }),
    [],
  );
  return (
    <div
      className="qv-app-settings"
      data-qv-overlay=""
      data-qv-share-skip=""
      hidden={!p.open}
      role="region"
      aria-labelledby={headingId}
      onKeyDown={(e) => {
        // a dialog open over the window takes its own Escape
        const overDialog = e.currentTarget.closest(".qv-data-window")?.querySelector(":scope > .qv-dialog-overlay");
        if (e.key === "Escape" && !e.defaultPrevented && !overDialog) {
          e.preventDefault();
          close();
        }
      }}
    >
      <div className="qv-data-toolbar">
        <IconButton aria-label="앱으로 돌아가기" onClick={close}>
          <ArrowLeft size={ICON_SIZES.control} strokeWidth={1.5} aria-hidden="true" />
        </IconButton>
        <h2 id={headingId} ref={heading} tabIndex={-1} className="qv-app-settings-heading">
          앱 설정
        </h2>
      </div>
      <div className="qv-app-settings-scroll">
        {definition.agent !== undefined ? <ApplySection context={p.context} open={p.open} heading={heading} /> : null}
        {settings?.ui ? (
          <div className="qv-settings-custom">{renderBlock(settings.ui, p.context, "/settings/ui")}</div>
        ) : (
          groups.map((g) => (
            <section key={g.title} className="qv-settings-group">
              <h3 className="qv-data-section-title">{g.title}</h3>
              {g.entries.map(({ entry, index }) => (
                entry.kind === "md" ? (
                  <SettingsDocumentField key={entry.id} context={p.context} entry={entry} index={index} open={p.open} onProblem={report} />
                ) : (
                  <SettingsEntryField key={entry.id} context={p.context} entry={entry} index={index} onProblem={report} />
                )
              ))}
            </section>
          ))
        )}
      </div>
    </div>
  );
}

export const settingsProblemText = (problem: Problem): string | null => (problem === null ? null : typeof problem === "string" ? problem : problem.message);
