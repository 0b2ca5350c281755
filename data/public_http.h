#pragma once
// Public HTTPS requests made for apps, with the definition checks of base URLs and paths: the entry
// points the core and the local server call. The exchange itself is platform/https/public_https.h.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/https/public_https.h"

namespace qv::data {

using https::PublicHttpError;
using https::PublicHttpRequest;
using https::PublicHttpResponse;

// is_https_base_url and path_allowed of the definition checks.
const https::PublicRequestRules& public_request_rules();

qv::Result<PublicHttpResponse, PublicHttpError> prepare_public_http_request(const PublicHttpRequest& request);
qv::Result<PublicHttpResponse, PublicHttpError> public_https_get(std::string_view base_url,
                                                                 const std::vector<std::string>& allowed_paths,
                                                                 std::string_view path,
                                                                 const std::map<std::string, std::string>& query,
                                                                 uint64_t max_response_bytes);
// A failure as its message text.
qv::Result<PublicHttpResponse, std::string> public_https_get_message(std::string_view base_url,
                                                                     const std::vector<std::string>& allowed_paths,
                                                                     std::string_view path,
                                                                     const std::map<std::string, std::string>& query,
                                                                     uint64_t max_response_bytes);

}  // namespace qv::data
