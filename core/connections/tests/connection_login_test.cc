// "connection.login" through the core: which permissions may start a login, one login of a connection at
// a time (a second is refused while the first waits for the browser, and accepted once it has ended,
// whatever its outcome), and only a successful login tells the features that wait for it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/connections/connections_feature.h"
#include "core/connections/tests/oauth_peer.h"
#include "core/data_runtime/tests/core_harness.h"
#include "core/state/shell_host.h"
#include "platform/json/reader.h"
#include "platform/testing/temp_dir.h"

namespace qv::connections {
namespace {

using runtime::test_support::app_version;
using runtime::test_support::app_window;

constexpr const char* kApp = R"json({"id":"mailer","name":"메일","requires":{"blocks":36,"modules":{"connection":1}},
  "permissions":[
    {"module":"connection","id":"read","connection":"mail","access":"read","label":"읽기"},
    {"module":"connection","id":"relayed","connection":"relay","access":"read","label":"중계"},
    {"module":"http","id":"web","label":"웹","base_url":"https://public.test","paths":["/"]}],
  "ui":{"type":"text","value":"x"}})json";

// A browser the test holds: it records every address it is asked to open and follows one to the end
// only when the test lets it; it can also refuse to open anything.
class HeldBrowser : public core::ShellHost {
 public:
  Result<void, OpenFailure> open_url(const std::string& url) override {
    std::lock_guard lock(mu_);
    if (refuse) return Err(OpenFailure{false, "the browser refused"});
    opened_.push_back(url);
    cv_.notify_all();
    return Ok();
  }
  // The address of the n-th opening once it has come; "" when none comes in a long while.
  std::string wait_opened(std::size_t n) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, std::chrono::seconds(60), [&] { return opened_.size() >= n; })) return "";
    return opened_[n - 1];
  }
  std::size_t opened() {
    std::lock_guard lock(mu_);
    return opened_.size();
  }
  std::atomic<bool> refuse{false};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> opened_;
};

struct Fixture {
  test_support::TempDir dir;
  test::OauthPeer peer;
  std::unique_ptr<core::Core> core;
  std::shared_ptr<HeldBrowser> browser = std::make_shared<HeldBrowser>();
  std::shared_ptr<ConnectionsFeature> feature;
  std::mutex mu;
  std::vector<std::string> logins_told;

  explicit Fixture(std::chrono::seconds browser_wait = std::chrono::seconds(20)) {
    core::CoreState state;
    state.shared.app_versions.push_back(app_version("mailer", kApp));
    state.shared.windows.push_back(app_window("w1", "mailer"));
    core = std::make_unique<core::Core>(std::move(state), std::make_unique<runtime::test_support::NullWriter>());
    core->set_data_dir(dir.path);
    core->set_host(browser);
    core->store_connections({*json::parse(R"({"name":"mail","kind":"oauth","writable":false,"base_url":")" + peer.base() +
                                          R"(","issuer":")" + peer.base() + R"("})"),
                             *json::parse(R"({"name":"relay","kind":"relay","base_url":"https://r.test","writable":false})")});
    core->add_login_listener([this](const std::string& permission, const std::string& connection) {
      std::lock_guard lock(mu);
      logins_told.push_back(permission + "/" + connection);
    });
    ConnectionsOptions options;
    options.device_name = "desk";
    options.browser_wait = browser_wait;
    feature = attach_connections(*core, std::move(options));
  }
  ~Fixture() { core->shut_down(); }

  std::string login(const std::string& window, const std::string& permission) {
    auto r = runtime::test_support::run_request(
        *core, R"({"op":"connection.login","window_id":")" + window + R"(","permission":")" + permission + R"("})");
    return r ? std::string("ok") : r.error().id.value_or("?");
  }
  std::vector<std::string> told() {
    std::lock_guard lock(mu);
    return logins_told;
  }
};

TEST(ConnectionLogin, WhatMayStartALogin) {
  Fixture f;
  if (!f.peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server";
  struct Case {
    const char* window;
    const char* permission;
    const char* want;
  } cases[] = {
      {"w9", "read", "CONN_LOGIN_WINDOW_NOT_FOUND"},
      {"w1", "web", "CONN_LOGIN_PERMISSION_MISSING"},
      {"w1", "nothing", "CONN_LOGIN_PERMISSION_MISSING"},
      {"w1", "relayed", "CONN_LOGIN_NOT_OAUTH"},
  };
  for (const Case& c : cases) EXPECT_EQ(f.login(c.window, c.permission), c.want) << c.permission;
  EXPECT_EQ(f.browser->opened(), 0u);
  EXPECT_EQ(f.peer.count("metadata"), 0u);
  EXPECT_TRUE(f.told().empty());
}

TEST(ConnectionLogin, OneLoginOfAConnectionAtATime) {
  Fixture f;
  if (!f.peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server";
  // A login that fails: nothing is told, and the connection may log in again.
  f.browser->refuse = true;
  EXPECT_EQ(f.login("w1", "read"), "CONN_LOGIN_BROWSER_OPEN_FAILED");
  EXPECT_TRUE(f.told().empty());
  f.browser->refuse = false;

  auto first = std::async(std::launch::async, [&] { return f.login("w1", "read"); });
  const std::string page = f.browser->wait_opened(1);
  // While the first waits for the browser, a second is refused and opens nothing.
  EXPECT_EQ(f.login("w1", "read"), "CONN_LOGIN_ALREADY_RUNNING");
  EXPECT_EQ(f.browser->opened(), 1u);
  EXPECT_EQ(test::follow_login(page), 200);
  EXPECT_EQ(first.get(), "ok");
  EXPECT_EQ(f.told(), std::vector<std::string>{"read/mail"});

  // Ended: a new login is accepted.
  auto again = std::async(std::launch::async, [&] { return f.login("w1", "read"); });
  EXPECT_EQ(test::follow_login(f.browser->wait_opened(2)), 200);
  EXPECT_EQ(again.get(), "ok");
  EXPECT_EQ(f.told().size(), 2u);
}

// A stop while a login waits for a browser that never comes back: the login ends at once as not
// finished in time, tells nobody, and the stop is not held for the browser's time.
TEST(ConnectionLogin, AStopEndsALoginWaitingForTheBrowser) {
  Fixture f(std::chrono::seconds(300));
  if (!f.peer.ready()) GTEST_SKIP() << "python3 could not start the test authorization server";
  auto pending = std::async(std::launch::async, [&] { return f.login("w1", "read"); });
  const std::string page = f.browser->wait_opened(1);
  ASSERT_FALSE(page.empty()) << "the login never opened the browser";
  f.core->shut_down();
  const bool at_once = pending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!at_once) (void)test::follow_login(page);  // lets a login that waits for the browser end (and the test end)
  EXPECT_TRUE(at_once) << "the login waited for the browser after the stop";
  EXPECT_EQ(pending.get(), "CONN_LOGIN_CALLBACK_TIMEOUT");
  EXPECT_TRUE(f.told().empty());
}

}  // namespace
}  // namespace qv::connections
