#pragma once
// Small text tests shared by the choosers.

#include <cstddef>
#include <string_view>

namespace qv {

// 1 to `max` bytes of a-z, 0-9 and "-": app and permission ids, connection names, asset ids.
bool is_lower_dash_name(std::string_view text, std::size_t max = 64);

// Every byte is 0x20-0x7E or a tab (0x09). The empty text qualifies.
bool is_visible_ascii(std::string_view s);

// The text is empty or holds only Unicode white space (UTF-8). Text that is not valid UTF-8 is not blank.
bool is_blank(std::string_view s);

// Everything before the first line feed (without a carriage return right before it), trimmed of white
// space at both ends; the whole text, trimmed, when it has no line feed.
std::string_view first_line(std::string_view s);

// Compares two texts without stopping at the first difference.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace qv
