#include <gtest/gtest.h>

#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/devices/layout_filters.h"
#include "orchestrator/devices/layout_lookups.h"
#include "platform/json/writer.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class LayoutLookups : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    device("d1", "t1");
    device("d2", "t2", "2026-01-01T00:00:00Z", std::nullopt, /*revoked=*/true);
    // Rows as the lookups meet them, written raw: a report whose active workspace is not text and bare
    // layout entities are rows no writer makes.
    sql_run("INSERT INTO device_layouts VALUES('d1',?1,'t')", {R"({"active_workspace_id":"w1"})"});
    sql_run("INSERT INTO device_layouts VALUES('d2',?1,'t')", {R"({"active_workspace_id":5})"});
    sql_run("INSERT INTO workspaces VALUES('w1',?1,'{\"name\":\"one\"}','t')", {account});
    sql_run("INSERT INTO desktops VALUES('k1','w1','{}','t')");
    sql_run("INSERT INTO windows VALUES('v1','k1','notes','{\"id\":\"v1\"}','t')");
  }
};

TEST_F(LayoutLookups, ValuesAbsencesAndFailures) {
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  EXPECT_EQ(*query_layout_active_workspace(c, "d1"), "w1");
  // No stored layout: a missing row; a number: the column-type failure.
  EXPECT_EQ(query_layout_active_workspace(c, "zz").error().kind, sql::DbErrorKind::NoRows);
  EXPECT_EQ(query_layout_active_workspace(c, "d2").error().kind, sql::DbErrorKind::ColumnTypeMismatch);
  // Revoked or foreign devices are missing rows.
  EXPECT_EQ(query_active_device(c, "d1", account)->name, "name-d1");
  EXPECT_EQ(query_active_device(c, "d2", account).error().kind, sql::DbErrorKind::NoRows);
  EXPECT_EQ(query_active_device(c, "d1", "other").error().kind, sql::DbErrorKind::NoRows);
  // EXISTS lookups never miss.
  EXPECT_TRUE(*query_workspace_in_account(c, "w1", account));
  EXPECT_FALSE(*query_workspace_in_account(c, "nope", account));
  EXPECT_TRUE(*query_desktop_in_account(c, "k1", account));
  EXPECT_EQ(*query_window_data(c, "v1", account), R"({"id":"v1"})");
  EXPECT_EQ(*query_desktop_workspace(c, "k1"), "w1");
  EXPECT_EQ(*count_account_workspaces(c, account), 1);
  EXPECT_TRUE(query_account_any_device(c, account).ok());
}

TEST(LayoutFilters, CutInPlaceByOneField) {
  auto layout = parse_device_layout(R"({"workspaces":[{"id":"w1"},{"id":"W1"},{"id":"w2"}],)"
                                    R"("desktops":[{"id":"k1"},{"id":"k2"}],)"
                                    R"("windows":[{"id":"v1"},{"id":"v1"},{"id":"v2"}],)"
                                    R"("folders":[{"window_id":"v1"},{"window_id":""},{"window_id":"v2"}],)"
                                    R"("data_errors":[{"window_id":"v2"}],"active_workspace_id":"w1"})");
  ASSERT_TRUE(layout.ok());
  keep_listed_workspaces(*layout, IdSet{"w1", "w2"});
  keep_listed_desktops(*layout, IdSet{});
  keep_listed_windows(*layout, IdSet{"v1"});
  keep_folders_of_listed_windows(*layout, IdSet{"v1"});
  keep_data_errors_of_listed_windows(*layout, IdSet{"v1"});
  EXPECT_EQ(json::to_string(layout->document),
            R"({"workspaces":[{"id":"w1"},{"id":"w2"}],"desktops":[],"windows":[{"id":"v1"},{"id":"v1"}],)"
            R"("folders":[{"window_id":"v1"}],"data_errors":[],"active_workspace_id":"w1"})");
  std::vector<json::Value> desktops;
  for (const char* ws : {"w1", "W1", " w1", "w2", "w1"}) desktops.push_back(json::Value::object({{"workspace_id", ws}}));
  keep_desktops_of_workspace(desktops, "w1");
  EXPECT_EQ(desktops.size(), 2u);
}

}  // namespace
}  // namespace qv::orch
