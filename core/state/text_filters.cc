/*
 * Works on UTF-8 text and lists of paths without keeping state between calls. Both name filters
 * run through one decoding loop, differ only in the predicate they hand it, and append to the
 * caller's string without clearing it. The segment and token tests walk their text from separator
 * to separator and stop at the first hit.
 */
#include "core/state/text_filters.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/text/utf8.h"

namespace qv::core {

namespace {

bool reserved(char32_t c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': return true;
    default: return false;
  }
}

// Decides per decoded character, not per byte, so a replaced character of several bytes becomes a
// single "_". The step is at least one byte, or the loop would stand still where decoding fails.
template <class Replace>
void filter(std::string_view text, std::string& out, Replace replace) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t n = text::decode_utf8(text, i, c);
    if (n == 0) n = 1;  // a byte that is not UTF-8 is kept as it is
    if (replace(c)) out += '_';
    else out.append(text.substr(i, n));
    i += n;
  }
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

void replace_file_name_chars(std::string_view text, std::string& out) {
  // The ranges apply to code points: "À" is stored as C3 80, but its value U+00C0 lies outside
  // them, so it is kept.
  filter(text, out, [](char32_t c) { return reserved(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

void replace_reserved_name_chars(std::string_view text, std::string& out) { filter(text, out, reserved); }

std::vector<std::string> truncate_each_text(const std::vector<std::string>& texts) {
  constexpr std::size_t kKeep = 299;
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    std::string_view kept = text::cut_chars(t, kKeep);
    // Equal byte sizes mean nothing was cut. A text of 299 characters passes unchanged; one of 300
    // becomes 299 plus the ellipsis.
    if (kept.size() == t.size()) {
      out.push_back(t);
    } else {
      out.push_back(std::string(kept) + "\xE2\x80\xA6");
    }
  }
  return out;
}

// Compares whole segments, so "a/../b" matches while "a..b" and "..." do not. A trailing separator
// leaves an empty last segment, which does not match.
bool has_dot_segment(std::string_view s, char separator) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = s.find(separator, start);
    std::string_view segment = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment == "." || segment == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// "Range, ,RANGE" gives false, as empty items are skipped; "range, x" gives true at its second
// item.
bool lists_token_besides_range(std::string_view value) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = value.find(',', start);
    std::string_view item = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!item.empty() && is_white(item.front())) item.remove_prefix(1);
    while (!item.empty() && is_white(item.back())) item.remove_suffix(1);
    if (!item.empty()) {
      static constexpr std::string_view kRange = "range";
      // The length is compared first, which keeps the index into kRange within bounds.
      bool is_range = item.size() == kRange.size();
      for (std::size_t i = 0; is_range && i < item.size(); ++i) {
        char c = item[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        is_range = c == kRange[i];
      }
      if (!is_range) return true;
    }
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}


std::vector<std::string> top_level_paths(const std::vector<std::string>& paths) {
  // How many times each path is listed: a path is inside another when one of its proper "/"-prefixes
  // is listed (or the empty path is, and it is not itself empty).
  std::unordered_map<std::string_view, std::size_t> listed;
  // The keys are views into the strings of `paths`, which must stay unchanged while the map is in
  // use.
  for (const auto& p : paths) ++listed[p];
  const bool root_listed = listed.count(std::string_view()) > 0;
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (p.empty()) {
      out.push_back(p);
      continue;
    }
    bool inside = root_listed;
    // For "a/b/c" this looks up "a" and "a/b". The full path is not looked up, so duplicates do
    // not remove each other, and "ab" is not inside "a".
    for (std::size_t slash = p.find('/'); !inside && slash != std::string::npos; slash = p.find('/', slash + 1))
      inside = listed.count(std::string_view(p).substr(0, slash)) > 0;
    if (!inside) out.push_back(p);
  }
  return out;
}

}  // namespace qv::core
