// Attaches that land while a state change reads the windows: the new model stays, only models whose
// window is gone (or shows another app version) go.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/tests/test_host.h"

namespace qv::runtime {
namespace {

using testing::TestHost;

constexpr const char* kPlain = R"json({"id":"plain","name":"P","requires":{"blocks":36},
  "state":{"n":0},"ui":{"type":"text","value":{"expr":"'n=' & $state.n"}}})json";

// Runs `after_read` once, right after the window `hooked` has been read.
class HookedHost : public TestHost {
 public:
  std::string hooked;
  std::function<void()> after_read;
  std::optional<HostWindow> find_window(std::string_view window_id) override {
    std::optional<HostWindow> found = TestHost::find_window(window_id);
    if (window_id == hooked && after_read) std::exchange(after_read, nullptr)();
    return found;
  }
};

DataRuntimeOptions quiet() {
  DataRuntimeOptions options;
  options.ticker = false;
  return options;
}

TEST(AttachRace, AModelAttachedWhileAStateChangeReadsTheWindowsStays) {
  HookedHost host;
  host.add_app(kPlain, 1);
  host.add_app(kPlain, 2);
  DataRuntime runtime(host, quiet());
  host.open_window("w0", "plain");
  host.open_window("w2", "plain");
  ASSERT_TRUE(runtime.attach("w0", {}));
  ASSERT_TRUE(runtime.attach("w2", {}));
  host.open_window("gone", "plain");
  ASSERT_TRUE(runtime.attach("gone", {}));
  host.close_window("gone");

  // While the change reads w0, a new window w1 attaches; once it has read w2 (at version 1), w2 moves to
  // version 2 and attaches again.
  host.open_window("w1", "plain");
  host.hooked = "w0";
  host.after_read = [&] {
    std::thread([&] { EXPECT_TRUE(runtime.attach("w1", {})); }).join();
    host.hooked = "w2";
    host.after_read = [&] {
      host.open_window("w2", "plain", 2);
      std::thread([&] { EXPECT_TRUE(runtime.attach("w2", {})); }).join();
    };
  };
  runtime.state_changed();
  runtime.wait_idle();

  EXPECT_TRUE(runtime.read("w1")) << "the window attached meanwhile keeps its model";
  auto w2 = runtime.read("w2");
  ASSERT_TRUE(w2) << "the model built for the new version stays";
  EXPECT_EQ(runtime.read("gone").error().id, "DATA_READ_RUNTIME_NOT_FOUND") << "a closed window's model goes";
  EXPECT_EQ(runtime.model_count(), 3u);

  // The next change reaches the window attached meanwhile like any other.
  host.set_state("w1", "n", json::Value(5));
  runtime.state_changed();
  runtime.wait_idle();
  ASSERT_TRUE(host.wait_update("w1", [](const json::Value& view) {
    const json::Value* v = testing::member(view, {"values", "/ui/value"});
    return v != nullptr && v->find("value") != nullptr && v->find("value")->as_string() == "n=5";
  }));
}

TEST(AttachRace, AttachesOnSeveralThreadsAgainstStateChanges) {
  TestHost host;
  host.add_app(kPlain, 1);
  DataRuntime runtime(host, quiet());
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::atomic<int> attaching{kThreads};
  std::atomic<int> lost{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        host.open_window(id, "plain");
        if (!runtime.attach(id, {})) ++lost;
        std::this_thread::yield();
        if (!runtime.read(id)) ++lost;  // the window is open: its model must still be there
        host.close_window(id);
      }
      --attaching;
    });
  }
  std::thread changes([&] {
    while (attaching.load() > 0) runtime.state_changed();
  });
  for (auto& t : threads) t.join();
  changes.join();
  EXPECT_EQ(lost.load(), 0);
  runtime.state_changed();
  runtime.wait_idle();
  EXPECT_EQ(runtime.model_count(), 0u) << "every window closed, every model gone";
}

}  // namespace
}  // namespace qv::runtime
