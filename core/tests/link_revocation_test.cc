// Revoking the embedded link drops "sync.json" and the sync record, and nothing of the dropped link is
// written back afterwards: not by the deferred save that was waiting when the link went, nor by the
// next immediate write.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/state/core.h"
#include "core/link/device_events.h"
#include "core/state/state_commands.h"
#include "core/state_files/state_file.h"
#include "core/state_files/state_files.h"
#include "core/link/sync_state.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

const LinkFile kEmbedded{false, LinkMode::Embedded, 1, "http://127.0.0.1:1", "dev", "pc", "device-token"};

Result<CoreResponse, CoreError> rename(CoreState& s, const char* name) {
  core_request::WorkspaceRename r;
  r.workspace_id = "w1";
  r.name = name;
  return apply_state_command(s, CoreRequest(r));
}

struct Linked {
  TempDir dir;
  std::unique_ptr<Core> core;
  Linked() {
    CoreState s;
    s.shared.workspaces = {{"w1", "One", "t", "t"}};
    core = std::make_unique<Core>(std::move(s), std::make_unique<FileStateWriter>(dir.path));
    core->set_data_dir(dir.path);
    core->set_current_link(kEmbedded);
  }
  bool sync_file() const { return fs::exists(dir.path / "sync.json"); }
  std::string state_file() const { return read_file_if_exists(dir.path / "state.json")->value_or(""); }
};

TEST(LinkRevocation, NothingOfTheDroppedLinkIsWrittenBack) {
  struct Case {
    const char* name;
    // What happens after the revocation; true when it succeeded.
    std::function<bool(Core&)> after;
    const char* saved;  // the workspace name state.json holds after it
  } cases[] = {
      {"the deferred save that was waiting", [](Core& c) { return bool(c.store().flush_pending()); }, "Moved"},
      {"the next immediate write",
       [](Core& c) {
         return bool(c.store().commit<CoreResponse>(CommitMode::Tracked, [](CoreState& s) { return rename(s, "Later"); }));
       },
       "Later"},
      {"the shutdown's last write",
       [](Core& c) {
         c.shut_down();
         return true;
       },
       "Moved"},
  };
  for (const auto& c : cases) {
    Linked t;
    // A linked change written at once: sync.json holds it.
    ASSERT_TRUE(t.core->store().commit<CoreResponse>(CommitMode::Tracked, [](CoreState& s) { return rename(s, "A"); }));
    ASSERT_TRUE(t.sync_file());
    // A window-move-like change left for the deferred save: the sync part is marked pending.
    ASSERT_TRUE(t.core->store().commit<CoreResponse>(CommitMode::TrackedDeferred,
                                                     [](CoreState& s) { return rename(s, "Moved"); }));
    ASSERT_TRUE(t.core->store().pending().sync);

    apply_link_revocation(*t.core, kEmbedded);
    EXPECT_FALSE(t.core->current_link()) << c.name;
    EXPECT_FALSE(t.sync_file()) << c.name;
    EXPECT_TRUE(t.core->store().read([](const CoreState& s) { return s.sync == SyncState{}; })) << c.name;

    ASSERT_TRUE(c.after(*t.core)) << c.name;
    EXPECT_FALSE(t.sync_file()) << c.name << ": sync.json came back";
    // The state change that was waiting is still saved; only the link's record is dropped.
    EXPECT_NE(t.state_file().find('"' + std::string(c.saved) + '"'), std::string::npos) << c.name << ": " << t.state_file();
    EXPECT_FALSE(t.core->store().pending().any()) << c.name;
  }
}

// A remote link stays on disk as revoked and keeps its record of unsent changes.
TEST(LinkRevocation, ARemoteLinkKeepsItsRecord) {
  Linked t;
  LinkFile remote = kEmbedded;
  remote.mode = LinkMode::Remote;
  remote.server_url = "https://registry.test";
  t.core->set_current_link(remote);
  ASSERT_TRUE(t.core->store().commit<CoreResponse>(CommitMode::Tracked, [](CoreState& s) { return rename(s, "A"); }));
  apply_link_revocation(*t.core, remote);
  ASSERT_TRUE(t.core->current_link());
  EXPECT_TRUE(t.core->current_link()->revoked);
  EXPECT_TRUE(t.sync_file());
  EXPECT_EQ(t.core->store().read([](const CoreState& s) { return s.sync.pending.size(); }), 1u);
}

}  // namespace
}  // namespace qv::core
