#pragma once
// The one way the local server's layers and route bodies answer a failure: the error as JSON under the
// status the caller chose, logged on standard error with that status.

#include "contract/error/core_error.h"
#include "contract/error/http_failure.h"
#include "platform/http/message.h"

namespace qv::orch {

http::Response error_response(int status, const CoreError& error);
inline http::Response error_response(const HttpFailure& failure) { return error_response(failure.status, failure.error); }

}  // namespace qv::orch
