#pragma once
// Small text rules shared by the definition checks (UTF-8 and Unicode white space are in platform/text):
// names of the a-z/0-9/"-" alphabet, word characters, and JSON Pointer tokens.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "contract/error/text_checks.h"

namespace qv::validation {

// The code point at `i` of UTF-8 text (advancing `i`), decoded by the text library. Lenient on purpose:
// the checks scan whatever text they are given, so a byte that does not decode stands for itself (one
// step of one byte) instead of stopping the scan.
std::uint32_t next_code_point(std::string_view text, std::size_t& i);

// 1 to `max` bytes of a-z, 0-9 and "-" (the error helpers' rule, shared with the server's checks).
using qv::is_lower_dash_name;

// 1 to 32 bytes: a-z first, then a-z, 0-9 and "_".
bool is_lower_snake_name(std::string_view text, std::size_t max = 32);

// 1 to 16 bytes of a-z and 0-9.
bool is_extension_name(std::string_view text);

// A letter or digit of any script (Unicode alphabetic or numeric), or "_".
bool is_word_code_point(std::uint32_t cp);

// ASCII A-Z to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// One JSON Pointer reference token: "~" becomes "~0", then "/" becomes "~1".
std::string pointer_token(std::string_view text);

}  // namespace qv::validation
