#pragma once
// Value checks used by the input block rules: written forms of date and time bounds, literal
// choice lists of inputs and selects, and the excerpt of a JSON value shown in messages.

#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::def {

// "YYYY-MM-DD" naming a real Gregorian date, year 0001 to 9999. The one date rule of definitions: date
// input bounds, and the calendar dates of timelines (validation::is_calendar_date).
bool is_valid_date_text(std::string_view text);
// "HH:mm", 00:00 to 23:59.
bool is_valid_time_text(std::string_view text);

// The compact JSON text of `value`, cut after its first 120 Unicode scalar values.
std::string json_value_excerpt(const json::Value& value);

// The first fault of a literal `options` list of the input block at `path`, if any.
Result<void, CoreError> check_input_options_value(std::string_view path, const json::Value& options);

// True when a choice (or a group of choices, at any depth) carries a "description" key.
bool options_have_description(const json::Value& value);

}  // namespace qv::def
