#pragma once
// Percent-encoding and decoding of URL components.

#include <string>
#include <string_view>

namespace qv::url {

// The sets of bytes that are percent-encoded in each URL component. Bytes from 0x80 up (the UTF-8 of
// every non-ASCII code point) are in every set.
enum class EncodeSet : uint8_t {
  kC0Control,     // C0 controls and 0x7F: opaque paths and opaque hosts
  kFragment,      // + space " < > `
  kQuery,         // C0 + space " # < >
  kSpecialQuery,  // query + '
  kPath,          // query + ? ^ ` { }
  kUserinfo,      // path + / : ; = @ [ \ ] |
  kComponent,     // userinfo + $ % & + ,
};

bool in_encode_set(unsigned char c, EncodeSet set);
// Appends `text` to `out`, writing each byte of `set` as %XX (upper-case hex).
void percent_encode(std::string& out, std::string_view text, EncodeSet set);
// Appends `text` form-urlencoded (application/x-www-form-urlencoded): ALPHA, DIGIT and "*-._" as they
// are, space as "+", every other byte as %XX.
void form_urlencode(std::string& out, std::string_view text);
// Replaces each valid %XX with its byte; other '%' stay as they are.
std::string percent_decode(std::string_view text);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace qv::url
