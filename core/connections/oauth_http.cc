/*
 * Sends OAuth requests through a pinned HTTP client and turns the JSON answers into structs. A
 * request's address must pass the scheme check first; its host is then resolved here, and the
 * client gets the resulting addresses with the request, so the loopback rule for plain http is
 * tested on those addresses and not just on a name. Discovery chains the address builder, the
 * exchange and the metadata reader, giving each step's failure its own kind. No state is kept
 * between calls, and failures come back as values.
 */
#include "core/connections/oauth_http.h"

#include <chrono>
#include <limits>

#include "platform/https/client.h"
#include "platform/https/header_value.h"
#include "platform/https/ip_address.h"
#include "platform/json/reader.h"
#include "platform/url/percent.h"
#include "platform/url/url.h"

namespace qv::connections {

namespace {

constexpr std::uint64_t kOauthAnswerLimit = 1024 * 1024;

// An empty result means the host is a name that still needs a lookup; oauth_send branches on this
// to skip the resolver for literals.
std::optional<https::IpAddress> literal_address(const url::Host& host) {
  if (host.kind == url::HostKind::kIpv4) return https::IpAddress::v4_of(host.ipv4);
  if (host.kind == url::HostKind::kIpv6) return https::IpAddress::v6_of(host.ipv6);
  return std::nullopt;
}

bool is_loopback_host(const url::Url& u) {
  if (!u.host) return false;
  if (u.host->kind == url::HostKind::kIpv4) return (u.host->ipv4 >> 24) == 127;
  if (u.host->kind == url::HostKind::kIpv6) {
    const auto& p = u.host->ipv6;
    for (int i = 0; i < 7; ++i)
      if (p[i] != 0) return false;
    return p[7] == 1;
  }
  return u.hostname() == "localhost";
}

// The same rule for an address in byte form, used on what the resolver returned. Here ::1 is
// fifteen zero bytes and then a 1.
bool is_loopback_address(const https::IpAddress& a) {
  if (!a.v6) return a.bytes[0] == 127;
  for (int i = 0; i < 15; ++i)
    if (a.bytes[i] != 0) return false;
  return a.bytes[15] == 1;
}

const json::Value* member(const json::Value& object, std::string_view name) { return object.find(name); }

}  // namespace

// Takes the host alone, so a path, query or user name in the address does not reach the message.
// It has no failure result; callers can put it straight into an error.
std::string host_label(std::string_view address) {
  auto u = url::parse(address);
  if (!u || !u->host) return std::string(kUnknownServer);
  std::string h = u->hostname();
  return h.empty() ? std::string(kUnknownServer) : h;
}

std::string cause_detail(std::string_view cause, std::string_view host) {
  return std::string(cause) + "; host=" + std::string(host);
}
std::string status_detail(std::uint32_t status, std::string_view host) {
  return "HTTP " + std::to_string(status) + "; host=" + std::string(host);
}

// An address with a user name or password is refused even when it is https. Schemes other than
// https and http fail at the last line, loopback or not.
bool oauth_address_allowed(std::string_view address) {
  auto u = url::parse(address);
  if (!u || !u->host || !u->username.empty() || !u->password.empty()) return false;
  if (u->scheme == "https") return true;
  return u->scheme == "http" && is_loopback_host(*u);
}

// Also builds the query that oauth_login appends to the authorization address, so both places
// share one encoding.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  url::append_form_pairs(out, pairs);
  return out;
}

// An HTTP error status is still a success here: any complete answer gives an OauthReply, and the
// caller must test the status. The failure side is for requests that were refused, could not be
// sent or brought no usable answer.
Result<OauthReply, OauthSendFailure> oauth_send(const OauthRequest& request) {
  auto u = url::parse(request.url);
  if (!u || !u->host) return Err(OauthSendFailure{"주소가 올바르지 않음"});
  if (!oauth_address_allowed(request.url)) return Err(OauthSendFailure{"https가 아닌 주소는 쓸 수 없음"});
  https::PinnedRequest pinned;
  pinned.method = request.method;
  pinned.url = u->href();
  pinned.host = u->hostname();
  pinned.plain_http = u->scheme == "http";
  // Without a port in the address, the scheme's default (443 for https, 80 for http) is filled in,
  // because the resolver and the client both take a number.
  pinned.port = u->port ? *u->port : static_cast<std::uint16_t>(url::default_port(u->scheme));
  // A literal host is its own single address, so no lookup takes place.
  if (auto literal = literal_address(*u->host)) {
    pinned.host = literal->text();
    pinned.addresses.push_back(*literal);
  } else {
    auto resolved = https::system_resolve(pinned.host, pinned.port);
    if (!resolved) return Err(OauthSendFailure{std::move(resolved).error()});
    pinned.addresses = std::move(*resolved);
    // Must come before the loopback loop below, which would pass an empty list without having
    // tested anything.
    if (pinned.addresses.empty()) return Err(OauthSendFailure{"주소를 찾지 못함"});
  }
  // The scheme check accepted the name localhost by its spelling alone. One resolved address
  // outside loopback refuses the whole request, even if the others are loopback.
  if (pinned.plain_http) {
    // Plain http stays on this PC, whatever a name resolves to.
    for (const auto& a : pinned.addresses)
      if (!is_loopback_address(a)) return Err(OauthSendFailure{"https가 아닌 주소는 쓸 수 없음"});
  }
  pinned.headers.emplace_back("Accept", "application/json");
  // If both are set, the form wins. With neither, as in discovery's GET, there is no body and no
  // Content-Type.
  if (request.form) {
    pinned.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    pinned.body = form_body(*request.form);
  } else if (request.json) {
    pinned.headers.emplace_back("Content-Type", "application/json");
    pinned.body = *request.json;
  }
  pinned.user_agent = "quorvellanta";
  pinned.max_response_bytes = kOauthAnswerLimit;
  pinned.timeout_ms = 60000;
  auto raw = https::send_pinned(pinned);
  // The flag set for not_started lets callers report a local problem instead of blaming the
  // server. A timeout or a broken connection leaves it false.
  if (!raw) {
    if (raw.error().kind == https::ClientError::Kind::kTooLarge) return Err(OauthSendFailure{"응답이 너무 큼"});
    if (raw.error().not_started) return Err(OauthSendFailure{raw.error().text, true});
    return Err(OauthSendFailure{raw.error().timed_out ? std::string("시간 초과") : raw.error().text});
  }
  OauthReply out;
  out.status = raw->status;
  // Names are lowered for ASCII letters only, by adding 32 ('A' 65 becomes 'a' 97), so lookups can
  // compare exactly. Values stay as received, and a repeated name keeps a pair for each
  // occurrence.
  for (auto& [k, v] : raw->headers) {
    std::string key = k;
    for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    out.headers.emplace_back(std::move(key), std::move(v));
  }
  out.body = std::move(raw->body);
  return out;
}

// Stops at the first member that fails, in the order read below, so the error names one problem
// even if there are several.
Result<Metadata, std::string> read_metadata(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return Err("JSON이 아님: " + parsed.error().message());
  const json::Value& v = *parsed;
  if (!v.is_object()) return Err(std::string("JSON 객체가 아님"));
  Metadata m;
  // A JSON null counts as present with the wrong type. An empty string passes; whether an endpoint
  // is a usable address is left to the callers.
  auto text = [&](std::string_view name, std::string& out) -> Result<void, std::string> {
    const json::Value* f = member(v, name);
    if (f == nullptr) return Err("missing field `" + std::string(name) + "`");
    if (!f->is_string()) return Err("invalid type for `" + std::string(name) + "`: expected a string");
    out = std::string(f->as_string());
    return Ok();
  };
  QV_TRY(text("authorization_endpoint", m.authorization_endpoint));
  QV_TRY(text("token_endpoint", m.token_endpoint));
  QV_TRY(text("registration_endpoint", m.registration_endpoint));
  const json::Value* methods = member(v, "code_challenge_methods_supported");
  if (methods == nullptr) return Err(std::string("missing field `code_challenge_methods_supported`"));
  if (!methods->is_array()) return Err(std::string("invalid type for `code_challenge_methods_supported`: expected an array"));
  // One item that is not a string rejects the document. An empty array passes here and fails later
  // in oauth_login, which needs S256.
  for (const auto& item : methods->items()) {
    if (!item.is_string()) return Err(std::string("invalid type in `code_challenge_methods_supported`: expected strings"));
    m.code_challenge_methods_supported.emplace_back(item.as_string());
  }
  // Optional, unlike the members above: an issuer of another type is read as absent and is no
  // error.
  if (const json::Value* issuer = member(v, "issuer"); issuer != nullptr && issuer->is_string())
    m.issuer = std::string(issuer->as_string());
  return m;
}

// An empty access token has no error of its own here; oauth_login and oauth_refresh both test for
// it after this call.
Result<TokenResponse, std::string> read_token_response(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return Err("JSON이 아님: " + parsed.error().message());
  const json::Value& v = *parsed;
  if (!v.is_object()) return Err(std::string("JSON 객체가 아님"));
  TokenResponse t;
  const json::Value* access = member(v, "access_token");
  if (access == nullptr) return Err(std::string("missing field `access_token`"));
  if (!access->is_string()) return Err(std::string("invalid type for `access_token`: expected a string"));
  t.access_token = std::string(access->as_string());
  // The token goes out as a header value: one with a line break or another control character would
  // add header lines of its own to every request, so such an answer is not a token.
  if (!https::is_request_header_value(t.access_token)) return Err(std::string("`access_token` holds a control character"));
  // Null means the same as absent for this member and for expires_in; any other wrong type rejects
  // the answer.
  if (const json::Value* r = member(v, "refresh_token"); r != nullptr && !r->is_null()) {
    if (!r->is_string()) return Err(std::string("invalid type for `refresh_token`: expected a string"));
    t.refresh_token = std::string(r->as_string());
  }
  if (const json::Value* e = member(v, "expires_in"); e != nullptr && !e->is_null()) {
    // A negative number or a quoted "3600" is refused and not converted.
    if (!e->is_uint()) return Err(std::string("invalid type for `expires_in`: expected an unsigned integer"));
    t.expires_in = e->as_uint();
  }
  return t;
}

// Removes one slash per pass, so "a//" becomes "a". A text of slashes only becomes empty, which
// login_issuer tests for.
std::string trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// The suffix follows the issuer's own path: one ending in "/tenant/" gives
// "/tenant/.well-known/oauth-authorization-server".
std::string metadata_address(std::string_view issuer) {
  return trim_trailing_slashes(issuer) + "/.well-known/oauth-authorization-server";
}

Result<Metadata, DiscoveryFailure> discover_oauth_metadata(std::string_view issuer) {
  const std::string address = metadata_address(issuer);
  // Parsed here as well as in oauth_send so that a malformed address becomes InvalidUrl. One that
  // parses but may not be used, such as http to another host, comes back from oauth_send and is
  // reported as Unreachable.
  auto u = url::parse(address);
  if (!u) return Err(DiscoveryFailure{DiscoveryFailure::Kind::InvalidUrl, {}, 0, std::string(kUnknownServer)});
  const std::string host = host_label(address);
  OauthRequest request;
  request.url = address;
  auto reply = oauth_send(request);
  if (!reply) {
    const auto kind = reply.error().client_failed ? DiscoveryFailure::Kind::ClientFailed : DiscoveryFailure::Kind::Unreachable;
    return Err(DiscoveryFailure{kind, std::move(reply.error().text), 0, host});
  }
  // As redirects are not followed, a 302 also ends here as Rejected.
  if (reply->status < 200 || reply->status > 299)
    return Err(DiscoveryFailure{DiscoveryFailure::Kind::Rejected, {}, reply->status, host});
  auto metadata = read_metadata(reply->body);
  if (!metadata) return Err(DiscoveryFailure{DiscoveryFailure::Kind::Unreadable, std::move(metadata).error(), 0, host});
  return std::move(*metadata);
}

// Callers read the code differently: oauth_login looks for "invalid_client", while oauth_refresh
// accepts any code that is not empty.
std::optional<std::string> oauth_error_code(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  const json::Value* e = value.find("error");
  if (e == nullptr || !e->is_string()) return std::nullopt;
  return std::string(e->as_string());
}

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count; cast directly, -1 would become the largest
  // 64-bit value.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::uint64_t oauth_expires_at(std::uint64_t expires_in) {
  const std::uint64_t now = unix_now();
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Compares with the room left above now, because the sum itself could wrap. With now at 1000,
  // any lifetime above max - 1000 gives max.
  return expires_in > max - now ? max : now + expires_in;
}

}  // namespace qv::connections
