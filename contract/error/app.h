#pragma once
// Choosers of the app errors.

#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "contract/error/source_error.h"

namespace qv {

// Reading a built-in app's definition file "{app_id}.json" failed: "not found" for an I/O error of the
// not-found kind, "failed" for every other; both keep the I/O error's text as their detail.
CoreError app_builtin_spec_file_error(std::string_view app_id, const IoError& error);

// The one error of a failed definition check, with every collected problem as a detail line: the webhook
// token-secret entry when that problem is among them, else the when-condition entry when that one is,
// else the general entry.
CoreError definition_check_error(std::vector<std::string> problems, bool has_webhook_token_secret_problem,
                                 bool has_when_condition_problem);

}  // namespace qv
