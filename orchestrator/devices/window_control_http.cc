/*
 * Receives a shell's answer to a pending window-control request and passes it to the waiting call.
 * The handler checks the request before reading the body, and then delivers either the decoded
 * result or an error describing why the body was unusable. In both cases the waiting call ends at
 * once instead of running into its timeout.
 */
#include "orchestrator/devices/window_control_http.h"

#include <string>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/devices/window_control.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "platform/http/layers.h"

namespace qv::devices {

namespace {

using http::Request;
using http::Response;
using http::Task;

// Hands `error` to the waiting request; the reply is `status` with it when that worked.
Response deliver_error(orch::OrchestratorState& state, std::string_view request_id, std::string_view device_id, int status,
                       CoreError error) {
  // No window id is passed because no usable body has named one. If the delivery itself fails, its
  // own status replaces the given one.
  auto delivered = deliver_window_control_reply(state, request_id, device_id, std::nullopt, error);
  if (!delivered) return orch::error_response(delivered.error());
  return orch::error_response(status, error);
}

Task<Response> http_window_control_reply(Request& req, orch::StateHandle state) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  const std::string request_id(req.param("request_id").value_or(""));
  // Checking first means that up to 15 MiB are read only for a request that is still waiting for
  // this device.
  if (auto checked = check_window_control_reply(*state, request_id, device->id); !checked) {
    co_return orch::error_response(checked.error());
  }
  auto body = co_await req.read_body(kWindowControlReplyLimit);
  if (!body) {
    co_return deliver_error(*state, request_id, device->id, 413, err_mcp_window_control_reply_too_large("15 MiB"));
  }
  auto response = codec::from_text<decl::WindowControlResponse>(*body);
  if (!orch::check_json_depth(*body) || !response) {
    co_return deliver_error(*state, request_id, device->id, 400, err_mcp_window_control_reply_body_invalid());
  }
  // The id in the body must repeat the one in the path. On a mismatch nothing is delivered, so the
  // request goes on waiting.
  if (response->request_id != request_id) {
    co_return orch::error_response(403, err_mcp_window_control_reply_owner_mismatch());
  }
  // Delivery repeats the checks, since the request may have expired or ended while the body was
  // being read.
  auto delivered = deliver_window_control_reply(*state, request_id, device->id,
                                                         std::string_view(response->window_id),
                                                         std::move(response->result));
  if (!delivered) co_return orch::error_response(delivered.error());
  co_return Response::json(200, "{}");
}

}  // namespace

void add_window_control_routes(http::Router& device, orch::StateHandle state) {
  device.route("/window-control/{request_id}", "POST",
               [state](Request& req) { return http_window_control_reply(req, state); });
  // The handler applies kWindowControlReplyLimit itself when it reads the body, so this route is
  // given the layer without a limit.
  device.path_layer("/window-control/{request_id}", http::no_body_limit_layer());
}

}  // namespace qv::devices
