// The layout sync loop and the conversations together, against a scripted server: a reconcile asked
// for while local layout changes are unsent waits for the sync, and the accepted batch that empties the
// pending set starts one more pass (a later accepted batch that nothing waited for starts none); a
// batch the server refuses takes back the layout mark, so no pass applies settings until the next
// layout snapshot. A pass shows itself by moving an unreadable applied-settings file aside.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/state/testing/link_statuses.h"
#include "core/conversations/conversations.h"
#include "core/link/layout_sync.h"
#include "core/state/core.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_dir.h"

namespace qv::conv {
namespace {

namespace fs = std::filesystem;

class NoWrites final : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

// Answers layout batches in turn with the queued answers, then with an empty change set.
class BatchServer : public core::RegistryClient {
 public:
  Result<core::HttpReply, std::string> exchange(const core::HttpExchange&) override {
    std::lock_guard lock(mu);
    ++batches;
    core::HttpReply reply;
    reply.status = 200;
    reply.body = "{}";
    if (!answers.empty()) {
      reply = answers.front();
      answers.pop_front();
    }
    return reply;
  }
  std::mutex mu;
  std::deque<core::HttpReply> answers;
  int batches = 0;
};

struct Rig {
  test_support::TempDir tmp;
  std::shared_ptr<BatchServer> server = std::make_shared<BatchServer>();
  std::unique_ptr<core::Core> core;
  std::shared_ptr<Conversations> feature;
  std::atomic<bool> stop{false};
  std::thread sync;

  Rig() {
    core::CoreState s;
    s.link = qv::core::LinkStatus(qv::core::LinkConnected{});
    s.snapshot_epoch = 4;
    s.shared.workspaces = {layout::Workspace{"w1", "Home", "t", "t"}};
    s.sync.record(core::EntityKey{core::EntityKind::Workspace, "w1"});  // a local change not yet sent
    core = std::make_unique<core::Core>(std::move(s), std::make_unique<NoWrites>());
    core->set_data_dir(tmp.path);
    core->set_registry(server);
    core->set_current_link(core::LinkFile{false, core::LinkMode::Remote, 1, "http://srv.example", "dev", "PC", "tok"});
    feature = attach_conversations(*core);
  }
  ~Rig() {
    stop = true;
    if (sync.joinable()) sync.join();
    core->shut_down();
  }
  void start_sync() {
    const std::uint64_t generation = core->link_generation();
    sync = std::thread([this, generation] { layout_batch_sync(*core, generation, 4, [this] { return stop.load(); }); });
  }
  bool pass_running() {
    std::lock_guard lock(feature->apply_mu);
    return feature->apply_running || feature->apply_wanted;
  }
  fs::path applied_file() const { return tmp.path / "conversation-applied.json"; }
  void spoil_applied_file() const { std::ofstream(applied_file()) << "not json"; }
  bool applied_file_moved_aside() const {
    if (fs::exists(applied_file())) return false;
    for (const auto& e : fs::directory_iterator(tmp.path))
      if (e.path().filename().string().starts_with("conversation-applied.json.broken-")) return true;
    return false;
  }
  std::size_t pending() {
    return core->store().read([](const core::CoreState& s) { return s.sync.pending.size(); });
  }
};

TEST(ReconcileAfterSync, AcceptedChangesStartTheWaitingPass) {
  Rig rig;
  request_conversation_reconcile(*rig.feature);
  ASSERT_TRUE(test_support::eventually([&] { return !rig.pass_running(); }));
  EXPECT_TRUE(rig.core->store().read([](const core::CoreState& s) { return s.reconcile_waits_for_sync; }))
      << "asked for while a layout change was unsent";

  // The sync sends the change; once the server took it, one more pass runs.
  rig.spoil_applied_file();
  rig.start_sync();
  EXPECT_TRUE(test_support::eventually([&] { return rig.applied_file_moved_aside(); }))
      << "no pass after the accepted batch";
  EXPECT_EQ(rig.pending(), 0u);
  EXPECT_FALSE(rig.core->store().read([](const core::CoreState& s) { return s.reconcile_waits_for_sync; }));
}

TEST(ReconcileAfterSync, NothingUnsentStartsNoPassAfterTheSync) {
  Rig rig;
  rig.start_sync();
  ASSERT_TRUE(test_support::eventually([&] { return rig.pending() == 0; }));
  request_conversation_reconcile(*rig.feature);
  ASSERT_TRUE(test_support::eventually([&] { return !rig.pass_running(); }));
  EXPECT_FALSE(rig.core->store().read([](const core::CoreState& s) { return s.reconcile_waits_for_sync; }));
  // A later change that the server takes starts no pass of its own: nothing was waiting for it.
  rig.spoil_applied_file();
  ASSERT_TRUE(rig.core->commit_state<bool>(core::CommitMode::Tracked, [](core::CoreState& s) -> Result<bool, CoreError> {
    layout::Desktop d;
    d.id = "d9";
    d.workspace_id = "w1";
    s.shared.desktops.push_back(d);
    return true;
  }));
  ASSERT_TRUE(test_support::eventually([&] { return rig.pending() == 0; }));
  ASSERT_TRUE(test_support::eventually([&] { return !rig.pass_running(); }));
  EXPECT_TRUE(fs::exists(rig.applied_file())) << "a pass ran though nothing waited for the sync";
}

TEST(ReconcileAfterSync, ARefusedBatchTakesBackTheLayoutMark) {
  Rig rig;
  rig.feature->registry_generation = 3;
  rig.feature->connections_generation = 3;
  rig.feature->layout_generation = 3;
  core::HttpReply refused;
  refused.status = 400;
  refused.body = R"({"id":"LAYOUT_CHANGES_INVALID","code":"invalid_request","message":"bad batch","details":[]})";
  {
    std::lock_guard lock(rig.server->mu);
    rig.server->answers.push_back(refused);
  }
  rig.start_sync();
  ASSERT_TRUE(test_support::eventually([&] { return rig.pending() == 0; })) << "the refused workspace entry stays";
  EXPECT_EQ(rig.feature->layout_generation.load(), 0u);
  EXPECT_EQ(rig.feature->connections_generation.load(), 3u);
}

}  // namespace
}  // namespace qv::conv
