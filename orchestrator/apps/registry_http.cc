/*
 * Answers the device requests that publish, install and remove registry apps. Each handler reads
 * its body into a typed request, hands the work to a registry operation and turns the result into
 * a JSON reply or an error with a status. Install and remove take the calling device from the
 * request's attributes, which must have been attached before they run, while upload finds it from
 * the bearer token. The body limits are attached by path, next to the routes.
 */
#include "orchestrator/apps/registry_http.h"

#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/app_removal.h"
#include "orchestrator/apps/publish.h"
#include "orchestrator/apps/store_install.h"
#include "orchestrator/db/access.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "platform/json/writer.h"

namespace qv::apps {

namespace {

using http::Request;
using http::Response;
using http::Task;

Task<Response> http_upload_app(Request& req, orch::StateHandle state) {
  auto body = co_await orch::read_json_body<DeviceUploadRequest>(req);
  if (!body) co_return std::move(body).error();
  // The route checks the caller's token itself; a lookup failure reads as a refusal.
  auto token = orch::read_bearer_token(req);
  if (!token) co_return orch::error_response(401, err_server_http_device_auth_rejected());
  auto device = orch::find_device_by_token(*state, *token);
  // Two layers are tested: the lookup itself may have failed, or it may have succeeded without
  // finding a device.
  if (!device || !*device) co_return orch::error_response(401, err_server_http_device_auth_rejected());

  // With no install context or asset uploads set, this is a plain publication; created_by records
  // the device, as in "device:" followed by its id.
  PublishRequest publish;
  publish.definition_text = std::move(body->definition_json);
  publish.created_by = "device:" + (*device)->id;
  auto published = publish_app(*state, publish);
  if (!published) co_return orch::error_response(400, published.error());
  co_return orch::write_json_reply(published->app);
}

Task<Response> http_install_app(Request& req, orch::StateHandle state) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  // A missing identity means the route was set up without its device layer, which is a server
  // fault, hence 500 and not 401.
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  // Copied before the body is awaited, so the later steps do not depend on a pointer into the
  // request's attributes.
  const std::string device_id = device->id;
  auto body = co_await orch::read_json_object_body<DeviceInstallRequest>(req);
  if (!body) co_return std::move(body).error();
  auto installed = install_store_app(*state, device_id, *body);
  // The failure carries its own status here, unlike the upload, where a failed publication is
  // always a 400.
  if (!installed) co_return orch::error_response(installed.error());
  co_return orch::write_json_reply(DeviceInstallReply{std::move(installed->app), installed->unchanged});
}

Task<Response> http_remove_app(Request& req, orch::StateHandle state, LayoutWriter layout) {
  const orch::DeviceIdentity* device = req.attributes.get<orch::DeviceIdentity>();
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  const std::string device_id = device->id;
  const std::string app_id(req.param("app_id").value_or(""));
  auto body = co_await orch::read_json_body<DeviceRemoveRequest>(req);
  if (!body) co_return std::move(body).error();
  auto owner = orch::device_principal_account(*state, device_id);
  // A failed lookup is a 500, while a lookup that succeeds without an account is a 403 naming the
  // app.
  if (!owner) co_return orch::error_response(500, owner.error());
  if (!*owner) co_return orch::error_response(403, err_registryinstall_remove_account_forbidden(app_id));
  // The version the caller expects and its allow_custom choice travel with the request, so the
  // removal itself can judge them against the stored app.
  auto closed = delete_registry_app(
      *state, app_id, RemoveRequest{device_id, body->expected_current_version.value, body->allow_custom}, layout);
  if (!closed) co_return orch::error_response(400, closed.error());
  json::Value reply = json::Value::object({{"app_id", json::Value(app_id)}, {"deleted", json::Value(true)}});
  reply.set("closed_windows", json::Value(*closed));
  co_return Response::json(200, json::to_string(reply));
}

}  // namespace

// The lambdas capture the handles by value because they outlive this call, and the handlers take
// them by value so that each coroutine keeps its own copies while suspended. A route on a new path
// needs its own limit line.
void add_registry_app_routes(http::Router& device, orch::StateHandle state, LayoutWriter layout) {
  device.route("/apps/{app_id}", "DELETE",
               [state, layout](Request& req) { return http_remove_app(req, state, layout); });
  device.path_layer("/apps/{app_id}", orch::http_body_limit_layer(kUploadBodyLimit));
  device.route("/apps", "POST", [state](Request& req) { return http_upload_app(req, state); });
  device.path_layer("/apps", orch::http_body_limit_layer(kUploadBodyLimit));
  device.route("/app-installs", "POST", [state](Request& req) { return http_install_app(req, state); });
  device.path_layer("/app-installs", orch::http_body_limit_layer(kInstallBodyLimit));
}

}  // namespace qv::apps
