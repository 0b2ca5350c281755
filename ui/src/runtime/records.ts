// The records of the core's tables that the page reads with a type of its own. A record the table names
// and this list does not is its JSON value (`unknown`) and is parsed where it is read.
import type { CoreError } from "./errors";
import type { AppVersion, AppWindow, Desktop, Grant, Preferences, Rect, StateSnapshot, Workspace } from "./types";

export interface PageRecords {
  AccountPreferences: Preferences;
  AppVersion: AppVersion;
  AppWindow: AppWindow;
  CoreError: CoreError;
  Desktop: Desktop;
  Grant: Grant;
  Rect: Rect;
  StateSnapshot: StateSnapshot;
  Workspace: Workspace;
}
