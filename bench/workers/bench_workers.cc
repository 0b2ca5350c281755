// bench_workers: worker round trips per second with 8 apps running at once (invoke, python child with its
// input on stdin, storage write of its output, reply), against running the same python script directly
// as a child (spawn, input on stdin, output read, wait) the same number of times from 8 threads.
//
// usage: bench_workers [--runs-per-app N]
// Prints both rates; the last line is "ratio: X", X = our round trips per second / the bare runs'.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness/harness.h"
#include "orchestrator/db/state.h"
#include "orchestrator/workers/worker_run.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kApps = 8;

const char* kScript = R"(import json, sys
data = json.load(sys.stdin)
n = data["storage"]["counter"] + 1
print(json.dumps({"set_storage": {"counter": n}, "result": n}))
)";

std::string definition(const std::string& id) {
  return R"({"id":")" + id + R"(","name":"N","requires":{"blocks":40,"modules":{"worker":1}},"storage":{"entries":[)" +
         R"({"id":"counter","key":"counter","collection":false,"kind":"json","schema":{"type":"number"},"default":0,)" +
         R"("label":"L","presentation":"settings"}]},"worker":{"runtime":"python3","code":)" +
         json::to_string(json::Value(kScript)) + R"(,"actions":["go"]},"ui":{"type":"text","value":"hi"}})";
}

// Seconds for all runs, or negative on failure.
double ours(const fs::path& dir, int runs) {
  auto opened = orch::open_orchestrator_state(dir / "bench.db", "bench");
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().c_str());
    return -1;
  }
  auto state = *opened;
  std::string account;
  {
    auto db = orch::lock_database(*state);
    auto principal = sql::query_row(**db, "SELECT account_id FROM mcp_principal WHERE id=1", {}, sql::read_text0);
    if (!principal) {
      std::fprintf(stderr, "principal: %s\n", principal.error().text.c_str());
      return -1;
    }
    account = *principal;
    for (int a = 0; a < kApps; ++a) {
      std::string id = "app" + std::to_string(a);
      (void)sql::execute(**db,
                         "INSERT INTO apps(id,name,current_version,created_at,updated_at) VALUES(?1,'N',1,'c','u')",
                         {id});
      (void)sql::execute(**db, "INSERT INTO app_versions VALUES(?1,1,?2,'v1','agent')", {id, definition(id)});
    }
  }
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int a = 0; a < kApps; ++a) {
    threads.emplace_back([&, a] {
      std::string id = "app" + std::to_string(a);
      for (int i = 0; i < runs; ++i) {
        auto r = workers::invoke_worker_action(*state, account, id, "go", std::nullopt, std::nullopt, {id},
                                               std::nullopt);
        if (!r || !(r->result == json::Value(i + 1))) {
          if (failures++ == 0) std::fprintf(stderr, "run failed: %s\n", r ? "wrong result" : r.error().message.c_str());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return failures ? -1 : seconds;
}

// One direct run: python3 on the script file, the input on stdin, stdout read to its end.
bool bare_run(const std::string& script, const std::string& input_file) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const char* argv[] = {"python3", script.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return false;
  }
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got.find("\"result\": 1") != std::string::npos;
}

double bare(const fs::path& dir, int runs) {
  std::string script = (dir / "script.py").string();
  std::ofstream(script) << kScript;
  std::string input = (dir / "input.json").string();
  std::ofstream(input) << R"({"app_id":"app0","trigger":{"kind":"action","action":"go","args":null,"workspace_id":null},)"
                          R"("storage":{"counter":0},"storage_revisions":{"counter":null},"secrets":{},)"
                          R"("state_dir":"/tmp","now":"2026-01-01T00:00:00Z"})";
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int a = 0; a < kApps; ++a) {
    threads.emplace_back([&] {
      for (int i = 0; i < runs; ++i) {
        if (!bare_run(script, input)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return failures ? -1 : seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 25;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs-per-app") == 0) runs = std::atoi(argv[i + 1]);
  }
  fs::path dir = fs::temp_directory_path() / ("qv-bench-workers-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  double b = bare(dir, runs);
  double o = ours(dir, runs);
  fs::remove_all(dir);
  if (o <= 0 || b <= 0) {
    std::fprintf(stderr, "a side failed\n");
    return 1;
  }
  int total = runs * kApps;
  double ours_rate = total / o, bare_rate = total / b;
  std::printf("apps at once: %d, runs: %d\n", kApps, total);
  std::printf("ours (invoke, python, storage write, reply): %.1f round trips/s\n", ours_rate);
  std::printf("bare python child (spawn, stdin, stdout, wait): %.1f runs/s\n", bare_rate);
  qv::bench::print_ratio(ours_rate / bare_rate);
  return 0;
}
