#pragma once
// What an expression text reads, found by byte scans without parsing it: data sources
// ("$data.<id>", "$data_meta.<id>"), storage entries ("$storage.<id>", "$storage_meta.<id>"),
// window state keys ("$state.<key>") and the installed apps ("$apps").

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qv::validation {

// The names after each occurrence of `prefix` (runs of [a-z0-9_]), distinct, in order of first
// occurrence. Nothing before the prefix is looked at; string literals and comments count.
std::vector<std::string> collect_prefixed_refs(std::string_view text, std::string_view prefix);
// The same names visited in the same order, as views into `text`, without copying them.
template <class F>
void each_prefixed_ref(std::string_view text, std::string_view prefix, F&& visit);

std::vector<std::string> collect_data_refs(std::string_view text);
std::vector<std::string> collect_data_meta_refs(std::string_view text);
std::vector<std::string> collect_storage_refs(std::string_view text);
std::vector<std::string> collect_storage_meta_refs(std::string_view text);

// The state keys read, distinct and sorted by bytes; none when the expression reads the state as
// a whole ("$state" alone, "$state[...]", "$state.1x"). Comments and string literals are skipped.
std::optional<std::vector<std::string>> collect_state_refs(std::string_view text);

// True when "$apps" is read outside comments and string literals ("$appsList" is another name).
bool expr_refers_to_apps(std::string_view text);

// True when "$data" or "$data_meta" is read as a whole (not followed by a name or ".").
bool refers_to_whole_data(std::string_view text);

template <class F>
void each_prefixed_ref(std::string_view t, std::string_view x, F&& visit) {
  if (x.empty() || t.size() < x.size()) return;
  // An expression names a few things; the first ones seen are kept inline and compared one by one,
  // more go to a hash set.
  constexpr std::size_t kInline = 8;
  std::string_view first[kInline];
  std::size_t count = 0;
  std::unordered_set<std::string_view> more;
  auto first_time = [&](std::string_view name) {
    for (std::size_t k = 0; k < count && k < kInline; ++k)
      if (first[k] == name) return false;
    if (count < kInline) {
      first[count++] = name;
      return true;
    }
    if (more.empty()) more.insert(first, first + kInline);
    if (!more.insert(name).second) return false;
    ++count;
    return true;
  };
  auto name_byte = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; };
  std::size_t i = 0;
  while (i + x.size() <= t.size()) {
    std::size_t at = t.find(x, i);
    if (at == std::string_view::npos) break;
    const std::size_t s = at + x.size();
    std::size_t e = s;
    while (e < t.size() && name_byte(t[e])) ++e;
    if (e > s && first_time(t.substr(s, e - s))) visit(t.substr(s, e - s));
    i = e;
  }
}

}  // namespace qv::validation
