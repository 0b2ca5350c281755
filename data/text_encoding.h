#pragma once
// Small text checks of the asset checks: UTF-8 validity with a description of the first fault, and
// Unicode white space.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::data {

// Nothing for valid UTF-8; otherwise the description of the first invalid sequence, which names its byte
// index: "invalid utf-8 sequence of 1 bytes from index 5", "incomplete utf-8 byte sequence from index 9".
std::optional<std::string> utf8_fault(std::string_view bytes);

// Unicode White_Space.
bool is_unicode_white_space(char32_t cp);
// `text` (valid UTF-8) without leading and trailing Unicode white space.
std::string_view trim_unicode_white_space(std::string_view text);
// `text` (valid UTF-8) without leading Unicode white space.
std::string_view trim_unicode_white_space_start(std::string_view text);

}  // namespace qv::data
