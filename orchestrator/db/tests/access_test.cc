#include <gtest/gtest.h>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/tests/state_fixture.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class Access : public StateFixture {};

TEST_F(Access, TokensAccountsAndRevocationState) {
  device("d1", "tok-1");
  device("d2", "tok-2", "2026-01-01T00:00:00Z", std::nullopt, /*revoked=*/true);
  EXPECT_EQ(*mcp_principal_account_id(*state), account);
  // Tokens: a revoked device's and an unknown one are both absent; case matters.
  EXPECT_EQ(**find_device_by_token(*state, "tok-1"), (DeviceIdentity{"d1", "name-d1"}));
  for (const char* t : {"tok-2", "nobody", "TOK-1"}) EXPECT_FALSE(find_device_by_token(*state, t)->has_value()) << t;
  // A revoked device still has its account.
  EXPECT_EQ(*device_account_id(*state, "d2"), account);
  auto missing = device_account_id(*state, "zz");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), err_server_device_account_not_found("zz"));
  EXPECT_EQ(missing.error().details, std::vector<std::string>{"device_id: zz"});
  EXPECT_TRUE(device_is_revoked(*state, "d2"));
  EXPECT_FALSE(device_is_revoked(*state, "d1"));
  EXPECT_FALSE(device_is_revoked(*state, "zz"));
  EXPECT_EQ(list_account_device_ids(*state), (std::set<std::string>{"d1", "d2"}));
  device("o1", "tok-o", "2026-01-01T00:00:00Z", "other-account");
  EXPECT_EQ(**device_principal_account(*state, "d1"), account);
  EXPECT_FALSE(device_principal_account(*state, "o1")->has_value());
}

TEST_F(Access, DeviceListMarksConnectedAndRevoked) {
  device("b", "t1", "2026-01-01T00:00:00Z");
  device("a", "t2", "2026-01-01T00:00:00Z");
  device("c", "t3", "2026-01-02T00:00:00Z", std::nullopt, /*revoked=*/true);
  sql_run("UPDATE devices SET last_seen_at='seen' WHERE id='b'");
  {
    auto streams = state->open_device_streams.lock();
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
  const std::string report = R"({"workspaces":[],"desktops":[],"windows":[],"folders":[],"active_desktop_ids":{}})";
  sql_run("INSERT INTO device_layouts VALUES('d1',?1,'t'),('o1',?1,'t')", {report});
  {
    auto views = state->shared_views.lock();
    (**views)[{"d1", "w"}] = json::Value::object();
    (**views)[{"o1", "w"}] = json::Value::object();
  }
  ASSERT_TRUE(refresh_device_workspace_index(*state).ok());
  EXPECT_FALSE(*revoke_principal_device(*state, "o1"));  // another account's device
  EXPECT_FALSE(*revoke_principal_device(*state, "nobody"));
  EXPECT_EQ((*state->shared_views.lock())->size(), 2u);
  EXPECT_TRUE(*revoke_principal_device(*state, "d1"));
  std::string first = *sql::query_row(**lock_database(*state), "SELECT revoked_at FROM devices WHERE id='d1'", {},
                                      sql::read_text0);
  EXPECT_TRUE(*revoke_principal_device(*state, "d1"));
  {
    auto db = lock_database(*state);
    EXPECT_EQ(*sql::query_row(**db, "SELECT revoked_at FROM devices WHERE id='d1'", {}, sql::read_text0), first);
    EXPECT_EQ(testing::count(**db, "SELECT count(*) FROM device_layouts WHERE device_id='d1'"), 0);
  }
  EXPECT_FALSE(find_device_by_token(*state, "tok-1")->has_value());
  // Its layout row and its shared views are gone; the other account's stay.
  EXPECT_EQ((*state->shared_views.lock())->size(), 1u);
  EXPECT_EQ((*state->device_workspace_index.lock())->count("d1"), 0u);
  EXPECT_EQ((*state->device_workspace_index.lock())->count("o1"), 1u);
}

TEST_F(Access, MissingPrincipalFailsEveryPrincipalQuery) {
  sql_run("DELETE FROM mcp_principal");
  auto a = mcp_principal_account_id(*state);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().id, "SERVER_MCP_ACCOUNT_LOOKUP_DATABASE_FAILED");
  EXPECT_EQ(a.error().details, std::vector<std::string>{"Query returned no rows"});
  EXPECT_TRUE(list_account_device_ids(*state).empty());
  EXPECT_EQ(list_principal_devices(*state).error().id, "SERVER_DEVICE_LIST_DATABASE_FAILED");
  EXPECT_EQ(revoke_principal_device(*state, "d").error().id, "SERVER_DEVICE_REVOKE_DATABASE_FAILED");
}

TEST_F(Access, WorkspaceOwnership) {
  device("d1", "t1");
  device("o1", "t2", "2026-01-01T00:00:00Z", "other-account");
  sql_run("INSERT INTO workspaces VALUES('w1',?1,'{}','t')", {account});
  sql_run("INSERT INTO legacy_workspace_owners VALUES('legacy',?1),('w1','other-account')", {account});
  struct Case {
    const char* device;
    const char* workspace;
    bool device_owns;
  } cases[] = {
      {"d1", "w1", true},     {"o1", "w1", false},     // the row of workspaces decides
      {"d1", "legacy", true}, {"o1", "legacy", false},  // only the legacy owner
      {"d1", "none", false},
  };
  for (const Case& c : cases) EXPECT_EQ(*device_owns_workspace(*state, c.device, c.workspace), c.device_owns) << c.device << c.workspace;
  EXPECT_TRUE(*mcp_owns_workspace(*state, "w1"));
  EXPECT_FALSE(*mcp_owns_workspace(*state, "legacy"));
}

TEST_F(Access, ShellsThatCannotShowAnApp) {
  device("a", "t1");
  device("b", "t2");
  device("c", "t3");
  device("d", "t4");
  device("o", "t5", "2026-01-01T00:00:00Z", "other-account");
  Supported good{50, {{"storage", 3}}, {{"builtin-icons", 2}}};
  {
    auto streams = state->open_device_streams.lock();
    for (const char* id : {"a", "b", "c", "o"}) (**streams)[id] = 1;
    auto supported = state->device_support.lock();
    (**supported)["a"] = good;
    (**supported)["b"] = Supported{10, {}, {}};
    (**supported)["c"] = std::nullopt;
    (**supported)["o"] = Supported{1, {}, {}};
  }
  def::Requires req{40, {{"storage", 1}}};
  EXPECT_EQ(devices_unable_to_show_app(*state, req, {}), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(devices_unable_to_show_app(*state, req, {{"builtin-icons", 1}}), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace qv::orch
