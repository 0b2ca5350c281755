#pragma once
// The one HTTP answer of a failure: the error's JSON record (core_error_to_json) under the status the
// caller chose, as application/json. Transports add their own headers or logging on top of it.

#include "contract/error/core_error.h"
#include "contract/error/http_failure.h"
#include "platform/http/message.h"

namespace qv {

http::Response error_reply(int status, const CoreError& error);
inline http::Response error_reply(const HttpFailure& failure) { return error_reply(failure.status, failure.error); }

}  // namespace qv
