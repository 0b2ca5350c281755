// The device event stream over a link that drops and returns: a real local server behind a proxy
// that cuts every connection and refuses new ones for a while. The link shows offline while it is
// down and connected again once it is back; nothing that only a revocation withdraws goes meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/link/device_events.h"
#include "platform/json/writer.h"
#include "platform/testing/dropping_proxy.h"
#include "platform/testing/linked_server.h"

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
    if (core.store().read([&](const CoreState& s) { return ok(s.link); })) return true;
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
  auto link_text = [&] { return core->store().read([](const CoreState& s) { return json::to_string(s.link); }); };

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
