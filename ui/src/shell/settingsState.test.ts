// The server settings' transitions: a revoked link offering its server, an operation starting afresh.
import { describe, expect, it } from "vitest";
import { serverSettingsOf, serverSettingsReducer } from "./settingsState";

describe("the server settings' state", () => {
  it("offers a revoked link's server unless an address is being typed", () => {
    const cases: Array<[string, string, string | null, string]> = [
      ["nothing typed", "", "https://a.example", "https://a.example"],
      ["only spaces typed", "  ", "https://a.example", "https://a.example"],
      ["an address typed", "https://b.example", "https://a.example", "https://b.example"],
      ["the link no longer revoked", "", null, ""],
    ];
    for (const [name, typed, revoked, url] of cases) {
      const s = serverSettingsReducer(serverSettingsReducer(serverSettingsOf(null), { type: "typed", url: typed }), { type: "linkSeen", revokedUrl: revoked });
      expect({ name, url: s.url, revokedUrl: s.revokedUrl }).toEqual({ name, url, revokedUrl: revoked });
    }
    const same = serverSettingsOf("https://a.example");
    expect(serverSettingsReducer(same, { type: "linkSeen", revokedUrl: "https://a.example" })).toBe(same);
  });

  it("starts an operation without the copied code or the transfer of the one before", () => {
    let s = serverSettingsReducer(serverSettingsOf(null), { type: "copied", copied: "failed" });
    s = serverSettingsReducer(serverSettingsReducer(s, { type: "noReply" }), { type: "transferred", transfer: { imported: 1, skipped: [] } });
    s = serverSettingsReducer(s, { type: "started", op: "link.sync_local_to_remote" });
    expect(s).toMatchObject({ busy: "link.sync_local_to_remote", copied: null, transfer: null, noReply: false });
    expect(serverSettingsReducer(s, { type: "finished" }).busy).toBeNull();
  });
});
