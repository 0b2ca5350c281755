// The layout report: the folders it names (grants, the whole-PC permissions the PC access list grants),
// and the report loop against a scripted server: one report at first, nothing more while nothing
// changes, a new report a quiet second after a change, the device's link revoked on 401.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "core/link/layout_report.h"
#include "core/tests/test_apps.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

constexpr const char* kPermissions =
    R"("permissions":[{"module":"files","id":"docs","access":"read","label":"문서","scope":"folder"},)"
    R"({"module":"files","id":"disk","access":"read","label":"내 PC","scope":"pc"},)"
    R"({"module":"files","id":"all","access":"readwrite","label":"모든 파일","scope":"pc"}])";

AppWindow window(std::string id, std::string app) {
  AppWindow w;
  w.id = std::move(id);
  w.app_id = std::move(app);
  w.app_version = 1;
  w.desktop_id = "d1";
  w.created_at = w.updated_at = "2026-01-01T00:00:00Z";
  return w;
}

Grant grant(std::string window_id, std::string permission) {
  return Grant{std::move(window_id), std::move(permission), "/home/user/secret/place", "place", "2026-01-01T00:00:00Z"};
}

CoreState reported_state() {
  CoreState s;
  s.shared.apps = {testing::test_app("files", 1), testing::test_app("plain", 1)};
  s.shared.app_versions = {testing::test_app_version("files", 1, kPermissions), testing::test_app_version("plain", 1)};
  s.shared.windows = {window("wf1", "files"), window("wp", "plain"), window("wf2", "files")};
  s.device.active_workspace_id = "w1";
  s.device.active_desktop_ids = {{"w1", "d1"}};
  return s;
}

TEST(LayoutReport, FoldersOfGrantsAndOfThePcAccessList) {
  CoreState s = reported_state();
  s.device.grants = {grant("wf1", "docs"),   // a folder permission: reported
                     grant("wf1", "disk"),   // a whole-PC permission: left out here
                     grant("gone", "docs"),  // its window is gone: still reported
                     grant("wp", "nothing")};  // undeclared: still reported
  s.device.pc_access = {PcAccess{"files", "disk", "2026-01-01T00:00:00Z"}, PcAccess{"plain", "disk", "t"}};
  const layout::DeviceLayout report = build_layout_report(s);
  const std::vector<layout::LayoutFolder> expected = {
      {"wf1", "docs", "place"}, {"gone", "docs", "place"}, {"wp", "nothing", "place"},
      // Then per window in stored order, each whole-PC permission the list grants to its app, by label.
      {"wf1", "disk", "내 PC"}, {"wf2", "disk", "내 PC"}};
  EXPECT_EQ(report.folders, expected);
  EXPECT_EQ(report.windows, s.shared.windows);
  EXPECT_EQ(report.active_workspace_id, std::optional<std::string>("w1"));
  EXPECT_EQ(report.active_desktop_ids, s.device.active_desktop_ids);
  EXPECT_TRUE(report.data_errors.empty());
  // A grant's root path never leaves the device.
  EXPECT_EQ(codec::to_text(report).find("/home/user"), std::string::npos);

  // Without a PC access list only the grants count.
  s.device.pc_access.clear();
  EXPECT_EQ(build_layout_report(s).folders.size(), 3u);
}

// Takes layout reports; the queued statuses answer them in turn (then 204).
class LayoutServer : public RegistryClient {
 public:
  Result<HttpReply, std::string> exchange(const HttpExchange& r) override {
    std::lock_guard lock(mu);
    sent.push_back(r);
    HttpReply reply;
    reply.status = 204;
    if (!statuses.empty()) {
      reply.status = statuses.front();
      statuses.pop_front();
    }
    return reply;
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return sent.size();
  }
  std::string body(std::size_t i) {
    std::lock_guard lock(mu);
    return *sent.at(i).body;
  }
  std::mutex mu;
  std::vector<HttpExchange> sent;
  std::deque<std::uint16_t> statuses;
};

struct Loop {
  std::shared_ptr<LayoutServer> server = std::make_shared<LayoutServer>();
  std::unique_ptr<Core> core;
  std::atomic<bool> stop{false};
  std::atomic<int> revoked{0};
  std::thread thread;
  Loop() {
    CoreState s = reported_state();
    s.link = qv::core::LinkStatus(qv::core::LinkConnected{});
    s.snapshot_epoch = 4;
    core = std::make_unique<Core>(std::move(s), std::make_unique<NullWriter>());
    core->set_registry(server);
    core->set_current_link(LinkFile{false, LinkMode::Remote, 1, "http://srv.example", "dev", "PC", "tok"});
    core->update_device_event_hooks([](DeviceEventHooks& h) {
      h.layout_data_errors = [] {
        return std::vector<layout::LayoutDataError>{{"wf1", "/sources/feed", "failed", std::string("DATA_X"), {"d"}}};
      };
    });
  }
  void start() {
    thread = std::thread([this] {
      report_device_layout(*core, core->link_generation(), 4, [this] { return stop.load(); },
                           [this](const LinkFile& l) {
                             EXPECT_EQ(l.token, "tok");
                             ++revoked;
                           });
    });
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (server->count() < n && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return server->count() >= n;
  }
  ~Loop() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

TEST(LayoutReport, SentOnceThenOnlyAfterAChange) {
  Loop f;
  f.start();
  ASSERT_TRUE(f.wait_for(1, std::chrono::seconds(5)));
  EXPECT_EQ(f.server->sent[0].method, "PUT");
  EXPECT_EQ(f.server->sent[0].url, "http://srv.example/api/device/layout");
  const json::Value first = *json::parse(f.server->body(0));
  EXPECT_EQ(first.at("windows").items().size(), 3u);
  EXPECT_EQ(first.at("data_errors").items().size(), 1u);
  EXPECT_EQ(first.at("data_errors").items()[0].at("pointer").as_string(), "/sources/feed");

  // Quiet seconds pass: the report is rebuilt but not sent again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  EXPECT_EQ(f.server->count(), 1u);

  // A change: a second report follows once a quiet second has passed.
  ASSERT_TRUE(f.core->commit_state<bool>(CommitMode::Untracked, [](CoreState& s) -> Result<bool, CoreError> {
    s.device.active_desktop_ids["w1"] = "d2";
    return true;
  }));
  ASSERT_TRUE(f.wait_for(2, std::chrono::seconds(5)));
  EXPECT_EQ(json::parse(f.server->body(1))->at("active_desktop_ids").at("w1").as_string(), "d2");
  EXPECT_EQ(f.revoked.load(), 0);
}

// A new device's first report goes out before its layout is merged with the server's, so the server keeps
// none of the workspace it shows: the report goes again, the same, once the merge has sent that workspace
// and the server has taken it, and not while the workspace is still on its way.
TEST(LayoutReport, SentAgainOnceTheServerKnowsWhatItShows) {
  Loop f;
  f.start();
  ASSERT_TRUE(f.wait_for(1, std::chrono::seconds(5)));
  // The merge with the server's layout: the local workspace is to be sent (a shortcut, too).
  ASSERT_TRUE(f.core->commit_state<bool>(CommitMode::Untracked, [](CoreState& s) -> Result<bool, CoreError> {
    s.sync.merged = true;
    s.sync.pending[EntityKey{EntityKind::Workspace, "w1"}] = 1;
    s.sync.pending[EntityKey{EntityKind::DesktopShortcut, "s1"}] = 2;
    return true;
  }));
  // The sync's answer: the workspace is taken, the shortcut (no part of a report) stays pending.
  ASSERT_TRUE(f.core->commit_state<bool>(CommitMode::Untracked, [](CoreState& s) -> Result<bool, CoreError> {
    s.sync.pending.erase(EntityKey{EntityKind::Workspace, "w1"});
    return true;
  }));
  ASSERT_TRUE(f.wait_for(2, std::chrono::seconds(5)));
  EXPECT_EQ(f.server->body(1), f.server->body(0));
}

TEST(LayoutReport, RefusedDeviceAndNoLongerCurrent) {
  {
    Loop f;
    f.server->statuses = {401};
    f.start();
    f.thread.join();  // the loop ends by itself
    EXPECT_EQ(f.revoked.load(), 1);
    EXPECT_EQ(f.server->count(), 1u);
  }
  {
    // The link status leaves "connected": the loop ends without sending.
    Loop f;
    f.core->change_memory([](CoreState& s) {
      s.link = qv::core::LinkStatus(qv::core::LinkOffline{});
      return true;
    });
    f.start();
    f.thread.join();
    EXPECT_EQ(f.server->count(), 0u);
  }
  {
    // A new apps snapshot: the loop of the older one ends.
    Loop f;
    f.start();
    ASSERT_TRUE(f.wait_for(1, std::chrono::seconds(5)));
    f.core->change_memory([](CoreState& s) {
      ++s.snapshot_epoch;
      return true;
    });
    f.thread.join();
    EXPECT_EQ(f.server->count(), 1u);
  }
}

}  // namespace
}  // namespace qv::core
