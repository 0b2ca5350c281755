// The state files: written and read back, broken files moved aside and reported, and no loss of a
// saved state when the saving process is killed in the middle of writes.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/state_files/link_file.h"
#include "core/state_files/login_file.h"
#include "core/state_files/state_file.h"
#include "core/state/state_store.h"
#include "core/state_files/state_files.h"
#include "platform/testing/resource_faults.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

void write_text(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

CoreState sample() {
  CoreState s;
  s.shared.workspaces.push_back({"w1", "Main", "t0", "t1"});
  Desktop d;
  d.id = "d1";
  d.workspace_id = "w1";
  d.name = "One";
  d.last_sent_context["client:a:b"]["win1"].text = "hello";
  s.shared.desktops.push_back(d);
  AppWindow w;
  w.id = "win1";
  w.desktop_id = "d1";
  w.app_id = "a1";
  w.rect = {-5, 6, 300, 200};
  w.state["n"] = json::Value(1.5);
  s.shared.windows.push_back(w);
  s.device.active_workspace_id = "w1";
  s.device.active_desktop_ids["w1"] = "d1";
  return s;
}

TEST(StateFiles, WrittenAndReadBack) {
  TempDir dir;
  FileStateWriter writer(dir.path);
  CoreState s = sample();
  ASSERT_TRUE(writer.write(s, {true, true, false}));
  auto shared = load_shared_state(dir.path);
  auto device = load_device_state(dir.path);
  ASSERT_TRUE(shared && device);
  EXPECT_FALSE(shared->broken);
  EXPECT_FALSE(device->broken);
  EXPECT_TRUE(shared_state_equal(shared->value, s.shared));
  EXPECT_TRUE(device_state_equal(device->value, s.device));
  // Only the two files: no temporary file is left behind, and both are private.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    ++files;
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_EQ(files, 2u);
  // Empty shortcut and wallpaper lists are left out; absent preferences are written as null.
  auto text = read_file_if_exists(dir.path / "state.json");
  ASSERT_TRUE(text && *text);
  EXPECT_EQ((*text)->find("desktop_shortcuts"), std::string::npos);
  EXPECT_NE((*text)->find("\"preferences\": null"), std::string::npos);
  EXPECT_EQ((*text)->rfind("{\n  \"format\": 1,", 0), 0u);
}

// A commit whose "device.json" cannot be replaced (a folder stands in its place) after "state.json"
// was written: the state is put back, and "state.json" is brought back to it by the next flush once
// the way is clear; until then every flush fails.
TEST(StateFiles, ACommitThatFailsHalfwayIsWrittenBackByTheNextFlush) {
  TempDir dir;
  FileStateWriter writer(dir.path);
  ASSERT_TRUE(writer.write(sample(), {true, true, false}));
  fs::remove(dir.path / "device.json");
  fs::create_directories(dir.path / "device.json" / "in-the-way");
  StateStore store(sample(), writer);
  auto moved = store.commit<bool>(CommitMode::Tracked, [](CoreState& s) -> Result<bool, CoreError> {
    s.shared.windows[0].rect.x = 99;
    s.device.active_workspace_id = "w2";
    return true;
  });
  ASSERT_FALSE(moved);
  EXPECT_EQ(load_shared_state(dir.path)->value.windows[0].rect.x, 99) << "written before the failure";
  EXPECT_FALSE(store.flush_pending()) << "the way is still blocked";
  fs::remove_all(dir.path / "device.json");
  ASSERT_TRUE(store.flush_pending());
  EXPECT_EQ(load_shared_state(dir.path)->value.windows[0].rect.x, -5);
  EXPECT_EQ(load_device_state(dir.path)->value.active_workspace_id.value_or(""), "w1");
}

TEST(StateFiles, MissingFilesGiveTheEmptyStateWithoutReport) {
  TempDir dir;
  auto shared = load_shared_state(dir.path);
  ASSERT_TRUE(shared);
  EXPECT_FALSE(shared->broken);
  EXPECT_TRUE(shared->value.windows.empty());
}

TEST(StateFiles, BrokenFilesAreMovedAsideAndReported) {
  struct Case {
    const char* content;
    const char* reason_part;
  };
  const Case cases[] = {
      {"", "EOF"},
      {"{\"format\":1,", "EOF"},
      {R"({"format":2,"apps":[],"app_versions":[],"workspaces":[],"desktops":[],"windows":[]})", "format 2"},
      {R"({"format":1,"apps":[],"app_versions":[],"workspaces":[],"desktops":[]})", "missing field `windows`"},
      {R"({"format":1,"apps":[],"app_versions":[],"workspaces":[{"id":"w"}],"desktops":[],"windows":[]})",
       "missing field `name`"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir.path / "state.json", c.content);
    auto read = load_shared_state(dir.path);
    ASSERT_TRUE(read) << c.content;
    auto& loaded = *read;
    ASSERT_TRUE(loaded.broken) << c.content;
    EXPECT_NE(loaded.broken->reason.find(c.reason_part), std::string::npos) << loaded.broken->reason;
    EXPECT_FALSE(fs::exists(dir.path / "state.json"));
    ASSERT_FALSE(loaded.broken->moved_to.empty());
    EXPECT_EQ(loaded.broken->moved_to.filename().string().rfind("state.json.broken-", 0), 0u);
    std::ifstream kept(loaded.broken->moved_to, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(back, c.content);
  }
}

TEST(StateFiles, KilledWhileSavingLeavesTheLastWholeState) {
  TempDir dir;
  FileStateWriter writer(dir.path);
  CoreState s = sample();
  ASSERT_TRUE(writer.write(s, {true, true, false}));
  std::int64_t last_done = 0;  // rect.x of the last write the child finished
  for (int round = 0; round < 3; ++round) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const std::int64_t first = last_done + 1;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(done[0]);
      CoreState t = sample();
      for (std::int64_t i = first;; ++i) {
        t.shared.windows[0].rect.x = static_cast<std::int32_t>(i);
        t.shared.windows[0].state["blob"] = json::Value(std::string(static_cast<std::size_t>(i % 50) * 100, 'x'));
        if (!writer.write(t, {true, false, false})) ::_exit(1);
        if (::write(done[1], &i, sizeof i) != sizeof i) ::_exit(1);  // told only once the write is whole
      }
    }
    ::close(done[1]);
    // Killed in the middle of its writes, once it has finished a few of them.
    const int wanted = 5 + 10 * round;
    for (int n = 0; n < wanted; ++n) ASSERT_EQ(::read(done[0], &last_done, sizeof last_done), ssize_t(sizeof last_done));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Writes finished after the last one read from the pipe.
    std::int64_t more = 0;
    while (::read(done[0], &more, sizeof more) == ssize_t(sizeof more)) last_done = more;
    ::close(done[0]);
    auto read = load_shared_state(dir.path);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->broken) << (read->broken ? read->broken->reason : "");
    ASSERT_EQ(read->value.windows.size(), 1u);
    // The file holds the last finished write, or the one the kill interrupted after its rename.
    const std::int64_t x = read->value.windows[0].rect.x;
    EXPECT_TRUE(x == last_done || x == last_done + 1) << "round " << round << ": file " << x << ", finished " << last_done;
    last_done = x;
  }
}

// The key that protects the link's token and the logins, when the machine runs short. A save that
// cannot read or make the key fails as a file write does, with the system's text (not as a record that
// does not turn into text); a load whose key is there but cannot be read keeps its file where it is.
TEST(StateFiles, AKeyFileThatCannotBeHadFailsWithWhatRanShort) {
  LinkFile link;
  link.server_url = "https://r.example";
  link.device_id = "dev";
  link.device_name = "PC";
  link.token = "secret-token";
  Logins logins;
  logins["c"].issuer = "https://id.example";
  logins["c"].access_token = "a-token";
  auto outcome = [](const auto& r) -> std::string {
    if (r.ok()) return "ok";
    std::string line = r.error().id.value_or("?");
    for (const auto& d : r.error().details) line += " | " + d;
    return line;
  };
  struct Case {
    const char* name;
    std::function<std::string(const fs::path&)> body;  // run in a child process, the fault in place
    const char* id;
    const char* detail;  // part of the error's detail
  };
  const Case cases[] = {
      {"a link saved with no free descriptor",
       [&](const fs::path& dir) {
         test_support::DescriptorsUsedUp used;
         return used.full() ? outcome(save_link_json(dir, link)) : "descriptors left";
       },
       "DESK_LOCAL_STATE_TEMP_WRITE_FAILED", "Too many open files"},
      {"logins saved with no free descriptor",
       [&](const fs::path& dir) {
         test_support::DescriptorsUsedUp used;
         return used.full() ? outcome(save_logins(dir, logins)) : "descriptors left";
       },
       "DESK_LOCAL_STATE_TEMP_WRITE_FAILED", "Too many open files"},
      {"a first link saved on a full disk",
       [&](const fs::path& dir) -> std::string {
         std::string got;
         auto run = test_support::run_on_small_disk(dir, 64 * 1024, [&]() -> std::string {
           if (!test_support::fill_disk(dir / "filler")) return "the disk did not fill";
           std::string line = outcome(save_link_json(dir, link));
           // No half key is left to be read as the key later.
           if (fs::exists(dir / "core-secret.key")) line += " | a key file stayed";
           return line;
         });
         return run.started ? run.text : "skip";
       },
       "DESK_LOCAL_STATE_TEMP_WRITE_FAILED", "No space left on device"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto run = test_support::run_in_child([] { return true; }, [&] { return c.body(dir.path); });
    ASSERT_TRUE(run.ok()) << c.name << ": " << run.status;
    if (run.text == "skip") continue;  // no file system of its own could be mounted here
    EXPECT_TRUE(run.text.starts_with(std::string(c.id) + " | ")) << c.name << ": " << run.text;
    EXPECT_NE(run.text.find(c.detail), std::string::npos) << c.name << ": " << run.text;
    EXPECT_EQ(run.text.find("a key file stayed"), std::string::npos) << c.name << ": " << run.text;
  }
}

// A key file that is there but cannot be read by this process (here: root's, read as "nobody") says
// nothing about the files it opens: the loads fail and the link and the logins stay in place, where
// the link used to be set aside and the device taken for unlinked.
TEST(StateFiles, ALoadWhoseKeyCannotBeReadKeepsItsFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of two users need root";
  TempDir dir;
  const fs::path folder = dir.path / "data";
  fs::create_directories(folder);
  LinkFile link;
  link.server_url = "https://r.example";
  link.device_id = "dev";
  link.device_name = "PC";
  link.token = "secret-token";
  ASSERT_TRUE(save_link_json(folder, link));
  Logins logins;
  logins["c"].issuer = "https://id.example";
  logins["c"].access_token = "a-token";
  ASSERT_TRUE(save_logins(folder, logins));
  // The folder and the files are the user's; only the key stays root's.
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != "core-secret.key") ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  fs::permissions(dir.path, fs::perms(0755));
  auto run = test_support::run_in_child(
      [&] { return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::access(folder.c_str(), X_OK) == 0; },
      [&]() -> std::string {
        std::string lines;
        auto l = load_link_json(folder);
        lines += (l ? std::string(*l ? "read" : "none") : l.error().id.value_or("?")) + "\n";
        auto g = load_logins(folder);
        lines += (g ? std::string(g->broken ? "set aside" : "read") : g.error().id.value_or("?")) + "\n";
        return lines;
      });
  if (!run.started) GTEST_SKIP() << dir.path << " cannot be entered by other users";
  ASSERT_TRUE(run.ok()) << run.status;
  EXPECT_EQ(run.text, "DESK_LOCAL_LINK_READ_FAILED\nDESK_LOCAL_STATE_READ_FAILED\n");
  EXPECT_TRUE(fs::exists(folder / "link.json"));
  EXPECT_TRUE(fs::exists(folder / "logins.json"));
  auto back = load_link_json(folder);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->token, "secret-token");
}

}  // namespace
}  // namespace qv::core
