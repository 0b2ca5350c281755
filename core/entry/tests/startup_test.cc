// Start-up over a real data folder: the stored logins, the built-in apps and those that used to be
// built in, the changes that clean-up records for the layout sync, and the initial apps of a first start.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "contract/declarations/builtin_catalogue.h"
#include "core/apps/builtin_apps.h"
#include "core/state_files/link_file.h"
#include "core/state_files/login_file.h"
#include "core/entry/startup.h"
#include "core/state_files/state_file.h"
#include "core/state_files/token_protect.h"
#include "core/tests/test_apps.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LoginsFile, ReadAndWritten) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;  // the text written back, or the reader's failure
  } cases[] = {
      {"only the issuer", R"({"c":{"issuer":"https://id.example"}})",
       "{\n  \"c\": {\n    \"issuer\": \"https://id.example\",\n    \"client_id\": null,\n    \"redirect_port\": null,\n"
       "    \"access_token\": null,\n    \"refresh_token\": null,\n    \"expires_at\": null\n  }\n}"},
      {"array form with scopes, names ascending", R"({"z":["i",null,8080,"read write"],"a":["j"]})",
       "{\n  \"a\": {\n    \"issuer\": \"j\",\n    \"client_id\": null,\n    \"redirect_port\": null,\n    \"access_token\": null,\n"
       "    \"refresh_token\": null,\n    \"expires_at\": null\n  },\n  \"z\": {\n    \"issuer\": \"i\",\n    \"client_id\": null,\n"
       "    \"redirect_port\": 8080,\n    \"scopes\": \"read write\",\n    \"access_token\": null,\n    \"refresh_token\": null,\n"
       "    \"expires_at\": null\n  }\n}"},
      {"a negative expiry and the largest port", R"({"c":{"issuer":"i","client_id":"x","redirect_port":65535,"expires_at":-5}})",
       "{\n  \"c\": {\n    \"issuer\": \"i\",\n    \"client_id\": \"x\",\n    \"redirect_port\": 65535,\n"
       "    \"access_token\": null,\n    \"refresh_token\": null,\n    \"expires_at\": -5\n  }\n}"},
      {"an expiry past the signed range stays the latest time", R"({"c":{"issuer":"i","expires_at":18446744073709551615}})",
       "{\n  \"c\": {\n    \"issuer\": \"i\",\n    \"client_id\": null,\n    \"redirect_port\": null,\n"
       "    \"access_token\": null,\n    \"refresh_token\": null,\n    \"expires_at\": 9223372036854775807\n  }\n}"},
      {"an expiry just past the signed range", R"({"c":{"issuer":"i","expires_at":9223372036854775808}})",
       "{\n  \"c\": {\n    \"issuer\": \"i\",\n    \"client_id\": null,\n    \"redirect_port\": null,\n"
       "    \"access_token\": null,\n    \"refresh_token\": null,\n    \"expires_at\": 9223372036854775807\n  }\n}"},
      {"a repeated member with a large expiry", R"({"c":{"issuer":"i","issuer":"j","expires_at":18446744073709551615}})", "error"},
      {"an expiry past every integer", R"({"c":{"issuer":"i","expires_at":18446744073709551616}})", "error"},
      {"empty", "{}", "{}"},
      {"a port out of range", R"({"c":{"issuer":"i","redirect_port":65536}})", "error"},
      {"an expiry with a fraction", R"({"c":{"issuer":"i","expires_at":1.5}})", "error"},
      {"an entry without issuer", R"({"c":{"client_id":"x"}})", "error"},
      {"not a map", "[]", "error"},
  };
  for (const Case& c : cases) {
    auto r = logins_from_file_text(c.text);
    EXPECT_EQ(r ? logins_file_text(*r) : std::string("error"), c.expected) << c.name;
    if (!r) continue;
    auto again = logins_from_file_text(logins_file_text(*r));  // nulls read back as none
    ASSERT_TRUE(again) << c.name;
    EXPECT_EQ(*again, *r) << c.name;
  }
  auto last = logins_from_file_text(R"({"c":{"issuer":"first"},"c":{"issuer":"second"}})");
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ(last->at("c").issuer, "second");
}

TEST(LoginsFile, TheFileIsProtectedAtRestAsAWhole) {
  TempDir dir;
  Logins logins{{"mail", LoginEntry{"https://id.example", "client", 8123, "mail.read", "access-secret", "refresh-secret", 1700000000}}};
  ASSERT_TRUE(save_logins(dir.path, logins));
  const std::string text = read_text(dir.path / "logins.json");
  // Nothing of the content shows: no token, no connection name, no issuer, no JSON.
  for (const char* shown : {"secret", "mail", "id.example", "issuer", "{"}) EXPECT_EQ(text.find(shown), std::string::npos) << shown;
  EXPECT_EQ(text.rfind("qvprot1:", 0), 0u);
  auto back = load_logins(dir.path);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->broken);
  EXPECT_EQ(back->value, logins);

  // A file written with each token protected alone still reads; the next write protects it whole.
  const TokenProtector protector = *TokenProtector::for_folder(dir.path);
  std::ofstream(dir.path / "logins.json", std::ios::trunc)
      << R"({"mail":{"issuer":"i","access_token":")" << protector.protect("old-access") << R"(","refresh_token":")"
      << protector.protect("old-refresh") << R"(","expires_at":null}})";
  auto older = load_logins(dir.path);
  ASSERT_TRUE(older && !older->broken);
  EXPECT_EQ(older->value.at("mail").access_token, "old-access");
  EXPECT_EQ(older->value.at("mail").refresh_token, "old-refresh");
  ASSERT_TRUE(save_logins(dir.path, older->value));
  EXPECT_EQ(read_text(dir.path / "logins.json").rfind("qvprot1:", 0), 0u);
  EXPECT_EQ(load_logins(dir.path)->value, older->value);

  // A protected file that does not open with this user's key (another user's, or damaged) is set aside.
  {
    TempDir other;
    ASSERT_TRUE(save_logins(other.path, logins));
    fs::copy_file(other.path / "logins.json", dir.path / "logins.json", fs::copy_options::overwrite_existing);
  }
  auto foreign = load_logins(dir.path);
  ASSERT_TRUE(foreign && foreign->broken);
  EXPECT_TRUE(foreign->value.empty());
  EXPECT_FALSE(fs::exists(dir.path / "logins.json"));

  // Plain tokens written by hand still read; a broken file is set aside and reported.
  std::ofstream(dir.path / "logins.json") << R"({"mail":{"issuer":"i","access_token":"plain"}})";
  EXPECT_EQ(load_logins(dir.path)->value.at("mail").access_token, "plain");
  std::ofstream(dir.path / "logins.json") << R"({"mail":{"issuer":"i","redirect_port":-1}})";
  auto broken = load_logins(dir.path);
  ASSERT_TRUE(broken && broken->broken);
  EXPECT_TRUE(broken->value.empty());
  EXPECT_FALSE(fs::exists(dir.path / "logins.json"));
}

// The ids of the apps that are not built in, in state order.
std::vector<std::string> own_app_ids(const CoreState& s) {
  std::vector<std::string> ids;
  for (const auto& a : s.shared.apps)
    if (!decl::is_builtin_app_id(a.id)) ids.push_back(a.id);
  return ids;
}

void write_state(const fs::path& dir, const SharedState& shared) {
  fs::create_directories(dir);
  ASSERT_TRUE(write_file_atomic(dir / "state.json", shared_state_file_text(shared)));
}

TEST(Startup, FormerBuiltInAppsAndTheirChangesForTheLayoutSync) {
  TempDir tmp;
  SharedState shared;
  shared.workspaces = {{"w1", "One", "t", "t"}};
  Desktop d;
  d.id = "d1";
  d.workspace_id = "w1";
  shared.desktops = {d};
  registry::App store_market = testing::test_app("market", 1);
  store_market.origin = decl::StoreOrigin{"https://store.example", "market", 1, "sha256:00"};
  shared.apps = {testing::test_app("slackbot", 1), testing::test_app("reader", 1), testing::test_app("notes", 1)};
  shared.app_versions = {testing::test_app_version("slackbot", 1), testing::test_app_version("reader", 1),
                         testing::test_app_version("notes", 1)};
  AppWindow w;
  w.id = "bot-window";
  w.desktop_id = "d1";
  w.app_id = "slackbot";
  w.app_version = 1;
  shared.windows = {w};

  // Without a link nothing is recorded for the layout sync.
  fs::path alone = tmp.path / "alone";
  write_state(alone, shared);
  auto started = core_start(CoreStartConfig{alone, {}, "PC", std::nullopt, std::nullopt}, nullptr, [](const std::string&) {});
  ASSERT_TRUE(started) << started.error().message;
  CoreState s = (*started)->store().read([](const CoreState& x) { return x; });
  EXPECT_EQ(own_app_ids(s), std::vector<std::string>{"notes"});
  EXPECT_EQ(std::count_if(s.shared.app_versions.begin(), s.shared.app_versions.end(),
                          [](const registry::AppVersion& v) { return !decl::is_builtin_app_id(v.app_id); }),
            1);
  EXPECT_TRUE(s.shared.windows.empty());
  EXPECT_FALSE(fs::exists(alone / "sync.json"));
  (*started)->shut_down();

  // With a link the removed window is pending for the sync, under the link's device.
  fs::path linked = tmp.path / "linked";
  write_state(linked, shared);
  ASSERT_TRUE(save_link_json(linked, LinkFile{false, LinkMode::Remote, 1, "http://srv", "dev-7", "PC", "tok"}));
  auto again = core_start(CoreStartConfig{linked, {}, "PC", std::nullopt, std::nullopt}, nullptr, [](const std::string&) {});
  ASSERT_TRUE(again) << again.error().message;
  SyncState sync = (*again)->store().read([](const CoreState& x) { return x.sync; });
  EXPECT_TRUE(sync.is_pending(EntityKind::Window, "bot-window"));
  EXPECT_EQ(sync.device_id, "dev-7");
  EXPECT_TRUE(fs::exists(linked / "sync.json"));
  (*again)->shut_down();
}

TEST(Startup, InitialAppsOfAFirstStart) {
  const std::string notes = R"({"id":"notes","name":"노트","requires":{"blocks":4},"ui":{"type":"text","value":"x"}})";
  const std::string builtin = R"({"id":"store","name":"S","requires":{"blocks":4},"ui":{"type":"text","value":"x"}})";
  TempDir tmp;
  auto start = [&](const fs::path& dir, std::vector<std::string> apps) {
    return core_start(CoreStartConfig{dir, std::move(apps), "PC", std::nullopt, std::nullopt}, nullptr,
                      [](const std::string&) {});
  };
  auto apps_of = [](Core& core) { return core.store().read([](const CoreState& s) { return own_app_ids(s); }); };

  fs::path first = tmp.path / "first";
  auto core = start(first, {builtin, notes});
  ASSERT_TRUE(core) << core.error().message;
  EXPECT_EQ(apps_of(**core), std::vector<std::string>{"notes"});
  (*core)->shut_down();

  // The state now holds an app of its own: the initial apps are left alone, even a broken one.
  auto second = start(first, {"{"});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(apps_of(**second), std::vector<std::string>{"notes"});
  (*second)->shut_down();

  auto broken = start(tmp.path / "broken", {notes, "{"});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().id, "APP_DEFINITION_JSON_INVALID");
}

// A write of a state file killed half way (a child process past its file size limit, which the kernel
// ends with SIGXFSZ): the signal it died of.
int write_killed_half_way(const fs::path& file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)write_file_atomic(file, std::string(64 * 1024, ' '));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// The temporary files of writes cut short by a kill are gone after the next start; other files of the
// folder, even names close to theirs, stay.
TEST(Startup, TemporaryFilesOfKilledWritesAreRemoved) {
  TempDir tmp;
  const fs::path dir = tmp.path / "data";
  fs::create_directories(dir);
  for (const char* name : {"state.json", "sync.json", "state.json"})
    ASSERT_EQ(write_killed_half_way(dir / name), SIGXFSZ) << name;
  const char* kept[] = {"notes.tmp-0f0e0d0c-0b0a-4908-8706-050403020100", ".state.json.tmp-mine",
                        ".state.json.tmp-0F0E0D0C-0B0A-4908-8706-050403020100"};
  for (const char* name : kept) std::ofstream(dir / name) << "x";
  auto leftovers = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.find(".tmp-") != std::string::npos) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_EQ(leftovers().size(), 3u + std::size(kept));
  auto core = core_start(CoreStartConfig{dir, {}, "PC", std::nullopt, std::nullopt}, nullptr, [](const std::string&) {});
  ASSERT_TRUE(core) << core.error().message;
  (*core)->shut_down();
  std::vector<std::string> want(std::begin(kept), std::end(kept));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(leftovers(), want);
}

TEST(Startup, TheCoreKeepsThePagesOrigin) {
  TempDir tmp;
  for (const std::optional<std::string> origin : {std::optional<std::string>("http://127.0.0.1:5173"),
                                                   std::optional<std::string>()}) {
    auto core = core_start(CoreStartConfig{tmp.path / "data", {}, "PC", origin, std::nullopt}, nullptr,
                           [](const std::string&) {});
    ASSERT_TRUE(core) << core.error().message;
    EXPECT_EQ((*core)->web_origin(), origin);
    (*core)->shut_down();
  }
}

// Each start brings the built-in apps up to date in the state it read; what one start wrote, the
// next reads back as up to date, so the files stay as they were.
TEST(Startup, BuiltInAppsAreImportedOnceAndStayUpToDate) {
  TempDir tmp;
  auto start = [&] {
    return core_start(CoreStartConfig{tmp.path, {}, "PC", std::nullopt, std::nullopt}, nullptr, [](const std::string&) {});
  };
  auto first = start();
  ASSERT_TRUE(first) << first.error().message;
  const CoreState s = (*first)->store().read([](const CoreState& x) { return x; });
  (*first)->shut_down();
  std::vector<std::string> ids, expected;
  for (const auto& a : s.shared.apps) ids.push_back(a.id);
  for (const auto& row : decl::builtin_apps()) expected.emplace_back(row.id);
  EXPECT_EQ(ids, expected);
  ASSERT_EQ(s.shared.app_versions.size(), expected.size());
  EXPECT_EQ(s.shared.app_versions[1], builtin_app_by_id("agent")->second);
  const std::string written = read_text(tmp.path / "state.json");

  auto second = start();
  ASSERT_TRUE(second) << second.error().message;
  const CoreState again = (*second)->store().read([](const CoreState& x) { return x; });
  (*second)->shut_down();
  EXPECT_EQ(again.shared.apps, s.shared.apps);
  EXPECT_EQ(again.shared.app_versions, s.shared.app_versions);
  EXPECT_EQ(read_text(tmp.path / "state.json"), written);
}

}  // namespace
}  // namespace qv::core
