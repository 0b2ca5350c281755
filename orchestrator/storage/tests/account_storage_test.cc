/*
 * Tests the storage operations that span a whole account or app: snapshot events, workspace
 * removal, the publish check and the context listing. Each test writes items through the fixture,
 * and raw SQL adds the rows that the normal write path would not produce. The calls then run
 * either on the shared state or on a connection the test has locked. Expected values are spelled
 * out in full, including order, so a change in sorting or in the wording of a problem shows up
 * here.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/apps/records/registry_records.h"
#include "orchestrator/storage/context.h"
#include "orchestrator/storage/publish_check.h"
#include "orchestrator/storage/snapshots.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/storage/tests/storage_fixture.h"
#include "platform/json/writer.h"

namespace qv::storage {
namespace {

using testing::storage_entry;
using testing::StorageFixture;

class AccountStorage : public StorageFixture {
 protected:
  // Builds a notes definition around the given entries, which must be JSON objects joined by
  // commas. It goes through read_stored_definition, the same reader that stored definitions pass
  // through.
  def::AppDefinition with_entries(const std::string& entries) {
    auto d = orch::read_stored_definition(R"({"id":"notes","name":"Notes","requires":{"blocks":40},"storage":{"entries":[)" +
                                          entries + R"(]},"ui":{"type":"text","value":"hi"}})");
    EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error());
    return std::move(d).value();
  }
};

// Stores four rows and expects three in the snapshot, with the workspace item listed although no
// workspace is named in the call.
TEST_F(AccountStorage, SnapshotsListFixedEntriesOfEveryWorkspace) {
  ASSERT_TRUE(write_storage_item(*state, at(), "prefs", obj("{}"), std::nullopt).ok());
  ASSERT_TRUE(write_storage_item(*state, at("w1"), "ws", obj("{}"), std::nullopt).ok());
  // A document inside a collection, there to be left out of the snapshot.
  test_support::put_storage_value(*state, account, "notes", "docs/a.md", R"("x")", std::nullopt, StorageKind::Md);
  // A kind the storage writer has no name for: rows of an older server.
  sql_run("INSERT INTO app_storage_items VALUES(?1,'readme','weird','\"x\"','r2','t',NULL)",
          {storage_bucket_id(account, "notes")});
  // This call locks the database itself, so the test holds no lock at this point.
  auto events = storage_snapshot_events(*state, account);
  ASSERT_TRUE(events.ok());
  // The count is per app that declares storage, not per item or workspace.
  ASSERT_EQ(events->size(), 1u);
  const json::Value& items = (*events)[0].at("snapshot").at("items");
  // Keys in order; the document key matches no fixed entry; an unknown kind reads as json.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].at("key").as_string(), "prefs");
  EXPECT_EQ(items[1].at("key").as_string(), "readme");
  EXPECT_EQ(items[1].at("kind").as_string(), "json");
  EXPECT_EQ(items[2].at("key").as_string(), "ws/w1");
}

// Covers a clean removal first, then one stopped by a row whose kind is neither "json" nor "md".
TEST_F(AccountStorage, RemovingAWorkspaceTakesOnlyItsItems) {
  ASSERT_TRUE(write_storage_item(*state, at(), "prefs", obj("{}"), std::nullopt).ok());
  ASSERT_TRUE(write_storage_item(*state, at("w1"), "ws", obj(R"({"a":1})"), std::nullopt).ok());
  // Held to the end of the test, because the removal works on the caller's connection. The writes
  // that go through state come before it.
  auto db = orch::lock_database(*state);
  auto removed = remove_workspace_storage_items(**db, account, "w1");
  ASSERT_TRUE(removed.ok());
  ASSERT_EQ(removed->size(), 1u);
  // The last field is the entry id, found by filling the ws entry's key with w1 and comparing the
  // result with the stored "ws/w1".
  EXPECT_EQ((*removed)[0], (RemovedStorageItem{"notes", storage_bucket_id(account, "notes"), "ws/w1", "json", "ws"}));
  // The remaining row is prefs, which was written without a workspace and so is not matched by the
  // delete.
  EXPECT_EQ(orch::testing::count(**db, "SELECT count(*) FROM app_storage_items"), 1);
  // An unknown stored kind fails the removal; the caller's transaction undoes the delete.
  orch::testing::exec(**db, "INSERT INTO app_storage_items VALUES(?1,'ws/w1','weird','1','r','t','w1')",
                      {storage_bucket_id(account, "notes")});
  auto tx = sql::Transaction::begin(**db);
  auto bad = remove_workspace_storage_items(**db, account, "w1");
  ASSERT_FALSE(bad.ok());
  // A filled unsupported field tells this stop apart from a database failure, which would fill the
  // other field.
  ASSERT_TRUE(bad.error().unsupported.has_value());
  EXPECT_EQ(bad.error().unsupported->kind, "weird");
}

// One refusal has to carry all the problems found, so that an app's author sees them together.
TEST_F(AccountStorage, PublishGateListsEveryProblem) {
  ASSERT_TRUE(write_storage_item(*state, at(), "prefs", obj(R"({"a":1})"), std::nullopt).ok());
  ASSERT_TRUE(write_storage_item(*state, at(), "readme", json::Value("text"), std::nullopt).ok());
  // Both entries have stored values by now, which is what makes the later changes to them
  // incompatible.
  const def::AppDefinition current = with_entries(storage_entry("prefs", "prefs", "json") + "," +
                                                  storage_entry("readme", "readme", "md"));
  auto db = orch::lock_database(*state);
  // Adding an entry is free; dropping one without values too.
  EXPECT_TRUE(check_storage_publish(**db, "notes", current,
                                    with_entries(storage_entry("prefs", "prefs", "json") + "," +
                                                 storage_entry("readme", "readme", "md") + "," +
                                                 storage_entry("more", "more", "md")))
                  .ok());
  // Renaming a stored entry and changing another's kind.
  auto refused = check_storage_publish(**db, "notes", current,
                                       with_entries(storage_entry("prefs2", "prefs", "json") + "," +
                                                    storage_entry("readme", "readme", "json")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().id, "STORAGE_PUBLISH_INCOMPATIBLE");
  EXPECT_EQ(refused.error().code, ErrorCode::InvalidAppDefinition);
  // One detail concerns prefs and three concern readme. Entries are known by id, so prefs2 with
  // the old key "prefs" still counts as removing prefs, whose value exists. Turning readme from md
  // to json is reported as a changed kind, a changed JSON type and a stored value that no longer
  // fits.
  EXPECT_EQ(refused.error().details, (std::vector<std::string>{"저장 항목의 kind를 바꿀 수 없습니다: readme",
                                                              "저장 항목의 JSON type을 바꿀 수 없습니다: readme",
                                                              "저장값이 있는 항목을 제거할 수 없습니다: prefs",
                                                              "저장값의 kind가 새 선언과 맞지 않습니다: readme"}));
  // A lone brace is not valid JSON. The definition is compared with itself, so the stored content
  // is the only possible cause of the error.
  orch::testing::exec(**db, "UPDATE app_storage_items SET content='{' WHERE key='prefs'");
  EXPECT_EQ(check_storage_publish(**db, "notes", current, current).error().id, "STORAGE_STORED_CONTENT_INVALID");
}

// Four entries go in and two come out: the markdown entry as metadata without its text, and the
// marked JSON entry with its value.
TEST_F(AccountStorage, ContextShowsMarkdownMetadataAndMarkedJson) {
  sql_run("DELETE FROM app_versions");
  sql_run("DELETE FROM apps");
  std::string marked = storage_entry("shown", "shown/{workspace_id}", "json", false, R"({"d":1})");
  // The entry text ends with its closing brace, so inserting one character before the end adds the
  // flag inside the object.
  marked.insert(marked.size() - 1, R"(,"agent_context":true)");
  registry_app("notes", 1,
               R"({"id":"notes","name":"Notes","requires":{"blocks":40},"storage":{"entries":[)" +
                   storage_entry("readme", "readme", "md") + "," + storage_entry("hidden", "hidden", "json") + "," +
                   marked + "," + storage_entry("docs", "docs", "md", true) +
                   R"(]},"ui":{"type":"text","value":"hi"}})");
  // Gives the unmarked JSON entry a stored value, which shows that it is left out for lack of the
  // flag and not because it is empty.
  ASSERT_TRUE(write_storage_item(*state, at(), "hidden", obj("{}"), std::nullopt).ok());
  auto context = app_storage_context(*state, "w1");
  ASSERT_TRUE(context.ok()) << context.error().message;
  std::string text;
  for (const auto& v : *context) text += json::to_string(v) + "\n";
  // Neither listed entry has a stored item, hence the null revisions. The shown entry falls back
  // to its declared default {"d":1}, and its key is filled in for w1. The docs collection does not
  // appear.
  EXPECT_EQ(text,
            "{\"app_id\":\"notes\",\"entry_id\":\"readme\",\"key\":\"readme\",\"kind\":\"md\",\"revision\":null}\n"
            "{\"app_id\":\"notes\",\"entry_id\":\"shown\",\"key\":\"shown/w1\",\"value\":{\"d\":1},\"revision\":null}\n");
  // A workspace the account does not own fails the whole call and does not give an empty list.
  EXPECT_EQ(app_storage_context(*state, "w9").error().id, "STORAGE_WORKSPACE_NOT_OWNED");
}

}  // namespace
}  // namespace qv::storage
