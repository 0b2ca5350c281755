/*
 * Checks two kinds of path by splitting them at slashes and refusing dot segments. Request paths
 * are first lowercased and have some percent escapes decoded; relative paths are examined exactly
 * as given. Both functions only answer yes or no and leave the path unchanged.
 */
#include "data/path_checks.h"

#include <string>

// The rules as the definition checks state them; these bodies give way to the checks' own functions
// once contract/validation offers them.

namespace qv::data {

namespace {

bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool request_path_is_safe(std::string_view path) {
  if (path.empty()) return false;
  if (path == "/") return true;
  if (path.front() != '/' || path == "//") return false;
  std::string lower;
  for (unsigned char c : path) {
    if (c == '#' || c == '?' || c == '\\' || is_blank(c)) return false;
    // Lowercasing lets the escape comparisons below match %2E as well as %2e.
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  if (lower.find("%00") != std::string::npos) return false;
  std::string decoded;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // The loop adds the third step of the skip. "/a/%2E%2e/b" becomes "/a/../b" here and is
    // refused below.
    if (lower.compare(i, 3, "%2e") == 0) { decoded += '.'; i += 2; }
    else if (lower.compare(i, 3, "%2f") == 0 || lower.compare(i, 3, "%5c") == 0) { decoded += '/'; i += 2; }
    else decoded += lower[i];
  }
  std::size_t start = 1;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment(decoded.data() + start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool relative_path_is_valid(std::string_view path, bool empty_allowed) {
  if (path.empty()) return empty_allowed;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    // A leading, doubled or trailing slash yields an empty segment, so "/a", "a//b" and "a/" all
    // fail.
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (char c : segment) {
      if (c == '\\' || c == ':' || c == '\0') return false;
    }
    if (end == path.size()) return true;
    start = end + 1;
  }
}

}  // namespace qv::data
