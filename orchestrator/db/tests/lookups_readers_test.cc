#include <gtest/gtest.h>

#include "contract/codec/codec.h"

#include "orchestrator/db/layout_filters.h"
#include "orchestrator/db/lookups.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/db/tests/state_fixture.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class Lookups : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    device("d1", "t1");
    device("d2", "t2", "2026-01-01T00:00:00Z", std::nullopt, /*revoked=*/true);
    sql_run("INSERT INTO device_layouts VALUES('d1',?1,'t')", {R"({"active_workspace_id":"w1"})"});
    sql_run("INSERT INTO device_layouts VALUES('d2',?1,'t')", {R"({"active_workspace_id":5})"});
    sql_run("INSERT INTO workspaces VALUES('w1',?1,'{\"name\":\"one\"}','t')", {account});
    sql_run("INSERT INTO desktops VALUES('k1','w1','{}','t')");
    sql_run("INSERT INTO windows VALUES('v1','k1','notes','{\"id\":\"v1\"}','t')");
    sql_run("INSERT INTO app_comments(account_id,id,app_id,number,created_app_version,created_definition_digest,"
            "created_shell_version,origin_json,source_window_id,anchor_json,text,resolved,unread_reply,created_at,"
            "updated_at,revision,image_png) VALUES(?1,'c1','notes',1,1,'x','1','{}','v1','{}','hi',0,0,'t','t',1,NULL),"
            "(?1,'c2','notes',2,1,'x','1','{}','v1','{}','hi',0,0,'t','t',1,X'')",
            {account});
    registry_app("notes", 1, definition("notes"), std::nullopt, /*deleted=*/true);
    registry_app("live", 1, definition("live"));
  }
};

TEST_F(Lookups, ValuesAbsencesAndFailures) {
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  EXPECT_EQ(*query_layout_active_workspace(c, "d1"), "w1");
  // No stored layout: a missing row; a number: the column-type failure.
  EXPECT_EQ(query_layout_active_workspace(c, "zz").error().kind, sql::DbErrorKind::NoRows);
  EXPECT_EQ(query_layout_active_workspace(c, "d2").error().kind, sql::DbErrorKind::ColumnTypeMismatch);
  // A comment without an image is absent, an empty image is an empty byte string.
  EXPECT_FALSE(query_comment_image_png(c, account, "c1")->has_value());
  EXPECT_TRUE(query_comment_image_png(c, account, "c2")->value().empty());
  // Revoked or foreign devices are missing rows.
  EXPECT_EQ(query_active_device(c, "d1", account)->name, "name-d1");
  EXPECT_EQ(query_active_device(c, "d2", account).error().kind, sql::DbErrorKind::NoRows);
  EXPECT_EQ(query_active_device(c, "d1", "other").error().kind, sql::DbErrorKind::NoRows);
  // EXISTS lookups never miss.
  EXPECT_TRUE(*query_workspace_in_account(c, "w1", account));
  EXPECT_FALSE(*query_workspace_in_account(c, "nope", account));
  EXPECT_TRUE(*query_desktop_in_account(c, "k1", account));
  EXPECT_FALSE(*query_asset_version_exists(c, account, "logo", 0));
  testing::exec(c, "INSERT INTO asset_versions VALUES(?1,'logo',0,'png','s','src','lic',3,'t',X'010203')", {account});
  EXPECT_TRUE(*query_asset_version_exists(c, account, "logo", 0));
  EXPECT_EQ(*query_window_account(c, "v1"), account);
  EXPECT_EQ(*query_window_data(c, "v1", account), R"({"id":"v1"})");
  EXPECT_EQ(*query_desktop_workspace(c, "k1"), "w1");
  EXPECT_EQ(*count_account_workspaces(c, account), 1);
  EXPECT_TRUE(query_account_any_device(c, account).ok());
  // The asset with its bytes; another account's identical id is a missing row.
  auto asset = load_asset_bytes(c, account, "logo", 0);
  ASSERT_TRUE(asset.ok());
  EXPECT_EQ(asset->meta.format, AssetFormat::Png);
  EXPECT_EQ(asset->bytes, (sql::Bytes{1, 2, 3}));
  EXPECT_EQ(load_asset_bytes(c, "other", "logo", 0).error().text, "Query returned no rows");
  testing::exec(c, "UPDATE asset_versions SET format='bmp'");
  EXPECT_EQ(load_asset_bytes(c, account, "logo", 0).error().text, "Query is not read-only");
}

TEST_F(Lookups, RowReadersDecide) {
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  testing::exec(c, "INSERT INTO app_comment_replies VALUES(?1,'c1','r1','agent','a','t'),(?1,'c1','r2','user','b','t')",
       {account});
  auto replies = sql::collect_rows(c, kCommentReplies, {account, "c1"}, comment_reply_from_row);
  ASSERT_TRUE(replies.ok());
  EXPECT_EQ((*replies)[0].author, AppCommentAuthor::Agent);
  testing::exec(c, "INSERT INTO app_comment_replies VALUES(?1,'c1','r3','User','c','t')", {account});
  EXPECT_EQ(sql::collect_rows(c, kCommentReplies, {account, "c1"}, comment_reply_from_row).error().text,
            "Query is not read-only");

  auto reports = sql::collect_rows(c, kLayoutReportsOfAccount, {account}, device_layout_report_from_row);
  ASSERT_TRUE(reports.ok());
  EXPECT_EQ(reports->size(), 1u);  // the revoked device's report is left out
  testing::exec(c, "UPDATE device_layouts SET layout='[1]' WHERE device_id='d1'");
  auto bad = sql::collect_rows(c, kLayoutReportsOfAccount, {account}, device_layout_report_from_row);
  EXPECT_EQ(bad.error().kind, sql::DbErrorKind::ConversionFailed);
  EXPECT_EQ(bad.error().text.rfind("Conversion error from type Text at index: 3, ", 0), 0u);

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

// Asset rows: the stored columns come back as the metadata record whose written form keeps the
// declared member order; an unknown stored format, or a size that does not fit, is refused as a row,
// and a list that meets one is not handed back in part.
TEST_F(Lookups, AssetRowsReadAsMetadata) {
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  testing::exec(c,
                "INSERT INTO asset_versions VALUES(?1,'logo',1,'svg','ab','upload','MIT',3,'2026-01-02T03:04:05Z',X'3C733E'),"
                "(?1,'logo',2,'png','cd','x','CC0',0,'2026-01-03T00:00:00Z',X'')",
                {account});
  auto one = load_asset_bytes(c, account, "logo", 1);
  ASSERT_TRUE(one.ok()) << one.error().text;
  EXPECT_EQ(one->bytes.size(), 3u);
  EXPECT_EQ(codec::to_text(one->meta),
            R"({"id":"logo","version":1,"format":"svg","sha256":"ab","source":"upload","license":"MIT",)"
            R"("byte_size":3,"created_at":"2026-01-02T03:04:05Z"})");
  auto back = codec::from_text<AssetMeta>(codec::to_text(one->meta));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, one->meta);
  EXPECT_EQ(load_asset_bytes(c, account, "logo", 3).error().kind, sql::DbErrorKind::NoRows);
  EXPECT_EQ(load_asset_bytes(c, "other", "logo", 1).error().kind, sql::DbErrorKind::NoRows);

  const char* kList =
      "SELECT id,version,format,sha256,source,license,byte_size,created_at,bytes FROM asset_versions "
      "WHERE account_id=?1 ORDER BY id,version";
  auto list = [&]() -> Result<std::vector<AssetMeta>, CoreError> {
    auto stmt = sql::prepare(c, kList);
    EXPECT_TRUE(stmt.ok());
    auto rows = sql::query_rows(*stmt, {account});
    EXPECT_TRUE(rows.ok());
    std::vector<AssetMeta> out;
    for (;;) {
      QV_TRY_ASSIGN(auto meta, next_asset_meta_row(*rows));
      if (!meta) return out;
      out.push_back(std::move(*meta));
    }
  };
  auto all = list();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].format, AssetFormat::Png);

  struct Case {
    const char* update;
    const char* why;
  };
  for (const Case& k : {Case{"UPDATE asset_versions SET format='bmp' WHERE version=2", "unknown format"},
                        Case{"UPDATE asset_versions SET format='SVG' WHERE version=2", "format names are lower case"},
                        Case{"UPDATE asset_versions SET version=-1 WHERE version=2", "negative version"},
                        Case{"UPDATE asset_versions SET byte_size='many' WHERE version=2", "size as text"}}) {
    testing::exec(c, "SAVEPOINT s");
    testing::exec(c, k.update);
    auto bad = list();
    ASSERT_FALSE(bad.ok()) << k.why;
    EXPECT_EQ(bad.error().id, "ASSET_LIST_ROW_READ_FAILED") << k.why;
    testing::exec(c, "ROLLBACK TO s");
    testing::exec(c, "RELEASE s");
  }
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
