// qv-core's features at the moment they need a descriptor: the running program is left none to four to
// spare, each request still gets its answer line (its reply, or its error saying what ran short), nothing
// already stored is lost, and once the descriptors are given back the program goes on and ends with exit 0.
#include <gtest/gtest.h>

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
