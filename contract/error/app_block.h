#pragma once
// Checks of single UI blocks whose order or values decide among several entries: the row variant of
// buttons and stack fill lists.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "contract/error/catalogue_gen.h"
#include "platform/json/value.h"
#include "platform/base/result.h"

namespace qv {

// A button with the literal variant "row": APP_BUTTON_ROW_VERSION_LOW under block set 41 or lower, else
// APP_BUTTON_ROW_ICON_ONLY when icon_only is set, else APP_BUTTON_ROW_PREVIEW when preview is set.
Result<void, CoreError> app_button_row_error(std::string_view path, std::uint32_t blocks, bool icon_only,
                                             bool preview);

// A stack with fill: APP_STACK_FILL_VERSION_LOW under block set 36 or lower; else the first number that is
// not below the number of children (APP_STACK_FILL_INDEX_OUT_OF_RANGE); else the first number that repeats
// an earlier one (APP_STACK_FILL_DUPLICATE).
Result<void, CoreError> app_stack_fill_error(std::string_view path, std::uint32_t blocks,
                                             std::span<const std::uint64_t> fill, std::uint64_t children);

}  // namespace qv
