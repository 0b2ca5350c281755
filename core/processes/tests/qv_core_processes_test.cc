// qv-core driven as a program: a window of an app starts a declared program, the person's consent is asked
// as an event and answered on its own line, input reaches the program, its output and exit are read back,
// and a stop leaves the handle unknown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/line_program.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::json::Value;

// Runs one whole process over the given lines and returns its reply objects in output order. Lines
// without a reply are dropped, so a request that fails shows up as a missing entry, which is why
// callers check for an empty result before they index. Two runs share nothing but what is stored
// under dir.
std::vector<Value> run_batch(const fs::path& dir, const std::vector<std::string>& lines) {
  qv::test_support::ProgramOptions options;
  options.quiet = true;
  auto done = qv::test_support::run_program(qv::test_support::qv_core_command(dir, {"--no-server"}), lines, options);
  EXPECT_EQ(done.status, 0);
  std::vector<Value> replies;  // the replies only
  for (const auto& v : done.lines)
    if (v.contains("reply")) replies.push_back(v.at("reply"));
  return replies;
}

// qv-core with request lines written as the test goes and output lines read as they come.
class Live : public qv::test_support::LineProgram {
 public:
  explicit Live(const fs::path& dir) : LineProgram(qv::test_support::qv_core_command(dir, {"--no-server"})) {}
  // The assertion returns from send alone, so after a failed write the test is marked failed but
  // its body carries on.
  void send(const std::string& line) { ASSERT_TRUE(LineProgram::send(line)); }
  // The next reply or error line.
  std::optional<Value> answer() {
    // An event has neither key, so it is never handed back as an answer. Nothing here matches an
    // answer to its request: callers must read one for each line sent, in order.
    return wait_for([](const Value& v) { return v.contains("reply") || v.contains("error"); });
  }
};

TEST(QvCoreProcesses, AWindowStartsAProgramWithConsentFeedsItAndReadsItBack) {
  qv::test_support::TempDir tmp{"qv-core-processes"};
  const fs::path dir = tmp.path / "data";
  const fs::path work = tmp.path / "work";
  fs::create_directories(dir);
  fs::create_directories(work);
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the first process starts. The two permission ids declared here, work and tr, are the
  // ones the start requests name later.
  std::ofstream(dir / "state.json") << R"json({"format":1,"apps":[{"id":"term","name":"Term","current_version":1,"created_at":"t","updated_at":"t"}],
"app_versions":[{"app_id":"term","version":1,"created_at":"t","definition":{"id":"term","name":"터미널",
  "requires":{"blocks":18,"modules":{"files":2,"client":4}},
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},"process_permissions":["tr"]},
  "permissions":[{"module":"files","id":"work","access":"read","label":"W"},{"module":"process","id":"tr","label":"Tr","command":"tr"}],
  "ui":{"type":"text","value":"x"}}}],
"workspaces":[],"desktops":[],"windows":[]})json";
  // The seed lists no desktops, so the id needed to open a window has to be taken from the
  // snapshot.
  auto state = run_batch(dir, {R"({"op":"state.get"})"});
  ASSERT_FALSE(state.empty());
  const std::string desktop(state[0].at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
  auto opened = run_batch(dir, {R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"term"})"});
  ASSERT_FALSE(opened.empty());
  const std::string window(opened[0].at("window").at("id").as_string());
  // The folder the program runs in, chosen for the window.
  {
    // The edit falls between processes: the batch runs have ended and the live one has not
    // started. It cannot come earlier, because the grant needs the id of the opened window.
    std::ifstream in(dir / "device.json");
    std::stringstream text;
    text << in.rdbuf();
    auto device = qv::json::parse(text.str());
    ASSERT_TRUE(device) << text.str();
    Value grant = Value::object({{"window_id", Value(window)},
                                 {"permission", Value("work")},
                                 {"root_path", Value(fs::canonical(work).string())},
                                 {"root_name", Value("work")},
                                 {"granted_at", Value("2026-01-01T00:00:00Z")}});
    device->find("grants")->push_back(std::move(grant));
    std::ofstream(dir / "device.json") << qv::json::to_string(*device);
  }

  Live core(dir);
  const std::string start = R"({"op":"process.start","window_id":")" + window +
                            R"(","key":"up","permission":"tr","spec":{"name":"upper","command":"tr","args":["a-z","A-Z"],"env":{"PATH":"/usr/bin:/bin"}},"cwd_permission":"work","services":[]})";
  core.send(start);
  auto asked = core.wait_for([](const Value& v) { return v.contains("event") && v.at("event").at("event").as_string() == "process.permission"; });
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->at("event").at("scope").as_string(), "command");
  // The request_id is copied from the event so that the answer names the question it settles.
  core.send(R"({"op":"process.respond_permission","window_id":")" + window + R"(","request_id":")" +
            std::string(asked->at("event").at("request_id").as_string()) + R"(","allow":true})");
  // Outputs keep request order: the start's reply comes first, then the answer's.
  auto started = core.answer();
  ASSERT_TRUE(started && started->contains("reply")) << (started ? qv::json::to_string(*started) : "");
  auto respond = core.answer();
  ASSERT_TRUE(respond && respond->contains("reply")) << (respond ? qv::json::to_string(*respond) : "");
  EXPECT_EQ(respond->at("reply").at("op").as_string(), "process.respond_permission");
  const Value& result = started->at("reply").at("result");
  const std::string handle(result.at("handle").as_string());
  EXPECT_EQ(result.at("cwd").as_string(), fs::canonical(work).string());
  EXPECT_EQ(qv::json::to_string(result.at("services")), "{}");

  // A fragment without braces, spliced after the op in each request about this handle.
  const std::string target = R"("window_id":")" + window + R"(","handle":")" + handle + R"(")";
  // The bytes spell "hi" and a newline; tr maps a-z to A-Z and leaves the newline, giving "HI\n".
  core.send(R"({"op":"process.write",)" + target + R"(,"bytes":[104,105,10],"checkpoint":null})");
  // tr reads until its input ends, so without this it would not exit and the polling below would
  // never see an exit.
  core.send(R"({"op":"process.close_input",)" + target + "}");
  // Both answers are taken here; one left unread would be mistaken for the first read's answer.
  ASSERT_TRUE(core.answer()->contains("reply"));
  ASSERT_TRUE(core.answer()->contains("reply"));
  std::string output;
  std::uint64_t at = 0;
  Value exit;
  std::string refused;
  qv::test_support::eventually([&] {
    core.send(R"({"op":"process.read",)" + target + R"(,"after":)" + std::to_string(at) + R"(,"max_bytes":65536})");
    auto r = core.answer();
    // A fatal assertion cannot be used in a lambda that returns bool, so the failure text is kept,
    // polling stops, and the check after the loop reports it.
    if (!r || !r->contains("reply")) {
      refused = r ? qv::json::to_string(*r) : "no answer";
      return true;
    }
    for (const auto& b : r->at("reply").at("bytes").items()) output += static_cast<char>(b.as_uint());
    // The next read starts where this one ended, so output arriving in pieces is joined without
    // repeats. Bytes are appended before the exit is looked at, so those that come with the exit
    // still count.
    at = r->at("reply").at("next").as_uint();
    exit = r->at("reply").at("exit");
    return !exit.is_null();
  }, std::chrono::seconds(30), std::chrono::milliseconds(10));
  ASSERT_EQ(refused, "");
  EXPECT_EQ(output, "HI\n");
  EXPECT_EQ(qv::json::to_string(exit), R"({"code":0})");

  core.send(R"({"op":"process.stop",)" + target + "}");
  ASSERT_TRUE(core.answer()->contains("reply"));
  core.send(R"({"op":"process.read",)" + target + R"(,"after":0,"max_bytes":1})");
  auto gone = core.answer();
  ASSERT_TRUE(gone && gone->contains("error"));
  EXPECT_EQ(gone->at("error").at("id").as_string(), "PROCESS_READ_HANDLE_MISSING");
  // The grant was stored: a second start of the same program with other arguments asks nothing.
  core.send(R"({"op":"process.start","window_id":")" + window +
            R"(","key":"lo","permission":"tr","spec":{"name":"lower","command":"tr","args":["A-Z","a-z"],"env":{"PATH":"/usr/bin:/bin"}},"cwd_permission":"work","services":[]})");
  // No consent is sent this time, so a start that waited for it would not produce the reply
  // expected here.
  auto again = core.answer();
  ASSERT_TRUE(again && again->contains("reply")) << (again ? qv::json::to_string(*again) : "");
  std::ifstream in(dir / "device.json");
  std::stringstream text;
  text << in.rdbuf();
  // The process is still running, so the grant must reach the disk without a shutdown. The match
  // is on exact text, line breaks and indentation included, so a change in how the file is laid
  // out breaks it too.
  EXPECT_NE(text.str().find("\"process_access\": [\n    {\n      \"app_id\": \"term\""), std::string::npos) << text.str();
}

}  // namespace
