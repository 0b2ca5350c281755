// The shell's capability record as a shell sends it in JSON text: keys this side does not know are
// skipped, the asset list may be left out, the numbers are unsigned 32-bit, a module named twice
// keeps its later edition, the positional form holds the same fields in order, and an empty asset
// list is left out when written.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/validation/supported.h"

namespace qv::validation {
namespace {

std::string read_text(const char* text) {
  Supported s;
  auto r = codec::from_text(text, s);
  return r ? "= " + codec::to_text(s) : r.error().text();
}

TEST(SupportedText, FieldsDefaultsAndRefusals) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"blocks":71,"modules":{"storage":3}})", R"(= {"blocks":71,"modules":{"storage":3}})"},
      {R"({"features":{"x":[1,{"y":null}]},"blocks":71,"modules":{},"assets":[{"id":"builtin-a","version":2}]})",
       R"(= {"blocks":71,"modules":{},"assets":[{"id":"builtin-a","version":2}]})"},
      {R"([71,{"storage":3}])", R"(= {"blocks":71,"modules":{"storage":3}})"},
      {R"({"modules":{"assets":1,"assets":2},"blocks":0})", R"(= {"blocks":0,"modules":{"assets":2}})"},
      {R"({"blocks":71,"modules":{},"assets":[]})", R"(= {"blocks":71,"modules":{}})"},
      {R"({"blocks":71})", "missing field `modules` at line 1 column 13"},
      {R"({"features":1})", "missing field `blocks` at line 1 column 14"},
      {R"({"blocks":-1,"modules":{}})", "invalid value: integer `-1`, expected u32 at line 1 column 12"},
      {R"({"blocks":4294967296,"modules":{}})", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {R"({"blocks":71.0,"modules":{}})", "invalid type: floating point `71.0`, expected u32 at line 1 column 14"},
      {R"({"blocks":71,"modules":null})", "invalid type: null, expected a map at line 1 column 27"},
      {R"({"blocks":71,"blocks":72,"modules":{}})", "duplicate field `blocks` at line 1 column 21"},
      {R"({"blocks":71,"modules":{},"assets":[{"id":"a","version":1,"sha":"x"}]})",
       "unknown field `sha`, expected `id` or `version` at line 1 column 63"},
      {R"([71])", "invalid length 1, expected struct Supported with 3 elements at line 1 column 4"},
      {R"({"blocks":71,"modules":{}} x)", "trailing characters at line 1 column 28"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text), c.expected) << c.text;
}

// A skipped key's value counts towards the nesting limit as a read one does: the record is level 1, so an
// unknown member may hold 126 levels and no more, however deep the rest goes.
TEST(SupportedText, ASkippedMemberCountsTowardsTheNestingLimit) {
  auto with_unknown = [](std::size_t levels) {
    return R"({"features":)" + std::string(levels, '[') + std::string(levels, ']') + R"(,"blocks":71,"modules":{}})";
  };
  EXPECT_EQ(read_text(with_unknown(126).c_str()), R"(= {"blocks":71,"modules":{}})");
  // The 127th bracket, at column 12 + 127, is one level too deep.
  for (std::size_t levels : {127u, 200000u})
    EXPECT_EQ(read_text(with_unknown(levels).c_str()), "recursion limit exceeded at line 1 column 139") << levels;
}

}  // namespace
}  // namespace qv::validation
