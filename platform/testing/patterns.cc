/*
 * Runs std::regex over string views and copies what it finds into strings, so results outlive the
 * text. The free functions compile their pattern on each call; Pattern compiles in its constructor
 * and found_in reuses that.
 */
#include "platform/testing/patterns.h"

#include <regex>

namespace qv::test_support {

bool full_match(std::string_view text, std::string_view pattern) {
  return std::regex_match(text.begin(), text.end(), std::regex(pattern.begin(), pattern.end()));
}

std::optional<std::vector<std::string>> match_groups(std::string_view text, std::string_view pattern) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, std::regex(pattern.begin(), pattern.end()))) return std::nullopt;
  std::vector<std::string> groups;
  for (std::size_t i = 1; i < m.size(); ++i) groups.push_back(m[i].str());
  return groups;
}

std::vector<std::string> every_match(std::string_view text, std::string_view pattern, std::size_t group) {
  // Named, not a temporary, because the iterators keep a pointer to the regex and use it at each
  // step.
  const std::regex re(pattern.begin(), pattern.end());
  std::vector<std::string> out;
  for (std::regex_iterator<std::string_view::const_iterator> it(text.begin(), text.end(), re), end; it != end; ++it)
    out.push_back((*it)[group].str());
  return out;
}

struct Pattern::Compiled {
  std::regex re;
};

Pattern::Pattern(std::string_view pattern)
    : compiled_(std::make_unique<const Compiled>(Compiled{std::regex(pattern.begin(), pattern.end())})) {}
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
// Defined here, where Compiled is complete, since deleting through the unique_ptr needs the full
// type.
Pattern::~Pattern() = default;

bool Pattern::found_in(std::string_view text) const {
  return std::regex_search(text.begin(), text.end(), compiled_->re);
}

}  // namespace qv::test_support
