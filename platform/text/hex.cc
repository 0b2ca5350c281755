/*
 * Writes each byte as two digits, high half first; to_hex is append_hex on an empty string.
 */
#include "platform/text/hex.h"

namespace qv::text {

void append_hex(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + 2 * bytes.size());
  for (char ch : bytes) {
    // Where char is signed, 0xff would otherwise give a negative index.
    const auto b = static_cast<unsigned char>(ch);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

std::string to_hex(std::string_view bytes) {
  std::string out;
  append_hex(out, bytes);
  return out;
}

}  // namespace qv::text
