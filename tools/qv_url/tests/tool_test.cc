// Runs qv-url over the shared conformance cases (those without NUL, which cannot be an argument) and on
// wrong arguments: the exact output line and the exit status are the tool's interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "tools/tests/run_tool.h"

namespace {

using qv::tools::testing::run_command;
using qv::tools::testing::shell_quote;

std::string conformance_file() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  return std::string(src ? src : ".") + "/../shared/conformance/url/urltestdata-special.json";
}

TEST(QvUrlToolTest, ConformanceCasesPrintTheAttributesInOrder) {
  std::ifstream in(conformance_file(), std::ios::binary);
  if (!in) GTEST_SKIP() << "conformance suite not found";
  std::stringstream text;
  text << in.rdbuf();
  qv::json::Value cases = qv::json::parse(text.str()).value();
  const char* keys[] = {"href", "origin", "protocol", "username", "password", "host",
                        "hostname", "port", "pathname", "search", "hash"};
  for (const qv::json::Value& c : cases.items()) {
    if (!c.is_object()) continue;
    std::string input(c.at("input").as_string());
    const qv::json::Value& base = c.at("base");
    if (input.find('\0') != std::string::npos) continue;
    std::string cmd = std::string(QV_URL_BIN) + " " + shell_quote(input);
    if (!base.is_null()) cmd += " " + shell_quote(std::string(base.as_string()));
    auto r = run_command(cmd);
    if (const qv::json::Value* f = c.find("failure"); f && f->as_bool()) {
      EXPECT_EQ(r.code, 1) << input;
      EXPECT_EQ(r.out, "failure\n") << input;
      continue;
    }
    EXPECT_EQ(r.code, 0) << input;
    if (!c.contains("origin")) {
      // Upstream leaves out some origins; check everything else and the key order.
      qv::json::Value got = qv::json::parse(r.out).value();
      ASSERT_EQ(got.size(), 11u) << r.out;
      for (size_t k = 0; k < 11; ++k) EXPECT_EQ(got.members()[k].key(), keys[k]);
      for (const char* key : keys) {
        if (const qv::json::Value* want = c.find(key)) {
          EXPECT_EQ(got.at(key), *want) << input << " " << key;
        }
      }
      continue;
    }
    std::string want = "{";
    for (const char* key : keys) {
      if (want.size() > 1) want.push_back(',');
      qv::json::write_escaped_string(want, key);
      want.push_back(':');
      qv::json::write_escaped_string(want, c.at(key).as_string());
    }
    EXPECT_EQ(r.out, want + "}\n") << input;
  }
}

TEST(QvUrlToolTest, WrongArgumentsAndNonUtf8) {
  EXPECT_EQ(run_command(std::string(QV_URL_BIN) + " 2>/dev/null").code, 2);
  EXPECT_EQ(run_command(std::string(QV_URL_BIN) + " a b c 2>/dev/null").code, 2);
  auto rel = run_command(std::string(QV_URL_BIN) + " /x");
  EXPECT_EQ(rel.code, 1);
  EXPECT_EQ(rel.out, "failure\n");
  // A byte that is not UTF-8 reads as U+FFFD, which the path percent-encodes.
  auto r = run_command(std::string(QV_URL_BIN) + " \"$(printf 'http://h/\\377')\"");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\"pathname\":\"/%EF%BF%BD\""), std::string::npos) << r.out;
}

}  // namespace
