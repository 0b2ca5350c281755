// Runs the qv-json binary on valid, invalid and hostile files and on standard input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "tools/tests/run_tool.h"

namespace {

using Outcome = qv::tools::testing::ToolRun;

// Writes the content byte for byte to a new file and returns its path. The process id keeps
// parallel test processes apart and the counter separates calls within one, so no case reads
// another's file.
std::string temp_file(const std::string& content) {
  static int counter = 0;
  std::string path = testing::TempDir() + "qv_json_tool_" + std::to_string(getpid()) + "_" +
                     std::to_string(counter++) + ".json";
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // tool is run on the path.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The arguments go into the command line unquoted, and callers rely on it: "a b" becomes two
// arguments and "< path" a redirection. Standard error is dropped, so only exit codes can be
// checked for usage and file errors.
Outcome run(const std::string& args) {
  return qv::tools::testing::run_command(std::string(QV_JSON_BIN) + " " + args + " 2>/dev/null");
}

Outcome run_file(const std::string& content) { return run(temp_file(content)); }

TEST(QvJsonToolTest, ValidAndInvalidFiles) {
  struct Case {
    std::string input;
    int code;
    std::string out;
  };
  // The first case repeats "b": the key keeps its first place but takes its last value, null.
  // Columns count from 1, so in "[1] 2" the stray 2 is at column 5. The NUL case passes its
  // length, 3, because a plain literal would end at the NUL.
  const Case cases[] = {
      {" {\"b\": [1, 2.50, -0, 1e2], \"a\" : \"\\u00e9\", \"b\": null}\n", 0, "{\"b\":null,\"a\":\"\xC3\xA9\"}\n"},
      {"\"\\ud83d\\ude00\"", 0, "\"\xF0\x9F\x98\x80\"\n"},
      {"", 1, "EOF while parsing a value at line 1 column 0\n"},
      {"{\n  \"a\": 1,\n}", 1, "trailing comma at line 3 column 1\n"},
      {"[1] 2", 1, "trailing characters at line 1 column 5\n"},
      {"\"\\uDC00\"", 1, "lone leading surrogate in hex escape at line 1 column 7\n"},
      {"\"\xFF\"", 1, "invalid unicode code point at line 1 column 3\n"},
      {std::string(200, '['), 1, "recursion limit exceeded at line 1 column 128\n"},
      {std::string("[\0]", 3), 1, "expected value at line 1 column 2\n"},
  };
  for (const Case& c : cases) {
    Outcome r = run_file(c.input);
    EXPECT_EQ(r.code, c.code) << c.input;
    EXPECT_EQ(r.out, c.out) << c.input;
  }
}

TEST(QvJsonToolTest, ReadsStandardInput) {
  std::string path = temp_file("[true , {}]");
  Outcome r = run("< " + path);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "[true,{}]\n");
}

TEST(QvJsonToolTest, BadArgumentsAndMissingFiles) {
  EXPECT_EQ(run("/nonexistent/file.json").code, 2);
  EXPECT_EQ(run("a b").code, 2);
}

TEST(QvJsonToolTest, HostileBytesNeverCrash) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(2024);
  std::string huge_digits = "[" + std::string(100000, '9') + "]";
  std::string deep = std::string(1000000, '{');
  for (const std::string& s : {huge_digits, deep}) {
    Outcome r = run_file(s);
    // Either verdict is accepted here; another exit code would mean that the tool did not end
    // through its normal paths.
    EXPECT_TRUE(r.code == 0 || r.code == 1) << r.code;
  }
  for (int i = 0; i < 30; ++i) {
    std::string s(rng() % 300, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    Outcome r = run_file(s);
    ASSERT_TRUE(r.code == 0 || r.code == 1) << "exit " << r.code;
    if (r.code == 1) {
      EXPECT_NE(r.out.find(" at line "), std::string::npos) << r.out;
      // The first line feed must also be the last character, which holds the failure text to one
      // line.
      EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    }
  }
}

}  // namespace
