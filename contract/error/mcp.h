#pragma once
// Checks of the answers that devices post to the server's pending request-and-answer exchanges.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "contract/error/http_failure.h"
#include "platform/base/result.h"

namespace qv {

// How the answer's body read.
enum class AnswerBody : std::uint8_t { Readable, Unreadable, TooLarge };

// The pending request that an answer names, as the server's table holds it.
struct PendingAnswer {
  std::string device_id;                 // the device that was asked
  std::optional<std::string> window_id;  // window control: the window that was asked
  bool expired = false;                  // its deadline has passed
  bool caller_waiting = true;            // the tool call still waits for it
};

// Why an answer is refused: the HTTP failure for the answering device, and whether the same error is also
// handed to the waiting call.
struct AnswerRejection {
  HttpFailure failure;
  bool deliver_to_waiting = false;
};

// A store update answer, tested in this order: the body's request id differs from the path's (403), the
// body is too large (413) or unreadable (400; also for the waiting call), no pending request (410), the
// request went to another device (403), the deadline passed or the caller stopped waiting (410).
// `body_request_id` is the id the body names (none when the body did not read). Success: accepted.
Result<void, AnswerRejection> check_store_update_answer(std::string_view path_request_id,
                                                        std::optional<std::string_view> body_request_id,
                                                        AnswerBody body, std::string_view answering_device,
                                                        const PendingAnswer* pending);

// A window-control answer, tested in this order: the body's request id differs from the path's (403),
// the body is unreadable (400; also for the waiting call; a too large body counts as unreadable), no
// pending request, a passed deadline or a caller that stopped waiting (410), an answer from another device
// or naming another window than the one asked (403; an answer that names no window is fine).
Result<void, AnswerRejection> check_window_control_answer(std::string_view path_request_id,
                                                          std::optional<std::string_view> body_request_id,
                                                          AnswerBody body, std::string_view answering_device,
                                                          std::optional<std::string_view> answer_window,
                                                          const PendingAnswer* pending);

}  // namespace qv
