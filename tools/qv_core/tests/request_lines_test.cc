// The request lines of qv-core: a request that waits for a person's answer does not hold up the line
// that carries the answer, outputs keep the order of their lines, and end of input ends a wait that no
// line can answer any more.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tools/qv_core/request_lines.h"

namespace qv::tool {
namespace {

using namespace std::chrono_literals;

struct Outputs {
  std::vector<std::string> lines;
  std::function<void(const std::string&, const std::string&)> sink() {
    return [this](const std::string& key, const std::string& value) { lines.push_back(key + ":" + value); };
  }
};

TEST(RequestLines, AnAnswerReachesTheRequestThatWaitsForIt) {
  Outputs out;
  std::promise<bool> asked;
  auto answer = asked.get_future().share();
  {
    RequestLines lines(out.sink());
    // Line 0 waits for the answer that line 2 carries; line 1 queues behind line 0.
    auto p0 = lines.reserve();
    lines.queue([&, p0] { lines.fulfil(p0, "reply", answer.get() ? "installed" : "refused"); });
    auto p1 = lines.reserve();
    lines.queue([&, p1] { lines.fulfil(p1, "reply", "after"); });
    auto p2 = lines.reserve();
    lines.run_now([&, p2] {
      asked.set_value(true);
      lines.fulfil(p2, "reply", "answered");
    });
    auto p3 = lines.reserve();
    lines.fulfil(p3, "error", "not a request");
    lines.finish(10s, [] { FAIL() << "nothing waits at the end"; });
  }
  EXPECT_EQ(out.lines, (std::vector<std::string>{"reply:installed", "reply:after", "reply:answered", "error:not a request"}));
}

TEST(RequestLines, QueuedRequestsRunOneAfterTheOtherInLineOrder) {
  Outputs out;
  std::vector<int> ran;
  {
    RequestLines lines(out.sink());
    for (int i = 0; i < 20; ++i) {
      auto place = lines.reserve();
      lines.queue([&, i, place] {
        ran.push_back(i);  // one worker: no two jobs at once
        lines.fulfil(place, "reply", std::to_string(i));
      });
    }
    lines.finish(10s, [] {});
  }
  ASSERT_EQ(ran.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ran[i], i);
    EXPECT_EQ(out.lines[i], "reply:" + std::to_string(i));
  }
}

TEST(RequestLines, EndOfInputEndsAWaitNoLineCanAnswer) {
  Outputs out;
  std::promise<bool> asked;
  auto answer = asked.get_future().share();
  int gave_up = 0;
  {
    RequestLines lines(out.sink());
    auto p0 = lines.reserve();
    lines.queue([&, p0] { lines.fulfil(p0, "reply", answer.get() ? "yes" : "withdrawn"); });
    lines.finish(50ms, [&] {
      ++gave_up;
      asked.set_value(false);  // what the shutdown does to a question still open
    });
  }
  EXPECT_EQ(gave_up, 1);
  EXPECT_EQ(out.lines, std::vector<std::string>{"reply:withdrawn"});
}

// The process's reserved address space in KiB (VmSize): a thread that ended but was never joined keeps
// its whole stack reserved.
std::size_t reserved_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7));
  }
  return 0;
}

TEST(RequestLines, AnswersThatHaveEndedGiveTheirThreadsBack) {
  Outputs out;
  RequestLines lines(out.sink());
  auto answer = [&] {
    std::promise<void> done;
    auto place = lines.reserve();
    lines.run_now([&, place] {
      lines.fulfil(place, "reply", "answered");
      done.set_value();
    });
    done.get_future().wait();
  };
  for (int i = 0; i < 8; ++i) answer();
  const std::size_t before = reserved_kib();
  for (int i = 0; i < 256; ++i) answer();
  const std::size_t after = reserved_kib();
  lines.finish(10s, [] {});
  EXPECT_EQ(out.lines.size(), 264u);
  // 256 stacks of 8 MiB kept would be 2 GiB; a few of them may still be winding down.
  EXPECT_LT(after, before + 32 * 8192) << before << " KiB reserved before, " << after << " after";
}

TEST(RequestLines, TheAnswersAreTheResponsesToTheCoresQuestions) {
  using core_request::CoreOp;
  for (CoreOp op : {CoreOp::WindowControlRespond, CoreOp::WindowControlCapture, CoreOp::WebControl,
                    CoreOp::StoreRespondServerPermission, CoreOp::AppRespondInstallPermission,
                    CoreOp::ProcessRespondPermission})
    EXPECT_TRUE(carries_an_answer(op)) << static_cast<int>(op);
  for (CoreOp op : {CoreOp::StateGet, CoreOp::WindowOpen, CoreOp::DataAct, CoreOp::ClientCommand, CoreOp::ProcessStart})
    EXPECT_FALSE(carries_an_answer(op)) << static_cast<int>(op);
}

}  // namespace
}  // namespace qv::tool
