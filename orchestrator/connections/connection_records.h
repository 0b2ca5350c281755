#pragma once
// The records of an account's named connections: the stored record (whose header values never leave
// the server), what shells and agents may see of it (shared with the core, in
// contract/registry/connection_info.h), the settings an agent gives, and the request and reply of the
// relay route. Each read or written record has its one codec description.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/definition/enums.h"
#include "contract/registry/connection_info.h"
#include "platform/https/rate_limit.h"
#include "platform/json/value.h"

namespace qv::connections {

// The kind, and what shells and agents see of a connection: no headers, no description.
using registry::ConnectionInfo;
using registry::ConnectionKind;
using registry::connection_kind_name;

// One stored connection; `headers` hold the values in the clear, ordered by name.
struct ConnectionRecord {
  std::string name;
  ConnectionKind kind = ConnectionKind::Relay;
  std::string base_url;
  bool writable = false;
  std::vector<std::string> paths;
  std::map<std::string, std::string> headers;
  std::optional<std::string> issuer;
  std::optional<std::string> scopes;
  std::optional<std::string> resource;
  std::string description;
  bool operator==(const ConnectionRecord&) const = default;
};

ConnectionInfo connection_info(const ConnectionRecord& record);

// One entry of the agents' list: the info, the header names (sorted by bytes) and the description.
struct ConnectionListing {
  ConnectionInfo info;
  std::vector<std::string> header_names;
  std::string description;
  bool operator==(const ConnectionListing&) const = default;
};

// The settings of one connection as an agent gives them; undeclared keys are ignored. `kind` reads
// "relay" / "oauth" or an object with that single key holding null.
struct SetConnectionArgs {
  std::string name;
  ConnectionKind kind = ConnectionKind::Relay;
  std::string base_url;
  std::optional<std::string> description;
  std::optional<bool> writable;
  std::optional<std::vector<std::string>> paths;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::string> issuer;
  std::optional<std::string> scopes;
  std::optional<std::string> resource;
  bool operator==(const SetConnectionArgs&) const = default;
};

// How the relay returns the answer's body, and its size limit.
enum class ConnectionAccept : std::uint8_t { Json, Text, Bytes };

// The body of the relay route; undeclared keys are refused.
struct ConnectionRequest {
  std::string app_id;
  def::HttpMethod method = def::HttpMethod::Get;
  std::string path;
  std::map<std::string, std::string> query;  // empty: none; left out when written empty
  std::optional<json::Value> body;  // absent or null: no body
  ConnectionAccept accept = ConnectionAccept::Json;
  bool operator==(const ConnectionRequest&) const = default;
};

// Rate limited; the wait in seconds when the answer gave a usable one.
struct ConnectionRateLimit {
  std::optional<std::uint64_t> retry_after_secs;
  bool operator==(const ConnectionRateLimit&) const = default;
};

// The relay's answer: the outside status, always; exactly one of `json`, `text`, `data_base64`.
struct ConnectionReply {
  std::uint16_t status = 0;
  std::optional<ConnectionRateLimit> rate_limit;
  std::string mime;
  std::optional<json::Value> json;
  std::optional<std::string> text;
  std::optional<std::string> data_base64;
  bool operator==(const ConnectionReply&) const = default;
};

const codec::TypeDesc& qv_describe(const SetConnectionArgs*);
const codec::TypeDesc& qv_describe(const ConnectionAccept*);
const codec::TypeDesc& qv_describe(const ConnectionRequest*);
const codec::TypeDesc& qv_describe(const ConnectionRateLimit*);
const codec::TypeDesc& qv_describe(const ConnectionReply*);

// The device event "connections.snapshot" with the list.
json::Value connections_snapshot_event(const std::vector<ConnectionInfo>& connections);

}  // namespace qv::connections
