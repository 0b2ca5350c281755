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

ToolRun run(const std::string& file) {
  return qv::tools::testing::run_command(std::string(QV_VALIDATE_BIN) + " " + qv::tools::testing::shell_quote(file) + " 2>/dev/null");
}

std::string temp_file(const std::string& name, const std::string& content) {
  std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string fixture(const char* name) {
  const char* root = std::getenv("QV_SOURCE_DIR");
  return std::string(root ? root : "../..") + "/contract/definition/tests/fixtures/" + name;
}

TEST(QvValidate, ValidDefinitionIsWrittenBackAsOneLine) {
  ToolRun r = run(fixture("dashboard.json"));
  ASSERT_EQ(r.code, 0);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  std::string line = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The written definition reads again, and is written the same way.
  qv::def::DefinitionResult again = qv::def::parse_app_definition(line);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(qv::codec::to_text(*again), line);
}

TEST(QvValidate, FailuresPrintTheErrorRecord) {
  struct Case {
    const char* content;
    const char* out;
  };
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
    ToolRun r = run(temp_file("qv_validate_case_" + std::to_string(i++) + ".json", c.content));
    EXPECT_EQ(r.code, 1) << c.content;
    EXPECT_EQ(r.out, std::string(c.out) + "\n");
  }
}

TEST(QvValidate, UnreadableFileIsAUsageFailure) {
  EXPECT_EQ(run("/nonexistent/definition.json").code, 2);
}

}  // namespace
