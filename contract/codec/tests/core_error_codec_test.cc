// Reading CoreError from its JSON forms, through each source.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/codec/tests/test_util.h"

namespace qv {
namespace {

using codec::testing::via_content;
using codec::testing::via_text;
using codec::testing::via_value;

// Pins down what reading a CoreError accepts and which message each refusal gives, from a parsed
// value, from raw text and from buffered content. The via_ helpers return the failure message, or
// an empty string when the read succeeds, and fill the record when given a pointer. Where the
// readers agree, a loop runs them over the same input; where they differ, a table holds one
// expected message per reader. The last test goes from record to text and back. The list here
// holds the 17 code names in index order, as the unknown-name message prints them.
const char* kKinds =
    "one of `invalid_request`, `unauthorized`, `not_found`, `invalid_app_definition`, `unsupported_app`, "
    "`permission_denied`, `not_granted`, `path_outside_root`, `conflict`, `login_required`, `binding_conflict`, "
    "`io`, `server`, `unavailable`, `invalid_name`, `file_busy`, `trash_unavailable`";

// A missing id and a null id both read as nullopt, missing details read as an empty list, and the
// unknown member `extra` is skipped together with its nested value.
TEST(CoreErrorReading, NamedForm) {
  CoreError e;
  EXPECT_EQ(via_text<CoreError>(R"({"code":"io","message":"x"})", &e), "");
  EXPECT_EQ(e, (CoreError{std::nullopt, ErrorCode::Io, "x", {}}));

  for (auto read : {via_value<CoreError>, via_text<CoreError>, via_content<CoreError>}) {
    CoreError f;
    EXPECT_EQ(read(R"({"id":null,"code":"not_found","message":"m","details":["a"],"extra":{"x":[1]}})", &f), "");
    EXPECT_EQ(f, (CoreError{std::nullopt, ErrorCode::NotFound, "m", {"a"}}));
    // f still holds details {"a"} from the read above, so the empty list expected next shows that
    // a member missing from the input does not keep its old value. The code may also come as a
    // one-key object whose value is null.
    EXPECT_EQ(read(R"({"id":"X","code":{"io":null},"message":"m"})", &f), "");
    EXPECT_EQ(f, (CoreError{"X", ErrorCode::Io, "m", {}}));
  }
}

TEST(CoreErrorReading, MemberNamesMatchExactly) {
  // Keys that differ from a member's name by case or a trailing space are other members: skipped.
  for (auto read : {via_value<CoreError>, via_text<CoreError>, via_content<CoreError>}) {
    CoreError e;
    EXPECT_EQ(read(R"({"Code":"io","code":"not_found","ID":"X","id ":"Y","message":"m","Details":["d"]})", &e), "");
    EXPECT_EQ(e, (CoreError{std::nullopt, ErrorCode::NotFound, "m", {}}));
    // A prefix check serves all three readers, because the text reader appends the position to the
    // message.
    EXPECT_TRUE(read(R"({"CODE":"io","message":"m"})", nullptr).starts_with("missing field `code`"));
  }
}

TEST(CoreErrorReading, Failures) {
  std::string not_found = std::string("unknown variant `NotFound`, expected ") + kKinds;
  // An empty expectation means that this source accepts the input. Text adds a position: the
  // closing quote of `NotFound` is character 18 of its input, hence column 18. A repeated key is
  // refused from text and from buffered content but passes as a parsed value.
  struct Case {
    const char* input;
    std::string value, text, content;
  } cases[] = {
      {R"({"code":"NotFound","message":"m"})", not_found, not_found + " at line 1 column 18", not_found},
      {R"({"code":"NOT_FOUND","message":"m"})", std::string("unknown variant `NOT_FOUND`, expected ") + kKinds,
       std::string("unknown variant `NOT_FOUND`, expected ") + kKinds + " at line 1 column 19",
       std::string("unknown variant `NOT_FOUND`, expected ") + kKinds},
      {R"({"code":"io"})", "missing field `message`", "missing field `message` at line 1 column 13",
       "missing field `message`"},
      {R"({"code":"io","code":"io","message":"m"})", "", "duplicate field `code` at line 1 column 19",
       "duplicate field `code`"},
      {R"({"code":"io","message":"m","details":"a"})", R"(invalid type: string "a", expected a sequence)",
       R"(invalid type: string "a", expected a sequence at line 1 column 40)",
       R"(invalid type: string "a", expected a sequence)"},
      {R"({"id":null,"id":"X","code":"io","message":"m"})", "", "duplicate field `id` at line 1 column 15",
       "duplicate field `id`"},
      {R"({"code":"io","message":"m","details":null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence at line 1 column 41", "invalid type: null, expected a sequence"},
      {R"({"id":5,"code":"io","message":"m"})", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string at line 1 column 7", "invalid type: integer `5`, expected a string"},
      // The kind's number: only from buffered content.
      {R"({"code":16,"message":"m"})", "invalid type: integer `16`, expected string or map",
       "expected value at line 1 column 9", ""},
      {R"({"code":17,"message":"m"})", "invalid type: integer `17`, expected string or map",
       "expected value at line 1 column 9", "invalid value: integer `17`, expected variant index 0 <= i < 17"},
      // Positional forms.
      {R"([null,"io","m"])", "", "", ""},
      {R"(["X","io","m",["d"]])", "", "", ""},
      {R"([null,"io"])", "invalid length 2, expected struct CoreError with 4 elements",
       "invalid length 2, expected struct CoreError with 4 elements at line 1 column 11",
       "invalid length 2, expected struct CoreError with 4 elements"},
      {R"([null,"io","m",[],1])", "invalid length 5, expected fewer elements in array",
       "trailing characters at line 1 column 19", "invalid length 5, expected 4 elements in sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(via_value<CoreError>(c.input), c.value);
    EXPECT_EQ(via_text<CoreError>(c.input), c.text);
    EXPECT_EQ(via_content<CoreError>(c.input), c.content);
  }
  // Buffered content as the shell reads a window-control result: an empty array ends before `code`
  // with `id` already taken as absent, a unit kind may carry an empty object, other kinds fail.
  for (auto read : {via_value<CoreError>, via_content<CoreError>})
    EXPECT_EQ(read("[]", nullptr), "invalid length 1, expected struct CoreError with 4 elements");
  EXPECT_EQ(via_content<CoreError>(R"({"code":{"io":{}},"message":"m"})"), "");
  // Unlike the empty object above, a number as the value must fail; the wording of the message is
  // left open.
  EXPECT_NE(via_content<CoreError>(R"({"code":{"io":1},"message":"m"})"), "");
  EXPECT_EQ(via_content<CoreError>(R"({"code":{},"message":"m"})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(via_content<CoreError>("5"), "invalid type: integer `5`, expected struct CoreError");
  CoreError e;
  // Indexes start at 0, so 16 is the last of the 17 names, `trash_unavailable`.
  EXPECT_EQ(via_content<CoreError>(R"({"code":16,"message":"m"})", &e), "");
  EXPECT_EQ(e.code, ErrorCode::TrashUnavailable);
}

TEST(CoreErrorReading, WrittenFormReadsBack) {
  // An empty message is a value, not an absence: it has to come back equal, together with both
  // details in their order.
  CoreError e = core_error_with_details(core_error_new("APP_X", ErrorCode::Conflict, ""), {"a", "b"});
  std::string text = codec::to_text(e);
  EXPECT_EQ(text, core_error_to_json(e));
  CoreError back;
  EXPECT_EQ(via_text<CoreError>(text, &back), "");
  EXPECT_EQ(back, e);
  CoreError no_id = core_error_new("X", ErrorCode::Io, "m");
  // core_error_new has filled the id from its first argument. Clearing it shows that an absent id
  // is left out of the output, while empty details are still written as [].
  no_id.id.reset();
  EXPECT_EQ(codec::to_text(no_id), R"({"code":"io","message":"m","details":[]})");
}

}  // namespace
}  // namespace qv
