/*
 * Validates one block's settings and reports only the first broken rule. Both checks test the
 * block set version first, so an app on an older set learns of that before any detail of its
 * values.
 */
#include "contract/error/app_block.h"

#include <unordered_set>

namespace qv {

Result<void, CoreError> app_button_row_error(std::string_view path, std::uint32_t blocks, bool icon_only,
                                             bool preview) {
  if (blocks < catalogue_fixed::app_button_row_version_low_blocks) return Err(err_app_button_row_version_low(path));
  if (icon_only) return Err(err_app_button_row_icon_only(path));
  if (preview) return Err(err_app_button_row_preview(path));
  return Ok();
}

Result<void, CoreError> app_stack_fill_error(std::string_view path, std::uint32_t blocks,
                                             std::span<const std::uint64_t> fill, std::uint64_t children) {
  if (blocks < catalogue_fixed::app_stack_fill_version_low_blocks) return Err(err_app_stack_fill_version_low(path));
  // A full range pass runs before the duplicate pass, so with 3 children the list {1, 1, 5}
  // reports 5 as out of range, not the repeated 1.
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

}  // namespace qv
