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
#include "contract/registry/connection_relay.h"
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

// The relay route's request and reply are shared with the device (contract/registry/connection_relay.h).
using registry::ConnectionAccept;
using registry::ConnectionRateLimit;
using registry::ConnectionReply;
using registry::ConnectionRequest;

const codec::TypeDesc& qv_describe(const SetConnectionArgs*);

// The device event "connections.snapshot" with the list.
json::Value connections_snapshot_event(const std::vector<ConnectionInfo>& connections);

}  // namespace qv::connections
