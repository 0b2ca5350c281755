// Optional fields and records read straight from JSON text: null against a present value, the
// positional and object forms, and the position every error carries.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/declarations.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

// Reads records straight from JSON text and compares the outcome, either "= " and the value
// written back or an error ending in line and column. Unlike reading a parsed value, this also
// meets syntax errors and anything left after the document. Both tables run through one helper
// that picks the type by template argument.
struct Case {
  std::string json;
  const char* expected;
};

template <class T>
void check_text(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(testing::from_text<T>(c.json), c.expected) << c.json;
}

TEST(OptionalText, NullAgainstPresentValue) {
  // Once n is seen the reader commits to null: "nul" ends too early at column 3, "nux" has a wrong
  // letter there, and "nullx" completes null and fails on column 5.
  check_text<std::optional<WindowSize>>({
      {"null", "= null"},
      {" \t\r\n null", "= null"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nux", "expected ident at line 1 column 3"},
      {"n", "EOF while parsing a value at line 1 column 1"},
      {"Null", "expected value at line 1 column 1"},
      {"nullx", "trailing characters at line 1 column 5"},
      {R"({"width":1,"height":2})", R"(= {"width":1,"height":2})"},
  });
}

TEST(OptionalText, RecordForms) {
  // Columns count from 1, and empty input gives 0. For the repeated width, column 18 is the
  // closing quote of the second name. In [1,2,3] the record is full after 2, so the third element
  // at column 6 counts as trailing.
  check_text<WindowSize>({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,2]", R"(= {"width":1,"height":2})"},
      {"[1]", "invalid length 1, expected struct WindowSize with 2 elements at line 1 column 3"},
      {"[1,2,3]", "trailing characters at line 1 column 6"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {R"({"width": 1, "height": 2} x)", "trailing characters at line 1 column 27"},
      {"{\"width\": 1, \"height\": 2}\n", R"(= {"width":1,"height":2})"},
      {"5", "invalid type: integer `5`, expected struct WindowSize at line 1 column 1"},
      {R"("a")", "invalid type: string \"a\", expected struct WindowSize at line 1 column 3"},
      {R"({"width":1,"width":2,"height":3})", "duplicate field `width` at line 1 column 18"},
      {R"({"width":1})", "missing field `height` at line 1 column 11"},
  });
}

}  // namespace
}  // namespace qv::def
