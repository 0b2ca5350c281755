/*
 * Adapts the server's connection relay to the function type the preview calls for relayed sources.
 * Each call loads the account's connection, translates the method and format names, runs the
 * exchange and copies the answer into a RelayReply; a failure of any step is returned with its
 * HTTP status.
 */
#include "orchestrator/preview/server_relay.h"

#include <optional>
#include <string_view>
#include <utility>

#include "contract/error/catalogue_gen.h"

namespace qv::preview {
namespace {

// Names must match exactly in upper case; "get" gives none, which the relay reports as status 400.
std::optional<def::HttpMethod> method_named(std::string_view name) {
  if (name == "GET") return def::HttpMethod::Get;
  if (name == "POST") return def::HttpMethod::Post;
  if (name == "PUT") return def::HttpMethod::Put;
  if (name == "PATCH") return def::HttpMethod::Patch;
  if (name == "DELETE") return def::HttpMethod::Delete;
  return std::nullopt;
}

// Any other name, "json" included, asks for JSON.
connections::ConnectionAccept accept_named(std::string_view name) {
  if (name == "text") return connections::ConnectionAccept::Text;
  if (name == "bytes") return connections::ConnectionAccept::Bytes;
  return connections::ConnectionAccept::Json;
}


}  // namespace

RelayFunction server_relay(orch::OrchestratorState& state, connections::RelayOptions options) {
  // An exchange under way when the server stops ends at once unless the caller says otherwise.
  if (!options.stopped) options.stopped = [&state] { return state.stopping.load(); };
  // `options` is captured by copy and `state` by reference, so only the state has to outlive the
  // function.
  return [&state, options](const std::string& account_id, const RelayRequest& request) -> Result<RelayReply, HttpFailure> {
    auto connection = connections::load_relay_connection(state, account_id, request.connection);
    if (!connection) return Err(std::move(connection).error());
    auto method = method_named(request.method);
    if (!method) return Err(HttpFailure{400, err_conn_request_relay_method_invalid(request.connection)});
    connections::ConnectionRequest outgoing;
    outgoing.app_id = request.app_id;
    outgoing.method = *method;
    outgoing.path = request.path;
    outgoing.query = request.query;
    outgoing.accept = accept_named(request.accept);
    auto counted = connections::relay_connection_request_counted(*connection, outgoing, request.access, options);
    if (!counted) return Err(std::move(counted).error());
    RelayReply reply;
    // The status is passed on without judgement; the caller decides what counts as failed.
    reply.status = counted->reply.status;
    reply.text = std::move(counted->reply.text);
    reply.json = std::move(counted->reply.json);
    reply.bytes = counted->body_bytes;
    // The caller needs these values to mask them in an error text.
    for (const auto& [name, value] : connection->headers) reply.hidden.push_back(value);
    return reply;
  };
}

}  // namespace qv::preview
