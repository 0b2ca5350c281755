/*
 * Turns facts the caller has already gathered about a send into success or one catalogue error;
 * nothing is looked up or stored here.
 */
#include "contract/error/conv.h"

#include "contract/error/text_checks.h"
#include "platform/text/white_space.h"

namespace qv {

Result<void, CoreError> conv_send_request_error(std::string_view request_id, std::string_view text,
                                                std::size_t attachment_count) {
  if (request_id.empty()) return Err(err_conv_send_request_id_missing());
  // White space alone counts as no text: " " with 0 attachments is refused, with 1 attachment it
  // passes.
  if (text::trim_unicode_white_space(text).empty() && attachment_count == 0) return Err(err_conv_send_message_empty());
  return Ok();
}

Result<void, CoreError> conv_send_attachment_name_error(std::string_view name) {
  if (text::trim_unicode_white_space(name).empty()) return Err(err_conv_send_attachment_name_empty());
  return Ok();
}

Result<void, CoreError> conv_send_pending_error(PendingSend pending) {
  switch (pending) {
    case PendingSend::Running: return Err(err_conv_send_already_active());
    case PendingSend::StoredOtherContent: return Err(err_conv_send_request_id_content_mismatch());
    case PendingSend::StoredFailed: return Err(err_conv_send_previous_request_failed());
    // These two states let the send go on. There is no default case, so a newly added state would
    // also pass as success until it gets its own case.
    case PendingSend::None:
    case PendingSend::StoredResumable: break;
  }
  return Ok();
}

CoreError conv_attach_error(CoreError provider_error) {
  if (provider_error.code == ErrorCode::Conflict) return err_conv_attach_conflict();
  return provider_error;
}

}  // namespace qv
