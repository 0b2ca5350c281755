/*
 * Takes whole layout reports and batches of layout edits from a shell and hands them to the code
 * that stores or applies them. Both handlers work in the same order, device id, body, then the
 * change, and the first failure ends the request with its reply. A stored report is answered with
 * an empty object. An edit batch is answered with the canonical records that applying it produced,
 * cut for the registry version named in the request header.
 */
#include "orchestrator/devices/device_layout_http.h"

#include <string>

#include "contract/device_events/device_events.h"
#include "contract/error/catalogue_gen.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/db/access.h"
#include "orchestrator/devices/coded_json_body.h"
#include "orchestrator/devices/device_layout_store.h"
#include "orchestrator/devices/layout_apply.h"
#include "orchestrator/devices/layout_checks.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/storage/broadcast.h"

namespace qv::devices {

namespace {

using http::Request;
using http::Response;
using http::Task;

// Returns a copy of the id, so the handlers do not depend on the attribute staying in the request
// while they wait for the body.
Result<std::string, Response> device_of(const Request& req) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  if (!device) return Err(Response::text(500, "Missing request extension: the device identity was not attached"));
  return device->id;
}

Task<Response> http_put_layout(Request& req, orch::StateHandle state) {
  // The identity comes first, so a request without one is answered before its body is read.
  auto device = device_of(req);
  if (!device) co_return std::move(device).error();
  auto report = co_await read_coded_json_body<layout::DeviceLayout>(req, err_server_layout_report_body_invalid());
  if (!report) co_return std::move(report).error();
  if (auto stored = store_device_layout(*state, *device, *report); !stored) {
    co_return orch::error_response(500, stored.error());
  }
  co_return Response::json(200, "{}");
}

Task<Response> http_post_layout_changes(Request& req, orch::StateHandle state) {
  auto device = device_of(req);
  if (!device) co_return std::move(device).error();
  auto changes = co_await read_coded_json_body<layout::LayoutChanges>(req, err_server_layout_change_body_invalid());
  if (!changes) co_return std::move(changes).error();
  // Both checks come before anything is applied, so a batch refused with 400 has changed nothing.
  // A failure from applying is reported as 500.
  if (auto valid = validate_layout_changes(*changes); !valid) co_return orch::error_response(400, valid.error());
  if (auto sized = check_window_states(*changes); !sized) co_return orch::error_response(400, sized.error());
  // `changes` is moved away here and must not be read afterwards; the reply is built from the
  // result alone.
  auto result = apply_layout_changes(*state, std::string_view(*device), std::move(*changes),
                                     LayoutAnnouncement::WithSendersAnswer);
  if (!result) co_return orch::error_response(500, result.error());
  // Cutting after the edits are applied lets the registry version shape only this reply and not
  // the records handed to apply_layout_changes.
  layout::cut_layout_changes_for_registry(result->canonical,
                                          read_registry_version(req.headers.get("x-quorvellanta-registry")));
  co_return Response::json(200, codec::to_text(result->canonical));
}

}  // namespace

void add_device_layout_routes(http::Router& device, orch::StateHandle state) {
  device.route("/layout", "PUT", [state](Request& req) { return http_put_layout(req, state); });
  device.path_layer("/layout", orch::http_body_limit_layer(kLayoutReportLimit));
  device.route("/layout/changes", "POST", [state](Request& req) { return http_post_layout_changes(req, state); });
  // An edit batch may be eight times as large as a report: 16u << 20 is 16,777,216 bytes against
  // 2,097,152.
  device.path_layer("/layout/changes", orch::http_body_limit_layer(kLayoutChangesLimit));
}

}  // namespace qv::devices
