#pragma once
// Loading an app definition text: every caller turns a definition text into an `AppDefinition` here,
// or gets exactly one error. The raw document is read and scanned (removed features, the shell gate,
// store sources without an id, feature flags), the typed definition is read, the checks that stop at
// the first problem run, then the semantic check and the collected edition gates gather their lines
// into the details of one error.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "contract/validation/supported.h"
#include "platform/base/result.h"

namespace qv::validation {

// The whole upload check against this shell's supported record, in standard mode.
Result<def::AppDefinition, CoreError> load_app_definition(std::string_view text);
// The same for the built-in apps: a chat block needs no conversation provider.
Result<def::AppDefinition, CoreError> load_builtin_app_definition(std::string_view text);
Result<def::AppDefinition, CoreError> parse_app_definition(std::string_view text, bool builtin,
                                                           const Supported& supported);

// Each declared permission id with its module name; for a repeated id the last declaration wins.
std::map<std::string, std::string> permission_modules_by_id(const def::AppDefinition& definition);

}  // namespace qv::validation
