/*
 * Scans expression text byte by byte for the names it reads, without parsing it. The state and
 * apps scans step over comments and string literals through one shared helper, while the prefixed
 * and whole-data scans search the raw text, so a name inside a literal counts there.
 */
#include "contract/validation/expression_refs.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace qv::validation {
namespace {

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ASCII only: a byte of a multi-byte UTF-8 character ends a name.
bool word_byte(char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; }
bool path_byte(char c) { return word_byte(c) || c == '.'; }

// Skips a comment or string literal starting at `i`, if one does; returns false at an unterminated
// comment (the rest of the text is comment).
bool skip_comment_or_string(std::string_view t, std::size_t& i, bool& ended) {
  if (t.compare(i, 2, "/*") == 0) {
    std::size_t close = t.find("*/", i + 2);
    if (close == std::string_view::npos) {
      // Returns true with i unmoved, so callers must test ended before continuing, or their loop
      // would never advance.
      ended = true;
      return true;
    }
    i = close + 2;
    return true;
  }
  if (t[i] == '"' || t[i] == '\'') {
    const char quote = t[i++];
    while (i < t.size() && t[i] != quote) i += (t[i] == '\\') ? 2 : 1;
    // A backslash as the last byte makes the step of two overshoot the end; the clamp brings i
    // back to the size.
    i = std::min(i + 1, t.size());
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> collect_prefixed_refs(std::string_view t, std::string_view x) {
  std::vector<std::string> out;
  each_prefixed_ref(t, x, [&](std::string_view name) { out.emplace_back(name); });
  return out;
}

// The trailing dot keeps "$data." from matching inside "$data_meta.".
std::vector<std::string> collect_data_refs(std::string_view t) { return collect_prefixed_refs(t, "$data."); }
std::vector<std::string> collect_data_meta_refs(std::string_view t) { return collect_prefixed_refs(t, "$data_meta."); }
std::vector<std::string> collect_storage_refs(std::string_view t) { return collect_prefixed_refs(t, "$storage."); }
std::vector<std::string> collect_storage_meta_refs(std::string_view t) {
  return collect_prefixed_refs(t, "$storage_meta.");
}

std::optional<std::vector<std::string>> collect_state_refs(std::string_view t) {
  std::set<std::string> keys;
  std::size_t p = 0;
  while (p < t.size()) {
    bool ended = false;
    if (skip_comment_or_string(t, p, ended)) {
      if (ended) break;
      continue;
    }
    if (t.compare(p, 6, "$state") == 0) {
      const std::size_t after = p + 6;
      if (after == t.size()) return std::nullopt;
      // A longer name such as "$stateful" is another variable, so scanning resumes after the
      // prefix.
      if (word_byte(t[after])) {
        p = after;
        continue;
      }
      if (t[after] != '.') return std::nullopt;
      if (after + 1 == t.size() || !(letter(t[after + 1]) || t[after + 1] == '_')) return std::nullopt;
      std::size_t e = after + 1;
      while (e < t.size() && word_byte(t[e])) ++e;
      // "$state.tab_1.x" gives the key "tab_1"; the scan goes on from the second dot.
      keys.emplace(t.substr(after + 1, e - after - 1));
      p = e;
      continue;
    }
    ++p;
  }
  return std::vector<std::string>(keys.begin(), keys.end());
}

bool expr_refers_to_apps(std::string_view t) {
  std::size_t p = 0;
  while (p < t.size()) {
    bool ended = false;
    if (skip_comment_or_string(t, p, ended)) {
      if (ended) return false;
      continue;
    }
    if (t.compare(p, 5, "$apps") == 0 && (p + 5 == t.size() || !word_byte(t[p + 5]))) return true;
    ++p;
  }
  return false;
}

bool refers_to_whole_data(std::string_view t) {
  for (std::string_view name : {std::string_view("$data"), std::string_view("$data_meta")}) {
    for (std::size_t at = t.find(name); at != std::string_view::npos; at = t.find(name, at + 1)) {
      const std::size_t after = at + name.size();
      if (after == t.size() || !path_byte(t[after])) return true;
    }
  }
  return false;
}

}  // namespace qv::validation
