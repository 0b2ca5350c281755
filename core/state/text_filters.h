#pragma once
// Small text helpers of the core: file-name character filters, the cut of reported texts, storage key
// templates, and the tests of path segments and of a header's token list.

#include <string>
#include <string_view>
#include <vector>

namespace qv::core {

// Appends `text` with the nine reserved file-name characters (< > : " / \ | ? *), every character
// below U+0020 and every character from U+007F to U+009F replaced by "_".
void replace_file_name_chars(std::string_view text, std::string& out);
// Appends `text` with only the nine reserved file-name characters replaced by "_".
void replace_reserved_name_chars(std::string_view text, std::string& out);

// Each text cut to its first 299 characters, with "…" appended when anything was cut.
std::vector<std::string> truncate_each_text(const std::vector<std::string>& texts);

// A segment between separators is exactly "." or "..".
bool has_dot_segment(std::string_view text, char separator);

// The value, split at "," with each item trimmed, holds a non-empty item other than "range" (in any
// ASCII case).
bool lists_token_besides_range(std::string_view header_value);

// The paths of the list that lie inside no other listed path (the empty path holds every path; equal
// paths both stay), in list order. Linear in the total length of the paths.
std::vector<std::string> top_level_paths(const std::vector<std::string>& paths);

}  // namespace qv::core
