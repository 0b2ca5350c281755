/*
 * Tests and trims short texts without copying them. The view that first_line returns points into
 * the caller's text, which must outlive it. Names and visible text are judged byte by byte, while
 * blankness and trimming go by Unicode white space.
 */
#include "contract/error/text_checks.h"

#include <cstdint>
#include <utility>

#include "platform/text/white_space.h"

namespace qv {
std::string_view first_line(std::string_view s) {
  const std::size_t lf = s.find('\n');
  if (lf != std::string_view::npos) {
    // "a\r\nb" is cut to "a\r" here, and the next line drops the "\r".
    s = s.substr(0, lf);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  }
  return text::trim_unicode_white_space(s);
}

bool is_lower_dash_name(std::string_view text, std::size_t max) {
  if (text.empty() || text.size() > max) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool is_visible_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c != 0x09 && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

bool is_blank(std::string_view s) {
  if (s.empty()) return true;
  auto t = text::trim_unicode_white_space(s);
  return t.empty();
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  // Unequal lengths must count from the start: the loop pads the shorter text with zeros, so "a"
  // and "a" plus a zero byte would otherwise compare equal.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace qv
