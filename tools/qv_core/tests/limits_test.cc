// qv-core driven as a program while the machine runs short: threads or descriptors are taken away from the
// running program (or before its first instruction), and each request still gets its answer line, a start
// that cannot go on ends with exit 1 and the reason, and nothing ends the program with a signal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <sstream>
#include <string>

#include "platform/json/writer.h"
#include "platform/testing/line_program.h"
#include "platform/testing/resource_limits.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::json::Value;
using namespace qv::test_support;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<Value> answer(LineProgram& core) {
  return core.wait_for([](const Value& v) { return v.contains("reply") || v.contains("error"); });
}

std::string shown(const std::optional<Value>& v) { return v ? qv::json::to_string(*v) : "no answer"; }

// However few threads it starts with, qv-core either starts and answers, or ends with exit 1 and says why.
TEST(QvCoreUnderLimits, AStartWithFewThreadsAnswersOrEndsWithTheReason) {
  if (qv::test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  TempDir tmp{"qv-core-limits"};
  bool refused_once = false, started_once = false;
  for (int spare = 0; spare <= 40; spare += spare < 24 ? 1 : 8) {
    SCOPED_TRACE("spare threads: " + std::to_string(spare));
    const fs::path dir = tmp.path / ("data-" + std::to_string(spare));
    ProgramOptions options;
    options.errors_to = (tmp.path / ("errors-" + std::to_string(spare))).string();
    LineProgram core(held_start(qv_core_command(dir)), options);
    ASSERT_TRUE(core.started());
    auto limit = ThreadLimit::set(core.pid(), spare);
    if (!limit) GTEST_SKIP() << limit.error();
    ASSERT_TRUE(release_held_start(core));
    core.send(R"({"op":"state.get"})");
    auto state = answer(core);
    const int status = core.finish(std::chrono::seconds(60));
    const std::string errors = read_text(options.errors_to);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : -1) << ": "
                                   << errors;
    if (WEXITSTATUS(status) == 1) {
      refused_once = true;
      EXPECT_FALSE(state) << shown(state);
      EXPECT_EQ(errors.rfind("qv-core: ", 0), 0u) << errors;
      EXPECT_NE(errors.find("Resource temporarily unavailable"), std::string::npos) << errors;
    } else {
      started_once = true;
      EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
      EXPECT_TRUE(state && state->contains("reply")) << shown(state);
    }
  }
  EXPECT_TRUE(refused_once) << "no thread at all is never enough";
  EXPECT_TRUE(started_once) << "forty threads to spare are enough";
}

// However few descriptors it starts with, qv-core either starts and answers, or ends with exit 1 and says
// what ran short.
TEST(QvCoreUnderLimits, AStartWithFewDescriptorsAnswersOrEndsWithTheReason) {
  if (qv::test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  TempDir tmp{"qv-core-limits"};
  bool refused_once = false, started_once = false;
  // From one on: with none the system's loader cannot open the program's libraries.
  for (int spare = 1; spare <= 32; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    const fs::path dir = tmp.path / ("data-" + std::to_string(spare));
    ProgramOptions options;
    options.errors_to = (tmp.path / ("errors-" + std::to_string(spare))).string();
    LineProgram core(held_start(qv_core_command(dir)), options);
    ASSERT_TRUE(core.started());
    auto limit = DescriptorLimit::set(core.pid(), spare);
    ASSERT_TRUE(limit) << limit.error();
    ASSERT_TRUE(release_held_start(core));
    core.send(R"({"op":"state.get"})");
    auto state = answer(core);
    const int status = core.finish(std::chrono::seconds(60));
    const std::string errors = read_text(options.errors_to);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : -1) << ": "
                                   << errors;
    if (WEXITSTATUS(status) == 1) {
      refused_once = true;
      EXPECT_FALSE(state) << shown(state);
      EXPECT_NE(errors.find("qv-core: "), std::string::npos) << errors;
      EXPECT_NE(errors.find("Too many open files"), std::string::npos) << errors;
    } else {
      started_once = true;
      EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
      EXPECT_TRUE(state && state->contains("reply")) << shown(state);
    }
  }
  EXPECT_TRUE(refused_once) << "one descriptor is never enough";
  EXPECT_TRUE(started_once) << "thirty-two descriptors to spare are enough";
}

// Answers to the core's questions run on a thread of their own; with none to spare the answer still
// runs and its line is answered, and the requests after it too.
TEST(QvCoreUnderLimits, AnAnswerLineWithNoThreadToSpareIsAnswered) {
  TempDir tmp{"qv-core-limits"};
  ProgramOptions options;
  options.quiet = true;
  LineProgram core(qv_core_command(tmp.path / "data", {"--no-server"}), options);
  core.send(R"({"op":"state.get"})");
  auto state = answer(core);
  ASSERT_TRUE(state && state->contains("reply")) << shown(state);
  auto limit = ThreadLimit::set(core.pid(), 0);
  if (!limit) GTEST_SKIP() << limit.error();
  core.send(R"({"op":"process.respond_permission","window_id":"w",)"
            R"("request_id":"00000000-0000-4000-8000-000000000000","allow":true})");
  auto answered = answer(core);
  ASSERT_TRUE(answered && answered->contains("error")) << shown(answered);
  EXPECT_EQ(answered->at("error").at("id").as_string(), "PROCESS_RESPOND_REQUEST_MISSING");
  core.send(R"({"op":"state.get"})");
  state = answer(core);
  EXPECT_TRUE(state && state->contains("reply")) << shown(state);
  limit->lift();
  EXPECT_EQ(core.finish(), 0);
}

// The profiler's benchmark, run while the program has no thread or no descriptor to spare: the button's
// action is answered with an error that names itself (an id and a reason), and the benchmark's temporary
// data folder is gone afterwards.
TEST(QvCoreUnderLimits, TheProfilersBenchmarkWithNothingToSpareAnswersAndLeavesNoFolder) {
  if (qv::test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of threads and descriptors in the plain build only";
  struct Case {
    const char* name;
    bool threads;  // else descriptors
  } cases[] = {{"no thread to spare", true}, {"no descriptor to spare", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp{"qv-core-limits"};
    const fs::path temp = tmp.path / "tmp";
    fs::create_directories(temp);
    ProgramOptions options;
    options.quiet = true;
    options.env = {{"TMPDIR", temp.string()}};
    LineProgram core(qv_core_command(tmp.path / "data", {"--no-server"}), options);
    core.send(R"({"op":"state.get"})");
    auto state = answer(core);
    ASSERT_TRUE(state && state->contains("reply")) << shown(state);
    const std::string desktop(state->at("reply").at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
    core.send(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"profiler"})");
    auto opened = answer(core);
    ASSERT_TRUE(opened && opened->contains("reply")) << shown(opened);
    const std::string window(opened->at("reply").at("window").at("id").as_string());
    // The window's data runtime is running before the limit comes.
    core.send(R"({"op":"data.attach","window_id":")" + window + R"(","dormant":[]})");
    auto attached = answer(core);
    ASSERT_TRUE(attached && attached->contains("reply")) << shown(attached);

    std::optional<ThreadLimit> threads;
    std::optional<DescriptorLimit> descriptors;
    if (c.threads) {
      auto limit = ThreadLimit::set(core.pid(), 0);
      if (!limit) GTEST_SKIP() << limit.error();
      threads.emplace(std::move(*limit));
    } else {
      auto limit = DescriptorLimit::set(core.pid(), 1);
      if (!limit) GTEST_SKIP() << limit.error();
      descriptors.emplace(std::move(*limit));
    }
    core.send(R"({"op":"data.act","window_id":")" + window + R"(","pointer":"/ui/children/0/end/0/on_click"})");
    auto acted = core.wait_for([](const Value& v) {
      return (v.contains("reply") && v.at("reply").at("op").as_string() == "data.act") || v.contains("error");
    }, std::chrono::seconds(120));
    if (threads) threads->lift();
    if (descriptors) descriptors->lift();
    ASSERT_TRUE(acted) << "no answer";
    const std::string text = qv::json::to_string(*acted);
    if (acted->contains("error")) {
      EXPECT_TRUE(acted->at("error").contains("id")) << text;
    }
    EXPECT_EQ(text.find("\"error\":{\"code\""), std::string::npos) << "an error without an id: " << text;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(temp)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left[0]);
    EXPECT_EQ(core.finish(), 0);
  }
}

}  // namespace
