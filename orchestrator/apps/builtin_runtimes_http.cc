/*
 * Serves the route through which a device hands in runtime declarations. The handler runs a chain
 * of refusals, from device identity through body and account to the match with the principal, and
 * registers the list only after the last one. A device of another account therefore changes
 * nothing.
 */
#include "orchestrator/apps/builtin_runtimes_http.h"

#include <vector>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/db/access.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"

namespace qv::orch {

namespace {

using http::Request;
using http::Response;
using http::Task;

// 4 × 1,048,576 = 4,194,304 bytes.
constexpr std::size_t kBuiltinRuntimesLimit = 4u << 20;

Task<Response> http_post_builtin_specs(Request& req, StateHandle state) {
  const DeviceIdentity* device = req.attributes.get<DeviceIdentity>();
  // The identity is expected to be attached before the handler runs, so its absence is a server
  // error and not a refusal of the device.
  if (!device) co_return Response::text(500, "Missing request extension: the device identity was not attached");
  auto specs = co_await read_json_body<std::vector<apps::BuiltinRuntimeSpec>>(req);
  // The body reader's error is already a finished response and is sent as it is.
  if (!specs) co_return std::move(specs).error();
  auto account = device_account_id(*state, device->id);
  if (!account) co_return error_response(500, account.error());
  auto principal = mcp_principal_account_id(*state);
  if (!principal) co_return error_response(500, principal.error());
  if (*account != *principal) co_return error_response(403, err_server_http_builtin_specs_account_forbidden());
  auto registered = apps::register_builtin_runtime_specs(*state, *specs);
  if (!registered) co_return error_response(400, registered.error());
  co_return Response::empty(204);
}

}  // namespace

void add_builtin_runtime_routes(http::Router& device, StateHandle state) {
  // The lambda holds its own copy of the state handle.
  device.route("/builtin-specs", "POST", [state](Request& req) { return http_post_builtin_specs(req, state); });
  device.path_layer("/builtin-specs", http_body_limit_layer(kBuiltinRuntimesLimit));
}

}  // namespace qv::orch
