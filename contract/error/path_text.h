#pragma once
// Path texts and the text helpers the area choosers share: UTF-8 walking, Unicode white space, path
// texts, length prefixes.
// (Trimming and first lines: text_checks.h.)

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv {

// The text rules live in platform/text; these names stay for the choosers that use them.
using text::contains_unicode_white_space;
using text::count_chars;
using text::cut_chars;
using text::is_unicode_white_space;
using text::is_valid_utf8;

// A path written as text: its bytes, with every part that is not valid UTF-8 shown as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The last component of a path (trailing separators ignored), or an empty path when it has none ("/", "",
// a path ending in "..").
std::filesystem::path last_component(const std::filesystem::path& path);

// The folder of a file: its parent, or the path itself when it has none.
std::filesystem::path folder_of(const std::filesystem::path& file);

}  // namespace qv
