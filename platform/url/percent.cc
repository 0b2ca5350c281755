/*
 * Converts between raw bytes and %XX text one byte at a time, with no regard for character
 * boundaries, so U+00E9 (C3 A9) is written as %C3%A9.
 */
#include "platform/url/percent.h"

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

#include <cstdint>

namespace qv::url {

void percent_encode(std::string& out, std::string_view text, const PercentSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // A kept space wins over space_as_plus, which matters only for sets that leave the space out.
    if (set.kept.contains(c)) {
      out.push_back(ch);
    } else if (c == ' ' && set.space_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

std::string percent_encoded(std::string_view text, const PercentSet& set) {
  std::string out;
  out.reserve(text.size());
  percent_encode(out, text, set);
  return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied unchanged. Decoded output
    // is not scanned again: "%2541" gives "%41", not "A".
    const int hi = i + 2 < text.size() ? text::hex_digit_value(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? text::hex_digit_value(text[i + 2]) : -1;
    if (text[i] == '%' && hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (text[i] == '+' && plus_as_space) {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string to_valid_utf8(std::string_view text) { return qv::text::to_valid_utf8(text); }

}  // namespace qv::url
