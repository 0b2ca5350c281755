// The store feature on a core: a revoked link withdraws the pending update consents, announced at once,
// and the store-server consents, whose waiting actions get no; a window's own consent stays.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "contract/codec/codec.h"
#include "core/store_client/store_feature.h"

namespace qv::store {
namespace {

class NullWriter : public core::StateWriter {
 public:
  Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
};

constexpr const char* kShop = R"({"id":"shop","name":"가게","requires":{"blocks":40,"modules":{"store":1}},)"
                              R"("permissions":[{"module":"store","id":"s","label":"S"}],"ui":{"type":"text","value":"x"}})";

core::CoreState shop_state() {
  core::CoreState s;
  registry::AppVersion v;
  v.app_id = "shop";
  v.version = 1;
  v.definition = *codec::from_text<def::AppDefinition>(kShop);
  s.shared.app_versions = {v};
  core::AppWindow w;
  w.id = "w";
  w.app_id = "shop";
  w.app_version = 1;
  s.shared.windows = {w};
  return s;
}

ConsentSubject calc_subject() {
  ConsentSubject s;
  s.release = 2;
  s.store_url = "https://public.test/";
  s.digest = "d";
  s.definition.id = "calc";
  s.definition.name = "계산기";
  return s;
}

TEST(StoreFeature, ARevokedLinkWithdrawsWhatWasAskedUnderIt) {
  core::Core core(shop_state(), std::make_unique<NullWriter>());
  auto feature = attach_store_feature(core);
  std::mutex mu;
  std::vector<std::string> seen;
  core.events().add_event_sink([&](const core::CoreEvent& e) {
    std::lock_guard lock(mu);
    seen.emplace_back(e.kind);
  });
  auto take_seen = [&] {
    std::lock_guard lock(mu);
    return std::exchange(seen, {});
  };

  auto update = feature->consents->request_update_install_consent(core.link_generation(), calc_subject());
  ASSERT_TRUE(update);
  auto window_asks = std::async(std::launch::async, [&] {
    return feature->consents->request_install_consent(WindowConsentOwner{"w", "shop", 1}, calc_subject());
  });
  auto server_asks = std::async(std::launch::async, [&] {
    return feature->servers->allow_server("w", "s", json::Value("http://a.test"));
  });
  // Both waiting requests have been shown to the page.
  for (int i = 0; i < 2000 && feature->consents->pending() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The update's question, the window's question and the server question: each is raised after its
  // request is pending, so wait for all three before the link changes.
  std::vector<std::string> shown;
  auto count = [&](std::string_view kind) { return std::count(shown.begin(), shown.end(), kind); };
  for (int i = 0; i < 2000 && (count("app.install_permission") < 2 || count("store.server_permission") < 1); ++i) {
    auto kinds = take_seen();
    shown.insert(shown.end(), kinds.begin(), kinds.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(count("app.install_permission"), 2) << "both install questions shown";
  ASSERT_EQ(count("store.server_permission"), 1);
  ASSERT_EQ(feature->consents->pending(), 2u);

  auto hooks = core.device_event_hooks();
  ASSERT_TRUE(hooks.link_changed);
  hooks.link_changed();
  EXPECT_EQ(take_seen(), std::vector<std::string>{"app.install_permission_closed"}) << "announced without a commit";
  EXPECT_THROW(update->answer.get(), std::future_error) << "the update request is gone";
  auto server = server_asks.get();
  ASSERT_TRUE(server);
  EXPECT_FALSE(*server) << "the store-server action answers no";
  EXPECT_EQ(feature->consents->pending(), 1u) << "the window's own request stays";
  EXPECT_EQ(window_asks.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  core.shut_down();  // clears the window's request: its action gets no
  auto window = window_asks.get();
  ASSERT_TRUE(window);
  EXPECT_FALSE(*window);
}

// A stop answers every question still asked as a no when it begins, before the shutdown's own steps: a
// host that lets its requests in flight end first (the shell's page host) is not held by a person who
// never answers. A question asked once the stop has begun is not asked at all.
TEST(StoreFeature, ABeginningStopAnswersEveryQuestionAsNo) {
  core::Core core(shop_state(), std::make_unique<NullWriter>());
  auto feature = attach_store_feature(core);
  std::atomic<int> shown{0};
  core.events().add_event_sink([&](const core::CoreEvent& e) {
    if (e.kind == "app.install_permission" || e.kind == "store.server_permission") ++shown;
  });
  auto update = feature->consents->request_update_install_consent(core.link_generation(), calc_subject());
  ASSERT_TRUE(update);
  auto window_asks = std::async(std::launch::async, [&] {
    return feature->consents->request_install_consent(WindowConsentOwner{"w", "shop", 1}, calc_subject());
  });
  auto server_asks = std::async(std::launch::async, [&] {
    return feature->servers->allow_server("w", "s", json::Value("http://a.test"));
  });
  for (int i = 0; i < 2000 && shown.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(shown.load(), 3);

  core.begin_shut_down();
  ASSERT_EQ(window_asks.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the install question waits on";
  ASSERT_EQ(server_asks.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the server question waits on";
  auto window = window_asks.get();
  ASSERT_TRUE(window);
  EXPECT_FALSE(*window);
  auto server = server_asks.get();
  ASSERT_TRUE(server);
  EXPECT_FALSE(*server);
  EXPECT_THROW(update->answer.get(), std::future_error) << "the update's question is gone";
  EXPECT_EQ(feature->consents->pending(), 0u);

  // Asked after the stop began: no at once, and nothing shown.
  auto late_window = feature->consents->request_install_consent(WindowConsentOwner{"w", "shop", 1}, calc_subject());
  ASSERT_TRUE(late_window);
  EXPECT_FALSE(*late_window);
  auto late_server = feature->servers->allow_server("w", "s", json::Value("http://b.test"));
  ASSERT_TRUE(late_server);
  EXPECT_FALSE(*late_server);
  EXPECT_EQ(shown.load(), 3);
  core.shut_down();
}

}  // namespace
}  // namespace qv::store
