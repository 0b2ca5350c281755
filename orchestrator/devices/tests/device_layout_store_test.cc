/*
 * Stores layout reports for device "dev" and checks which parts survive. The fixture first gives
 * the device's account one workspace, desktop and window, so that a report can mix ids with rows
 * and ids without them. Results are read back from the database and from the in-memory workspace
 * index. Membership in the layout-sync set, read when a report is stored, decides whether unknown
 * workspaces are claimed for the account or cut.
 */
#include "orchestrator/devices/device_layout_store.h"

#include "orchestrator/devices/layout_apply.h"
#include "orchestrator/devices/tests/layout_fixture.h"
#include "orchestrator/sessions/device_sessions.h"

namespace qv::devices::testing {
namespace {

using layout::DeviceLayout;
using V = std::vector<std::string>;

class StoreReport : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    LayoutChanges c;
    c.workspaces = {workspace("w1")};
    c.desktops = {desktop("d1", "w1")};
    c.windows = {window("v1", "d1")};
    ASSERT_TRUE(apply_layout_changes(*state, std::string_view("dev"), c).ok());
    // Applying changes stamps the device as active. Clearing the column lets a later check see the
    // stamp made by the report itself.
    sql_run("UPDATE devices SET last_active_at=NULL");
  }
  // "v-unknown" sits on "d-unknown", and "new" names "d-unknown" as its active desktop, so
  // dropping that one desktop has to carry through to the windows, folders, errors and active
  // desktops.
  DeviceLayout report() {
    DeviceLayout l;
    l.workspaces = {workspace("w1"), workspace("new")};
    l.desktops = {desktop("d1", "w1"), desktop("d-unknown", "w1")};
    l.windows = {window("v1", "d1"), window("v-unknown", "d-unknown")};
    l.folders = {{"v1", "read", "Docs"}, {"v-unknown", "read", "X"}};
    l.active_workspace_id = "w1";
    l.active_desktop_ids = {{"w1", "d1"}, {"new", "d-unknown"}};
    l.data_errors = {{"v1", "/a", "bad", std::nullopt, {}}, {"v-unknown", "/b", "bad", "C", {"x"}}};
    return l;
  }
  // A layout that does not decode fails the test but comes back empty, so the caller never
  // dereferences an error.
  DeviceLayout stored() {
    auto l = codec::from_text<DeviceLayout>(text("SELECT layout FROM device_layouts WHERE device_id='dev'"));
    EXPECT_TRUE(l.ok());
    return l ? *l : DeviceLayout{};
  }
  // Has to run before the report is stored. The lock ends on return, which leaves the set free for
  // the store call.
  void syncing(bool on) {
    auto set = orch::device_sessions(*state).layout_sync_devices.lock();
    if (on) (*set)->insert("dev");
    else (*set)->erase("dev");
  }
};

TEST_F(StoreReport, AnOlderShellBringsNewWorkspacesAndDropsWhatIsNotItsAccounts) {
  ASSERT_TRUE(store_device_layout(*state, "dev", report()).ok());
  DeviceLayout l = stored();
  EXPECT_EQ(ids_of(l.workspaces), (V{"w1", "new"}));
  EXPECT_EQ(ids_of(l.desktops), V{"d1"});
  EXPECT_EQ(ids_of(l.windows), V{"v1"});
  ASSERT_EQ(l.folders.size(), 1u);
  ASSERT_EQ(l.data_errors.size(), 1u);
  // The pair for "new" goes although that workspace is kept, because its desktop was cut.
  EXPECT_EQ(l.active_desktop_ids, (std::map<std::string, std::string>{{"w1", "d1"}}));
  // "new" has no workspaces row, so the account's claim to it is recorded here.
  EXPECT_EQ(text("SELECT account_id FROM legacy_workspace_owners WHERE workspace_id='new'"), account);
  EXPECT_EQ((**state->device_workspace_index.lock()).at("dev"), (orch::IdSet{"w1", "new"}));
}

TEST_F(StoreReport, ASyncingShellClaimsNothing) {
  syncing(true);
  ASSERT_TRUE(store_device_layout(*state, "dev", report()).ok());
  // The same report as above, but "new" is now cut instead of claimed.
  EXPECT_EQ(ids_of(stored().workspaces), V{"w1"});
  EXPECT_EQ(count("SELECT count(*) FROM legacy_workspace_owners"), 0);
}

TEST_F(StoreReport, AnotherAccountsWorkspacesAreCutAway) {
  // Raw rows: that account has no device to write them through, and legacy owners come only from an
  // older server's rows.
  other_account("other");
  sql_run("INSERT INTO workspaces VALUES('theirs','other','{}','c')");
  // "theirs" is refused by its workspaces row and "claimed" by this claim alone. The claim on "w1"
  // competes with the row from SetUp and matters only at the end.
  sql_run("INSERT INTO legacy_workspace_owners VALUES('w1','other'),('claimed','other')");
  DeviceLayout l;
  l.workspaces = {workspace("theirs"), workspace("claimed")};
  l.active_workspace_id = "theirs";
  ASSERT_TRUE(store_device_layout(*state, "dev", l).ok());
  DeviceLayout s = stored();
  EXPECT_TRUE(s.workspaces.empty());
  EXPECT_FALSE(s.active_workspace_id.has_value());
  // The exact text also fixes the stored form: empty lists are written out, a missing active
  // workspace is null, and empty data_errors are left out.
  EXPECT_EQ(text("SELECT layout FROM device_layouts WHERE device_id='dev'"),
            R"({"workspaces":[],"desktops":[],"windows":[],"folders":[],"active_workspace_id":null,"active_desktop_ids":{}})");
  // The device keeps an index entry with an empty set; at() would throw without one.
  EXPECT_TRUE((**state->device_workspace_index.lock()).at("dev").empty());
  // A workspaces row wins over another account's claim.
  l.workspaces = {workspace("w1")};
  ASSERT_TRUE(store_device_layout(*state, "dev", l).ok());
  EXPECT_EQ(ids_of(stored().workspaces), V{"w1"});
}

TEST_F(StoreReport, OnlyAPlacementChangeMovesLastActive) {
  DeviceLayout l = report();
  ASSERT_TRUE(store_device_layout(*state, "dev", l).ok());
  EXPECT_EQ(text("SELECT last_active_at FROM devices WHERE id='dev'"), text("SELECT reported_at FROM device_layouts"));
  sql_run("UPDATE devices SET last_active_at='marker'");
  // Neither a moved rectangle nor a new state key counts as placement, and sending the unknown ids
  // again does not count either.
  l.windows[0].rect.x = 500;
  l.windows[0].state["k"] = json::Value(1);
  ASSERT_TRUE(store_device_layout(*state, "dev", l).ok());
  EXPECT_EQ(text("SELECT last_active_at FROM devices WHERE id='dev'"), "marker");
  // One more folder entry for a known window does count.
  l.folders.push_back({"v1", "write", "Other"});
  ASSERT_TRUE(store_device_layout(*state, "dev", l).ok());
  EXPECT_EQ(text("SELECT last_active_at FROM devices WHERE id='dev'"), text("SELECT reported_at FROM device_layouts"));
}

TEST_F(StoreReport, ARevokedDeviceStoresNothing) {
  sql_run("UPDATE devices SET revoked_at='t' WHERE id='dev'");
  auto r = store_device_layout(*state, "dev", report());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().id, "SERVER_LAYOUT_REPORT_DEVICE_NOT_FOUND");
  // The refusal leaves neither a layout nor a claim on "new" behind.
  EXPECT_EQ(count("SELECT count(*) FROM device_layouts"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM legacy_workspace_owners"), 0);
}

TEST_F(StoreReport, OwnershipKindsAreChecked) {
  auto db = orch::lock_database(*state);
  EXPECT_TRUE(*account_owns_layout_entity(**db, account, "window", "v1"));
  EXPECT_FALSE(*account_owns_layout_entity(**db, "other", "desktop", "d1"));
  // An unsupported kind is an error, not false, so it cannot be mistaken for "not the owner".
  auto r = account_owns_layout_entity(**db, account, "workspace", "w1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().id, "SERVER_LAYOUT_REPORT_TABLE_UNSUPPORTED");
}

}  // namespace
}  // namespace qv::devices::testing
