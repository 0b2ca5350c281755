// Work handed to the window's thread and waited for: the default main context run by a loop on a thread of its
// own, as the window runs it, asked from the test's thread, as the core's threads ask.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/main_context.h"

namespace qv::shell {
namespace {

using namespace std::chrono_literals;

class WindowThread {
 public:
  WindowThread() : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {}
  ~WindowThread() {
    release();
    dispatch([loop = loop_] { g_main_loop_quit(loop); });
    thread_.join();
    g_main_loop_unref(loop_);
  }
  // Keeps the thread busy with work of its own until `release`.
  void hold() {
    held_ = std::promise<void>();
    dispatch([until = held_.get_future().share()] { until.wait(); });
    holding_ = true;
  }
  void release() {
    if (holding_) held_.set_value();
    holding_ = false;
  }

 private:
  GMainLoop* loop_;
  std::thread thread_;
  std::promise<void> held_;
  bool holding_ = false;
};

template <class R>
std::string said(const Result<R, NoAnswer>& r) {
  if (!r) return std::string(r.error().text());
  return std::to_string(*r);
}

TEST(AskTheWindowsThread, TheAnswerOrWhyThereIsNone) {
  WindowThread window;
  std::vector<std::string> seen;
  seen.push_back(said(ask<int>([] { return 7; }, 5s)));
  seen.push_back(said(ask<int>([](std::shared_ptr<Reply<int>> r) { dispatch([r] { r->set(8); }); }, 5s)));
  seen.push_back(said(ask<int>(
      [](std::shared_ptr<Reply<int>> r) {
        r->set(1);
        r->set(2);
      },
      5s)));
  seen.push_back(said(ask<int>([](std::shared_ptr<Reply<int>>) {}, 5s)));
  // Asked on the window's thread itself, the work runs at once.
  seen.push_back(said(ask<int>([] { return said(ask<int>([] { return 3; }, 0ms)) == "3" ? 30 : 0; }, 5s)));
  window.hold();
  seen.push_back(said(ask<int>([] { return 9; }, 50ms)));
  window.release();
  EXPECT_EQ(seen, (std::vector<std::string>{"7", "8", "1", "channel is empty and sending half is closed", "30",
                                            "timed out waiting on channel"}));
}

TEST(AskTheWindowsThread, WorkTheWaitGaveUpOnRunsOnlyWhenLateWorkMayRun) {
  WindowThread window;
  bool ran_late = false, ran_skipped = false;
  window.hold();
  EXPECT_FALSE(ask<bool>([&] { return ran_late = true; }, 20ms, Late::Run));
  EXPECT_FALSE(ask<bool>([&] { return ran_skipped = true; }, 20ms, Late::Skip));
  window.release();
  // Work runs in the order it was handed over: once this is answered, the two before it had their turn.
  ASSERT_TRUE(ask<bool>([] { return true; }, 5s));
  EXPECT_TRUE(ran_late);
  EXPECT_FALSE(ran_skipped);
}

}  // namespace
}  // namespace qv::shell
