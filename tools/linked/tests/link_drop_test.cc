// The device event stream over a link that drops and returns: a real local server behind a proxy
// that cuts every connection and refuses new ones for a while. The link shows offline while it is
// down and connected again once it is back; nothing that only a revocation withdraws goes meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <sqlite3.h>

#include "core/state/testing/link_statuses.h"
#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/entry/startup.h"
#include "core/link/device_events.h"
#include "core/sharing/sharing_feature.h"
#include "orchestrator/sessions/shared_windows.h"
#include "core/link/layout_sync.h"
#include "orchestrator/db/state.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/dropping_proxy.h"
#include "tools/linked/testing/linked_server.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

constexpr const char* kNotes = R"json({"id":"notes","name":"메모","requires":{"blocks":40},
  "ui":{"type":"text","value":"hi"}})json";

std::uint16_t port_of(const std::string& url) {
  return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

// Waits until the link status satisfies `ok`; false after about 60 seconds.
bool wait_link(Core& core, const std::function<bool(const json::Value&)>& ok) {
  auto& signal = core.events().change_signal();
  for (int i = 0; i < 600; ++i) {
    const auto seen = signal.current();
    if (core.store().read([&](const CoreState& s) { return ok(qv::core::testing::link_value(s.link)); })) return true;
    signal.wait(seen, std::chrono::milliseconds(100));
  }
  return false;
}

bool has_state(const json::Value& link, std::string_view state) {
  const json::Value* s = link.find("state");
  return s && s->is_string() && s->as_string() == state;
}

// Waits up to about 60 seconds for `ok`.
bool wait_until(const std::function<bool()>& ok) {
  for (int i = 0; i < 600; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ok();
}

TEST(LinkDrop, TheEventStreamGoesOfflineAndComesBackWithNothingWithdrawn) {
  test_support::LinkedServer server;
  ASSERT_TRUE(server.running());
  server.publish(kNotes);
  test_support::DroppingProxy proxy(port_of(server.url()));
  ASSERT_GT(proxy.port(), 0);

  auto core = std::make_unique<Core>(CoreState(), std::make_unique<NullWriter>());
  LinkFile link = server.link_file(LinkMode::Remote);
  link.server_url = proxy.url();
  core->set_current_link(link);
  std::atomic<int> revoked{0};
  core->update_device_event_hooks([&](DeviceEventHooks& hooks) { hooks.link_revoked.push_back([&] { ++revoked; }); });
  auto apps = [&] { return core->store().read([](const CoreState& s) { return s.shared.apps.size(); }); };
  auto link_text = [&] { return core->store().read([](const CoreState& s) { return qv::codec::to_text(s.link); }); };

  spawn_registry_events_thread(*core);
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return has_state(l, "connected"); })) << link_text();
  ASSERT_EQ(apps(), 1u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("drop " + std::to_string(round + 1));
    const int passed = proxy.connections();
    proxy.cut();
    ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return has_state(l, "offline"); })) << link_text();
    // The core tries again while the link is down and is turned away.
    ASSERT_TRUE(wait_until([&] { return proxy.refused() > 0; }));
    EXPECT_EQ(apps(), 1u) << "an app the server still has stays";
    ASSERT_TRUE(core->current_link());
    EXPECT_FALSE(core->current_link()->revoked);
    EXPECT_EQ(core->current_link()->token, link.token);

    proxy.restore();
    ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return has_state(l, "connected"); })) << link_text();
    EXPECT_GT(proxy.connections(), passed);
    EXPECT_EQ(apps(), 1u);
    ASSERT_TRUE(core->current_link());
    EXPECT_FALSE(core->current_link()->revoked);
  }
  EXPECT_EQ(revoked, 0) << "a link that drops is not a revocation";
  core->shut_down();
  proxy.stop();
}

}  // namespace
}  // namespace qv::core

namespace qv::core {
namespace {

// The stored name of the workspace `id` on the server, or "" when it has none; `rows` how many it has.
std::string server_workspace(const test_support::LocalServer& server, const std::string& id, int& rows) {
  auto db = orch::lock_database(server.state());
  rows = 0;
  if (!db) return "";
  sqlite3_stmt* statement = nullptr;
  std::string data;
  if (sqlite3_prepare_v2((*db)->handle(), "SELECT data FROM workspaces WHERE id = ?", -1, &statement, nullptr) != SQLITE_OK)
    return "";
  sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    ++rows;
    data = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  auto parsed = json::parse(data);
  const json::Value* name = parsed && parsed->is_object() ? parsed->find("name") : nullptr;
  return name && name->is_string() ? std::string(name->as_string()) : std::string();
}

std::size_t pending(Core& core) {
  return core.store().read([](const CoreState& s) { return s.sync.pending.size(); });
}

// The layout sync over a link that drops: a batch whose answer is lost on the way back stays pending
// and is sent again (a batch carries each entity as it now is, so the server ends up with it once); a
// change made while the link is down is kept and sent once it is back. Nothing pending is lost, and the
// link is never taken for revoked.
TEST(LinkDrop, LayoutChangesMadeWhileTheLinkIsDownAreSentOnceItIsBack) {
  test_support::LinkedServer server;
  ASSERT_TRUE(server.running());
  test_support::DroppingProxy proxy(port_of(server.url()));
  ASSERT_GT(proxy.port(), 0);
  CoreState s;
  s.link = qv::core::LinkStatus(qv::core::LinkConnected{});
  s.snapshot_epoch = 4;
  s.shared.workspaces = {layout::Workspace{"w1", "Home", "2026-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z"}};
  s.sync.record(EntityKey{EntityKind::Workspace, "w1"});
  auto core = std::make_unique<Core>(std::move(s), std::make_unique<NullWriter>());
  LinkFile link = server.link_file(LinkMode::Remote);
  link.server_url = proxy.url();
  core->set_current_link(link);

  proxy.lose_next_reply();
  std::atomic<bool> stop{false};
  std::thread loop([&] { layout_batch_sync(*core, core->link_generation(), 4, [&] { return stop.load(); }); });
  int rows = 0;
  EXPECT_TRUE(wait_until([&] { return proxy.lost() == 1; })) << "the batch never went out";
  EXPECT_TRUE(wait_until([&] { return pending(*core) == 0; })) << "the batch was not sent again";
  EXPECT_EQ(server_workspace(server, "w1", rows), "Home");
  EXPECT_EQ(rows, 1);

  // Renamed while the link is down.
  proxy.cut();
  core->change_memory([](CoreState& state) {
    state.shared.workspaces[0].name = "Office";
    state.shared.workspaces[0].updated_at = "2026-01-02T00:00:00.000Z";
    state.sync.record(EntityKey{EntityKind::Workspace, "w1"});
    return true;
  });
  core->events().change_signal().notify();
  EXPECT_TRUE(wait_until([&] { return proxy.refused() > 0; })) << "the change was not tried while the link was down";
  EXPECT_EQ(pending(*core), 1u) << "the change is kept while it cannot be sent";
  proxy.restore();
  EXPECT_TRUE(wait_until([&] { return pending(*core) == 0; })) << "the change was not sent once the link was back";
  EXPECT_EQ(server_workspace(server, "w1", rows), "Office");
  EXPECT_EQ(rows, 1);
  stop = true;
  loop.join();
  ASSERT_TRUE(core->current_link());
  EXPECT_FALSE(core->current_link()->revoked);
  EXPECT_EQ(core->store().read([](const CoreState& state) { return state.shared.workspaces.size(); }), 1u);
  core->shut_down();
}

}  // namespace
}  // namespace qv::core

namespace qv::core {
namespace {

// The view the server holds of the window `window` of `device`, as JSON text; "" when none.
std::string server_share(const test_support::LocalServer& server, const std::string& device, const std::string& window) {
  auto table = orch::shared_windows(server.state()).shared_views.lock();
  if (!table) return "";
  auto it = (*table)->find({device, window});
  return it == (*table)->end() ? std::string() : json::to_string(it->second);
}

Result<CoreResponse, CoreError> run_line(Core& core, const std::string& line) {
  auto parsed = json::parse(line);
  EXPECT_TRUE(parsed) << line;
  auto args = json::Value::object({{"request", *parsed}});
  auto request = core_request::read_core_request_call(&args);
  EXPECT_TRUE(request) << line;
  if (!request) return Err(CoreError{});
  return run_core_request(core, std::move(*request));
}

// A shared window over a link that drops: the server lets the device's views go with its stream, and
// once the link is back the core shares them again, with the view changed while the link was down.
// The window stays shared on the device throughout.
TEST(LinkDrop, SharedWindowsAreSharedAgainOnceTheLinkIsBack) {
  test_support::TempDir tmp;
  CoreStartConfig config;
  config.data_dir = tmp.path;
  config.device_name = "pc";
  auto started = core_start(std::move(config));
  ASSERT_TRUE(started) << started.error().message;
  std::unique_ptr<Core> core = std::move(*started);
  auto sharing = sharing::attach_sharing(*core);
  ASSERT_TRUE(run_line(*core, R"({"op":"app.import","definition_json":"{\"id\":\"memo\",\"name\":\"메모\",\"requires\":{\"blocks\":4},\"ui\":{\"type\":\"text\",\"value\":\"x\"}}"})"));
  auto state = run_line(*core, R"({"op":"state.get"})");
  ASSERT_TRUE(state);
  const auto& desktops = state->get<core_request::reply::StateGet>().snapshot.shared.desktops;
  ASSERT_FALSE(desktops.empty());
  const std::string workspace = desktops[0].workspace_id;
  auto opened = run_line(*core, R"({"op":"window.open","desktop_id":")" + desktops[0].id + R"(","app_id":"memo"})");
  ASSERT_TRUE(opened);
  const std::string window = opened->get<core_request::reply::WindowOpen>().window.id;
  auto view = [&](const std::string& text) {
    return run_line(*core, R"({"op":"share.view","window_id":")" + window + R"(","view":{"text":)" +
                               json::to_string(json::Value(text)) +
                               R"(,"visual":false,"bounds":{"x":0,"y":0,"width":10,"height":10}}})");
  };
  ASSERT_TRUE(run_line(*core, R"({"op":"share.set","window_id":")" + window + R"(","on":true})"));
  ASSERT_TRUE(view("처음"));

  test_support::LinkedServer server;
  ASSERT_TRUE(server.running());
  server.add_workspace(workspace, server.device_id());
  test_support::DroppingProxy proxy(port_of(server.url()));
  ASSERT_GT(proxy.port(), 0);
  LinkFile link = server.link_file(LinkMode::Remote);
  link.server_url = proxy.url();
  core->set_current_link(link);
  spawn_registry_events_thread(*core);
  auto link_text = [&] { return core->store().read([](const CoreState& s) { return qv::codec::to_text(s.link); }); };
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return has_state(l, "connected"); })) << link_text();
  ASSERT_TRUE(wait_until([&] { return server_share(server, server.device_id(), window).find("처음") != std::string::npos; }))
      << "the view was never shared";

  proxy.cut();
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return has_state(l, "offline"); })) << link_text();
  ASSERT_TRUE(view("끊긴 동안"));
  proxy.restore();
  ASSERT_TRUE(wait_link(*core, [](const json::Value& l) { return has_state(l, "connected"); })) << link_text();
  EXPECT_TRUE(wait_until([&] {
    return server_share(server, server.device_id(), window).find("끊긴 동안") != std::string::npos;
  })) << "the view changed while the link was down was not shared again: "
      << server_share(server, server.device_id(), window);
  EXPECT_TRUE(core->store().read([&](const CoreState& s) { return std::count(s.shared_windows.begin(), s.shared_windows.end(), window) == 1; }));
  ASSERT_TRUE(core->current_link());
  EXPECT_FALSE(core->current_link()->revoked);
  core->shut_down();
  proxy.stop();
}

}  // namespace
}  // namespace qv::core
