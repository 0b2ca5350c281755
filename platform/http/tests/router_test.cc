#include <gtest/gtest.h>

#include "platform/http/router.h"

namespace qv::http {
namespace {

TEST(PercentDecode, DecodesValidEscapesAndKeepsTheRest) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},       {"a%20b", "a b"},     {"%2F%2e%2E", "/.."},  {"%41%4a%4A", "AJJ"},
      {"100%", "100%"},         {"%4", "%4"},         {"%zz", "%zz"},        {"%%41", "%A"},
      {"%ED%95%9C", "\xED\x95\x9C"}, {"+", "+"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(RouterPatterns, MalformedPatternsAreRefusedWhenRegistered) {
  Router r;
  auto h = [](Request&) -> Task<Response> { co_return Response::empty(200); };
  EXPECT_THROW(r.route("no-slash", "GET", h), std::invalid_argument);
  EXPECT_THROW(r.route("/a/{*rest}/b", "GET", h), std::invalid_argument);
  r.route("/a", "GET", h);
  EXPECT_THROW(r.route("/a", "GET", h), std::invalid_argument);
}

}  // namespace
}  // namespace qv::http
