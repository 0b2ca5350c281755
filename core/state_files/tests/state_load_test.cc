// Loading the local state files: one unreadable app version is skipped alone and what used it moves to
// a version that is still there; files that exist but cannot be read stop the load instead of being
// replaced; broken theme files are set aside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "core/apps/builtin_apps.h"
#include "core/state_files/state_files.h"
#include "core/state_files/state_load.h"
#include "core/tests/test_apps.h"
#include "core/desktop/theme.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;
using testing::test_app;
using testing::test_app_version;

using test_support::TempDir;

void write_text(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

AppWindow window_on(std::string id, std::string app_id, std::uint32_t version) {
  AppWindow w;
  w.id = std::move(id);
  w.desktop_id = "d1";
  w.app_id = std::move(app_id);
  w.app_version = version;
  w.updated_at = "2025-05-05T00:00:00Z";
  return w;
}

// A shared state with app "a" at versions 1, 2 and 3 (current 2), one window on each version, and a
// shared desktop; `break_element` replaces the given members of app_versions[index] in the file.
std::string state_file_with(std::size_t index, std::string_view element) {
  SharedState s;
  s.apps = {test_app("a", 2)};
  s.app_versions = {test_app_version("a", 1, R"("state":{"n":0})"), test_app_version("a", 2, R"("state":{"n":0})"),
                    test_app_version("a", 3, R"("state":{"n":0,"m":"x"})")};
  s.app_versions[2].created_at = "2026-03-03T00:00:00Z";
  s.workspaces.push_back({"w1", "W", "t", "t"});
  Desktop d;
  d.id = "d1";
  d.workspace_id = "w1";
  d.sharing = {"x1"};
  s.desktops.push_back(d);
  s.windows = {window_on("x1", "a", 1), window_on("x2", "a", 2), window_on("x3", "a", 3)};
  auto value = json::parse(shared_state_file_text(s));
  EXPECT_TRUE(value);
  auto broken = json::parse(element);
  EXPECT_TRUE(broken) << element;
  (*value)["app_versions"].items()[index] = std::move(*broken);
  return json::to_string(*value);
}

TEST(StateLoad, AnUnreadableAppVersionIsSkippedAloneAndItsUsersMove) {
  struct Case {
    const char* name;
    std::string element;
    const char* reported_app;    // in the reported line
    const char* reported_version;
    bool repaired;               // the window and the app record of version 2 move to version 3
    const char* cause = nullptr;  // the reader's text, as it ends the line
  };
  const Case cases[] = {
      {"broken definition", R"({"app_id":"a","version":2,"definition":5,"created_at":"t"})", "a", "2", true,
       "invalid type: integer `5`, expected struct AppDefinition"},
      {"a nested member missing",
       R"({"app_id":"a","version":2,"created_at":"t","definition":{"id":"a","name":"A","requires":{"blocks":1},)"
       R"("window_size":{"width":300},"ui":{"type":"text","value":"x"}}})",
       "a", "2", true, "missing field `height`"},
      {"no app id", R"({"version":2,"definition":5})", "알 수 없음", "2", false},
      {"app id not a text", R"({"app_id":7,"version":2})", "알 수 없음", "2", false},
      {"no version", R"({"app_id":"a","definition":5})", "a", "0", false},
      {"version zero", R"({"app_id":"a","version":0})", "a", "0", false},
      {"negative version", R"({"app_id":"a","version":-2})", "a", "0", false},
      {"fractional version", R"({"app_id":"a","version":2.5})", "a", "0", false},
      {"version too large", R"({"app_id":"a","version":4294967296})", "a", "0", false},
      {"not an object", R"("a")", "알 수 없음", "0", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir.path / "state.json", state_file_with(1, c.element));
    std::vector<std::string> lines;
    auto loaded = load_shared_state(dir.path, [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_FALSE(loaded->broken) << c.name;
    EXPECT_TRUE(fs::exists(dir.path / "state.json")) << c.name;
    const SharedState& s = loaded->value;
    ASSERT_EQ(s.app_versions.size(), 2u) << c.name;
    EXPECT_EQ(s.app_versions[0].version, 1u);
    EXPECT_EQ(s.app_versions[1].version, 3u);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    const std::string expected_head = "DESK_LOCAL_STATE_APP_VERSION_SKIPPED: 상태 파일 " + (dir.path / "state.json").string() +
                                      "에서 앱 " + c.reported_app + " 판 " + c.reported_version + " 정의를 읽지 못했습니다.";
    EXPECT_EQ(lines[0].rfind(expected_head, 0), 0u) << c.name << ": " << lines[0];
    EXPECT_NE(lines[0].find("원인: "), std::string::npos) << c.name;
    if (c.cause) EXPECT_TRUE(lines[0].ends_with(std::string("원인: ") + c.cause)) << c.name << ": " << lines[0];

    const AppWindow& on_two = s.windows[1];
    EXPECT_EQ(on_two.app_version, c.repaired ? 3u : 2u) << c.name;
    EXPECT_EQ(on_two.updated_at, c.repaired ? "2026-03-03T00:00:00Z" : "2025-05-05T00:00:00Z") << c.name;
    EXPECT_EQ(s.apps[0].current_version, c.repaired ? 3u : 2u) << c.name;
    EXPECT_EQ(s.apps[0].name, c.repaired ? "A" : "App a") << c.name;
    // The windows of the readable versions stay where they were.
    EXPECT_EQ(s.windows[0].app_version, 1u);
    EXPECT_EQ(s.windows[2].app_version, 3u);
    // A loaded state never carries a sharing.
    EXPECT_TRUE(s.desktops[0].sharing.empty()) << c.name;
  }
}

TEST(StateLoad, RepairChoosesTheBuiltInVersionOrTheHighestRemaining) {
  const auto builtin = builtin_app_list().front();
  const std::string bid = builtin.first.id;
  SharedState s;
  s.apps = {test_app("a", 5), test_app("a", 5, "second record"), builtin.first};
  s.app_versions = {test_app_version("a", 7), test_app_version("a", 9), test_app_version("a", 9),
                    test_app_version("a", 8)};
  s.app_versions[1].created_at = "first nine";
  s.app_versions[2].created_at = "second nine";
  s.windows = {window_on("x1", "a", 5), window_on("x2", bid, 999), window_on("x3", "a", 6), window_on("x4", "b", 5)};
  repair_skipped_app_versions(s, {{"a", 5}, {bid, 999}, {"b", 5}});
  // The later of two equal highest versions; the first app record of the id follows, the second not.
  EXPECT_EQ(s.windows[0].app_version, 9u);
  EXPECT_EQ(s.windows[0].updated_at, "second nine");
  EXPECT_EQ(s.apps[0].current_version, 9u);
  EXPECT_EQ(s.apps[0].updated_at, "second nine");
  EXPECT_EQ(s.apps[1].current_version, 5u);
  // A built-in app moves to the version it carries; its app record is left to the built-in import.
  EXPECT_EQ(s.windows[1].app_version, builtin.second.version);
  EXPECT_EQ(s.apps[2], builtin.first);
  // Other versions, and apps with nothing to move to, stay.
  EXPECT_EQ(s.windows[2].app_version, 6u);
  EXPECT_EQ(s.windows[3].app_version, 5u);
}

TEST(StateLoad, RepeatedTopLevelMembersOfTheStateFileTakeTheLast) {
  TempDir dir;
  write_text(dir.path / "state.json",
             R"({"format":1,"apps":[],"app_versions":[],"workspaces":[],"desktops":[],"windows":[],)"
             R"("workspaces":[{"id":"w2","name":"Later","created_at":"t","updated_at":"t"}]})");
  auto loaded = load_shared_state(dir.path, [](const std::string&) {});
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->broken);
  ASSERT_EQ(loaded->value.workspaces.size(), 1u);
  EXPECT_EQ(loaded->value.workspaces[0].name, "Later");
}

TEST(StateLoad, WholeFileProblemsStillSetTheFileAside) {
  const char* cases[] = {
      R"([1,2])",
      R"({"format":1,"apps":[],"workspaces":[],"desktops":[],"windows":[]})",
      R"({"format":1,"apps":[],"app_versions":{},"workspaces":[],"desktops":[],"windows":[]})",
      R"({"format":2,"apps":[],"app_versions":[],"workspaces":[],"desktops":[],"windows":[]})",
      R"({"format":1,"apps":[],"app_versions":[],"workspaces":[],"desktops":[{"id":"d"}],"windows":[]})",
  };
  for (const char* content : cases) {
    TempDir dir;
    write_text(dir.path / "state.json", content);
    auto loaded = load_shared_state(dir.path, [](const std::string&) {});
    ASSERT_TRUE(loaded) << content;
    ASSERT_TRUE(loaded->broken) << content;
    EXPECT_FALSE(fs::exists(dir.path / "state.json")) << content;
    EXPECT_TRUE(fs::exists(loaded->broken->moved_to)) << content;
    EXPECT_TRUE(loaded->value.workspaces.empty());
  }
}

// `format` is read where it stands and the state's members only once it was found, so the reason a
// file is set aside for is its first fault in that order, not the first bad member of the state.
TEST(StateLoad, TheReasonAFileIsSetAsideForPutsFormatFirst) {
  struct Case {
    const char* content;
    const char* reason;  // the start of the reader's text
  } cases[] = {
      {R"({"apps":5,"app_versions":[],"workspaces":[],"desktops":[],"windows":[]})", "missing field `format`"},
      {R"({"apps":[],"app_versions":[],"workspaces":7,"desktops":[],"windows":[]})", "missing field `format`"},
      {R"({"apps":5,"app_versions":[],"format":"1","workspaces":[],"desktops":[],"windows":[]})",
       "format: invalid type: string \"1\", expected u32"},
      {R"({"format":1,"apps":5,"app_versions":[],"workspaces":[],"desktops":[],"windows":[]})",
       "apps: invalid type: integer `5`"},
      {R"({"format":1,"apps":[],"app_versions":[],"desktops":[],"windows":[]})", "missing field `workspaces`"},
      {R"({"format":2,"apps":[],"app_versions":[],"workspaces":[],"desktops":[],"windows":[]})",
       "unsupported format 2, expected 1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_text(dir.path / "state.json", c.content);
    auto loaded = load_shared_state(dir.path, [](const std::string&) {});
    ASSERT_TRUE(loaded) << c.content;
    ASSERT_TRUE(loaded->broken) << c.content;
    EXPECT_EQ(loaded->broken->reason.substr(0, std::string(c.reason).size()), c.reason) << loaded->broken->reason;
    EXPECT_TRUE(fs::exists(loaded->broken->moved_to)) << c.content;
  }
}

TEST(StateLoad, AFileThatCannotBeReadStopsTheLoadAndStaysInPlace) {
  // A folder in the file's place: it exists, but reading it fails.
  TempDir dir;
  for (const char* name : {"state.json", "device.json", "theme.json", "logins.json"}) fs::create_directory(dir.path / name);
  auto shared = load_shared_state(dir.path);
  auto device = load_device_state(dir.path);
  auto theme = load_theme(dir.path);
  ASSERT_FALSE(shared);
  ASSERT_FALSE(device);
  ASSERT_FALSE(theme);
  for (const CoreError* e : {&shared.error(), &device.error(), &theme.error()}) {
    EXPECT_EQ(e->id, std::optional<std::string>("DESK_LOCAL_STATE_READ_FAILED"));
    EXPECT_EQ(e->code, ErrorCode::Io);
    EXPECT_NE(e->message.find("파일: " + dir.path.string() + "/"), std::string::npos) << e->message;
    EXPECT_EQ(e->details.size(), 1u);
  }
  EXPECT_TRUE(fs::is_directory(dir.path / "state.json"));
  EXPECT_TRUE(fs::is_directory(dir.path / "device.json"));
}

TEST(StateLoad, ThemeFile) {
  struct Case {
    const char* content;  // nullptr: no file
    core_request::ShellTheme theme;
    bool set_aside;
  };
  const Case cases[] = {
      {nullptr, core_request::ShellTheme::System, false},
      {R"("dark")", core_request::ShellTheme::Dark, false},
      {" \"light\"\n", core_request::ShellTheme::Light, false},
      {R"("blue")", core_request::ShellTheme::System, true},
      {"2", core_request::ShellTheme::System, true},
      {"", core_request::ShellTheme::System, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.content) write_text(dir.path / "theme.json", c.content);
    auto loaded = load_theme(dir.path);
    ASSERT_TRUE(loaded) << (c.content ? c.content : "none");
    EXPECT_EQ(loaded->value, c.theme) << (c.content ? c.content : "none");
    EXPECT_EQ(loaded->broken.has_value(), c.set_aside) << (c.content ? c.content : "none");
    if (c.set_aside) {
      EXPECT_FALSE(fs::exists(dir.path / "theme.json"));
      EXPECT_EQ(loaded->broken->moved_to.filename().string().rfind("theme.json.broken-", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace qv::core
