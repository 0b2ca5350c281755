#pragma once
// Text helpers of the area choosers: UTF-8 walking, Unicode white space, path texts, length prefixes.
// (Trimming and first lines: text_checks.h.)

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// True when `s` holds any Unicode white-space character. Bytes that are not valid UTF-8 count as none.
bool contains_unicode_white_space(std::string_view s);

// The number of characters (code points) of UTF-8 text; each byte that does not decode counts as one.
std::size_t count_chars(std::string_view s);

// The first `max_chars` characters of UTF-8 text (the whole text when it is not longer), without any mark.
std::string_view cut_chars(std::string_view s, std::size_t max_chars);

// Whether `s` is valid UTF-8.
bool is_valid_utf8(std::string_view s);

// `s` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

// A path written as text: its bytes, with every part that is not valid UTF-8 shown as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The last component of a path (trailing separators ignored), or an empty path when it has none ("/", "",
// a path ending in "..").
std::filesystem::path last_component(const std::filesystem::path& path);

// The folder of a file: its parent, or the path itself when it has none.
std::filesystem::path folder_of(const std::filesystem::path& file);

// Reads a 32-bit unsigned big-endian number from the first four bytes of `s` (which must hold them).
std::uint32_t read_u32_be(std::string_view s);

}  // namespace qv
