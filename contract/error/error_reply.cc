/*
 * Puts a failure's JSON record into an HTTP answer.
 */
#include "contract/error/error_reply.h"

namespace qv {

http::Response error_reply(int status, const CoreError& error) {
  return http::Response::json(status, core_error_to_json(error));
}

}  // namespace qv
