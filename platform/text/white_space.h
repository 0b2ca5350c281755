#pragma once
// Unicode white space.

#include <string_view>

namespace qv::text {

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// True when `s` holds any Unicode white-space character. Bytes that are not valid UTF-8 count as none.
bool contains_unicode_white_space(std::string_view s);

}  // namespace qv::text
