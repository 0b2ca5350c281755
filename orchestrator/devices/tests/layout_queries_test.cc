#include "orchestrator/devices/layout_queries.h"

#include "orchestrator/devices/layout_apply.h"
#include "orchestrator/devices/tests/layout_fixture.h"

namespace qv::devices::testing {
namespace {

using V = std::vector<std::string>;

class LayoutQueries : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    LayoutChanges c;
    c.workspaces = {workspace("w1")};
    c.desktops = {desktop("d1", "w1")};
    c.windows = {window("v2", "d1"), window("v1", "d1")};
    ASSERT_TRUE(apply_layout_changes(*state, std::string_view("dev"), c).ok());
  }
  Result<V, CoreError> children(std::string_view table, std::string_view column, std::string_view parent) {
    auto db = orch::lock_database(*state);
    return list_layout_children(**db, table, column, parent, account);
  }
};

// The account's entities as the layout snapshot reads them: every text read before any is parsed, so a
// read failure wins over a parse failure of an earlier row.
TEST_F(LayoutQueries, AccountEntitiesReadBeforeTheyParse) {
  auto workspaces = [&](std::string_view account_id) {
    auto db = orch::lock_database(*state);
    return read_account_workspaces(**db, account_id);
  };
  auto ok = workspaces(account);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].id, "w1");
  EXPECT_TRUE(workspaces("nobody")->empty());
  {
    auto db = orch::lock_database(*state);
    auto layout = read_account_layout(**db, account);
    ASSERT_TRUE(layout.ok()) << layout.error().message;
    EXPECT_EQ(layout->windows.size(), 2u);
  }
  sql_run("INSERT INTO workspaces VALUES('w0',?1,'{bad','a')", {account});
  auto bad = workspaces(account);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().id, "SERVER_LAYOUT_ENTITIES_JSON_PARSE_FAILED");
  ASSERT_EQ(bad.error().details.size(), 1u);
  sql_run("INSERT INTO workspaces VALUES('w2',?1,X'00','z')", {account});
  auto blob = workspaces(account);
  ASSERT_FALSE(blob.ok());
  EXPECT_EQ(blob.error().id, "SERVER_LAYOUT_ENTITIES_READ_FAILED");
  EXPECT_EQ(blob.error().details, std::vector<std::string>{"Invalid column type Blob at index: 0, name: data"});
}

TEST_F(LayoutQueries, ChildListingAndItsFailures) {
  EXPECT_EQ(*children("windows", "desktop_id", "d1"), (V{"v1", "v2"}));
  EXPECT_EQ(*children("desktops", "workspace_id", "w1"), (V{"d1"}));
  EXPECT_EQ(children("windows", "workspace_id", "w1").error().id, "SERVER_LAYOUT_CHILD_RELATION_UNSUPPORTED");

  // A row whose id does not read as text, and a listing whose statement cannot be prepared: the same
  // error each time, with no trace of the database's own message.
  sql_run("INSERT INTO windows(id,desktop_id,app_id,data,created_at) VALUES(x'00ff','d1','app','{}','c')");
  auto unreadable = children("windows", "desktop_id", "d1");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().id, "SERVER_LAYOUT_CHILD_RELATION_READ_FAILED");
  EXPECT_TRUE(unreadable.error().details.empty());
  sql_run("ALTER TABLE desktop_shortcuts RENAME TO shortcuts_elsewhere");
  auto unprepared = children("desktop_shortcuts", "desktop_id", "d1");
  ASSERT_FALSE(unprepared.ok());
  EXPECT_EQ(unprepared.error(), layout_child_relation_read_error(sql::DbError{sql::DbErrorKind::NoRows, "x", 0}));
  EXPECT_TRUE(unprepared.error().details.empty());
}

}  // namespace
}  // namespace qv::devices::testing
