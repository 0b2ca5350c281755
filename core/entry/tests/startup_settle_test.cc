// Start-up settling its folder, link and state files: the data folder's errors, the link chosen and the
// link status it gives, the first workspace, and files that are broken or cannot be read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/state/testing/link_statuses.h"
#include "core/state_files/link_file.h"
#include "core/entry/startup.h"
#include "core/state_files/state_files.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

std::string text_at(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? std::string(m->as_string()) : std::string("<none>");
}

// Each row starts a core in a fresh folder, with or without a link file written beforehand, and
// then compares three views of the link: the status in the state, the link the core uses, and the
// file on disk.
TEST(StartupSettle, LinkAndItsStatus) {
  const LocalServerInfo local{"http://127.0.0.1:1", "local-device", "local-token"};
  const LinkFile remote{false, LinkMode::Remote, 1, "http://127.0.0.1:2", "remote-device", "Desk", "remote-token"};
  LinkFile revoked = remote;
  // Differs from the remote link in this flag alone, so its row shows what revoking changes: the
  // link stays in use, but the status is "revoked" and no events thread starts.
  revoked.revoked = true;
  LinkFile embedded_old{false, LinkMode::Embedded, 1, "http://127.0.0.1:3", "old-device", "Old", "old-token"};
  struct Case {
    const char* name;
    std::optional<LinkFile> file;
    bool local_server;
    const char* status;      // "state" of the link status
    const char* server_url;  // of the link in use afterwards, "" for none
    bool events_thread;      // the registry-events thread was started
  };
  // The rows follow the rule in core_start: the local server's link is taken only when there is a
  // local server and the file is absent or embedded. So the old embedded link on port 3 gives way
  // to port 1 with a local server and stays on port 3 without one, while a remote link keeps port
  // 2 either way.
  const Case cases[] = {
      {"nothing", std::nullopt, false, "unlinked", "", false},
      {"local server only", std::nullopt, true, "offline", "http://127.0.0.1:1", true},
      {"remote stays", remote, true, "offline", "http://127.0.0.1:2", true},
      {"remote without local server", remote, false, "offline", "http://127.0.0.1:2", true},
      {"revoked remote", revoked, true, "revoked", "http://127.0.0.1:2", false},
      {"old embedded replaced", embedded_old, true, "offline", "http://127.0.0.1:1", true},
      {"old embedded kept without local server", embedded_old, false, "offline", "http://127.0.0.1:3", true},
  };
  for (const auto& c : cases) {
    // Declared before the core, so the folder is removed only after the core that writes into it
    // has been destroyed.
    TempDir dir;
    if (c.file) ASSERT_TRUE(save_link_json(dir.path, *c.file)) << c.name;
    CoreStartConfig config{dir.path, {}, "This PC", std::nullopt, std::nullopt};
    if (c.local_server) config.local_server = local;
    auto core = core_start(config, nullptr, [](const std::string&) {});
    ASSERT_TRUE(core) << c.name << ": " << core.error().message;
    // Copies the whole state out, so the checks below work on one moment of it and go on without
    // the store.
    const CoreState s = (*core)->store().read([](const CoreState& x) { return x; });
    EXPECT_EQ(text_at(qv::core::testing::link_value(s.link), "state"), c.status) << c.name;
    EXPECT_EQ(s.embedded_available, c.local_server) << c.name;
    auto in_use = (*core)->current_link();
    EXPECT_EQ(in_use ? in_use->server_url : std::string(), c.server_url) << c.name;
    if (std::string_view(c.status) == "offline") {
      EXPECT_EQ(text_at(qv::core::testing::link_value(s.link), "server_url"), c.server_url) << c.name;
      const json::Value link = qv::core::testing::link_value(s.link);
      const json::Value* reason = link.find("reason");  // always written, null until a failure
      ASSERT_NE(reason, nullptr) << c.name;
      EXPECT_TRUE(reason->is_null()) << c.name;
    }
    EXPECT_EQ(s.registry_connecting, c.events_thread) << c.name;
    // What is in use is what the file holds.
    auto on_disk = load_link_json(dir.path);
    // The result wraps an optional: this checks that the file could be read, the next line whether
    // it holds a link.
    ASSERT_TRUE(on_disk) << c.name;
    EXPECT_EQ(on_disk->has_value(), in_use.has_value()) << c.name;
    // A link present on one side only has already been reported above; the guard keeps that case
    // from dereferencing an empty optional.
    if (*on_disk && in_use) {
      EXPECT_EQ((*on_disk)->server_url, in_use->server_url) << c.name;
      EXPECT_EQ((*on_disk)->token, in_use->token) << c.name;
    }
    // Here the link is built from the start configuration alone: the name comes from the config,
    // the device id from the local server.
    if (std::string_view(c.name) == "local server only") {
      EXPECT_EQ(in_use->mode, LinkMode::Embedded);
      EXPECT_EQ(in_use->device_name, "This PC");
      EXPECT_EQ(in_use->device_id, "local-device");
    }
    (*core)->shut_down();
  }
}

TEST(StartupSettle, FirstWorkspaceAndFolders) {
  TempDir dir;
  const fs::path nested = dir.path / "a" / "b" / "data";
  // The inner folder makes local-agent non-empty, so the start has to remove it recursively.
  fs::create_directories(dir.path / "c" / "local-agent" / "old");
  auto core = core_start(CoreStartConfig{nested, {}, "PC", std::nullopt, std::nullopt}, nullptr, [](const std::string&) {});
  ASSERT_TRUE(core) << core.error().message;
  const CoreState s = (*core)->store().read([](const CoreState& x) { return x; });
  (*core)->shut_down();
  ASSERT_EQ(s.shared.workspaces.size(), 1u);
  ASSERT_EQ(s.shared.desktops.size(), 1u);
  EXPECT_EQ(s.shared.workspaces[0].name, "작업 1");
  EXPECT_EQ(s.shared.desktops[0].name, "데스크톱 1");
  EXPECT_EQ(s.shared.desktops[0].position, 0u);
  // The ids are made during the start, so the test checks that they refer to each other rather
  // than expecting fixed values.
  EXPECT_EQ(s.device.active_workspace_id, s.shared.workspaces[0].id);
  EXPECT_EQ(s.device.active_desktop_ids.at(s.shared.workspaces[0].id), s.shared.desktops[0].id);
  // core_start writes the state out before it returns, so both files must exist although no
  // command was run.
  EXPECT_TRUE(fs::exists(nested / "state.json"));
  EXPECT_TRUE(fs::exists(nested / "device.json"));

  // The leftover folder of an earlier version goes.
  auto again = core_start(CoreStartConfig{dir.path / "c", {}, "PC", std::nullopt, std::nullopt}, nullptr,
                          [](const std::string&) {});
  ASSERT_TRUE(again);
  (*again)->shut_down();
  EXPECT_FALSE(fs::exists(dir.path / "c" / "local-agent"));

  // A file in the way of the data folder: nothing else is touched.
  std::ofstream(dir.path / "file") << "x";
  // The parent is a regular file, which is a different error from a missing path, so the start
  // answers with the general failure and not with its "not found" variant.
  auto blocked = core_start(CoreStartConfig{dir.path / "file" / "data", {}, "PC", std::nullopt, std::nullopt}, nullptr,
                            [](const std::string&) {});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().id, std::optional<std::string>("DESK_DATA_DIRECTORY_CREATE_FAILED"));
  EXPECT_EQ(blocked.error().details.size(), 1u);
}

// Separates two outcomes: a file whose content is bad is renamed, reported and replaced by
// defaults, while one that cannot be read at all ends the start with an error.
TEST(StartupSettle, BrokenFilesAreReportedAndUnreadableOnesStopTheStart) {
  struct Case {
    const char* file;
    bool folder;  // a folder in the file's place: it cannot be read
    // Null in the folder rows, where it is never streamed.
    const char* content;
    const char* error;  // the start's error, or "" when it starts
  };
  // The theme.json and sync.json rows hold well-formed JSON, so "broken" also covers text that
  // parses but is not what the file should contain.
  const Case cases[] = {
      {"state.json", false, "{", ""},
      {"device.json", false, "", ""},
      {"theme.json", false, "\"blue\"", ""},
      {"logins.json", false, "[", ""},
      {"sync.json", false, "[1,null]", ""},
      {"state.json", true, nullptr, "DESK_LOCAL_STATE_READ_FAILED"},
      {"device.json", true, nullptr, "DESK_LOCAL_STATE_READ_FAILED"},
      {"theme.json", true, nullptr, "DESK_LOCAL_STATE_READ_FAILED"},
      {"logins.json", true, nullptr, "DESK_LOCAL_STATE_READ_FAILED"},
      {"sync.json", true, nullptr, "SERVER_LAYOUT_SYNC_STATE_READ_FAILED"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A folder makes the read itself fail; simply leaving the file out would be an ordinary first
    // start.
    if (c.folder) fs::create_directory(dir.path / c.file);
    else std::ofstream(dir.path / c.file) << c.content;
    std::vector<std::string> lines;
    auto core = core_start(CoreStartConfig{dir.path, {}, "PC", std::nullopt, std::nullopt}, nullptr,
                           [&](const std::string& line) { lines.push_back(line); });
    const std::string what = std::string(c.file) + (c.folder ? " (folder)" : "");
    if (*c.error) {
      ASSERT_FALSE(core) << what;
      EXPECT_EQ(core.error().id, std::optional<std::string>(c.error)) << what;
      // The folder is still in its place: what cannot be read is not set aside.
      EXPECT_TRUE(fs::is_directory(dir.path / c.file)) << what;
      // Nothing was written back over the state the files hold.
      if (std::string_view(c.file) != "state.json") EXPECT_FALSE(fs::exists(dir.path / "state.json")) << what;
      continue;
    }
    ASSERT_TRUE(core) << what << ": " << core.error().message;
    (*core)->shut_down();
    // Exactly one line: the other state files are absent here, and absence is not reported.
    ASSERT_EQ(lines.size(), 1u) << what;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(lines[0].rfind(std::string(c.file) + " could not be read (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("set aside as " + std::string(c.file) + ".broken-"), std::string::npos) << lines[0];
    // Searches the folder by prefix because the rest of the name after ".broken-" is not fixed; it
    // proves that the old content was really kept, not just reported.
    bool kept = false;
    for (const auto& e : fs::directory_iterator(dir.path))
      if (e.path().filename().string().rfind(std::string(c.file) + ".broken-", 0) == 0) kept = true;
    EXPECT_TRUE(kept) << what;
  }
}

}  // namespace
}  // namespace qv::core
