/*
 * Walks the bytes one sequence at a time and stops at the first ill-formed one, reporting its
 * start index.
 */
#include "data/text_encoding.h"

namespace qv::data {

std::optional<std::string> utf8_fault(std::string_view s) {
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need = 0;
    // Only the first continuation byte gets narrower bounds: E0 and F0 raise lo against overlong
    // forms, ED lowers hi against surrogates, F4 against values past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    }
    size_t got = 0;
    while (got < need) {
      if (i + 1 + got >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      const auto b = static_cast<unsigned char>(s[i + 1 + got]);
      if (b < (got == 0 ? lo : 0x80) || b > (got == 0 ? hi : 0xBF)) {
        // The lead byte counts too: E2 82 41 fails with got at 1, so 2 bytes are reported.
        return "invalid utf-8 sequence of " + std::to_string(got + 1) + " bytes from index " + std::to_string(i);
      }
      ++got;
    }
    i += need + 1;
  }
  return std::nullopt;
}

}  // namespace qv::data
