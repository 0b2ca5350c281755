// Store updates the server asks for, over the core: the reply posted to the current link's server (an
// update that fails before the store is read is answered at once as an error), nothing sent for a link that changed
// meanwhile or is gone, and a reply that cannot be delivered written to the error output without the device token.

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <mutex>

#include "core/data_runtime/feature/store_updates.h"
#include "core/data_runtime/tests/core_harness.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/resource_limits.h"

namespace qv::runtime {
namespace {

class FakeRegistry : public core::RegistryClient {
 public:
  std::mutex mu;
  std::vector<core::HttpExchange> sent;
  std::deque<Result<core::HttpReply, std::string>> answers;
  Result<core::HttpReply, std::string> exchange(const core::HttpExchange& r) override {
    std::lock_guard lock(mu);
    sent.push_back(r);
    if (answers.empty()) return Err(std::string("no answer"));
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

class RecordingUpdater : public CoreStoreUpdater {
 public:
  using CoreStoreUpdater::CoreStoreUpdater;
  std::mutex mu;
  std::vector<std::string> errors;
  void write_error(const std::string& line) override {
    std::lock_guard lock(mu);
    errors.push_back(line);
  }
};

core::HttpReply status(std::uint16_t code) {
  core::HttpReply r;
  r.status = code;
  return r;
}

TEST(CoreStoreUpdates, RepliesGoToTheCurrentLinkOnlyWhileItIsTheSame) {
  core::Core core(core::CoreState{}, std::make_unique<test_support::NullWriter>());
  auto registry = std::make_shared<FakeRegistry>();
  core.set_registry(registry);
  core::LinkFile link;
  link.server_url = "http://127.0.0.1:9";
  link.token = "sekrit-token";
  core.set_current_link(link);
  auto updater = std::make_shared<RecordingUpdater>(core, store::attach_store_feature(core));
  const decl::StoreUpdateRequest request{"req-1", "notes", std::nullopt, false, "2999-12-18T07:00:00.000Z"};

  registry->answers.push_back(status(204));
  updater->request_update(core.link_generation(), request);
  updater->join_all();
  ASSERT_EQ(registry->sent.size(), 1u);
  EXPECT_EQ(registry->sent[0].method, "POST");
  EXPECT_EQ(registry->sent[0].url, "http://127.0.0.1:9/api/device/store-updates/req-1");
  auto body = json::parse(registry->sent[0].body.value_or(""));
  ASSERT_TRUE(body);
  EXPECT_EQ(json::to_string(*body->find("request_id")), R"("req-1")");
  const json::Value* result = body->find("result");
  ASSERT_TRUE(result);
  EXPECT_EQ(json::to_string(*result->find("status")), R"("error")");
  // "notes" is not on this device and the request names no store.
  EXPECT_NE(json::to_string(*result).find("STORECLIENT_UPDATE_APP_MISSING"), std::string::npos)
      << json::to_string(*result);
  EXPECT_TRUE(updater->errors.empty());

  // The link changed after the request arrived: nothing is sent.
  const std::uint64_t before = core.link_generation();
  core.next_link_generation();
  updater->request_update(before, request);
  updater->join_all();
  EXPECT_EQ(registry->sent.size(), 1u);

  // No link any more under the same generation: nothing is sent and nothing is written.
  core.set_current_link(std::nullopt);
  updater->request_update(core.link_generation(), request);
  updater->join_all();
  EXPECT_EQ(registry->sent.size(), 1u);
  EXPECT_TRUE(updater->errors.empty()) << updater->errors.front();
  core.set_current_link(link);

  // A reply the server cannot take is written to the error output, the token masked.
  registry->answers.push_back(Err(std::string("connection reset while sending sekrit-token")));
  updater->request_update(core.link_generation(), request);
  updater->join_all();
  ASSERT_EQ(updater->errors.size(), 1u);
  EXPECT_EQ(updater->errors[0].rfind("앱 갱신 응답 전송 실패: ", 0), 0u) << updater->errors[0];
  EXPECT_EQ(updater->errors[0].find("sekrit-token"), std::string::npos) << updater->errors[0];
}

// The request comes on the event stream's thread; with no thread to spare for the update the server is
// still answered, from that thread, and nothing ends the core.
TEST(CoreStoreUpdates, ARequestWithNoThreadToSpareIsStillAnswered) {
  core::Core core(core::CoreState{}, std::make_unique<test_support::NullWriter>());
  auto registry = std::make_shared<FakeRegistry>();
  core.set_registry(registry);
  core::LinkFile link;
  link.server_url = "http://127.0.0.1:9";
  link.token = "t";
  core.set_current_link(link);
  auto updater = std::make_shared<RecordingUpdater>(core, store::attach_store_feature(core));
  registry->answers.push_back(status(204));
  {
    auto limit = qv::test_support::ThreadLimit::set(::getpid(), 0);
    if (!limit) GTEST_SKIP() << limit.error();
    updater->request_update(core.link_generation(),
                            decl::StoreUpdateRequest{"req-2", "notes", std::nullopt, false, "2999-12-18T07:00:00.000Z"});
  }
  updater->join_all();
  ASSERT_EQ(registry->sent.size(), 1u);
  EXPECT_EQ(registry->sent[0].url, "http://127.0.0.1:9/api/device/store-updates/req-2");
  EXPECT_NE(registry->sent[0].body.value_or("").find("STORECLIENT_UPDATE_APP_MISSING"), std::string::npos)
      << registry->sent[0].body.value_or("");
}

// A stop of the core ends a reply whose server took it and never answers; without that the stop waits
// out the exchange's own time-out.
TEST(CoreStoreUpdates, AStopEndsAReplyTheServerNeverTakes) {
  qv::test_support::CannedPeer server(std::nullopt);
  ASSERT_GT(server.port(), 0);
  core::Core core(core::CoreState{}, std::make_unique<test_support::NullWriter>());
  core.set_registry(std::make_shared<core::RegistryClient>());
  core::LinkFile link;
  link.server_url = server.url();
  link.token = "t";
  core.set_current_link(link);
  auto updater = std::make_shared<RecordingUpdater>(core, store::attach_store_feature(core));
  // "notes" is not on this device: the reply (an error) is sent at once, and the server holds it.
  updater->request_update(core.link_generation(),
                          decl::StoreUpdateRequest{"late", "notes", std::nullopt, false, "2999-12-18T07:00:00.000Z"});
  ASSERT_TRUE(qv::test_support::eventually([&] { return server.requests() >= 1; }));
  auto stopping = std::async(std::launch::async, [&] {
    core.shut_down();
    updater->join_all();
  });
  // Well below the exchange's own time-out: only a stop that ends the exchange gets here in time.
  EXPECT_EQ(stopping.wait_for(std::chrono::seconds(8)), std::future_status::ready);
}

}  // namespace
}  // namespace qv::runtime
