#pragma once
// The client runtime's HTTP operations: "client.http_read" (a GET of a declared public HTTPS path,
// answered with the body and its media type) and "client.http_request" (any method, with headers and a
// body, answered with the status, headers, media type and body whatever the status).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/definition/enums.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/https/public_https.h"
#include "platform/json/value.h"

namespace qv::core {
class Core;
}

namespace qv::connections {

inline constexpr std::uint64_t kClientHttpCap = 16ull * 1024 * 1024;

struct ClientHttpReadReply {
  std::string bytes;
  std::string mime;
};

// The query's members in name order: null left out, texts as they are, every other value as compact JSON.
std::map<std::string, std::string> client_query_pairs(const std::map<std::string, json::Value>& query);

Result<ClientHttpReadReply, CoreError> client_http_read(core::Core& core, const std::string& window_id,
                                                        const std::string& permission, const std::string& path,
                                                        const std::map<std::string, json::Value>& query,
                                                        const https::TestSeam* seam);

struct ClientHttpRequest {
  std::string window_id;
  std::string permission;
  def::HttpMethod method = def::HttpMethod::Get;
  std::string path;
  std::map<std::string, json::Value> query;
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
};
Result<https::PublicHttpResponse, CoreError> client_http_request(core::Core& core, const ClientHttpRequest& request,
                                                                 const https::TestSeam* seam);
// 4-byte big-endian length of the meta JSON {"status","headers","mime"}, the meta, then the body.
std::string encode_client_http_response(const https::PublicHttpResponse& response);

// Headers an app may not send.
bool is_forbidden_request_header(std::string_view name, std::string_view value);

}  // namespace qv::connections
