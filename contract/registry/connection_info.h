#pragma once
// One entry of an account's connection list as shells and agents see it: the name, the kind, the base
// address, whether apps may write through it, the path prefixes it allows and the login settings of an
// OAuth connection, never its header values. Written by the local server (the "connections.snapshot"
// event, the device summary, the agents' list); read by the core, which skips members it does not
// declare, needs `writable`, and takes `paths` as none and left-out login settings as none when absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::registry {

enum class ConnectionKind : std::uint8_t { Relay, Oauth };
std::string_view connection_kind_name(ConnectionKind kind);  // "relay", "oauth"

struct ConnectionInfo {
  std::string name;
  ConnectionKind kind = ConnectionKind::Relay;
  std::string base_url;
  bool writable = false;
  std::vector<std::string> paths;  // left out when empty
  std::optional<std::string> issuer;
  std::optional<std::string> scopes;
  std::optional<std::string> resource;
  bool operator==(const ConnectionInfo&) const = default;
};

const codec::TypeDesc& qv_describe(const ConnectionKind*);
const codec::TypeDesc& qv_describe(const ConnectionInfo*);

}  // namespace qv::registry
