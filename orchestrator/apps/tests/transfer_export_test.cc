/*
 * Exercises export_account on rows the fixture puts into the database. One test fills an account
 * beside another account's desktop and an app that has to stay out, checks what the bundle holds,
 * then damages stored rows step by step to see which error comes back. The other breaks one row of
 * each layout table in turn and expects an error that names the kind of record.
 */
#include "orchestrator/apps/transfer_export.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"

#include "orchestrator/apps/asset_store.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/apps/tests/apps_fixture.h"

namespace qv::apps {
namespace {

class TransferExport : public testing::AppsFixture {
 protected:
  // The fixture's workspaces and desktops as full layout records.
  void complete_layout_rows() {
    // Neither update has a WHERE, so they reach just the rows already present: insert the desktops
    // first, then call this.
    sql_run("UPDATE workspaces SET data=json_object('id',id,'name','W','created_at','t','updated_at','t')");
    sql_run("UPDATE desktops SET data=json_object('id',id,'workspace_id',workspace_id,'name','D','position',0,"
            "'created_at','t','updated_at','t')");
  }
};

TEST_F(TransferExport, GathersTheAccountsAssetsAppsLayoutAndValues) {
  PublishRequest request;
  request.definition_text =
      R"({"id":"notes","name":"Notes","requires":{"blocks":40,"modules":{"assets":1}},"assets":[{"id":"logo","version":1}],"ui":{"type":"text","value":"hi"}})";
  request.created_by = "agent";
  request.asset_uploads = {testing::svg_upload("logo", 1)};
  ASSERT_TRUE(publish_app(*state, request).ok());
  registry_app("gone", 1, definition("gone"), std::nullopt, true);
  desktop("d1", account);
  // This desktop belongs to another account, so w2 on it must not turn up among the exported
  // windows.
  desktop("d2", "acc-other");
  window("w1", "d1", "notes", R"({"a":1})", "t");
  window("w2", "d2", "notes", R"({})", "t");
  complete_layout_rows();
  test_support::put_storage_value(*state, account, "notes", "prefs", R"({"x":1})");
  test_support::put_storage_value(*state, account, "gone", "old", "1");
  test_support::put_storage_value(*state, account, "weather", "city", R"("Seoul")", "ws-d1", storage::StorageKind::Md);

  auto bundle = export_account(*state, account);
  ASSERT_TRUE(bundle.ok()) << bundle.error().message;
  ASSERT_EQ(bundle->assets.size(), 1u);
  EXPECT_EQ(bundle->assets[0], testing::svg_upload("logo", 1));
  ASSERT_EQ(bundle->apps.size(), 1u);
  EXPECT_EQ(bundle->apps[0].id, "notes");
  json::Value layout;  // the layout as it travels
  codec::to_value(bundle->layout, layout);
  const json::Value& windows = *layout.find("windows");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].find("id")->as_string(), "w1");
  // Written as the window record: members it does not declare stay behind.
  EXPECT_EQ(windows[0].find("extra"), nullptr);
  EXPECT_EQ(json::to_string(*windows[0].find("state")), R"({"a":1})");
  EXPECT_EQ(layout.find("workspaces")->size(), 1u);
  EXPECT_EQ(layout.find("deleted_windows"), nullptr);  // empty lists are left out
  // Three values were stored for the account. notes/prefs travels because notes is in the bundle
  // and weather/city because weather is built in; gone/old drops out, as its app is neither.
  ASSERT_EQ(bundle->values.size(), 2u);
  std::vector<std::string> keys;
  for (const TransferValue& v : bundle->values) keys.push_back(v.app_id + "/" + v.key);
  // The export's query asks for no order, so the keys are sorted before they are compared.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"notes/prefs", "weather/city"}));

  // The kind is checked before the content is parsed, so the next update has to set it back to
  // json before the broken content can be reached.
  sql_run("UPDATE app_storage_items SET kind='html' WHERE key='prefs'");
  EXPECT_EQ(export_account(*state, account).error().id, "SERVER_TRANSFER_EXPORT_VALUE_KIND_INVALID");
  sql_run("UPDATE app_storage_items SET kind='json', content='{' WHERE key='prefs'");
  EXPECT_EQ(export_account(*state, account).error().id, "SERVER_TRANSFER_EXPORT_VALUE_JSON_INVALID");
  // The value prefs is still broken here, yet the layout error is returned, because the layout
  // tables are read before the values.
  sql_run("UPDATE windows SET data='[' WHERE id='w1'");
  EXPECT_EQ(export_account(*state, account).error().id, "SERVER_TRANSFER_EXPORT_LAYOUT_JSON_INVALID");
}

TEST_F(TransferExport, LayoutRowsThatDoNotReadNameTheirKind) {
  desktop("d1", account);
  complete_layout_rows();
  window("w1", "d1", "notes", R"({})", "t");
  // Raw, like the desktop they stand on (an asset no registration stored).
  sql_run("INSERT INTO desktop_shortcuts(id,desktop_id,app_id,data,created_at) VALUES('d1/notes','d1','notes',?1,'t')",
          {R"({"id":"d1/notes","desktop_id":"d1","app_id":"notes","column":0,"row":1,"created_at":"t","updated_at":"t"})"});
  sql_run("INSERT INTO desktop_wallpapers(id,desktop_id,data,updated_at) VALUES('d1','d1',?1,'t')",
          {R"({"id":"d1","desktop_id":"d1","asset":{"id":"bg","version":1},"updated_at":"t"})"});
  // The undamaged rows have to export first, so that a failure in the cases below can be put down
  // to the changed row.
  auto whole = export_account(*state, account);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(whole->layout.desktop_shortcuts.size(), 1u);
  EXPECT_EQ(whole->layout.desktop_wallpapers.size(), 1u);

  struct Case {
    const char* table;
    const char* data;
    const char* label;
  };
  // The shortcut differs from its good row in the type of one member, and the wallpaper in one
  // undeclared member, x. So a wallpaper record refuses what it does not declare, while a window
  // record drops it.
  const std::vector<Case> cases = {
      {"workspaces", R"({"id":"ws-d1","name":7})", "작업"},
      {"desktops", R"({"id":"d1"})", "데스크톱"},
      {"windows", R"({"id":"w1","state":[]})", "창"},
      {"desktop_shortcuts", R"({"id":"d1/notes","desktop_id":"d1","app_id":"notes","column":"left","row":1,"created_at":"t","updated_at":"t"})",
       "바탕화면 아이콘"},
      {"desktop_wallpapers", R"({"id":"d1","desktop_id":"d1","asset":{"id":"bg","version":1},"updated_at":"t","x":1})",
       "배경 그림"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string table = c.table;
    const std::string kept = text("SELECT data FROM " + table);
    sql_run("UPDATE " + table + " SET data=?1", {std::string(c.data)});
    auto failed = export_account(*state, account);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().id, "SERVER_TRANSFER_EXPORT_LAYOUT_JSON_INVALID");
    EXPECT_NE(failed.error().message.find(c.label), std::string::npos) << failed.error().message;
    EXPECT_FALSE(failed.error().details.empty());
    // The export stops at the first record that does not read. A workspace left broken here would
    // hide the desktop case that follows.
    sql_run("UPDATE " + table + " SET data=?1", {kept});
  }
}

}  // namespace
}  // namespace qv::apps
