#pragma once
// Public HTTPS requests made on behalf of apps: the base URL must be an https origin whose host is public,
// the path must be one the caller allows, the host name is resolved once and every address must be public,
// the connection goes only to those addresses, redirects are never followed, the exchange has 60 seconds
// and the response body a size limit. Each call builds its own client; nothing is kept between calls.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/https/ip_address.h"
#include "platform/https/rate_limit.h"
#include "platform/url/percent.h"

namespace qv::https {

enum class HttpMethod { kGet, kPost, kPut, kPatch, kDelete };
std::string_view method_name(HttpMethod method);  // "GET", ...

inline constexpr std::string_view kUserAgent = "quorvellanta/0.1.0";

struct PublicHttpRequest {
  std::string base_url;
  std::vector<std::string> allowed_paths;
  std::string path;  // appended to the base URL unchanged
  std::map<std::string, std::string> query;    // sent in ascending key order
  HttpMethod method = HttpMethod::kGet;
  std::map<std::string, std::string> headers;  // added in ascending name order
  std::optional<std::string> body;             // none: no body is sent
  uint64_t max_response_bytes = 0;
  std::function<bool()> stopped;  // as in PinnedRequest: true ends the exchange at once
};

struct PublicHttpResponse {
  uint16_t status = 0;
  std::map<std::string, std::string> headers;  // lower-case names; repeats joined with ", "; no set-cookie
  std::string content_type;                    // "" when absent or not visible
  std::optional<std::string> retry_after;
  std::optional<RateLimitHint> rate_limit;
  std::string body;
};

struct PublicHttpError {
  enum class Kind { kNotAllowed, kNonPublicAddress, kFailed, kTooLarge };
  Kind kind = Kind::kFailed;
  std::string text;  // kFailed: the resolver's or the client's text
  // The message callers show: fixed texts for the first two and the last kind, `text` for kFailed.
  std::string message() const;
};

// The two tests of definitions that the request applies to its base URL and its path. They belong to the
// definition checks; the layer above this one passes them in.
struct PublicRequestRules {
  std::function<bool(std::string_view base_url)> is_https_base_url;
  std::function<bool(const std::vector<std::string>& allowed, std::string_view path)> path_allowed;
};

// What tests change to reach a local TLS server made with a test CA: the resolver, the CA file, the port,
// and which addresses count as public. Production passes none.
struct TestSeam {
  Resolver resolver;
  std::string ca_file;
  uint16_t port = 443;
  std::function<bool(const IpAddress&)> is_public;
};

qv::Result<PublicHttpResponse, PublicHttpError> prepare_public_http_request(const PublicHttpRequest& request,
                                                                            const PublicRequestRules& rules,
                                                                            const TestSeam* seam = nullptr);

// GET without headers or body; `stopped` as in PublicHttpRequest.
qv::Result<PublicHttpResponse, PublicHttpError> public_https_get(std::string_view base_url,
                                                                 const std::vector<std::string>& allowed_paths,
                                                                 std::string_view path,
                                                                 const std::map<std::string, std::string>& query,
                                                                 uint64_t max_response_bytes,
                                                                 const PublicRequestRules& rules,
                                                                 const TestSeam* seam = nullptr,
                                                                 std::function<bool()> stopped = {});
// The same, with a failure given as its message text.
qv::Result<PublicHttpResponse, std::string> public_https_get_message(
    std::string_view base_url, const std::vector<std::string>& allowed_paths, std::string_view path,
    const std::map<std::string, std::string>& query, uint64_t max_response_bytes, const PublicRequestRules& rules,
    const TestSeam* seam = nullptr, std::function<bool()> stopped = {});

// Whether the text after "://" is only an authority: no "@" before the first "/", and nothing after a "/".
bool is_bare_authority(std::string_view after_scheme);

// Reads a raw response into a PublicHttpResponse (header map, content type, retry-after, rate limit).
PublicHttpResponse read_public_response(uint16_t status, const HeaderList& headers, std::string body);

// Adds "key=value&key=value" for the pairs in their order to the address's query: after a "?" when
// the address has none yet, after "&" when it already holds one (a query that is there but empty gets
// none), and before a fragment. Nothing changes when there are no pairs.
template <class Pairs>
void append_form_query(std::string& url, const Pairs& pairs) {
  if (std::begin(pairs) == std::end(pairs)) return;
  const std::size_t hash = url.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  const std::size_t question = url.find('?');
  if (question == std::string::npos) url.push_back('?');
  else if (question + 1 < url.size()) url.push_back('&');
  qv::url::append_form_pairs(url, pairs);
  url += fragment;
}

}  // namespace qv::https
