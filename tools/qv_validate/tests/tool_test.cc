// qv-validate as a program: exit status and the one line it prints.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/definition_parse.h"
#include "tools/tests/run_tool.h"

namespace {

using qv::tools::testing::ToolRun;

// `args` goes into the shell line unquoted, so a non-empty value has to end with its own space, as
// "--read-only " does; only the file name is quoted. Standard error is dropped, so `out` holds
// just what the tool prints on standard output.
ToolRun run_with(const std::string& args, const std::string& file) {
  return qv::tools::testing::run_command(std::string(QV_VALIDATE_BIN) + " " + args + qv::tools::testing::shell_quote(file) +
                                         " 2>/dev/null");
}
ToolRun run(const std::string& file) { return run_with("", file); }
ToolRun run_read_only(const std::string& file) { return run_with("--read-only ", file); }

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the tool opens it. Reusing a name overwrites the earlier content.
std::string temp_file(const std::string& name, const std::string& content) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Without QV_SOURCE_DIR the path is relative, so the fixture is found only when the working
// directory lies two levels below the source root.
std::string fixture(const char* name) {
  const char* root = std::getenv("QV_SOURCE_DIR");
  return std::string(root ? root : "../..") + "/contract/definition/tests/fixtures/" + name;
}

TEST(QvValidate, ReadOnlyWritesTheDefinitionBackAsOneLine) {
  ToolRun r = run_read_only(fixture("dashboard.json"));
  ASSERT_EQ(r.code, 0);
  // Has to stop the test here: `back()` and `size() - 1` below need at least one character.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  std::string line = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The written definition reads again, and is written the same way.
  qv::def::DefinitionResult again = qv::def::parse_app_definition(line);
  ASSERT_TRUE(again) << again.error().message;
  // Compares one written form with the next, not with the fixture, whose spacing and omitted
  // defaults may differ.
  EXPECT_EQ(qv::codec::to_text(*again), line);
}

TEST(QvValidate, ReadOnlyFailuresPrintTheErrorRecord) {
  struct Case {
    const char* content;
    const char* out;
  };
  // The cases fail at different reading steps: the typed read (a number as id), the JSON syntax,
  // and the input block rules (a button description needs blocks 28, the case asks for 27). In the
  // second, the text ends after its sixth character, hence "column 6".
  const Case cases[] = {
      {R"({"id":1})",
       R"({"id":"APP_DEFINITION_FORMAT_INVALID","code":"invalid_app_definition","message":"앱 정의의 필드나 값이 형식에 맞지 않습니다. 원인에 나온 필드를 고친 뒤 다시 시도하세요. 원인: invalid type: integer `1`, expected a string","details":[]})"},
      {"{\"id\":",
       R"({"id":"APP_DEFINITION_JSON_INVALID","code":"invalid_app_definition","message":"앱 정의 JSON의 문법이 틀렸습니다. 문법을 고친 뒤 다시 시도하세요. 원인: EOF while parsing a value at line 1 column 6","details":[]})"},
      {R"({"id":"a","name":"A","requires":{"blocks":27},"ui":{"type":"button","label":"b","description":"d","on_click":{"client":"x"}}})",
       R"({"id":"APP_BUTTON_DESCRIPTION_VERSION_LOW","code":"invalid_app_definition","message":"/ui의 button.description은 블록 세트 28판부터입니다. requires.blocks를 28 이상으로 고치세요.","details":[]})"},
  };
  int i = 0;
  for (const auto& c : cases) {
    ToolRun r = run_read_only(temp_file("qv_validate_case_" + std::to_string(i++) + ".json", c.content));
    EXPECT_EQ(r.code, 1) << c.content;
    EXPECT_EQ(r.out, std::string(c.out) + "\n");
  }
}

TEST(QvValidate, WholeCheckWritesBackOrPrintsTheCollectedLines) {
  struct Case {
    const char* content;
    int code;
    const char* out;
  };
  // The first case also pins the defaults written back, such as empty permissions and the "plain"
  // format. Blocks 71 passes and 72 is refused, so these cases depend on the block version the
  // shell supports and must move with it.
  const Case cases[] = {
      {R"({"id":"app","name":"A","requires":{"blocks":71,"modules":{}},"ui":{"type":"text","value":"hi"}})", 0,
       R"({"id":"app","name":"A","requires":{"blocks":71,"modules":{}},"permissions":[],"state":{},"ui":{"type":"text","value":"hi","format":"plain","style":"body"}})"},
      // Read fine, refused by the semantic check: the lines come in section order.
      {R"({"id":"App","name":" ","requires":{"blocks":71,"modules":{"agent":1}},"ui":{"type":"chat"}})", 1,
       R"({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["앱 id가 올바르지 않습니다: App","앱 이름이 비어 있습니다","/ui: chat에는 대화 제공자가 필요합니다"]})"},
      {R"({"id":"app","name":"A","requires":{"blocks":72,"modules":{}},"ui":{"type":"text","value":"hi"}})", 1,
       R"({"id":"APP_DEFINITION_REQUIRES_NEWER_SHELL","code":"unsupported_app","message":"앱 정의의 requires가 이 쉘이나 서버보다 새 판을 요구합니다. 쉘에서 가져왔다면 쉘을, 서버에 올렸다면 서버를 업데이트하세요. 또는 앱 정의의 requires를 낮추세요.","details":[]})"},
  };
  // The counter gives each case its own file; index 1 is the semantic failure that is read again
  // after the loop.
  int i = 0;
  for (const auto& c : cases) {
    std::string file = temp_file("qv_validate_whole_" + std::to_string(i++) + ".json", c.content);
    ToolRun r = run(file);
    EXPECT_EQ(r.code, c.code) << c.content;
    EXPECT_EQ(r.out, std::string(c.out) + "\n");
  }
  // The reading steps alone accept what the semantic check refuses.
  EXPECT_EQ(run_read_only(temp_file("qv_validate_whole_1.json", cases[1].content)).code, 0);
}

TEST(QvValidate, UnreadableFileOrWrongCommandLineIsAUsageFailure) {
  EXPECT_EQ(run("/nonexistent/definition.json").code, 2);
  EXPECT_EQ(run_read_only("/nonexistent/definition.json").code, 2);
  // Calls `run_command` directly because `run_with` always adds a file argument. A lone
  // --read-only counts as a missing file, not as a file of that name.
  EXPECT_EQ(qv::tools::testing::run_command(std::string(QV_VALIDATE_BIN) + " --read-only 2>/dev/null").code, 2);
  EXPECT_EQ(qv::tools::testing::run_command(std::string(QV_VALIDATE_BIN) + " 2>/dev/null").code, 2);
}

}  // namespace
