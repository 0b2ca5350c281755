/*
 * Lets a device store and remove the text view of one of its shared windows. Both handlers take
 * the device from the request's attributes and pair its id with the window id from the path, so a
 * caller reaches only views kept under its own device. The reading, checking and storing are left
 * to the shared-view functions.
 */
#include "orchestrator/apps/share_http.h"

#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/shared_views.h"
#include "orchestrator/db/access.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"

namespace qv::apps {

namespace {

using http::Request;
using http::Response;
using http::Task;

// This bounds the whole body at 2097152 bytes; the text inside has a smaller limit of its own,
// checked in read_share_upload.
constexpr std::size_t kShareBodyLimit = 2u << 20;

Task<Response> http_put_share(Request& req, orch::StateHandle state) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  const std::string window_id(req.param("window_id").value_or(""));
  auto body = co_await req.read_body(kShareBodyLimit);
  if (!body) co_return orch::error_response(400, err_share_upload_body_invalid(window_id));
  // The window id is passed only so that an unreadable body can be reported with it.
  auto upload = read_share_upload(*body, window_id);
  if (!upload) co_return orch::error_response(400, upload.error());
  auto stored = store_shared_view(*state, device->id, device->name, window_id, *upload);
  if (!stored) co_return orch::error_response(500, stored.error());
  co_return Response::json(200, "{}");
}

Task<Response> http_delete_share(Request& req, orch::StateHandle state) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  // The removal returns nothing, so the reply cannot tell whether a view existed.
  remove_shared_view(*state, device->id, std::string(req.param("window_id").value_or("")));
  co_return Response::json(200, "{}");
}

}  // namespace

void add_share_routes(http::Router& device, orch::StateHandle state) {
  device.route("/shares/{window_id}", "PUT", [state](Request& req) { return http_put_share(req, state); });
  device.route("/shares/{window_id}", "DELETE", [state](Request& req) { return http_delete_share(req, state); });
  // The limit is attached to the path, so one line serves both methods.
  device.path_layer("/shares/{window_id}", orch::http_body_limit_layer(kShareBodyLimit));
}

}  // namespace qv::apps
