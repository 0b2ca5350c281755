/*
 * Parses version texts of the form major.minor.patch with optional pre-release and build lists,
 * and puts them in a total order. Parsing cuts the optional tails off first and then requires
 * exactly three numbers, giving no value on any fault. Comparison goes through the numbers, the
 * pre-release list and finally the build list, so versions differing only in build are not equal.
 */
#include "core/apps/semantic_version.h"

namespace qv::core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// False for an empty text, so callers need no separate test for it.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return !s.empty();
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v * 10 + d cannot wrap. With v = 1844674407370955161 a digit 5
    // still fits, giving the largest 64-bit value, while 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_without_leading_zero) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    // Refuses an empty list as well as a leading, trailing or doubled dot, as in "a..b".
    if (part.empty()) return std::nullopt;
    for (char c : part)
      if (!is_identifier_char(c)) return std::nullopt;
    // Refuses "01" when the flag is set, but "0" and "01a" pass.
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Numeric identifiers by value (without their leading zeros: by length, then by bytes), then by their
// written length; numeric before alphanumeric; alphanumeric by bytes.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  if (!an) return a.compare(b) <=> 0;
  // For a text of zeros only the search finds nothing, and the minimum turns that into an empty
  // view instead of an out-of-range start.
  const std::string_view at = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  const std::string_view bt = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  // Comparing lengths avoids converting to integers, so identifiers of any length work: "9" is
  // below "10" because 1 < 2.
  if (auto c = at.size() <=> bt.size(); c != 0) return c;
  if (auto c = at.compare(bt) <=> 0; c != 0) return c;
  // Reached when the values are equal: "1" ranks below "01".
  return a.size() <=> b.size();
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  // When one list is the start of the other, the shorter ranks lower: "alpha" is below "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // The build part is cut off before the dash is sought, since it may contain dashes itself:
  // "1.0.0+a-b" has no pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Only one side has a pre-release here, and that side is lower: "1.0.0-rc" comes before "1.0.0".
  // Left to compare_lists, the empty list would rank lower instead.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_lists(a.pre, b.pre); c != 0) return c;
  return compare_lists(a.build, b.build);
}

}  // namespace qv::core
