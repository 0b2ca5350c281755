/*
 * Migrates real database files and checks the schema and the rows that come out. The tests build a
 * file at a chosen version with database_at, add old rows as raw SQL where they need some, then
 * let migrate_schema take the file the rest of the way. Results are read back over the same
 * connection, and the sqlite3 tool reads the closed file where the stored schema text matters. The
 * order counts: rows have to go in while the file is still at the old version, since their INSERT
 * statements fit the tables of that version.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "orchestrator/db/schema.h"
#include "orchestrator/db/tests/db_fixture.h"

namespace qv::orch {
namespace {

using namespace testing;

// Rows of older schema versions go in as SQL: today's writers write only today's rows.

TEST(Schema, EmptyFileEndsAtVersion20) {
  TempFolder dir;
  const std::string file = dir.file("local-orchestrator.db");
  {
    // The inner block closes this connection before the sqlite3 tool opens the file below, so the
    // tool judges what was left on disk.
    sql::Connection db = database_at(file, kSchemaVersion);
    EXPECT_EQ(user_version(db), 20);
    for (const char* t : {"apps", "app_versions", "devices", "device_layouts", "connections", "workspaces",
                          "desktops", "windows", "accounts", "mcp_principal", "legacy_workspace_owners",
                          "account_preferences", "app_storage_buckets", "app_storage_items", "app_secrets",
                          "builtin_app_specs", "asset_versions", "app_comment_apps", "app_comments",
                          "app_comment_replies", "desktop_shortcuts", "desktop_wallpapers"}) {
      EXPECT_TRUE(table_exists(db, t)) << t;
    }
    EXPECT_FALSE(table_exists(db, "agents"));
    EXPECT_FALSE(table_exists(db, "agent_items"));
    // The join yields 1 only if principal row 1 points at an account that exists and has this
    // display name; a dangling account_id would give 0.
    EXPECT_EQ(count(db, "SELECT count(*) FROM accounts a JOIN mcp_principal p ON p.account_id=a.id "
                        "WHERE p.id=1 AND a.display_name='디렉터'"),
              1);
    std::string account = principal_account(db);
    // The id is a UUID in text form: 36 characters, and after eight digits, a hyphen, four digits
    // and another hyphen, index 14 holds the version digit, 4 for a random one.
    EXPECT_EQ(account.size(), 36u);
    EXPECT_EQ(account[14], '4');
  }
  // The outside tool agrees: intact, no dangling references, and the columns of later steps.
  EXPECT_EQ(sqlite3_cli(file, "PRAGMA integrity_check"), "ok\n");
  // This check prints one line per violation, so empty output is the pass. The tool's errors come
  // with its output, so a failed run would not look empty.
  EXPECT_EQ(sqlite3_cli(file, "PRAGMA foreign_key_check"), "");
  // Buckets must not reference apps, because a built-in app can own a bucket without having a row
  // in apps.
  std::string dump = sqlite3_cli(file, ".schema app_storage_buckets");
  EXPECT_EQ(dump.find("REFERENCES apps"), std::string::npos) << dump;
  // The quotes around devices are part of the match; SQLite writes a reference that way when it
  // rewrites it for a renamed table.
  EXPECT_NE(sqlite3_cli(file, ".schema device_layouts").find("REFERENCES \"devices\"(id)"), std::string::npos)
      << sqlite3_cli(file, ".schema device_layouts");
  EXPECT_NE(sqlite3_cli(file, ".schema app_storage_items").find("workspace_id TEXT"), std::string::npos);
  EXPECT_NE(sqlite3_cli(file, ".schema apps").find("installation_json TEXT"), std::string::npos);
}

TEST(Schema, EveryEarlierVersionMigratesToTheSameSchema) {
  TempFolder dir;
  const std::string fresh = dir.file("fresh.db");
  { database_at(fresh, kSchemaVersion); }
  // The stored CREATE text is compared, so a step that builds an equivalent table with other
  // wording or column order fails here too.
  const std::string want = sqlite3_cli(fresh, ".schema");
  // Each k from 0 to 19 gets its own file, stopped at k and then resumed, while the fresh file
  // went to 20 in one call.
  for (std::int64_t k = 0; k < kSchemaVersion; ++k) {
    const std::string file = dir.file("v" + std::to_string(k) + ".db");
    {
      sql::Connection db = database_at(file, k);
      EXPECT_EQ(user_version(db), k);
      auto r = migrate_schema(db);
      ASSERT_TRUE(r.ok()) << k << ": " << r.error().text;
      EXPECT_EQ(user_version(db), 20);
    }
    EXPECT_EQ(sqlite3_cli(file, ".schema"), want) << "from version " << k;
  }
}

TEST(Schema, NewerVersionIsRefusedUnchanged) {
  TempFolder dir;
  sql::Connection db = database_at(dir.file("n.db"), kSchemaVersion);
  // 21 is one above kSchemaVersion, as if a newer server had already used the file.
  exec(db, "PRAGMA user_version=21");
  auto r = migrate_schema(db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, sql::DbErrorKind::InvalidQuery);
  EXPECT_EQ(r.error().text, "Query is not read-only");
  EXPECT_EQ(user_version(db), 21);
}

TEST(Schema, CurrentVersionRunsNoStatementBeyondTheVersionRead) {
  TempFolder dir;
  sql::Connection db = database_at(dir.file("c.db"), kSchemaVersion);
  // Static because the trace callback is a plain function pointer and its lambda can capture
  // nothing. It is reset below since it keeps its value if the test is repeated in one process.
  static int statements = 0;
  statements = 0;
  // Tracing starts after database_at, so the statements that built the schema are not counted.
  sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, [](unsigned, void*, void*, void*) { ++statements; return 0; },
                   nullptr);
  ASSERT_TRUE(migrate_schema(db).ok());
  EXPECT_EQ(statements, 1);
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
}

TEST(Schema, Step5MovesReportedLayoutsIntoTables) {
  TempFolder dir;
  // Version 4 is the last one before the step under test; migrate_schema then also runs steps 6 to
  // 20 over the moved rows.
  sql::Connection db = database_at(dir.file("v4.db"), 4);
  exec(db,
       "INSERT INTO devices(id,name,token_sha256,created_at) VALUES"
       "('d1','one','h1','2026-01-01T00:00:00Z'),('d2','two','h2','2026-01-01T00:00:00Z')");
  exec(db, "INSERT INTO devices(id,name,token_sha256,created_at,revoked_at) VALUES"
           "('d3','gone','h3','2026-01-01T00:00:00Z','2026-02-01T00:00:00Z')");
  // extra_desktop brings its own leading comma, as it is pasted in after k1. Window v2 names
  // desktop kx, which no report contains, so it must be dropped.
  auto layout = [](const std::string& ws_name, const std::string& extra_desktop) {
    return R"({"workspaces":[{"id":"w1","name":")" + ws_name +
           R"(","created_at":"t1"}],"desktops":[{"id":"k1","workspace_id":"w1","created_at":"t1"})" + extra_desktop +
           R"(],"windows":[{"id":"v1","desktop_id":"k1","app_id":"notes","created_at":"t1"},)"
           R"({"id":"v2","desktop_id":"kx","app_id":"notes","created_at":"t1"}]})";
  };
  // Both live devices report workspace w1, d1 on 1 March as "old" and d2 a day later as "new", so
  // the result shows which report wins.
  exec(db, "INSERT INTO device_layouts VALUES('d1',?1,'2026-03-01T00:00:00Z')", {layout("old", "")});
  exec(db, "INSERT INTO device_layouts VALUES('d2',?1,'2026-03-02T00:00:00Z')",
       {layout("new", R"(,{"id":"k2","workspace_id":"wz","created_at":"t1"})")});
  // If the revoked device's report were copied, w9 would raise the workspace count below from 1 to
  // 2.
  exec(db, "INSERT INTO device_layouts VALUES('d3',?1,'2026-03-03T00:00:00Z')",
       {R"({"workspaces":[{"id":"w9","created_at":"t"}]})"});
  ASSERT_TRUE(migrate_schema(db).ok());
  // One workspace with the newer report's content, under the principal's account.
  EXPECT_EQ(count(db, "SELECT count(*) FROM workspaces"), 1);
  EXPECT_EQ(*sql::query_row(db, "SELECT json_extract(data,'$.name') FROM workspaces WHERE id='w1'", {},
                            sql::read_text0),
            "new");
  EXPECT_EQ(count(db, "SELECT count(*) FROM workspaces WHERE account_id=?1", {principal_account(db)}), 1);
  // The desktop of a missing workspace and the window of a missing desktop are gone.
  EXPECT_EQ(count(db, "SELECT count(*) FROM desktops"), 1);
  EXPECT_EQ(count(db, "SELECT count(*) FROM windows"), 1);
  // The revoked device's layout was neither copied nor kept.
  EXPECT_EQ(count(db, "SELECT count(*) FROM device_layouts WHERE device_id='d3'"), 0);
  // d2 was inserted without this value; it comes from the time of its layout report.
  EXPECT_EQ(*sql::query_row(db, "SELECT last_active_at FROM devices WHERE id='d2'", {}, sql::read_text0),
            "2026-03-02T00:00:00Z");
}

TEST(Schema, FailingStepLeavesThePreviousVersion) {
  struct Case {
    const char* name;
    std::int64_t at;
    // Runs once the file is at version `at`, so the next step is the first to meet it. The
    // "rebuild" case switches foreign keys off to get its dangling bucket in, then on again.
    const char* setup;
    std::int64_t stays;
    // A table the failing step must not leave behind; finding it would mean that half of the step
    // was kept.
    const char* missing_table;
  } cases[] = {
      // A layout that does not read fails step 5 (a transaction step).
      {"layout", 4,
       "INSERT INTO devices(id,name,token_sha256,created_at) VALUES('d','n','h','t');"
       "INSERT INTO device_layouts VALUES('d','not json','t');",
       4, "workspaces"},
      // A table in the way fails step 7 (a batch step).
      {"batch", 6, "CREATE TABLE app_storage_items(x);", 6, "app_storage_buckets"},
      // A bucket whose account does not exist fails the foreign-key check of step 10.
      {"rebuild", 9,
       "PRAGMA foreign_keys=OFF; INSERT INTO apps VALUES('a','A',1,'t','t',NULL);"
       "INSERT INTO app_storage_buckets VALUES('b','nobody','a'); PRAGMA foreign_keys=ON;",
       9, "app_storage_buckets_v10"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    sql::Connection db = database_at(dir.file("f.db"), c.at);
    ASSERT_TRUE(sql::execute_batch(db, c.setup).ok()) << c.name;
    auto r = migrate_schema(db);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(user_version(db), c.stays) << c.name;
    EXPECT_TRUE(db.autocommit()) << c.name;
    EXPECT_FALSE(table_exists(db, c.missing_table)) << c.name;
    // Foreign keys are on again whatever happened.
    EXPECT_EQ(count(db, "PRAGMA foreign_keys"), 1) << c.name;
  }
}

TEST(Schema, Step11KeepsAnExistingWorkspaceColumnAndDropsBuiltinRegistryRows) {
  TempFolder dir;
  sql::Connection db = database_at(dir.file("v10.db"), 10);
  // Adding a column that exists is an error in SQLite, so step 11 has to notice this one for the
  // migration to succeed.
  exec(db, "ALTER TABLE app_storage_items ADD COLUMN workspace_id TEXT");
  // VALUES without column names must match the table of that version: apps has six columns here
  // and seven at version 19.
  exec(db, "INSERT INTO apps VALUES('weather','W',1,'t','t',NULL),('notes','N',1,'t','t',NULL)");
  exec(db, "INSERT INTO app_versions VALUES('weather',1,'{}','t','a'),('notes',1,'{}','t','a')");
  auto r = migrate_schema(db);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(count(db, "SELECT count(*) FROM apps WHERE id='weather'"), 0);
  EXPECT_EQ(count(db, "SELECT count(*) FROM app_versions WHERE app_id='weather'"), 0);
  // The two apps differ in little but their id, so this row shows that the deletion picks by id.
  EXPECT_EQ(count(db, "SELECT count(*) FROM apps WHERE id='notes'"), 1);
}

}  // namespace
}  // namespace qv::orch
