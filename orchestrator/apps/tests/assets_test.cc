/*
 * Tests the registering of asset versions and the checks that an app definition's asset references
 * must pass. Uploads go through check_asset_upload and store_asset_version, as `store` chains
 * them, while `registered` puts in rows whose bytes do not matter. The reference checks then run
 * against those rows, and the expected error id is compared, with an empty string standing for
 * success. The helpers take the database lock themselves, so the tests call them before locking.
 */
#include <gtest/gtest.h>

#include "orchestrator/apps/asset_checks.h"
#include "orchestrator/apps/asset_store.h"
#include "orchestrator/apps/tests/apps_fixture.h"

namespace qv::apps {
namespace {

using testing::svg_upload;

class Assets : public testing::AppsFixture {
 protected:
  // The upload is checked before the lock is taken, and a refused one does not reach the database.
  // The lock ends with the call, so `text` can take it again right after.
  Result<orch::AssetMeta, CoreError> store(const decl::AssetUpload& upload, const std::string& now) {
    auto checked = check_asset_upload(upload);
    if (!checked) return Err(checked.error());
    auto db = orch::lock_database(*state);
    return store_asset_version(**db, account, *checked, now);
  }
  // A registered row of the given format without checking its bytes (the checks never read them). A
  // format the server has no name for goes in as a raw row: the writer takes only formats it knows.
  void registered(const std::string& id, std::uint32_t version, const std::string& format,
                  const std::optional<std::string>& owner = std::nullopt) {
    other_account(owner.value_or(account));
    const auto known = decl::asset_format_from_name(format);
    if (!known) {
      // There is no column list, so the ten values must follow the table's own column order. The
      // size of 1 matches the single byte of x'00'.
      sql_run("INSERT INTO asset_versions VALUES(?1,?2,?3,?4,'h','s','l',1,'t',x'00')",
              {owner.value_or(account), id, version, format});
      return;
    }
    auto db = orch::lock_database(*state);
    ASSERT_TRUE(db);
    auto stored = store_asset_version(**db, owner.value_or(account), {id, "h", "s", "l", version, *known, {0}}, "t");
    ASSERT_TRUE(stored) << stored.error().message;
  }
};

TEST_F(Assets, SameContentIsAcceptedAgainAndOtherContentConflicts) {
  auto first = store(svg_upload("logo", 1), "2026-01-01T00:00:00Z");
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->format, orch::AssetFormat::Svg);

  // The bytes and hash stay the same and just the licence and source differ. Such a repeat
  // replaces both texts but keeps the first created_at.
  decl::AssetUpload relicensed = svg_upload("logo", 1);
  relicensed.license = "MIT";
  relicensed.source = "drawn again";
  auto second = store(relicensed, "2026-02-02T00:00:00Z");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->created_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(second->license, "MIT");
  EXPECT_EQ(text("SELECT license || '/' || source FROM asset_versions WHERE id='logo'"), "MIT/drawn again");

  // Another fill colour changes the bytes and so the hash under the same version, which is a
  // conflict. The row must keep the licence from the second store.
  auto changed = store(svg_upload("logo", 1, "blue"), "2026-03-03T00:00:00Z");
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().id, "ASSET_REGISTER_VERSION_CONFLICT");
  EXPECT_EQ(changed.error().details, std::vector<std::string>{"자산: logo, 판: 1"});
  EXPECT_EQ(text("SELECT license FROM asset_versions WHERE id='logo'"), "MIT");

  // Version 10 is stored before version 2 on purpose: the list must come back as 1, 2, 10, which
  // neither insertion order (1, 10, 2) nor text order (1, 10, 2) would give.
  ASSERT_TRUE(store(svg_upload("logo", 10, "blue"), "t").ok());
  ASSERT_TRUE(store(svg_upload("logo", 2, "green"), "t").ok());
  auto listed = list_asset_versions(*state);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[1].version, 2u);
  EXPECT_EQ((*listed)[2].version, 10u);

  // A row that does not read ends the whole list with its own error, not a shorter list.
  registered("zebra", 1, "tiff");
  auto broken = list_asset_versions(*state);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().id, "ASSET_LIST_ROW_READ_FAILED");
  EXPECT_EQ(broken.error().details.size(), 1u);
  sql_run("DELETE FROM asset_versions WHERE id='zebra'");

  // A version without a row is a successful lookup with an empty value, not an error. The same
  // holds below for another account asking for an id and version that exist here.
  auto builtin = find_asset_version(*state, account, "builtin-weather-clear", 1);
  ASSERT_TRUE(builtin.ok());
  EXPECT_FALSE(builtin->has_value());
  auto found = find_asset_version(*state, account, "logo", 2);
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_FALSE((*found)->bytes.empty());
  auto elsewhere = find_asset_version(*state, "acc-other", "logo", 2);
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_FALSE(elsewhere->has_value());
}

struct CheckCase {
  const char* name;
  std::vector<def::AssetDep> assets;
  std::optional<def::AppIconRef> icon;
  const char* error;       // empty: passes
  const char* names = "";  // a text the message holds
};

// The cases also fix the order of the checks: dependencies come before the icon, and the first
// missing one is named, so `gone` is reported and `gone2` is not. An icon need not be listed among
// the assets, as the built-in icon passes with an empty list.
TEST_F(Assets, DefinitionReferencesAreChecked) {
  registered("logo", 1, "svg");
  registered("photo", 1, "jpeg");
  registered("theirs", 1, "svg", "acc-other");
  const CheckCase cases[] = {
      {"nothing named", {}, std::nullopt, ""},
      {"built-in dependency at a listed version", {{"builtin-icon-profiler", 2}}, std::nullopt, ""},
      {"built-in id at another version", {{"builtin-icon-profiler", 7}}, std::nullopt,
       "ASSET_APP_DEPENDENCY_NOT_FOUND"},
      {"first missing dependency named", {{"logo", 1}, {"gone", 1}, {"gone2", 1}}, std::nullopt,
       "ASSET_APP_DEPENDENCY_NOT_FOUND", "자산: gone, 판: 1"},
      {"a missing dependency before a bad icon", {{"gone", 3}}, def::AppIconRef{"photo", 1},
       "ASSET_APP_DEPENDENCY_NOT_FOUND"},
      {"another account's version", {{"theirs", 1}}, std::nullopt, "ASSET_APP_DEPENDENCY_NOT_FOUND"},
      {"registered svg icon", {{"logo", 1}}, def::AppIconRef{"logo", 1}, ""},
      {"built-in icon", {}, def::AppIconRef{"builtin-icon-profiler", 2}, ""},
      {"jpeg icon", {}, def::AppIconRef{"photo", 1}, "ASSET_APP_ICON_FORMAT_INVALID"},
      {"missing icon", {}, def::AppIconRef{"nope", 1}, "ASSET_APP_ICON_NOT_FOUND", "아이콘 자산 nope 1판"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    def::AppDefinition definition;
    definition.id = "app";
    definition.assets = c.assets;
    definition.icon = c.icon;
    auto db = orch::lock_database(*state);
    auto r = check_definition_assets(**db, account, definition);
    EXPECT_EQ(r.ok() ? std::string() : r.error().id.value_or(""), c.error);
    if (!r.ok()) {
      // An empty `names` is found at position 0 of whatever message comes, so cases that expect no
      // particular text pass here.
      EXPECT_NE(r.error().message.find(c.names), std::string::npos) << r.error().message;
    }
  }
}

// Existing is not enough, as `page` is registered but refused for its html format. The id and
// version must match together, so `main` at version 2 is not found although version 1 is, and the
// built-in client named here is not accepted as an entry either.
TEST_F(Assets, ClientEntryMustBeARegisteredScript) {
  registered("main", 1, "javascript");
  registered("page", 1, "html");
  struct Entry {
    const char* id;
    std::uint32_t version;
    const char* error;
  } entries[] = {{"main", 1, ""},
                 {"page", 1, "ASSET_APP_CLIENT_ENTRY_FORMAT_INVALID"},
                 {"builtin-agent-client", 13, "ASSET_APP_CLIENT_ENTRY_NOT_FOUND"},
                 {"main", 2, "ASSET_APP_CLIENT_ENTRY_NOT_FOUND"}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.id);
    def::AppDefinition definition;
    definition.id = "app";
    // The client part is optional and has to be created before its entry can be set.
    definition.client.emplace();
    definition.client->entry = def::AssetDep{e.id, e.version};
    auto db = orch::lock_database(*state);
    auto r = check_client_entry_asset(**db, account, definition);
    EXPECT_EQ(r.ok() ? std::string() : r.error().id.value_or(""), e.error);
  }
}

}  // namespace
}  // namespace qv::apps
