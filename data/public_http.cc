/*
 * Connects the general HTTPS request functions with the base address and path checks of the
 * definition validation. The platform layer receives those checks as a pair of callbacks and so
 * needs no dependency on the validation code. Each entry point forwards its arguments unchanged
 * and adds the same rules, so no caller here can choose others.
 */
#include "data/public_http.h"

#include "contract/validation/path_safety.h"
#include "contract/validation/references.h"

namespace qv::data {

const https::PublicRequestRules& public_request_rules() {
  // Created on the first call and shared by the later ones. The callbacks capture nothing, so the
  // rules hold no state from any request.
  static const https::PublicRequestRules rules{
      [](std::string_view base_url) { return validation::is_public_https_origin(base_url); },
      [](const std::vector<std::string>& allowed, std::string_view path) {
        // The allowed list comes from the call being checked, not from the rules.
        return validation::path_allowed(allowed, path);
      }};
  return rules;
}

qv::Result<PublicHttpResponse, PublicHttpError> prepare_public_http_request(const PublicHttpRequest& request) {
  return https::prepare_public_http_request(request, public_request_rules());
}

qv::Result<PublicHttpResponse, PublicHttpError> public_https_get(std::string_view base_url,
                                                                 const std::vector<std::string>& allowed_paths,
                                                                 std::string_view path,
                                                                 const std::map<std::string, std::string>& query,
                                                                 uint64_t max_response_bytes) {
  return https::public_https_get(base_url, allowed_paths, path, query, max_response_bytes, public_request_rules());
}

// Differs from the function above only in its error type, for callers that need just a text.
qv::Result<PublicHttpResponse, std::string> public_https_get_message(std::string_view base_url,
                                                                     const std::vector<std::string>& allowed_paths,
                                                                     std::string_view path,
                                                                     const std::map<std::string, std::string>& query,
                                                                     uint64_t max_response_bytes) {
  return https::public_https_get_message(base_url, allowed_paths, path, query, max_response_bytes,
                                         public_request_rules());
}

}  // namespace qv::data
