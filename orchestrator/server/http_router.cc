/*
 * Puts the server's route tables together and hands them back with the MCP service. Two tables are
 * built apart, one for MCP and one for devices, so that each gets its own authentication layer
 * before it joins the rest. A layer wraps the routes already in its table, and the layer added
 * last runs first, so the order of the statements decides which checks a request passes. The
 * handlers share one state through copies of its handle. The memory layer goes on after the merge
 * and therefore sees requests of both kinds.
 */
#include "orchestrator/server/http_router.h"

#include "contract/codec/codec.h"
#include "orchestrator/apps/asset_http.h"
#include "orchestrator/server/memory_return.h"
#include "orchestrator/apps/registry_http.h"
#include "orchestrator/apps/share_http.h"
#include "orchestrator/apps/store_updates.h"
#include "orchestrator/comments/app_comments.h"
#include "orchestrator/comments/app_comments_http.h"
#include "orchestrator/connections/connection_relay.h"
#include "orchestrator/connections/connections.h"
#include "orchestrator/devices/device_events_http.h"
#include "orchestrator/devices/device_layout_http.h"
#include "orchestrator/devices/window_control_http.h"
#include "orchestrator/http/http_layers.h"
#include "orchestrator/storage/app_storage_http.h"
#include "orchestrator/app_values/app_values_http.h"
#include "orchestrator/apps/builtin_runtimes_http.h"
#include "orchestrator/devices/layout_writer.h"
#include "orchestrator/devices/pairing.h"
#include "orchestrator/apps/transfer_http.h"
#include "orchestrator/workers/worker_background.h"
#include "orchestrator/workers/worker_http.h"

namespace qv::orch {

namespace {

// The catalogue of a router built without tools: nothing to list, every call "tool not found".
class EmptyCatalogue final : public mcp::ToolProvider {
 public:
  std::string_view tools_json() const override { return "[]"; }
  const json::Value* find_tool(std::string_view) const override { return nullptr; }
  http::Task<Result<json::Value, mcp::RpcError>> call(std::string_view, json::Value,
                                                      const mcp::CallContext&) override {
    // -32602 is JSON-RPC's "invalid params" code, so an unknown tool is answered as a protocol
    // error, not as a tool result.
    co_return Err(mcp::RpcError{-32602, "tool not found", {}});
  }
};

// Touches neither the state nor a token, so it still answers when the database cannot be locked.
http::Task<http::Response> http_health(http::Request&) { co_return http::Response::json(200, R"({"ok":true})"); }

}  // namespace

mcp::ServerInfo mcp_server_info(std::string instructions) {
  mcp::ServerInfo info;
  info.instructions = std::move(instructions);
  info.name = "quorvellanta";
  info.version = "0.1.0";
  // The empty object announces tools without optional features; clients see {"tools":{}}.
  info.capabilities = json::Value::object({{"tools", json::Value::object()}});
  return info;
}

HttpApi build_http_router(StateHandle state, http::Runtime& runtime, McpTools tools) {
  HttpApi api;
  std::function<std::shared_ptr<mcp::ToolProvider>()> factory = [] { return std::make_shared<EmptyCatalogue>(); };
  // The catalogue is copied into the closure and run with the state whenever the service asks for
  // a provider; an empty function keeps the fallback above.
  if (tools.catalogue) factory = [state, make = tools.catalogue] { return make(state); };
  api.mcp = std::make_shared<mcp::McpService>(runtime, mcp_server_info(std::move(tools.instructions)), std::move(factory));

  // 1. The MCP endpoint: the MCP layer outermost, then the body limit.
  http::Router router;
  router.mount("/mcp", api.mcp->handler());
  router.layer_all(http_body_limit_layer(kMcpBodyLimit));
  // Added before the merge below, so it covers "/mcp" alone; the health and pairing routes must
  // stay reachable without a token.
  router.layer_all(mcp_auth_layer(state));

  // 2. The device block: its routes come with their services; the device layer runs before each route's
  //    body limit.
  http::Router device;
  devices::DeviceStreamSources sources;
  sources.comment_apps = comments::list_comment_app_ids;
  sources.connections = connections::device_connection_summary_value;
  devices::add_device_event_routes(device, state, std::move(sources));
  devices::add_preference_routes(device, state);
  devices::add_window_control_routes(device, state);
  add_app_storage_routes(device, state);
  devices::add_device_layout_routes(device, state);
  apps::add_registry_app_routes(device, state, server_layout_writer());
  apps::add_asset_routes(device, state);
  apps::add_store_update_routes(device, state);
  workers::add_worker_device_routes(device, state);
  comments::add_app_comment_routes(device, state);
  connections::add_connection_routes(device, state);
  // Storing values and running workers meet only in this callback. It holds its own state handle
  // because requests call it after this function has returned.
  add_app_value_routes(device, state,
                       [state](const std::string& account_id, const std::string& app_id, const std::string& entry_id,
                               const std::optional<std::string>& workspace_id) {
                         workers::spawn_worker_watch_run(state, account_id, app_id, entry_id, workspace_id);
                       });
  add_builtin_runtime_routes(device, state);
  add_transfer_routes(device, state, server_layout_writer());
  apps::add_share_routes(device, state);
  // Has to follow every route added to the device table: one added later would be served without a
  // token check.
  device.layer_all(device_auth_layer(state));

  // 3. Top-level routes and the device block.
  http::Router main;
  main.route("/api/pair/start", "POST", [state](http::Request& req) { return http_pair_start(req, state); });
  // 2u << 20 is 2,097,152 bytes. The pairing routes sit outside the device block because a shell
  // that is still pairing has no token to show.
  main.path_layer("/api/pair/start", http_body_limit_layer(2u << 20));
  main.route("/api/pair/poll", "POST", [state](http::Request& req) { return http_pair_poll(req, state); });
  main.path_layer("/api/pair/poll", http_body_limit_layer(2u << 20));
  main.route("/api/health", "GET", http_health);
  // Registered on the main table, so the device layer does not run for these routes.
  workers::add_worker_webhook_routes(main, state);
  main.nest("/api/device", std::move(device));

  // 4. Together; a large request gives its memory back when it is done.
  router.merge(std::move(main));
  keep_large_blocks_returnable();
  router.layer_all(memory_return_layer());
  api.router = std::make_shared<http::Router>(std::move(router));
  return api;
}

}  // namespace qv::orch
