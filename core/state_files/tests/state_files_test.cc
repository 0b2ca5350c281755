// The state files: written and read back, broken files moved aside and reported, and no loss of a
// saved state when the saving process is killed in the middle of writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "core/state_files/state_file.h"
#include "core/state/state_store.h"
#include "core/state_files/state_files.h"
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

}  // namespace
}  // namespace qv::core
