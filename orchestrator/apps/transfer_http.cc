/*
 * Serves the account transfer on one path: GET writes the calling device's account as a bundle,
 * POST reads a bundle and imports it into that account. The account is derived from the device
 * identity attached to the request, not from anything the client sends in the body. Without that
 * identity both handlers answer 500, so a layer that attaches it has to run before them.
 */
#include "orchestrator/apps/transfer_http.h"

#include "orchestrator/apps/transfer_export.h"
#include "orchestrator/apps/transfer_import.h"
#include "orchestrator/db/access.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"

namespace qv::orch {

namespace {

using http::Request;
using http::Response;
using http::Task;

// 64 shifted left by 20 bits is 67108864 bytes, or 64 MiB.
constexpr std::size_t kTransferLimit = 64u << 20;

Task<Response> http_export_transfer(Request& req, StateHandle state) {
  const DeviceIdentity* device = req.attributes.get<DeviceIdentity>();
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  auto account = device_account_id(*state, device->id);
  if (!account) co_return error_response(400, account.error());
  auto bundle = apps::export_account(*state, *account);
  if (!bundle) co_return error_response(400, bundle.error());
  co_return write_json_reply(*bundle);
}

Task<Response> http_import_transfer(Request& req, StateHandle state, apps::LayoutWriter layout) {
  const DeviceIdentity* device = req.attributes.get<DeviceIdentity>();
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  auto bundle = co_await read_json_object_body<apps::TransferBundle>(req);
  // The error is already a complete response, so it is passed on as it is.
  if (!bundle) co_return std::move(bundle).error();
  auto account = device_account_id(*state, device->id);
  if (!account) co_return error_response(400, account.error());
  auto imported = apps::import_account(*state, *account, *bundle, layout);
  if (!imported) co_return error_response(400, imported.error());
  co_return write_json_reply(*imported);
}

}  // namespace

void add_transfer_routes(http::Router& device, StateHandle state, apps::LayoutWriter layout) {
  // The handle is captured and passed by value, so it lives on in the coroutine; the request is a
  // reference and must outlast the task.
  device.route("/transfer", "GET", [state](Request& req) { return http_export_transfer(req, state); });
  device.route("/transfer", "POST", [state, layout](Request& req) { return http_import_transfer(req, state, layout); });
  device.path_layer("/transfer", http_body_limit_layer(kTransferLimit));
}

}  // namespace qv::orch
