/*
 * Logs an error together with its status, then builds the HTTP reply from the same pair.
 */
#include "orchestrator/http/http_reply.h"

#include <string>

#include "contract/error/error_reply.h"
#include "orchestrator/db/utilities.h"

namespace qv::orch {

http::Response error_response(int status, const CoreError& error) {
  log_core_error(error, std::to_string(status));
  return error_reply(status, error);
}

}  // namespace qv::orch
