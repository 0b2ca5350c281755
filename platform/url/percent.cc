#include "platform/url/percent.h"

#include "platform/text/utf8.h"

#include <cstdint>

namespace qv::url {

void percent_encode(std::string& out, std::string_view text, const PercentSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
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

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string to_valid_utf8(std::string_view text) { return qv::text::to_valid_utf8(text); }

}  // namespace qv::url
