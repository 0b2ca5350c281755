// The explorer's own state (the folder and view it shows when the window state holds neither, and the error of
// its last action) and the listing of the folder shown, each held in one reducer.
import type { CoreError } from "../../runtime/errors";
import type { FileEntry } from "./fileSource";

export type ExplorerView = "icons" | "details";

export interface ExplorerState {
  folder: string;
  view: ExplorerView;
  actionError: CoreError | null;
}

export const initialExplorer: ExplorerState = { folder: "", view: "icons", actionError: null };

export type ExplorerAction =
  | { type: "navigated"; folder: string }
  | { type: "viewed"; view: ExplorerView }
  | { type: "failed"; error: CoreError }
  | { type: "cleared" };

export function explorerReducer(s: ExplorerState, a: ExplorerAction): ExplorerState {
  switch (a.type) {
    case "navigated":
      // another folder starts without the error of an action in the one before
      return { ...s, folder: a.folder, actionError: null };
    case "viewed":
      return { ...s, view: a.view };
    case "failed":
      return { ...s, actionError: a.error };
    case "cleared":
      return s.actionError ? { ...s, actionError: null } : s;
  }
}

export interface ListingState {
  entries: FileEntry[] | null;
  /** On a whole computer, the drives at its top (the names of the first crumb). */
  rootEntries: FileEntry[] | null;
  loading: boolean;
  listError: CoreError | null;
  rootError: CoreError | null;
}

export const initialListing: ListingState = { entries: null, rootEntries: null, loading: false, listError: null, rootError: null };

export type ListingAction =
  | { type: "reset" }
  | { type: "reading"; showLoading: boolean }
  | { type: "read"; entries: FileEntry[]; atTop: boolean }
  | { type: "readFailed"; error: CoreError }
  | { type: "readEnded" }
  | { type: "topRead"; entries: FileEntry[] }
  | { type: "topFailed"; error: CoreError };

export function listingReducer(s: ListingState, a: ListingAction): ListingState {
  switch (a.type) {
    case "reset":
      return { ...s, entries: null, listError: null };
    case "reading":
      return { ...s, listError: null, loading: a.showLoading || s.loading };
    case "read":
      return { ...s, entries: a.entries, rootEntries: a.atTop ? a.entries : s.rootEntries };
    case "readFailed":
      return { ...s, listError: a.error };
    case "readEnded":
      return { ...s, loading: false };
    case "topRead":
      return { ...s, rootEntries: a.entries };
    case "topFailed":
      return { ...s, rootError: a.error };
  }
}
