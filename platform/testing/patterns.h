#pragma once
// Regular-expression checks for tests (ECMAScript grammar, as std::regex). They live in one source so
// that a test file using them does not compile the regular-expression templates again.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test_support {

// True when the whole of `text` matches `pattern`.
bool full_match(std::string_view text, std::string_view pattern);

// The capture groups of a whole match of `text` (group 1 first; a group that took part in no match
// is ""), or none when `text` does not match.
std::optional<std::vector<std::string>> match_groups(std::string_view text, std::string_view pattern);

// A pattern compiled once, for checking many texts against it. An invalid pattern throws
// std::regex_error, as std::regex does.
class Pattern {
 public:
  explicit Pattern(std::string_view pattern);
  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  ~Pattern();
  // True when the pattern matches somewhere in `text`.
  bool found_in(std::string_view text) const;

 private:
  struct Compiled;
  std::unique_ptr<const Compiled> compiled_;
};

// Group `group` of every match of `pattern` in `text`, in the order of the text.
std::vector<std::string> every_match(std::string_view text, std::string_view pattern, std::size_t group = 1);

}  // namespace qv::test_support
