/*
 * Turns a request for a public HTTPS resource into a pinned exchange and its reply into a filtered
 * response. prepare_public_http_request checks the base URL and path, resolves the host, requires
 * every address to be public, and passes those same addresses to send_pinned, so the connection
 * cannot go to an address that was not tested. read_public_response then shapes the reply. The two
 * GET functions are thin entries to this path, and a TestSeam can replace the resolver, the public
 * test, the port and the certificate file.
 */
#include "platform/https/public_https.h"

#include "platform/https/client.h"
#include "platform/url/url.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::https {

namespace {

using Kind = PublicHttpError::Kind;

PublicHttpError error(Kind kind, std::string text = {}) { return PublicHttpError{kind, std::move(text)}; }


std::optional<IpAddress> host_address(const url::Host& host) {
  if (host.kind == url::HostKind::kIpv4) return IpAddress::v4_of(host.ipv4);
  if (host.kind == url::HostKind::kIpv6) return IpAddress::v6_of(host.ipv6);
  return std::nullopt;
}

}  // namespace

std::string_view method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::kGet: return "GET";
    case HttpMethod::kPost: return "POST";
    case HttpMethod::kPut: return "PUT";
    case HttpMethod::kPatch: return "PATCH";
    case HttpMethod::kDelete: return "DELETE";
  }
  return "GET";
}

// Three kinds have a fixed message and ignore text; only kFailed shows the text it was given.
std::string PublicHttpError::message() const {
  switch (kind) {
    case Kind::kNotAllowed: return "허용하지 않은 공개 HTTPS 주소 또는 경로입니다";
    case Kind::kNonPublicAddress: return "공개 주소가 아닌 DNS 결과입니다";
    case Kind::kTooLarge: return "응답이 너무 큽니다";
    case Kind::kFailed: return text;
  }
  return text;
}

bool is_bare_authority(std::string_view after_scheme) {
  const size_t slash = after_scheme.find('/');
  const std::string_view authority = after_scheme.substr(0, slash);
  if (authority.find('@') != std::string_view::npos) return false;
  return slash == std::string_view::npos || slash + 1 == after_scheme.size();
}

// Builds the response callers see. Header names become lower-case keys, cookies are dropped, and a
// value that is not valid UTF-8 is left out without failing the reply.
PublicHttpResponse read_public_response(uint16_t status, const HeaderList& headers, std::string body) {
  PublicHttpResponse out;
  out.status = status;
  for (const auto& [name, value] : headers) {
    std::string key = name;
    for (char& c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (key == "set-cookie" || key == "set-cookie2") continue;
    if (!qv::text::is_valid_utf8(value)) continue;
    auto [it, inserted] = out.headers.try_emplace(key, value);
    // Repeated headers are joined in arrival order: "a" then "b" under one name become "a, b".
    if (!inserted) {
      it->second += ", ";
      it->second += value;
    }
  }
  out.rate_limit = read_rate_limit_headers(status, headers);
  // Read from the received list, not the joined map, and left unset when the value is not a
  // visible header value.
  if (const std::string* v = find_header(headers, "retry-after"); v && is_visible_header_value(*v)) out.retry_after = *v;
  if (const std::string* v = find_header(headers, "content-type"); v && is_visible_header_value(*v)) {
    out.content_type = *v;
  }
  out.body = std::move(body);
  return out;
}

// The checks run from cheap to costly, and nothing is resolved or sent until the base URL and path
// have passed. The first failed check decides the error kind.
qv::Result<PublicHttpResponse, PublicHttpError> prepare_public_http_request(const PublicHttpRequest& request,
                                                                            const PublicRequestRules& rules,
                                                                            const TestSeam* seam) {
  auto is_public = [&](const IpAddress& a) { return seam && seam->is_public ? seam->is_public(a) : is_public_ip(a); };
  // 1-2: the base URL.
  auto parsed = url::parse(request.base_url);
  if (!parsed) return qv::Err(error(Kind::kNotAllowed));
  const url::Url& base = *parsed;
  std::optional<IpAddress> literal = base.host ? host_address(*base.host) : std::nullopt;
  if (literal) {
    if (!is_public(*literal)) return qv::Err(error(Kind::kNonPublicAddress));
    const size_t sep = request.base_url.find("://");
    // An IP-literal base never reaches rules.is_https_base_url, so its shape is checked here:
    // https, no credentials, port, query or fragment, no white space, and nothing after the host
    // but one slash.
    const bool ok = base.scheme == "https" && base.username.empty() && base.password.empty() && !base.port &&
                    base.pathname() == "/" && !base.query && !base.fragment && !qv::text::contains_unicode_white_space(request.base_url) &&
                    sep != std::string::npos &&
                    is_bare_authority(std::string_view(request.base_url).substr(sep + 3));
    if (!ok) return qv::Err(error(Kind::kNotAllowed));
  } else if (!rules.is_https_base_url || !rules.is_https_base_url(request.base_url)) {
    // A rule that was not supplied counts as a refusal, here and for the path below.
    return qv::Err(error(Kind::kNotAllowed));
  }
  // 3: the path.
  if (!rules.path_allowed || !rules.path_allowed(request.allowed_paths, request.path)) {
    return qv::Err(error(Kind::kNotAllowed));
  }
  // 4-5: the addresses, each of which must be public.
  const uint16_t port = seam ? seam->port : 443;
  // The brackets around an IPv6 host are stripped so that parse_ip can read it: "[2001:db8::1]"
  // becomes "2001:db8::1".
  std::string host = base.hostname();
  while (!host.empty() && host.front() == '[') host.erase(0, 1);
  while (!host.empty() && host.back() == ']') host.pop_back();
  std::vector<IpAddress> addresses;
  if (auto ip = parse_ip(host)) {
    addresses.push_back(*ip);
  } else {
    auto resolved = seam && seam->resolver ? seam->resolver(host, port) : system_resolve(host, port);
    if (!resolved) return qv::Err(error(Kind::kFailed, std::move(resolved).error()));
    addresses = std::move(resolved).value();
  }
  if (addresses.empty()) return qv::Err(error(Kind::kNonPublicAddress));
  for (const IpAddress& a : addresses) {
    if (!is_public(a)) return qv::Err(error(Kind::kNonPublicAddress));
  }
  // 6, 8: the request URL and its query.
  std::string url_text;
  if (port == 443) {
    std::string_view base_text = request.base_url;
    while (!base_text.empty() && base_text.back() == '/') base_text.remove_suffix(1);
    // Trailing slashes go, so a path of "/v1" is joined with a single slash.
    url_text = std::string(base_text);
  } else {
    // With a seam's port, the URL is rebuilt from the host alone, so any path in the base URL is
    // dropped.
    url_text = "https://" + base.hostname() + ":" + std::to_string(port);
  }
  url_text += request.path;
  append_form_query(url_text, request.query);
  // 7-9: the pinned exchange.
  PinnedRequest pinned;
  // The time limits are not set here, so PinnedRequest's default of 60000 ms for the whole
  // exchange applies.
  pinned.method = std::string(method_name(request.method));
  pinned.url = std::move(url_text);
  pinned.host = host;
  pinned.port = port;
  pinned.addresses = std::move(addresses);
  for (const auto& [name, value] : request.headers) pinned.headers.emplace_back(name, value);
  pinned.body = request.body;
  pinned.user_agent = std::string(kUserAgent);
  pinned.max_response_bytes = request.max_response_bytes;
  if (seam) pinned.ca_file = seam->ca_file;
  pinned.stopped = request.stopped;
  auto raw = send_pinned(pinned);
  if (!raw) {
    ClientError e = std::move(raw).error();
    if (e.kind == ClientError::Kind::kTooLarge) return qv::Err(error(Kind::kTooLarge));
    // Only the description is passed on; a timeout, a stop and a refused connection all reach the
    // caller as kFailed.
    return qv::Err(error(Kind::kFailed, std::move(e.text)));
  }
  // 10: the response.
  return read_public_response(raw->status, raw->headers, std::move(raw->body));
}

qv::Result<PublicHttpResponse, PublicHttpError> public_https_get(std::string_view base_url,
                                                                 const std::vector<std::string>& allowed_paths,
                                                                 std::string_view path,
                                                                 const std::map<std::string, std::string>& query,
                                                                 uint64_t max_response_bytes,
                                                                 const PublicRequestRules& rules,
                                                                 const TestSeam* seam,
                                                                 std::function<bool()> stopped) {
  PublicHttpRequest request;
  request.base_url = std::string(base_url);
  request.allowed_paths = allowed_paths;
  request.path = std::string(path);
  request.query = query;
  request.max_response_bytes = max_response_bytes;
  request.stopped = std::move(stopped);
  return prepare_public_http_request(request, rules, seam);
}

// Same request, but the error is reduced to its message, so callers can no longer tell the kinds
// apart.
qv::Result<PublicHttpResponse, std::string> public_https_get_message(
    std::string_view base_url, const std::vector<std::string>& allowed_paths, std::string_view path,
    const std::map<std::string, std::string>& query, uint64_t max_response_bytes, const PublicRequestRules& rules,
    const TestSeam* seam, std::function<bool()> stopped) {
  auto r = public_https_get(base_url, allowed_paths, path, query, max_response_bytes, rules, seam, std::move(stopped));
  if (!r) return qv::Err(r.error().message());
  return std::move(r).value();
}
}  // namespace qv::https
