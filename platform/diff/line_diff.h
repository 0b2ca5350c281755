#pragma once
// Line diffs: Myers' algorithm (linear space) over lines that keep their line ends, and the unified
// format of GNU diff (hunk headers "@@ -a,b +c,d @@", no file header lines, "\ No newline at end of file"
// after a last line without a line end). Changes are slid as GNU diff slides them, so the hunks read as
// `diff -U<context>` prints them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::diff {

// The lines of `text`, each with its "\n" (the last one without, when the text does not end in one).
std::vector<std::string_view> split_lines(std::string_view text);

// Which lines of each side are changed: marks[0][i] for old line i, marks[1][j] for new line j.
struct LineChanges {
  std::vector<bool> old_changed;
  std::vector<bool> new_changed;
};
LineChanges diff_lines(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines);

// The unified diff of two texts with `context` lines of context; "" when they are equal.
std::string unified_diff(std::string_view old_text, std::string_view new_text, size_t context = 1);

}  // namespace qv::diff
