/*
 * Runs publications against a real database and checks what is stored, returned and announced. The
 * first group covers versions: new, changed, identical, and after a deletion. The next covers
 * uploads, open windows and unreadable rows, where a snapshot before and after shows that a failed
 * publication leaves no trace. The last covers installations from a store, first through the full
 * publication and then as a table of decisions made by `check_install_origin` alone. Events pile
 * up until `drain` takes them, so tests that count events depend on when it is called.
 */
#include "orchestrator/apps/publish.h"

#include <gtest/gtest.h>

#include "orchestrator/apps/app_removal.h"
#include "orchestrator/apps/tests/apps_fixture.h"
#include "orchestrator/devices/layout_writer.h"

namespace qv::apps {
namespace {

using testing::svg_upload;

// A definition with the given name; `extra` is added to the root object.
std::string app(const std::string& id, const std::string& name = "N", const std::string& extra = "",
                bool with_assets = false) {
  // `extra` follows "ui" in the root object and so has to start with a comma. A definition that
  // lists assets is built with `with_assets`, which adds the module they need to the requirements.
  return R"({"id":")" + id + R"(","name":")" + name + R"(","requires":{"blocks":40)" +
         (with_assets ? R"(,"modules":{"assets":1})" : "") + R"(},"ui":{"type":"text","value":"hi"})" + extra + "}";
}

class Publish : public testing::AppsFixture {
 protected:
  // `created_by` is "agent" in each call. Passing an `InstallContext` is what turns the
  // publication into a store installation with its own checks.
  Result<PublishOutcome, CoreError> publish(const std::string& definition_text, std::vector<decl::AssetUpload> uploads = {},
                                            std::optional<InstallContext> install = std::nullopt) {
    PublishRequest r;
    r.definition_text = definition_text;
    r.created_by = "agent";
    r.asset_uploads = std::move(uploads);
    r.install = std::move(install);
    return publish_app(*state, r);
  }
  // An unexpected success is recorded as a test failure and gives an empty text, so the error is
  // never read from a result that has none.
  std::string error_id(const Result<PublishOutcome, CoreError>& r) {
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error().id.value_or("");
  }
  // Every row of the registry, assets, windows and connections, for comparing before and after.
  std::string snapshot() {
    // The command line reads the file from a process of its own and so sees committed data only.
    // Versions are listed by number and author, which is enough for an added one to show up as
    // another row.
    return orch::testing::sqlite3_cli((dir.path() / "local-orchestrator.db").string(),
                                      "SELECT * FROM apps; SELECT app_id,version,created_by FROM app_versions; "
                                      "SELECT account_id,id,version,sha256 FROM asset_versions; SELECT id,data FROM "
                                      "windows; SELECT account_id,name FROM connections;");
  }
};

TEST_F(Publish, NewAppThenChangedVersionThenIdenticalText) {
  auto first = publish(app("notes"));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->app.app.current_version, 1u);
  // A first version has one time for both fields. Later versions must keep the creation time,
  // which is checked again after the second publication.
  EXPECT_EQ(first->app.app.created_at, first->app.app.updated_at);
  EXPECT_FALSE(first->unchanged);
  EXPECT_EQ(text("SELECT created_by FROM app_versions WHERE app_id='notes'"), "agent");

  auto second = publish(app("notes", "Notes 2"));
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(second->app.app.current_version, 2u);
  EXPECT_EQ(second->app.version.version, 2u);
  EXPECT_EQ(second->app.app.created_at, first->app.app.created_at);
  EXPECT_EQ(count("SELECT count(*) FROM app_versions WHERE app_id='notes'"), 2);

  // The same definition written with other white space and member order is no new version.
  const std::string spaced = R"({ "ui":{"value":"hi", "type":"text"},
     "name" : "Notes 2", "id":"notes", "requires":{"blocks":40} })";
  // The comparison is made on the meaning of the definition, not on its text, so the version stays
  // 2 and no row is added.
  auto third = publish(spaced);
  ASSERT_TRUE(third.ok()) << third.error().message;
  EXPECT_TRUE(third->unchanged);
  EXPECT_EQ(third->app.app.current_version, 2u);
  EXPECT_EQ(count("SELECT count(*) FROM app_versions WHERE app_id='notes'"), 2);

  // Two publications announced; the unchanged one sends nothing.
  auto sent = drain();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, "app.published");
  // The second part of each pair is the account; it is empty here because no single account is
  // addressed.
  EXPECT_EQ(sent[0].second, "");
  // The full event of the second publication. It carries the app and its version, with the
  // definition as a nested object rather than as text.
  const json::Value* app = last_events[1].find("app");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->find("app")->find("current_version")->as_uint(), 2u);
  EXPECT_EQ(app->find("version")->find("definition")->find("id")->as_string(), "notes");
}

TEST_F(Publish, BuiltinIdsAreRefused) {
  EXPECT_EQ(error_id(publish(app("weather"))), "APP_PUBLISH_BUILTIN_APP_FORBIDDEN");
  // The same built-in id is refused with a different error when it comes from a store, because the
  // origin check answers in that case.
  InstallContext install{{"https://store.example", "weather", 1, "d"}, account, {}, std::nullopt, false};
  EXPECT_EQ(error_id(publish(app("weather"), {}, install)), "REGISTRYINSTALL_ORIGIN_CONFLICT");
  EXPECT_EQ(count("SELECT count(*) FROM apps"), 0);
}

TEST_F(Publish, DeletionThenPublicationRevives) {
  ASSERT_TRUE(publish(app("notes")).ok());
  // Deleting keeps the row and marks it with `deleted_at`, which is why the next publication can
  // take the app up again.
  ASSERT_TRUE(delete_registry_app(*state, "notes", {}, orch::server_layout_writer()).ok());
  auto same = publish(app("notes"));
  ASSERT_TRUE(same.ok());
  // The stored version 1 matches the text, so the app comes back without a new version.
  EXPECT_EQ(same->app.app.current_version, 1u);
  EXPECT_EQ(count("SELECT count(*) FROM apps WHERE deleted_at IS NULL"), 1);

  ASSERT_TRUE(delete_registry_app(*state, "notes", {}, orch::server_layout_writer()).ok());
  auto changed = publish(app("notes", "Notes 2"));
  ASSERT_TRUE(changed.ok());
  // Numbering goes on from the version before the deletion: changed text gives 2, not a fresh 1.
  EXPECT_EQ(changed->app.app.current_version, 2u);
  EXPECT_EQ(count("SELECT count(*) FROM apps WHERE deleted_at IS NULL"), 1);
}

TEST_F(Publish, UploadsSatisfyReferencesAndFailuresStoreNothing) {
  const std::string uses_logo = app("notes", "N", R"(,"assets":[{"id":"logo","version":1}])", true);
  // A missing reference fails, and the unrelated upload of that call is not kept.
  const std::string before = snapshot();
  EXPECT_EQ(error_id(publish(uses_logo, {svg_upload("other", 1)})), "ASSET_APP_DEPENDENCY_NOT_FOUND");
  EXPECT_EQ(snapshot(), before);

  // The asset arrives in the same call as the definition that refers to it, so uploads have to be
  // taken into account before references are checked.
  auto ok = publish(uses_logo, {svg_upload("logo", 1)});
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  // The same upload again with the unchanged definition: no version, the asset is still accepted.
  auto again = publish(uses_logo, {svg_upload("logo", 1)});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->unchanged);

  // A conflicting upload fails the whole publication of a changed definition.
  const std::string before_conflict = snapshot();
  // Both the definition and the "fresh" upload would be fine alone. Version 1 of "logo" is stored
  // with other content, and that conflict has to undo everything in the call.
  EXPECT_EQ(error_id(publish(app("notes", "Notes 2", R"(,"assets":[{"id":"logo","version":1}])", true),
                             {svg_upload("fresh", 1), svg_upload("logo", 1, "blue")})),
            "ASSET_REGISTER_VERSION_CONFLICT");
  EXPECT_EQ(snapshot(), before_conflict);
}

TEST_F(Publish, WindowsFollowTheNewVersionWithMigratedState) {
  const std::string v1 = app("counter", "N", R"(,"state":{"a":0,"b":0})");
  ASSERT_TRUE(publish(v1).ok());
  // Two accounts have a window of the app, so the update has to cross accounts while the layout
  // events stay separate.
  desktop("d1", account);
  desktop("d2", "acc-other");
  window("w-late", "d1", "counter", R"({"a":1,"b":2})", "2026-01-02T00:00:00Z");
  window("w-early", "d2", "counter", R"({"a":5})", "2026-01-01T00:00:00Z");
  window("w-foreign", "d1", "elsewhere", R"({"a":9})", "2026-01-01T00:00:00Z");
  // Removes the event of the first publication, so that the count of three below covers the second
  // one only.
  drain();

  // The new state keeps a, drops b and computes c as ten times the old a. The late window goes
  // from a=1, b=2 to a=1, c=10.0; the early one, which never stored b, goes from a=5 to a=5,
  // c=50.0. The product is written as a decimal number.
  auto r = publish(app("counter", "N", R"(,"state":{"a":0,"c":0},"state_migrate":{"c":"$state.a * 10"})"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r->app.app.current_version, 2u);

  const json::Value late = window_data("w-late");
  const json::Value early = window_data("w-early");
  EXPECT_EQ(json::to_string(*late.find("state")), R"({"a":1,"c":10.0})");
  EXPECT_EQ(json::to_string(*early.find("state")), R"({"a":5,"c":50.0})");
  for (const json::Value* w : {&late, &early}) {
    EXPECT_EQ(w->find("app_version")->as_uint(), 2u);
    // Windows get the very time of the publication, not a time of their own.
    EXPECT_EQ(w->find("updated_at")->as_string(), r->app.app.updated_at);
    EXPECT_EQ(w->find("z")->as_uint(), 3u);
  }
  // This window shows another app, so its state stays as it was although it sits on the same
  // desktop.
  EXPECT_EQ(json::to_string(*window_data("w-foreign").find("state")), R"({"a":9})");

  // app.published, then one layout.changed per account: the earlier window's account first.
  auto sent = drain();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, "app.published");
  EXPECT_EQ(sent[1], std::make_pair(std::string("layout.changed"), std::string("acc-other")));
  EXPECT_EQ(sent[2], std::make_pair(std::string("layout.changed"), account));
  // Each layout event lists only the windows of its own account: the one for "acc-other" has
  // w-early and not w-late.
  const json::Value& windows = *last_events[1].find("changes")->find("windows");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].find("id")->as_string(), "w-early");
}

TEST_F(Publish, UnreadableStoredRowsFailWithoutChanges) {
  ASSERT_TRUE(publish(app("counter")).ok());
  desktop("d1", account);
  window("w-good", "d1", "counter", R"({})", "2026-01-01T00:00:00Z");
  // The state is a list where an object is expected. The good window is the older one, so it shows
  // that a failure at the second window also leaves the first unchanged.
  raw_window("w-bad", "d1", "counter", R"({"id":"w-bad","state":[]})", "2026-01-02T00:00:00Z");
  const std::string before = snapshot();
  auto bad_window = publish(app("counter", "Counter 2"));
  EXPECT_EQ(error_id(bad_window), "SERVER_APP_PUBLISH_WINDOW_STATE_INVALID");
  // The message has to name the window, as the error id alone does not say which row is damaged.
  EXPECT_NE(bad_window.error().message.find("w-bad"), std::string::npos);
  EXPECT_EQ(snapshot(), before);

  // Cuts the stored definition short. Even publishing the same text again then fails, because the
  // new text is compared with the stored one.
  sql_run("UPDATE app_versions SET definition='{\"id\":' WHERE app_id='counter'");
  EXPECT_EQ(error_id(publish(app("counter"))), "SERVER_APP_PUBLISH_STORED_DEFINITION_JSON_INVALID");

  // The installation record lacks its origin. It is read for an ordinary publication too, so the
  // damage shows without a store being involved.
  registry_app("broken", 1, definition("broken"), R"({"installed_version":1})");
  EXPECT_EQ(error_id(publish(app("broken", "Broken 2"))), "REGISTRYINSTALL_DATABASE_FAILED");
}

TEST_F(Publish, StoreInstallationsRecordTheirOrigin) {
  const decl::StoreOrigin origin{"https://store.example", "notes", 3, "sha256:aa"};
  InstallContext install{origin, account, {}, std::nullopt, false};
  // The address ends in two slashes on purpose: it is stored without them, while the paths are
  // stored as a JSON list.
  install.connections.push_back(StoreConnection{"mail", StoreConnectionKind::Oauth, "https://api.example//", std::nullopt,
                                                std::nullopt, "read", {"/v1"}, true, "Mail"});
  auto first = publish(app("notes"), {}, install);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->app.app.origin, origin);
  // The installed version is the version number this publication created in the registry, 1, and
  // not the store's release number, 3.
  EXPECT_EQ(first->app.app.installed_version, 1u);
  EXPECT_EQ(text("SELECT base_url FROM connections WHERE name='mail'"), "https://api.example");
  EXPECT_EQ(text("SELECT paths FROM connections WHERE name='mail'"), R"(["/v1"])");

  // The same release again with the version the shell saw: nothing written.
  install.expected_current_version = 1;
  // The text differs from the stored one, but release and digest are those already recorded. That
  // alone decides: the result is unchanged and the new name is not taken over.
  auto again = publish(app("notes", "Notes 2"), {}, install);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->unchanged);
  EXPECT_EQ(again->app.app.current_version, 1u);

  // An agent changes the app; the next release is held back unless replacing.
  PublishRequest agent;
  // An ordinary publication raises the current version to 2 while the installed version stays 1.
  // This difference is what marks the app as modified locally.
  agent.definition_text = app("notes", "Notes 2");
  agent.created_by = "agent";
  ASSERT_TRUE(publish_app(*state, agent).ok());
  install.origin.release = 4;
  // The version the shell saw is right, so the refusal below comes from the local change and not
  // from an outdated view.
  install.expected_current_version = 2;
  EXPECT_EQ(error_id(publish(app("notes", "Notes 4"), {}, install)),
            "REGISTRYINSTALL_LOCAL_MODIFIED");
  install.replace = true;
  auto replaced = publish(app("notes", "Notes 4"), {}, install);
  ASSERT_TRUE(replaced.ok()) << replaced.error().message;
  // Replacing adds a version on top of the agent's instead of overwriting it. Current and
  // installed are then both 3, so the app counts as unmodified again.
  EXPECT_EQ(replaced->app.app.current_version, 3u);
  EXPECT_EQ(replaced->app.app.installed_version, 3u);
  EXPECT_EQ(text("SELECT installation_json FROM apps WHERE id='notes'"),
            R"({"origin":{"store_url":"https://store.example","store_app_id":"notes","release":4,"digest":"sha256:aa"},"installed_version":3})");
}

// One decision about a release. `record` and `current` describe the app in the registry and are
// used only when `live` is set. A `result` of "true" means the release is already installed and
// nothing is to be written, "false" that the publication goes ahead.
struct OriginCase {
  const char* name;
  bool live;
  std::optional<std::uint32_t> expected;
  std::optional<orch::Installation> record;
  std::uint32_t current;
  std::uint32_t release;
  const char* digest;
  bool replace;
  const char* result;  // "true", "false" or an error id
};

TEST(InstallOrigin, DecidesWhetherAReleaseMayReplace) {
  // All records are set against a current version of 2: `clean` was installed as 2, `modified` as
  // 1 and changed since, and `other` matches in everything but the store's address.
  const decl::StoreOrigin recorded{"https://s", "a", 5, "d5"};
  const orch::Installation clean{recorded, 2};
  const orch::Installation modified{recorded, 1};
  const orch::Installation other{{"https://other", "a", 5, "d5"}, 2};
  // A live app needs the expected version to be given and equal to the current one; a new app must
  // have none. Replacing overrides a local change or a missing origin, but not a downgrade:
  // release 4 over 5 is refused even with it. For the same release, a clean app gives "true",
  // while a modified one with replacing gives "false", so that it is written again.
  const OriginCase cases[] = {
      {"new app", false, std::nullopt, std::nullopt, 0, 1, "x", false, "false"},
      {"new app with expected version", false, 1, std::nullopt, 0, 1, "x", false,
       "REGISTRYINSTALL_EXPECTED_VERSION_CONFLICT"},
      {"live app without expected version", true, std::nullopt, clean, 2, 5, "d5", false,
       "REGISTRYINSTALL_EXPECTED_VERSION_CONFLICT"},
      {"live app, other version seen", true, 1, clean, 2, 5, "d5", false, "REGISTRYINSTALL_EXPECTED_VERSION_CONFLICT"},
      {"same release, no changes", true, 2, clean, 2, 5, "d5", false, "true"},
      {"same release, other digest", true, 2, clean, 2, 5, "dx", false, "REGISTRYINSTALL_RELEASE_DIGEST_CONFLICT"},
      {"older release", true, 2, clean, 2, 4, "d4", true, "REGISTRYINSTALL_RELEASE_DOWNGRADE"},
      {"newer release", true, 2, clean, 2, 6, "d6", false, "false"},
      {"modified app", true, 2, modified, 2, 6, "d6", false, "REGISTRYINSTALL_LOCAL_MODIFIED"},
      {"modified app, replacing same release", true, 2, modified, 2, 5, "d5", true, "false"},
      {"agent app", true, 2, std::nullopt, 2, 6, "d6", false, "REGISTRYINSTALL_ORIGIN_CONFLICT"},
      {"agent app, replacing", true, 2, std::nullopt, 2, 6, "d6", true, "false"},
      {"other store", true, 2, other, 2, 6, "d6", false, "REGISTRYINSTALL_ORIGIN_CONFLICT"},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.name);
    InstallContext install{{"https://s", "a", c.release, c.digest}, "acc", {}, c.expected, c.replace};
    std::optional<LiveApp> live;
    if (c.live) live = LiveApp{c.current, c.record};
    // The decision needs only the values passed in, so these cases run without the fixture and its
    // database.
    auto r = check_install_origin(install, live, "a");
    // Folds both outcomes into one text, so a case can name a decision or an error id in the same
    // field.
    const std::string got = r.ok() ? (*r ? "true" : "false") : r.error().id.value_or("");
    EXPECT_EQ(got, c.result);
  }
}

}  // namespace
}  // namespace qv::apps
