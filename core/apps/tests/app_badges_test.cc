// App badges: what a badge result counts as, the badges kept in the snapshot, a failure reported once
// per app version, the installed-apps list only for apps that declare the store, and no publication
// when nothing changed.
#include <gtest/gtest.h>

#include <sstream>

#include "core/apps/app_badges.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

using testing::test_app;
using testing::test_app_version;

// Each test builds a CoreState by hand, wraps it in a Core whose writer stores nothing, and lets
// AppBadges evaluate it. The outcome is read from the badges in the snapshot, from the error
// stream handed to AppBadges and from the number of state-changed events. Core and evaluator live
// together in the fixture, so a second run shows what is remembered from the first. Changes
// between runs go through the store or the device hooks; the last two tests call
// installed_app_values directly on a SharedState.
class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

struct Fixture {
  std::unique_ptr<Core> core;
  std::ostringstream err;
  // Holds a pointer to `err`, so `err` has to be declared before it: members are built in order
  // and destroyed in reverse, which keeps the stream alive for as long as the evaluator.
  AppBadges badges{&err};
  int published = 0;
  explicit Fixture(CoreState s) {
    core = std::make_unique<Core>(std::move(s), std::make_unique<NullWriter>());
    // The sink captures `this`, so a fixture has to stay where it was built. The comparison adds 0
    // or 1, so other kinds of event leave the count alone.
    core->events().add_event_sink([this](const CoreEvent& e) { published += e.kind == kStateChanged; });
  }
  // Evaluates once and returns the badges as JSON text. An app without an entry is simply missing
  // from the text, so "no badge" reads as "{}".
  std::string run() {
    badges.evaluate(*core);
    return core->store().read([](const CoreState& s) {
      json::Value v = json::Value::object();
      for (const auto& [k, b] : s.app_badges) v.append_member(k, b);
      return json::to_string(v);
    });
  }
};

// `badge` is pasted in as raw JSON and `extra` follows it directly, so `extra` has to begin with
// its own comma. The app "plain" declares no badge: it must not appear in the results, and it
// makes two installed apps.
CoreState with_badge(const std::string& badge, const std::string& extra = "") {
  CoreState s;
  s.shared.apps = {test_app("a", 1), test_app("plain", 1)};
  s.shared.app_versions = {test_app_version("a", 1, R"("badge":)" + badge + extra), test_app_version("plain", 1)};
  return s;
}

// A result counts by its value, not its spelling: 2.0 gives 2, and -0.0 is a zero, which drops the
// badge without a report. The upper bound is the largest 32-bit unsigned number, 4294967295; one
// more is reported. Text such as "3" is not converted.
TEST(AppBadges, ResultsThatCount) {
  struct Case {
    const char* badge;
    const char* badges;  // the snapshot's "app_badges"
    bool reported;
  } cases[] = {
      {"3", R"({"a":3})", false},
      {"0", "{}", false},
      {R"({"expr":"2.0"})", R"({"a":2})", false},
      {R"({"expr":"-0.0"})", "{}", false},
      {R"({"expr":"4294967295"})", R"({"a":4294967295})", false},
      {R"({"expr":"4294967296"})", "{}", true},
      {R"({"expr":"2.5"})", "{}", true},
      {R"({"expr":"-1"})", "{}", true},
      {R"j({"expr":"\"3\""})j", "{}", true},
      {R"({"expr":"null"})", "{}", true},
      {R"j({"expr":"$unknown_function()"})j", "{}", true},
      // State, sources and storage are empty for a badge.
      {R"j({"expr":"$count($keys($state)) + $count($keys($storage)) + 1"})j", R"({"a":1})", false},
  };
  for (const auto& c : cases) {
    // A new fixture for each case: they all use version 1 of app "a", and a failure is reported
    // once per app version, so a shared evaluator would keep silent after the first one.
    Fixture f(with_badge(c.badge));
    EXPECT_EQ(f.run(), c.badges) << c.badge;
    const std::string err = f.err.str();
    EXPECT_EQ(!err.empty(), c.reported) << c.badge << ": " << err;
    if (c.reported) {
      // Position 0 makes this a prefix check; what follows "result=" differs from case to case and
      // is left open.
      EXPECT_EQ(err.rfind("앱 배지 식의 결과가 0 이상의 정수가 아닙니다: app=a, version=1, result=", 0), 0u) << err;
    }
  }
}

TEST(AppBadges, AFailureIsReportedOncePerAppVersion) {
  CoreState s = with_badge(R"({"expr":"-1"})");
  Fixture f(s);
  f.run();
  f.run();
  // Counts over everything written since the fixture was built, so the expected numbers add up: 1
  // after two runs of version 1, 2 once version 2 has failed too.
  auto lines = [&] {
    const std::string err = f.err.str();
    return std::count(err.begin(), err.end(), '\n');
  };
  EXPECT_EQ(lines(), 1);
  // A new version that fails again is reported again.
  (void)f.core->store().commit<int>(CommitMode::Untracked, [](CoreState& st) -> Result<int, CoreError> {
    // The app's current version and the record of that version change in one commit, so no
    // evaluation can see an app pointing at a version that is not stored.
    st.shared.apps[0].current_version = 2;
    st.shared.app_versions.push_back(test_app_version("a", 2, R"("badge":{"expr":"-2"})"));
    return 0;
  });
  f.run();
  EXPECT_EQ(lines(), 2);
}

TEST(AppBadges, InstalledAppsOnlyForAppsDeclaringTheStore) {
  // The 7 tells an unbound $apps from an empty list, which would give 0 and so no badge at all.
  // With the store permission the count is 2, for "a" and "plain".
  const std::string expr = R"j({"expr":"$exists($apps) ? $count($apps) : 7"})j";
  Fixture with_store(with_badge(expr, R"(,"permissions":[{"module":"store","id":"s","label":"S"}])"));
  EXPECT_EQ(with_store.run(), R"({"a":2})");
  Fixture without(with_badge(expr));
  EXPECT_EQ(without.run(), R"({"a":7})");
}

TEST(AppBadges, ABadgeCountsStoreUpdatesFromTheNewestReleasesKnown) {
  CoreState s = with_badge(R"j({"expr":"$count($apps[latest.release > origin.release])"})j",
                           R"(,"permissions":[{"module":"store","id":"s","label":"S"}])");
  // Both apps come from release 2 of the store. Once the hook answers, calc has 3 > 2 and counts,
  // notes has 2 > 2 and does not, and "a" and "plain" have no origin to compare, so the badge is
  // 1.
  for (const char* id : {"calc", "notes"}) {
    registry::App app = test_app(id, 1);
    app.origin = decl::StoreOrigin{"https://store.example", id, 2, "d"};
    app.installed_version = 1;
    s.shared.apps.push_back(app);
  }
  Fixture f(s);
  EXPECT_EQ(f.run(), "{}");  // nothing known of the store yet
  // The state is not committed to between the two runs; only the hook's answer is new. The badge
  // must still move from none to 1, so unchanged state alone is no reason to skip an evaluation.
  f.core->update_device_event_hooks([](DeviceEventHooks& hooks) {
    hooks.store_latest = [](const decl::StoreOrigin& origin) -> std::optional<decl::StoreLatest> {
      if (origin.store_app_id == "calc") return decl::StoreLatest{3, true};
      return decl::StoreLatest{2, true};  // notes: the installed release
    };
  });
  EXPECT_EQ(f.run(), R"({"a":1})");
}

TEST(AppBadges, UnchangedBadgesPublishNothingAndRemovedBadgesGo) {
  Fixture f(with_badge("4"));
  EXPECT_EQ(f.run(), R"({"a":4})");
  EXPECT_EQ(f.published, 1);
  f.run();
  EXPECT_EQ(f.published, 1);
  (void)f.core->store().commit<int>(CommitMode::Untracked, [](CoreState& st) -> Result<int, CoreError> {
    st.shared.apps[0].current_version = 2;
    st.shared.app_versions.push_back(test_app_version("a", 2));
    return 0;
  });
  // Version 2 declares no badge, so the old 4 has to be removed and not merely left unrefreshed.
  // The commit and this run together raise the count by one.
  EXPECT_EQ(f.run(), "{}");
  EXPECT_EQ(f.published, 2);
}

TEST(AppBadges, InstalledAppValues) {
  SharedState s;
  // "explorer" is recognised as built in by its id, and it gets a value although no version record
  // is stored for it.
  s.apps = {test_app("explorer", 3), test_app("mine", 2)};
  s.apps[1].origin = decl::StoreOrigin{};
  s.apps[1].installed_version = 1;
  s.app_versions = {test_app_version("mine", 2)};
  auto values = installed_app_values(s);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(values[0].builtin);
  EXPECT_FALSE(values[0].modified);  // no origin: never modified
  EXPECT_FALSE(values[1].builtin);
  EXPECT_TRUE(values[1].modified);   // installed 1, now 2
  EXPECT_EQ(values[1].version, 2u);
  EXPECT_FALSE(values[1].icon);
}

TEST(AppBadges, NewestReleaseOfEachInstalledApp) {
  // The lookup stands for the remembered releases: it knows one store app only.
  StoreLatestLookup lookup = [](const decl::StoreOrigin& origin) -> std::optional<decl::StoreLatest> {
    if (origin.store_url == "https://store.example" && origin.store_app_id == "calc-7") return decl::StoreLatest{4, false};
    return std::nullopt;
  };
  SharedState s;
  s.apps = {test_app("calc", 2), test_app("other", 1), test_app("mine", 1)};
  // The store knows the app as "calc-7" while its local id is "calc", so the lookup only succeeds
  // when it is given the origin and not the installed app's id.
  s.apps[0].origin = decl::StoreOrigin{"https://store.example", "calc-7", 2, "d"};
  s.apps[0].installed_version = 2;
  // This app has an origin but no installed version, which counts as modified. "mine" is the
  // reverse: 5 against a current 1 differs, but without an origin it is not modified.
  s.apps[1].origin = decl::StoreOrigin{"https://store.example", "other", 1, "d"};
  s.apps[2].installed_version = 5;  // no origin: never modified, no latest
  s.app_versions = {test_app_version("calc", 2, R"("icon":{"asset":"icon","version":1})"), test_app_version("calc", 1),
                    test_app_version("mine", 1)};
  const auto values = installed_app_values(s, lookup);
  ASSERT_EQ(values.size(), 3u);
  struct Want {
    std::optional<decl::StoreLatest> latest;
    bool modified;
    bool icon;
  } want[] = {
      {decl::StoreLatest{4, false}, false, true},  // installed as it stands; its icon is the current version's
      {std::nullopt, true, false},                 // no remembered release; never installed as it is now
      {std::nullopt, false, false},
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].latest, want[i].latest) << values[i].id;
    EXPECT_EQ(values[i].modified, want[i].modified) << values[i].id;
    EXPECT_EQ(values[i].icon.has_value(), want[i].icon) << values[i].id;
  }
  // The 2 is the app's current version; the icon asset's own version in the definition is 1.
  EXPECT_EQ(values[0].icon, (def::AppIconMediaRef{"calc", 2}));
  // Without a lookup nothing is known of any store.
  EXPECT_FALSE(installed_app_values(s)[0].latest.has_value());
}

}  // namespace
}  // namespace qv::core
