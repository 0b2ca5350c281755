// Pairing against a server that answers the two pairing routes as told: a code the server no longer
// knows ends the pairing, an expiry that does not read ends it at the first pending answer, failures
// before the expiry are asked again (on the pairing's named thread), and a second start leaves the first pairing's thread behind.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <mutex>
#include <string>

#include "core/state/testing/link_statuses.h"
#include "core/linking/linking_feature.h"
#include "core/entry/startup.h"
#include "platform/json/reader.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/temp_dir.h"

namespace qv::linking {
namespace {

namespace cr = core_request;
using test_support::TempDir;

// The pairing routes: every start hands out the next code; a poll answers with `poll_status`
// (200 = "pending"). A poll of the code `held` is counted, then answered only once the test lets go.
class PairingServer : public core::RegistryClient {
 public:
  std::mutex mu;
  std::condition_variable let_go;
  std::string expires_at = "2999-01-01T00:00:00Z";
  std::string interval = "1";
  std::uint16_t poll_status = 200;
  std::string held;
  int starts = 0;
  std::map<std::string, int> polls;  // per device code
  std::string poll_thread;            // the name of the thread that polled last

  Result<core::HttpReply, std::string> exchange(const core::HttpExchange& x) override {
    std::unique_lock lock(mu);
    core::HttpReply r;
    r.status = 200;
    if (x.url.ends_with("/api/pair/start")) {
      ++starts;
      const std::string n = std::to_string(starts);
      r.body = R"({"device_code":"dc)" + n + R"(","user_code":"U)" + n + R"(","expires_at":")" + expires_at +
               R"(","interval_secs":)" + interval + "}";
    } else if (x.url.ends_with("/api/pair/poll")) {
      auto body = json::parse(x.body.value_or(""));
      const std::string code =
          body && body->contains("device_code") ? std::string(body->at("device_code").as_string()) : "";
      ++polls[code];
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      poll_thread = name;
      let_go.wait(lock, [&] { return held.empty() || held != code; });
      r.status = poll_status;
      r.body = poll_status == 200 ? R"({"status":"pending"})" : "{}";
    } else {
      r.status = 404;
    }
    return r;
  }
  int polls_of(const std::string& code) {
    std::lock_guard lock(mu);
    return polls[code];
  }
  void hold(const std::string& code) {
    std::lock_guard lock(mu);
    held = code;
  }
  void release() {
    {
      std::lock_guard lock(mu);
      held.clear();
    }
    let_go.notify_all();
  }
};

class Pairing : public ::testing::Test {
 protected:
  void SetUp() override {
    core::CoreStartConfig config;
    config.data_dir = tmp.path / "data";
    config.device_name = "pc";
    auto started = core::core_start(std::move(config));
    ASSERT_TRUE(started) << started.error().message;
    core = std::move(*started);
    server = std::make_shared<PairingServer>();
    core->set_registry(server);
    LinkSettings settings;
    settings.device_name = "pc";
    feature = attach_linking(*core, settings);
  }
  void TearDown() override {
    if (server) server->release();
    if (core) core->shut_down();
  }
  Result<core::CoreResponse, CoreError> start() {
    cr::LinkStart r;
    r.server_url = "http://127.0.0.1:9";
    return handle_linking_request(*feature, core::CoreRequest(r));
  }
  json::Value link() {
    return core->store().read([](const core::CoreState& s) { return qv::core::testing::link_value(s.link); });
  }
  std::string state() { return std::string(link().at("state").as_string()); }
  // Waits for the link status to be `want`.
  bool turns(const std::string& want) {
    return test_support::eventually([&] { return state() == want; });
  }
  // Waits for `code` to have been polled `n` times at least.
  bool polled(const std::string& code, int n) {
    return test_support::eventually([&] { return server->polls_of(code) >= n; });
  }
  TempDir tmp;
  std::unique_ptr<core::Core> core;
  std::shared_ptr<PairingServer> server;
  std::shared_ptr<LinkingFeature> feature;
};

TEST_F(Pairing, ACodeTheServerNoLongerKnowsEndsThePairing) {
  server->poll_status = 404;
  ASSERT_TRUE(start());
  EXPECT_TRUE(turns("unlinked"));
  EXPECT_EQ(server->polls_of("dc1"), 1);
}

TEST_F(Pairing, AnExpiryThatDoesNotReadEndsItAtTheFirstPendingAnswer) {
  server->expires_at = "tomorrow";
  auto started = start();
  ASSERT_TRUE(started);
  EXPECT_TRUE(turns("unlinked"));
  EXPECT_EQ(server->polls_of("dc1"), 1);
}

TEST_F(Pairing, FailuresBeforeTheExpiryAreAskedAgain) {
  server->poll_status = 500;
  ASSERT_TRUE(start());
  EXPECT_EQ(state(), "pairing");
  EXPECT_TRUE(polled("dc1", 2));
  EXPECT_EQ(state(), "pairing");
  // The polls come from the pairing's own named thread; the system keeps the first 15 bytes.
  std::lock_guard lock(server->mu);
  EXPECT_EQ(server->poll_thread, std::string("quorvellanta-pairing").substr(0, 15));
}

TEST_F(Pairing, ASecondStartLeavesTheFirstPairingBehind) {
  // The first pairing's poll is answered only after the second start, so it cannot have asked again
  // before that start, however slow the test runs.
  server->hold("dc1");
  ASSERT_TRUE(start());
  ASSERT_TRUE(polled("dc1", 1));
  auto second = start();
  server->release();
  ASSERT_TRUE(second);
  EXPECT_EQ(link().at("user_code").as_string(), "U2");
  EXPECT_TRUE(polled("dc2", 2));
  // The first pairing's thread asked once and stopped.
  EXPECT_EQ(server->polls_of("dc1"), 1);
  EXPECT_EQ(link().at("user_code").as_string(), "U2");
}

// The server's expiry, `secs` from now, as RFC 3339 text.
std::string expiry_in(int secs) {
  const std::time_t at = std::time(nullptr) + secs;
  std::tm tm{};
  gmtime_r(&at, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The wait between two polls is the server's interval, but never less than a second (an interval of
// zero would ask the server without pause) and never past the code's expiry (the code on the screen
// would otherwise outlive it).
class PairingInterval : public Pairing, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(PairingInterval, TheWaitBetweenPollsStaysWithinASecondAndTheExpiry) {
  const auto [interval, max_polls] = GetParam();
  server->interval = interval;
  server->expires_at = expiry_in(2);
  ASSERT_TRUE(start());
  EXPECT_TRUE(turns("unlinked"));
  EXPECT_LE(server->polls_of("dc1"), max_polls);
}

// {the server's interval, the most polls a code that expires two seconds after its start may see}
INSTANTIATE_TEST_SUITE_P(Intervals, PairingInterval,
                         ::testing::Values(std::make_pair("0", 6), std::make_pair("4294967295", 3)));

// A stop of the core ends a pairing exchange whose server took the request and never answers: the
// start of a pairing, and a poll of one already shown. Without that the stop waits out the exchange's
// time-out.
TEST(PairingStop, AStopEndsAPairingExchangeTheServerNeverAnswers) {
  const std::string started = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: 90\r\n\r\n"
                              R"({"device_code":"dc","user_code":"U","expires_at":"2999-01-01T00:00:00Z","interval_secs":1})";
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> answers;
  } cases[] = {
      {"the start stalls", {std::nullopt}},
      {"the poll stalls", {started, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    test_support::CannedPeer server(c.answers);
    ASSERT_GT(server.port(), 0);
    core::CoreStartConfig config;
    config.data_dir = tmp.path / "data";
    config.device_name = "pc";
    auto made = core::core_start(std::move(config));
    ASSERT_TRUE(made) << made.error().message;
    std::unique_ptr<core::Core> core = std::move(*made);
    LinkSettings settings;
    settings.device_name = "pc";
    auto feature = attach_linking(*core, settings);
    auto start = std::async(std::launch::async, [&] {
      cr::LinkStart r;
      r.server_url = server.url();
      return handle_linking_request(*feature, core::CoreRequest(r));
    });
    const int waiting = static_cast<int>(c.answers.size());
    ASSERT_TRUE(test_support::eventually([&] { return server.requests() >= waiting; }));
    auto stopping = std::async(std::launch::async, [&] { core->shut_down(); });
    // Well below the exchange's own time-out: only a stop that ends the exchange gets here in time.
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(8)), std::future_status::ready);
    ASSERT_EQ(start.wait_for(std::chrono::seconds(8)), std::future_status::ready);
    EXPECT_EQ(static_cast<bool>(start.get()), waiting > 1);
  }
}

// A pairing whose thread cannot start ends the core with the reason, rather than leaving a code on
// the screen that nothing polls.
using PairingDeathTest = Pairing;
TEST_F(PairingDeathTest, AThreadThatCannotStartEndsTheCore) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to a user with a process limit";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The unprivileged user still reads the (empty) data folder; it may start no thread.
  auto drop = [this] {
    for (const auto& p : std::vector<std::filesystem::path>{tmp.path, tmp.path / "data"})
      std::filesystem::permissions(p, std::filesystem::perms(0755));
    const rlimit none{0, 0};
    return ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::setrlimit(RLIMIT_NPROC, &none) == 0;
  };
  EXPECT_DEATH(
      {
        if (!drop()) std::abort();
        auto started = start();
        std::exit(started ? 0 : 3);  // the thread started after all, or the start failed otherwise
      },
      "pairing thread can be started");
}

}  // namespace
}  // namespace qv::linking
