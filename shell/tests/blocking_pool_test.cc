// Blocking work awaited from a task: the value or the exception comes back, the task resumes on its runtime,
// and what the job captured is released once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http/tests/test_support.h"
#include "platform/testing/resource_limits.h"
#include "shell/blocking_pool.h"

namespace qv::shell {
namespace {

struct Seen {
  std::string value;
  std::thread::id job_thread;
  bool resumed_on_runtime = false;
  long token_uses_after = 0;
};

http::Task<Seen> await_job(BlockingPool& pool, std::shared_ptr<std::string> token) {
  Seen seen;
  {
    auto job = pool.run([token, &seen]() {
      seen.job_thread = std::this_thread::get_id();
      return *token + "!";
    });
    token.reset();
    seen.value = co_await job;
    seen.resumed_on_runtime = http::current_runtime() != nullptr;
  }
  co_return seen;
}

http::Task<std::string> await_failing_job(BlockingPool& pool) {
  auto job = pool.run([]() -> std::string { throw std::runtime_error("the job failed"); });
  try {
    co_return co_await job;
  } catch (const std::runtime_error& e) {
    co_return std::string("caught: ") + e.what();
  }
}

TEST(BlockingPool, AJobAnswersTheTaskOnItsRuntimeAndReleasesItsCapturesOnce) {
  http::Runtime rt(4);
  BlockingPool pool;
  for (int round = 0; round < 200; ++round) {
    auto token = std::make_shared<std::string>("done");
    Seen seen = http::testing::run_on(rt, await_job(pool, token));
    ASSERT_EQ(seen.value, "done!");
    EXPECT_NE(seen.job_thread, std::this_thread::get_id());
    EXPECT_TRUE(seen.resumed_on_runtime);
    // Only the test's own reference is left: the job's copy went exactly once.
    ASSERT_EQ(token.use_count(), 1) << "round " << round;
  }
  EXPECT_EQ(http::testing::run_on(rt, await_failing_job(pool)), "caught: the job failed");
}

// With no thread to spare for the pool, the job still runs (on the task's own thread) and the task goes
// on with its value.
TEST(BlockingPool, AJobWithNoThreadToSpareStillAnswersTheTask) {
  http::Runtime rt(2);
  BlockingPool pool;
  auto token = std::make_shared<std::string>("done");
  Seen seen;
  {
    auto limit = test_support::ThreadLimit::set(::getpid(), 0);
    if (!limit) GTEST_SKIP() << limit.error();
    seen = http::testing::run_on(rt, await_job(pool, token));
  }
  EXPECT_EQ(seen.value, "done!");
  EXPECT_TRUE(seen.resumed_on_runtime);
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(pool.thread_count(), 0u);
}

http::Task<std::string> await_waiting_job(BlockingPool& pool, bool& ran) {
  auto job = pool.run([&ran]() -> std::string {
    ran = true;
    return "answered";
  }, BlockingPool::Waits::for_a_person);
  try {
    co_return co_await job;
  } catch (const BlockingPool::NoThread& e) {
    co_return std::string("refused: ") + e.what();
  }
}

// With no thread to spare, a job that may wait for a person is not run on the task's thread (it would hold
// it as long as the person takes): the task goes on at once with the refusal and the system's reason. With
// a thread to be had, the same job runs on it.
TEST(BlockingPool, AJobThatMayWaitForAPersonIsRefusedWithNoThreadToSpare) {
  http::Runtime rt(2);
  BlockingPool pool;
  bool ran = false;
  std::string got;
  {
    auto limit = test_support::ThreadLimit::set(::getpid(), 0);
    if (!limit) GTEST_SKIP() << limit.error();
    got = http::testing::run_on(rt, await_waiting_job(pool, ran));
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(got.rfind("refused: no thread to spare for a request that waits for a person: ", 0), 0u) << got;
  EXPECT_NE(got.find("Resource temporarily unavailable"), std::string::npos) << got;
  EXPECT_EQ(http::testing::run_on(rt, await_waiting_job(pool, ran)), "answered");
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace qv::shell
