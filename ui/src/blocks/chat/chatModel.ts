// What both chat blocks compute without drawing: conversation records read from the core's replies, the
// grouping of models by where they run, unavailability texts, the match of a sent message with the item
// that comes back, request ids of repeated sends, the composer's attachment limits and names, and the
// per-frame coalescing of a streaming answer.
import { buildError, type CoreError } from "../../runtime/errors";
import { CHAT_ATTACHMENT_MAX_BYTES, CHAT_ATTACHMENT_MAX_COUNT, CHAT_ATTACHMENTS_TOTAL_BYTES } from "../../runtime/constants";
import { isObject } from "../../runtime/types";

export interface ChatAttachmentRef {
  id: string;
  name: string;
  mime: string;
}

export interface ChatItemRecord {
  id: string;
  kind: string;
  text: string;
  attachments: ChatAttachmentRef[];
}

export interface Labelled {
  id: string;
  label: string;
}

export interface ModelChoice extends Labelled {
  available: boolean;
  reason: string | null;
  resets_at: string | null;
  group: Labelled | null;
}

export interface ProfileChoice extends Labelled {
  available: boolean;
  reason: string | null;
}

export interface ThreadRecord {
  id: string;
  title: string;
  profile: Labelled | null;
  model: ModelChoice | null;
}

export interface OtherThread {
  id: string;
  title: string;
  profileLabel: string | null;
}

export interface ConversationOverview {
  thread: ThreadRecord | null;
  attached: boolean;
  own: OtherThread | null;
  adoptable: OtherThread[];
  items: ChatItemRecord[];
  nextBefore: string | null;
  models: ModelChoice[];
  profiles: ProfileChoice[];
  start: { profile: string | null; model: string | null };
}

const text = (v: unknown): string => (typeof v === "string" ? v : "");
const textOrNull = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function labelled(v: unknown): Labelled | null {
  if (!isObject(v) || typeof v.id !== "string") return null;
  return { id: v.id, label: typeof v.label === "string" ? v.label : v.id };
}

export function readAttachmentRef(v: unknown): ChatAttachmentRef | null {
  if (!isObject(v) || typeof v.id !== "string") return null;
  return { id: v.id, name: text(v.name), mime: text(v.mime) };
}

/** One conversation item; null for anything without a text id. */
export function readItem(v: unknown): ChatItemRecord | null {
  if (!isObject(v) || typeof v.id !== "string") return null;
  return {
    id: v.id,
    kind: text(v.kind),
    text: text(v.text),
    attachments: list(v.attachments).map(readAttachmentRef).filter((a): a is ChatAttachmentRef => a !== null),
  };
}

/** Items without repeats: the first of every id, in order. */
export function uniqueItems(items: readonly ChatItemRecord[]): ChatItemRecord[] {
  const seen = new Set<string>();
  return items.filter((i) => (seen.has(i.id) ? false : (seen.add(i.id), true)));
}

export function readItems(v: unknown): ChatItemRecord[] {
  return uniqueItems(list(v).map(readItem).filter((i): i is ChatItemRecord => i !== null));
}

export function readModel(v: unknown): ModelChoice | null {
  const base = labelled(v);
  if (!base || !isObject(v)) return null;
  return {
    ...base,
    available: v.available !== false,
    reason: textOrNull(v.reason),
    resets_at: textOrNull(v.resets_at),
    group: labelled(v.group),
  };
}

function readProfile(v: unknown): ProfileChoice | null {
  const base = labelled(v);
  if (!base || !isObject(v)) return null;
  return { ...base, available: v.available !== false, reason: textOrNull(v.reason) };
}

export function readThread(v: unknown): ThreadRecord | null {
  if (!isObject(v) || typeof v.id !== "string") return null;
  return { id: v.id, title: text(v.title), profile: labelled(v.profile), model: readModel(v.model) };
}

function readOther(v: unknown): OtherThread | null {
  if (!isObject(v) || typeof v.id !== "string") return null;
  const profile = isObject(v.profile) && typeof v.profile.label === "string" ? v.profile.label : null;
  return { id: v.id, title: text(v.title), profileLabel: profile };
}

/** The reply of "conversation.get", read leniently. */
export function readOverview(reply: unknown): ConversationOverview {
  const r = isObject(reply) ? reply : {};
  const start = isObject(r.start) ? r.start : {};
  return {
    thread: readThread(r.thread),
    attached: r.attached === true,
    own: readOther(r.own),
    adoptable: list(r.adoptable).map(readOther).filter((t): t is OtherThread => t !== null),
    items: readItems(r.items),
    nextBefore: textOrNull(r.next_before),
    models: list(r.models).map(readModel).filter((m): m is ModelChoice => m !== null),
    profiles: list(r.profiles).map(readProfile).filter((p): p is ProfileChoice => p !== null),
    start: { profile: textOrNull(start.profile), model: textOrNull(start.model) },
  };
}

// ---- where models run ----

export interface ModelGroup {
  id: string;
  label: string;
  available: boolean;
  models: ModelChoice[];
}

/** Models grouped by their group's id, in order of first appearance; models without one share "기타". */
export function groupModels(models: readonly ModelChoice[]): ModelGroup[] {
  const groups = new Map<string, ModelGroup>();
  for (const m of models) {
    const id = m.group?.id ?? "";
    let g = groups.get(id);
    if (!g) groups.set(id, (g = { id, label: id === "" ? "기타" : (m.group?.label ?? id), available: false, models: [] }));
    g.models.push(m);
    if (m.available) g.available = true;
  }
  return [...groups.values()];
}

const pad = (n: number) => String(n).padStart(2, "0");

/** "오늘", "내일" or "M월 D일", then the 24-hour time, in local time. */
export function resetsAtText(resetsAt: Date, now: Date): string {
  const day = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const days = Math.round((day(resetsAt) - day(now)) / 86_400_000);
  const dayText = days === 0 ? "오늘" : days === 1 ? "내일" : resetsAt.getMonth() + 1 + "월 " + resetsAt.getDate() + "일";
  return dayText + " " + pad(resetsAt.getHours()) + ":" + pad(resetsAt.getMinutes()) + " 풀림";
}

/** Why a model or profile cannot be chosen. */
export function unavailableText(choice: { reason: string | null; resets_at?: string | null }, now = new Date()): string {
  const at = choice.resets_at ? new Date(choice.resets_at) : null;
  if (at && !Number.isNaN(at.getTime())) return (choice.reason ? choice.reason + ", " : "") + resetsAtText(at, now);
  return choice.reason ?? "쓸 수 없음";
}

/** The question asked before a change that starts a new session. */
export function switchQuestion(label: string, kind: "profile" | "model"): string {
  const word = kind === "profile" ? " 프로필" : " 모델";
  const named = label.endsWith(word.trim()) ? label : label + word;
  return named + "로 바꾸면 새 세션으로 이어집니다. 지난 대화는 요약으로 넘어갑니다.";
}

/** The model picked when the location changes: the same label if available there, else its first available. */
export function modelInGroup(group: ModelGroup, currentLabel: string | null): ModelChoice | null {
  return group.models.find((m) => m.available && m.label === currentLabel) ?? group.models.find((m) => m.available) ?? null;
}

// ---- sent messages ----

export interface LocalAttachment {
  id: number;
  file: File;
  name: string;
}

export interface PendingMessage {
  text: string;
  attachments: LocalAttachment[];
  knownIds: ReadonlySet<string>;
}

/** Whether an item is the user's message that was just sent. */
export function matchesPending(item: ChatItemRecord, pending: PendingMessage): boolean {
  if (item.kind !== "user" || pending.knownIds.has(item.id) || item.text !== pending.text) return false;
  if (item.attachments.length < pending.attachments.length) return false;
  return pending.attachments.every((a, i) => item.attachments[i].name === a.name && (!a.file.type || item.attachments[i].mime === a.file.type));
}

export interface SendRetry {
  id: string;
  text: string;
  attachments: LocalAttachment[];
  failed: boolean;
}

/** The request id of a send: the retry's when the same message is sent again, else a new one. */
export function requestIdFor(retry: SendRetry | null, text: string, attachments: readonly LocalAttachment[], fresh: () => string): string {
  if (retry && !retry.failed && retry.text === text && retry.attachments.length === attachments.length && retry.attachments.every((a, i) => a.file === attachments[i].file))
    return retry.id;
  return fresh();
}

/** Text given back to the composer before whatever was typed since. */
export function joinBack(returned: string, typed: string): string {
  if (returned === "") return typed;
  if (typed === "") return returned;
  return returned + "\n" + typed;
}

// ---- attachments of the composer ----

const MAX_ATTACHMENTS = CHAT_ATTACHMENT_MAX_COUNT;
const MAX_ATTACHMENT_BYTES = CHAT_ATTACHMENT_MAX_BYTES;
const MAX_TOTAL_BYTES = CHAT_ATTACHMENTS_TOTAL_BYTES;

let nextAttachmentId = 1;

/** Files added to the attachments within the limits; the last refusal is the error shown. */
export function addAttachments(current: readonly LocalAttachment[], files: ReadonlyArray<{ file: File; name: string }>): { attachments: LocalAttachment[]; error: CoreError | null } {
  const out = [...current];
  let error: CoreError | null = null;
  let total = out.reduce((n, a) => n + a.file.size, 0);
  for (const { file, name } of files) {
    if (out.length >= MAX_ATTACHMENTS) {
      error = buildError("SHELL_CHAT_ATTACHMENT_COUNT_EXCEEDED", { limit: String(MAX_ATTACHMENTS) });
      break;
    }
    if (file.size > MAX_ATTACHMENT_BYTES) {
      error = buildError("SHELL_CHAT_ATTACHMENT_TOO_LARGE", { name, limit: "20MB" });
      continue;
    }
    if (total + file.size > MAX_TOTAL_BYTES) {
      error = buildError("SHELL_CHAT_ATTACHMENT_TOTAL_TOO_LARGE", { limit: "30MB" });
      continue;
    }
    total += file.size;
    out.push({ id: nextAttachmentId++, file, name });
  }
  return { attachments: out, error };
}

const PASTED_IMAGE: Record<string, string> = { "image/png": "png", "image/jpeg": "jpg", "image/gif": "gif", "image/webp": "webp" };

/** The name of a pasted or handed-over file. */
export function pastedName(file: { name: string; type: string }): string {
  const ext = PASTED_IMAGE[file.type.toLowerCase()];
  if (ext) return "붙여넣은 이미지." + ext;
  return file.name || "붙여넣은 파일";
}

/** A clipboard's files without repeats (type, size and name; "image.png" counts as no name). */
export function clipboardFiles(items: readonly File[], files: readonly File[]): File[] {
  const seen = new Set<string>();
  const out: File[] = [];
  for (const f of [...items, ...files]) {
    const key = f.type + "\n" + f.size + "\n" + (f.name === "image.png" ? "" : f.name);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(f);
  }
  return out;
}

/** Whether a paste's files become attachments rather than the paste going on as text. */
export function takesFiles(files: readonly File[], plainText: string): boolean {
  if (files.length === 0) return false;
  return files.some((f) => f.type.startsWith("image/")) || plainText.trim() === "";
}

// ---- the streaming answer ----

export type FrameScheduler = { request(cb: () => void): number; cancel(handle: number): void };

const browserFrames: FrameScheduler = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (h) => cancelAnimationFrame(h),
};

/** Texts of a streaming answer shown at most once per animation frame: the last one scheduled wins. */
export class TextCoalescer {
  private stored: string | null = null;
  private handle: number | null = null;

  constructor(
    private readonly show: (text: string) => void,
    private readonly frames: FrameScheduler = browserFrames,
  ) {}

  schedule(text: string): void {
    this.stored = text;
    if (this.handle === null) this.handle = this.frames.request(() => {
      this.handle = null;
      this.flush();
    });
  }

  /** Shows a stored text at once. */
  flush(): void {
    if (this.handle !== null) {
      this.frames.cancel(this.handle);
      this.handle = null;
    }
    if (this.stored === null) return;
    const text = this.stored;
    this.stored = null;
    this.show(text);
  }

  cancel(): void {
    if (this.handle !== null) this.frames.cancel(this.handle);
    this.handle = null;
    this.stored = null;
  }
}

/** The streaming answer's text as a small store: the history subscribes to it, the block does not redraw. */
export class StreamText {
  private value = "";
  private readonly listeners = new Set<() => void>();
  readonly get = (): string => this.value;
  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  set(text: string): void {
    if (text === this.value) return;
    this.value = text;
    for (const l of [...this.listeners]) l();
  }
}

/**
 * A growing Markdown text cut into its top-level blocks at blank lines outside fenced code, so that a
 * streaming answer re-parses only its last block: every block but the last is complete and keeps its text.
 */
export function markdownBlocks(text: string): string[] {
  const out: string[] = [];
  let start = 0;
  let fence: string | null = null;
  let pos = 0;
  let blank = false;
  while (pos <= text.length) {
    const end = text.indexOf("\n", pos);
    const lineEnd = end < 0 ? text.length : end;
    const line = text.slice(pos, lineEnd);
    const marker = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence !== null) {
      if (marker && marker[1][0] === fence[0] && marker[1].length >= fence.length && line.trim() === marker[1]) fence = null;
    } else if (marker) {
      fence = marker[1];
    }
    const isBlank = fence === null && line.trim() === "";
    // a block ends at the first blank line after content; the next starts at the next line with content
    if (isBlank && !blank && pos > start) {
      out.push(text.slice(start, pos));
      start = pos;
    }
    if (!isBlank && blank) start = pos;
    blank = isBlank;
    if (end < 0) break;
    pos = end + 1;
  }
  if (start < text.length && text.slice(start).trim() !== "") out.push(text.slice(start));
  return out;
}
