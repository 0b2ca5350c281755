#pragma once
// Semantic versions (major.minor.patch, an optional pre-release after "-" and optional build metadata
// after "+"), parsed strictly and ordered by precedence, build metadata breaking the last tie.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::core {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers after "-"; empty for a release
  std::vector<std::string> build;  // dot-separated identifiers after "+"
};

// None unless the whole text is a version: three decimal numbers without leading zeros (each fitting 64
// bits), identifiers of ASCII letters, digits and "-", none empty, numeric pre-release identifiers without
// leading zeros.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: the three numbers, then a pre-release below its release, identifiers compared one by one
// (numeric ones by value and below alphanumeric ones, alphanumeric ones by their bytes, a shorter list
// first); equal precedence is ordered by build metadata the same way, none first. Equal only when every
// part is equal.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace qv::core
