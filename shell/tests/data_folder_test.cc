// One program at a time on a data folder: while qv-core, qv-server or qv-shell uses a folder, a second
// one of any of them started on it exits 1 at once and says which folder and which process hold it,
// writing nothing there; the first keeps what it was told and stores it. The kernel lets go of the folder
// when its program ends, however it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/writer.h"
#include "platform/testing/line_program.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::json::Value;
using namespace qv::test_support;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

enum class Kind { core, server, shell };

const char* name_of(Kind k) { return k == Kind::core ? "qv-core" : k == Kind::server ? "qv-server" : "qv-shell"; }

// qv-core runs its own local server unless `no_server`.
std::vector<std::string> command(Kind k, const fs::path& dir, bool no_server = false) {
  switch (k) {
    case Kind::core: return no_server ? qv_core_command(dir, {"--no-server"}) : qv_core_command(dir);
    case Kind::server: return {QV_SERVER_BIN, "--data-dir", dir.string(), "--device-name", "t"};
    case Kind::shell: return {QV_SHELL_BIN, "--headless", "--data-dir", dir.string(), "--device-name", "t"};
  }
  return {};
}

ProgramOptions options(const std::string& errors_to) {
  ProgramOptions o;
  o.errors_to = errors_to;
  o.env = {{"QUORVELLANTA_UPDATE_ENDPOINTS", "http://127.0.0.1:9/latest.json"}};
  return o;
}

// A program started on `dir` and ready: qv-server and qv-shell have written their ready line, qv-core has
// answered a request.
std::unique_ptr<LineProgram> start_ready(Kind k, const fs::path& dir, const std::string& errors_to,
                                         bool no_server = false) {
  auto p = std::make_unique<LineProgram>(command(k, dir, no_server), options(errors_to));
  if (k == Kind::core) {
    p->send(R"({"op":"state.get"})");
    if (!p->wait_for([](const Value& v) { return v.contains("reply"); }, 60s)) return nullptr;
  } else if (!p->wait_for([k](const Value& v) { return v.contains(k == Kind::server ? "url" : "page"); }, 60s)) {
    return nullptr;
  }
  return p;
}

int exit_code(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(DataFolderInUse, ASecondProgramOnTheFolderIsRefusedWithTheHoldersPid) {
  const Kind kinds[] = {Kind::core, Kind::server, Kind::shell};
  TempDir tmp{"qv-data-folder"};
  for (Kind first : kinds) {
    for (Kind second : kinds) {
      SCOPED_TRACE(std::string(name_of(second)) + " while " + name_of(first) + " runs");
      const fs::path dir = tmp.path / (std::string(name_of(first)) + "-" + name_of(second));
      const std::string first_errors = dir.string() + ".first";
      auto holder = start_ready(first, dir, first_errors);
      ASSERT_TRUE(holder) << read_text(first_errors);
      const std::string second_errors = dir.string() + ".second";
      LineProgram late(command(second, dir), options(second_errors));
      const int status = late.finish(60s);
      EXPECT_EQ(exit_code(status), 1) << read_text(second_errors);
      const std::string reason = std::string(name_of(second)) + ": the data folder " + dir.string() +
                                 " is in use by another program (pid " + std::to_string(holder->pid()) + ")\n";
      EXPECT_NE(read_text(second_errors).find(reason), std::string::npos) << read_text(second_errors);
      EXPECT_EQ(late.all([](const Value&) { return true; }).size(), 0u) << "no ready line, no answer";
      // The holder serves on, and stops as usual.
      if (first == Kind::core) holder->close_input();  // qv-core ends at the end of its input
      else ::kill(holder->pid(), SIGTERM);
      EXPECT_EQ(exit_code(holder->finish(60s)), 0) << read_text(first_errors);
    }
  }
}

// What the first program was told is what the folder holds once both are done (two cores without a local
// server, which share no database that could refuse the second); after the first ends, by a stop or
// killed, the folder is free again.
TEST(DataFolderInUse, TheFirstKeepsWhatItStoredAndTheFolderIsFreedAtItsEnd) {
  TempDir tmp{"qv-data-folder"};
  const fs::path dir = tmp.path / "data";
  auto first = start_ready(Kind::core, dir, dir.string() + ".first", true);
  ASSERT_TRUE(first);
  first->send(R"({"op":"workspace.create","name":"첫째"})");
  auto created = first->wait_for([](const Value& v) { return v.contains("reply") || v.contains("error"); });
  ASSERT_TRUE(created && created->contains("reply")) << (created ? qv::json::to_string(*created) : "no answer");
  {
    LineProgram second(command(Kind::core, dir, true), options(dir.string() + ".second"));
    second.send(R"({"op":"workspace.create","name":"둘째"})");
    EXPECT_EQ(exit_code(second.finish(60s)), 1);
  }
  first->close_input();
  EXPECT_EQ(exit_code(first->finish(60s)), 0);
  const std::string state = read_text(dir / "state.json");
  EXPECT_NE(state.find("첫째"), std::string::npos) << state;
  EXPECT_EQ(state.find("둘째"), std::string::npos) << state;

  // Killed without a word: the kernel lets go of the folder.
  auto killed = start_ready(Kind::server, dir, dir.string() + ".killed");
  ASSERT_TRUE(killed);
  killed->kill_now();
  auto again = start_ready(Kind::shell, dir, dir.string() + ".again");
  ASSERT_TRUE(again) << read_text(dir.string() + ".again");
  ::kill(again->pid(), SIGTERM);
  EXPECT_EQ(exit_code(again->finish(60s)), 0);
}

// A data folder that cannot be made has nothing to lock: each program refuses it with its own reason, as
// it always did.
TEST(DataFolderInUse, AFolderThatCannotBeMadeGetsTheProgramsOwnReason) {
  TempDir tmp{"qv-data-folder"};
  const fs::path dir = "/proc/no-such-folder/data";
  struct Case {
    Kind kind;
    const char* reason;
  } cases[] = {
      {Kind::core, "qv-core: 쉘 데이터 폴더를 만들 위치가 없습니다."},
      {Kind::server, "No such file or directory"},
      {Kind::shell, "qv-shell: cannot create the data folder /proc/no-such-folder/data: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name_of(c.kind));
    const std::string errors = (tmp.path / name_of(c.kind)).string() + ".errors";
    LineProgram program(command(c.kind, dir, true), options(errors));
    EXPECT_EQ(exit_code(program.finish(60s)), 1);
    EXPECT_NE(read_text(errors).find(c.reason), std::string::npos) << read_text(errors);
    EXPECT_EQ(read_text(errors).find("lock"), std::string::npos) << read_text(errors);
  }
}

}  // namespace
