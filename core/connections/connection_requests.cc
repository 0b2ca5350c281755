/*
 * Sends a window's call through a connection its app has declared. connection_call has
 * authorize_connection turn window and permission into a connection; relay connections then go
 * through the linked server with the link's token, the others straight to the connection's address
 * with a login token. Both paths end in the same reply record or in an error, and the login path
 * can also end in a request to log in. A login call answered 401 is repeated once with a refreshed
 * token.
 */
#include "core/connections/connection_requests.h"

#include "contract/codec/codec.h"
#include "contract/error/byte_size.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"
#include "contract/registry/connection_relay.h"
#include "contract/validation/path_safety.h"
#include "core/connections/oauth_http.h"
#include "core/state/core.h"
#include "core/state/readiness.h"
#include "core/state/state_commands.h"
#include "data/asset_validation.h"
#include "platform/https/client.h"
#include "platform/https/ip_address.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/url/percent.h"
#include "platform/text/utf8.h"
#include "platform/url/url.h"

namespace qv::connections {

namespace {

std::string_view method_text(def::HttpMethod m) {
  switch (m) {
    case def::HttpMethod::Get: return "GET";
    case def::HttpMethod::Post: return "POST";
    case def::HttpMethod::Put: return "PUT";
    case def::HttpMethod::Patch: return "PATCH";
    case def::HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

// Accepts tab and printable ASCII, 0x20 to 0x7e; an empty value passes. A content type with other
// bytes is not used as the mime of a login connection's reply.
bool visible_header(std::string_view v) {
  for (unsigned char c : v)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return s;
}

// The relay's answer record as the server writes it.
Result<core::ConnectionCallReply, std::string> read_relay_reply(std::string_view text, bool base64_body) {
  auto reply = codec::from_text<registry::ConnectionReply>(text);
  if (!reply) return Err(reply.error().text());
  if (reply->status > 999) return Err(std::string("invalid `status`"));
  core::ConnectionCallReply out;
  out.status = reply->status;
  if (!reply->mime.empty()) {
    out.mime = reply->mime;
    out.headers.emplace_back("content-type", reply->mime);
  }
  // One source fills the body, in this order: JSON, text, base64. Base64 stays encoded when the
  // caller asked for that; otherwise it is decoded, and a bad encoding fails the whole reply. With
  // none of them the body stays empty.
  if (reply->json) {
    out.body = json::to_string(*reply->json);
  } else if (reply->text) {
    out.body = std::move(*reply->text);
  } else if (reply->data_base64 && base64_body) {
    out.body_base64 = std::move(*reply->data_base64);
  } else if (reply->data_base64) {
    auto bytes = data::decode_base64_strict(*reply->data_base64);
    if (!bytes) return Err("invalid `data_base64`: " + bytes.error());
    out.body.assign(bytes->begin(), bytes->end());
  }
  // The relay gives the wait as a number, not as a header: 30 becomes retry-after "30".
  if (reply->rate_limit && reply->rate_limit->retry_after_secs)
    out.headers.emplace_back("retry-after", std::to_string(*reply->rate_limit->retry_after_secs));
  return out;
}

core::ConnectionCallResult relay_call(core::Core& core, const AuthorizedConnection& a, const core::ConnectionCall& call) {
  (void)core::wait_startup_ready(core, core::ReadinessFor::Link);
  // The result of the wait above is not used; the state read here decides whether the link is
  // connected.
  const bool connected = core.store().read([](const core::CoreState& s) {
    return std::holds_alternative<core::LinkConnected>(s.link);
  });
  auto link = core.current_link();
  const std::string& name = a.connection.name;
  // Both are tested because the link is fetched after the state was read and may have changed in
  // between.
  if (!link || !connected) return err_conn_request_relay_disconnected(name);
  registry::ConnectionRequest outgoing;
  outgoing.app_id = a.app_id;
  outgoing.method = call.method;
  outgoing.path = call.path;
  outgoing.query = call.query;
  outgoing.body = call.body;
  outgoing.accept = call.bytes ? registry::ConnectionAccept::Bytes : registry::ConnectionAccept::Text;
  json::Value request;
  codec::to_value(outgoing, request);
  const std::string host = host_label(link->server_url);
  auto reply = core.registry().connection_request(link->server_url, link->token, name, request);
  if (!reply) {
    const core::RegistryError& e = reply.error();
    // Failure messages pass through mask_token with the link's token before they go into the
    // call's error.
    auto masked = [&](const std::string& text) { return mask_token(text, link->token); };
    switch (e.variant) {
      case core::RegistryError::Variant::Unauthorized:
        return err_conn_request_relay_rejected(name, host, status_detail(401, host));
      case core::RegistryError::Variant::NotFound:
        return err_conn_request_relay_rejected(name, host, status_detail(404, host));
      case core::RegistryError::Variant::Server: {
        // The server's own error goes back to the caller, with its code set to Server whatever
        // came in. It is changed on a copy, since e is const.
        CoreError server = e.server;
        server.code = ErrorCode::Server;
        return server;
      }
      case core::RegistryError::Variant::Failure:
        switch (e.kind) {
          case core::FailureKind::Request: return err_conn_request_relay_unreachable(name, host, masked(e.message));
          case core::FailureKind::Status: return err_conn_request_relay_rejected(name, host, masked(e.message));
          case core::FailureKind::Read:
            return err_conn_request_relay_response_read_failed(name, host, masked(e.message));
        }
    }
    return err_conn_request_relay_unreachable(name, host, masked(e.message));
  }
  auto read = read_relay_reply(*reply, call.bytes && call.base64_body);
  if (!read) return err_conn_request_relay_response_read_failed(name, host, cause_detail(read.error(), host));
  return std::move(*read);
}

}  // namespace

// Works in two stages: the state read finds the app and the connection name behind the permission,
// then the connection's own record is checked for path and write access. Writing therefore has to
// be granted twice, as Readwrite in the app's permission and as writable on the connection.
Result<AuthorizedConnection, CoreError> authorize_connection(core::Core& core, std::string_view window_id,
                                                             std::string_view permission, bool write,
                                                             std::string_view path) {
  QV_TRY_ASSIGN(auto found, core.store().read([&](const core::CoreState& s) -> Result<std::pair<std::string, std::string>, CoreError> {
    const auto* window = static_cast<decltype(&s.shared.windows.front())>(nullptr);
    for (const auto& w : s.shared.windows)
      if (w.id == window_id) window = &w;
    if (window == nullptr) return Err(err_conn_authorize_window_not_found());
    const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
    if (version == nullptr) return Err(err_conn_authorize_app_not_found());
    for (const auto& p : version->definition.permissions) {
      const bool same = std::visit([&](const auto& d) { return d.id == permission; }, static_cast<const def::PermissionDecl::Variant&>(p));
      if (!same) continue;
      const auto* c = std::get_if<def::ConnectionPermission>(&p);
      if (c == nullptr) break;
      if (write && c->access != def::FileAccess::Readwrite) return Err(err_conn_authorize_read_only(permission));
      return std::make_pair(window->app_id, c->connection);
    }
    return Err(err_conn_authorize_permission_missing(permission));
  }));
  const std::string& name = found.second;
  auto info = core::find_connection_info(core, name);
  // A miss is not final at first: the lookup waits for startup readiness and tries once more
  // before the name counts as unknown. linked goes into the error, to tell an unknown name from a
  // core that is not connected.
  if (!info) {
    const bool linked =
        core::wait_startup_ready(core, core::ReadinessFor::Connections) != core::ReadinessPhase::NotConnected;
    if (linked) info = core::find_connection_info(core, name);
    if (!info) return Err(conn_authorize_unknown_connection_error(name, linked));
  }
  // A path has to pass both checks, and failing either gives the same error.
  if (!validation::is_safe_request_path(path) || !conn_allowed_paths_permit(info->paths, path)) {
    return Err(err_conn_authorize_path_denied(name));
  }
  if (write && !info->writable) return Err(err_conn_authorize_write_denied(name));
  return AuthorizedConnection{found.first, std::move(*info)};
}

// Sends one request and returns the answer whatever its status, 401 included; connection_call
// decides about a second try.
Result<core::ConnectionCallReply, CoreError> oauth_connection_request(const registry::ConnectionInfo& connection,
                                                                      const std::string& token,
                                                                      const core::ConnectionCall& call,
                                                                      std::function<bool()> stopped) {
  const std::string& name = connection.name;
  std::string address = connection.base_url + call.path;
  const std::string host = host_label(address);
  auto u = url::parse(address);
  if (!u || !u->host || !oauth_address_allowed(address))
    return Err(err_conn_request_oauth_unreachable(name, host, cause_detail("주소가 올바르지 않음", host)));
  std::string query;
  url::append_form_pairs(query, call.query);
  // New pairs go between the existing query and the fragment. With the pair y=2, an address ending
  // in /a?x=1#f ends in /a?x=1&y=2#f, and /a ends in /a?y=2. An empty query, as in /a?, gets no
  // second question mark.
  if (!query.empty()) {
    std::string href = u->href();
    const auto hash = href.find('#');
    std::string fragment;
    if (hash != std::string::npos) {
      fragment = href.substr(hash);
      href.resize(hash);
    }
    href += (u->query ? (u->query->empty() ? "" : "&") : "?") + query + fragment;
    address = href;
  } else {
    address = u->href();
  }
  https::PinnedRequest pinned;
  pinned.method = std::string(method_text(call.method));
  pinned.url = address;
  pinned.host = u->hostname();
  pinned.plain_http = u->scheme == "http";
  pinned.port = u->port ? *u->port : static_cast<std::uint16_t>(url::default_port(u->scheme));
  // A host written as an IP address is used directly as the one address to connect to. A name is
  // resolved here, and the addresses found travel with the request.
  if (u->host->kind == url::HostKind::kIpv4) {
    auto a = https::IpAddress::v4_of(u->host->ipv4);
    pinned.host = a.text();
    pinned.addresses.push_back(a);
  } else if (u->host->kind == url::HostKind::kIpv6) {
    auto a = https::IpAddress::v6_of(u->host->ipv6);
    pinned.host = a.text();
    pinned.addresses.push_back(a);
  } else {
    auto resolved = https::system_resolve(pinned.host, pinned.port);
    if (!resolved) return Err(err_conn_request_oauth_unreachable(name, host, cause_detail(resolved.error(), host)));
    pinned.addresses = std::move(*resolved);
  }
  pinned.headers.emplace_back("Authorization", "Bearer " + token);
  if (call.body) {
    pinned.headers.emplace_back("Content-Type", "application/json");
    pinned.body = json::to_string(*call.body);
  }
  pinned.user_agent = "quorvellanta";
  const std::uint64_t cap = call.bytes ? kBytesReplyCap : kTextReplyCap;
  pinned.max_response_bytes = cap;
  pinned.timeout_ms = 60000;
  pinned.stopped = std::move(stopped);
  auto raw = https::send_pinned(pinned);
  if (!raw) {
    const auto& e = raw.error();
    if (e.kind == https::ClientError::Kind::kTooLarge)
      return Err(err_conn_request_oauth_response_too_large(name, format_byte_size(cap)));
    std::string text = e.timed_out ? std::string("시간 초과") : e.text;
    // head_received splits the remaining failures: a time-out before the answer's head counts as
    // unreachable, one while the body comes in as a failed read.
    if (e.head_received) return Err(err_conn_request_oauth_response_read_failed(name, host, cause_detail(text, host)));
    return Err(err_conn_request_oauth_unreachable(name, host, cause_detail(text, host)));
  }
  core::ConnectionCallReply out;
  out.status = raw->status;
  for (auto& [k, v] : raw->headers) {
    std::string key = lower(k);
    // v is read here before the next line moves it away. The first content-type that passes
    // visible_header becomes the mime; the header stays in the list either way.
    if (key == "content-type" && !out.mime && visible_header(v)) out.mime = v;
    out.headers.emplace_back(std::move(key), std::move(v));
  }
  // A call for text has its body checked as UTF-8; the others get the bytes as they came.
  if (call.text) {
    if (auto fault = text::utf8_fault(raw->body)) return Err(err_conn_request_oauth_response_text_invalid(name, *fault));
  }
  out.body = std::move(raw->body);
  return out;
}

core::ConnectionCallResult connection_call(core::Core& core, StoredLogins& logins, const core::ConnectionCall& call) {
  auto authorized = authorize_connection(core, call.window_id, call.permission, call.method != def::HttpMethod::Get, call.path);
  if (!authorized) return std::move(authorized).error();
  const registry::ConnectionInfo& info = authorized->connection;
  // Relay calls leave here and do not touch the stored logins.
  if (info.kind == registry::ConnectionKind::Relay) return relay_call(core, *authorized, call);
  // Two outcomes are kept apart: a failure ends the call with its error, while success without a
  // token asks for a login.
  auto token = logins.login_access_token(info.name, info.scopes);
  if (!token) return std::move(token).error();
  if (!*token) return core::LoginRequired{call.permission};
  // A request under way when the core stops ends at once instead of holding the stop for its time limit.
  auto stopping = [&core] { return core.shutting_down(); };
  auto first = oauth_connection_request(info, **token, call, stopping);
  if (!first) return std::move(first).error();
  // A 403 or 500 goes back to the caller as an answer; 401 alone starts a second try.
  if (first->status != 401) return std::move(*first);
  auto second_token = logins.refresh_login(info.name, **token);
  if (!second_token) return std::move(second_token).error();
  if (!*second_token) return core::LoginRequired{call.permission};
  auto second = oauth_connection_request(info, **second_token, call, stopping);
  if (!second) return std::move(second).error();
  if (second->status != 401) return std::move(*second);
  // The refreshed token was refused as well, so there is no third request: the token is passed to
  // logins_invalidate and the caller is asked to log in.
  logins.logins_invalidate(info.name, **second_token);
  return core::LoginRequired{call.permission};
}

}  // namespace qv::connections
