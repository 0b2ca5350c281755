// The per-server state folders and the change of server over a real data folder: where each server's
// copy lives, what a server seen for the first time starts with, what coming back restores, and that a
// switch that fails half-way leaves the core on the server it was on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/linking/linking_internal.h"
#include "core/entry/startup.h"
#include "core/state/state_commands.h"
#include "core/state_files/link_file.h"
#include "core/state_files/state_file.h"
#include "platform/testing/temp_dir.h"

namespace qv::linking {
namespace {

namespace fs = std::filesystem;
using core::LinkFile;
using core::LinkMode;
using test_support::TempDir;

// Binary mode and a single copy of the stream buffer give the file's bytes unchanged, so a search
// for a token also covers files that are not text. A file that does not open gives an empty
// string.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds the link record of a remote server. The device name matches the one the fixture
// configures, and fields not set here, such as `revoked`, keep their defaults.
LinkFile remote(std::string url, std::string device, std::string token) {
  LinkFile l;
  l.mode = LinkMode::Remote;
  l.server_url = std::move(url);
  l.device_id = std::move(device);
  l.device_name = "pc";
  l.token = std::move(token);
  return l;
}

// Two addresses share a folder when they differ just in trailing slashes. Case, scheme, an
// explicit port and a path each lead to another key, even where a browser would treat the
// addresses as equal, as with ":443" on https. The key is 64 lower-case hex digits, so it can be
// used as a folder name as it is.
TEST(ServerStates, FolderOfEachServer) {
  const fs::path data = "/data";
  const std::string plain = server_key("https://a.example");
  struct Case {
    const char* url;
    bool same;
  } cases[] = {
      {"https://a.example/", true},
      {"https://a.example///", true},
      {"https://A.example", false},
      {"http://a.example", false},
      {"https://a.example:443", false},
      {"https://a.example/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(server_key(c.url) == plain, c.same) << c.url;
  EXPECT_EQ(plain.size(), 64u);
  EXPECT_EQ(plain.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(server_state_dir_for_link(data, remote("https://a.example/", "d", "t")), data / "server-states" / plain);
  // The mode decides here and not the address: an embedded link maps to the fixed name "local"
  // although it has a URL that could be hashed like the others.
  LinkFile embedded = remote("http://127.0.0.1:9", "d", "t");
  embedded.mode = LinkMode::Embedded;
  EXPECT_EQ(server_state_dir_for_link(data, embedded), data / "server-states" / "local");
}

// The answer has two layers: the outer result says whether the lookup worked, the inner optional
// whether there is a usable link. A server without a folder is thus a success holding nothing, and
// so is a server whose saved link is marked revoked.
TEST(ServerStates, SavedLinkOfAServer) {
  TempDir tmp;
  const std::string url = "https://a.example";
  const fs::path folder = server_states_root(tmp.path) / server_key(url);
  auto none = saved_server_link(tmp.path, url);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  LinkFile kept = remote(url, "dev-1", "tok-1");
  fs::create_directories(folder);
  ASSERT_TRUE(core::save_link_json(folder, kept));
  // The link was saved under the key of the address without a slash; asking with one must reach
  // the same folder, because both give the same key.
  auto found = saved_server_link(tmp.path, url + "/");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, kept);
  kept.revoked = true;
  ASSERT_TRUE(core::save_link_json(folder, kept));
  auto revoked = saved_server_link(tmp.path, url);
  ASSERT_TRUE(revoked);
  EXPECT_FALSE(*revoked);
}

// Surrounding spaces and trailing slashes are cut, and the fallback, normalized the same way,
// stands in for an address that is missing or blank. An address is refused when it has no scheme
// or one other than http and https, or when it carries user information, a query or a fragment.
TEST(LinkAddress, Normalized) {
  struct Case {
    std::optional<std::string> given;
    const char* fallback;
    const char* expected;  // empty: refused
  } cases[] = {
      {"  https://a.example//  ", "", "https://a.example"},
      {"http://127.0.0.1:8080/", "", "http://127.0.0.1:8080"},
      {std::nullopt, "https://default.example/", "https://default.example"},
      {"   ", "https://default.example", "https://default.example"},
      {"   ", "", ""},
      {"ftp://a.example", "", ""},
      {"https://user@a.example", "", ""},
      {"https://user:pw@a.example", "", ""},
      {"https://a.example/?q=1", "", ""},
      {"https://a.example/#top", "", ""},
      {"file:///etc", "", ""},
      {"a.example", "", ""},
  };
  for (const Case& c : cases) {
    auto r = normalize_server_url(c.given, c.fallback);
    // A row with an empty `expected` takes the other branch, where the call has to fail with the
    // one error id that stands for a bad address.
    if (*c.expected) {
      ASSERT_TRUE(r) << c.given.value_or("(none)");
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r) << c.given.value_or("(none)");
      EXPECT_EQ(r.error().id, std::optional<std::string>("CONN_LINK_START_URL_INVALID"));
    }
  }
}

// Each test gets a core started over its own temporary folder, with an own server in the settings
// but no link yet. Members are destroyed in reverse order of declaration, so `feature` goes before
// the core it was made from, and the core before the folder it works in.
class Switching : public ::testing::Test {
 protected:
  void SetUp() override {
    core::CoreStartConfig config;
    config.data_dir = tmp.path / "data";
    config.device_name = "pc";
    auto started = core::core_start(std::move(config));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use `core` and
    // `feature` without checking them.
    ASSERT_TRUE(started) << started.error().message;
    core = std::move(*started);
    LinkSettings settings;
    settings.device_name = "pc";
    settings.local_server = LocalServer{"http://127.0.0.1:9", "local-device", "local-token"};
    feature = std::make_unique<LinkingFeature>(*core, settings);
  }
  // Returns a copy taken inside the store's read, so a state kept from before a switch can be
  // compared with the one after it.
  core::CoreState state() {
    return core->store().read([](const core::CoreState& s) { return s; });
  }
  // Takes a fresh generation right before the switch, so the switch is not cancelled as outdated;
  // the test of cancelling calls switch_server_state itself to pass an old one.
  Result<void, CoreError> switch_to(const LinkFile& link) {
    return switch_server_state(*feature, link, begin_link_change(*core));
  }
  TempDir tmp;
  std::unique_ptr<core::Core> core;
  std::unique_ptr<LinkingFeature> feature;
};

// Goes from no link to the own server, on to a remote one and back. The workspace id noted at the
// start shows that the way back restores the filed state and does not create a new workspace.
TEST_F(Switching, ToANewServerAndBack) {
  const fs::path data = tmp.path / "data";
  const auto before = state();
  ASSERT_EQ(before.shared.workspaces.size(), 1u);
  const std::string first_workspace = before.shared.workspaces[0].id;

  // The own server for the first time: the state made without a link was filed under "local" and
  // comes back.
  LinkFile local = embedded_link_record(*feature->settings.local_server, "pc");
  ASSERT_TRUE(switch_to(local));
  ASSERT_TRUE(switch_to(remote("https://a.example", "dev-a", "secret-token-a")));
  auto on_remote = state();
  EXPECT_TRUE(on_remote.shared.workspaces.empty());  // nothing of the account arrived yet
  EXPECT_FALSE(on_remote.shared.apps.empty());        // the built-in apps
  EXPECT_EQ(on_remote.sync.device_id, std::optional<std::string>("dev-a"));
  EXPECT_TRUE(on_remote.sync.merged);
  // Nothing waits to be sent: changes made under the other server are not carried over to this
  // account.
  EXPECT_TRUE(on_remote.sync.pending.empty());
  const auto* offline = std::get_if<core::LinkOffline>(&on_remote.link);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->server_url, "https://a.example");
  EXPECT_EQ(core->current_link()->device_id, "dev-a");
  EXPECT_TRUE(fs::exists(data / "server-states" / "local" / "state.json"));
  EXPECT_TRUE(fs::exists(data / "server-states" / "local" / "link.json"));

  // Back: the own server's workspace, and the remote one filed away under its key.
  ASSERT_TRUE(switch_to(local));
  auto back = state();
  ASSERT_EQ(back.shared.workspaces.size(), 1u);
  EXPECT_EQ(back.shared.workspaces[0].id, first_workspace);
  EXPECT_EQ(core->current_link()->mode, LinkMode::Embedded);
  EXPECT_TRUE(fs::exists(data / "server-states" / server_key("https://a.example") / "link.json"));

  // The device's token is only ever kept sealed: no file holds it in the clear.
  for (const auto& entry : fs::recursive_directory_iterator(data))
    if (entry.is_regular_file())
      EXPECT_EQ(read_text(entry.path()).find("secret-token-a"), std::string::npos) << entry.path();
}

// A switch killed while it filed a server's state away left a temporary file in that server's folder
// (here: a child process past its file size limit, which the kernel ends in the middle of the write);
// the next switch through the folder removes it.
TEST_F(Switching, TemporaryFilesOfAKilledSwitchAreRemoved) {
  const fs::path folder = tmp.path / "data" / "server-states" / server_key("https://a.example");
  fs::create_directories(folder);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A core size limit of zero keeps the signal from leaving a core dump. Both limits are set in
    // the child, so the test process keeps its own.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // The child writes 64 KiB against a limit of 4096 bytes, so the write runs into SIGXFSZ, whose
    // default action ends the process before it can clean up its temporary file.
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)core::write_file_atomic(folder / "state.json", std::string(64 * 1024, ' '));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Checks the cause of death too: a child that got through the write would exit with 0, and the
  // test would then have no leftover to work on.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  auto leftovers = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().starts_with(".state.json.tmp-");
    return n;
  };
  ASSERT_EQ(leftovers(), 1u);
  // The first switch makes this server the current one, the second leaves it and files its state
  // in the folder, which is where the state.json checked below comes from.
  ASSERT_TRUE(switch_to(remote("https://a.example", "dev-a", "tok-a")));
  ASSERT_TRUE(switch_to(remote("https://b.example", "dev-b", "tok-b")));
  EXPECT_EQ(leftovers(), 0u);
  EXPECT_TRUE(fs::exists(folder / "state.json"));
}

// The second begin_link_change makes the first number outdated. A switch holding the old number
// must stop with its own error id and leave the core without a link.
TEST_F(Switching, AGenerationMovedOnCancels) {
  const std::uint64_t generation = begin_link_change(*core);
  begin_link_change(*core);
  auto r = switch_server_state(*feature, remote("https://a.example", "dev-a", "t"), generation);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, std::optional<std::string>("SERVER_SWITCH_CANCELLED"));
  EXPECT_FALSE(core->current_link());
}

TEST_F(Switching, AFailedWriteLeavesTheCoreOnItsServer) {
  const fs::path data = tmp.path / "data";
  ASSERT_TRUE(switch_to(remote("https://a.example", "dev-a", "tok-a")));
  const auto before = state();
  // The link file is read from disk here and again after the failure, because the record in memory
  // could be right while the file already names the new server.
  auto link_before = core::load_link_json(data);
  ASSERT_TRUE(link_before && *link_before);
  // "state.json" of the data folder cannot be replaced any more.
  fs::remove(data / "state.json");
  // A file cannot be renamed over a directory, so the write of the new state fails after the
  // switch has begun.
  fs::create_directory(data / "state.json");
  auto r = switch_to(remote("https://b.example", "dev-b", "tok-b"));
  ASSERT_FALSE(r);
  const auto after = state();
  EXPECT_TRUE(core::shared_state_equal(after.shared, before.shared));
  EXPECT_EQ(after.sync, before.sync);
  EXPECT_EQ(after.link, before.link);
  EXPECT_EQ(core->current_link()->server_url, "https://a.example");
  auto link_after = core::load_link_json(data);
  ASSERT_TRUE(link_after && *link_after);
  EXPECT_EQ(**link_after, **link_before);
  EXPECT_TRUE(fs::is_directory(data / "state.json"));
}

// Checks the order of the two hooks around an unlink: `leaving_server` runs while the link is
// still there, `unlinked` once it is gone, and the latter is handed the folder of the server that
// was left.
TEST_F(Switching, UnlinkingLeavesTheServerThenHandsOnItsFolder) {
  // Without an own server an unlink ends the link instead of switching to the own server.
  feature->settings.local_server.reset();
  ASSERT_TRUE(switch_to(remote("https://a.example", "dev-a", "tok-a")));
  // Read while linked, since the folder follows from the server the core is on.
  const fs::path far = server_state_dir(*core, tmp.path / "data");
  std::vector<std::string> steps;
  core->update_device_event_hooks([&](core::DeviceEventHooks& hooks) {
    hooks.leaving_server.push_back([&] { steps.push_back("leaving " + std::string(core->current_link() ? "linked" : "unlinked")); });
    hooks.unlinked.push_back([&](const fs::path& old_folder) {
      steps.push_back("unlinked " + old_folder.filename().string() + " " + (core->current_link() ? "linked" : "unlinked"));
    });
  });
  auto r = handle_linking_request(*feature, core::CoreRequest(core_request::LinkUnlink{}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(steps, (std::vector<std::string>{"leaving linked", "unlinked " + far.filename().string() + " unlinked"}));
  EXPECT_EQ(far.filename().string(), server_key("https://a.example"));
}

}  // namespace
}  // namespace qv::linking
