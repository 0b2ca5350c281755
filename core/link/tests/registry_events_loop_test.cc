// The registry-events thread against a scripted server: the stream's app list connects the link and
// its end shows the link offline (the stream followed on its named thread), a refused device token revokes the link, tells the features and ends
// the thread, a core that shuts down while the stream is silent ends the thread at once, and a layout
// snapshot starts the layout sync on its named thread. The layout sync's batch and the rule for a
// refused batch.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "core/link/device_events.h"
#include "core/link/layout_sync.h"
#include "core/tests/test_apps.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/resource_limits.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

// Hands out its chunks, then either ends or waits until cancelled.
class ScriptedStream : public ByteStream {
 public:
  ScriptedStream(std::deque<std::string> chunks, bool stay_open) : chunks_(std::move(chunks)), stay_open_(stay_open) {}
  Result<std::size_t, std::string> read(std::string& out, std::size_t) override {
    std::unique_lock lock(mu_);
    if (!chunks_.empty()) {
      out += chunks_.front();
      const std::size_t n = chunks_.front().size();
      chunks_.pop_front();
      return n;
    }
    if (!stay_open_) return std::size_t{0};
    cv_.wait(lock, [&] { return cancelled_; });
    return Err(std::string("the stream was closed"));
  }
  void cancel() override {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
  bool stay_open_;
  bool cancelled_ = false;
};

class ScriptedServer : public RegistryClient {
 public:
  static std::string thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
  }
  Result<HttpReply, std::string> exchange(const HttpExchange& e) override {
    if (e.url.ends_with("/api/device/layout/changes")) {
      std::lock_guard lock(mu);
      layout_thread = thread_name();
    }
    if (e.url.ends_with("/api/device/layout")) {
      std::lock_guard lock(mu);
      report_thread = thread_name();
    }
    HttpReply r;
    r.status = 204;  // the built-in declarations
    return r;
  }
  Result<StreamedReply, std::string> open_stream(const StreamRequest& request) override {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(mu);
    stream_thread = name;
    ++opened;
    StreamedReply reply;
    reply.status = status;
    reply.body = std::make_unique<ScriptedStream>(chunks, stay_open);
    (void)request;
    // A reconnection finds a silent stream.
    chunks.clear();
    stay_open = true;
    return reply;
  }
  std::mutex mu;
  int opened = 0;
  std::uint16_t status = 200;
  std::deque<std::string> chunks;
  bool stay_open = false;
  std::optional<std::string> layout_thread;  // the name of the thread that sent a layout batch
  std::optional<std::string> report_thread;  // the same for the layout report
  std::optional<std::string> stream_thread;  // the name of the thread that opened the event stream
};

std::unique_ptr<Core> linked_core(std::shared_ptr<ScriptedServer> server) {
  auto core = std::make_unique<Core>(CoreState(), std::make_unique<NullWriter>());
  core->set_registry(server);
  core->set_current_link(LinkFile{false, LinkMode::Remote, 1, "http://srv.example", "dev", "PC", "tok"});
  return core;
}

// Waits until the link status satisfies `ok`; false after about 20 seconds.
bool wait_link(Core& core, const std::function<bool(const json::Value&)>& ok) {
  auto& signal = core.events().change_signal();
  for (int i = 0; i < 200; ++i) {
    const auto seen = signal.current();
    if (core.store().read([&](const CoreState& s) { return ok(qv::core::testing::link_value(s.link)); })) return true;
    signal.wait(seen, std::chrono::milliseconds(100));
  }
  return false;
}

std::string link_reason_id(const json::Value& link) {
  const json::Value* reason = link.find("reason");
  const json::Value* id = reason && reason->is_object() ? reason->find("id") : nullptr;
  return id && id->is_string() ? std::string(id->as_string()) : std::string();
}

TEST(RegistryEventsLoop, TheAppListConnectsAndTheStreamsEndShowsOffline) {
  auto server = std::make_shared<ScriptedServer>();
  server->chunks = {": ping\n\n", "data: {\"event\":\"apps.snapshot\",\"apps\":[]}\n\n", "data: {\"event\":\"connections.",
                    "snapshot\",\"connections\":[{\"name\":\"c\"}]}\n\n"};
  auto core = linked_core(server);
  std::vector<std::string> states;
  core->events().add_event_sink([&](const CoreEvent& e) {
    if (e.kind == kStateChanged) states.emplace_back(e.state->snapshot.at("link").at("state").as_string());
  });
  spawn_registry_events_thread(*core);
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return link_reason_id(l) == "CONN_EVENTS_ENDED"; }));
  EXPECT_EQ(core->connections().size(), 1u);
  EXPECT_EQ(core->connections_epoch(), core->connected_epoch());
  core->shut_down();
  ASSERT_GE(states.size(), 2u);
  EXPECT_NE(std::find(states.begin(), states.end(), "connected"), states.end());
  EXPECT_EQ(states.back(), "offline");
  // The stream is followed on its own named thread; the system keeps the first 15 bytes of the name.
  ASSERT_TRUE(server->stream_thread);
  EXPECT_EQ(*server->stream_thread, std::string("quorvellanta-registry-events").substr(0, 15));
}

// A line the server never ends: once it is longer than any event the reader gives up on the stream,
// the link shows the read failure and what the stream applied before stays.
TEST(RegistryEventsLoop, ALineThatNeverEndsFailsTheStreamAndKeepsWhatCameBefore) {
  auto server = std::make_shared<ScriptedServer>();
  const std::string app =
      R"({"app":{"id":"a","name":"A","current_version":1,"created_at":"c","updated_at":"u"},)"
      R"("version":{"app_id":"a","version":1,"created_at":"c","definition":{"id":"a","name":"A","requires":{"blocks":4},"ui":{"type":"text","value":"x"}}}})";
  server->chunks = {"data: {\"event\":\"apps.snapshot\",\"apps\":[" + app + "]}\n\n", "data: "};
  const std::string mebibyte(1024 * 1024, 'x');
  for (std::size_t i = 0; i * mebibyte.size() <= kLineLimit; ++i) server->chunks.push_back(mebibyte);
  server->stay_open = true;
  auto core = linked_core(server);
  spawn_registry_events_thread(*core);
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return link_reason_id(l) == "CONN_EVENTS_READ_FAILED"; }));
  const std::string reason = core->store().read([](const CoreState& s) { return json::to_string(qv::core::testing::link_value(s.link).at("reason")); });
  EXPECT_NE(reason.find("a line of the stream is longer than 67108864 bytes"), std::string::npos) << reason;
  EXPECT_EQ(core->store().read([](const CoreState& s) { return s.shared.apps.size(); }), 1u);
  core->shut_down();
}

TEST(RegistryEventsLoop, ARefusedTokenRevokesTheLinkAndEndsTheThread) {
  auto server = std::make_shared<ScriptedServer>();
  server->status = 401;
  auto core = linked_core(server);
  const auto generation = core->link_generation();
  std::atomic<int> told{0};
  std::atomic<std::uint64_t> told_generation{0};
  core->update_device_event_hooks([&](DeviceEventHooks& hooks) {
    hooks.link_changed = [&] {
      told_generation = core->link_generation();
      ++told;
    };
  });
  spawn_registry_events_thread(*core);
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return l.at("state").as_string() == "revoked"; }));
  EXPECT_NE(core->link_generation(), generation);  // every thread of the link stops
  for (int i = 0; i < 2000 && told == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(told, 1) << "the features hear of the revoked link once";
  EXPECT_EQ(told_generation, core->link_generation()) << "after the generation moved on";
  ASSERT_TRUE(core->current_link());
  EXPECT_TRUE(core->current_link()->revoked);
  core->shut_down();
  EXPECT_EQ(server->opened, 1);  // no new attempt
}

TEST(RegistryEventsLoop, AShutdownEndsASilentStreamAtOnce) {
  auto server = std::make_shared<ScriptedServer>();
  server->chunks = {"data: {\"event\":\"apps.snapshot\",\"apps\":[]}\n\n"};
  server->stay_open = true;
  auto core = linked_core(server);
  spawn_registry_events_thread(*core);
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return l.at("state").as_string() == "connected"; }));
  core->shut_down();  // returns only once the thread, blocked in its read, has ended
  EXPECT_EQ(server->opened, 1);
}

// Over real HTTP: the server takes the event stream's request and never answers its head. The
// shutdown ends that wait instead of waiting out the stream's 45 s.
TEST(RegistryEventsLoop, AShutdownEndsAStreamWaitingForItsHead) {
  test_support::CannedPeer peer({std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), std::nullopt});
  ASSERT_GT(peer.port(), 0);
  auto core = std::make_unique<Core>(CoreState(), std::make_unique<NullWriter>());
  core->set_current_link(LinkFile{false, LinkMode::Remote, 1, peer.url(), "dev", "PC", "tok"});
  spawn_registry_events_thread(*core);
  ASSERT_TRUE(test_support::eventually([&] { return peer.requests() == 2; })) << "the stream was never asked for";
  std::atomic<bool> ended{false};
  std::thread shutting([&] {
    core->shut_down();
    ended = true;
  });
  EXPECT_TRUE(test_support::eventually([&] { return ended.load(); })) << "the shutdown waited for the stream's head";
  shutting.join();
}

// A refusal that arrives while the link is being replaced (a change of server holds the state until
// its new link is current) waits for the change and then finds the refused link gone: it neither
// revokes nor marks the new link.
TEST(RegistryEventsLoop, ARefusalWaitsForAChangeOfLinkUnderWay) {
  auto server = std::make_shared<ScriptedServer>();
  auto core = linked_core(server);
  const LinkFile refused = *core->current_link();
  LinkFile next = refused;
  next.server_url = "http://other.example";
  next.token = "other-token";
  const std::uint64_t generation = core->link_generation();
  std::thread refusal;
  auto switched = core->store().exclusive([&](CoreState&, const StateStore::WriteFn&) -> Result<void, CoreError> {
    refusal = std::thread([&] { apply_link_revocation(*core, refused); });
    // Room for a refusal that does not wait for the state to move the generation on; one that waits
    // cannot, and the limit passes.
    (void)test_support::eventually([&] { return core->link_generation() != generation; }, std::chrono::seconds(1));
    core->set_current_link(next);
    return Ok();
  });
  refusal.join();
  ASSERT_TRUE(switched);
  ASSERT_TRUE(core->current_link());
  EXPECT_EQ(*core->current_link(), next);
  EXPECT_EQ(core->link_generation(), generation);
  EXPECT_NE(core->store().read([](const CoreState& s) { return qv::core::testing::link_value(s.link); }).at("state").as_string(), "revoked");
  core->shut_down();
}

// Drops to an unprivileged user that may start no further process or thread; false when the test does
// not run as root (it then cannot drop).
bool run_without_threads() {
  if (::geteuid() != 0) return false;
  const rlimit none{0, 0};
  return ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::setrlimit(RLIMIT_NPROC, &none) == 0;
}

TEST(RegistryEventsLoopDeathTest, AThreadThatCannotStartEndsTheCore) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to a user with a process limit";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto core = linked_core(std::make_shared<ScriptedServer>());
        if (!run_without_threads()) std::abort();
        spawn_registry_events_thread(*core);
        std::exit(0);  // the thread started after all
      },
      "registry event thread can be started");
}

TEST(RegistryEventsLoop, NoThreadWithoutAUsableLink) {
  auto server = std::make_shared<ScriptedServer>();
  auto core = std::make_unique<Core>(CoreState(), std::make_unique<NullWriter>());
  core->set_registry(server);
  spawn_registry_events_thread(*core);
  core->set_current_link(LinkFile{true, LinkMode::Remote, 1, "http://srv.example", "dev", "PC", "tok"});
  spawn_registry_events_thread(*core);
  core->shut_down();
  EXPECT_EQ(server->opened, 0);
}

Workspace ws(std::string id) {
  Workspace w;
  w.id = std::move(id);
  return w;
}
AppWindow win(std::string id) {
  AppWindow w;
  w.id = std::move(id);
  return w;
}

// Each of the link's threads carries its own name (the system keeps its first 15 bytes).
TEST(RegistryEventsLoop, ALayoutSnapshotStartsTheNamedLayoutSyncThread) {
  auto server = std::make_shared<ScriptedServer>();
  server->chunks = {"data: {\"event\":\"apps.snapshot\",\"apps\":[]}\n\n",
                    "data: {\"event\":\"layout.snapshot\",\"workspaces\":[],\"desktops\":[],\"windows\":[],"
                    "\"desktop_wallpapers\":[],\"desktop_shortcuts\":[]}\n\n"};
  server->stay_open = true;
  CoreState s;
  s.shared.workspaces = {layout::Workspace{"w1", "Home", "t", "t"}};
  s.sync.record(EntityKey{EntityKind::Workspace, "w1"});  // a local change the server has not seen
  auto core = std::make_unique<Core>(std::move(s), std::make_unique<NullWriter>());
  core->set_registry(server);
  core->set_current_link(LinkFile{false, LinkMode::Remote, 1, "http://srv.example", "dev", "PC", "tok"});
  spawn_registry_events_thread(*core);
  const bool sent = [&] {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lock(server->mu);
        if (server->layout_thread && server->report_thread) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }();
  core->shut_down();
  ASSERT_TRUE(sent) << "no layout batch or report was sent";
  EXPECT_EQ(*server->layout_thread, std::string("quorvellanta-layout-sync").substr(0, 15));
  EXPECT_EQ(*server->report_thread, std::string("quorvellanta-layout-report").substr(0, 15));
}

// While it stands, no new thread of this process can start: the default stack asked for is larger than
// any machine maps. `end` (or the destructor) gives threads back.
class ThreadsRefused {
 public:
  ThreadsRefused() {
    ok_ = pthread_getattr_default_np(&normal_) == 0 && pthread_attr_init(&huge_) == 0 &&
          pthread_attr_setstacksize(&huge_, std::size_t{1} << 46) == 0 && pthread_setattr_default_np(&huge_) == 0;
  }
  ~ThreadsRefused() {
    end();
    pthread_attr_destroy(&huge_);
    pthread_attr_destroy(&normal_);
  }
  ThreadsRefused(const ThreadsRefused&) = delete;
  ThreadsRefused& operator=(const ThreadsRefused&) = delete;
  bool ok() const { return ok_; }
  void end() {
    if (ok_) pthread_setattr_default_np(&normal_);
    ok_ = false;
  }

 private:
  pthread_attr_t normal_{}, huge_{};
  bool ok_ = false;
};

// Hands out one stage of its chunks each time it is let on, then waits until cancelled.
class StagedStream : public ByteStream {
 public:
  explicit StagedStream(std::vector<std::string> stages) : stages_(std::move(stages)) {}
  Result<std::size_t, std::string> read(std::string& out, std::size_t) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return next_ < released_ || cancelled_; });
    if (cancelled_) return Err(std::string("the stream was closed"));
    out += stages_[next_];
    return stages_[next_++].size();
  }
  void cancel() override {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    cv_.notify_all();
  }
  void let_on() {
    std::lock_guard lock(mu_);
    if (released_ < stages_.size()) ++released_;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> stages_;
  std::size_t next_ = 0, released_ = 0;
  bool cancelled_ = false;
};

class StagedServer : public ScriptedServer {
 public:
  Result<StreamedReply, std::string> open_stream(const StreamRequest&) override {
    StreamedReply reply;
    reply.status = 200;
    auto stream = std::make_unique<StagedStream>(stages);
    std::lock_guard lock(mu);
    this->stream = stream.get();
    stages.clear();
    reply.body = std::move(stream);
    return reply;
  }
  void let_on() {
    std::lock_guard lock(mu);
    stream->let_on();
  }
  std::vector<std::string> stages;
  StagedStream* stream = nullptr;
};

// When the system gives no thread for the layout sync, one line says so and the stream goes on
// (the next event is still applied); nothing ends the program.
TEST(RegistryEventsLoop, ALayoutThreadThatCannotStartIsReportedAndTheStreamGoesOn) {
  auto server = std::make_shared<StagedServer>();
  server->stages = {"data: {\"event\":\"apps.snapshot\",\"apps\":[]}\n\n",
                    "data: {\"event\":\"layout.snapshot\",\"workspaces\":[],\"desktops\":[],\"windows\":[],"
                    "\"desktop_wallpapers\":[],\"desktop_shortcuts\":[]}\n\n"
                    "data: {\"event\":\"connections.snapshot\",\"connections\":[{\"name\":\"c\"}]}\n\n"};
  auto core = linked_core(server);
  spawn_registry_events_thread(*core);
  ASSERT_TRUE(test_support::eventually([&] {
    std::lock_guard lock(server->mu);
    return server->stream != nullptr;
  }));
  server->let_on();
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return l.contains("state") && l.at("state").as_string() == "connected"; }));
  ::testing::internal::CaptureStderr();
  ThreadsRefused refused;
  ASSERT_TRUE(refused.ok());
  server->let_on();
  const bool went_on = test_support::eventually([&] { return core->connections().size() == 1; });
  refused.end();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(went_on);
  EXPECT_NE(err.find("동기화 스레드를 시작할 수 없습니다: "), std::string::npos) << err;
  core->shut_down();
}

// A layout sync the system gave no thread for is tried again at the next layout snapshot, though the
// app list has not changed since.
TEST(RegistryEventsLoop, ALayoutSyncThatCouldNotStartIsTriedAgainAtTheNextSnapshot) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads in the plain build only";
  const std::string layout =
      "data: {\"event\":\"layout.snapshot\",\"workspaces\":[],\"desktops\":[],\"windows\":[],"
      "\"desktop_wallpapers\":[],\"desktop_shortcuts\":[]}\n\n";
  auto server = std::make_shared<StagedServer>();
  server->stages = {"data: {\"event\":\"apps.snapshot\",\"apps\":[]}\n\n",
                    layout + "data: {\"event\":\"connections.snapshot\",\"connections\":[{\"name\":\"c\"}]}\n\n",
                    layout};
  CoreState s;
  s.shared.workspaces = {layout::Workspace{"w1", "Home", "t", "t"}};
  s.sync.record(EntityKey{EntityKind::Workspace, "w1"});  // a local change the server has not seen
  auto core = std::make_unique<Core>(std::move(s), std::make_unique<NullWriter>());
  core->set_registry(server);
  core->set_current_link(LinkFile{false, LinkMode::Remote, 1, "http://srv.example", "dev", "PC", "tok"});
  spawn_registry_events_thread(*core);
  ASSERT_TRUE(test_support::eventually([&] {
    std::lock_guard lock(server->mu);
    return server->stream != nullptr;
  }));
  server->let_on();
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return l.contains("state") && l.at("state").as_string() == "connected"; }));
  ASSERT_TRUE(test_support::eventually([&] {
    std::lock_guard lock(server->mu);
    return server->report_thread.has_value();
  }));
  ::testing::internal::CaptureStderr();
  ThreadsRefused refused;
  ASSERT_TRUE(refused.ok());
  server->let_on();
  const bool went_on = test_support::eventually([&] { return core->connections().size() == 1; });
  refused.end();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(went_on);
  EXPECT_NE(err.find("동기화 스레드를 시작할 수 없습니다: "), std::string::npos) << err;
  {
    std::lock_guard lock(server->mu);
    EXPECT_FALSE(server->layout_thread.has_value());
  }
  server->let_on();
  const bool synced = test_support::eventually([&] {
    std::lock_guard lock(server->mu);
    return server->layout_thread.has_value();
  });
  core->shut_down();
  EXPECT_TRUE(synced) << "the second layout snapshot started no layout sync";
}

TEST(LayoutSync, BatchHoldsEveryPendingEntityOrItsId) {
  SharedState s;
  s.workspaces = {ws("w1")};
  s.windows = {win("x1"), win("x2")};
  SyncState sync;
  sync.pending = {{{EntityKind::Workspace, "w1"}, 3},
                  {{EntityKind::Workspace, "gone"}, 4},
                  {{EntityKind::Window, "x2"}, 5},
                  {{EntityKind::DesktopShortcut, "d/s"}, 6}};
  auto b = build_layout_sync_batch(s, sync);
  EXPECT_EQ(b.sent, sync.pending);
  ASSERT_EQ(b.changes.workspaces.size(), 1u);
  EXPECT_EQ(b.changes.workspaces[0].id, "w1");
  EXPECT_EQ(b.changes.deleted_workspaces, std::vector<std::string>{"gone"});
  ASSERT_EQ(b.changes.windows.size(), 1u);
  EXPECT_EQ(b.changes.windows[0].id, "x2");
  EXPECT_EQ(b.changes.deleted_desktop_shortcuts, std::vector<std::string>{"d/s"});
  EXPECT_TRUE(build_layout_sync_batch(s, SyncState()).empty());
}

TEST(LayoutSync, ARefusedBatchDropsLayoutEntriesButKeepsShortcutsAndWallpapers) {
  CoreState state;
  state.link = qv::core::LinkStatus(qv::core::LinkConnected{});
  state.snapshot_epoch = 4;
  state.sync.pending = {{{EntityKind::Workspace, "w1"}, 1},
                        {{EntityKind::Window, "x1"}, 9},  // changed again after the batch was built
                        {{EntityKind::DesktopShortcut, "d/s"}, 2},
                        {{EntityKind::DesktopWallpaper, "d"}, 3},
                        {{EntityKind::Desktop, "later"}, 4}};  // not in the batch
  Core core(state, std::make_unique<NullWriter>());
  const std::map<EntityKey, std::uint64_t> sent = {{{EntityKind::Workspace, "w1"}, 1},
                                                   {{EntityKind::Window, "x1"}, 2},
                                                   {{EntityKind::DesktopShortcut, "d/s"}, 2},
                                                   {{EntityKind::DesktopWallpaper, "d"}, 3}};
  EXPECT_FALSE(*commit_layout_batch_refused(core, core.link_generation(), 3, sent));  // another connection
  ASSERT_TRUE(*commit_layout_batch_refused(core, core.link_generation(), 4, sent));
  auto pending = core.store().read([](const CoreState& s) { return s.sync.pending; });
  std::vector<EntityKey> keys;
  for (const auto& [k, n] : pending) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<EntityKey>{{EntityKind::Desktop, "later"},
                                          {EntityKind::DesktopShortcut, "d/s"},
                                          {EntityKind::DesktopWallpaper, "d"}}));
}

}  // namespace
}  // namespace qv::core
