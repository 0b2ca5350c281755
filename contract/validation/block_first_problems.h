#pragma once
// The block checks of loading that stop at the first problem, each walking "/ui" then "/settings/ui",
// parents before children: the block set 50 fields, stack fill lists, split column_below and repeat gap,
// repeat grid item widths with fixed columns, and timelines.

#include <optional>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::validation {

// List `current` and stack `scroll_reset` (only called when requires.blocks is at most 49).
Result<void, CoreError> check_blocks50_fields(const def::AppDefinition& definition);
// Stack fill lists: edition 37, not empty, numbers within the children, no repeats.
Result<void, CoreError> check_stack_fill_lists(const def::AppDefinition& definition);
// split.column_below and repeat.gap; then the last repeat whose grid has fixed columns and an item
// width; then the timelines.
Result<void, CoreError> check_late_block_problems(const def::AppDefinition& definition);

// One timeline block at `path` under the block set `blocks`.
Result<void, CoreError> check_timeline(const def::TimelineBlock& timeline, const std::string& path,
                                       std::uint32_t blocks);

// A JSON string holding a real date YYYY-MM-DD (year 0001 or later): the date rule of input bounds.
bool is_calendar_date(const json::Value& value);

}  // namespace qv::validation
