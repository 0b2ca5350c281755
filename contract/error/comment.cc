/*
 * Turns failed comment calls into the record that reports them, and rejects captures over the size
 * limit.
 */
#include "contract/error/comment.h"

namespace qv {

CoreError comment_client_error(const RegistryCallFailure& failure, std::string_view device_token) {
  if (const auto* error = std::get_if<CoreError>(&failure)) return *error;
  const auto* staged = std::get_if<StagedFailure>(&failure);
  // Unauthorized and not-found answers both land here: they carry no text, so the record gets no
  // detail line.
  if (staged == nullptr) return err_comment_client_response_status_failed(std::nullopt);
  return staged_failure_error(
      *staged, device_token, [](std::string_view d) { return err_comment_client_request_send_failed(d); },
      [](std::string_view d) { return err_comment_client_response_status_failed(d); },
      [](std::string_view d) { return err_comment_client_response_read_failed(d); });
}

Result<void, CoreError> comment_capture_size_error(std::uint64_t png_size) {
  if (png_size <= kCommentCaptureLimit) return Ok();
  return Err(err_comment_capture_image_unavailable());
}

}  // namespace qv
