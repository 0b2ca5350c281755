// Runs the qv-jsonata binary: results, input files, bindings, the system's functions and errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Outcome {
  int code;
  std::string out;  // standard output and standard error together
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

Outcome run(const std::string& args) {
  std::string cmd = std::string(QV_JSONATA_BIN) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  Outcome r{-1, ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

TEST(QvJsonataTool, PrintsResultsAndErrors) {
  std::string input = testing::TempDir() + "qv_jsonata_tool_" + std::to_string(getpid()) + ".json";
  std::ofstream(input) << R"({"items":[{"n":"a b","p":3},{"n":"c","p":12}]})";
  struct Case {
    std::string args;
    int code;
    std::string out;
  } cases[] = {
      {quote("1 + 2"), 0, "3.0\n"},
      {quote("items[p > 5].n") + " --input " + input, 0, "\"c\"\n"},
      {quote("$encodeUrlComponent(items[0].n)") + " --input " + input, 0, "\"a%20b\"\n"},
      {quote("$x & $y") + " --bindings " + quote(R"({"x":"p","y":[1]})"), 0, "\"p[1]\"\n"},
      {quote("nothing"), 0, "undefined\n"},
      {quote("{'k': $}"), 0, "{}\n"},
      {quote("1 +"), 1, "S0207: Unexpected end of expression\n"},
      {quote("($f := function(){$f()}; $f())"), 1,
       "U1001: Expression evaluation timeout: Check for infinite loop\n"},
      {quote("$encodeUrl(1)"), 1, "T0410: Argument 1 must be String\n"},
  };
  for (const auto& c : cases) {
    Outcome o = run(c.args);
    EXPECT_EQ(o.code, c.code) << c.args;
    EXPECT_EQ(o.out, c.out) << c.args;
  }
  std::remove(input.c_str());
}

}  // namespace
