/*
 * Guards routes before their handlers run. Each authentication layer either answers with an error
 * or attaches the caller to the request and hands it to the next handler. The device layer
 * resolves a bearer token to a device and checks the workspace named in the path. The MCP layer
 * takes the local token or a token of a device in the principal's account, then checks an optional
 * workspace header. Handlers behind the MCP layer get that caller back through request_principal.
 */
#include "orchestrator/http/http_layers.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server.h"
#include "orchestrator/http/http_reply.h"
#include "platform/http/layers.h"

namespace qv::orch {

namespace {

// Both prefixes end in a slash, so the text after a match begins with the workspace id.
constexpr std::string_view kDevicePrefix = "/api/device/workspaces/";
constexpr std::string_view kShortPrefix = "/workspaces/";

// Gives both inputs of same_token the same length, which its fixed-size comparison needs whatever
// the lengths of the tokens.
std::array<unsigned char, SHA256_DIGEST_LENGTH> digest(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> out{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return out;
}

// Every byte of both digests is compared, whatever the first difference.
bool same_token(std::string_view a, std::string_view b) {
  auto x = digest(a), y = digest(b);
  return CRYPTO_memcmp(x.data(), y.data(), x.size()) == 0;
}

http::Task<http::Response> device_layer(http::Request& req, const http::Handler& next, const StateHandle& state) {
  auto token = read_bearer_token(req);
  std::optional<DeviceIdentity> device;
  if (token) {
    // A database failure answers 500 with its error, as the MCP layer does: a passing fault must not look
    // like a revoked device to the shell.
    auto found = find_device_by_token(*state, *token);
    if (!found) co_return error_response(500, found.error());
    device = std::move(*found);
  }
  // A missing or unreadable header and a token that matches no device both leave `device` empty
  // and get the same 401.
  if (!device) co_return error_response(401, err_server_http_device_auth_rejected());

  std::string_view path = req.path.empty() ? std::string_view("/") : std::string_view(req.path);
  std::optional<std::string_view> rest;
  if (path.substr(0, kDevicePrefix.size()) == kDevicePrefix) rest = path.substr(kDevicePrefix.size());
  else if (path.substr(0, kShortPrefix.size()) == kShortPrefix) rest = path.substr(kShortPrefix.size());
  if (rest) {
    // Without a further slash, find gives npos and substr takes the whole remainder, so "w1/files"
    // and "w1" both yield "w1".
    std::string_view workspace = rest->substr(0, rest->find('/'));
    if (!workspace.empty()) {
      auto owns = device_owns_workspace(*state, device->id, workspace);
      if (!owns || !*owns) co_return error_response(404, err_server_http_device_workspace_not_found());
    }
  }
  // Moved only now, because the ownership check above still needs the device's id.
  req.attributes.set(std::move(*device));
  co_return co_await next(req);
}

http::Task<http::Response> mcp_layer(http::Request& req, const http::Handler& next, const StateHandle& state) {
  auto token = read_bearer_token(req);
  if (!token) co_return error_response(401, err_server_http_mcp_auth_rejected());
  // Stays without a device id when the local token matches; only the device branch below fills it
  // in.
  McpPrincipal principal;
  if (!same_token(*token, state->local_token)) {
    auto found = find_device_by_token(*state, *token);
    if (!found) co_return error_response(500, found.error());
    if (!*found) co_return error_response(401, err_server_http_mcp_auth_rejected());
    auto device_account = device_account_id(*state, (*found)->id);
    if (!device_account) co_return error_response(500, device_account.error());
    auto principal_account = mcp_principal_account_id(*state);
    if (!principal_account) co_return error_response(500, principal_account.error());
    // The token is genuine but its device belongs to another account, hence 403 and not 401.
    if (*device_account != *principal_account) co_return error_response(403, err_server_http_mcp_account_forbidden());
    principal.device_id = (*found)->id;
  }
  if (auto workspace = req.headers.get("x-quorvellanta-workspace")) {
    // The form of the header is checked before the ownership lookup, so a malformed value never
    // reaches that lookup.
    if (!mcp_workspace_header_valid(*workspace)) co_return error_response(403, err_server_http_mcp_workspace_header_invalid());
    auto owns = mcp_owns_workspace(*state, *workspace);
    if (!owns) co_return error_response(500, owns.error());
    if (!*owns) co_return error_response(403, err_server_http_mcp_workspace_forbidden());
    principal.workspace_id = std::string(*workspace);
  }
  req.attributes.set(std::move(principal));
  co_return co_await next(req);
}

}  // namespace

std::optional<std::string_view> read_bearer_token(const http::Request& req) {
  return mcp_bearer_token(req.headers.get("authorization"));
}

http::Layer http_body_limit_layer(std::size_t limit) {
  return http::body_limit_layer(limit, [](std::size_t bytes) {
    return error_response(413, core_error_new("SERVER_HTTP_BODY_TOO_LARGE", ErrorCode::InvalidRequest,
                                              "요청 본문이 이 경로의 서버 한도 " + format_byte_size(bytes) +
                                                  "를 넘었습니다. 요청 크기를 줄여 다시 시도하세요. 큰 요청이 필요하면 "
                                                  "서버의 해당 경로 한도를 늘리세요."));
  });
}

// The closure keeps its own copy of the handle. device_layer is a coroutine that takes the handle
// by reference, so the layer must outlive the tasks it returns. The same holds for mcp_auth_layer.
http::Layer device_auth_layer(StateHandle state) {
  return [state](http::Request& req, const http::Handler& next) { return device_layer(req, next, state); };
}

http::Layer mcp_auth_layer(StateHandle state) {
  return [state](http::Request& req, const http::Handler& next) { return mcp_layer(req, next, state); };
}

McpPrincipal request_principal(const http::Request& req) {
  if (const McpPrincipal* p = req.attributes.get<McpPrincipal>()) return *p;
  return {};
}

}  // namespace qv::orch
