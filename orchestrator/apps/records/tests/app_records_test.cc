/*
 * Exercises the app records against a database filled row by row through the state fixture, so
 * that odd states such as a dangling version or an out-of-range number can be set up directly. The
 * list, the summaries and the single lookups are run over the same rows, because they must agree
 * on which apps are visible while reporting failures under different error ids. The last test
 * needs no database and pins the exact error text of the definition reader.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/apps/records/app_list.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/db/tests/state_fixture.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class Apps : public StateFixture {};

// Installed version 1 here and a current version of 1 in the rows that use it make an app count as
// unmodified.
const char* kInstall = R"({"origin":{"store_url":"https://s","store_app_id":"x","release":3,"digest":"d"},"installed_version":1})";

// Each row but three is left out for a different reason, and the single lookups further down have
// to hide the same rows as the list.
TEST_F(Apps, RegistryListLeavesOutBuiltinDeletedAndDangling) {
  registry_app("notes", 1, definition("notes"));
  registry_app("Upper", 1, definition("Upper"));
  registry_app("store", 1, definition("store"));             // a built-in id
  registry_app("gone", 1, definition("gone"), std::nullopt, true);
  registry_app("dangling", 2, definition("dangling"));       // version 2 has no row
  registry_app("installed", 1, definition("installed"), kInstall);
  auto list = list_registry_apps(*state);
  ASSERT_TRUE(list.ok()) << list.error().message;
  std::vector<std::string> ids;
  for (const auto& a : *list) ids.push_back(a.app.id);
  // Ids sort by byte value, so the capital U of "Upper" comes before every lower-case id.
  EXPECT_EQ(ids, (std::vector<std::string>{"Upper", "installed", "notes"}));
  EXPECT_EQ((*list)[1].app.origin->release, 3u);
  EXPECT_EQ((*list)[1].app.installed_version, 1u);
  EXPECT_FALSE((*list)[2].app.origin.has_value());
  EXPECT_EQ((*list)[2].version.definition.description, "about notes");

  // A hidden app is a successful lookup holding nothing, not an error; the arrow on the result
  // relies on that success.
  EXPECT_FALSE(load_app_record(*state, "store")->has_value());
  EXPECT_FALSE(load_app_record(*state, "gone")->has_value());
  EXPECT_FALSE(load_app_record(*state, "dangling")->has_value());
  // Naming a version gets past the dangling pointer: version 1 has a row and is returned, while
  // the app part still reports 2 as current.
  auto explicit_version = load_app_record(*state, "dangling", 1);
  ASSERT_TRUE(explicit_version.ok());
  ASSERT_TRUE(explicit_version->has_value());
  EXPECT_EQ((*explicit_version)->app.current_version, 2u);
  EXPECT_EQ((*explicit_version)->version.version, 1u);
  EXPECT_FALSE(load_app_record(*state, "notes", 9)->has_value());

  // With "store" now deleted as well, only "gone" may be listed: a built-in id stays out of the
  // deleted list too.
  sql_run("UPDATE apps SET deleted_at='d' WHERE id='store'");
  EXPECT_EQ(*list_deleted_app_ids(*state), std::vector<std::string>{"gone"});
}

// One unreadable row fails the whole list, while a lookup of another app still succeeds. List and
// lookup report the same damage under their own ids, so a caller can tell which of them failed.
TEST_F(Apps, BadRowsFailWithTheirOwnErrors) {
  registry_app("bad", 1, "{not json");
  registry_app("fine", 1, definition("fine"));
  auto list = list_registry_apps(*state);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().id, "SERVER_APP_LIST_DEFINITION_JSON_INVALID");
  EXPECT_EQ(list.error().message,
            "앱 ID bad의 저장된 정의를 앱 목록에 불러오지 못했습니다. 에이전트에게 이 오류 코드를 전하세요.");
  EXPECT_EQ(list.error().details.size(), 1u);
  EXPECT_EQ(load_app_record(*state, "bad").error().id, "SERVER_APP_DEFINITION_JSON_INVALID");
  EXPECT_TRUE(load_app_record(*state, "fine")->has_value());

  // The bad app goes completely, version row first, so that the next failures can come only from
  // "fine".
  sql_run("DELETE FROM app_versions WHERE app_id='bad'");
  sql_run("DELETE FROM apps WHERE id='bad'");
  // This installation is valid JSON but lacks the required origin, and here list and lookup share
  // one error id.
  sql_run("UPDATE apps SET installation_json='{\"installed_version\":1}' WHERE id='fine'");
  EXPECT_EQ(list_registry_apps(*state).error().id, "REGISTRYINSTALL_DATABASE_FAILED");
  EXPECT_EQ(load_app_record(*state, "fine").error().id, "REGISTRYINSTALL_DATABASE_FAILED");

  // Clears the broken installation, which would otherwise fail before the version number is
  // tested.
  sql_run("UPDATE apps SET installation_json=NULL");
  // The version is stored as a 64-bit integer but read as an unsigned 32-bit one: 4294967295 is
  // the largest that fits, 4294967296 is one too many and -1 lies below the range.
  struct Case {
    std::int64_t version;
    bool ok;
  } cases[] = {{4294967296ll, false}, {-1, false}, {4294967295ll, true}};
  for (const Case& c : cases) {
    sql_run("UPDATE apps SET current_version=?1 WHERE id='fine'", {c.version});
    // The matching version row keeps the app from being passed over as dangling, so the range
    // check decides the outcome.
    sql_run("INSERT OR IGNORE INTO app_versions VALUES('fine',?1,?2,'v','a')", {c.version, definition("fine")});
    auto l = list_registry_apps(*state);
    EXPECT_EQ(l.ok(), c.ok) << c.version;
    if (!l.ok()) {
      EXPECT_EQ(l.error().id, "SERVER_APP_LIST_DATABASE_FAILED");
    }
    auto one = load_app_record(*state, "fine");
    EXPECT_EQ(one.ok(), c.ok) << c.version;
    if (!one.ok()) {
      EXPECT_EQ(one.error().id, "SERVER_APP_LOOKUP_DATABASE_FAILED");
      EXPECT_EQ(one.error().details, std::vector<std::string>{"Integer " + std::to_string(c.version) +
                                                              " out of range at index 2"});
    }
  }
}

// The summaries merge built-in and registry apps into one list ordered by id; with no registry
// rows the nine built-ins stand alone.
TEST_F(Apps, SummariesJoinRegistryAndBuiltins) {
  auto only_builtins = list_app_summaries(*state);
  ASSERT_TRUE(only_builtins.ok());
  std::vector<std::string> ids;
  for (const auto& s : *only_builtins) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"agent", "calculator", "explorer", "html-report", "md-editor", "profiler",
                                           "store", "weather", "web-browser"}));
  EXPECT_EQ((*only_builtins)[0].name, "에이전트");
  EXPECT_EQ((*only_builtins)[0].current_version, 20u);

  registry_app("notes", 1, definition("notes"), kInstall);
  registry_app("changed", 1, definition("changed"),
               R"({"origin":{"store_url":"u","store_app_id":"x","release":1,"digest":"d"},"extra":1})");
  auto all = list_app_summaries(*state);
  ASSERT_TRUE(all.ok());
  // Nine built-ins and the two registry apps just added make 11.
  ASSERT_EQ(all->size(), 11u);
  // Index 2 because the merged order starts "agent", "calculator", "changed": the two sources are
  // sorted together, not joined end to end.
  const AppSummary& changed = (*all)[2];
  EXPECT_EQ(changed.id, "changed");
  EXPECT_TRUE(changed.modified);  // an installation without an installed version
  auto notes = std::find_if(all->begin(), all->end(), [](const AppSummary& s) { return s.id == "notes"; });
  EXPECT_FALSE(notes->modified);
  // Compares the whole text, so a renamed, added or reordered member of the summary fails here.
  EXPECT_EQ(codec::to_text(*notes),
            R"({"id":"notes","name":"Name notes","description":"about notes","current_version":1,"updated_at":"u",)"
            R"("builtin":false,"definition_available":true,"origin":{"store_url":"https://s","store_app_id":"x",)"
            R"("release":3,"digest":"d"},"modified":false})");
}

TEST_F(Apps, VersionRowsAndShellChecks) {
  auto def_with = [](const std::string& extra) {
    auto d = read_stored_definition(StateFixture::definition("notes", extra));
    EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error());
    return std::move(d).value();
  };
  def::AppDefinition plain = def_with("");
  {
    // The database lock is held only to the end of this block; the checks after it work on
    // definitions in memory.
    auto db = lock_database(*state);
    // The app row alone: its writer, the publication, lies above this library.
    testing::exec(**db, "INSERT INTO apps(id,name,current_version,created_at,updated_at) VALUES('notes','N',1,'c','u')");
    ASSERT_TRUE(insert_app_version(**db, plain, 1, "t", "agent").ok());
    auto stored = sql::query_row(**db, "SELECT definition FROM app_versions WHERE app_id='notes'", {}, sql::read_text0);
    // What was written must read back equal to the definition it came from.
    EXPECT_EQ(*read_stored_definition(*stored), plain);
    // A second insert of version 1 is refused, so a stored version is never overwritten by this
    // call.
    EXPECT_FALSE(insert_app_version(**db, plain, 1, "t", "agent").ok());
  }
  // "worker" is required only of an app whose UI can start its worker.
  def::AppDefinition needs_worker = plain;
  needs_worker.requires_.modules["worker"] = 1;
  EXPECT_EQ(effective_requires(needs_worker).modules.count("worker"), 0u);

  // A device that reported nothing is taken to show blocks up to 2 and no assets. For one that did
  // report, blocks may equal its number (40 against 40) but not exceed it (40 against 39). The
  // unlisted "logo" does not block the app, whereas "builtin-icons" 1 against a reported 2 does.
  struct Case {
    const char* name;
    std::optional<Supported> supported;
    std::uint32_t blocks;
    std::vector<def::AssetDep> assets;
    bool can;
  } cases[] = {
      {"nothing reported, old blocks", std::nullopt, 2, {}, true},
      {"nothing reported, blocks 3", std::nullopt, 3, {}, false},
      {"nothing reported, any asset", std::nullopt, 2, {{"logo", 1}}, false},
      {"covered", Supported{40, {}, {{"builtin-icons", 2}}}, 40, {{"builtin-icons", 2}, {"logo", 1}}, true},
      {"other asset version", Supported{40, {}, {{"builtin-icons", 2}}}, 40, {{"builtin-icons", 1}}, false},
      {"blocks too new", Supported{39, {}, {}}, 40, {}, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so blocks and assets set by one case cannot reach the
    // next.
    def::AppDefinition d = plain;
    d.requires_.blocks = c.blocks;
    d.assets = c.assets;
    EXPECT_EQ(device_can_show_definition(c.supported, d), c.can) << c.name;
  }
}

TEST_F(Apps, LookupsSeeDeletedAppsOnlyWhenAsked) {
  registry_app("notes", 1, definition("notes"), std::nullopt, /*deleted=*/true);
  registry_app("live", 1, definition("live"));
  // Locked only after the rows are in place and held to the end of the test, since these queries
  // take the connection itself.
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  // The query without "live" in its name ignores the deletion mark; the live ones treat a deleted
  // app as having no row.
  EXPECT_TRUE(query_app_current_definition(c, "notes").ok());
  // Unlike load_app_record, these queries report a missing app as a NoRows error and not as an
  // empty optional.
  EXPECT_EQ(query_live_app_current_definition(c, "notes").error().text, "Query returned no rows");
  EXPECT_EQ(query_live_app_current_version(c, "notes").error().kind, sql::DbErrorKind::NoRows);
  EXPECT_EQ(*query_live_app_current_version(c, "live"), 1u);
  EXPECT_TRUE(*query_deleted_app_exists(c, "notes"));
  EXPECT_FALSE(*query_deleted_app_exists(c, "live"));
  EXPECT_EQ(query_live_app_name_and_definition(c, "notes").error().kind, sql::DbErrorKind::NoRows);
  auto head = query_live_app_name_and_definition(c, "live");
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->name, "Name live");
  EXPECT_EQ(head->definition, *query_live_app_current_definition(c, "live"));
}

// A stored definition is read from its text: a member given twice is refused rather than taken last, and
// every failure says where it is.
TEST(StoredDefinitions, ReadFromTheirTextRefusingRepeatedMembers) {
  const std::string head = R"({"id":"demo","name":"Demo",)";
  const std::string ui = R"("ui":{"type":"text","value":"hi"})";
  struct Case {
    std::string text;
    std::string error;
  };
  // The head is 27 characters long, so in the first case the repeated "name" fills columns 28 to
  // 33 and the error stands at its closing quote. In the block case the second "value" ends at
  // column 91, but the error stands at the closing brace, column 96. In the last case "requires"
  // is given as a list: 71 and {} are taken as its two members, and the 5 at column 46 is one too
  // many.
  const std::vector<Case> cases = {
      {head + R"("name":"Other","requires":{"blocks":40},)" + ui + "}", "duplicate field `name` at line 1 column 33"},
      // A block is read from its buffered members: the failure stands at the block's end.
      {head + R"("requires":{"blocks":40},"ui":{"type":"text","value":"a","value":"b"}})",
       "duplicate field `value` at line 1 column 96"},
      {head + R"("requires":{"blocks":40},"permissions":[{"module":"http","module":"files"}],)" + ui + "}",
       "duplicate field `module` at line 1 column 92"},
      {head + R"("requires":{"blocks":71,"blocks":2},)" + ui + "}", "duplicate field `blocks` at line 1 column 59"},
      {head + R"("requires":[71,{},5],)" + ui + "}", "trailing characters at line 1 column 46"},
  };
  for (const Case& c : cases) {
    auto read = read_stored_definition(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
  // The same parts without a repetition must read, which shows that the refusals above come from
  // the repeated or surplus members alone.
  EXPECT_TRUE(read_stored_definition(head + R"("requires":{"blocks":40},)" + ui + "}").ok());
}

}  // namespace
}  // namespace qv::orch
