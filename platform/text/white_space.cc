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
      ++i;
      continue;
    }
    if (is_unicode_white_space(c)) return true;
    i += n;
  }
  return false;
}

}  // namespace qv::text
