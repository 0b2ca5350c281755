/*
 * Drives the scheduler's passes with a clock and a jitter source that the test sets, then lets
 * real worker processes run to check that due runs are recorded and queued. In the first two tests
 * the replaced hooks only note which pairs a pass would start; the later ones go through the
 * scheduler itself or the default hooks. Each test declares the app with `calc` before it writes
 * the entry that switches the schedule on, because the write needs the entry to exist.
 */
#include "orchestrator/workers/worker_schedule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "orchestrator/workers/tests/worker_fixture.h"
#include "orchestrator/workers/worker_background.h"
#include "orchestrator/workers/worker_run.h"
#include "orchestrator/workers/worker_tables.h"

namespace qv::workers {
namespace {

using namespace std::chrono_literals;

class WorkerSchedule : public testing::WorkerFixture {
 protected:
  void SetUp() override {
    WorkerFixture::SetUp();
    // The pass reads the time through this hook, so adding to `clock` makes an interval go by
    // without sleeping.
    hooks.now = [this] { return clock; };
    // Keeps the upper bound the pass asked for and answers with a fixed number, so a test can
    // check both the bound and its effect on the next due time.
    hooks.jitter = [this](std::uint32_t max) {
      drawn_max = max;
      return jitter_answer;
    };
    hooks.start = [this](const std::string& account_id, const std::string& app_id) {
      started.push_back(account_id + "/" + app_id);
    };
  }
  // Runs one pass and gives the pairs it started.
  std::vector<std::string> pass() {
    // Cleared first, so the returned list holds the starts of this pass and none from earlier
    // ones.
    started.clear();
    std::ostringstream err;
    worker_schedule_pass(*state, hooks, err);
    errors = err.str();
    return started;
  }
  // Writes against the revision it has just read, as an ordinary storage client would. A failed
  // ASSERT leaves this helper only; the calling test goes on.
  void enable(const std::string& acct, const json::Value& value) {
    storage::StorageAddress at{acct, "calc", std::nullopt};
    auto current = storage::read_storage_item(*state, at, "enabled");
    ASSERT_TRUE(current);
    ASSERT_TRUE(storage::write_storage_item(*state, at, "enabled", value, current->revision));
  }

  ScheduleHooks hooks;
  // A fixed start 1000 s after the clock's zero keeps the sums below independent of the machine's
  // uptime.
  std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::time_point{} + 1000s;
  std::uint32_t jitter_answer = 0;
  // Empty until a pass draws jitter. A schedule without `jitter_secs` still draws, with a bound of
  // 0.
  std::optional<std::uint32_t> drawn_max;
  std::vector<std::string> started;
  std::string errors;
};

TEST_F(WorkerSchedule, PlansFromTheEnabledEntryWithATestClock) {
  calc("print('{}')", R"(,"schedule":{"interval_secs":60,"enabled_entry":"enabled"})");
  const std::string me = account + "/calc";
  EXPECT_TRUE(pass().empty());  // still at its default false
  EXPECT_TRUE(orch::worker_tables(*state.get()).schedule.lock().value()->empty());

  enable(account, json::Value(true));
  EXPECT_EQ(pass(), std::vector<std::string>{me});  // at once
  EXPECT_EQ(drawn_max, 0u);
  EXPECT_TRUE(pass().empty());
  // The first start was at 1000 s with jitter 0, so the next is due at 1060 s: nothing at 1059 s,
  // a start at 1060 s.
  clock += 59s;
  EXPECT_TRUE(pass().empty());
  clock += 1s;
  EXPECT_EQ(pass(), std::vector<std::string>{me});  // exactly the interval later

  enable(account, json::Value(false));
  EXPECT_TRUE(pass().empty());
  EXPECT_TRUE(orch::worker_tables(*state.get()).schedule.lock().value()->empty());  // the plan is dropped
  // The clock has not moved since the start at 1060 s. A plan that had survived the switch-off
  // would hold the app back until 1120 s.
  enable(account, json::Value(true));
  EXPECT_EQ(pass(), std::vector<std::string>{me});  // back on: at once
  // Only the JSON value true switches the schedule on; null, the string "true" and the number 1
  // count as off and are not reported as errors. Moving on by 120 s, twice the interval, would
  // reveal a plan left in place.
  for (const char* other : {"null", "\"true\"", "1"}) {
    SCOPED_TRACE(other);
    enable(account, *json::parse(other));
    clock += 120s;
    EXPECT_TRUE(pass().empty());
  }
  // `errors` is overwritten by each pass, so this looks at the last one.
  EXPECT_TRUE(errors.empty()) << errors;
}

TEST_F(WorkerSchedule, JitterAccountsAndAppsWithoutSchedule) {
  calc("print('{}')", R"(,"schedule":{"interval_secs":60,"jitter_secs":15,"enabled_entry":"enabled"})");
  other_account("other");
  enable(account, json::Value(true));
  enable("other", json::Value(true));  // makes a storage bucket for the second account
  jitter_answer = 15;
  auto first = pass();
  // Both sides are sorted, so the order in which a pass visits the accounts is left open.
  std::sort(first.begin(), first.end());
  std::vector<std::string> both{account + "/calc", "other/calc"};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(first, both);
  EXPECT_EQ(drawn_max, 15u);
  // Jitter delays the following run, not the first one: started at 1000 s, both apps are due at
  // 1000 + 60 + 15 = 1075 s, so 1074 s is still too early.
  clock += 74s;
  EXPECT_TRUE(pass().empty());
  clock += 1s;
  EXPECT_EQ(pass().size(), 2u);

  // A worker without schedule is never started here.
  calc("print('{}')");
  // Far beyond the due time the earlier declaration would have given, so a plan kept from it would
  // show up here.
  clock += 1000s;
  EXPECT_TRUE(pass().empty());
}

TEST_F(WorkerSchedule, SchedulerRunsTheWorker) {
  calc("import json, sys\njson.load(sys.stdin)\nprint(json.dumps({'set_storage': {'counter': 7}}))\n",
       R"(,"schedule":{"interval_secs":60,"enabled_entry":"enabled"})");
  enable(account, json::Value(true));
  {
    // The scheduler lives in this inner block and is destroyed before the status is read for the
    // final checks.
    auto scheduler = WorkerScheduler::start(state);
    ASSERT_TRUE(scheduler) << scheduler.error();
    EXPECT_TRUE(qv::test_support::eventually([&] {
      auto status = worker_status(*state, account, "calc");
      return status && status->last_ok;
    }));
  }
  auto status = worker_status(*state, account, "calc");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->last_ok, true);
  EXPECT_EQ(status->last_trigger, "schedule");
}

// A due run is one of the background runs a stopping server waits for: once the wait returns, the run
// has ended and its outcome is recorded.
TEST_F(WorkerSchedule, AScheduledRunIsWaitedForLikeEveryBackgroundRun) {
  // The half-second sleep keeps the run going while the test is already waiting; a wait that
  // returned early would find no recorded outcome.
  calc("import json, sys, time\njson.load(sys.stdin)\ntime.sleep(0.5)\n"
       "print(json.dumps({'set_storage': {'counter': 7}}))\n",
       R"(,"schedule":{"interval_secs":60,"enabled_entry":"enabled"})");
  enable(account, json::Value(true));
  default_schedule_hooks(state).start(account, "calc");
  wait_for_background_runs();
  auto status = worker_status(*state, account, "calc");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->last_ok, true);
  EXPECT_EQ(status->last_trigger, "schedule");
}

// Reads the process's thread count from Linux's proc file: "Threads:" is eight characters, and
// `stoul` skips the blanks before the number. Gives 0 when the file or the line is missing.
std::size_t thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  }
  return 0;
}

// Scheduled runs, watch runs and deferred actions of one app wait in its one queue, in the order they
// came, and none holds a thread while it waits; the stopping server's wait covers the waiting ones.
TEST_F(WorkerSchedule, BackgroundRunsQueueInArrivalOrderWithoutAThreadEach) {
  // Each run appends its label to the list in `counter`, so the stored list shows the order of the
  // runs. Reading and rewriting the list loses no label only because the runs of one app follow
  // each other. The action with the argument "first" holds the queue until `release`.
  calc(kHold + "import json, sys\nd = json.load(sys.stdin)\nt = d['trigger']\n"
       "if t.get('args') == 'first': hold()\n"
       "label = t['args'] if t['kind'] == 'action' else t['kind']\n"
       "log = d['storage']['counter'] or []\n"
       "print(json.dumps({'set_storage': {'counter': log + [label]}}))\n",
       R"(,"schedule":{"interval_secs":60,"enabled_entry":"enabled"},"watch_entries":["enabled"])");
  enable(account, json::Value(true));
  auto deferred = [&](const std::string& label) {
    run_deferred_worker_action(state, account, "calc", DeferredAction{"go", json::Value(label), std::nullopt});
  };
  deferred("first");
  EXPECT_TRUE(wait_held());  // the first run has its thread and its python child
  // Counted while the first run is held, so the threads that run needs are already part of the
  // baseline.
  const std::size_t running = thread_count();
  std::vector<std::string> expected{"first"};
  for (int round = 0; round < 4; ++round) {
    default_schedule_hooks(state).start(account, "calc");
    spawn_worker_watch_run(state, account, "calc", "enabled", std::nullopt);
    deferred("a" + std::to_string(round));
    expected.insert(expected.end(), {"schedule", "watch", "a" + std::to_string(round)});
  }
  // Twelve runs are waiting by now, three in each of four rounds. One thread for each would go far
  // past the margin of two.
  EXPECT_LE(thread_count(), running + 2) << "a waiting run holds a thread";
  release();
  wait_for_background_runs();

  json::Value log = json::Value::array();
  for (const auto& label : expected) log.push_back(json::Value(label));
  auto stored = storage::read_storage_item(*state, {account, "calc", std::nullopt}, "counter");
  ASSERT_TRUE(stored);
  EXPECT_EQ(json::to_string(stored->content), json::to_string(log));
  // The first run and the twelve behind it make 13 history records, one for each label.
  EXPECT_EQ(worker_run_history(*state, account, "calc")->size(), expected.size());
}

}  // namespace
}  // namespace qv::workers
