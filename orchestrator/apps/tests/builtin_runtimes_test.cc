/*
 * Checks the life of a built-in app's runtime declaration: turned into a definition, registered in
 * the database, and loaded again from its row or, without one, from a definition file.
 * Registration takes a whole list, keeps the higher version of each app and writes nothing if a
 * record is bad. The tests share the fixture's database and steer the file lookup through
 * environment variables, which have to be cleared after each test.
 */
#include "orchestrator/apps/records/builtin_runtimes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "contract/codec/codec.h"
#include "orchestrator/apps/tests/apps_fixture.h"

namespace qv::apps {
namespace {

// Without `storage_json` the declaration has no storage, and it never has a worker. The parse
// result is dereferenced unchecked, so the text has to be a readable storage declaration.
BuiltinRuntimeSpec spec(const std::string& app_id, std::uint32_t version, const std::string& storage_json = "") {
  BuiltinRuntimeSpec s{app_id, version, std::nullopt, std::nullopt};
  if (!storage_json.empty()) s.storage = *codec::from_text<def::StorageDecl>(storage_json);
  return s;
}

// The id doubles as the storage key. Collections are written as "hidden" and single values as
// "settings".
std::string entry(const std::string& id, bool collection) {
  return R"({"id":")" + id + R"(","key":")" + id + R"(","collection":)" + (collection ? "true" : "false") +
         R"(,"kind":"md","default":"","label":"L","presentation":")" + (collection ? "hidden" : "settings") + R"("})";
}

// `entries` is the text of a whole JSON array, brackets included. The id goes inside the file and
// need not match the file's name, which the mismatch check below relies on.
std::string definition_file(const std::string& id, const std::string& entries) {
  return R"({"id":")" + id + R"(","name":"N","requires":{"blocks":40,"modules":{"storage":2}},"storage":{"entries":)" +
         entries + R"(},"ui":{"type":"text","value":"hi"}})";
}

class BuiltinSpecs : public testing::AppsFixture {
 protected:
  // Environment variables belong to the process, so a value left set would change the file lookup
  // of the tests that run afterwards.
  void TearDown() override {
    unsetenv("QUORVELLANTA_BUILTIN_APPS_DIR");
    unsetenv("QUORVELLANTA_EXCLUSION_CHILD");
  }
  // Reads the row with the sqlite3 command line, which joins columns with "|" and ends the row
  // with a line break: "5|1|stamp" is version 5, storage present, updated_at "stamp".
  std::string row(const std::string& app_id) {
    return orch::testing::sqlite3_cli((dir.path() / "local-orchestrator.db").string(),
                                      "SELECT version,storage_json IS NOT NULL,updated_at FROM builtin_app_specs "
                                      "WHERE app_id='" + app_id + "'");
  }
  Result<std::optional<def::AppDefinition>, CoreError> load(const std::string& app_id) {
    auto db = orch::lock_database(*state);
    return load_builtin_runtime_spec(**db, app_id);
  }
};

// The required storage module follows from the entries: one collection entry asks for version 3, a
// plain entry only for 2. Sections the declaration lacks stay absent in the definition.
TEST_F(BuiltinSpecs, RuntimeDefinitionCarriesTheSections) {
  const std::string storage = "{\"entries\":[" + entry("notes", true) + "]}";
  auto with = builtin_runtime_definition(spec("weather", 1, storage));
  ASSERT_TRUE(with.ok()) << with.error().message;
  EXPECT_EQ(with->requires_.modules.at("storage"), 3u);
  ASSERT_TRUE(with->storage.has_value());
  EXPECT_EQ(with->storage->entries.size(), 1u);

  auto plain = builtin_runtime_definition(spec("weather", 1, "{\"entries\":[" + entry("n", false) + "]}"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->requires_.modules.at("storage"), 2u);
  auto none = builtin_runtime_definition(spec("weather", 1));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->storage.has_value());
  EXPECT_FALSE(none->worker.has_value());

  // Version 0 is refused, and the message has to end with the version received.
  auto zero = builtin_runtime_definition(spec("weather", 0));
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().id, "APP_BUILTIN_SPEC_VERSION_INVALID");
  EXPECT_TRUE(zero.error().message.ends_with("받은 판: 0"));
  EXPECT_EQ(builtin_runtime_definition(spec("newer-app", 1)).error().id, "APP_BUILTIN_SPEC_APP_ID_INVALID");
}

TEST_F(BuiltinSpecs, RegistrationKeepsHigherVersionsAndIsAllOrNothing) {
  // Rows of built-in apps this shell no longer has: registration only ever writes current ones.
  sql_run("INSERT INTO builtin_app_specs VALUES('market',1,NULL,NULL,'t')");
  sql_run("INSERT INTO builtin_app_specs VALUES('slackbot',1,NULL,NULL,'t')");
  const std::string storage = "{\"entries\":[" + entry("notes", false) + "]}";
  ASSERT_TRUE(register_builtin_runtime_specs(*state, {spec("weather", 5, storage)}).ok());
  // A known updated_at shows later whether the row was written again, even where version and
  // storage would look the same.
  sql_run("UPDATE builtin_app_specs SET updated_at='stamp' WHERE app_id='weather'");

  // A bad record anywhere in the list: nothing written, not even the retired rows' removal.
  sql_run("INSERT INTO builtin_app_specs VALUES('earth',1,NULL,NULL,'t')");
  // The good "profiler" record stands before the bad one, so writing record by record would leave
  // it behind. The count of 1 is the "earth" row alone: it was not removed and "profiler" was not
  // added.
  auto refused = register_builtin_runtime_specs(*state, {spec("profiler", 1), spec("weather", 0)});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(count("SELECT count(*) FROM builtin_app_specs WHERE app_id IN ('earth','profiler')"), 1);

  // A lower version is accepted and ignored; retired ids are dropped without checks.
  BuiltinRuntimeSpec bad_slackbot = spec("slackbot", 0);
  // Version 0 is accepted here only because "market" and "slackbot" are retired; for "weather" it
  // was refused above. The unchanged "stamp" shows that version 3 did not touch the row of version
  // 5.
  ASSERT_TRUE(register_builtin_runtime_specs(*state, {spec("weather", 3), spec("market", 0), bad_slackbot}).ok());
  EXPECT_EQ(row("weather"), "5|1|stamp\n");
  // "earth" goes too although the list does not name it: a successful registration clears retired
  // rows on its own.
  EXPECT_EQ(count("SELECT count(*) FROM builtin_app_specs WHERE app_id IN ('market','earth','slackbot')"), 0);

  // An equal version does replace the row. This record has no storage, so the second column turns
  // from 1 to 0 and the stamp is gone.
  ASSERT_TRUE(register_builtin_runtime_specs(*state, {spec("weather", 5)}).ok());
  EXPECT_NE(row("weather"), "5|1|stamp\n");
  EXPECT_EQ(row("weather").substr(0, 4), "5|0|");

  // A row without sections still counts as a found declaration; only its storage is empty.
  auto loaded = load("weather");
  ASSERT_TRUE(loaded.ok() && loaded->has_value());
  EXPECT_FALSE((*loaded)->storage.has_value());
}

TEST_F(BuiltinSpecs, WithoutAFolderSetTheSourceTreesBuiltInDefinitionsAreFound) {
  // The tests run in their own source folder, which has no "apps" folder of its own.
  unsetenv("QUORVELLANTA_BUILTIN_APPS_DIR");
  const auto folders = builtin_apps_folders();
  // Two folders are searched when none is set. The first holds no definitions here, so the store
  // app has to come from the second.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(folders.front() / "store.json"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folders.back() / "store.json")) << folders.back();

  auto store = load("store");
  ASSERT_TRUE(store.ok()) << store.error().message;
  ASSERT_TRUE(store->has_value());
  ASSERT_TRUE((*store)->storage.has_value());
  EXPECT_FALSE((*store)->storage->entries.empty());
  // Loading from a file also stores the declaration, so a load can write to the database.
  EXPECT_EQ(count("SELECT count(*) FROM builtin_app_specs WHERE app_id='store'"), 1);
}

TEST_F(BuiltinSpecs, LoadingFallsBackToTheDefinitionFile) {
  const auto folder = dir.path() / "apps";
  std::filesystem::create_directories(folder);
  setenv("QUORVELLANTA_BUILTIN_APPS_DIR", folder.c_str(), 1);
  // A folder set through the environment replaces the default ones instead of being added to them.
  EXPECT_EQ(builtin_apps_folders(), std::vector<std::filesystem::path>{folder});

  // Neither a built-in app without a row or file nor an id that is not built in is an error; both
  // give an empty result.
  auto missing = load("calculator");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  auto custom = load("notes");
  ASSERT_TRUE(custom.ok());
  EXPECT_FALSE(custom->has_value());

  std::ofstream(folder / "calculator.json")
      << definition_file("calculator", "[" + entry("memory", false) + "]");
  // While this variable is set the file is left alone: the load finds nothing although
  // calculator.json now exists.
  setenv("QUORVELLANTA_EXCLUSION_CHILD", "", 1);
  EXPECT_FALSE(load("calculator")->has_value());
  unsetenv("QUORVELLANTA_EXCLUSION_CHILD");

  auto from_file = load("calculator");
  ASSERT_TRUE(from_file.ok()) << from_file.error().message;
  ASSERT_TRUE(from_file->has_value());
  ASSERT_TRUE((*from_file)->storage.has_value());
  EXPECT_EQ((*from_file)->storage->entries[0].key, "memory");
  EXPECT_EQ(count("SELECT count(*) FROM builtin_app_specs WHERE app_id='calculator'"), 1);

  // The file name says weather, the id inside says calculator. The load fails and stores no row
  // under either reading of the name.
  std::ofstream(folder / "weather.json") << definition_file("calculator", "[]");
  auto mismatch = load("weather");
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().id, "APP_BUILTIN_SPEC_FILE_ID_MISMATCH");
  EXPECT_EQ(count("SELECT count(*) FROM builtin_app_specs WHERE app_id='weather'"), 0);

  // A stored storage record that does not read, which registration never writes.
  sql_run("INSERT INTO builtin_app_specs VALUES('explorer',1,'{\"entries\":5}',NULL,'t')");
  // The column holds valid JSON of the wrong shape, as entries is a number. The load reports the
  // damaged row instead of passing over it to a definition file.
  EXPECT_EQ(load("explorer").error().id, "APP_BUILTIN_SPEC_STORAGE_JSON_INVALID");
}

}  // namespace
}  // namespace qv::apps
