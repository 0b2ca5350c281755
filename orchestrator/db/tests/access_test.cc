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

TEST_F(Access, MissingPrincipalFailsEveryPrincipalQuery) {
  sql_run("DELETE FROM mcp_principal");
  auto a = mcp_principal_account_id(*state);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().id, "SERVER_MCP_ACCOUNT_LOOKUP_DATABASE_FAILED");
  EXPECT_EQ(a.error().details, std::vector<std::string>{"Query returned no rows"});
  EXPECT_TRUE(list_account_device_ids(*state).empty());
}

TEST_F(Access, WorkspaceOwnership) {
  device("d1", "t1");
  device("o1", "t2", "2026-01-01T00:00:00Z", "other-account");
  // Raw rows: the layout writer lies above this library, and legacy owners come only from an older
  // server's rows.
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

}  // namespace
}  // namespace qv::orch
