#pragma once
// The "worker" step of an app action: the window's app asks the local server to run one action of its
// worker, for the workspace of the window's desktop, through the current link.

#include <optional>
#include <string_view>

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::runtime {

Result<void, CoreError> invoke_window_worker(core::Core& core, std::string_view window_id, std::string_view action,
                                             const std::optional<json::Value>& args);

}  // namespace qv::runtime
