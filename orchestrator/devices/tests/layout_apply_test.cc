#include "orchestrator/devices/layout_apply.h"
#include <functional>

#include "orchestrator/apps/asset_store.h"
#include "orchestrator/devices/tests/layout_fixture.h"
#include "platform/sql/statement.h"

namespace qv::devices::testing {
namespace {

using V = std::vector<std::string>;

class ApplyLayout : public LayoutFixture {
 protected:
  AppliedLayoutChanges apply(LayoutChanges c, std::optional<std::string_view> dev = std::string_view("dev")) {
    auto r = apply_layout_changes(*state, dev, std::move(c));
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error().message);
    return r ? std::move(*r) : AppliedLayoutChanges{};
  }
  // Workspaces w1, w2, w3 with desktop d1 in w1 holding window v1, a shortcut and a wallpaper.
  void seed() {
    {
      auto db = orch::lock_database(*state);
      ASSERT_TRUE(db);
      ASSERT_TRUE(apps::store_asset_version(**db, account, {"pic", "h", "s", "l", 1, decl::AssetFormat::Png, {0}}, "t"));
      ASSERT_TRUE(apps::store_asset_version(**db, account, {"anim", "h", "s", "l", 1, decl::AssetFormat::Gif, {0}}, "t"));
    }
    // A format written in capitals, as no registration writes it.
    sql_run("INSERT INTO asset_versions VALUES(?1,'caps',1,'PNG','h','s','l',1,'t',x'00')", {account});
    LayoutChanges c;
    c.workspaces = {workspace("w1", "c1"), workspace("w2", "c2"), workspace("w3", "c3")};
    c.desktops = {desktop("d1", "w1")};
    c.windows = {window("v1", "d1")};
    c.desktop_shortcuts = {shortcut("d1", "app")};
    c.desktop_wallpapers = {wallpaper("d1", "pic", 1)};
    apply(c);
  }
};

TEST_F(ApplyLayout, EmptySetTouchesOnlyTheDevice) {
  auto r = apply({});
  EXPECT_TRUE(r.canonical.empty());
  EXPECT_TRUE(r.applied.empty());
  EXPECT_NE(text("SELECT coalesce(last_active_at,'none') FROM devices WHERE id='dev'"), "none");
}

TEST_F(ApplyLayout, ResendingWritesNothingAndAnswersTheSame) {
  LayoutChanges c;
  c.workspaces = {workspace("w1")};
  c.desktops = {desktop("d1", "w1")};
  c.windows = {window("v1", "d1")};
  auto first = apply(c);
  EXPECT_EQ(ids_of(first.applied.windows), V{"v1"});
  auto second = apply(c);
  EXPECT_TRUE(second.applied.empty());
  EXPECT_EQ(second.canonical, first.canonical);
  EXPECT_EQ(text("SELECT data FROM windows WHERE id='v1'"), codec::to_text(window("v1", "d1")));
}

TEST_F(ApplyLayout, OwnershipGates) {
  // Another account owns workspace "x" with desktop "xd"; a third claims "claimed" as a legacy owner.
  // Raw rows: that account has no device to write them through, and legacy owners come only from an
  // older server's rows.
  other_account("other");
  sql_run("INSERT INTO workspaces VALUES('x','other',?1,'c')", {codec::to_text(workspace("x"))});
  sql_run("INSERT INTO desktops VALUES('xd','x',?1,'c')", {codec::to_text(desktop("xd", "x"))});
  sql_run("INSERT INTO legacy_workspace_owners VALUES('claimed','other')");
  LayoutChanges c;
  c.workspaces = {workspace("x"), workspace("claimed"), workspace("both"), workspace("mine")};
  c.deleted_workspaces = {"both"};
  c.desktops = {desktop("xd", "mine"), desktop("d-other", "x")};
  c.windows = {window("v-other", "xd")};
  c.deleted_desktops = {"xd"};
  auto r = apply(c);
  EXPECT_EQ(ids_of(r.applied.workspaces), V{"mine"});
  EXPECT_TRUE(r.applied.desktops.empty());
  EXPECT_TRUE(r.applied.deleted_desktops.empty());
  EXPECT_EQ(ids_of(r.canonical.workspaces), V{"mine"});
  EXPECT_EQ(r.canonical.deleted_workspaces, (V{"both", "claimed", "x"}));
  EXPECT_EQ(r.canonical.deleted_desktops, (V{"d-other", "xd"}));
  EXPECT_EQ(r.canonical.deleted_windows, V{"v-other"});
  // Nothing of the other account moved or went.
  EXPECT_EQ(text("SELECT workspace_id FROM desktops WHERE id='xd'"), "x");
  EXPECT_EQ(text("SELECT account_id FROM workspaces WHERE id='x'"), "other");
}

TEST_F(ApplyLayout, WallpapersNeedAUsableImage) {
  seed();
  LayoutChanges c;
  c.desktops = {desktop("d2", "w1"), desktop("d3", "w1"), desktop("d4", "w1"), desktop("d5", "w1")};
  apply(c);
  c = {};
  c.desktop_wallpapers = {wallpaper("d2", "pic", 1), wallpaper("d3", "anim", 1), wallpaper("d4", "caps", 1),
                          wallpaper("d1", "missing", 1), wallpaper("d5", "builtin-icon-store", 2)};
  auto r = apply(c);
  EXPECT_EQ(ids_of(r.applied.desktop_wallpapers), V{"d2"});
  // The refused one on d1 comes back as the wallpaper already stored there.
  EXPECT_EQ(ids_of(r.canonical.desktop_wallpapers), (V{"d1", "d2"}));
  EXPECT_EQ(r.canonical.desktop_wallpapers[0].asset.id, "pic");
  EXPECT_EQ(r.canonical.deleted_desktop_wallpapers, (V{"d3", "d4", "d5"}));
}

TEST_F(ApplyLayout, TheLastWorkspaceStays) {
  LayoutChanges c;
  c.workspaces = {workspace("only")};
  c.desktops = {desktop("d", "only")};
  c.windows = {window("v", "d")};
  c.desktop_shortcuts = {shortcut("d", "app")};
  apply(c);
  LayoutChanges del;
  del.deleted_workspaces = {"only"};
  auto r = apply(del);
  EXPECT_TRUE(r.applied.empty());
  EXPECT_EQ(ids_of(r.canonical.workspaces), V{"only"});
  EXPECT_EQ(ids_of(r.canonical.desktops), V{"d"});
  EXPECT_EQ(ids_of(r.canonical.windows), V{"v"});
  EXPECT_EQ(ids_of(r.canonical.desktop_shortcuts), V{"d/app"});
  EXPECT_TRUE(r.canonical.deleted_workspaces.empty());
}

TEST_F(ApplyLayout, DeletingEveryWorkspaceKeepsTheLastOneCounted) {
  seed();
  LayoutChanges del;
  del.deleted_workspaces = {"w1", "w2", "w3"};
  auto r = apply(del);
  EXPECT_EQ(r.applied.deleted_workspaces, (V{"w1", "w2"}));
  EXPECT_EQ(r.applied.deleted_desktops, V{"d1"});
  EXPECT_EQ(r.applied.deleted_windows, V{"v1"});
  EXPECT_EQ(r.applied.deleted_desktop_shortcuts, V{"d1/app"});
  EXPECT_EQ(r.applied.deleted_desktop_wallpapers, V{"d1"});
  EXPECT_EQ(ids_of(r.canonical.workspaces), V{"w3"});
  EXPECT_EQ(count("SELECT count(*) FROM windows"), 0);
}

TEST_F(ApplyLayout, AnUpsertedShortcutGoesWithItsDeletedDesktop) {
  seed();
  LayoutChanges c;
  c.desktop_shortcuts = {shortcut("d1", "other")};
  c.deleted_desktops = {"d1"};
  auto r = apply(c);
  EXPECT_EQ(ids_of(r.applied.desktop_shortcuts), V{"d1/other"});
  EXPECT_EQ(r.applied.deleted_desktop_shortcuts, (V{"d1/app", "d1/other"}));
  EXPECT_EQ(r.canonical.deleted_desktop_shortcuts, (V{"d1/app", "d1/other"}));
  EXPECT_EQ(r.applied.deleted_desktops, V{"d1"});
}

TEST_F(ApplyLayout, ARevokedDeviceChangesNothing) {
  device("gone", "tok-gone", "2026-01-01T00:00:00Z", std::nullopt, true);
  LayoutChanges c;
  c.workspaces = {workspace("w")};
  auto r = apply_layout_changes(*state, std::string_view("gone"), c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().id, "SERVER_LAYOUT_CHANGE_DEVICE_NOT_FOUND");
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 0);
}

TEST_F(ApplyLayout, WithoutADeviceThePrincipalsAccountIsUsed) {
  LayoutChanges c;
  c.workspaces = {workspace("w")};
  auto r = apply(c, std::nullopt);
  EXPECT_EQ(ids_of(r.applied.workspaces), V{"w"});
  EXPECT_EQ(text("SELECT account_id FROM workspaces WHERE id='w'"), account);
}

TEST_F(ApplyLayout, DeletingAWorkspaceDropsItsClaimAndReloadsTheIndex) {
  seed();
  sql_run("INSERT INTO legacy_workspace_owners VALUES('w2',?1)", {account});
  LayoutChanges del;
  del.deleted_workspaces = {"w2"};
  auto r = apply(del);
  EXPECT_EQ(r.applied.deleted_workspaces, V{"w2"});
  EXPECT_EQ(count("SELECT count(*) FROM legacy_workspace_owners WHERE workspace_id='w2'"), 0);
  // The index was reloaded after the commit (no reports: empty).
  EXPECT_TRUE((**state->device_workspace_index.lock()).empty());
}

}  // namespace
}  // namespace qv::devices::testing

namespace qv::devices::testing {
namespace {

// Two devices of one account change one window at the same moment, each sending its whole record as
// it shows it; the server applies them one after the other in either order.
class TwoDevicesOneWindow : public ApplyLayout {
 protected:
  void SetUp() override {
    ApplyLayout::SetUp();
    device("dev2", "tok2");
    LayoutChanges c;
    c.workspaces = {workspace("w1")};
    c.desktops = {desktop("d1", "w1")};
    AppWindow w = window("v1", "d1");
    w.state["k"] = json::Value(1);
    c.windows = {w};
    apply(c, "dev");
    apply(c, "dev2");  // both devices have been answered with the same record
    original = w;
  }
  AppWindow stored() { return *codec::from_text<AppWindow>(text("SELECT data FROM windows WHERE id='v1'")); }
  void send(std::optional<std::string_view> dev, AppWindow w) {
    LayoutChanges c;
    c.windows = {std::move(w)};
    apply(c, dev);
  }
  AppWindow original;
};

TEST_F(TwoDevicesOneWindow, ChangesOfDifferentPartsBothStayWhateverTheirOrder) {
  const layout::Rect moved{40, 50, 300, 200};
  auto with = [&](auto change) {
    AppWindow w = original;
    change(w);
    w.updated_at = "u2";
    return w;
  };
  const AppWindow counted = with([](AppWindow& w) { w.state["n"] = json::Value(2); });
  const AppWindow placed = with([&](AppWindow& w) { w.rect = moved; });
  const AppWindow raised = with([](AppWindow& w) { w.z = 9; });
  const AppWindow minimized = with([](AppWindow& w) { w.minimized = true; });
  const AppWindow unkeyed = with([](AppWindow& w) { w.state.erase("k"); });
  const AppWindow other_place = with([](AppWindow& w) { w.rect = {1, 2, 3, 4}; });
  struct Case {
    const char* name;
    AppWindow first;   // from "dev"
    AppWindow second;  // from "dev2", made without having seen the first
    std::function<void(AppWindow&)> want;
  };
  const std::vector<Case> cases = {
      {"state, then place", counted, placed, [&](AppWindow& w) { w.state["n"] = json::Value(2), w.rect = moved; }},
      {"place, then state", placed, counted, [&](AppWindow& w) { w.state["n"] = json::Value(2), w.rect = moved; }},
      {"a removed state key, then place", unkeyed, placed, [&](AppWindow& w) { w.state.erase("k"), w.rect = moved; }},
      {"stacking, then minimized", raised, minimized, [](AppWindow& w) { w.z = 9, w.minimized = true; }},
      {"the same part: the later one", placed, other_place, [](AppWindow& w) { w.rect = {1, 2, 3, 4}; }},
  };
  for (const Case& c : cases) {
    send(std::nullopt, original);  // back to the start (an agent's record is taken whole),
    send("dev", original);         // and both devices answered with it
    send("dev2", original);
    send("dev", c.first);
    send("dev2", c.second);
    AppWindow want = original;
    c.want(want);
    want.updated_at = "u2";
    EXPECT_EQ(codec::to_text(stored()), codec::to_text(want)) << c.name;
  }
}

TEST_F(TwoDevicesOneWindow, ADeviceThatWasAnsweredChangesBackWhatItChanged) {
  // Minimized and back, by one device: the second record is its own change, not an older one.
  AppWindow w = original;
  w.minimized = true;
  send("dev", w);
  ASSERT_TRUE(stored().minimized);
  w.minimized = false;
  w.state["n"] = json::Value(3);
  send("dev", w);
  EXPECT_FALSE(stored().minimized);
  EXPECT_EQ(stored().state["n"], json::Value(3));
  // An agent's record (no device) is taken whole.
  send(std::nullopt, original);
  EXPECT_EQ(stored(), original);
}

}  // namespace
}  // namespace qv::devices::testing
