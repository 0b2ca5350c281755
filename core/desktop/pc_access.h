#pragma once
// Granting an app the whole PC's files (`files.allow_pc`) and opening an outside web address in the
// user's browser (`external.open`).

#include "contract/core_request/operations_gen.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::core {

class Core;

Result<core_request::CoreResponse, CoreError> files_allow_pc(Core& core, const std::string& window_id,
                                                             const std::string& permission);
Result<core_request::CoreResponse, CoreError> external_open(Core& core, const core_request::ExternalOpen& request);

}  // namespace qv::core
