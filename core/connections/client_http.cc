/*
 * Turns a window's HTTP call into a request to a public address its app has declared, and packs
 * the answer for the client. Both operations first read the shared state: the window, the app
 * version it runs, the client's permission list, then the HTTP permission itself. They copy the
 * base address and paths into a grant, and the network call runs from that copy after the state
 * read has ended. The read accepts 2xx answers alone, while the request form adds methods, headers
 * and a body, hands back other statuses too, and reports successful writes to the core.
 */
#include "core/connections/client_http.h"

#include <algorithm>

#include "contract/error/catalogue_gen.h"
#include "contract/error/data_client.h"
#include "core/state/core.h"
#include "core/state/state_commands.h"
#include "data/public_http.h"
#include "platform/https/header_value.h"
#include "platform/json/writer.h"
#include "platform/text/white_space.h"
#include "platform/url/url.h"

namespace qv::connections {

namespace {

// Gives the host name for the error texts, or nothing when the address does not parse, has no host
// or has an empty one. The request itself does not depend on it.
std::optional<std::string> base_host(const std::string& base_url) {
  auto u = url::parse(base_url);
  if (!u || !u->host) return std::nullopt;
  std::string h = u->hostname();
  if (h.empty()) return std::nullopt;
  return h;
}

// The address, paths and write flag are copies, so they can be used after the state read.
// client_http_read leaves readwrite at false, since it sends nothing but a GET.
struct HttpGrant {
  std::string app_id;
  const def::AppDefinition* definition = nullptr;
  std::string base_url;
  std::vector<std::string> paths;
  bool readwrite = false;
};

https::HttpMethod public_method(def::HttpMethod m) {
  switch (m) {
    case def::HttpMethod::Get: return https::HttpMethod::kGet;
    case def::HttpMethod::Post: return https::HttpMethod::kPost;
    case def::HttpMethod::Put: return https::HttpMethod::kPut;
    case def::HttpMethod::Patch: return https::HttpMethod::kPatch;
    case def::HttpMethod::Delete: return https::HttpMethod::kDelete;
  }
  return https::HttpMethod::kGet;
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds capitals onto small letters: 'A' 0x41 becomes 0x61. The neighbours stay
  // out, as '@' becomes 0x60, just below 'a', and '[' becomes 0x7b, just above 'z'. Bytes from
  // 0x80 up stay above 'z' too.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}
bool valid_header_name(std::string_view n) {
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return out;
}

}  // namespace

std::map<std::string, std::string> client_query_pairs(const std::map<std::string, json::Value>& query) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : query) {
    if (v.is_null()) continue;
    // Texts skip the JSON writer, which would wrap them in quotes: the text "a b" goes in as a b,
    // while the number 3 is written as 3.
    out.emplace(k, v.is_string() ? std::string(v.as_string()) : json::to_string(v));
  }
  return out;
}

Result<ClientHttpReadReply, CoreError> client_http_read(core::Core& core, const std::string& window_id,
                                                        const std::string& permission, const std::string& path,
                                                        const std::map<std::string, json::Value>& query,
                                                        const https::TestSeam* seam) {
  QV_TRY_ASSIGN(auto grant, core.store().read([&](const core::CoreState& s) -> Result<HttpGrant, CoreError> {
    // decltype names the window type without evaluating front(), so an empty list does no harm
    // here.
    const auto* window = static_cast<decltype(&s.shared.windows.front())>(nullptr);
    for (const auto& w : s.shared.windows)
      if (w.id == window_id) window = &w;
    if (window == nullptr) return Err(err_data_client_http_window_not_found(window_id));
    const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
    if (version == nullptr) return Err(err_data_client_http_app_not_found(window->app_id));
    const def::AppDefinition& d = version->definition;
    // The client must list the permission itself; having it among the app's permissions is not
    // enough. A missing client, a missing list and an empty list are refused alike.
    if (!d.client || !d.client->http_permissions || d.client->http_permissions->empty() ||
        std::find(d.client->http_permissions->begin(), d.client->http_permissions->end(), permission) ==
            d.client->http_permissions->end())
      return Err(err_data_client_http_client_permission_denied(permission));
    for (const auto& p : d.permissions) {
      const bool same = std::visit([&](const auto& x) { return x.id == permission; }, static_cast<const def::PermissionDecl::Variant&>(p));
      if (!same) continue;
      const auto* http = std::get_if<def::HttpPermission>(&p);
      // The id belongs to another kind of permission, so the search ends in the same denial as an
      // unknown id.
      if (http == nullptr) break;
      HttpGrant g;
      g.base_url = http->base_url;
      g.paths = http->paths;
      return g;
    }
    return Err(err_data_client_http_app_permission_denied(permission));
  }));
  const auto host = base_host(grant.base_url);
  // A read under way when the core stops ends at once instead of holding the stop for its time limit.
  auto response = https::public_https_get(grant.base_url, grant.paths, path, client_query_pairs(query), kClientHttpCap,
                                          data::public_request_rules(), seam, [&core] { return core.shutting_down(); });
  if (!response) return Err(err_data_client_http_read_failed(path, response.error().message(), host));
  // A 304 or 404 that comes back is an error here and its body is dropped; client_http_request
  // would return it.
  if (response->status < 200 || response->status > 299)
    return Err(err_data_client_http_status_failed(path, response->status, host));
  return ClientHttpReadReply{std::move(response->body), std::move(response->content_type)};
}

// Compares the name without regard to case, first by prefix, then against the list. The three
// method-override names pass unless their value names connect, trace or track.
bool is_forbidden_request_header(std::string_view name, std::string_view value) {
  const std::string n = ascii_lower(name);
  if (n.starts_with("proxy-") || n.starts_with("sec-")) return true;
  static const char* const kForbidden[] = {
      "accept-charset", "accept-encoding", "access-control-request-headers", "access-control-request-method",
      "authorization", "connection", "content-length", "cookie", "cookie2", "date", "dnt", "expect", "host",
      "keep-alive", "origin", "proxy-authorization", "referer", "set-cookie", "te", "trailer",
      "transfer-encoding", "upgrade", "user-agent", "via"};
  for (const char* f : kForbidden)
    if (n == f) return true;
  if (n == "x-http-method" || n == "x-http-method-override" || n == "x-method-override") {
    // Splits the value at commas and trims each piece, so "GET, Trace" is refused for its second
    // piece. Without a comma, find gives npos and substr takes all that is left.
    std::string_view rest = value;
    for (;;) {
      const auto comma = rest.find(',');
      const std::string p = ascii_lower(text::trim_unicode_white_space(rest.substr(0, comma)));
      if (p == "connect" || p == "trace" || p == "track") return true;
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  return false;
}

// Checks the grant inside the state read, then the caller's body and headers, and only then goes
// to the network, so a call refused by these checks sends nothing. A status such as 404 or 500 is
// a normal result; errors stand for refusals and for requests that got no usable answer.
Result<https::PublicHttpResponse, CoreError> client_http_request(core::Core& core, const ClientHttpRequest& r,
                                                                 const https::TestSeam* seam) {
  QV_TRY_ASSIGN(auto grant, core.store().read([&](const core::CoreState& s) -> Result<HttpGrant, CoreError> {
    const auto* window = static_cast<decltype(&s.shared.windows.front())>(nullptr);
    for (const auto& w : s.shared.windows)
      if (w.id == r.window_id) window = &w;
    if (window == nullptr) return Err(err_data_client_http_request_window_not_found());
    const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
    if (version == nullptr) return Err(err_data_client_http_request_app_not_found(window->app_id));
    const def::AppDefinition& d = version->definition;
    if (!d.client || !d.client->http_permissions || d.client->http_permissions->empty() ||
        std::find(d.client->http_permissions->begin(), d.client->http_permissions->end(), r.permission) ==
            d.client->http_permissions->end())
      return Err(err_data_client_http_request_client_permission_denied(r.permission));
    HttpGrant g;
    bool found = false;
    for (const auto& p : d.permissions) {
      const bool same = std::visit([&](const auto& x) { return x.id == r.permission; }, static_cast<const def::PermissionDecl::Variant&>(p));
      if (!same) continue;
      const auto* http = std::get_if<def::HttpPermission>(&p);
      if (http == nullptr) break;
      g.base_url = http->base_url;
      g.paths = http->paths;
      g.readwrite = http->access == def::FileAccess::Readwrite;
      found = true;
      break;
    }
    if (!found) return Err(err_data_client_http_request_permission_invalid(r.permission));
    // The app must require the "http" module at 3 or higher; an absent module and one at 2 are
    // refused with the same error.
    auto module = d.requires_.modules.find("http");
    if (module == d.requires_.modules.end() || module->second < 3)
      return Err(err_data_client_http_request_module_version(r.permission));
    // A GET needs no write access; the other methods need the permission to be declared Readwrite.
    if (r.method != def::HttpMethod::Get && !g.readwrite) return Err(err_data_client_http_request_write_denied(r.permission));
    return g;
  }));
  if (r.method == def::HttpMethod::Get && r.body) return Err(err_data_client_http_request_get_body());
  QV_TRY(client_http_header_count_error(r.headers.size()));
  for (const auto& [name, value] : r.headers) {
    if (!valid_header_name(name)) return Err(err_data_client_http_request_header_name_invalid(name));
    QV_TRY(client_http_header_value_size_error(name, value));
    if (!https::is_request_header_value(value)) return Err(err_data_client_http_request_header_value_invalid(name));
    if (is_forbidden_request_header(name, value)) return Err(err_data_client_http_request_header_forbidden(name));
  }
  if (r.body) QV_TRY(client_http_body_size_error(r.body->size()));
  const auto host = base_host(grant.base_url);
  https::PublicHttpRequest request;
  request.base_url = grant.base_url;
  request.allowed_paths = grant.paths;
  request.path = r.path;
  request.query = client_query_pairs(r.query);
  request.method = public_method(r.method);
  request.headers = r.headers;
  request.body = r.body;
  request.max_response_bytes = kClientHttpCap;
  request.stopped = [&core] { return core.shutting_down(); };
  auto response = https::prepare_public_http_request(request, data::public_request_rules(), seam);
  if (!response) {
    const auto& e = response.error();
    // Each case returns. The code after the switch reads the response, so it must not be reached
    // with an error.
    switch (e.kind) {
      case https::PublicHttpError::Kind::kNotAllowed:
        return Err(err_data_client_http_request_address_invalid(path_before_query(r.path)));
      case https::PublicHttpError::Kind::kNonPublicAddress: return Err(err_data_client_http_request_private_address(r.path));
      case https::PublicHttpError::Kind::kTooLarge: return Err(err_data_client_http_request_response_too_large());
      case https::PublicHttpError::Kind::kFailed:
        return Err(err_data_client_http_request_transport_failed(r.path, e.text, host));
    }
  }
  // A POST answered 201 is reported; a POST answered 409 and a GET are not. The report names the
  // permission, not the path.
  if (r.method != def::HttpMethod::Get && response->status >= 200 && response->status <= 299) {
    core.notify_connection_written(r.permission);
  }
  return std::move(*response);
}

std::string encode_client_http_response(const https::PublicHttpResponse& response) {
  json::Value meta = json::Value::object();
  meta.append_member("status", json::Value(static_cast<std::uint64_t>(response.status)));
  json::Value headers = json::Value::object();
  for (const auto& [k, v] : response.headers) headers.append_member(k, json::Value(v));
  meta.append_member("headers", std::move(headers));
  meta.append_member("mime", json::Value(response.content_type));
  const std::string text = json::to_string(meta);
  std::string out;
  out.reserve(4 + text.size() + response.body.size());
  // Counts the bytes of the meta text alone, not of the body. A length of 300 is 0x0000012c and
  // goes out as 00 00 01 2c, each cast keeping the low eight bits of the shifted number.
  const auto n = static_cast<std::uint32_t>(text.size());
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  out += text;
  out += response.body;
  return out;
}

}  // namespace qv::connections
