#pragma once
// UTF-8 text: decoding one character, checking, repairing and counting characters. The one home of
// these rules (strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::text {

// Decodes the character at byte `i` of `s` into `out`; returns its length in bytes, or 0 when the bytes
// there are not valid UTF-8.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& out);

// Whether `s` is valid UTF-8.
bool is_valid_utf8(std::string_view s);

// Nothing for valid UTF-8; otherwise the description of the first invalid sequence, which names its byte
// index: "invalid utf-8 sequence of 1 bytes from index 5", "incomplete utf-8 byte sequence from index 9".
std::optional<std::string> utf8_fault(std::string_view s);

// `s` with every ill-formed part replaced by U+FFFD, one for each maximal prefix of a sequence that
// cannot be completed (the Unicode and WHATWG rule).
std::string to_valid_utf8(std::string_view s);

// The number of characters (code points) of UTF-8 text; each byte that does not decode counts as one.
std::size_t count_chars(std::string_view s);

// The first `max_chars` characters of UTF-8 text (the whole text when it is not longer), without any mark.
std::string_view cut_chars(std::string_view s, std::size_t max_chars);

// Appends the UTF-8 form of a code point (which must be a scalar value).
void append_utf8(std::string& out, char32_t c);

}  // namespace qv::text
