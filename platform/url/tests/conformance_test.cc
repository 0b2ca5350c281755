// Every case of the shared URL conformance file (web-platform-tests' URL cases for http, https, ws and wss)
// through the parser: failures must fail, successes must give every attribute the case names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/json/reader.h"
#include "platform/url/url.h"

namespace {

// The suite lies beside the source tree, not in it, so the path climbs one level from
// QV_SOURCE_DIR, or from the working directory when that variable is unset.
std::string conformance_file() {
  const char* src = std::getenv("QV_SOURCE_DIR");
  return std::string(src ? src : ".") + "/../shared/conformance/url/urltestdata-special.json";
}

TEST(UrlConformance, EveryCaseOfTheSharedSuite) {
  std::ifstream in(conformance_file(), std::ios::binary);
  if (!in) GTEST_SKIP() << "conformance suite not found at " << conformance_file();
  std::stringstream text;
  text << in.rdbuf();
  qv::json::Value cases = qv::json::parse(text.str()).value();
  int checked = 0;
  for (const qv::json::Value& c : cases.items()) {
    if (!c.is_object()) continue;  // comment strings
    std::string input(c.at("input").as_string());
    const qv::json::Value& base = c.at("base");
    // The base goes in as text, so a base that does not parse fails the whole case.
    auto url = base.is_null() ? qv::url::parse(input) : qv::url::parse(input, base.as_string());
    ++checked;
    // The trace lasts until the end of this pass of the loop, so it labels the failure check as
    // well as every attribute check.
    SCOPED_TRACE("input <" + input + "> base <" + (base.is_null() ? "null" : std::string(base.as_string())) + ">");
    if (const qv::json::Value* f = c.find("failure"); f && f->as_bool()) {
      EXPECT_FALSE(url.ok()) << "parsed as " << url->href();
      continue;
    }
    // A fatal assertion, since the getters below need a parsed URL; it ends the whole test at the
    // first case wrongly refused.
    ASSERT_TRUE(url.ok()) << url.error().reason;
    const std::pair<const char*, std::string> got[] = {
        {"href", url->href()},         {"origin", url->origin()},   {"protocol", url->protocol()},
        {"username", url->username},   {"password", url->password}, {"host", url->host_text()},
        {"hostname", url->hostname()}, {"port", url->port_text()},  {"pathname", url->pathname()},
        {"search", url->search()},     {"hash", url->hash()},
    };
    for (const auto& [key, value] : got) {
      // An attribute the case leaves out is skipped, and the others are still compared.
      if (const qv::json::Value* want = c.find(key)) {
        EXPECT_EQ(value, want->as_string()) << key;
      }
    }
  }
  // Keeps a truncated or nearly empty suite from passing unnoticed.
  EXPECT_GT(checked, 400);
}

}  // namespace
