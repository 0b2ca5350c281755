/*
 * Runs the workspace storage query on a test database and checks that an item is listed whether or
 * not its app has a registry row.
 */
#include <gtest/gtest.h>

#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/storage/workspace_items.h"
#include "orchestrator/testing/local_server.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class WorkspaceItems : public StateFixture {};

TEST_F(WorkspaceItems, ItemsCarryTheirAppRowWhenThereIsOne) {
  test_support::add_workspace(*state, "w1");
  registry_app("live", 1, definition("live"));
  // The lock is held from here on, so the values go in through the overload that takes a
  // connection, not the one that locks the state.
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  // A storage item whose app has no registry row is listed with the last two columns absent.
  test_support::put_storage_value(c, account, "weather", "k", "1", "w1");
  test_support::put_storage_value(c, account, "live", "k", R"("x")", "w1", storage::StorageKind::Md);
  auto items = sql::collect_rows(c, kWorkspaceStorageItems, {account, "w1"}, workspace_storage_item_from_row);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 2u);
  // The query orders by app_id, so live comes before weather although it was stored second.
  EXPECT_EQ((*items)[0].app_id, "live");
  EXPECT_TRUE((*items)[0].definition.has_value());
  EXPECT_FALSE((*items)[1].registry_app_id.has_value());
  EXPECT_FALSE((*items)[1].definition.has_value());
}

}  // namespace
}  // namespace qv::orch
