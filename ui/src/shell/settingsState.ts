// The state of the shell settings' server part (the address typed, the operation under way, the copied code,
// the last transfer) and of a wallpaper's preview, each held in one reducer.
import type { CoreError } from "../runtime/errors";

export type Transfer = { imported: number; skipped: string[] };

export interface ServerSettingsState {
  url: string;
  /** The server of the revoked link last seen (null: the link is not revoked). */
  revokedUrl: string | null;
  /** The operation under way. */
  busy: string | null;
  copied: "copied" | "failed" | null;
  transfer: Transfer | null;
  /** The last transfer asked for brought no reply of its own. */
  noReply: boolean;
}

export const serverSettingsOf = (revokedUrl: string | null): ServerSettingsState => ({ url: revokedUrl ?? "", revokedUrl, busy: null, copied: null, transfer: null, noReply: false });

export type ServerSettingsAction =
  | { type: "typed"; url: string }
  | { type: "linkSeen"; revokedUrl: string | null }
  | { type: "started"; op: string }
  | { type: "transferred"; transfer: Transfer | null }
  | { type: "noReply" }
  | { type: "finished" }
  | { type: "copied"; copied: "copied" | "failed" | null };

export function serverSettingsReducer(s: ServerSettingsState, a: ServerSettingsAction): ServerSettingsState {
  switch (a.type) {
    case "typed":
      return { ...s, url: a.url };
    case "linkSeen":
      if (a.revokedUrl === s.revokedUrl) return s;
      // a link revoked while the settings are open offers its server again, unless something is being typed
      return { ...s, revokedUrl: a.revokedUrl, url: a.revokedUrl !== null && s.url.trim() === "" ? a.revokedUrl : s.url };
    case "started":
      return { ...s, busy: a.op, copied: null, transfer: null, noReply: false };
    case "transferred":
      return { ...s, transfer: a.transfer };
    case "noReply":
      return { ...s, noReply: true };
    case "finished":
      return { ...s, busy: null };
    case "copied":
      return { ...s, copied: a.copied };
  }
}

export interface PreviewState {
  url: string | null;
  loading: boolean;
  error: CoreError | null;
}

export const initialPreview: PreviewState = { url: null, loading: false, error: null };

export type PreviewAction = { type: "none" } | { type: "loading" } | { type: "loaded"; url: string | null } | { type: "failed"; error: CoreError | null };

export function previewReducer(s: PreviewState, a: PreviewAction): PreviewState {
  switch (a.type) {
    case "none":
      return initialPreview;
    case "loading":
      return { ...s, loading: true, error: null };
    case "loaded":
      return { url: a.url, loading: false, error: null };
    case "failed":
      return { url: null, loading: false, error: a.error };
  }
}
