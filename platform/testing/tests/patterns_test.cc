// The shared regular-expression checks against what std::regex answers for the same text.
#include <gtest/gtest.h>

#include "platform/testing/patterns.h"

namespace qv::test_support {
namespace {

TEST(Patterns, FullMatchTakesTheWholeText) {
  struct Case {
    std::string_view text, pattern;
    bool matches;
  };
  const Case cases[] = {
      {"2026-12-18T09:30:00Z", R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)", true},
      {"2026-12-18T09:30:00.5Z", R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)", false},
      {"123456", "[0-9]{6}", true},
      {"1234567", "[0-9]{6}", false},   // a longer text is no whole match
      {"x123456", "[0-9]{6}", false},
      {"", "a*", true},
      {"", "a+", false},
  };
  for (const Case& c : cases) EXPECT_EQ(full_match(c.text, c.pattern), c.matches) << c.text << " ~ " << c.pattern;
}

TEST(Patterns, MatchGroupsGivesEachGroupInOrder) {
  EXPECT_EQ(match_groups("key=value", "(\\w+)=(\\w+)"), (std::vector<std::string>{"key", "value"}));
  // A group that took no part in the match is empty; a text that does not match gives none.
  EXPECT_EQ(match_groups("ab", "(a)(x)?(b)"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(match_groups("key=value!", "(\\w+)=(\\w+)"), std::nullopt);
  EXPECT_EQ(match_groups("abc", "abc"), std::vector<std::string>{});
}

TEST(Patterns, EveryMatchFollowsTheText) {
  const std::string_view text = R"(getState("b"); setStorage("x"); getState("a"); getState("b"))";
  EXPECT_EQ(every_match(text, R"re(getState\("([^"]+)")re"), (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(every_match(text, R"re((get|set)\w+\("([^"]+)")re", 2), (std::vector<std::string>{"b", "x", "a", "b"}));
  EXPECT_EQ(every_match(text, "nothing"), std::vector<std::string>{});
}

TEST(Patterns, CompiledPatternIsFoundAnywhereInTheText) {
  struct Case {
    std::string_view pattern, text;
    bool found;
  };
  const Case cases[] = {
      {R"(\$sort\()", "$sort(items, function($a, $b) { $a > $b })", true},
      {R"(\$sort\()", "$sorted(items)", false},
      {"^\\$string", "$string(1e21)", true},
      {"^\\$string", "$number($string(1))", false},  // anchored at the start of the text only
      {"a|b", "xyz", false},
      {"a|b", "xbz", true},
      {"", "anything", true},
  };
  for (const Case& c : cases) {
    const Pattern pattern(c.pattern);
    EXPECT_EQ(pattern.found_in(c.text), c.found) << c.text << " ~ " << c.pattern;
    EXPECT_EQ(pattern.found_in(c.text), c.found) << "second use of " << c.pattern;
  }
  // A pattern moved to another holder still answers; an invalid one is refused when compiled.
  Pattern original("[0-9]+");
  Pattern moved(std::move(original));
  EXPECT_TRUE(moved.found_in("version 13"));
  EXPECT_THROW(Pattern("(unclosed"), std::exception);
}

}  // namespace
}  // namespace qv::test_support
