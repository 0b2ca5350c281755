/*
 * Carries one connection from its issuer to stored tokens. After discovery and the checks on the
 * metadata, a loop gets a listener and client id, either from the stored login or by a new
 * registration, opens the authorization page, waits for the callback and exchanges the code. The
 * listener has to be bound before anything else in a round, since its port is part of the redirect
 * address that the server knows the client by. If the server refuses the client, the stored one is
 * reset and the loop runs once more with a new one. The store is written at registration and again
 * when the tokens arrive.
 */
#include "core/connections/oauth_login.h"

#include <sodium.h>

#include <algorithm>
#include <optional>

#include "contract/error/catalogue_gen.h"
#include "core/connections/login_callback.h"
#include "core/connections/oauth_http.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/text/base64.h"
#include "platform/text/random.h"
#include "platform/text/uuid.h"
#include "platform/url/url.h"

namespace qv::connections {

namespace {

// Registration, authorization address and code exchange must carry the identical text, so all
// three get it from here. Port 53124 gives an address ending in ":53124/callback".
std::string redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/callback"; }

// The two belong together: the client id was registered for the port of exactly this listener.
struct Registration {
  CallbackListener listener;
  std::string client_id;
};

// Binds a new listener and registers a public client for its redirect address; stored at once.
Result<Registration, CoreError> register_oauth_client(const Metadata& metadata, const registry::ConnectionInfo& c,
                                                      const std::string& device_name, const std::string& issuer,
                                                      StoredLogins& logins) {
  const std::string& name = c.name;
  // Port 0 lets the system choose a free port, which port() then reports. The request body needs
  // that number, so binding comes before the exchange.
  auto listener = CallbackListener::bind(0);
  if (!listener) return Err(err_conn_login_callback_listener_failed(name, listener.error()));
  auto port = listener->port();
  if (!port) return Err(err_conn_login_callback_listener_failed(name, port.error()));
  json::Value body = json::Value::object();
  body.append_member("client_name", json::Value("quorvellanta (" + device_name + ")"));
  body.append_member("redirect_uris", json::Value::array({json::Value(redirect_uri(*port))}));
  body.append_member("grant_types", json::Value::array({json::Value("authorization_code"), json::Value("refresh_token")}));
  body.append_member("response_types", json::Value::array({json::Value("code")}));
  // Declares a client without a secret, which is why the code exchange and the refresh identify
  // themselves by client_id alone.
  body.append_member("token_endpoint_auth_method", json::Value("none"));
  // Without configured scopes the member is left out, not sent empty.
  if (c.scopes) body.append_member("scope", json::Value(*c.scopes));
  const std::string host = host_label(metadata.registration_endpoint);
  OauthRequest request;
  request.method = "POST";
  request.url = metadata.registration_endpoint;
  request.json = json::to_string(body);
  auto reply = oauth_send(request);
  // Tested before the general failure, which would otherwise name the server for a problem on this
  // device.
  if (!reply && reply.error().client_failed) return Err(err_conn_login_oauth_client_failed(name, reply.error().text));
  if (!reply) return Err(err_conn_login_client_register_unreachable(name, host, cause_detail(reply.error().text, host)));
  if (reply->status < 200 || reply->status > 299)
    return Err(err_conn_login_client_register_rejected(name, host, status_detail(reply->status, host)));
  auto parsed = json::parse(reply->body);
  if (!parsed)
    return Err(err_conn_login_client_register_response_invalid(name, host, cause_detail(parsed.error().message(), host)));
  // An answer that is valid JSON but no object takes the same path as one without the member. An
  // empty id also counts as missing.
  const json::Value* id = parsed->is_object() ? parsed->find("client_id") : nullptr;
  if (id == nullptr || !id->is_string() || id->as_string().empty())
    return Err(err_conn_login_client_register_response_invalid(name, host, std::nullopt));
  Registration out{std::move(*listener), std::string(id->as_string())};
  // Saved before the browser opens, so a login given up halfway can reuse this client next time.
  // The entry holds no tokens yet. If saving fails, the login ends here.
  QV_TRY(logins.store_registered_client(name, issuer, out.client_id, *port, c.scopes));
  return out;
}

}  // namespace

// Draws 48 bytes at once: the first 32 become the verifier, the last 16 the state. The state is
// visible in the browser's address, so it shares no bytes with the verifier.
Pkce new_pkce() {
  unsigned char random[48];
  text::random_bytes(random);
  Pkce p;
  p.verifier = text::base64url_encode(std::string_view(reinterpret_cast<const char*>(random), 32));
  unsigned char digest[crypto_hash_sha256_BYTES];
  // Hashes the verifier's 43 characters, not the 32 raw bytes, because the server hashes the
  // code_verifier text it receives and compares that with the challenge.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(p.verifier.data()), p.verifier.size());
  p.challenge = text::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  unsigned char state_bytes[16];
  std::copy(random + 32, random + 48, state_bytes);
  p.state = text::uuid_v4_from(state_bytes);
  // A plain memset on buffers about to go out of scope may be optimized away; sodium_memzero is
  // not.
  sodium_memzero(state_bytes, sizeof state_bytes);
  sodium_memzero(random, sizeof random);
  return p;
}

// A configured issuer takes precedence. If it consists only of slashes, that is an error and the
// base address is not tried instead.
Result<std::string, CoreError> login_issuer(const registry::ConnectionInfo& connection) {
  if (connection.issuer) {
    std::string issuer = trim_trailing_slashes(*connection.issuer);
    if (issuer.empty()) return Err(err_conn_login_oauth_url_invalid(connection.name));
    return issuer;
  }
  auto u = url::parse(connection.base_url);
  if (!u) return Err(err_conn_login_oauth_url_invalid(connection.name));
  // The origin is scheme, host and port, so a base address with a path such as "/api/v1" loses
  // that path.
  return u->origin();
}

// Blocks until the login is stored, fails or runs out of time. A failure after registration leaves
// the new client in the store, without tokens.
Result<void, CoreError> oauth_login(const registry::ConnectionInfo& connection, const std::string& device_name,
                                    const OpenAddress& open, StoredLogins& logins, LoginOptions options) {
  const std::string& name = connection.name;
  QV_TRY_ASSIGN(std::string issuer, login_issuer(connection));
  // Calling this again is harmless: it returns 1 when the library is already set up, and only a
  // negative result is a failure.
  if (sodium_init() < 0) return Err(err_conn_login_oauth_client_failed(name, std::string("random source unavailable")));
  auto metadata = discover_oauth_metadata(issuer);
  if (!metadata) {
    const DiscoveryFailure& f = metadata.error();
    // Each kind returns, and the code below uses metadata without another test. A new kind needs
    // its own case here.
    switch (f.kind) {
      case DiscoveryFailure::Kind::InvalidUrl: return Err(err_conn_login_oauth_url_invalid(name));
      case DiscoveryFailure::Kind::ClientFailed: return Err(err_conn_login_oauth_client_failed(name, f.text));
      case DiscoveryFailure::Kind::Unreachable:
        return Err(err_conn_login_oauth_discovery_unreachable(name, f.host, cause_detail(f.text, f.host)));
      case DiscoveryFailure::Kind::Rejected:
        return Err(err_conn_login_oauth_discovery_rejected(name, f.host, status_detail(f.status, f.host)));
      case DiscoveryFailure::Kind::Unreadable:
        return Err(err_conn_login_oauth_metadata_invalid(name, f.host, cause_detail(f.text, f.host)));
    }
  }
  const std::string host = host_label(issuer);
  const auto& methods = metadata->code_challenge_methods_supported;
  // S256 is the one method new_pkce can serve, so a server that does not list it is turned down
  // before a client is registered.
  if (std::find(methods.begin(), methods.end(), "S256") == methods.end())
    return Err(err_conn_login_oauth_method_unsupported(name));
  // All three are tested before the first of them is contacted, so a bad token endpoint is found
  // before a client is registered. The loop below also relies on this when it parses the
  // authorization endpoint without checking the result.
  for (const std::string* endpoint : {&metadata->authorization_endpoint, &metadata->token_endpoint,
                                      &metadata->registration_endpoint}) {
    // Every endpoint must be an address the login may use: https, or http on this PC.
    if (!url::parse(*endpoint) || !oauth_address_allowed(*endpoint))
      return Err(err_conn_login_oauth_metadata_invalid(name, host, "OAuth endpoint is invalid; host=" + host));
  }
  // A document naming another issuer than the one asked is not this server's.
  if (metadata->issuer && trim_trailing_slashes(*metadata->issuer) != issuer)
    return Err(err_conn_login_oauth_metadata_invalid(name, host, "OAuth issuer does not match; host=" + host));
  // Set once, outside the loop, so registration and a second round use up the same time. With the
  // default of 300 seconds, a first round that took 200 leaves about 100. The steady clock ignores
  // changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + options.browser_wait;

  std::optional<CallbackListener> listener;
  std::string client_id;
  // Reuse needs the same issuer, a client id, its port and enough scopes: an entry with "read
  // write" serves a connection asking for "read", but not one asking for "read admin".
  if (auto stored = logins.find_login(name); stored && stored->issuer == issuer &&
                                             scopes_cover(stored->scopes, connection.scopes) &&
                                             stored->client_id && stored->redirect_port) {
    // Only the registered port will do, as the redirect address contains it. If another program
    // holds it, the listener stays empty and the loop registers a new client on a free port.
    if (auto bound = CallbackListener::bind(*stored->redirect_port)) {
      listener = std::move(*bound);
      client_id = *stored->client_id;
    }
  }
  bool retried = false;
  // Leaves by return. The loop continues only after reset_and_retry, which sets retried, so there
  // are at most two rounds.
  for (;;) {
    if (!listener) {
      QV_TRY_ASSIGN(auto registration, register_oauth_client(*metadata, connection, device_name, issuer, logins));
      listener = std::move(registration.listener);
      client_id = std::move(registration.client_id);
    }
    auto port = listener->port();
    if (!port) return Err(err_conn_login_callback_listener_failed(name, port.error()));
    const std::string redirect = redirect_uri(*port);
    // Made anew each round, so every page opened has its own state and verifier.
    const Pkce pkce = new_pkce();
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"response_type", "code"},        {"client_id", client_id},   {"redirect_uri", redirect},
        {"code_challenge", pkce.challenge}, {"code_challenge_method", "S256"}, {"state", pkce.state}};
    if (connection.scopes) pairs.emplace_back("scope", *connection.scopes);
    if (connection.resource) pairs.emplace_back("resource", *connection.resource);
    auto auth = url::parse(metadata->authorization_endpoint);
    std::string address = auth->href();
    std::string fragment;
    // The fragment is cut off and put back at the end; parameters added after a "#" would belong
    // to it and not reach the server.
    if (auto hash = address.find('#'); hash != std::string::npos) {
      fragment = address.substr(hash);
      address.resize(hash);
    }
    // Picks the separator: "/auth" gets "?", "/auth?a=1" gets "&", and "/auth?" needs nothing
    // because its question mark is already there.
    address += auth->query ? (auth->query->empty() ? "" : "&") : "?";
    address += form_body(pairs) + fragment;
    if (auto opened = open(address); !opened) {
      if (opened.error().not_supported) return Err(err_conn_login_browser_unavailable(name));
      return Err(err_conn_login_browser_open_failed(name, opened.error().text));
    }
    QV_TRY_ASSIGN(auto outcome, wait_for_callback(*listener, pkce.state, deadline, name, options.stopped));
    // Emptying the listener is what makes the next round register: the top of the loop registers
    // only when there is none.
    auto reset_and_retry = [&]() {
      logins.reset_login_client(name, issuer);
      listener.reset();
      retried = true;
    };
    // A second refusal ends the login; without this test a server that refuses each client would
    // keep the loop registering.
    if (std::holds_alternative<CallbackClientRejected>(outcome)) {
      if (retried) return Err(err_conn_login_callback_invalid(name));
      reset_and_retry();
      continue;
    }
    const std::string& code = std::get<CallbackCode>(outcome).code;
    const std::string token_host = host_label(metadata->token_endpoint);
    OauthRequest exchange;
    exchange.method = "POST";
    exchange.url = metadata->token_endpoint;
    // The redirect address and client id repeat those of the authorization page, and the verifier
    // is what the server checks against the challenge sent there.
    exchange.form = std::vector<std::pair<std::string, std::string>>{{"grant_type", "authorization_code"},
                                                                     {"code", code},
                                                                     {"redirect_uri", redirect},
                                                                     {"client_id", client_id},
                                                                     {"code_verifier", pkce.verifier}};
    auto reply = oauth_send(exchange);
    if (!reply && reply.error().client_failed) return Err(err_conn_login_oauth_client_failed(name, reply.error().text));
    if (!reply)
      return Err(err_conn_login_code_exchange_unreachable(name, token_host, cause_detail(reply.error().text, token_host)));
    if (reply->status < 200 || reply->status > 299) {
      auto body = json::parse(reply->body);
      auto code_text = body ? oauth_error_code(*body) : std::nullopt;
      // Only "invalid_client" earns another round, since a new registration can cure it. Other
      // codes, and bodies that are not JSON, end as a rejection.
      if (code_text && *code_text == "invalid_client" && !retried) {
        reset_and_retry();
        continue;
      }
      return Err(err_conn_login_code_exchange_rejected(name, token_host, status_detail(reply->status, token_host)));
    }
    auto tokens = read_token_response(reply->body);
    if (!tokens)
      return Err(err_conn_login_code_exchange_response_invalid(name, token_host, cause_detail(tokens.error(), token_host)));
    // login_access_token treats a stored empty token as no token, so storing one would report a
    // login that does not work.
    if (tokens->access_token.empty())
      return Err(err_conn_login_code_exchange_response_invalid(
          name, token_host, cause_detail("OAuth 서버가 빈 access token을 반환했습니다", token_host)));
    std::optional<std::int64_t> expires_at;
    if (tokens->expires_in) {
      const std::uint64_t at = oauth_expires_at(*tokens->expires_in);
      // oauth_expires_at may return the largest unsigned value. Cast directly it would become -1,
      // which login_expired reads as expired, so it is capped at INT64_MAX.
      expires_at = static_cast<std::int64_t>(std::min<std::uint64_t>(at, static_cast<std::uint64_t>(INT64_MAX)));
    }
    auto final_port = listener->port();
    if (!final_port) return Err(err_conn_login_callback_listener_failed(name, final_port.error()));
    core::LoginEntry entry;
    // Read again because the entry may have changed during the wait for the browser. Starting from
    // it keeps the stored client id and port; if it is gone, this round's values fill them in.
    if (auto stored = logins.find_login(name)) {
      entry = std::move(*stored);
    } else {
      entry.client_id = client_id;
      entry.redirect_port = *final_port;
    }
    entry.issuer = issuer;
    entry.scopes = connection.scopes;
    entry.access_token = std::move(tokens->access_token);
    // Overwrites even when the answer has no refresh token: one from an earlier login must not
    // stay beside the new access token. StoredLogins::refresh_login does the opposite and keeps
    // the old one.
    entry.refresh_token = std::move(tokens->refresh_token);
    entry.expires_at = expires_at;
    QV_TRY(logins.store_login(name, std::move(entry)));
    return Ok();
  }
}

}  // namespace qv::connections
