#pragma once
// Checks of single UI blocks whose order or values decide among several entries: the row variant of
// buttons, stack fill lists, values shown in option messages, dates and times of inputs and timelines.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "contract/error/catalogue_gen.h"
#include "platform/json/value.h"
#include "platform/base/result.h"

namespace qv {

// A value shown in APP_INPUT_OPTIONS_ARRAY_INVALID, _ITEM_INVALID and _KEY_NOT_STRING: its compact JSON text
// cut after the 120th character (characters, not bytes), without a mark of the cut.
inline constexpr std::size_t kAppShownValueChars = 120;
std::string_view app_shown_value(std::string_view compact_json);

// A button with the literal variant "row": APP_BUTTON_ROW_VERSION_LOW under block set 41 or lower, else
// APP_BUTTON_ROW_ICON_ONLY when icon_only is set, else APP_BUTTON_ROW_PREVIEW when preview is set.
Result<void, CoreError> app_button_row_error(std::string_view path, std::uint32_t blocks, bool icon_only,
                                             bool preview);

// A stack with fill: APP_STACK_FILL_VERSION_LOW under block set 36 or lower; else the first number that is
// not below the number of children (APP_STACK_FILL_INDEX_OUT_OF_RANGE); else the first number that repeats
// an earlier one (APP_STACK_FILL_DUPLICATE).
Result<void, CoreError> app_stack_fill_error(std::string_view path, std::uint32_t blocks,
                                             std::span<const std::uint64_t> fill, std::uint64_t children);

// Input options given as a literal: a list whose items are texts, or objects with a text "value" and a text
// "label" (checked in that order) and, when present, a text "description". The first fault is raised:
// APP_INPUT_OPTIONS_ARRAY_INVALID, _ITEM_INVALID, _KEY_MISSING or _KEY_NOT_STRING; positions count from 1.
Result<void, CoreError> app_input_options_error(std::string_view path, const json::Value& options);

// Literal bounds of date and time inputs: a text holding a calendar date (APP_INPUT_DATE_BOUND_INVALID)
// or a clock time (APP_INPUT_TIME_BOUND_INVALID); `bound` is "min" or "max".
Result<void, CoreError> app_input_date_bound_error(std::string_view path, std::string_view bound,
                                                   const json::Value& value);
Result<void, CoreError> app_input_time_bound_error(std::string_view path, std::string_view bound,
                                                   const json::Value& value);

// A real calendar date written as YYYY-MM-DD.
bool is_calendar_date(std::string_view text);
// A time written as HH:mm from 00:00 to 23:59.
bool is_clock_time(std::string_view text);

}  // namespace qv
