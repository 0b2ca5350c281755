/*
 * Decides whether an answer posted by a device may settle a pending request, and otherwise which
 * HTTP status and error refuse it. Both checks depend on their arguments alone and change nothing;
 * the caller looks up the pending request first and passes null when there is none. The tests run
 * in a fixed order and the first that fails decides, so moving one changes the status a device
 * sees.
 */
#include "contract/error/mcp.h"

#include "contract/error/catalogue_gen.h"

namespace qv {

namespace {

Result<void, AnswerRejection> reject(int status, CoreError error, bool deliver_to_waiting = false) {
  return Err(AnswerRejection{HttpFailure{status, std::move(error)}, deliver_to_waiting});
}

}  // namespace

Result<void, AnswerRejection> check_store_update_answer(std::string_view path_request_id,
                                                        std::optional<std::string_view> body_request_id,
                                                        AnswerBody body, std::string_view answering_device,
                                                        const PendingAnswer* pending) {
  // A readable body that names no id passes this test; the path's id then stands alone.
  if (body == AnswerBody::Readable && body_request_id && *body_request_id != path_request_id) {
    return reject(403, err_mcp_store_update_request_unknown());
  }
  // The body is judged before the pending request, so the flag for the waiting call can be true
  // even when `pending` is null.
  if (body == AnswerBody::TooLarge) return reject(413, err_mcp_store_update_reply_invalid(), true);
  if (body == AnswerBody::Unreadable) return reject(400, err_mcp_store_update_reply_invalid(), true);
  if (!pending) return reject(410, err_mcp_store_update_request_unknown());
  // Ownership comes before expiry here: another device answering an expired request gets 403, not
  // 410.
  if (pending->device_id != answering_device) return reject(403, err_mcp_store_update_reply_device_mismatch());
  if (pending->expired || !pending->caller_waiting) return reject(410, err_mcp_store_update_request_unknown());
  return Ok();
}

Result<void, AnswerRejection> check_window_control_answer(std::string_view path_request_id,
                                                          std::optional<std::string_view> body_request_id,
                                                          AnswerBody body, std::string_view answering_device,
                                                          std::optional<std::string_view> answer_window,
                                                          const PendingAnswer* pending) {
  if (body == AnswerBody::Readable && body_request_id && *body_request_id != path_request_id) {
    return reject(403, err_mcp_window_control_reply_owner_mismatch());
  }
  if (body != AnswerBody::Readable) return reject(400, err_mcp_window_control_reply_body_invalid(), true);
  // Expiry comes before ownership here, so another device answering an expired request gets 410.
  if (!pending || pending->expired || !pending->caller_waiting) {
    return reject(410, err_mcp_window_control_reply_expired());
  }
  // Windows are compared only when both sides name one; a request without a window accepts
  // whichever window the answer names.
  if (pending->device_id != answering_device ||
      (answer_window && pending->window_id && *answer_window != *pending->window_id)) {
    return reject(403, err_mcp_window_control_reply_owner_mismatch());
  }
  return Ok();
}

}  // namespace qv
