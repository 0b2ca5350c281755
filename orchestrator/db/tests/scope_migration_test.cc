/*
 * Checks how step 20 fills workspace_id for stored items. Each test starts from a version-19 file,
 * declares storage keys through app() or a raw builtin_app_specs row, stores items with item(),
 * runs migrate_schema and reads the column back with workspace(). Many items start with a made-up
 * workspace, so that a value the step clears or replaces can be told from one it leaves alone.
 */
#include <gtest/gtest.h>

#include "orchestrator/db/schema.h"
#include "orchestrator/db/tests/db_fixture.h"

namespace qv::orch {
namespace {

using namespace testing;

class ScopeMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    // At 19 just step 20 remains, so whatever changes afterwards is its work.
    db = database_at(dir.file("v19.db"), 19);
    account = principal_account(db);
  }
  // Rows of a version-19 database, written as SQL: today's writers write only today's rows.
  void app(const std::string& id, const std::string& entries, bool deleted = false) {
    // The sixth value marks the app as deleted when it is not null.
    exec(db, "INSERT INTO apps VALUES(?1,'N',1,'t','t',?2,NULL)",
         {id, deleted ? std::optional<std::string>("t") : std::nullopt});
    exec(db, "INSERT INTO app_versions VALUES(?1,1,?2,'t','a')", {id, definition_with_storage(id, entries)});
  }
  void item(const std::string& app_id, const std::string& key, std::optional<std::string> ws = std::nullopt) {
    // An app's items share the bucket "b-" plus its id; OR IGNORE lets the second and later items
    // of an app reuse it.
    exec(db, "INSERT OR IGNORE INTO app_storage_buckets VALUES(?1,?2,?3)", {"b-" + app_id, account, app_id});
    exec(db, "INSERT INTO app_storage_items VALUES(?1,?2,'json','1','r','t',?3)", {"b-" + app_id, key, ws});
  }
  std::optional<std::string> workspace(const std::string& app_id, const std::string& key) {
    // A null column reads as nullopt; the row itself must exist, because the result is
    // dereferenced unchecked.
    return *sql::query_row(db, "SELECT workspace_id FROM app_storage_items WHERE bucket_id=?1 AND key=?2",
                           {"b-" + app_id, key}, sql::read_opt_text0);
  }
  // Declared before db, so it is destroyed after it: the connection closes before the folder goes.
  TempFolder dir;
  sql::Connection db;
  std::string account;
};

TEST_F(ScopeMigration, DerivesEachItemsWorkspaceFromItsKey) {
  app("notes", "[" + entry("n", "notes/{workspace_id}") + "," + entry("d", "docs/{workspace_id}", true) + "," +
                   entry("plain", "settings") + "]");
  app("gone", "[" + entry("n", "notes/{workspace_id}") + "]", /*deleted=*/true);
  // Two entries cover "shared/w1": the first, without a placeholder, decides.
  app("twice", "[" + entry("s", "shared/w1") + "," + entry("t", "shared/{workspace_id}") + "]");
  item("notes", "notes/w1", "stale");
  // The docs entry is a collection, so it covers deeper keys as well: the part in the
  // placeholder's place, w2, is the workspace and "a/b.md" is ignored.
  item("notes", "docs/w2/a/b.md");
  item("notes", "settings", "stale");
  item("notes", "unknown/w1", "stale");
  // Differs from "notes/w1" only in the capital W, yet ends with no workspace.
  item("notes", "notes/W1", "stale");
  item("gone", "notes/w3");
  item("twice", "shared/w1", "stale");
  item("weather", "notes/w1", "kept");  // a built-in app without a spec row
  auto r = migrate_schema(db);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(user_version(db), 20);
  struct Want {
    const char* app;
    const char* key;
    std::optional<std::string> ws;
  } wants[] = {
      {"notes", "notes/w1", "w1"},    {"notes", "docs/w2/a/b.md", "w2"}, {"notes", "settings", std::nullopt},
      {"notes", "unknown/w1", std::nullopt}, {"notes", "notes/W1", std::nullopt}, {"gone", "notes/w3", "w3"},
      {"twice", "shared/w1", std::nullopt},  {"weather", "notes/w1", "kept"},
  };
  // "unknown/w1" and weather's item differ in outcome: an app whose declarations are known but do
  // not cover the key has the value cleared, while a built-in app without a spec row keeps it.
  for (const Want& w : wants) EXPECT_EQ(workspace(w.app, w.key), w.ws) << w.app << " " << w.key;
}

// A stored definition is read from its text: one that gives a member twice does not read, so its app
// declares nothing and its items get no workspace; the same definition without the repeat decides as usual.
TEST_F(ScopeMigration, AStoredDefinitionWithAMemberGivenTwiceDeclaresNothing) {
  const std::string entries = "[" + entry("n", "notes/{workspace_id}") + "]";
  app("once", entries);
  app("repeated", entries);
  std::string repeated = definition_with_storage("repeated", entries);
  // Puts a second copy in front of the first, giving "name":"N","name":"N"; the rest stays equal
  // to the definition of "once".
  repeated.insert(repeated.find(R"("name":"N")"), R"("name":"N",)");
  exec(db, "UPDATE app_versions SET definition=?1 WHERE app_id='repeated'", {repeated});
  item("once", "notes/w1", "stale");
  item("repeated", "notes/w1", "stale");
  auto r = migrate_schema(db);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(workspace("once", "notes/w1"), "w1");
  EXPECT_EQ(workspace("repeated", "notes/w1"), std::nullopt) << repeated;
}

TEST_F(ScopeMigration, BuiltinSpecsDecideAndABadSpecStopsAtVersion19) {
  // A built-in spec holds the entries object directly, not nested under "storage" as in a registry
  // definition.
  exec(db, "INSERT INTO builtin_app_specs VALUES('weather',1,?1,NULL,'t')",
       {R"({"entries":[)" + entry("c", "city/{workspace_id}") + "]}"});
  // A spec row whose storage is null declares nothing, so agent's "x" is cleared, unlike an item
  // of a built-in app with no row.
  exec(db, "INSERT INTO builtin_app_specs VALUES('agent',1,NULL,NULL,'t')");
  item("weather", "city/home", "x");
  item("agent", "city/home", "x");
  auto r = migrate_schema(db);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(workspace("weather", "city/home"), "home");
  EXPECT_EQ(workspace("agent", "city/home"), std::nullopt);
}

TEST_F(ScopeMigration, UnreadableBuiltinSpecFailsTheStep) {
  // Here entries is a number, not an array. Unlike an unreadable registry definition, which counts
  // as declaring nothing, this fails the whole step.
  exec(db, "INSERT INTO builtin_app_specs VALUES('weather',1,'{\"entries\":5}',NULL,'t')");
  item("weather", "city/home", "x");
  auto r = migrate_schema(db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, sql::DbErrorKind::ConversionFailed);
  EXPECT_EQ(user_version(db), 19);
  // The old value has to survive along with version 19, so that a later run starts from unchanged
  // rows.
  EXPECT_EQ(workspace("weather", "city/home"), "x");
}

}  // namespace
}  // namespace qv::orch
