// Internal: UTF-8 text as the string functions see it (code points, character indexes). Decoding is
// lenient here (a byte that starts no sequence is its own character) on the string functions' hot path;
// the strict rules live in platform/text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::jsonata::detail {

// Decodes one code point at s[i]; advances i. Bad bytes decode as themselves.
inline uint32_t decode_at(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { ++i; return c; }
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (len == 1 || i + len > s.size()) { ++i; return c; }
  uint32_t cp = c & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

size_t utf8_length(std::string_view s);
std::vector<uint32_t> to_codepoints(std::string_view s);
std::string from_codepoints(const uint32_t* cps, size_t n);
void append_utf8(std::string& out, uint32_t cp);
// The character index of a byte offset.
size_t cp_index_of_byte(std::string_view s, size_t byte_off);
// The byte offset of a character index (a negative or too large index gives the start or the end).
size_t byte_of_cp_index(std::string_view s, double index);

}  // namespace qv::jsonata::detail
