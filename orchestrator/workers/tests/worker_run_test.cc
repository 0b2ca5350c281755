#include "orchestrator/workers/worker_run.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "orchestrator/workers/worker_process.h"
#include "orchestrator/workers/worker_secrets.h"
#include "orchestrator/workers/tests/worker_fixture.h"

namespace qv::workers {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class WorkerRun : public testing::WorkerFixture {
 protected:
  Result<WorkerRunOutcome, CoreError> go(std::optional<std::string> workspace = std::nullopt,
                                         std::optional<json::Value> args = std::nullopt) {
    return invoke_worker_action(*state, account, "calc", "go", std::move(args), std::move(workspace), {"calc"},
                                std::nullopt);
  }
  json::Value stored(const std::string& entry) {
    auto r = storage::read_storage_item(*state, storage::StorageAddress{account, "calc", std::nullopt}, entry);
    return r ? r->content : json::Value("unreadable");
  }
};

// Reads its input, counts, and answers with what it saw.
const char* kCounter = R"(
import json, os, sys
data = json.load(sys.stdin)
n = data["storage"]["counter"] + 1
print("log line before the output")
print(json.dumps({"set_storage": {"counter": n}, "result": {"n": n, "trigger": data["trigger"]}}))
)";

TEST_F(WorkerRun, RunsTheWorkerAndWritesItsStorage) {
  calc(kCounter);
  auto first = go(std::nullopt, obj(R"({"x":"값"})"));
  ASSERT_TRUE(first) << first.error().message << " " << (first.error().details.empty() ? "" : first.error().details[0]);
  EXPECT_EQ(first->updated_entries, std::vector<std::string>{"counter"});
  EXPECT_EQ(first->result, obj(R"({"n":1,"trigger":{"kind":"action","action":"go","args":{"x":"값"},"workspace_id":null}})"));
  EXPECT_FALSE(first->http_response);
  auto second = go();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->result["n"], json::Value(2));
  EXPECT_EQ(second->result["trigger"]["args"], json::Value());
  EXPECT_EQ(stored("counter"), json::Value(2));

  auto status = worker_status(*state, account, "calc");
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->running);
  EXPECT_EQ(status->last_ok, true);
  EXPECT_EQ(status->last_trigger, "action");
  EXPECT_FALSE(status->last_error);
  EXPECT_TRUE(status->last_duration_ms);
}

TEST_F(WorkerRun, InputEnvironmentAndFolders) {
  calc(R"(
import json, os, sys
data = json.load(sys.stdin)
import quorvellanta_worker
here = os.path.dirname(os.path.abspath(sys.argv[0]))
with open(os.path.join(data["state_dir"], "mark"), "a") as f:
    f.write("x")
print(json.dumps({"result": {
  "storage": sorted(data["storage"]), "revisions": data["storage_revisions"], "secrets": data["secrets"],
  "cwd_is_state": os.getcwd() == data["state_dir"], "pythonpath_is_code": os.environ["PYTHONPATH"] == here,
  "server_only": "QV_ONLY_IN_SERVER" in os.environ, "lang": os.environ["LANG"], "helper": quorvellanta_worker.__name__,
  "marks": open(os.path.join(data["state_dir"], "mark")).read(), "now_z": data["now"].endswith("Z")}}))
)");
  ::setenv("QV_ONLY_IN_SERVER", "1", 1);
  ::setenv("PYTHONPATH", "/elsewhere", 1);
  ASSERT_TRUE(set_worker_secret(*state, account, "calc", "token", "tok-1"));
  auto plain = go();
  auto in_ws = go("w1");
  ::unsetenv("QV_ONLY_IN_SERVER");
  ::unsetenv("PYTHONPATH");
  ASSERT_TRUE(plain) << plain.error().message;
  ASSERT_TRUE(in_ws) << in_ws.error().message;
  EXPECT_EQ(plain->result, obj(R"({"storage":["counter","enabled"],"revisions":{"counter":null,"enabled":null},
    "secrets":{"token":"tok-1"},"cwd_is_state":true,"pythonpath_is_code":true,"server_only":false,"lang":"C.UTF-8",
    "helper":"quorvellanta_worker","marks":"x","now_z":true})"));
  EXPECT_EQ(in_ws->result["storage"], obj(R"(["counter","enabled","ws"])"));
  EXPECT_EQ(in_ws->result["marks"], json::Value("xx"));  // one state folder per account and app

  auto a = worker_state_dir(*state, account, "calc");
  auto b = worker_state_dir(*state, "other", "calc");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path().parent_path(), dir.path() / "worker-state");
  EXPECT_FALSE(worker_state_dir(*state, account, "../x"));

  auto foreign = go("w-missing");
  ASSERT_FALSE(foreign);
}

TEST_F(WorkerRun, FailuresAreReportedAndRecorded) {
  struct Case {
    const char* name;
    std::string code;
    std::string extra;  // worker declaration members
    const char* error;
    const char* message_part;  // nullptr: not checked
  };
  const Case cases[] = {
      {"exit code with a secret in stderr", "import sys\nsys.stderr.write('bad tok-secret-long and tok')\nsys.exit(2)\n",
       "", "WORKER_OUTPUT_STATUS_FAILED", "stderr: bad [REDACTED] and [REDACTED]"},
      {"invalid utf-8 in stderr", "import sys\nsys.stderr.buffer.write(b'a\\xffb')\nsys.exit(1)\n", "",
       "WORKER_OUTPUT_STATUS_FAILED", "stderr: a\xEF\xBF\xBD" "b"},
      {"sleeps past its time", "import time\ntime.sleep(60)\n", R"(,"timeout_secs":1)", "WORKER_PROCESS_TIMEOUT",
       nullptr},
      {"forks and loops past its time", "import os\nos.fork()\nwhile True: pass\n", R"(,"timeout_secs":1)",
       "WORKER_PROCESS_TIMEOUT", nullptr},
      {"floods stdout", "import sys\nwhile True: sys.stdout.write('x' * 65536)\n", "", "WORKER_OUTPUT_TOO_LARGE",
       "16MB"},
      {"prints nothing", "pass\n", "", "WORKER_OUTPUT_PARSE_FAILED", nullptr},
      {"prints a list", "print('[1]')\n", "", "WORKER_OUTPUT_NOT_OBJECT", nullptr},
      {"set_storage a list", "print('{\"set_storage\": [1]}')\n", "", "WORKER_OUTPUT_STORAGE_NOT_OBJECT", nullptr},
      {"undeclared entry", "print('{\"set_storage\": {\"nope\": 1}}')\n", "", "STORAGE_ENTRY_NOT_DECLARED", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calc(c.code, c.extra);
    ASSERT_TRUE(set_worker_secret(*state, account, "calc", "token", "tok"));
    ASSERT_TRUE(set_worker_secret(*state, account, "calc", "key", "tok-secret-long"));
    auto r = go();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, c.error) << r.error().message;
    if (c.message_part) {
      EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << r.error().message;
    }
    auto status = worker_status(*state, account, "calc");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->last_ok, false);
    EXPECT_EQ(status->last_error, r.error().message);
    EXPECT_EQ(status->last_error->find("tok"), std::string::npos);
  }
  auto history = worker_run_history(*state, account, "calc");
  ASSERT_TRUE(history);
  EXPECT_EQ(history->size(), std::size(cases));
  EXPECT_EQ(history->front().last_error, worker_status(*state, account, "calc")->last_error);  // newest first
}

TEST_F(WorkerRun, StorageWritesStopAtAConflict) {
  // b is changed by someone else while the worker runs; a stays written, c is not tried.
  calc(kHold + R"(
import json, sys
json.load(sys.stdin)
hold()
print(json.dumps({"set_storage": {"counter": 5, "enabled": True}}))
)");
  bool held = false;
  bool written = false;
  std::thread other([&] {
    held = wait_held();
    written = storage::write_storage_item(*state, storage::StorageAddress{account, "calc", std::nullopt}, "enabled",
                                          json::Value(false), std::nullopt)
                  .ok();
    release();
  });
  auto r = go();
  other.join();
  ASSERT_TRUE(held);
  ASSERT_TRUE(written);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "STORAGE_ITEM_WRITE_CONFLICT");
  EXPECT_EQ(stored("counter"), json::Value(5));
  EXPECT_EQ(stored("enabled"), json::Value(false));
}

TEST_F(WorkerRun, RunsOfOneKeyWaitAndAnInheritedDeadlineEndsTheWait) {
  calc(kHold + "import json, sys\njson.load(sys.stdin)\nhold()\nprint('{\"result\": 1}')\n");
  std::optional<Result<WorkerRunOutcome, CoreError>> slow;
  std::thread first([&] { slow = go(); });
  const bool held = wait_held();
  auto nested = invoke_worker_action(*state, account, "calc", "go", std::nullopt, std::nullopt, {"other", "calc"},
                                     std::chrono::steady_clock::now() + 100ms);
  release();
  first.join();
  ASSERT_TRUE(held);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().id, "WORKER_RUN_WAIT_TIMEOUT");
  ASSERT_TRUE(*slow);
  auto history = worker_run_history(*state, account, "calc");
  EXPECT_EQ(history->size(), 1u);  // the refused wait is not recorded
}

// A stopping server ends a run still going instead of waiting for its time limit, and starts no other.
TEST_F(WorkerRun, AStoppingServerEndsARunStillGoing) {
  calc(kHold + "import json, sys\njson.load(sys.stdin)\nhold()\nprint('{\"result\": 1}')\n", R"(,"timeout_secs":60)");
  std::optional<Result<WorkerRunOutcome, CoreError>> held_run;
  std::thread first([&] { held_run = go(); });
  const bool held = wait_held();
  state->stopping = true;
  first.join();
  auto later = go();
  state->stopping = false;
  release();
  ASSERT_TRUE(held);
  ASSERT_FALSE(*held_run);
  EXPECT_EQ(held_run->error().id, "WORKER_PROCESS_IO_FAILED") << held_run->error().message;
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().id, "WORKER_PROCESS_IO_FAILED") << later.error().message;
  EXPECT_TRUE(go()) << "runs go on once the server is not stopping";
}

std::size_t thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  }
  return 0;
}

// Runs of one app are served in the order they came, and the runs that wait for their turn are entries
// of a queue, not threads: ten queued runs add no thread while the first one runs.
TEST_F(WorkerRun, QueuedRunsAreServedInArrivalOrderWithoutAThreadEach) {
  calc(kHold + "import json, sys\nd = json.load(sys.stdin)\nif d['trigger']['args'] == 0: hold()\n"
       "print(json.dumps({'result': d['trigger']['args']}))\n");
  constexpr int kRuns = 11;
  std::mutex mutex;
  std::condition_variable all_done;
  std::vector<int> finished;
  auto start = [&](int n) {
    start_worker_action(state, account, "calc", "go", json::Value(n), std::nullopt, {"calc"},
                        [&, n](WorkerRunOutcomeOrError ran) {
                          std::lock_guard lock(mutex);
                          finished.push_back(ran ? static_cast<int>(ran->result.as_uint()) : -1 - n);
                          all_done.notify_all();
                        });
  };
  start(0);
  EXPECT_TRUE(wait_held());  // the first run has its thread and its python child
  const std::size_t running = thread_count();
  for (int n = 1; n < kRuns; ++n) start(n);
  EXPECT_LE(thread_count(), running + 2) << "a waiting run holds a thread";
  release();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(all_done.wait_for(lock, 60s, [&] { return finished.size() == kRuns; }));
  }
  std::vector<int> in_order(kRuns);
  for (int n = 0; n < kRuns; ++n) in_order[n] = n;
  EXPECT_EQ(finished, in_order);
  EXPECT_EQ(worker_run_history(*state, account, "calc")->size(), static_cast<std::size_t>(kRuns));

  // A refusal before the queue (an undeclared action) is answered at once.
  std::optional<WorkerRunOutcomeOrError> refused;
  start_worker_action(state, account, "calc", "nope", std::nullopt, std::nullopt, {"calc"},
                      [&](WorkerRunOutcomeOrError ran) { refused = std::move(ran); });
  ASSERT_TRUE(refused);
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error().id, "WORKER_ACTION_NOT_DECLARED");
}

// A blocking run and queued ones share one queue: a run with a deadline that passes while it waits
// leaves the queue, and the runs behind it keep their order.
TEST_F(WorkerRun, AWaitThatTimesOutLeavesTheQueueInOrder) {
  calc(kHold + "import json, sys\nd = json.load(sys.stdin)\nif d['trigger']['args'] == 0: hold()\n"
       "print(json.dumps({'result': d['trigger']['args']}))\n");
  std::mutex mutex;
  std::vector<int> finished;
  std::condition_variable changed;
  auto start = [&](int n) {
    start_worker_action(state, account, "calc", "go", json::Value(n), std::nullopt, {"calc"},
                        [&](WorkerRunOutcomeOrError ran) {
                          std::lock_guard lock(mutex);
                          finished.push_back(ran ? static_cast<int>(ran->result.as_uint()) : -1);
                          changed.notify_all();
                        });
  };
  start(0);
  EXPECT_TRUE(wait_held());
  start(1);
  auto nested = invoke_worker_action(*state, account, "calc", "go", json::Value(9), std::nullopt, {"other", "calc"},
                                     std::chrono::steady_clock::now() + 100ms);
  start(2);
  release();
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().id, "WORKER_RUN_WAIT_TIMEOUT");
  auto blocking = go(std::nullopt, json::Value(3));  // waits behind 0, 1 and 2
  ASSERT_TRUE(blocking) << blocking.error().message;
  EXPECT_EQ(blocking->result, json::Value(3));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return finished.size() == 3; }));
  EXPECT_EQ(finished, (std::vector<int>{0, 1, 2}));
}

// What a run of "calc" answers, as a line: its result, or its error's id.
std::string answer_line(const WorkerRunOutcomeOrError& ran) {
  return ran ? json::to_string(ran->result) : ran.error().id.value_or("?");
}

// A run whose thread cannot be started (the user's thread limit reached) answers that the worker did
// not start and leaves the run lock free: once the limit is lifted the next run of the app runs. The
// runs are made by a process of their own (a fresh start of this test program) as "nobody", whose
// thread limit the kernel holds it to (root's it does not).
TEST_F(WorkerRun, ARunWithoutAThreadAnswersAndLeavesTheLockFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  calc("print('{\"result\": \"ran\"}')\n");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto runs = [&] {
    constexpr uid_t kNobody = 65534;
    fs::permissions(dir.path(), fs::perms(0755));
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) (void)::lchown(e.path().c_str(), kNobody, kNobody);
    (void)::chown(dir.path().c_str(), kNobody, kNobody);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    rlimit lim{};
    ::getrlimit(RLIMIT_NPROC, &lim);
    lim.rlim_cur = 1;  // this process alone is as many as the user may have
    if (::setrlimit(RLIMIT_NPROC, &lim) != 0) ::_exit(3);
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::string> answers;
    auto start = [&] {
      start_worker_action(state, account, "calc", "go", std::nullopt, std::nullopt, {"calc"},
                          [&](WorkerRunOutcomeOrError ran) {
                            std::lock_guard lock(mutex);
                            answers.push_back(answer_line(ran));
                            answered.notify_all();
                          });
    };
    auto wait_for = [&](std::size_t n) {
      std::unique_lock lock(mutex);
      return answered.wait_for(lock, 60s, [&] { return answers.size() >= n; });
    };
    start();
    if (!wait_for(1)) ::_exit(4);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NPROC, &lim);
    start();
    if (!wait_for(2)) ::_exit(5);
    std::fprintf(stderr, "answers: %s %s\n", answers[0].c_str(), answers[1].c_str());
    std::fflush(stderr);
    ::_exit(0);
  };
  EXPECT_EXIT(runs(), ::testing::ExitedWithCode(0), "answers: WORKER_PROCESS_START_FAILED \"ran\"");
}

TEST_F(WorkerRun, LookupsAndTheScheduleGate) {
  calc("print('{\"result\": \"ran\"}')\n",
       R"(,"schedule":{"interval_secs":60,"enabled_entry":"enabled"})");
  EXPECT_EQ(invoke_worker_action(*state, account, "calc", "Go", std::nullopt, std::nullopt, {"calc"}, std::nullopt)
                .error()
                .id,
            "WORKER_ACTION_NOT_DECLARED");
  EXPECT_EQ(go().ok(), true);
  EXPECT_EQ(invoke_worker_action(*state, account, "plain", "go", std::nullopt, std::nullopt, {"plain"}, std::nullopt)
                .error()
                .id,
            "WORKER_DEFINITION_MISSING");
  EXPECT_EQ(worker_status(*state, account, "nope").error().id, "WORKER_APP_NOT_FOUND");

  auto scheduled = [&] {
    return run_worker(*state, WorkerRunRequest{account, "calc", obj(R"({"kind":"schedule"})"), std::nullopt,
                                               {"calc"}, std::nullopt});
  };
  const storage::StorageAddress at{account, "calc", std::nullopt};
  for (const char* value : {"false", "null", "\"true\"", "1"}) {
    SCOPED_TRACE(value);
    auto current = storage::read_storage_item(*state, at, "enabled");
    ASSERT_TRUE(storage::write_storage_item(*state, at, "enabled", obj(value), current->revision));
    auto r = scheduled();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->result, json::Value());
  }
  EXPECT_EQ(worker_run_history(*state, account, "calc")->size(), 1u);  // only the action run
  auto current = storage::read_storage_item(*state, at, "enabled");
  ASSERT_TRUE(storage::write_storage_item(*state, at, "enabled", json::Value(true), current->revision));
  auto ran = scheduled();
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(ran->result, json::Value("ran"));
  EXPECT_EQ(worker_status(*state, account, "calc")->last_trigger, "schedule");
}

TEST(WorkerRedaction, LongestValueFirstAndEmptyValuesIgnored) {
  CoreError e;
  e.message = "abc and ab and x";
  e.details = {"ab-abc"};
  auto out = redact_secrets(e, {{"a", "ab"}, {"b", "abc"}, {"c", ""}});
  EXPECT_EQ(out.message, "[REDACTED] and [REDACTED] and x");
  EXPECT_EQ(out.details[0], "[REDACTED]-[REDACTED]");
}

}  // namespace
}  // namespace qv::workers
