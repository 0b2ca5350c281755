#pragma once
// What the OAuth login and the token refresh share: their HTTP exchanges (never following a redirect,
// 60 seconds each), the discovery of an authorization server's metadata, the token endpoint's answer, an
// OAuth "error" member, the stored expiry and the way a server is named in messages.
//
// Every address these exchanges reach must be https, or plain http to a loopback host (an authorization
// server on this PC); an endpoint of the metadata that is neither is refused before anything is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::connections {

inline constexpr std::string_view kUnknownServer = "알 수 없는 서버";

// The host of a URL as text, or "알 수 없는 서버" when it does not parse or has none.
std::string host_label(std::string_view url);
// "{cause}; host={host}" and "HTTP {status}; host={host}".
std::string cause_detail(std::string_view cause, std::string_view host);
std::string status_detail(std::uint32_t status, std::string_view host);

// Whether the address may carry OAuth traffic: https, or http to 127.0.0.1, ::1 or localhost.
bool oauth_address_allowed(std::string_view url);

struct OauthReply {
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names
  std::string body;
};

// One exchange with an authorization server. `form` is sent as application/x-www-form-urlencoded, `json`
// as application/json (at most one of them). Answers larger than 1 MiB are a failure. The failure is a
// text for details; it never carries the request's body.
struct OauthRequest {
  std::string method = "GET";
  std::string url;
  std::optional<std::vector<std::pair<std::string, std::string>>> form;
  std::optional<std::string> json;
};
struct OauthSendFailure {
  std::string text;
  // The HTTP client could not be made here (no handle, memory or descriptor): nothing was sent.
  bool client_failed = false;
};
Result<OauthReply, OauthSendFailure> oauth_send(const OauthRequest& request);

struct Metadata {
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::string registration_endpoint;
  std::vector<std::string> code_challenge_methods_supported;
  std::optional<std::string> issuer;  // when the document names one
};
// The document's four members (all required); the error says which is missing or of the wrong type.
Result<Metadata, std::string> read_metadata(std::string_view body);

struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;
};
Result<TokenResponse, std::string> read_token_response(std::string_view body);

struct DiscoveryFailure {
  enum class Kind : std::uint8_t { InvalidUrl, ClientFailed, Unreachable, Rejected, Unreadable } kind = Kind::InvalidUrl;
  std::string text;          // client failed, unreachable, unreadable
  std::uint16_t status = 0;  // rejected
  std::string host;
};
// The metadata address: the issuer without its trailing "/" followed by
// "/.well-known/oauth-authorization-server".
std::string metadata_address(std::string_view issuer);
Result<Metadata, DiscoveryFailure> discover_oauth_metadata(std::string_view issuer);

// The member "error" when the value is an object and that member is a string.
std::optional<std::string> oauth_error_code(const json::Value& value);
// Now in whole Unix seconds plus `expires_in`, saturating.
std::uint64_t oauth_expires_at(std::uint64_t expires_in);
std::uint64_t unix_now();

// The issuer without every trailing "/".
std::string trim_trailing_slashes(std::string_view text);

std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace qv::connections
