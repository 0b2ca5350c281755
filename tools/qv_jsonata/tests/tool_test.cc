// Runs the qv-jsonata binary: results, input files, bindings, the system's functions and errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/tests/run_tool.h"

namespace {

using Outcome = qv::tools::testing::ToolRun;  // standard output and standard error together
using qv::tools::testing::shell_quote;

// Standard error joins standard output here, so the cases can compare error messages through the
// same field as results. The shell sees the arguments, so expressions with spaces or $ must go
// through shell_quote first.
Outcome run(const std::string& args) {
  return qv::tools::testing::run_command(std::string(QV_JSONATA_BIN) + " " + args + " 2>&1");
}

TEST(QvJsonataTool, PrintsResultsAndErrors) {
  std::string input = testing::TempDir() + "qv_jsonata_tool_" + std::to_string(getpid()) + ".json";
  // With this input, items[p > 5].n keeps only the entry whose p is 12 and yields the bare string
  // "c", not an array of one. In the bindings case, & turns [1] into its JSON text, so "p" and [1]
  // join to "p[1]".
  std::ofstream(input) << R"({"items":[{"n":"a b","p":3},{"n":"c","p":12}]})";
  struct Case {
    std::string args;
    int code;
    std::string out;
  } cases[] = {
      {shell_quote("1 + 2"), 0, "3.0\n"},
      {shell_quote("items[p > 5].n") + " --input " + input, 0, "\"c\"\n"},
      {shell_quote("$encodeUrlComponent(items[0].n)") + " --input " + input, 0, "\"a%20b\"\n"},
      {shell_quote("$x & $y") + " --bindings " + shell_quote(R"({"x":"p","y":[1]})"), 0, "\"p[1]\"\n"},
      {shell_quote("nothing"), 0, "undefined\n"},
      {shell_quote("{'k': $}"), 0, "{}\n"},
      {shell_quote("1 +"), 1, "S0207: Unexpected end of expression\n"},
      {shell_quote("($f := function(){$f()}; $f())"), 1,
       "U1001: Expression evaluation timeout: Check for infinite loop\n"},
      {shell_quote("$encodeUrl(1)"), 1, "T0410: Argument 1 must be String\n"},
  };
  for (const auto& c : cases) {
    Outcome o = run(c.args);
    EXPECT_EQ(o.code, c.code) << c.args;
    EXPECT_EQ(o.out, c.out) << c.args;
  }
  // Removed only after the loop, since more than one case reads the file.
  std::remove(input.c_str());
}

}  // namespace
