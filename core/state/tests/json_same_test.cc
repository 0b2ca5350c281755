// Change detection of JSON values: number kinds, zero signs, member order, nesting.
#include <gtest/gtest.h>

#include "core/state/json_same.h"
#include "platform/json/reader.h"

namespace qv::core {
namespace {

// Numbers of different kinds differ even when equal in value, also deep inside objects, yet both
// zero signs are the same. Member order is ignored, array order is not.
TEST(JsonSame, KindsOrderAndNesting) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"-1", "-1.0", false},
      {"0.0", "-0.0", true},
      {"1.5", "1.5", true},
      {"null", "null", true},
      {"null", "false", false},
      {R"("a")", R"("A")", false},
      {"[1,2]", "[2,1]", false},
      {"[1,[2]]", "[1,[2]]", true},
      {"[]", "{}", false},
      {R"({"a":1,"b":[true]})", R"({"b":[true],"a":1})", true},
      {R"({"a":1,"b":2})", R"({"a":1,"c":2})", false},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {R"({"x":{"p":1,"q":2}})", R"({"x":{"q":2,"p":1.0}})", false},
      {R"({"x":{"p":1,"q":2}})", R"({"x":{"q":2,"p":1}})", true},
  };
  for (const auto& c : cases) {
    auto a = json::parse(c.a);
    auto b = json::parse(c.b);
    // Must be ASSERT, as the lines below dereference both results.
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    EXPECT_EQ(json_same(*a, *b), c.same) << c.a << " vs " << c.b;
    // The swapped call catches a comparison that walks only the first value's members and misses
    // an extra `"b":null` in the second.
    EXPECT_EQ(json_same(*b, *a), c.same) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace qv::core
