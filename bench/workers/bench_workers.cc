// bench_workers: worker round trips per second with 8 apps running at once (invoke, python child with its
// input on stdin, storage write of its output, reply), against running the same python script directly
// as a child (spawn, input on stdin, output read, wait) the same number of times from 8 threads, the
// sides taking turns over five rounds. Both run the interpreter the server's workers run ("python" on the
// PATH), and the first line says which it is.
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
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness/harness.h"
#include "orchestrator/db/state.h"
#include "orchestrator/workers/worker_run.h"
#include "platform/json/writer.h"
#include "platform/process/child.h"
#include "platform/sql/statement.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kApps = 8;
constexpr int kRounds = 5;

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

// The server's state with the 8 apps, and the account that invokes their workers.
struct Ours {
  orch::StateHandle state;
  std::string account;
  int done = 0;  // runs per app so far: each app's counter
};

std::optional<Ours> set_up(const fs::path& dir) {
  auto opened = orch::open_orchestrator_state(dir / "bench.db", "bench");
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().c_str());
    return std::nullopt;
  }
  auto state = *opened;
  std::string account;
  {
    auto db = orch::lock_database(*state);
    auto principal = sql::query_row(**db, "SELECT account_id FROM mcp_principal WHERE id=1", {}, sql::read_text0);
    if (!principal) {
      std::fprintf(stderr, "principal: %s\n", principal.error().text.c_str());
      return std::nullopt;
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
  return Ours{state, account};
}

// Seconds for `runs` round trips per app, or negative on failure.
double ours(Ours& o, int runs) {
  auto& state = o.state;
  const std::string& account = o.account;
  const int base = o.done;
  o.done += runs;
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int a = 0; a < kApps; ++a) {
    threads.emplace_back([&, a] {
      std::string id = "app" + std::to_string(a);
      for (int i = 0; i < runs; ++i) {
        auto r = workers::invoke_worker_action(*state, account, id, "go", std::nullopt, std::nullopt, {id},
                                               std::nullopt);
        if (!r || !(r->result == json::Value(base + i + 1))) {
          if (failures++ == 0) std::fprintf(stderr, "run failed: %s\n", r ? "wrong result" : r.error().message.c_str());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return failures ? -1 : seconds;
}

// One direct run: the interpreter on the script file, the input on stdin, stdout read to its end.
bool bare_run(const std::string& python, const std::string& script, const std::string& input_file) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const char* argv[] = {python.c_str(), script.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, python.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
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

void write_bare_files(const fs::path& dir) {
  std::ofstream(dir / "script.py") << kScript;
  std::ofstream(dir / "input.json") << R"({"app_id":"app0","trigger":{"kind":"action","action":"go","args":null,"workspace_id":null},)"
                          R"("storage":{"counter":0},"storage_revisions":{"counter":null},"secrets":{},)"
                          R"("state_dir":"/tmp","now":"2026-01-01T00:00:00Z"})";
}

double bare(const std::string& python, const fs::path& dir, int runs) {
  const std::string script = (dir / "script.py").string(), input = (dir / "input.json").string();
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int a = 0; a < kApps; ++a) {
    threads.emplace_back([&] {
      for (int i = 0; i < runs; ++i) {
        if (!bare_run(python, script, input)) ++failures;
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
  runs = std::max(runs, kRounds);
  // The interpreter the local server's workers run: "python" looked up on this PATH, as they do.
  const char* path = std::getenv("PATH");
  const std::optional<std::string> python = process::find_program("python", {{"PATH", path ? path : ""}});
  if (!python) qv::bench::fail("no python on the PATH: the workers cannot run");
  std::error_code ec;
  const fs::path real = fs::canonical(*python, ec);
  std::string first_line;
  std::getline(std::ifstream(*python), first_line);
  const bool script = first_line.starts_with("#!");
  std::printf("interpreter: %s%s%s\n", python->c_str(), !ec && real != fs::path(*python) ? (" -> " + real.string()).c_str() : "",
              script ? " (a script that starts another program, as a version manager's shim does)" : "");

  fs::path dir = fs::temp_directory_path() / ("qv-bench-workers-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  write_bare_files(dir);
  std::optional<Ours> state = set_up(dir);
  // The sides take turns, a share of the runs each, so that both see the same machine.
  double b = 0, o = 0;
  for (int round = 0; round < kRounds && state && b >= 0 && o >= 0; ++round) {
    const int share = runs / kRounds + (round < runs % kRounds ? 1 : 0);
    const double bs = bare(*python, dir, share);
    const double os = ours(*state, share);
    b = bs < 0 ? -1 : b + bs;
    o = os < 0 ? -1 : o + os;
  }
  state.reset();
  fs::remove_all(dir, ec);
  if (!state && o == 0) o = -1;
  if (o <= 0 || b <= 0) {
    std::fprintf(stderr, "a side failed\n");
    return 1;
  }
  int total = runs * kApps;
  double ours_rate = total / o, bare_rate = total / b;
  std::printf("apps at once: %d, runs: %d, in %d rounds taking turns\n", kApps, total, kRounds);
  std::printf("ours (invoke, python, storage write, reply): %.1f round trips/s\n", ours_rate);
  std::printf("bare python child (spawn, stdin, stdout, wait): %.1f runs/s\n", bare_rate);
  qv::bench::print_ratio(ours_rate / bare_rate);
  return 0;
}
