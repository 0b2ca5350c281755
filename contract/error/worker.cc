/*
 * Decides what a webhook caller sees of a failure and what goes to the log instead, and checks
 * worker secrets and bridge authorization. A shielded failure travels in `logged`, beside the
 * general reply.
 */
#include "contract/error/worker.h"

#include "contract/error/catalogue_gen.h"
#include "contract/error/text_checks.h"

namespace qv {
std::string quoted_list(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += ", ";
    append_quoted_text(out, lines[i]);
  }
  out += "]";
  return out;
}

WebhookReply webhook_reply(CoreError failure) {
  switch (failure.code) {
    case ErrorCode::InvalidRequest:
    case ErrorCode::Unauthorized:
    case ErrorCode::NotFound:
      return WebhookReply{std::move(failure), std::nullopt, {}, {}};
    default: break;
  }
  // Must be built before the return below, which moves `failure` and its details away.
  std::string line = "웹훅 요청 오류 상세: " + quoted_list(failure.details);
  return WebhookReply{err_worker_webhook_request_unavailable(), std::move(failure), "500", std::move(line)};
}

WebhookReply webhook_secret_missing_reply(std::string_view app_id, std::string_view secret_id) {
  // `reply` and `logged` differ on purpose: only the log tells that the secret has no value.
  return WebhookReply{err_worker_webhook_token_invalid(app_id),
                      err_worker_webhook_secret_not_configured(app_id, secret_id), "401", {}};
}

bool secret_has_env_reference(std::string_view value) { return value.find("${env:") != std::string_view::npos; }

bool bridge_authorization_valid(std::optional<std::string_view> authorization, std::string_view run_token) {
  if (!authorization) return false;
  std::string expected = "Bearer ";
  expected += run_token;
  // The whole header is compared, so "bearer" in lower case or an extra space is refused.
  return constant_time_equal(*authorization, expected);
}

}  // namespace qv
