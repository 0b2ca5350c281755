// The records of the core's tables that the page reads with a type of its own, added to the generated
// table's list of records (a record the table names and this list does not is its JSON value, `unknown`,
// parsed where it is read). The type check reads this file with the rest of src/.
import type { CoreError } from "./errors";
import type { AppVersion, AppWindow, Desktop, Grant, Preferences, Rect, StateSnapshot, Workspace } from "./types";

declare module "./generated/core" {
  interface PageRecords {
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
}
