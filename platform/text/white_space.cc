/*
 * Tests and trims white space one decoded character at a time. The trim at the start walks
 * forward, the trim at the end has to find each lead byte by looking back, and the two-sided trim
 * and the blank test are built from these. The trimmed views point into the caller's text.
 */
#include "platform/text/white_space.h"

#include "platform/text/utf8.h"

namespace qv::text {

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool contains_unicode_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = decode_utf8(s, i, c);
    if (n == 0) {
      // Steps one byte on, so white space after a broken part is still found.
      ++i;
      continue;
    }
    if (is_unicode_white_space(c)) return true;
    i += n;
  }
  return false;
}

std::string_view trim_unicode_white_space_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = decode_utf8(s, i, c);
    if (n == 0 || !is_unicode_white_space(c)) break;
    i += n;
  }
  // For text of white space only, `i` is the size and the view is empty.
  return s.substr(i);
}

std::string_view trim_unicode_white_space(std::string_view s) {
  return trim_unicode_white_space_end(trim_unicode_white_space_start(s));
}

bool is_unicode_blank(std::string_view s) { return trim_unicode_white_space_start(s).empty(); }

std::string_view trim_unicode_white_space_end(std::string_view s) {
  while (!s.empty()) {
    // The last character starts at most three continuation bytes before the end.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    const std::size_t n = decode_utf8(s, start, c);
    // The character must end exactly at the end of the text: for a space followed by a stray 80,
    // the search lands on the space, and removing one byte would take the 80 instead.
    if (n == 0 || start + n != s.size() || !is_unicode_white_space(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace qv::text
