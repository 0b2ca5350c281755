#include <gtest/gtest.h>

#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/storage/workspace_items.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class WorkspaceItems : public StateFixture {};

TEST_F(WorkspaceItems, ItemsCarryTheirAppRowWhenThereIsOne) {
  sql_run("INSERT INTO workspaces VALUES('w1',?1,'{}','t')", {account});
  registry_app("live", 1, definition("live"));
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  // A storage item whose app has no registry row is listed with the last two columns absent.
  testing::exec(c, "INSERT INTO app_storage_buckets VALUES('b1',?1,'weather'),('b2',?1,'live')", {account});
  testing::exec(c, "INSERT INTO app_storage_items VALUES('b1','k','json','1','r','t','w1'),('b2','k','md','\"x\"','r','t','w1')");
  auto items = sql::collect_rows(c, kWorkspaceStorageItems, {account, "w1"}, workspace_storage_item_from_row);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].app_id, "live");
  EXPECT_TRUE((*items)[0].definition.has_value());
  EXPECT_FALSE((*items)[1].registry_app_id.has_value());
  EXPECT_FALSE((*items)[1].definition.has_value());
}

}  // namespace
}  // namespace qv::orch
