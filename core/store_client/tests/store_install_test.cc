// Store updates the server asks for, end to end: a core linked to a started local server, a store
// served over TLS on a loopback port through the public HTTPS layer's seam, the releases checked file by
// file, the user's consent asked and answered through the page's operation, and the app installed by
// the server and put into the shell state.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/dispatch.h"
#include "core/store_client/store_update.h"
#include "core/store_client/tests/local_store.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/server/tests/fixture.h"
#include "platform/https/ip_address.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::store {
namespace {

namespace cr = core_request;
using testing::LocalStore;

// Runs store updates from request to installed app with real local parts: a TLS store, an embedded
// server and a core linked to it. publish_calc fills the store, update() hands a request to
// RecordingUpdater and waits for the reply that class captures, and consent questions arrive as
// core events collected in events_. answer() turns such an event into the page's operation, and
// installed_app() shows what ended up in the shell state. Replies and events may come from other
// threads, so each list has its own mutex. The steps inside a test build on each other and must
// keep their order.
class NullWriter : public core::StateWriter {
 public:
  // Reports success and keeps nothing, so commits go through while the state lives only in memory.
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

// Gives 64 lower-case hex digits, two for each of the 32 digest bytes, high half first.
std::string sha256_hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string out;
  for (unsigned char b : d) {
    static const char* hex = "0123456789abcdef";
    // Byte 0xa3 gives index 10, "a", for the high half and index 3, "3", for the low half.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// A deadline far enough ahead that a request carrying it does not expire during a run; the expiry
// case uses a date in 2020 instead.
constexpr const char* kLater = "2999-01-01T00:00:00.000Z";

// Publishes release `release` of "calc" under `prefix` with the given permissions: the definition, its
// manifest, and an index that names this release as the newest.
void publish_calc(const LocalStore& store, std::uint32_t release, const std::string& permissions,
                  const std::string& prefix = "") {
  const std::string r = std::to_string(release);
  // The text is compared with exactly "[]"; any other permissions also add the store module to
  // what the app requires. The trailing underscore is there because requires is a C++20 keyword.
  const std::string requires_ = permissions == "[]" ? R"({"blocks":40})" : R"({"blocks":40,"modules":{"store":1}})";
  // The release number is part of the shown text, so each release has its own bytes and its own
  // digest: release 2 shows "v2".
  const std::string definition = R"({"id":"calc","name":"계산기","requires":)" + requires_ + R"(,"permissions":)" +
                                 permissions + R"(,"ui":{"type":"text","value":"v)" + r + R"("}})";
  // The directory leaves out the prefix because the manifest names files from the store's own
  // root. Under "other/", release 4 is stored at other/apps/calc/4/app.json but listed as
  // apps/calc/4/app.json.
  const std::string dir = "apps/calc/" + r + "/";
  store.put(prefix + dir + "app.json", definition);
  // The hash and size are taken from the very string stored above, and requires and permissions
  // repeat the definition's. Change one side alone and the manifest no longer describes the file.
  store.put(prefix + dir + "manifest.json",
            R"({"format":1,"store_app_id":"calc","release":)" + r +
                R"(,"name":"계산기","summary":"s","description":"d","category":"c","publisher":"p",)"
                R"("published_at":"2026-12-01T00:00:00Z","icon":null,"screenshots":[],"badges":[],)"
                R"("requires":)" + requires_ + R"(,"permissions":)" + permissions + R"(,"files":{")" + dir + R"(app.json":{"sha256":")" + sha256_hex(definition) +
                R"(","bytes":)" + std::to_string(definition.size()) + "}}}");
  // The index has a single item, so publishing release 2 after release 1 leaves 2 as the only
  // release the index offers.
  store.put(prefix + "index.json", R"({"format":1,"generated_at":"2026-12-01T00:00:00Z","items":[
    {"id":"calc","name":"계산기","summary":"s","category":"c","publisher":"p","release":)" +
                                       r + R"(,"badges":[],"requires":)" + requires_ + R"(,"updated_at":"u"}]})");
}

// Must stay exactly this text, since publish_calc compares against it.
constexpr const char* kNoPermissions = "[]";
// Going from no permissions to this one changes the app's declared parts, which is what makes the
// update ask again.
constexpr const char* kStorePermission = R"([{"module":"store","id":"s","label":"S"}])";

// What the updater would send to the server, and what it writes to its error output.
class RecordingUpdater : public runtime::CoreStoreUpdater {
 public:
  using CoreStoreUpdater::CoreStoreUpdater;
  // Keeps the reply instead of sending it and wakes next_reply. Returning Ok lets the updater
  // carry on as after a successful send.
  Result<void, std::string> send_store_update_reply(const decl::StoreUpdateResponse& reply) override {
    std::lock_guard lock(mu);
    replies.push_back(reply);
    cv.notify_all();
    return Ok();
  }
  // Nobody waits for an error line, so this does not notify; tests look at the list after
  // join_all.
  void write_error(const std::string& line) override {
    std::lock_guard lock(mu);
    errors.push_back(line);
  }
  // The next reply, waiting for it.
  decl::StoreUpdateResponse next_reply() {
    std::unique_lock lock(mu);
    // The predicate also covers a reply stored before the wait began. If none comes within 20
    // seconds, the caller gets a default response rather than a hang.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return !replies.empty(); });
    if (replies.empty()) return {};
    auto r = replies.front();
    // Replies are handed out oldest first and removed, so a list found empty later means nothing
    // more was sent.
    replies.erase(replies.begin());
    return r;
  }
  // Guards replies and errors. Tests read the two lists without it, but only after join_all.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<decl::StoreUpdateResponse> replies;
  std::vector<std::string> errors;
};

// GoogleTest builds a new fixture for each test, so no test sees another's store, server or
// installed apps.
class StoreUpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves the pointers below empty, and TearDown still runs.
    if (!store_.running()) GTEST_SKIP() << "could not start the local TLS store (openssl and python3 needed)";
    auto started = orch::start_embedded_orchestrator(dir_.db(), dir_.token(), "pc");
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    core::CoreState s;
    // The state says "connected" from the start; the address, device and token of the link are
    // given separately through set_current_link.
    s.link = json::Value::object({{"state", json::Value("connected")}});
    core_ = std::make_unique<core::Core>(std::move(s), std::make_unique<NullWriter>());
    core::LinkFile link;
    link.mode = core::LinkMode::Embedded;
    link.server_url = server_->url;
    link.device_id = server_->device_id;
    link.token = server_->token;
    core_->set_current_link(link);
    https::TestSeam seam;
    seam.port = store_.port();
    seam.ca_file = store_.ca_file();
    seam.resolver = [](const std::string& host, std::uint16_t) -> Result<std::vector<https::IpAddress>, std::string> {
      if (host == "public.test") return std::vector<https::IpAddress>{*https::parse_ip("127.0.0.1")};
      return Err(std::string("unknown host"));
    };
    seam.is_public = [](const https::IpAddress&) { return true; };  // loopback stands in for a public address
    runtime::DataRuntimeOptions options;
    options.ticker = false;
    feature_ = runtime::attach_data_runtime(*core_, options, seam);
    // Built on the feature's own store part, so an answer sent through the page's operation finds
    // the consent this updater asked for.
    updater_ = std::make_shared<RecordingUpdater>(*core_, feature_->store);
    core_->events().add_event_sink([this](const core::CoreEvent& e) {
      // rfind with position 0 tests for a prefix. It also lets "app.install_permission_closed"
      // through, so an empty list means neither a question nor a closing was announced.
      if (e.kind.rfind("app.install_permission", 0) != 0) return;
      std::lock_guard lock(events_mu_);
      events_.push_back(core::event_value(e));
    });
  }
  void TearDown() override {
    // Background updates use the core, so they are joined before it shuts down; the server stops
    // last because the core is linked to it. The checks for null cover a SetUp that ended early.
    if (updater_) updater_->join_all();
    if (core_) core_->shut_down();
    feature_.reset();
    core_.reset();
    if (server_) server_->stop();
  }

  // Sends under the current link generation and takes the next reply. Earlier replies must have
  // been read already, or this returns one of those. A request that gets no answer costs the full
  // 20 second wait.
  decl::StoreUpdateResponse update(decl::StoreUpdateRequest request) {
    updater_->request_update(core_->link_generation(), std::move(request));
    return updater_->next_reply();
  }
  // Takes the route of a page's call: the operation is wrapped as {"request": op}, read, run, and
  // the response written to text and parsed back, so tests compare the JSON a page would get. An
  // error from running it goes back to the caller, who checks its id.
  Result<json::Value, CoreError> request(const json::Value& op) {
    json::Value args = json::Value::object({{"request", op}});
    auto req = cr::read_core_request_call(&args);
    EXPECT_TRUE(req) << (req ? "" : req.error());
    QV_TRY_ASSIGN(auto reply, core::run_core_request(*core_, std::move(*req)));
    return *json::parse(cr::write_core_response(reply));
  }
  // The page's answer to a consent event.
  Result<json::Value, CoreError> answer(const json::Value& event, bool allow, std::string digest = "") {
    json::Value op = json::Value::object({{"op", json::Value("app.respond_install_permission")}});
    // The owner is copied from the event as it stands, so a test can send a wrong owner by
    // changing its copy of the event.
    op.append_member("owner", *event.find("owner"));
    op.append_member("request_id", *event.find("request_id"));
    // An empty digest means the event's own; any other text, such as "00", is sent in its place.
    op.append_member("digest", digest.empty() ? *event.find("digest") : json::Value(digest));
    op.append_member("allow", json::Value(allow));
    return request(op);
  }
  // Empties the list as it hands it over, so each call returns only the events since the one
  // before.
  std::vector<json::Value> take_events() {
    std::lock_guard lock(events_mu_);
    return std::exchange(events_, {});
  }
  // Returns a copy made inside the read, so the result stays usable while the state changes; none
  // if "calc" is not installed.
  std::optional<registry::App> installed_app() {
    return core_->store().read([](const core::CoreState& s) -> std::optional<registry::App> {
      for (const auto& a : s.shared.apps) {
        if (a.id == "calc") return a;
      }
      return std::nullopt;
    });
  }

  LocalStore store_{/*tls=*/true};
  orch::testing::TempDir dir_;
  std::unique_ptr<orch::EmbeddedOrchestrator> server_;
  std::unique_ptr<core::Core> core_;
  std::shared_ptr<runtime::DataRuntimeFeature> feature_;
  std::shared_ptr<RecordingUpdater> updater_;
  // Guards events_, which the event sink fills and take_events empties.
  std::mutex events_mu_;
  std::vector<json::Value> events_;
};

// Writes the result as JSON, so a failed assertion shows which kind of result came instead.
std::string status_of(const decl::StoreUpdateResponse& r) {
  json::Value v;
  codec::to_value(r.result, v);
  return json::to_string(v);
}

TEST_F(StoreUpdateInstall, FirstInstallAsksThenSameDeclaredPartsInstallAtOnceAndChangedOnesAskAgain) {
  publish_calc(store_, 1, kNoPermissions);
  // Not installed: the user is asked, whatever the request says.
  auto reply = update({"r1", "calc", "https://public.test", false, kLater});
  EXPECT_EQ(reply.request_id, "r1");
  // Points into reply, so it must not be used once reply is assigned again for release 2.
  auto* pending = std::get_if<decl::StoreUpdateConsentRequired>(&reply.result);
  ASSERT_TRUE(pending) << status_of(reply);
  // Read without waiting: the question has to be raised before the reply goes out.
  auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  const json::Value asked = events[0];
  EXPECT_EQ(json::to_string(*asked.find("event")), R"("app.install_permission")");
  EXPECT_EQ(asked.find("request_id")->as_string(), pending->consent_request_id);
  EXPECT_EQ(json::to_string(*asked.find("owner")),
            R"({"kind":"shell","generation":)" + std::to_string(core_->link_generation()) + R"(,"request_id":")" +
                pending->consent_request_id + R"("})");
  EXPECT_EQ(asked.find("app_name")->as_string(), "계산기");
  EXPECT_EQ(json::to_string(*asked.find("release")), "1");
  // These describe an app already installed, and there is none yet; installed_release does appear
  // when release 3 asks below.
  for (const char* absent : {"installed_release", "from_origin", "replacing", "modified"}) {
    EXPECT_EQ(asked.find(absent), nullptr) << absent;
  }
  EXPECT_FALSE(installed_app());

  // A wrong digest or owner leaves the request pending; the right answer installs.
  auto wrong = answer(asked, true, "00");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().id, "STORECLIENT_INSTALL_DIGEST_MISMATCH");
  // Only the owner differs here and the digest is the right one, so the refusal can come from
  // nothing else.
  json::Value other_owner = asked;
  other_owner.set("owner", *json::parse(R"({"kind":"window","window_id":"w","app_id":"calc","app_version":1})"));
  auto mismatch = answer(other_owner, true);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().id, "STORECLIENT_INSTALL_OWNER_MISMATCH");
  auto yes = answer(asked, true);
  ASSERT_TRUE(yes) << yes.error().id.value_or("") << " " << yes.error().message;
  EXPECT_EQ(json::to_string(*yes), R"({"op":"app.respond_install_permission"})");
  // The accepted answer used up the request, which is why the wrong answers had to be tried first.
  auto again = answer(asked, true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().id, "STORECLIENT_INSTALL_REQUEST_EXPIRED");
  // Read straight after the answer, with no wait: the answer returns only once the app is in the
  // shell state.
  auto app = installed_app();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->origin);
  EXPECT_EQ(app->origin->store_app_id, "calc");
  EXPECT_EQ(app->origin->release, 1u);
  EXPECT_EQ(app->origin->digest, asked.find("digest")->as_string());
  // Kept for release 2, whose request names no store and must still record this same address.
  const std::string store_url = app->origin->store_url;

  // Release 2 declares the same parts: installed without asking, from the installed app's store.
  publish_calc(store_, 2, kNoPermissions);
  reply = update({"r2", "calc", std::nullopt, false, kLater});
  auto* installed = std::get_if<decl::StoreUpdateInstalled>(&reply.result);
  ASSERT_TRUE(installed) << status_of(reply);
  EXPECT_EQ(installed->origin.release, 2u);
  EXPECT_EQ(installed->origin.store_url, store_url);
  // The reply's version is already the current one in the shell state, so the state is updated
  // before the reply is sent.
  EXPECT_EQ(installed->version, installed_app()->current_version);
  EXPECT_TRUE(take_events().empty());
  // The same release once more: the server reports nothing changed.
  reply = update({"r3", "calc", std::nullopt, false, kLater});
  ASSERT_TRUE(std::get_if<decl::StoreUpdateUnchanged>(&reply.result)) << status_of(reply);

  // Release 3 declares a store permission: asked again; a no installs nothing and tells the server nothing.
  publish_calc(store_, 3, kStorePermission);
  reply = update({"r4", "calc", std::nullopt, false, kLater});
  ASSERT_TRUE(std::get_if<decl::StoreUpdateConsentRequired>(&reply.result)) << status_of(reply);
  events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::to_string(*events[0].find("installed_release")), "2");
  auto no = answer(events[0], false);
  ASSERT_TRUE(no) << no.error().message;
  // Joining first gives a late reply or error time to arrive, and makes it fine to read the lists
  // without their lock.
  updater_->join_all();
  EXPECT_EQ(installed_app()->origin->release, 2u);
  EXPECT_TRUE(updater_->replies.empty());
  EXPECT_TRUE(updater_->errors.empty());
  EXPECT_EQ(feature_->store->consents->pending(), 0u);
}

TEST_F(StoreUpdateInstall, RequestsRefusedBeforeOrInsteadOfInstalling) {
  publish_calc(store_, 1, kNoPermissions);
  auto first = update({"r1", "calc", "https://public.test", false, kLater});
  ASSERT_TRUE(std::get_if<decl::StoreUpdateConsentRequired>(&first.result));
  // Installs release 1 so that the cases below have an app with a known origin. at(0) throws if no
  // question was raised, which fails the test.
  ASSERT_TRUE(answer(take_events().at(0), true));
  // Drops the requests made by this first install, so the later check counts only those of the two
  // refused updates.
  store_.take_requests();

  // Another store holds "calc" too, with the same declared parts.
  publish_calc(store_, 4, kNoPermissions, "other/");
  struct Case {
    const char* name;
    decl::StoreUpdateRequest request;
    const char* id;  // none: installed
  };
  // Both requests name a store that could be read and the first even allows replacing, so the past
  // deadline and the id "store" are the only grounds for refusal.
  for (const auto& [request, id] : std::vector<std::pair<decl::StoreUpdateRequest, const char*>>{
           {{"x1", "calc", "https://public.test/other", true, "2020-01-01T00:00:00.000Z"},
            "STORECLIENT_UPDATE_REQUEST_EXPIRED"},
           {{"x2", "store", "https://public.test", false, kLater}, "STORECLIENT_UPDATE_BUILTIN"}}) {
    auto reply = update(request);
    auto* failed = std::get_if<decl::StoreUpdateFailed>(&reply.result);
    ASSERT_TRUE(failed) << status_of(reply);
    EXPECT_EQ(failed->error.id, id);
  }
  EXPECT_TRUE(store_.take_requests().empty());  // nothing read from the store for either
  // The order matters: the last case moves the app's origin to the other store, after which the
  // case without replace would no longer meet a conflict.
  const Case cases[] = {
      {"not in the index", {"x3", "gone", "https://public.test", false, kLater}, "STORECLIENT_FETCH_NOT_FOUND"},
      {"another store without replace", {"x4", "calc", "https://public.test/other", false, kLater},
       "REGISTRYINSTALL_ORIGIN_CONFLICT"},
      {"another store with replace", {"x5", "calc", "https://public.test/other", true, kLater}, nullptr},
  };
  for (const Case& c : cases) {
    auto reply = update(c.request);
    EXPECT_EQ(reply.request_id, c.request.request_id) << c.name;
    if (c.id != nullptr) {
      auto* failed = std::get_if<decl::StoreUpdateFailed>(&reply.result);
      ASSERT_TRUE(failed) << c.name << ": " << status_of(reply);
      EXPECT_EQ(failed->error.id, c.id) << c.name;
    } else {
      // Same declared parts: replaced at once, without asking.
      auto* installed = std::get_if<decl::StoreUpdateInstalled>(&reply.result);
      ASSERT_TRUE(installed) << c.name << ": " << status_of(reply);
      // Only the other store offers release 4, so this shows where the app came from.
      EXPECT_EQ(installed->origin.release, 4u);
    }
  }
  // Covers all five requests since the first install: neither the refusals nor the replacement
  // asked the user.
  EXPECT_TRUE(take_events().empty());

  // A request that arrives after the server changed is dropped without an answer.
  const std::uint64_t before = core_->link_generation();
  core_->next_link_generation();
  // Calls the updater directly because update() would wait 20 seconds for a reply that must not
  // come. The generation was read before it moved on, so the request is out of date on arrival.
  updater_->request_update(before, {"late", "calc", std::nullopt, false, kLater});
  updater_->join_all();
  EXPECT_TRUE(updater_->replies.empty());
}

}  // namespace
}  // namespace qv::store
