#pragma once
// The request and reply of the relay route, through which a device reaches a relay connection:
// the device writes the request, the server performs it and writes the reply, the device reads it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "contract/codec/describe.h"
#include "contract/definition/enums.h"
#include "platform/json/value.h"

namespace qv::registry {

// How the relay returns the answer's body, and its size limit.
enum class ConnectionAccept : std::uint8_t { Json, Text, Bytes };

// The body of the relay route; the server refuses undeclared keys.
struct ConnectionRequest {
  std::string app_id;
  def::HttpMethod method = def::HttpMethod::Get;
  std::string path;
  std::map<std::string, std::string> query;  // empty: none; left out when written empty
  std::optional<json::Value> body;  // none: no body; a held null is written as null
  ConnectionAccept accept = ConnectionAccept::Json;
  bool operator==(const ConnectionRequest&) const = default;
};

// Rate limited; the wait in seconds when the answer gave a usable one.
struct ConnectionRateLimit {
  std::optional<std::uint64_t> retry_after_secs;
  bool operator==(const ConnectionRateLimit&) const = default;
};

// The relay's answer: the outside status, always; exactly one of `json`, `text`, `data_base64`.
// Read leniently (a newer server may add members); null `json` reads as none.
struct ConnectionReply {
  std::uint16_t status = 0;
  std::optional<ConnectionRateLimit> rate_limit;
  std::string mime;
  std::optional<json::Value> json;
  std::optional<std::string> text;
  std::optional<std::string> data_base64;
  bool operator==(const ConnectionReply&) const = default;
};

const codec::TypeDesc& qv_describe(const ConnectionAccept*);
const codec::TypeDesc& qv_describe(const ConnectionRequest*);
const codec::TypeDesc& qv_describe(const ConnectionRateLimit*);
const codec::TypeDesc& qv_describe(const ConnectionReply*);

}  // namespace qv::registry
