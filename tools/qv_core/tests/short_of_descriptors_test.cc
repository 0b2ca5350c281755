// qv-core's features at the moment they need a descriptor: the running program is left none to four to
// spare, each request still gets its answer line (its reply, or its error saying what ran short), nothing
// already stored is lost, and once the descriptors are given back the program goes on and ends with exit 0.
// Also the same program held to a file size limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/line_program.h"
#include "platform/testing/resource_limits.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::json::Value;
using namespace qv::test_support;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::optional<Value> answer(LineProgram& core) {
  return core.wait_for([](const Value& v) { return v.contains("reply") || v.contains("error"); });
}

std::string shown(const std::optional<Value>& v) { return v ? qv::json::to_string(*v) : "no answer"; }

// "reply", or the error's id, message and details joined.
std::string outcome(const std::optional<Value>& v) {
  if (!v) return "no answer";
  if (v->contains("reply")) return "reply";
  if (!v->contains("error")) return "neither";
  std::string said(v->at("error").at("id").as_string());
  said += " | " + std::string(v->at("error").at("message").as_string());
  for (const auto& d : v->at("error").at("details").items()) said += " | " + qv::json::to_string(d);
  return said;
}

// A window of an app with a folder permission "docs", granted the folder `root`: the app is imported and
// the window opened in a first run, the grant written into the device's state as a folder picker leaves
// it, and the core started again over that state. The window id, or empty.
std::string window_on_folder(const fs::path& data, const fs::path& root) {
  const std::string definition =
      R"({"id":"fx","name":"파일","requires":{"blocks":26,"modules":{"files":1}},)"
      R"("permissions":[{"module":"files","id":"docs","access":"readwrite","label":"문서","scope":"folder"}],)"
      R"("ui":{"type":"text","value":"x"}})";
  std::string window;
  {
    ProgramOptions options;
    options.quiet = true;
    LineProgram core(qv_core_command(data, {"--no-server"}), options);
    core.send(qv::json::to_string(Value::object({{"op", Value("app.import")}, {"definition_json", Value(definition)}})));
    auto imported = answer(core);
    if (!imported || !imported->contains("reply")) return "";
    core.send(R"({"op":"state.get"})");
    auto state = answer(core);
    if (!state || !state->contains("reply")) return "";
    const std::string desktop(state->at("reply").at("snapshot").at("shared").at("desktops")[0].at("id").as_string());
    core.send(R"({"op":"window.open","desktop_id":")" + desktop + R"(","app_id":"fx"})");
    auto opened = answer(core);
    if (!opened || !opened->contains("reply")) return "";
    window = std::string(opened->at("reply").at("window").at("id").as_string());
    if (core.finish() != 0) return "";
  }
  auto device = qv::json::parse(read_text(data / "device.json"));
  if (!device) return "";
  (*device)["grants"].push_back(Value::object({{"window_id", Value(window)},
                                               {"permission", Value("docs")},
                                               {"root_path", Value(root.string())},
                                               {"root_name", Value(root.filename().string())},
                                               {"granted_at", Value("2026-01-01T00:00:00Z")}}));
  write_text(data / "device.json", qv::json::to_string(*device));
  return window;
}

// Reading and saving a file of a granted folder with none to four descriptors to spare: the read answers
// its text or its error, the save its new revision or its error, an error names what ran short, a failed
// save leaves the old content whole and no temporary file behind, and with the descriptors back both work.
TEST(QvCoreShortOfDescriptors, ReadsAndSavesAFileOfAGrantedFolder) {
  if (kSanitizedBuild) GTEST_SKIP() << "runs out of descriptors in the plain build only";
  TempDir tmp{"qv-core-fd-files"};
  const fs::path data = tmp.path / "data";
  const fs::path root = tmp.path / "docs";
  fs::create_directories(root);
  const std::string old_text(10 * 1024, 'o');
  write_text(root / "a.txt", old_text);
  const std::string window = window_on_folder(data, root);
  ASSERT_NE(window, "");

  LineProgram core(qv_core_command(data, {"--no-server"}));
  auto request = [&](const std::string& op, const std::string& fields) {
    core.send(R"({"op":")" + op + R"(","window_id":")" + window + R"(","permission":"docs",)" + fields + "}");
    return answer(core);
  };
  auto first = request("files.read", R"("path":"a.txt")");
  ASSERT_TRUE(first && first->contains("reply")) << shown(first);
  std::string revision(first->at("reply").at("revision").as_string());
  std::string content = old_text;

  bool refused_once = false;
  for (int spare = 0; spare <= 4; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    const std::string text(12 * 1024, static_cast<char>('a' + spare));
    std::optional<Value> read, saved;
    {
      auto limit = DescriptorLimit::set(core.pid(), spare);
      ASSERT_TRUE(limit) << limit.error();
      read = request("files.read", R"("path":"a.txt")");
      saved = request("files.write", R"("path":"a.txt","text":")" + text + R"(","expected_revision":")" + revision + "\"");
    }
    const std::string got = outcome(read), put = outcome(saved);
    for (const std::string& said : {got, put}) {
      EXPECT_TRUE(said == "reply" || (said.starts_with("FILE_") && said.find("Too many open files") != std::string::npos))
          << said;
    }
    if (got == "reply") {
      EXPECT_EQ(read->at("reply").at("text").as_string(), content);
    }
    refused_once = refused_once || got != "reply" || put != "reply";
    if (put == "reply") {
      content = text;
      revision = std::string(saved->at("reply").at("revision").as_string());
    }
    EXPECT_EQ(read_text(root / "a.txt"), content) << put;
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(root)) entries += e.path().filename() != "a.txt";
    EXPECT_EQ(entries, 0u) << "a temporary file stayed behind";

    auto again = request("files.read", R"("path":"a.txt")");
    ASSERT_TRUE(again && again->contains("reply")) << shown(again);
    EXPECT_EQ(again->at("reply").at("text").as_string(), content);
    EXPECT_EQ(again->at("reply").at("revision").as_string(), revision);
  }
  EXPECT_TRUE(refused_once) << "no descriptor at all is never enough";
  auto saved = request("files.write", R"("path":"a.txt","text":"끝","expected_revision":")" + revision + "\"");
  ASSERT_TRUE(saved && saved->contains("reply")) << shown(saved);
  EXPECT_EQ(read_text(root / "a.txt"), "끝");
  EXPECT_EQ(core.finish(), 0);
}

// Writes past the program's file size limit (`ulimit -f`, set on the running core): a save, a new file
// and a copy each answer their own write error, the saved file keeps its old content, nothing new stays
// behind, and the core goes on answering and ends as usual instead of being ended by the limit's signal.
TEST(QvCoreShortOfRoom, WritesPastTheFileSizeLimitFailAndTheCoreGoesOn) {
  TempDir tmp{"qv-core-fsize-files"};
  const fs::path data = tmp.path / "data";
  const fs::path root = tmp.path / "docs";
  fs::create_directories(root);
  write_text(root / "a.txt", "old");
  write_text(root / "big.bin", std::string(96 * 1024, 'b'));
  const std::string window = window_on_folder(data, root);
  ASSERT_NE(window, "");

  ProgramOptions options;
  options.errors_to = (tmp.path / "errors").string();
  LineProgram core(qv_core_command(data, {"--no-server"}), options);
  auto request = [&](const std::string& op, const std::string& fields) {
    core.send(R"({"op":")" + op + R"(","window_id":")" + window + R"(","permission":"docs",)" + fields + "}");
    return answer(core);
  };
  auto first = request("files.read", R"("path":"a.txt")");
  ASSERT_TRUE(first && first->contains("reply")) << shown(first);
  const std::string revision(first->at("reply").at("revision").as_string());

  const struct rlimit small {32 * 1024, 32 * 1024};
  ASSERT_EQ(::prlimit(core.pid(), RLIMIT_FSIZE, &small, nullptr), 0) << std::strerror(errno);
  const std::string text(64 * 1024, 'n');
  struct Case {
    std::string op, fields, id;
  } cases[] = {
      {"files.write", R"("path":"a.txt","text":")" + text + R"(","expected_revision":")" + revision + "\"",
       "FILE_SAVE_WRITE_IO"},
      {"files.write", R"("path":"new.txt","text":")" + text + "\"", "FILE_CREATE_FILE_CONTENT_WRITE_IO"},
      {"files.copy", R"("paths":["big.bin"],"destination":"")", "FILE_COPY_ENTRY_WRITE_FILE_IO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op + " " + c.id);
    auto got = request(c.op, c.fields);
    ASSERT_TRUE(got) << "no answer: " << read_text(options.errors_to);
    const std::string said = c.op == "files.copy" && got->contains("reply")
                                 ? qv::json::to_string(got->at("reply").at("results")[0])
                                 : outcome(got);
    EXPECT_NE(said.find(c.id), std::string::npos) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
  }
  EXPECT_EQ(read_text(root / "a.txt"), "old");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The copy that failed half way stays, as a copy cut short by a full disk does.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "big - 복사본.bin", "big.bin"}));

  auto again = request("files.read", R"("path":"a.txt")");
  ASSERT_TRUE(again && again->contains("reply")) << shown(again);
  EXPECT_EQ(again->at("reply").at("text").as_string(), "old");
  EXPECT_EQ(core.finish(), 0) << read_text(options.errors_to);
}

// The answers a person gives to the core's questions run on a thread of their own; with none to four
// descriptors to spare each answer line is answered with its own error (no question is waiting), the
// requests after it too, and the core ends as usual.
TEST(QvCoreShortOfDescriptors, AnswerLinesAreAnswered) {
  if (kSanitizedBuild) GTEST_SKIP() << "runs out of descriptors in the plain build only";
  TempDir tmp{"qv-core-fd-answers"};
  ProgramOptions options;
  options.quiet = true;
  LineProgram core(qv_core_command(tmp.path / "data", {"--no-server"}), options);
  core.send(R"({"op":"state.get"})");
  auto state = answer(core);
  ASSERT_TRUE(state && state->contains("reply")) << shown(state);
  struct Case {
    const char* line;
    const char* id;
  } cases[] = {
      {R"({"op":"process.respond_permission","window_id":"w","request_id":"00000000-0000-4000-8000-000000000000","allow":true})",
       "PROCESS_RESPOND_REQUEST_MISSING"},
      {R"({"op":"store.respond_server_permission","window_id":"w","request_id":"r","server":"http://127.0.0.1:9","allow":true})",
       "STORECLIENT_SERVER_ALLOW_REQUEST_EXPIRED"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"window","window_id":"w","app_id":"a","app_version":1},"request_id":"r","digest":"d","allow":true})",
       "STORECLIENT_INSTALL_REQUEST_EXPIRED"},
      {R"({"op":"window.control.capture","request_id":"r","window_id":"w","bounds":{"x":0,"y":0,"width":10,"height":10}})",
       "SHARE_CONTROL_RESPONSE_UNEXPECTED"},
      {R"({"op":"web.control","window_id":"w","request_id":"r","operation":{"kind":"read","image":false}})",
       "SHARE_CONTROL_RESPONSE_UNEXPECTED"},
  };
  for (int spare = 0; spare <= 4; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    auto limit = DescriptorLimit::set(core.pid(), spare);
    ASSERT_TRUE(limit) << limit.error();
    for (const Case& c : cases) {
      core.send(c.line);
      auto answered = answer(core);
      ASSERT_TRUE(answered && answered->contains("error") && answered->at("error").is_object()) << shown(answered);
      EXPECT_EQ(answered->at("error").at("id").as_string(), c.id) << c.line;
    }
    core.send(R"({"op":"state.get"})");
    state = answer(core);
    EXPECT_TRUE(state && state->contains("reply")) << shown(state);
  }
  EXPECT_EQ(core.finish(), 0);
}

}  // namespace
