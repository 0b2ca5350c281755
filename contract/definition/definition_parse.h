#pragma once
// Reading an app definition text the way an upload reads it: the text is parsed into one JSON
// value, the raw value is searched for removed features and for store sources of an app without an
// id, the value is read into an `AppDefinition`, then the input block rules run over its UI trees.
// The check of `requires` against what this shell supports, and the checks of the definition's
// contents, come after this and are not part of it.

#include <optional>
#include <string>
#include <string_view>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::def {

using DefinitionResult = Result<AppDefinition, CoreError>;

// Reads the definition root from a parsed value: an object in the named form, an array in the
// positional form. On failure gives the reader's message.
Result<AppDefinition, std::string> deserialize_app_definition(const json::Value& value);

// Text -> value (APP_DEFINITION_JSON_INVALID) -> removed features (APP_DEFINITION_REMOVED_*) ->
// store sources (APP_STORE_SOURCE_ID_MISSING) -> typed read (APP_DEFINITION_FORMAT_INVALID) ->
// input block rules (APP_INPUT_*, APP_SELECT_DESCRIPTION_VERSION_LOW,
// APP_BUTTON_DESCRIPTION_VERSION_LOW).
DefinitionResult parse_app_definition(std::string_view text);

// The raw-document steps: a removed feature (APP_DEFINITION_REMOVED_*), and a store source of an
// app's details without its "id" (APP_STORE_SOURCE_ID_MISSING).
Result<void, CoreError> check_removed_features(const json::Value& root);
// The same, given also the text `root` was parsed from: the walk of "ui" for removed blocks is passed
// over when the text cannot hold their type names (text_may_name_removed_blocks).
Result<void, CoreError> check_removed_features(const json::Value& root, std::string_view text);
Result<void, CoreError> check_store_source_ids(const json::Value& root);

// Whether a JSON text can hold the string "chat" or "agent_session" anywhere, as a key or a value.
// Without a \u escape a string stands in the text with its own letters between its quotes, so a text
// that has neither name in quotes and no backslash followed by "u" holds neither.
bool text_may_name_removed_blocks(std::string_view text);

// The errors of the first two steps, given the reader's text.
CoreError app_definition_json_invalid(std::string_view cause);
CoreError app_definition_format_invalid(std::string_view cause);

}  // namespace qv::def
