/*
 * Sends one GET for a store file through either of two routes and returns the same response and
 * error types from both. The allowed route checks the path, parses the origin, settles the
 * addresses itself and sends a request pinned to them, then builds the public response record from
 * the raw reply. The public route fills in a request and leaves the checks and the sending to the
 * shared public HTTPS code.
 */
#include "core/store_client/store_transport.h"

#include "contract/validation/references.h"
#include "data/public_http.h"
#include "platform/https/client.h"
#include "platform/https/rate_limit.h"
#include "platform/url/url.h"

namespace qv::store {

namespace {

using Kind = PublicHttpError::Kind;

PublicHttpError failed(std::string text) { return PublicHttpError{Kind::kFailed, std::move(text)}; }

}  // namespace

StoreResponse AllowedServerTransport::get(std::string_view origin, const std::vector<std::string>& allowed_paths,
                                          std::string_view path, const std::optional<std::string>& invite,
                                          std::uint64_t max_bytes) const {
  // Checked first, so a refused path causes no name lookup and no connection.
  if (!validation::path_allowed(allowed_paths, path)) return Err(PublicHttpError{Kind::kNotAllowed, {}});
  auto parsed = url::parse(origin);
  if (!parsed || !parsed->host || (parsed->scheme != "http" && parsed->scheme != "https")) {
    return Err(failed("the store address cannot be requested"));
  }
  https::PinnedRequest request;
  request.url = std::string(origin) + std::string(path);
  // Brackets around an IPv6 host are stripped below, so [::1] becomes ::1, a form parse_ip can
  // read.
  request.host = parsed->hostname();
  while (!request.host.empty() && request.host.front() == '[') request.host.erase(0, 1);
  while (!request.host.empty() && request.host.back() == ']') request.host.pop_back();
  request.plain_http = parsed->scheme == "http";
  request.port = parsed->port ? *parsed->port : static_cast<std::uint16_t>(url::default_port(parsed->scheme));
  // A literal address is used as it is and skips the resolver; a name is resolved once here, and
  // the request carries the addresses found.
  if (auto ip = https::parse_ip(request.host)) {
    request.addresses.push_back(*ip);
  } else {
    auto resolved = seam_ && seam_->resolver ? seam_->resolver(request.host, request.port)
                                             : https::system_resolve(request.host, request.port);
    if (!resolved) return Err(failed(std::move(resolved).error()));
    request.addresses = std::move(resolved).value();
  }
  if (invite) request.headers.emplace_back(std::string(kInviteHeader), *invite);
  request.max_response_bytes = max_bytes;
  request.timeout_ms = 5000;
  request.connect_timeout_ms = 2000;
  if (seam_) request.ca_file = seam_->ca_file;
  request.stopped = stopped_;
  auto raw = https::send_pinned(request);
  if (!raw) {
    https::ClientError e = std::move(raw).error();
    // Too large keeps its own kind so that callers can tell it from other failures, which all
    // become kFailed with the client's text.
    if (e.kind == https::ClientError::Kind::kTooLarge) return Err(PublicHttpError{Kind::kTooLarge, {}});
    return Err(failed(std::move(e.text)));
  }
  // Only values of visible ASCII and tabs are kept; the content type and the retry hint are the entries
  // of what is kept (repeats joined).
  https::HeaderList kept;
  for (const auto& [name, value] : raw->headers) {
    if (https::is_visible_header_value(value)) kept.emplace_back(name, value);
  }
  PublicHttpResponse response = https::read_public_response(raw->status, kept, std::move(raw->body));
  // Read from the raw headers, not from the filtered list, so the filter above does not affect the
  // rate limit.
  response.rate_limit = https::read_rate_limit_headers(raw->status, raw->headers);
  // The pointer leads into response.headers, so the values are copied into the response's own
  // fields and the map is not changed meanwhile.
  auto entry = [&](const char* name) -> const std::string* {
    auto it = response.headers.find(name);
    return it == response.headers.end() ? nullptr : &it->second;
  };
  const std::string* content_type = entry("content-type");
  // A missing content type becomes an empty string, whereas a missing retry hint stays nullopt.
  response.content_type = content_type ? *content_type : std::string();
  const std::string* retry_after = entry("retry-after");
  response.retry_after = retry_after ? std::optional<std::string>(*retry_after) : std::nullopt;
  return response;
}

StoreResponse PublicStoreTransport::get(std::string_view origin, const std::vector<std::string>& allowed_paths,
                                        std::string_view path, const std::optional<std::string>& invite,
                                        std::uint64_t max_bytes) const {
  https::PublicHttpRequest request;
  request.base_url = std::string(origin);
  // The path list travels with the request because this method does not check the path itself.
  request.allowed_paths = allowed_paths;
  request.path = std::string(path);
  if (invite) request.headers[std::string(kInviteHeader)] = *invite;
  request.max_response_bytes = max_bytes;
  request.stopped = stopped_;
  // A plain pointer into the shared seam, which seam_ keeps alive during the call; null when there
  // is no seam or it has no public part.
  const https::TestSeam* seam = seam_ && seam_->public_seam ? &*seam_->public_seam : nullptr;
  return https::prepare_public_http_request(request, data::public_request_rules(), seam);
}

}  // namespace qv::store
