#pragma once
// Choosers and checks of the worker errors.

#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"

namespace qv {

// What a webhook caller receives for a failure, and what goes to the server's error log instead.
struct WebhookReply {
  CoreError reply;
  // Set when the failure is shielded from the caller: the failure to log, its log class ("500" or "401")
  // and, for class "500", the line "웹훅 요청 오류 상세: [...]" with the failure's details.
  std::optional<CoreError> logged;
  std::string log_class;
  std::string log_detail_line;
};

// Failures of kind invalid_request, unauthorized or not_found reach the caller unchanged; every other one
// is logged under "500" and the caller gets WORKER_WEBHOOK_REQUEST_UNAVAILABLE.
WebhookReply webhook_reply(CoreError failure);

// The webhook's token secret has no value: the not-configured error is logged under "401" and the caller
// gets WORKER_WEBHOOK_TOKEN_INVALID, the same answer as for a wrong token.
WebhookReply webhook_secret_missing_reply(std::string_view app_id, std::string_view secret_id);

// The detail lines as a bracketed list of quoted texts: ["a", "b"].
std::string quoted_list(const std::vector<std::string>& lines);

// A secret value that refers to a server environment variable ("${env:" anywhere).
bool secret_has_env_reference(std::string_view value);

// The bridge's authorization is exactly "Bearer " and the run's token; compared in constant time.
bool bridge_authorization_valid(std::optional<std::string_view> authorization, std::string_view run_token);

}  // namespace qv
