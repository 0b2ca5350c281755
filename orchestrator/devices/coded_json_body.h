#pragma once
// Route bodies whose every refusal of the request record is one catalogue error: another content type,
// a body that cannot be collected, malformed JSON, trailing text or a record that does not fit all give
// `fault` with status 400. Only a body over the route's limit keeps its 413.

#include "contract/codec/codec.h"
#include "contract/error/core_error.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "platform/base/result.h"
#include "platform/http/json_body.h"
#include "platform/http/message.h"
#include "platform/http/task.h"

namespace qv::devices {

template <class T>
http::Task<Result<T, http::Response>> read_coded_json_body(http::Request& req, CoreError fault) {
  auto text = co_await http::json_body_text(req);
  if (!text) {
    if (text.error().status == 413) co_return Err(std::move(text).error());
    co_return Err(orch::error_response(400, fault));
  }
  if (!orch::check_json_depth(*text)) co_return Err(orch::error_response(400, fault));
  auto record = codec::from_text<T>(*text);
  if (!record) co_return Err(orch::error_response(400, fault));
  co_return std::move(*record);
}

}  // namespace qv::devices
