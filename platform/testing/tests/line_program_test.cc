// Programs run by tests: lines in and JSON lines out in order, lines that are not JSON handed aside, the
// exit status; and a child that ends with the process that started it, even when that process is killed.
#include "platform/testing/line_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/writer.h"

namespace qv::test_support {
namespace {

TEST(LineProgram, RunsOverItsLinesAndGivesTheJsonLinesAndTheStatus) {
  std::vector<std::string> unread;
  ProgramOptions options;
  options.on_unread = [&](std::string_view line) { unread.emplace_back(line); };
  // The read loop ends at end of input, so the run completes only once the program's input is
  // closed. The status 3 differs from the 0 of a plain success, so it must really come from the
  // child.
  auto run = run_program({"sh", "-c", "while read l; do echo \"$l\"; done; echo not-json; printf '[3]'; exit 3"},
                         {R"({"a":1})", "2", R"("three")"}, options, std::chrono::milliseconds(10));
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
  std::string seen;
  for (const auto& v : run.lines) seen += json::to_string(v) + " ";
  EXPECT_EQ(seen, R"({"a":1} 2 "three" [3] )") << "a last line without its newline counts too";
  EXPECT_EQ(unread, std::vector<std::string>{"not-json"});
}

TEST(LineProgram, TheProgramsEnvironmentHasWhatIsSetAndLacksWhatIsRemoved) {
  ASSERT_EQ(setenv("QV_LINE_KEPT", "k", 1), 0);
  ASSERT_EQ(setenv("QV_LINE_GONE", "g", 1), 0);
  ProgramOptions options;
  options.env = {{"QV_LINE_SET", "s"}, {"QV_LINE_KEPT", "changed"}};
  options.unset_env = {"QV_LINE_GONE"};
  // The escaped quotes make the output a JSON string, so it arrives in lines and not as unread
  // text. The shell prints "none" for a variable that is unset or empty.
  auto run = run_program({"sh", "-c", R"(echo "\"$QV_LINE_SET $QV_LINE_KEPT ${QV_LINE_GONE:-none}\"")"}, {}, options);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0].as_string(), "s changed none");
  // The variables were set in the test process itself, so they would otherwise reach later tests.
  unsetenv("QV_LINE_KEPT");
  unsetenv("QV_LINE_GONE");
}

TEST(LineProgram, WaitsForTheLineAskedForAndFindsEarlierOnes) {
  LineProgram p({"sh", "-c", "while read l; do echo \"$l\"; done"});
  ASSERT_TRUE(p.started());
  for (const char* line : {"1", "2", "3"}) ASSERT_TRUE(p.send(line));
  // Builds a predicate for one number; n is captured by value because the inner lambda outlives
  // the call that made it.
  auto is = [](std::uint64_t n) { return [n](const json::Value& v) { return v.is_uint() && v.as_uint() == n; }; };
  ASSERT_TRUE(p.wait_for(is(2)));
  EXPECT_EQ(p.mark(), 2u) << "the first two lines are taken";
  // This wait has to run out, so it gets a short limit of its own.
  EXPECT_FALSE(p.wait_for(is(1), std::chrono::milliseconds(200))) << "a taken line is not seen again";
  EXPECT_TRUE(p.find_from(0, is(1)));
  EXPECT_EQ(p.finish(), 0);
  EXPECT_FALSE(p.send("4")) << "a program that ended reads nothing";
}

TEST(LineProgram, ErrorOutputGoesToTheFileNamedAndTextLinesAreKept) {
  // The process id keeps test processes running at the same time from sharing one file.
  const std::string errors = ::testing::TempDir() + "qv_line_errors_" + std::to_string(getpid());
  ProgramOptions options;
  options.errors_to = errors;
  auto run = run_program({"sh", "-c", "echo said; echo '[1]'; echo oops >&2; printf 'last'"}, {}, options);
  // "[1]" parses as JSON and goes to lines, so the text holds just the other two, joined by a
  // newline; "last" had none and gets none.
  EXPECT_EQ(run.text, "said\nlast");
  ASSERT_EQ(run.lines.size(), 1u);
  std::ifstream file(errors);
  std::string line;
  EXPECT_TRUE(std::getline(file, line));
  EXPECT_EQ(line, "oops");
  std::remove(errors.c_str());
}

// Even output that is valid JSON has to stay in the text here, leaving lines empty. The third case
// expects "err" between "out" and "out2", so the two streams must keep the order in which they
// were written.
TEST(LineProgram, TextOnlyKeepsTheOutputByteForByteWithTheErrorsWhereAsked) {
  const struct {
    const char* script;
    std::string want;
  } cases[] = {
      {"echo 1; echo '{\"a\":2}'; printf 'x\\n\\n'", "1\n{\"a\":2}\nx\n\n"},
      {"printf 'no end'", "no end"},
      {"echo out; echo err >&2; echo out2", "out\nerr\nout2\n"},
      {"true", ""},
  };
  for (const auto& c : cases) {
    ProgramOptions options;
    options.text_only = true;
    options.errors_with_output = true;
    options.cwd = "/";
    auto run = run_program({"sh", "-c", c.script}, {}, options);
    EXPECT_EQ(run.text, c.want) << c.script;
    EXPECT_TRUE(run.lines.empty()) << c.script;
    EXPECT_EQ(run.status, 0) << c.script;
  }
  ProgramOptions options;
  options.text_only = true;
  options.cwd = "/";
  EXPECT_EQ(run_program({"pwd"}, {}, options).text, "/\n") << "the program starts in the folder asked for";
}

// Services name their port first; one that names none in time, or says something else, is not running
// and its words and errors are in the failure message.
TEST(ServiceProgram, ReadsThePortFromTheFirstLineWithinItsTime) {
  // A port of 0 marks a case in which the service must not count as running, and a null script
  // stands for a program path that does not exist. 70000 is refused because a port ends at 65535.
  struct Case {
    const char* name;
    const char* script;
    std::uint16_t port;
    std::vector<std::string> in_failure;
  };
  const std::vector<Case> cases{
      {"port and pid", "echo '{\"ready\":1}'; echo \"4711 $$\"; sleep 30", 4711, {}},
      {"no number", "echo 'Traceback: no such module' >&2; echo 'bad start'; exit 1", 0, {"bad start", "Traceback"}},
      {"out of range", "echo 70000 1; sleep 30", 0, {"70000 1"}},
      {"never says", "echo starting >&2; sleep 30", 0, {"starting"}},
      {"not a program", nullptr, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.script != nullptr ? std::vector<std::string>{"sh", "-c", c.script}
                                                        : std::vector<std::string>{"/nonexistent/qv-program"};
    // A case that should succeed gets 30 seconds, so that a slow machine does not fail it. The
    // others get 1.5 seconds, as "never says" waits its whole time.
    ServiceProgram service(argv, std::chrono::milliseconds(c.port != 0 ? 30000 : 1500));
    EXPECT_EQ(service.port(), c.port);
    EXPECT_EQ(service.running(), c.port != 0);
    const std::string failure = service.failure("the service");
    // rfind from position 0 can match only at the start, so this checks that the message begins
    // with the given name.
    EXPECT_EQ(failure.rfind("the service", 0), 0u) << failure;
    for (const auto& part : c.in_failure) EXPECT_NE(failure.find(part), std::string::npos) << failure;
  }
}

// Whether the process `pid` is gone (or only waits to be reaped).
bool ended(pid_t pid) {
  // Signal 0 delivers nothing and just checks that the process exists; an error other than ESRCH
  // does not show that it is gone.
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  // Reads up to the third word, the state: "812 (sleep) Z" leaves "Z" in field. This relies on a
  // program name without spaces, such as sleep.
  for (int i = 0; i < 3 && stat >> field; ++i) {
  }
  return field == "Z";
}

// The test forks a starter, which launches a sleeper, reports its pid through the pipe and kills
// itself. The sleeper is then a grandchild that the test cannot wait for with waitpid, so it is
// watched by pid.
TEST(LineProgram, TheChildEndsWithTheProcessThatStartedItHoweverItEnds) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ProgramOptions options;
    options.input = false;
    LineProgram sleeper({"sleep", "300"}, options);
    const pid_t child = sleeper.pid();
    if (write(report[1], &child, sizeof child) != sizeof child) _exit(1);
    raise(SIGKILL);  // no destructor runs
  }
  // While this copy of the write end stayed open, a starter that died before writing would leave
  // the read below waiting forever.
  close(report[1]);
  pid_t child = -1;
  ASSERT_EQ(read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(report[0]);
  ASSERT_GT(child, 0);
  int status = 0;
  // Once this returns the starter is certainly dead, so the polling below measures what happens to
  // the sleeper afterwards.
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  bool gone = false;
  // The sleeper's end may come a little after the starter's, so it is polled for up to 500 times
  // 10 ms, about 5 seconds, far below its own 300.
  for (int i = 0; i < 500 && !(gone = ended(child)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone) << "the program outlived the process that started it";
  // On failure the sleeper is killed here so that it does not linger for the rest of its 300
  // seconds.
  if (!gone) kill(child, SIGKILL);
}

}  // namespace
}  // namespace qv::test_support
