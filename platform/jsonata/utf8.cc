// UTF-8 text as the string functions see it.
#include "platform/jsonata/utf8.h"

#include "platform/text/utf8.h"

namespace qv::jsonata::detail {

void append_utf8(std::string& out, uint32_t cp) { qv::text::append_utf8(out, static_cast<char32_t>(cp)); }

// Counts the bytes that are not continuation bytes (10xxxxxx), so a well-formed sequence adds one
// whatever its length: "aé" has 3 bytes, one of them a continuation byte, and gives 2.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::vector<uint32_t> to_codepoints(std::string_view s) {
  std::vector<uint32_t> out;
  // The byte count is an upper bound, since decode_at moves i on by at least one byte.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(decode_at(s, i));
  return out;
}

std::string from_codepoints(const uint32_t* cps, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) append_utf8(out, cps[i]);
  return out;
}

size_t cp_index_of_byte(std::string_view s, size_t byte_off) { return utf8_length(s.substr(0, byte_off)); }

size_t byte_of_cp_index(std::string_view s, double index) {
  // The negated test sends NaN to 0 as well.
  if (!(index > 0)) return 0;
  size_t i = 0;
  for (double k = 0; k < index && i < s.size(); ++k) decode_at(s, i);
  return i;
}

}  // namespace qv::jsonata::detail
