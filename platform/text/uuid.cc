/*
 * Forces the version and variant bits in a copy of sixteen bytes and writes them as hex; uuid_v4
 * supplies random ones.
 */
#include "platform/text/uuid.h"

#include <cstring>

#include "platform/text/hex.h"
#include "platform/text/random.h"

namespace qv::text {

std::string uuid_v4_from(const unsigned char (&bytes)[16]) {
  unsigned char b[16];
  std::memcpy(b, bytes, sizeof b);
  // The low half of byte 6 survives, and the low six bits of byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const std::string_view raw(reinterpret_cast<const char*>(b), sizeof b);
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // A hyphen before these bytes gives 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    append_hex(s, raw.substr(static_cast<std::size_t>(i), 1));
  }
  return s;
}

std::string uuid_v4() {
  unsigned char b[16];
  random_bytes(b);
  return uuid_v4_from(b);
}

}  // namespace qv::text
