// The explorer's and the folder listing's transitions.
import { describe, expect, it } from "vitest";
import type { CoreError } from "../../runtime/errors";
import { explorerReducer, initialExplorer, initialListing, listingReducer } from "./folderState";
import type { FileEntry } from "./fileSource";

const error = { id: "X", message: "m" } as CoreError;
const entries = [{ path: "C:", name: "C:", kind: "dir" }] as unknown as FileEntry[];

describe("the explorer's state", () => {
  it("drops the last action's error when it goes to another folder, and keeps it when the view changes", () => {
    const failed = explorerReducer(initialExplorer, { type: "failed", error });
    expect(explorerReducer(failed, { type: "viewed", view: "details" })).toMatchObject({ view: "details", actionError: error });
    expect(explorerReducer(failed, { type: "navigated", folder: "a/b" })).toEqual({ folder: "a/b", view: "icons", actionError: null });
    expect(explorerReducer(initialExplorer, { type: "cleared" })).toBe(initialExplorer);
  });
});

describe("the folder listing's state", () => {
  it("keeps the drives of the top while listing below it, and shows loading only when asked", () => {
    let s = listingReducer(initialListing, { type: "reading", showLoading: true });
    s = listingReducer(s, { type: "read", entries, atTop: true });
    s = listingReducer(s, { type: "readEnded" });
    expect(s).toMatchObject({ entries, rootEntries: entries, loading: false });
    s = listingReducer(listingReducer(s, { type: "reset" }), { type: "reading", showLoading: false });
    expect(s).toMatchObject({ entries: null, rootEntries: entries, loading: false, listError: null });
    s = listingReducer(s, { type: "readFailed", error });
    expect(listingReducer(s, { type: "reading", showLoading: false }).listError).toBeNull();
  });
});
