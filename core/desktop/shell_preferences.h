#pragma once
// "shell.preferences.set_default" and "shell.preferences.answer": forwarded to the linked server's
// device API, the returned account preferences stored by their revision and given back.

#include "contract/core_request/operations_gen.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::core {

class Core;

Result<core_request::CoreResponse, CoreError> handle_shell_preferences_request(Core& core,
                                                                               core_request::CoreRequest request);

}  // namespace qv::core
