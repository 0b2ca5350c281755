#pragma once
// The request entry and the dispatcher: every request of the front end's `core` command ends here.

#include "core/state/core.h"

namespace qv::core {

// Finds the window (and its app) that sent the request, dispatches it, and records the timing.
// May run on several threads at once.
Result<CoreResponse, CoreError> run_core_request(Core& core, CoreRequest request);

// One branch per operation: the state commands share one locked commit path; the rest go to the
// handler of their family, or answer "unavailable" while that family has none.
Result<CoreResponse, CoreError> dispatch_core_request(Core& core, CoreRequest request);

// The JSON Pointer that `client.command` runs: "/client/commands/" and the escaped name.
std::string client_command_pointer(std::string_view name);

// Reads and sets the colour theme ("theme.json" beside the state files when a folder is given).
core_request::ShellTheme current_theme(Core& core);

}  // namespace qv::core
