// Apps in the shell state: a version applied with its windows and grants, registry apps skipped or
// taken, custom apps imported from a definition text, and windows of former built-in apps.
#include <gtest/gtest.h>

#include <string>

#include "core/apps/app_versions.h"
#include "core/tests/test_apps.h"

namespace qv::core {
namespace {

using testing::test_app;
using testing::test_app_version;

// Hand-built states go to the functions that store an app version, take a registry app, import a
// definition and remove the windows of retired apps; each edits the state in place, with no Core
// around it. An app record, its version records and the windows pinned to a version depend on each
// other, so they are checked together with the grants tied to windows and apps. Definitions are
// put together as JSON text and read by the codec before use. The registry tests also capture
// standard error, where some of the skipped apps leave a line.
constexpr const char* kFilesAndProcess =
    R"("requires":{"blocks":4,"modules":{"files":2,"process":1}},"permissions":[{"module":"files","id":"docs","access":"read","label":"D"},{"module":"files","id":"pc","access":"read","label":"P","scope":"pc"},{"module":"process","id":"run","label":"R"}])";

// The "before" in `updated_at` marks a window that nothing has touched yet.
AppWindow window(std::string id, std::string app_id, std::uint32_t version) {
  AppWindow w;
  w.id = std::move(id);
  w.desktop_id = "d1";
  w.app_id = std::move(app_id);
  w.app_version = version;
  w.updated_at = "before";
  return w;
}

// A version whose definition holds `members`, with a plain requirement and view where they give none.
registry::AppVersion version_with(std::string app_id, std::uint32_t v, std::string members) {
  // `members` is written without a leading comma, which is added below. The defaults for
  // "requires" and "ui" are left out when the quoted name occurs anywhere in `members`, so that
  // the definition does not hold the member twice.
  std::string text = R"({"id":")" + app_id + R"(","name":"A")";
  if (members.find("\"requires\"") == std::string::npos) text += R"(,"requires":{"blocks":4})";
  if (members.find("\"ui\"") == std::string::npos) text += R"(,"ui":{"type":"text","value":"x"})";
  if (!members.empty()) text += "," + members;
  text += "}";
  registry::AppVersion out;
  out.app_id = std::move(app_id);
  out.version = v;
  // A definition that cannot be read fails the test with its text, and the version is returned
  // with an empty default definition so that the test can go on.
  auto d = codec::from_text<def::AppDefinition>(text);
  EXPECT_TRUE(d) << d.error().message << " in " << text;
  if (d) out.definition = std::move(*d);
  // Gives each version its own recognisable time, such as "v2-time", which the tests look for in
  // the windows that were moved.
  out.created_at = "v" + std::to_string(v) + "-time";
  return out;
}

TEST(AppVersions, AVersionMovesTheAppsWindowsAndDropsWhatItNoLongerDeclares) {
  CoreState s;
  s.shared.apps = {test_app("a", 1)};
  // Version 1 declares "docs" and "pc" as files permissions, "pc" with the wide scope, and "run"
  // as a process permission.
  s.shared.app_versions = {version_with("a", 1, std::string(kFilesAndProcess) + R"(,"state":{"n":0})")};
  s.shared.windows = {window("w1", "a", 1), window("w2", "a", 1), window("other", "b", 1)};
  // "gone" is declared by neither version, while "n" differs from its default of 0, so a kept
  // value can be told from a reset one.
  s.shared.windows[0].state = {{"n", json::Value(4)}, {"gone", json::Value(1)}};
  s.device.grants = {Grant{"w1", "docs", "/d", "D", "t"}, Grant{"w1", "pc", "/", "P", "t"},
                     Grant{"other", "docs", "/d", "D", "t"}};
  // The access given for "docs" goes as well: version 2 keeps that permission, but it does not
  // have the scope "pc". The entries of app "b" check that other apps are left alone.
  s.device.pc_access = {PcAccess{"a", "pc", "t"}, PcAccess{"a", "docs", "t"}, PcAccess{"b", "pc", "t"}};
  s.device.process_access = {ProcessAccess{"a", "run", "h", "t"}, ProcessAccess{"b", "run", "h", "t"}};

  // Version 2 keeps "docs", declares "pc" as a process permission and drops "run".
  registry::App next = test_app("a", 2);
  registry::AppVersion v2 = version_with(
      "a", 2,
      R"("requires":{"blocks":4,"modules":{"files":2,"process":1}},"permissions":[{"module":"files","id":"docs","access":"read","label":"D"},{"module":"process","id":"pc","label":"P"}],"state":{"n":0,"m":"x"})");
  // True drops the app's older version records, leaving version 2 alone; the next test passes
  // false and keeps them.
  apply_app_version(s, next, v2, true);

  ASSERT_EQ(s.shared.windows.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(s.shared.windows[i].app_version, 2u);
    EXPECT_EQ(s.shared.windows[i].updated_at, "v2-time");
  }
  // The stored 4 wins over the default 0, "m" is new and takes its default "x", and "gone" is
  // dropped.
  EXPECT_EQ(s.shared.windows[0].state, (std::map<std::string, json::Value>{{"m", json::Value("x")}, {"n", json::Value(4)}}));
  EXPECT_EQ(s.shared.windows[2].app_version, 1u);  // another app's window
  // The folder grant of a moved window stays only for a permission of the same module in both versions.
  EXPECT_EQ(s.device.grants, (std::vector<Grant>{Grant{"w1", "docs", "/d", "D", "t"}, Grant{"other", "docs", "/d", "D", "t"}}));
  EXPECT_EQ(s.device.pc_access, (std::vector<PcAccess>{PcAccess{"b", "pc", "t"}}));
  EXPECT_EQ(s.device.process_access, (std::vector<ProcessAccess>{ProcessAccess{"b", "run", "h", "t"}}));
  ASSERT_EQ(s.shared.app_versions.size(), 1u);
  EXPECT_EQ(s.shared.app_versions[0].version, 2u);
  EXPECT_EQ(s.shared.apps, (std::vector<registry::App>{next}));
}

TEST(AppVersions, ANewAppTakesOnlyWindowsWhoseVersionIsNotStored) {
  CoreState s;
  s.shared.app_versions = {test_app_version("n", 5)};
  // Version 3 is not stored, so "early" has no definition to run with and moves to 7. Version 5 is
  // stored, so "kept" stays on it.
  s.shared.windows = {window("early", "n", 3), window("kept", "n", 5)};
  s.device.grants = {Grant{"early", "docs", "/d", "D", "t"}, Grant{"kept", "docs", "/d", "D", "t"}};
  apply_app_version(s, test_app("n", 7), test_app_version("n", 7), false);
  EXPECT_EQ(s.shared.windows[0].app_version, 7u);
  EXPECT_EQ(s.shared.windows[1].app_version, 5u);
  // A window whose former version was not stored loses its folder grants.
  EXPECT_EQ(s.device.grants, (std::vector<Grant>{Grant{"kept", "docs", "/d", "D", "t"}}));
  EXPECT_EQ(s.shared.app_versions.size(), 2u);  // older versions stay without replacing
}

TEST(AppVersions, RegistryAppsSkippedOrTaken) {
  CoreState s;
  auto received = [](std::string id, std::uint32_t v, std::string members = "") {
    // With no members given, the plain test version is used; otherwise the definition is built
    // around them.
    return registry::RegistryApp{test_app(id, v), members.empty() ? test_app_version(id, v) : version_with(id, v, members)};
  };
  struct Case {
    const char* name;
    registry::RegistryApp app;
    bool changed;
    const char* logged;
  } cases[] = {
      {"built-in id", received("store", 1), false, ""},
      {"needs a newer shell", received("n", 1, R"("requires":{"blocks":100000})"), false, ""},
      {"does not load", received("bad", 1, R"("ui":{"type":"text","value":{"state":"nope"}})"),
       false, "레지스트리 앱 반영을 건너뜁니다: app_id=bad, code=InvalidAppDefinition\n"},
      {"first arrival", received("a", 1), true, ""},
      {"the same again", received("a", 1), false, ""},
      {"the app record changed", [&] {
         auto r = received("a", 1);
         r.app.name = "새 이름";
         return r;
       }(),
       true, ""},
      {"a newer version", received("a", 2), true, ""},
  };
  // All cases run in order on one state: "the same again" changes nothing only because "first
  // arrival" stored it. A built-in id and a need for a newer shell are skipped silently, while a
  // definition that does not load is logged.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(apply_registry_app(s, c.app), c.changed) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged) << c.name;
  }
  ASSERT_EQ(s.shared.apps.size(), 1u);
  // The newer version came with its own app record, which replaced the name set by the case before
  // it.
  EXPECT_EQ(s.shared.apps[0].name, "App a");
  EXPECT_EQ(s.shared.apps[0].current_version, 2u);
  ASSERT_EQ(s.shared.app_versions.size(), 1u);  // only the received version stays
  EXPECT_EQ(s.shared.app_versions[0].version, 2u);
}

// A registry app whose record, version and definition do not name one app and its current version is
// skipped: otherwise a server could store a second version of a built-in app under another app's record,
// and leave that record without a version of its own.
TEST(AppVersions, RegistryAppsWhosePartsDisagreeAreSkipped) {
  const std::string logged = "레지스트리 앱 반영을 건너뜁니다: app_id=evil, code=InvalidAppDefinition\n";
  // Each part is named separately: the app record by `app_id` and `current`, the version by
  // `version_app` and `v`, the definition by `def_id`. The version is first built under the
  // definition's id and then renamed.
  auto pair = [](std::string app_id, std::uint32_t current, std::string version_app, std::uint32_t v, std::string def_id) {
    registry::RegistryApp r{test_app(app_id, current), version_with(def_id, v, "")};
    r.version.app_id = std::move(version_app);
    return r;
  };
  struct Case {
    const char* name;
    registry::RegistryApp app;
  } cases[] = {
      {"a version of a built-in app", pair("evil", 10, "store", 10, "store")},
      {"a version of another app", pair("evil", 1, "other", 1, "evil")},
      {"a definition of another app", pair("evil", 1, "evil", 1, "other")},
      {"a version that is not the current one", pair("evil", 2, "evil", 1, "evil")},
  };
  // A fresh state for each case, so each mismatch has to be refused on its own. The logged id is
  // that of the app record, "evil", whichever part disagrees.
  for (const Case& c : cases) {
    CoreState s;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(apply_registry_app(s, c.app)) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), logged) << c.name;
    EXPECT_TRUE(s.shared.apps.empty()) << c.name;
    EXPECT_TRUE(s.shared.app_versions.empty()) << c.name;
  }
  CoreState s;
  // The same helper with agreeing parts is accepted, which shows that the refusals above come from
  // the mismatch and not from how the parts are built.
  EXPECT_TRUE(apply_registry_app(s, pair("evil", 3, "evil", 3, "evil")));
  ASSERT_EQ(s.shared.app_versions.size(), 1u);
  EXPECT_EQ(s.shared.app_versions[0].app_id, "evil");
}

TEST(AppVersions, ImportedDefinitions) {
  CoreState s;
  const std::string text = R"({"id":"mine","name":"내 앱","requires":{"blocks":4},"ui":{"type":"text","value":"x"}})";
  auto first = import_app_definition(s, text);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->first.current_version, 1u);
  EXPECT_EQ(first->first.name, "내 앱");
  // Importing the same text again makes version 2, unlike a registry app received twice. The app
  // keeps its first creation time, and both versions stay stored.
  auto second = import_app_definition(s, text);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first.current_version, 2u);
  EXPECT_EQ(second->first.created_at, first->first.created_at);
  EXPECT_EQ(s.shared.app_versions.size(), 2u);

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"id":"store","name":"S","requires":{"blocks":4},"ui":{"type":"text","value":"x"}})", "DESK_APP_IMPORT_BUILTIN"},
      {R"({"id":"x","name":"S","requires":{"blocks":100000},"ui":{"type":"text","value":"x"}})",
       "APP_DEFINITION_REQUIRES_NEWER_SHELL"},
      {"{", "APP_DEFINITION_JSON_INVALID"},
  };
  // These run on the state that already holds "mine"; the single app counted at the end shows that
  // no refused import left a record.
  for (const Case& c : cases) {
    auto r = import_app_definition(s, c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().id, c.error) << c.text;
  }
  auto builtin = import_app_definition(s, cases[0].text);
  EXPECT_NE(builtin.error().message.find("기본 앱 ID store: "), std::string::npos);
  EXPECT_EQ(s.shared.apps.size(), 1u);
}

TEST(AppVersions, WindowsOfFormerBuiltInApps) {
  CoreState s;
  // "notes" has no app record either and yet keeps its window, so a missing app is not enough: the
  // id has to be that of a former built-in app.
  s.shared.windows = {window("old", "slackbot", 1), window("mine", "notes", 1), window("carried", "md-viewer", 1)};
  s.shared.apps = {test_app("md-viewer", 1)};  // an app of that id is still carried: its window stays
  s.device.grants = {Grant{"old", "docs", "/d", "D", "t"}, Grant{"mine", "docs", "/d", "D", "t"}};
  s.shared_windows = {"old", "mine"};
  // Copied before the first call, so both calls start from the same windows and differ only in the
  // flag.
  CoreState unrecorded = s;

  // The window goes together with its grant and its entry in `shared_windows`. True also marks it
  // as pending for sync, while the call with false below removes it and leaves nothing pending.
  remove_retired_app_windows(s, true);
  ASSERT_EQ(s.shared.windows.size(), 2u);
  EXPECT_EQ(s.shared.windows[0].id, "mine");
  EXPECT_EQ(s.device.grants.size(), 1u);
  EXPECT_EQ(s.shared_windows, std::vector<std::string>{"mine"});
  EXPECT_TRUE(s.sync.is_pending(EntityKind::Window, "old"));

  remove_retired_app_windows(unrecorded, false);
  EXPECT_EQ(unrecorded.shared.windows.size(), 2u);
  EXPECT_TRUE(unrecorded.sync.pending.empty());
}

}  // namespace
}  // namespace qv::core
