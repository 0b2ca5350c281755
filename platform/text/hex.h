#pragma once
// Hexadecimal: bytes written as lower-case hex digits, and the value of one digit.

#include <string>
#include <string_view>

namespace qv::text {

// Appends each byte of `bytes` as two lower-case hex digits.
void append_hex(std::string& out, std::string_view bytes);
std::string to_hex(std::string_view bytes);

// The value of a hex digit (either case), or -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace qv::text
