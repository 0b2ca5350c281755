#pragma once
// Checks of buttons and button grids against the block-set edition a definition requires, and the
// reading of a button grid's buttons (used by the checks and when a grid is pressed).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/definition/items.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::validation {

// The first problem of the button forms ("row" variants), then of bound variants and icons newer
// than requires.blocks; both passes walk "/ui", then "/settings/ui".
Result<void, CoreError> check_button_blocks(const def::AppDefinition& definition);

// The buttons of a grid of `columns` columns, or the problem text (without a place).
Result<std::vector<def::KeypadButton>, std::string> button_grid_buttons(const json::Value& buttons,
                                                                        std::uint64_t columns);

}  // namespace qv::validation
