/*
 * Holds one definition of valid UTF-8 in two shapes: decode_utf8 builds a value and then judges
 * it, while utf8_fault and invalid_prefix_length check byte ranges to find where a sequence
 * breaks. Counting, cutting, checking and repairing are loops over decode_utf8 that advance by the
 * length it returns. The lead-byte ranges appear in all three places and must agree, or text
 * refused by one would pass another.
 */
#include "platform/text/utf8.h"

namespace qv::text {

// Takes the value bits of the lead byte, then six more from each continuation byte: E2 82 AC gives
// 0x2, 0x82 and 0x20AC. `i` must be less than s.size(); on a result of 0 `out` keeps its old
// value.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n;
  char32_t c;
  char32_t min;
  if (b0 < 0x80) {
    out = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    // C0 and C1 are not lead bytes, since they could only spell values below 0x80.
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // F4 can still reach 0x13FFFF, hence the upper limit checked at the end.
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // `min` refuses overlong forms: E0 80 80 comes to 0, which is below 0x800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return n;
}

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
    // The bounds for the first continuation byte. The lead bytes that narrow them do so against
    // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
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
      // Reached only while all bytes so far fit, so the text might be completed by more input.
      if (i + 1 + got >= n) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      const auto b = static_cast<unsigned char>(s[i + 1 + got]);
      if (b < (got == 0 ? lo : 0x80) || b > (got == 0 ? hi : 0xBF)) {
        // Counts the lead byte and the continuation bytes that fitted, not the one that broke the
        // sequence.
        return "invalid utf-8 sequence of " + std::to_string(got + 1) + " bytes from index " + std::to_string(i);
      }
      ++got;
    }
    i += need + 1;
  }
  return std::nullopt;
}

namespace {

// The length of the maximal prefix at `i` that starts a valid sequence but does not complete it (at least 1).
std::size_t invalid_prefix_length(std::string_view s, std::size_t i) {
  // Called where decode_utf8 has returned 0, so the loop below stops before a complete character.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  while (k < n && i + k < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) break;
    // Only the second byte has narrowed bounds.
    lo = 0x80, hi = 0xBF;
    ++k;
  }
  return k;
}

}  // namespace

std::size_t count_chars(std::string_view s) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = decode_utf8(s, i, c);
    // A step of at least one byte keeps the loop moving over broken text.
    i += n == 0 ? 1 : n;
    ++count;
  }
  return count;
}

std::string_view cut_chars(std::string_view s, std::size_t max_chars) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // Tested before the next character is decoded, so the cut falls between characters and a limit
    // of 0 gives an empty view.
    if (count == max_chars) return s.substr(0, i);
    char32_t c;
    const std::size_t n = decode_utf8(s, i, c);
    i += n == 0 ? 1 : n;
    ++count;
  }
  return s;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = decode_utf8(s, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const std::size_t n = decode_utf8(s, i, c);
    if (n != 0) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    // One replacement character for each maximal start of a sequence that cannot be completed.
    out += "\xEF\xBF\xBD";
    // Decoding starts again at the byte that broke the sequence: E2 82 62 gives one replacement
    // and then "b".
    i += invalid_prefix_length(s, i);
  }
  return out;
}

// Spreads the bits in groups of six behind a lead byte that tells the length: 0x20AC becomes E2 82
// AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace qv::text
