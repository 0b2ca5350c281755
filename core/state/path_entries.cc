/*
 * Splits each text at semicolons and gathers the entries in input order; one set of lower-cased
 * forms serves all the texts, so an entry repeated in a later text is dropped too.
 */
#include "core/state/path_entries.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>

#include <unicode/unistr.h>

namespace qv::core {

namespace {

std::string lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

}  // namespace

std::vector<std::string> distinct_path_entries(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& t : texts) {
    for (std::size_t from = 0; from <= t.size();) {
      std::size_t end = t.find(';', from);
      if (end == std::string::npos) end = t.size();
      std::string_view entry = std::string_view(t).substr(from, end - from);
      // The set holds the lower-case form while the result keeps the first spelling:
      // "C:\Bin;;c:\bin" gives just "C:\Bin".
      if (!entry.empty() && seen.insert(lower(entry)).second) out.emplace_back(entry);
      from = end + 1;
    }
  }
  return out;
}

}  // namespace qv::core
