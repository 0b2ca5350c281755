// The page's error records: built from the system's one error table (generated module), checked and
// normalised here so that no raw exception ever reaches a notice.
import { ERROR_CATALOGUE, ERROR_KINDS, formatErrorMessage, type CoreError, type ErrorId } from "./generated/errors";

export type { CoreError, ErrorId };

type Catalogue = typeof ERROR_CATALOGUE;
type FreeArgs<I extends ErrorId> = Exclude<Catalogue[I]["args"][number], keyof Catalogue[I]["fixed"]>;
type BuilderArgs<I extends ErrorId> = [FreeArgs<I>] extends [never] ? [] : [Record<FreeArgs<I>, string | number>];

/** The record of one catalogue entry, its message filled from the named fields; `details` empty. */
export function buildError<I extends ErrorId>(id: I, ...args: BuilderArgs<I>): CoreError {
  const entry = ERROR_CATALOGUE[id];
  const fields = (args[0] ?? {}) as Record<string, string | number>;
  const fixed = entry.fixed as Record<string, string>;
  const values = (entry.args as readonly string[])
    .filter((name) => !Object.prototype.hasOwnProperty.call(fixed, name))
    .map((name) => fields[name] ?? "");
  return { id, code: entry.kind, message: formatErrorMessage(id, ...values), details: [] };
}

type PageErrorId = Extract<ErrorId, `SHELL_${string}` | `CONN_REALTIME_${string}` | `COMMENT_CAPTURE_${string}`>;

/** One builder per entry, named after the identifier: `pageErrors.SHELL_STATE_REPLY_INVALID()`. */
export const pageErrors = new Proxy({} as { [I in PageErrorId]: (...args: BuilderArgs<I>) => CoreError }, {
  get(_target, id) {
    if (typeof id !== "string" || !Object.prototype.hasOwnProperty.call(ERROR_CATALOGUE, id)) return undefined;
    return (...args: [Record<string, string | number>?]) =>
      (buildError as (i: ErrorId, ...a: unknown[]) => CoreError)(id as ErrorId, ...args);
  },
});

const KINDS: ReadonlySet<string> = new Set(ERROR_KINDS);

export function isCoreError(value: unknown): value is CoreError {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.code === "string" && KINDS.has(v.code) && typeof v.message === "string" && Array.isArray(v.details);
}

export function toCoreError(value: unknown): CoreError {
  if (isCoreError(value)) return value;
  let reason: string;
  if (typeof value === "object" && value !== null && typeof (value as { message?: unknown }).message === "string") {
    reason = (value as { message: string }).message;
  } else {
    try {
      reason = String(value);
    } catch {
      reason = Object.prototype.toString.call(value);
    }
  }
  return buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason });
}
