// The store client of a running core: stores allowed in the device state, the store app's invites kept
// as the device's (written at once, a failed write keeping the previous ones), and an open store app
// window's invites going before the device's.
#include <gtest/gtest.h>

#include <future>

#include "core/store_client/core_store_client.h"
#include "core/store_client/store_fetch.h"
#include "platform/https/ip_address.h"
#include "platform/json/reader.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"

namespace qv::store {
namespace {

class Writer : public core::StateWriter {
 public:
  bool fail = false;
  int writes = 0;
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks marks) override {
    if (fail) return Err(CoreError{std::nullopt, ErrorCode::Io, "disk full", {}});
    if (marks.device) ++writes;
    return Ok();
  }
};

struct Fixture {
  Writer* writer = nullptr;
  std::unique_ptr<core::Core> core;
  explicit Fixture(std::vector<std::string> granted) {
    core::CoreState state;
    state.device.store_servers = std::move(granted);
    auto w = std::make_unique<Writer>();
    writer = w.get();
    core = std::make_unique<core::Core>(std::move(state), std::move(w));
  }
  std::map<std::string, std::string> invites() {
    return core->store().read([](const core::CoreState& s) { return s.device.store_invites; });
  }
};

TEST(CoreStoreClient, RemembersTheStoreAppsInvites) {
  Fixture f({});
  const json::Value first = *json::parse(R"({"https://Store.Example/":" Code ","bad":"x"})");
  EXPECT_TRUE(store_remember_invite(*f.core, first));
  EXPECT_EQ(f.invites(), (std::map<std::string, std::string>{{"https://store.example", "code"}}));
  EXPECT_EQ(f.writer->writes, 1);
  // The same invites in another shape: nothing to write.
  EXPECT_FALSE(store_remember_invite(*f.core, *json::parse(R"([{"server":"https://store.example","invite":"CODE"}])")));
  EXPECT_EQ(f.writer->writes, 1);
  // A failed write keeps the previous invites.
  f.writer->fail = true;
  EXPECT_FALSE(store_remember_invite(*f.core, *json::parse(R"({"https://other.example":"x"})")));
  EXPECT_EQ(f.invites(), (std::map<std::string, std::string>{{"https://store.example", "code"}}));
  // A value that holds no invites clears them.
  f.writer->fail = false;
  EXPECT_TRUE(store_remember_invite(*f.core, json::Value()));
  EXPECT_TRUE(f.invites().empty());
}

TEST(CoreStoreClient, AuthorizesWithTheDevicesGrantsAndInvites) {
  Fixture f({"http://127.0.0.1:9"});
  ASSERT_TRUE(store_remember_invite(*f.core, *json::parse(R"({"http://127.0.0.1:9/":"Code"})")));
  auto client = make_core_store_client(*f.core);
  auto granted = client->authorize("shop", "http://127.0.0.1:9/");
  ASSERT_TRUE(granted.ok()) << granted.error().message;
  EXPECT_EQ(granted->server, "http://127.0.0.1:9");
  EXPECT_EQ(granted->invite, "code");
  ASSERT_NE(granted->access, nullptr);
  EXPECT_NE(dynamic_cast<const AllowedServerTransport*>(granted->access->transport.get()), nullptr);
  auto other = client->authorize("shop", "http://127.0.0.1:10");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().id, "STORECLIENT_SERVER_PERMISSION_REQUIRED");
  EXPECT_EQ(*client->normalize("HTTPS://Store.Example:443/a/"), "https://store.example/a");
  // Nothing listens there: the fetch error keeps the store client's error.
  auto index = client->fetch_index(*granted, "p");
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error().error.id, "STORECLIENT_FETCH_TRANSPORT_FAILED");
}

// A store that takes the connection and never answers, read while the core stops: the read ends at once
// with the store client's transport error instead of holding its caller for the request's time limit,
// whether the store is one the device allowed (plain HTTP here) or a public one (HTTPS, whose greeting
// never comes either).
TEST(CoreStoreClient, AStopEndsAReadOfAStoreThatNeverAnswers) {
  struct Case {
    const char* name;
    bool granted;
  } cases[] = {{"an allowed store", true}, {"a public store", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::CannedPeer peer(std::nullopt);
    ASSERT_NE(peer.port(), 0);
    const std::string address = c.granted ? peer.url() : "https://store.test";
    Fixture f(c.granted ? std::vector<std::string>{peer.url()} : std::vector<std::string>{});
    auto seam = std::make_shared<TransportSeam>();
    https::TestSeam public_seam;
    public_seam.port = static_cast<std::uint16_t>(peer.port());
    public_seam.resolver = [](const std::string&, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
      return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
    };
    public_seam.is_public = [](const https::IpAddress&) { return true; };
    seam->public_seam = public_seam;
    auto client = make_core_store_client(*f.core, seam);
    auto granted = client->authorize("shop", address);
    ASSERT_TRUE(granted.ok()) << granted.error().message;
    auto pending = std::async(std::launch::async, [&] { return client->fetch_index(*granted, "p"); });
    ASSERT_TRUE(test_support::eventually([&] { return peer.connections() > 0; })) << "the read never reached the store";
    f.core->shut_down();
    const bool at_once = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    peer.stop();  // lets a read that waits for the store go on (and the test end)
    EXPECT_TRUE(at_once) << "the read waited for its time limit after the stop";
    auto index = pending.get();
    ASSERT_FALSE(index.ok());
    EXPECT_EQ(index.error().error.id, "STORECLIENT_FETCH_TRANSPORT_FAILED");
  }
}

// The invite of an open store app window goes before the device's: the first store window in the
// window list whose loaded "invites" names the store gives it; windows of other apps are not read.
TEST(CoreStoreClient, TheStoreWindowsInvitesComeBeforeTheDevices) {
  const std::string store = "http://127.0.0.1:9";
  struct Case {
    const char* name;
    std::map<std::string, const char*> loaded;  // window id -> its loaded "invites" value
    std::optional<std::string> invite;
  };
  const Case cases[] = {
      {"the first store window wins",
       {{"s1", R"({"http://127.0.0.1:9/":"A"})"}, {"s2", R"({"http://127.0.0.1:9":"B"})"}},
       "a"},
      {"a window without this store is passed over",
       {{"s1", R"([{"server":"https://other.example","invite":"O"}])"},
        {"s2", R"([{"server":"http://127.0.0.1:9","invite":" B "}])"}},
       "b"},
      {"a window whose entry has not loaded is passed over", {{"s2", R"({"http://127.0.0.1:9":"B"})"}}, "b"},
      {"no store window has one: the device's", {{"s1", "null"}}, "device"},
      {"another app's window is never read", {{"w0", R"({"http://127.0.0.1:9":"Z"})"}}, "device"},
  };
  for (const Case& c : cases) {
    Fixture f({store});
    ASSERT_TRUE(store_remember_invite(*f.core, *json::parse(R"({"http://127.0.0.1:9":"device"})")));
    auto opened = f.core->commit_state<int>(core::CommitMode::Untracked, [](core::CoreState& s) -> Result<int, CoreError> {
      for (const char* id : {"w0", "s1", "s2"}) {
        core::AppWindow w;
        w.id = id;
        w.app_id = std::string(id) == "w0" ? "notes" : "store";
        w.app_version = 1;
        s.shared.windows.push_back(std::move(w));
      }
      return 0;
    });
    ASSERT_TRUE(opened);
    std::map<std::string, json::Value> loaded;
    for (const auto& [id, text] : c.loaded) loaded[id] = *json::parse(text);
    f.core->update_device_event_hooks([loaded](core::DeviceEventHooks& hooks) {
      hooks.loaded_storage_value = [loaded](const std::string& window_id,
                                            const std::string& entry) -> std::optional<json::Value> {
        auto it = loaded.find(window_id);
        if (entry != "invites" || it == loaded.end()) return std::nullopt;
        return it->second;
      };
    });
    auto access = authorize_core_store(*f.core, store);
    ASSERT_TRUE(access.ok()) << c.name << ": " << access.error().message;
    EXPECT_EQ(access->invite, c.invite) << c.name;
  }
}

}  // namespace
}  // namespace qv::store
