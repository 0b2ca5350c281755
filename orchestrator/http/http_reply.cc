#include "orchestrator/http/http_reply.h"

#include <string>

#include "orchestrator/db/utilities.h"

namespace qv::orch {

http::Response error_response(int status, const CoreError& error) {
  log_core_error(error, std::to_string(status));
  return http::Response::json(status, core_error_to_json(error));
}

}  // namespace qv::orch
