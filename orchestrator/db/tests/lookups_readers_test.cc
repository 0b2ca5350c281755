#include <gtest/gtest.h>

#include "contract/codec/codec.h"

#include "orchestrator/db/lookups.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/db/tests/state_fixture.h"
#include "platform/json/reader.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class Lookups : public StateFixture {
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

TEST_F(Lookups, WindowAccount) {
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  EXPECT_EQ(*query_window_account(c, "v1"), account);
  EXPECT_EQ(query_window_account(c, "nope").error().kind, sql::DbErrorKind::NoRows);
}

TEST_F(Lookups, RowReadersDecide) {
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  auto reports = sql::collect_rows(c, kLayoutReportsOfAccount, {account}, device_layout_report_from_row);
  ASSERT_TRUE(reports.ok());
  EXPECT_EQ(reports->size(), 1u);  // the revoked device's report is left out
  testing::exec(c, "UPDATE device_layouts SET layout='[1]' WHERE device_id='d1'");
  auto bad = sql::collect_rows(c, kLayoutReportsOfAccount, {account}, device_layout_report_from_row);
  EXPECT_EQ(bad.error().kind, sql::DbErrorKind::ConversionFailed);
  EXPECT_EQ(bad.error().text.rfind("Conversion error from type Text at index: 3, ", 0), 0u);
}

}  // namespace
}  // namespace qv::orch
