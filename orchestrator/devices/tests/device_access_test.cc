/*
 * Checks device listing, revocation and the search for shells that cannot show an app, against a
 * fixture state with a real database. The tests add device rows, fill the in-memory session tables
 * by hand instead of opening connections, then compare results. Locks on those tables are taken in
 * inner blocks or single expressions, so they are released before the code under test needs them.
 */
#include <gtest/gtest.h>

#include "orchestrator/db/access.h"
#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/devices/device_layout_store.h"
#include "orchestrator/devices/revocation.h"
#include "orchestrator/sessions/device_sessions.h"
#include "orchestrator/sessions/shared_windows.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class Access : public StateFixture {};

// Rows come back by creation time, then id, although b is added before a. The stream counts cover
// three cases: 0 is not connected, 2 is connected, and a revoked device is shown as not connected
// even with a count of 1.
TEST_F(Access, DeviceListMarksConnectedAndRevoked) {
  device("b", "t1", "2026-01-01T00:00:00Z");
  device("a", "t2", "2026-01-01T00:00:00Z");
  device("c", "t3", "2026-01-02T00:00:00Z", std::nullopt, /*revoked=*/true);
  sql_run("UPDATE devices SET last_seen_at='seen' WHERE id='b'");
  {
    auto streams = orch::device_sessions(*state).open_device_streams.lock();
    (**streams)["a"] = 0;
    (**streams)["b"] = 2;
    (**streams)["c"] = 1;
  }
  auto list = list_principal_devices(*state);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  // Same second: ordered by id.
  EXPECT_EQ((*list)[0], (DeviceSummary{"a", "name-a", "2026-01-01T00:00:00Z", std::nullopt, false, false}));
  EXPECT_EQ((*list)[1], (DeviceSummary{"b", "name-b", "2026-01-01T00:00:00Z", "seen", true, false}));
  EXPECT_EQ((*list)[2], (DeviceSummary{"c", "name-c", "2026-01-02T00:00:00Z", std::nullopt, false, true}));
}

TEST_F(Access, RevokingCleansUpOnceAndKeepsTheFirstTime) {
  device("d1", "tok-1");
  device("o1", "tok-o", "2026-01-01T00:00:00Z", "other-account");
  // Both devices get a layout, a shared view and an index entry, so the checks at the end can tell
  // d1's cleanup from a wipe of everything.
  for (const char* id : {"d1", "o1"}) ASSERT_TRUE(devices::store_device_layout(*state, id, {}));
  {
    auto views = orch::shared_windows(*state).shared_views.lock();
    (**views)[{"d1", "w"}] = json::Value::object();
    (**views)[{"o1", "w"}] = json::Value::object();
  }
  ASSERT_TRUE(refresh_device_workspace_index(*state).ok());
  EXPECT_FALSE(*devices::revoke_principal_device(*state, "o1"));  // another account's device
  EXPECT_FALSE(*devices::revoke_principal_device(*state, "nobody"));
  // Neither the foreign device nor the unknown id caused a cleanup: both views are still there.
  EXPECT_EQ((*orch::shared_windows(*state).shared_views.lock())->size(), 2u);
  EXPECT_TRUE(*devices::revoke_principal_device(*state, "d1"));
  // The lock lives only until the end of this statement, which frees it for the second revocation.
  std::string first = *sql::query_row(**lock_database(*state), "SELECT revoked_at FROM devices WHERE id='d1'", {},
                                      sql::read_text0);
  // Revoking again still reports true; the stored time is compared with the first one below.
  EXPECT_TRUE(*devices::revoke_principal_device(*state, "d1"));
  {
    auto db = lock_database(*state);
    EXPECT_EQ(*sql::query_row(**db, "SELECT revoked_at FROM devices WHERE id='d1'", {}, sql::read_text0), first);
    EXPECT_EQ(testing::count(**db, "SELECT count(*) FROM device_layouts WHERE device_id='d1'"), 0);
  }
  // A revoked device can no longer be found by its token.
  EXPECT_FALSE(find_device_by_token(*state, "tok-1")->has_value());
  // Its layout row and its shared views are gone; the other account's stay.
  EXPECT_EQ((*orch::shared_windows(*state).shared_views.lock())->size(), 1u);
  EXPECT_EQ((*state->device_workspace_index.lock())->count("d1"), 0u);
  EXPECT_EQ((*state->device_workspace_index.lock())->count("o1"), 1u);
}

TEST_F(Access, MissingPrincipalFailsTheDeviceListAndRevocation) {
  // Both calls get the account from this row, so without it each fails with its own database error
  // instead of an empty list or false.
  sql_run("DELETE FROM mcp_principal");
  EXPECT_EQ(list_principal_devices(*state).error().id, "SERVER_DEVICE_LIST_DATABASE_FAILED");
  EXPECT_EQ(devices::revoke_principal_device(*state, "d").error().id, "SERVER_DEVICE_REVOKE_DATABASE_FAILED");
}

// Only connected devices of the principal's account are judged: d has no open stream and o belongs
// to another account, so neither is listed even though o supports too little.
TEST_F(Access, ShellsThatCannotShowAnApp) {
  device("a", "t1");
  device("b", "t2");
  device("c", "t3");
  device("d", "t4");
  device("o", "t5", "2026-01-01T00:00:00Z", "other-account");
  // Device a meets the requirement below with 50 blocks against 40 and storage 3 against 1. Device
  // b has only 10 blocks, and c is connected without having said what it supports, which counts as
  // unable.
  Supported good{50, {{"storage", 3}}, {{"builtin-icons", 2}}};
  {
    auto streams = orch::device_sessions(*state).open_device_streams.lock();
    for (const char* id : {"a", "b", "c", "o"}) (**streams)[id] = 1;
    auto supported = orch::device_sessions(*state).device_support.lock();
    (**supported)["a"] = good;
    (**supported)["b"] = Supported{10, {}, {}};
    (**supported)["c"] = std::nullopt;
    (**supported)["o"] = Supported{1, {}, {}};
  }
  def::Requires req{40, {{"storage", 1}}};
  EXPECT_EQ(devices_unable_to_show_app(*state, req, {}), (std::vector<std::string>{"b", "c"}));
  // With builtin-icons asked for at 1, a is listed too although it reports 2, whereas its storage
  // 3 did satisfy a need for 1.
  EXPECT_EQ(devices_unable_to_show_app(*state, req, {{"builtin-icons", 1}}), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace qv::orch
