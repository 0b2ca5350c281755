// The layout sync loop against a scripted server: pending changes go out as one batch, and a 401 to
// the batch revokes the link at once.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "core/state/testing/link_statuses.h"
#include "core/link/layout_sync.h"
#include "core/tests/test_apps.h"
#include "platform/testing/eventually.h"

namespace qv::core {
namespace {

// Runs layout_batch_sync on a thread of its own against a Core that holds one pending workspace
// change, without network or disk. linked_core builds that Core, BatchServer records each request
// and picks its reply, and the tests then check the store, the link, the requests and the cues.
// Replies are queued before the loop starts, and the recorded requests are looked at only after
// the loop is joined.
class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

// Takes layout batches; the queued statuses answer them in turn (then 200 with an empty change set).
class BatchServer : public RegistryClient {
 public:
  Result<HttpReply, std::string> exchange(const HttpExchange& r) override {
    std::lock_guard lock(mu);
    sent.push_back(r);
    HttpReply reply;
    reply.status = 200;
    reply.body = "{}";
    // A full reply goes before a bare status, and both replace the default. With statuses = {401}
    // the first request gets 401 with an empty body and the second gets 200 with "{}".
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
    } else if (!statuses.empty()) {
      reply.status = statuses.front();
      statuses.pop_front();
      reply.body = "";
    }
    return reply;
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return sent.size();
  }
  // Guards the request list and both queues inside the methods. The tests touch these fields
  // without it only while no loop thread is running.
  std::mutex mu;
  std::vector<HttpExchange> sent;
  std::deque<std::uint16_t> statuses;
  std::deque<HttpReply> replies;  // answered first
};

// Builds a connected core whose snapshot epoch, 4, is the one the tests pass to layout_batch_sync.
std::unique_ptr<Core> linked_core(const std::shared_ptr<BatchServer>& server, LinkMode mode) {
  CoreState s;
  s.link = qv::core::LinkStatus(qv::core::LinkConnected{});
  s.snapshot_epoch = 4;
  layout::Workspace ws{"w1", "Home", "t", "t"};
  s.shared.workspaces = {ws};
  // Without this record there would be no change to send, and the tests that wait for an empty
  // pending set would pass at once.
  s.sync.record(EntityKey{EntityKind::Workspace, "w1"});
  auto core = std::make_unique<Core>(std::move(s), std::make_unique<NullWriter>());
  core->set_registry(server);
  core->set_current_link(LinkFile{false, mode, 1, "http://srv.example", "dev", "PC", "tok"});
  return core;
}

TEST(LayoutSyncLoop, AnUnauthorizedBatchRevokesTheLink) {
  for (const LinkMode mode : {LinkMode::Remote, LinkMode::Embedded}) {
    SCOPED_TRACE(mode == LinkMode::Remote ? "remote link" : "embedded link");
    auto server = std::make_shared<BatchServer>();
    server->statuses = {401};
    auto core = linked_core(server, mode);
    // Read before the loop starts, because the revocation moves the generation on and the check
    // below needs the old value.
    const std::uint64_t generation = core->link_generation();
    // The stop callback never asks for an end, so the join returns only if the 401 itself ends the
    // loop.
    std::thread loop([&] { layout_batch_sync(*core, generation, 4, [] { return false; }); });
    loop.join();  // ends by itself after the refusal
    ASSERT_EQ(server->count(), 1u);
    EXPECT_EQ(server->sent[0].url, "http://srv.example/api/device/layout/changes");
    const json::Value link = core->store().read([](const CoreState& s) { return qv::core::testing::link_value(s.link); });
    EXPECT_EQ(link.at("state").as_string(), "revoked");
    EXPECT_NE(core->link_generation(), generation);
    // A remote link stays current but marked revoked, while an embedded link is removed
    // altogether.
    if (mode == LinkMode::Remote) {
      ASSERT_TRUE(core->current_link());
      EXPECT_TRUE(core->current_link()->revoked);
    } else {
      EXPECT_FALSE(core->current_link());
    }
  }
}

TEST(LayoutSyncLoop, AnAcceptedBatchEmptiesThePendingSet) {
  auto server = std::make_shared<BatchServer>();
  auto core = linked_core(server, LinkMode::Remote);
  std::atomic<bool> stop{false};
  std::thread loop([&] { layout_batch_sync(*core, core->link_generation(), 4, [&] { return stop.load(); }); });
  // The limit turns a batch that is never accepted into a failed expectation below instead of an
  // endless wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!core->store().read([](const CoreState& s) { return s.sync.pending.empty(); }) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  loop.join();
  EXPECT_TRUE(core->store().read([](const CoreState& s) { return s.sync.pending.empty(); }));
  // One request also shows that the emptied set led to no second batch before the loop stopped.
  EXPECT_EQ(server->count(), 1u);
  EXPECT_EQ(core->store().read([](const CoreState& s) { return qv::core::testing::link_value(s.link); }).at("state").as_string(), "connected");
  EXPECT_FALSE(core->current_link()->revoked);
}

// What the conversations hear of a batch's outcome: the server's answer changed the workspaces, the
// server took every pending change after a reconcile had to wait for them, or the server refused the
// batch (the layout is no longer known to be in step).
TEST(LayoutSyncLoop, TheOutcomeOfABatchIsToldToTheConversations) {
  const std::string added =
      R"({"workspaces":[{"id":"w2","name":"Other","created_at":"t","updated_at":"t"}]})";
  const std::string refusal = R"({"id":"SRV_LAYOUT","code":"invalid_request","message":"no","details":[]})";
  struct Case {
    const char* what;
    std::uint16_t status;
    std::string body;
    bool reconcile_waits;
    std::vector<ConversationCue> cues;
  } cases[] = {
      {"an answer with a new workspace", 200, added, false, {ConversationCue::WorkspacesChanged}},
      {"a reconcile waited for the batch", 200, "{}", true, {ConversationCue::LayoutCaughtUp}},
      {"nothing waited", 200, "{}", false, {}},
      {"refused", 400, refusal, false, {ConversationCue::LayoutRefused}},
  };
  for (const Case& k : cases) {
    auto server = std::make_shared<BatchServer>();
    HttpReply reply;
    reply.status = k.status;
    reply.body = k.body;
    // Queued as a full reply because a bare status would lose the case's body.
    server->replies.push_back(reply);
    auto core = linked_core(server, LinkMode::Remote);
    core->change_memory([&](CoreState& s) {
      // Set before the loop starts; this flag is all that separates the second case from the
      // third, which expects no cue.
      s.reconcile_waits_for_sync = k.reconcile_waits;
      return false;
    });
    std::mutex mu;
    std::vector<ConversationCue> cues;
    core->update_device_event_hooks([&](DeviceEventHooks& h) {
      h.conversations = [&](ConversationCue cue, const std::string&, const std::optional<std::string>&) {
        std::lock_guard lock(mu);
        cues.push_back(cue);
      };
    });
    std::atomic<bool> stop{false};
    ::testing::internal::CaptureStderr();
    std::thread loop([&] { layout_batch_sync(*core, core->link_generation(), 4, [&] { return stop.load(); }); });
    // This wait also serves the refused case, since a refusal drops the workspace entries that
    // were sent.
    EXPECT_TRUE(test_support::eventually(
        [&] { return core->store().read([](const CoreState& s) { return s.sync.pending.empty(); }); }))
        << k.what;
    stop = true;
    loop.join();
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(server->count(), 1u) << k.what;
    std::lock_guard lock(mu);
    // Compared after the join, so a cue given after the set emptied still counts. The whole list
    // must match, so an extra cue fails too.
    EXPECT_EQ(cues, k.cues) << k.what;
  }
}

}  // namespace
}  // namespace qv::core
