// The header lines of a reply's head as libcurl hands them over, one at a time.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/https/header_line.h"

namespace {

using qv::https::read_header_line;

// Lines that are not headers (status lines, the blank end line, a line without a colon) must give
// nothing, while a header with an empty value must still give an entry.
TEST(HeaderLine, NameLowerCasedValueTrimmed) {
  struct Case {
    const char* line;
    std::optional<std::pair<std::string, std::string>> want;
  };
  using P = std::pair<std::string, std::string>;
  const Case cases[] = {
      {"Content-Type: text/plain\r\n", P{"content-type", "text/plain"}},
      {"X-MiXeD:value\r\n", P{"x-mixed", "value"}},
      {"ETag: \t \"a b\" \t\r\n", P{"etag", "\"a b\""}},
      {"Retry-After: 5\n", P{"retry-after", "5"}},
      {"X-Empty:\r\n", P{"x-empty", ""}},
      {"X-Blank:   \r\n", P{"x-blank", ""}},
      {"Location: http://h:1/a?b=c\r\n", P{"location", "http://h:1/a?b=c"}},  // only the first colon splits
      {"HTTP/1.1 200 OK\r\n", std::nullopt},
      {"HTTP/2 100\r\n", std::nullopt},
      {"\r\n", std::nullopt},
      {"\n", std::nullopt},
      {"no colon here\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = read_header_line(c.line);
    // Compares presence first: past this line both sides hold a value or neither does, so the
    // reads below are valid.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->name, c.want->first);
    EXPECT_EQ(got->value, c.want->second);
  }
}

// Repeats must come out as separate entries, because joining them is left to whoever builds the
// header map. The status line and the blank line give nothing, so five lines leave three entries.
TEST(HeaderLine, RepeatedHeadersStayInOrder) {
  const char* head[] = {"HTTP/1.1 200 OK\r\n", "Set-Cookie: a=1\r\n", "set-cookie: b=2\r\n", "Vary: x\r\n", "\r\n"};
  std::vector<std::pair<std::string, std::string>> seen;
  for (const char* line : head)
    if (auto h = read_header_line(line)) seen.emplace_back(std::move(h->name), std::move(h->value));
  const std::vector<std::pair<std::string, std::string>> want = {{"set-cookie", "a=1"}, {"set-cookie", "b=2"}, {"vary", "x"}};
  EXPECT_EQ(seen, want);
}

}  // namespace
