// The connection tools: set_connection, list_connections, delete_connection, over the connections of
// the MCP account. Header values are never returned; only their names are.
#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/connections/connections.h"
#include "orchestrator/mcp/app_tools.h"

namespace qv::mcp_tools {

using json::Value;

namespace {

Value string_list(const std::vector<std::string>& items) {
  Value list = Value::array();
  for (const std::string& item : items) list.push_back(Value(item));
  return list;
}

// Gives the shared part of both answers. The callers add header_names themselves, taken from a
// field that stands beside the info.
Value info_value(const connections::ConnectionInfo& info) {
  Value v;
  codec::to_value(info, v);
  return v;
}

// Carries the tool's arguments over to the type of the connections module, which has the same name
// but is a separate struct. The copy goes field by field, so a field added to the tool must be
// added here too or its value is lost.
connections::SetConnectionArgs settings_of(tool_args::SetConnectionArgs args) {
  connections::SetConnectionArgs out;
  out.name = std::move(args.name);
  // Anything other than Oauth becomes Relay, so a further kind would need its own case here.
  out.kind = args.kind == tool_args::ConnectionKindArg::Oauth ? connections::ConnectionKind::Oauth
                                                              : connections::ConnectionKind::Relay;
  out.base_url = std::move(args.base_url);
  out.description = std::move(args.description);
  out.writable = args.writable;
  out.paths = std::move(args.paths);
  out.headers = std::move(args.headers);
  out.issuer = std::move(args.issuer);
  out.scopes = std::move(args.scopes);
  out.resource = std::move(args.resource);
  return out;
}

}  // namespace

// Works as an upsert, so one tool both registers and changes a connection. The answer is built
// from the stored record and not from the arguments.
ToolValue handle_set_connection(const ToolCall& call, tool_args::SetConnectionArgs args) {
  QV_TRY_ASSIGN(connections::StoredConnection stored, connections::upsert_connection(call.state, settings_of(std::move(args))));
  Value answer = info_value(stored.info);
  answer.set("header_names", string_list(stored.header_names));
  return answer;
}

ToolValue handle_list_connections(const ToolCall& call) {
  QV_TRY_ASSIGN(std::vector<connections::ConnectionListing> listed, connections::list_mcp_connections(call.state));
  Value list = Value::array();
  for (const connections::ConnectionListing& entry : listed) {
    Value v = info_value(entry.info);
    v.set("header_names", string_list(entry.header_names));
    // The description is held beside the info in a listing, so it is set separately.
    v.set("description", Value(entry.description));
    list.push_back(std::move(v));
  }
  return list;
}

ToolValue handle_delete_connection(const ToolCall& call, tool_args::DeleteConnectionArgs args) {
  QV_TRY_ASSIGN(bool deleted, connections::remove_connection(call.state, args.name));
  // A name that matched nothing is reported as an error, so the answer is never {"deleted":
  // false}.
  if (!deleted) return Err(err_mcp_delete_connection_not_found(args.name));
  return Value::object({{"deleted", Value(true)}});
}

}  // namespace qv::mcp_tools
