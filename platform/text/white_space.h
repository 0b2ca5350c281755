#pragma once
// Unicode white space.

#include <string_view>

namespace qv::text {

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// True when `s` holds any Unicode white-space character. Bytes that are not valid UTF-8 count as none.
bool contains_unicode_white_space(std::string_view s);

// `s` without Unicode white space at either end, at its start only, or at its end only. Trimming stops at
// bytes that are not valid UTF-8.
std::string_view trim_unicode_white_space(std::string_view s);
std::string_view trim_unicode_white_space_start(std::string_view s);
std::string_view trim_unicode_white_space_end(std::string_view s);

// True when `s` is empty or holds only Unicode white space (a byte that is not valid UTF-8 is not).
bool is_unicode_blank(std::string_view s);

}  // namespace qv::text
