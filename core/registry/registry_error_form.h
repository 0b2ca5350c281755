#pragma once
// The one-line diagnostic form of a registry client failure, written into log lines and into the
// details of the errors that callers build from a failure they do not map by its stage:
//   Unauthorized | NotFound | Validation(CoreError { … })
//   Failure { stage: Status, detail: "HTTP 500; host=h", http: None }
//   Failure { stage: Status, detail: "…", http: Some(HttpFailure { status: 413, request_bytes: 0, host: "h" }) }

#include <string>
#include <string_view>

#include "contract/error/call_failure.h"
#include "core/registry/registry_client.h"

namespace qv::core {

// "Send", "Status" or "Read".
std::string_view registry_stage_name(FailureKind kind);

std::string registry_error_form(const RegistryError& error);

// The failure in the form the error choosers of contract/error take: refused credentials, a route not
// found, the server's own error record, or a failure at the send, status or read stage with its text.
RegistryCallFailure registry_call_failure(const RegistryError& failure);
// The same with every occurrence of the device token replaced by "[가림]" (for log lines).
std::string registry_error_form(const RegistryError& error, std::string_view token);

}  // namespace qv::core
