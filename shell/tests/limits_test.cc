// qv-shell started while the machine runs short of threads, descriptors or room for files: however few it starts with,
// it either serves its page and its core and stops on request, or ends with exit 1 and the reason;
// nothing ends it with a signal or leaves it hanging.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/http/tests/http_client.h"
#include "platform/json/writer.h"
#include "platform/testing/line_program.h"
#include "platform/testing/resource_limits.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::test_support;
using qv::Result;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  bool served = false;
  std::string errors;
};

// Starts qv-shell with the fault `set` puts on its pid before its first instruction; once it is ready its
// core answers a state read (the fault lifted first when `lift_when_ready`) and a stop ends it with exit 0,
// and otherwise it ends with exit 1 and says why.
Outcome start_short(const fs::path& dir, const std::function<Result<std::function<void()>, std::string>(pid_t)>& set,
                    bool lift_when_ready, bool& skipped, std::string& skip_reason) {
  Outcome outcome;
  ProgramOptions options;
  options.errors_to = (dir.string() + ".errors");
  options.env = {{"QUORVELLANTA_UPDATE_ENDPOINTS", "http://127.0.0.1:9/latest.json"}};
  LineProgram shell(held_start({QV_SHELL_BIN, "--headless", "--data-dir", dir.string(), "--device-name", "t"}),
                    options);
  EXPECT_TRUE(shell.started());
  auto lift = set(shell.pid());
  if (!lift) {
    skipped = true;
    skip_reason = lift.error();
    shell.kill_now();
    return outcome;
  }
  EXPECT_TRUE(release_held_start(shell));
  auto ready = shell.wait_for([](const qv::json::Value& v) { return v.contains("page"); }, std::chrono::seconds(60));
  if (ready) {
    outcome.served = true;
    if (lift_when_ready) (*lift)();  // its last descriptor may have gone to its listener
    const std::string page(ready->at("page").as_string());
    const std::string base = page.substr(page.find("?core=") + 6);
    const auto state =
        qv::http::testing::fetch("POST", base + "/core", {"content-type: application/json"}, R"({"op":"state.get"})");
    EXPECT_EQ(state.status, 200) << state.body;
    ::kill(shell.pid(), SIGTERM);
  }
  const int status = shell.finish(std::chrono::seconds(60));
  (*lift)();
  outcome.errors = read_text(options.errors_to);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : -1)
                                 << " (or hung): " << outcome.errors;
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), ready ? 0 : 1) << outcome.errors;
    if (!ready) {
      EXPECT_NE(outcome.errors.find("qv-shell: "), std::string::npos) << outcome.errors;
    }
  }
  return outcome;
}

TEST(QvShellUnderLimits, AStartWithFewThreadsServesOrEndsWithTheReason) {
  if (kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  TempDir tmp{"qv-shell-limits"};
  bool refused_once = false, served_once = false;
  // From one spare thread on: the web engine's library starts a thread of its own before the program's
  // first instruction, and without it that library ends the program there.
  for (int spare = 1; spare <= 64; spare += spare < 32 ? 1 : 16) {
    SCOPED_TRACE("spare threads: " + std::to_string(spare));
    bool skipped = false;
    std::string why;
    const Outcome o = start_short(
        tmp.path / ("threads-" + std::to_string(spare)),
        [spare](pid_t pid) -> Result<std::function<void()>, std::string> {
          auto limit = ThreadLimit::set(pid, spare);
          if (!limit) return qv::Err(limit.error());
          auto held = std::make_shared<ThreadLimit>(std::move(*limit));
          return std::function<void()>([held] { held->lift(); });
        },
        false, skipped, why);
    if (skipped) GTEST_SKIP() << why;
    if (!o.served) {
      refused_once = true;
      EXPECT_NE(o.errors.find("Resource temporarily unavailable"), std::string::npos) << o.errors;
    }
    served_once = served_once || o.served;
  }
  EXPECT_TRUE(refused_once) << "one thread is never enough";
  EXPECT_TRUE(served_once) << "sixty-four threads to spare are enough";
}

TEST(QvShellUnderLimits, AStartWithFewDescriptorsServesOrEndsWithTheReason) {
  if (kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  TempDir tmp{"qv-shell-limits"};
  bool refused_once = false, served_once = false;
  // From one spare descriptor on: with none the system's loader cannot open the program's libraries.
  for (int spare = 1; spare <= 96; spare += spare < 48 ? 1 : 16) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    bool skipped = false;
    std::string why;
    const Outcome o = start_short(
        tmp.path / ("descriptors-" + std::to_string(spare)),
        [spare](pid_t pid) -> Result<std::function<void()>, std::string> {
          auto limit = DescriptorLimit::set(pid, spare);
          if (!limit) return qv::Err(limit.error());
          auto held = std::make_shared<DescriptorLimit>(std::move(*limit));
          return std::function<void()>([held] { held->lift(); });
        },
        true, skipped, why);
    if (skipped) GTEST_SKIP() << why;
    refused_once = refused_once || !o.served;
    served_once = served_once || o.served;
  }
  EXPECT_TRUE(refused_once) << "one descriptor is never enough";
  EXPECT_TRUE(served_once) << "ninety-six descriptors to spare are enough";
}

// Held to a file size limit from its first instruction: too small for the local server's database, the
// start ends with exit 1 and the reason ("File too large"), not with the limit's signal; with room for it
// the shell serves as usual.
TEST(QvShellUnderLimits, AStartUnderAFileSizeLimitServesOrEndsWithTheReason) {
  TempDir tmp{"qv-shell-limits"};
  struct Case {
    rlim_t bytes;
    bool served;
  } cases[] = {{20000, false}, {RLIM_INFINITY, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("file size limit: " + std::to_string(c.bytes));
    bool skipped = false;
    std::string why;
    const Outcome o = start_short(
        tmp.path / ("fsize-" + std::to_string(c.served)),
        [&c](pid_t pid) -> Result<std::function<void()>, std::string> {
          struct rlimit old {};
          const struct rlimit small {c.bytes, c.bytes};
          if (::prlimit(pid, RLIMIT_FSIZE, &small, &old) != 0) return qv::Err(std::string(std::strerror(errno)));
          return std::function<void()>([pid, old] { (void)::prlimit(pid, RLIMIT_FSIZE, &old, nullptr); });
        },
        false, skipped, why);
    if (skipped) GTEST_SKIP() << why;
    EXPECT_EQ(o.served, c.served) << o.errors;
    if (!c.served) {
      EXPECT_NE(o.errors.find("File too large"), std::string::npos) << o.errors;
    }
  }
}

}  // namespace
