#include "contract/error/app_block.h"

#include <algorithm>
#include <unordered_set>

#include "contract/error/path_text.h"
#include "platform/json/writer.h"

namespace qv {
namespace {

bool digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

std::string_view app_shown_value(std::string_view compact_json) {
  return cut_chars(compact_json, kAppShownValueChars);
}

Result<void, CoreError> app_button_row_error(std::string_view path, std::uint32_t blocks, bool icon_only,
                                             bool preview) {
  if (blocks <= 41) return Err(err_app_button_row_version_low(path));
  if (icon_only) return Err(err_app_button_row_icon_only(path));
  if (preview) return Err(err_app_button_row_preview(path));
  return Ok();
}

Result<void, CoreError> app_stack_fill_error(std::string_view path, std::uint32_t blocks,
                                             std::span<const std::uint64_t> fill, std::uint64_t children) {
  if (blocks <= 36) return Err(err_app_stack_fill_version_low(path));
  for (std::uint64_t index : fill) {
    if (index >= children) return Err(err_app_stack_fill_index_out_of_range(path, index, children));
  }
  std::unordered_set<std::uint64_t> seen;
  seen.reserve(fill.size());
  for (std::uint64_t index : fill) {
    if (!seen.insert(index).second) return Err(err_app_stack_fill_duplicate(path, index));
  }
  return Ok();
}

bool is_calendar_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return false;
  const int year = number(y), month = number(m), day = number(d);
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= last;
}

}  // namespace qv
