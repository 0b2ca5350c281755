/*
 * Tests which connected shell is picked to open an app and how many shells will show it. A
 * scenario is a list of `Shell` records that `connect` spreads over the database tables and the
 * in-memory session tables, since the choice needs both to agree. Table-driven cases then call the
 * chooser or the counter and compare the answer. All cases of a test share one state, so `reset`
 * has to run before the next `connect`. A separate test makes the database and a session table
 * fail to check that errors are reported as such.
 */
#include "orchestrator/apps/open_device.h"

#include <gtest/gtest.h>

#include "orchestrator/apps/tests/apps_fixture.h"
#include "orchestrator/sessions/device_sessions.h"

namespace qv::apps {
namespace {

// How one device of a scenario is connected: its stream count, whether it keeps its layout in sync,
// what it reported it supports (blocks 0 = nothing reported), its stored active workspace and
// last_active_at, and the workspaces its layout report shows.
struct Shell {
  // Also the source of the token, "token-" plus id, and of the name "name-" plus id that the
  // chosen device is expected to carry.
  std::string id;
  // With 0 the device gets no entry in the stream table at all, rather than an entry of zero.
  std::uint64_t streams = 1;
  bool layout_sync = true;
  std::uint32_t blocks = 40;
  std::optional<std::string> active_workspace;
  std::optional<std::string> last_active_at;
  std::vector<std::string> shown_workspaces;
  // The device is stored as revoked but may still have streams open.
  bool revoked = false;
  bool other_account = false;
};

class OpenDevices : public testing::AppsFixture {
 protected:
  // Adds "ws-mine" and the other account on each call without looking for existing ones, so it
  // expects the tables to be empty of them.
  void connect(const std::vector<Shell>& shells) {
    test_support::add_workspace(*state, "ws-mine");
    // Raw rows: the other account has no device to write its workspace through, and a report names
    // workspaces as stored, whoever owns them now.
    other_account("acc-other");
    sql_run("INSERT INTO workspaces(id,account_id,data,created_at) VALUES('ws-theirs','acc-other','{}','t')");
    for (const Shell& s : shells) {
      device(s.id, "token-" + s.id, "2026-01-01T00:00:00Z",
             s.other_account ? std::optional<std::string>("acc-other") : std::nullopt, s.revoked);
      sql_run("UPDATE devices SET last_active_at=?2 WHERE id=?1", {s.id, s.last_active_at});
      // Without an active workspace no layout row is written, which makes the device one that has
      // never reported its layout.
      if (s.active_workspace) {
        sql_run("INSERT INTO device_layouts(device_id,layout,reported_at) VALUES(?1,?2,'t')",
                {s.id, R"({"active_workspace_id":")" + *s.active_workspace + R"("})"});
      }
      if (s.streams) (**orch::device_sessions(*state).open_device_streams.lock())[s.id] = s.streams;
      if (s.layout_sync) (**orch::device_sessions(*state).layout_sync_devices.lock()).insert(s.id);
      // An entry is written in both cases: an empty one means connected but nothing reported,
      // which differs from a device with no entry.
      std::optional<orch::Supported> support;
      if (s.blocks) support = orch::Supported{s.blocks, {{"worker", 1}}, {}};
      (**orch::device_sessions(*state).device_support.lock())[s.id] = support;
      // This index is what the device shows on its layout, kept apart from the single active
      // workspace stored above.
      orch::IdSet shown(s.shown_workspaces.begin(), s.shown_workspaces.end());
      (**state->device_workspace_index.lock())[s.id] = shown;
    }
  }
  // Back to no devices and no connected shells.
  void reset() {
    // Rows that name a device go before the devices, and those that name the account before the
    // account, so the order also holds where foreign keys are enforced.
    sql_run("DELETE FROM device_layouts");
    sql_run("DELETE FROM devices");
    sql_run("DELETE FROM workspaces");
    sql_run("DELETE FROM accounts WHERE id='acc-other'");
    (**orch::device_sessions(*state).open_device_streams.lock()).clear();
    (**orch::device_sessions(*state).layout_sync_devices.lock()).clear();
    (**orch::device_sessions(*state).device_support.lock()).clear();
    (**state->device_workspace_index.lock()).clear();
  }
  static def::Requires needs(std::uint32_t blocks) { return def::Requires{blocks, {}}; }
};

TEST_F(OpenDevices, ChoosesTheMostRecentlyActiveEligibleShell) {
  struct Case {
    const char* name;
    std::vector<Shell> shells;
    std::optional<std::string> workspace, origin;
    std::uint32_t blocks;
    std::optional<std::string> chosen;
  };
  // Devices are filtered first and ranked by activity afterwards. In "another active workspace" a
  // was active at "9" and b never, yet b wins because a has ws-other active. With 45 blocks
  // needed, a with 30 drops out and b with 50 stays. An origin narrows the choice to that one
  // device: it wins over b's matching workspace and later activity, and when it has no layout sync
  // the answer is nobody, not b.
  const std::vector<Case> cases = {
      {"no layout-sync shell", {{.id = "a", .layout_sync = false}}, {}, {}, 40, {}},
      {"later activity wins",
       {{.id = "a", .last_active_at = "2026-03-01"}, {.id = "b", .last_active_at = "2026-03-02"}}, {}, {}, 40, "b"},
      {"never active loses", {{.id = "a"}, {.id = "b", .last_active_at = "2026-01-01"}}, {}, {}, 40, "b"},
      {"tie goes to the smaller id", {{.id = "b"}, {.id = "a"}}, {}, {}, 40, "a"},
      {"no open stream", {{.id = "a", .streams = 0}}, {}, {}, 40, {}},
      {"revoked while its stream is open", {{.id = "a", .revoked = true}}, {}, {}, 40, {}},
      {"device of another account", {{.id = "a", .other_account = true}}, {}, {}, 40, {}},
      {"too old for the app", {{.id = "a", .blocks = 30}, {.id = "b", .blocks = 50}}, {}, {}, 45, "b"},
      {"nothing reported: only small block sets", {{.id = "a", .blocks = 0}}, {}, {}, 2, "a"},
      {"workspace of another account", {{.id = "a", .active_workspace = "ws-theirs"}}, "ws-theirs", {}, 40, {}},
      {"another active workspace",
       {{.id = "a", .active_workspace = "ws-other", .last_active_at = "9"}, {.id = "b", .active_workspace = "ws-mine"}},
       "ws-mine", {}, 40, "b"},
      {"no layout report with a workspace", {{.id = "a"}}, "ws-mine", {}, 40, {}},
      {"origin device whatever its workspace",
       {{.id = "a", .active_workspace = "ws-other"}, {.id = "b", .active_workspace = "ws-mine", .last_active_at = "9"}},
       "ws-mine", "a", 40, "a"},
      {"origin device without layout sync", {{.id = "a", .layout_sync = false}, {.id = "b"}}, {}, "a", 40, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    connect(c.shells);
    auto chosen = choose_open_device(*state, c.workspace, c.origin, needs(c.blocks), {});
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    // Finding no eligible shell is a successful result with nothing in it; errors are kept for
    // failed lookups.
    if (!c.chosen) {
      EXPECT_FALSE(chosen->has_value());
      continue;
    }
    ASSERT_TRUE(chosen->has_value());
    EXPECT_EQ(**chosen, (OpenDevice{*c.chosen, "name-" + *c.chosen}));
  }
}

TEST_F(OpenDevices, PoisonedTablesAndDatabaseFailuresAreErrors) {
  connect({{.id = "a"}});
  // Takes away the table that the workspace check reads, so the query itself fails. That has to
  // surface as an error and not as "no shell found".
  sql_run("DROP TABLE device_layouts");
  auto broken = choose_open_device(*state, std::string("ws-mine"), std::nullopt, needs(40), {});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().id, "SERVER_APP_OPEN_TARGET_DATABASE_FAILED");

  orch::device_sessions(*state).layout_sync_devices.lock()->poison();
  // No workspace is asked for this time. The layouts table is still gone, but the error has to
  // name the poisoned session table.
  auto poisoned = choose_open_device(*state, std::nullopt, std::nullopt, needs(40), {});
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error().id, "SERVER_APP_PUBLISH_LAYOUT_SYNC_STATE_LOCK_FAILED");
  // The database is usable again afterwards: the failed choice left no transaction open.
  EXPECT_EQ(count("SELECT count(*) FROM devices"), 1);
}

TEST_F(OpenDevices, CountsTheShellsThatWillShowTheApp) {
  struct Case {
    const char* name;
    std::vector<Shell> shells;
    std::optional<std::string> chosen, workspace;
    bool origin_only;
    std::size_t count;
  };
  // The app needs 20 blocks in each case. With `origin_only` the answer is 1 or 0, depending on
  // whether a shell was chosen. Otherwise plain shells add their streams, 2 for a shell with two,
  // but only 1 per shell once a workspace is given. Layout-sync shells add nothing unless chosen:
  // a's three streams are left out and b gives 1. In the last case a has too few blocks and b is
  // foreign, so only c counts.
  const std::vector<Case> cases = {
      {"origin only without a chosen device", {{.id = "a"}, {.id = "b", .layout_sync = false}}, {}, {}, true, 0},
      {"origin only counts the chosen shell", {{.id = "a"}, {.id = "b", .layout_sync = false}}, "a", {}, true, 1},
      {"a plain shell counts all its streams", {{.id = "a", .streams = 2, .layout_sync = false}}, {}, {}, false, 2},
      {"layout-sync shells count only when chosen", {{.id = "a", .streams = 3}, {.id = "b"}}, "b", {}, false, 1},
      {"with a workspace a plain shell counts once when it shows it",
       {{.id = "a", .streams = 2, .layout_sync = false, .shown_workspaces = {"ws-mine"}},
        {.id = "b", .layout_sync = false, .shown_workspaces = {"ws-other"}}},
       {}, "ws-mine", false, 1},
      {"shells that cannot show the app and foreign shells count nothing",
       {{.id = "a", .layout_sync = false, .blocks = 10}, {.id = "b", .layout_sync = false, .other_account = true},
        {.id = "c", .layout_sync = false}},
       {}, {}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `connect` would otherwise meet the workspace, account and devices of the case before.
    reset();
    connect(c.shells);
    EXPECT_EQ(count_showing_shells(*state, c.chosen, c.workspace, needs(20), {}, c.origin_only), c.count);
  }
}

}  // namespace
}  // namespace qv::apps
