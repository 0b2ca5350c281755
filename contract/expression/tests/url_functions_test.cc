/*
 * Checks the URL functions directly, without compiling an expression. A table drives
 * call_url_function through its results: a string, undefined, or an error of a given kind. Two
 * further tests fix the exact text for a missing argument and try percent_encode on all 256 byte
 * values in both modes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "contract/expression/url_functions.h"

namespace qv::expression {
namespace {

using Kind = Argument::Kind;

// The Argument only views the characters. The table passes string literals, which last for the
// whole program, so no view is left dangling.
Argument str(std::string_view s) { return {Kind::String, s}; }
const Argument kUndefined{Kind::Undefined, {}};
const Argument kOther{Kind::Other, {}};  // null, a number, an array ...

// A case with error set expects a failure whose message starts with message_prefix. Otherwise
// value is compared, and leaving it empty means that undefined is expected.
struct Case {
  const char* what;
  UrlFunction function;
  std::vector<Argument> args;
  std::optional<std::string> value;  // expected string, or undefined
  std::optional<ErrorKind> error;
  std::string message_prefix;
};

TEST(UrlFunctions, Calls) {
  // Encoding works on bytes, not characters: the syllable 가 is EA B0 80 in UTF-8 and so gives
  // %EA%B0%80. The NUL case passes the length 2 itself, because a view made from the bare literal
  // would end before the NUL.
  const std::vector<Case> cases = {
      {"component encodes delimiters", kEncodeUrlComponent, {str("a b&c=d/e")}, "a%20b%26c%3Dd%2Fe", {}, ""},
      {"whole URL keeps delimiters", kEncodeUrl, {str("a b&c=d/e")}, "a%20b&c=d/e", {}, ""},
      {"path, query and fragment", kEncodeUrl, {str("/path with space?q=1#top")}, "/path%20with%20space?q=1#top",
       {}, ""},
      {"percent sign (component)", kEncodeUrlComponent, {str("100%")}, "100%25", {}, ""},
      {"percent sign (whole URL)", kEncodeUrl, {str("100%")}, "100%25", {}, ""},
      {"Korean syllable (component)", kEncodeUrlComponent, {str("가")}, "%EA%B0%80", {}, ""},
      {"Korean syllable (whole URL)", kEncodeUrl, {str("가")}, "%EA%B0%80", {}, ""},
      {"unreserved marks (component)", kEncodeUrlComponent, {str("!'()*-._~")}, "!'()*-._~", {}, ""},
      {"unreserved marks (whole URL)", kEncodeUrl, {str("!'()*-._~")}, "!'()*-._~", {}, ""},
      {"always encoded (component)", kEncodeUrlComponent, {str(" []{}|^`\"<>\\")},
       "%20%5B%5D%7B%7D%7C%5E%60%22%3C%3E%5C", {}, ""},
      {"always encoded (whole URL)", kEncodeUrl, {str(" []{}|^`\"<>\\")}, "%20%5B%5D%7B%7D%7C%5E%60%22%3C%3E%5C",
       {}, ""},
      {"all eleven delimiters kept by encodeUrl", kEncodeUrl, {str("#$&+,/:;=?@")}, "#$&+,/:;=?@", {}, ""},
      {"all eleven delimiters encoded by encodeUrlComponent", kEncodeUrlComponent, {str("#$&+,/:;=?@")},
       "%23%24%26%2B%2C%2F%3A%3B%3D%3F%40", {}, ""},
      {"control and NUL bytes", kEncodeUrlComponent, {str(std::string_view("\n\0", 2))}, "%0A%00", {}, ""},
      {"empty string", kEncodeUrlComponent, {str("")}, "", {}, ""},
      {"empty string (whole URL)", kEncodeUrl, {str("")}, "", {}, ""},
      {"no argument", kEncodeUrlComponent, {}, {}, ErrorKind::EvaluationError, "$encodeUrlComponent"},
      {"null or number", kEncodeUrl, {kOther}, {}, ErrorKind::TypeError, "T0410: Argument 1 must be String"},
      {"undefined gives undefined", kEncodeUrl, {kUndefined}, {}, {}, ""},
      {"second argument ignored", kEncodeUrlComponent, {str("x y"), kOther}, "x%20y", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult r = call_url_function(c.function, c.args);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, *c.error);
      // With a start position of 0, rfind can match only at the very beginning, so this is a
      // starts-with test.
      EXPECT_EQ(r.error().message.rfind(c.message_prefix, 0), 0u) << r.error().message;
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message;
      // Both sides are optionals, so undefined and an empty string count as different results.
      EXPECT_EQ(*r, c.value);
    }
  }
}

TEST(UrlFunctions, MissingArgumentMessageNamesTheFunction) {
  // The braces make an empty span, which leads to the missing-argument branch.
  CallResult r = call_url_function(kEncodeUrl, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "$encodeUrl에 인코딩할 글을 인자로 주세요");
  EXPECT_EQ(diagnostic_text(r.error()), "EvaluationError(\"$encodeUrl에 인코딩할 글을 인자로 주세요\")");
}

TEST(UrlFunctions, EveryByteOutsideTheKeptSetsIsEncoded) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    std::string in(1, static_cast<char>(b));
    std::string comp = percent_encode(in, false);
    std::string url = percent_encode(in, true);
    // In the "C" locale, which a program starts in, isalnum accepts only ASCII letters and digits,
    // so bytes from 128 up are expected to be encoded.
    bool unreserved = std::isalnum(b) || std::string_view("!'()*-._~").find(static_cast<char>(b)) != std::string_view::npos;
    bool delimiter = b != 0 && std::string_view("#$&+,/:;=?@").find(static_cast<char>(b)) != std::string_view::npos;
    // A kept byte stays one character and an encoded one takes three. For '&' that means %26 here,
    // but a plain & in the whole-URL form.
    EXPECT_EQ(comp.size(), unreserved ? 1u : 3u) << b;
    EXPECT_EQ(url.size(), unreserved || delimiter ? 1u : 3u) << b;
  }
}

}  // namespace
}  // namespace qv::expression
