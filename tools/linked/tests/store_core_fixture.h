/*
 * Each test publishes files into the store, asks for an update and takes two kinds of result: the
 * updater's reply to the server, and the consent events the core emits. Both are queued under
 * their own mutex, because they can come from threads other than the test's, and are taken oldest
 * first. A consent event is answered through the same operation the page uses, after which the
 * installed app can be read from the core's state. Subclasses vary the starting state, the link
 * status and the route through the virtual hooks, which are read during set-up.
 */
#pragma once
// A core linked to a started local server, with a store served over TLS on a loopback port through the
// public HTTPS layer's seam ("https://public.test"), the store feature and the data runtime attached:
// the set-up of the store installation tests. Releases of "calc" are published into the store.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/state/testing/link_statuses.h"
#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/entry/dispatch.h"
#include "core/store_client/store_update.h"
#include "core/store_client/tests/local_store.h"
#include "platform/https/ip_address.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/dropping_proxy.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/reference_digest.h"
#include "tools/linked/testing/linked_server.h"

namespace qv::store::testing {

namespace cr = core_request;

// Reports success without keeping anything, so the core's state lives in memory only.
class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

inline constexpr const char* kLater = "2999-01-01T00:00:00.000Z";

// Publishes release `release` of "calc" under `prefix` with the given permissions: the definition, its
// manifest, and an index that names this release as the newest.
inline void publish_calc(const LocalStore& store, std::uint32_t release, const std::string& permissions,
                  const std::string& prefix = "") {
  const std::string r = std::to_string(release);
  // The comparison is on the exact text "[]"; other permissions also require the store module. The
  // same text goes into the definition, the manifest and the index, so the three agree.
  const std::string requires_ = permissions == "[]" ? R"({"blocks":40})" : R"({"blocks":40,"modules":{"store":1}})";
  const std::string definition = R"({"id":"calc","name":"계산기","requires":)" + requires_ + R"(,"permissions":)" +
                                 permissions + R"(,"ui":{"type":"text","value":"v)" + r + R"("}})";
  // Leaves out the prefix, since the manifest names files relative to the store's own root. With
  // prefix "other/" and release 4 the file lies at other/apps/calc/4/app.json, but its manifest
  // key is apps/calc/4/app.json.
  const std::string dir = "apps/calc/" + r + "/";
  store.put(prefix + dir + "app.json", definition);
  // The digest and the size are taken from the very string stored above. The size counts bytes,
  // not characters, which matters because the name is not ASCII.
  store.put(prefix + dir + "manifest.json",
            R"({"format":1,"store_app_id":"calc","release":)" + r +
                R"(,"name":"계산기","summary":"s","description":"d","category":"c","publisher":"p",)"
                R"("published_at":"2026-12-01T00:00:00Z","icon":null,"screenshots":[],"badges":[],)"
                R"("requires":)" + requires_ + R"(,"permissions":)" + permissions + R"(,"files":{")" + dir + R"(app.json":{"sha256":")" + test_support::reference_sha256_hex(definition) +
                R"(","bytes":)" + std::to_string(definition.size()) + "}}}");
  // The index has one path per prefix and lists this release alone, so publishing 2 after 1 makes
  // 2 the release on offer, while the files of 1 keep their own directory.
  store.put(prefix + "index.json", R"({"format":1,"generated_at":"2026-12-01T00:00:00Z","items":[
    {"id":"calc","name":"계산기","summary":"s","category":"c","publisher":"p","release":)" +
                                       r + R"(,"badges":[],"requires":)" + requires_ + R"(,"updated_at":"u"}]})");
}

inline constexpr const char* kNoPermissions = "[]";
inline constexpr const char* kStorePermission = R"([{"module":"store","id":"s","label":"S"}])";

// What the updater would send to the server, and what it writes to its error output.
class RecordingUpdater : public runtime::CoreStoreUpdater {
 public:
  using CoreStoreUpdater::CoreStoreUpdater;
  Result<void, std::string> send_store_update_reply(const decl::StoreUpdateResponse& reply) override {
    std::lock_guard lock(mu);
    replies.push_back(reply);
    cv.notify_all();
    return Ok();
  }
  void write_error(const std::string& line) override {
    std::lock_guard lock(mu);
    errors.push_back(line);
  }
  // The next reply, waiting for it.
  decl::StoreUpdateResponse next_reply() {
    std::unique_lock lock(mu);
    // The predicate also covers a reply that came before the wait began. After 20 s without one, a
    // default reply is returned, so the caller's checks fail instead of the test hanging.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return !replies.empty(); });
    if (replies.empty()) return {};
    auto r = replies.front();
    replies.erase(replies.begin());
    return r;
  }
  std::mutex mu;
  std::condition_variable cv;
  // Tests that look at this directly, to see that nothing was sent, call join_all() first;
  // otherwise a reply still on its way would be missed.
  std::vector<decl::StoreUpdateResponse> replies;
  std::vector<std::string> errors;
};

class StoreCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!store_.running()) QV_FIXTURE_NOT_STARTED(store_.failure(), {"python3", "openssl"});
    server_.emplace();
    ASSERT_TRUE(server_->running());
    core::CoreState s = initial_state();
    // Replaces whatever link status initial_state() set, so a subclass must choose it through
    // link_state().
    s.link = qv::core::testing::link_status_named(link_state());
    core_ = std::make_unique<core::Core>(std::move(s), std::make_unique<NullWriter>());
    https::TestSeam seam;
    seam.port = store_.port();
    if (through_proxies()) {
      // The core reaches the server and the store through proxies the test can cut.
      const std::string& url = server_->url();
      server_proxy_.emplace(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
      store_proxy_.emplace(store_.port());
      ASSERT_GT(server_proxy_->port(), 0);
      ASSERT_GT(store_proxy_->port(), 0);
      core::LinkFile link = server_->link_file();
      // Only the address changes; the rest of the link stays as the server issued it.
      link.server_url = server_proxy_->url();
      core_->set_current_link(link);
      seam.port = store_proxy_->port();
    } else {
      server_->link(*core_);
    }
    seam.ca_file = store_.ca_file();
    // One name resolves, to loopback; a lookup of another host fails here instead of going out to
    // the network.
    seam.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
      if (host == "public.test") return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
      return Err(std::string("unknown host"));
    };
    seam.is_public = [](const https::IpAddress&) { return true; };  // loopback stands in for a public address
    runtime::DataRuntimeOptions options;
    options.ticker = false;
    feature_ = runtime::attach_data_runtime(*core_, options, seam);
    // Needs the store part of the feature, so the runtime has to be attached first.
    updater_ = std::make_shared<RecordingUpdater>(*core_, feature_->store);
    core_->events().add_event_sink([this](const core::CoreEvent& e) {
      // rfind with position 0 is a prefix test: kinds that begin with "app.install_permission"
      // pass, as does the one exact store kind, and other events are left out.
      if (e.kind.rfind("app.install_permission", 0) != 0 && e.kind != "store.server_permission") return;
      std::lock_guard lock(events_mu_);
      events_.push_back(core::event_value(e));
    });
  }
  virtual core::CoreState initial_state() { return {}; }
  virtual const char* link_state() { return "connected"; }
  virtual bool through_proxies() const { return false; }
  // Set-up can stop early, hence the null checks. The updater's work is joined while the core and
  // the server still exist. The core is destroyed here explicitly because its event sink uses
  // events_ and events_mu_, which are declared after it and would otherwise be destroyed before
  // it.
  void TearDown() override {
    if (updater_) updater_->join_all();
    if (core_) core_->shut_down();
    feature_.reset();
    core_.reset();
    if (server_proxy_) server_proxy_->stop();
    if (store_proxy_) store_proxy_->stop();
    if (server_) server_->stop();
  }

  // Passes the current link generation, so the request counts as belonging to the present server.
  // A request that is dropped gives no reply and would cost the full 20 s wait; such tests call
  // request_update() and join_all() themselves.
  decl::StoreUpdateResponse update(decl::StoreUpdateRequest request) {
    updater_->request_update(core_->link_generation(), std::move(request));
    return updater_->next_reply();
  }
  Result<json::Value, CoreError> request(const json::Value& op) {
    json::Value args = json::Value::object({{"request", op}});
    auto req = cr::read_core_request_call(&args);
    EXPECT_TRUE(req) << (req ? "" : req.error());
    QV_TRY_ASSIGN(auto reply, core::run_core_request(*core_, std::move(*req)));
    // The reply is written out and parsed again, so tests compare the JSON the page would receive.
    return *json::parse(cr::write_core_response(reply));
  }
  // The page's answer to a consent event.
  Result<json::Value, CoreError> answer(const json::Value& event, bool allow, std::string digest = "") {
    // Owner and request id are copied from the event, which must hold both. An empty digest means
    // the event's own; passing "00" instead provokes the mismatch error.
    json::Value op = json::Value::object({{"op", json::Value("app.respond_install_permission")}});
    op.append_member("owner", *event.find("owner"));
    op.append_member("request_id", *event.find("request_id"));
    op.append_member("digest", digest.empty() ? *event.find("digest") : json::Value(digest));
    op.append_member("allow", json::Value(allow));
    return request(op);
  }
  // Waits until an event came (at most 20 s).
  json::Value next_event() {
    for (int i = 0; i < 2000; ++i) {
      {
        // The lock ends with this inner block, before the sleep, so the sink can add an event
        // between polls.
        std::lock_guard lock(events_mu_);
        if (!events_.empty()) {
          json::Value e = events_.front();
          events_.erase(events_.begin());
          return e;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return json::Value();
  }
  // Empties the queue without waiting, so an empty result says only that nothing has come yet.
  std::vector<json::Value> take_events() {
    std::lock_guard lock(events_mu_);
    return std::exchange(events_, {});
  }
  // Returns a copy made inside the read, which stays valid when the state changes later; nullopt
  // if no app has the id.
  std::optional<registry::App> installed_app(const std::string& id = "calc") {
    return core_->store().read([&](const core::CoreState& s) -> std::optional<registry::App> {
      for (const auto& a : s.shared.apps) {
        if (a.id == id) return a;
      }
      return std::nullopt;
    });
  }

  LocalStore store_{/*tls=*/true};
  std::optional<qv::test_support::LinkedServer> server_;
  std::optional<qv::test_support::DroppingProxy> server_proxy_;  // with through_proxies()
  std::optional<qv::test_support::DroppingProxy> store_proxy_;
  std::unique_ptr<core::Core> core_;
  std::shared_ptr<runtime::DataRuntimeFeature> feature_;
  std::shared_ptr<RecordingUpdater> updater_;
  std::mutex events_mu_;
  std::vector<json::Value> events_;
};

}  // namespace qv::store::testing
