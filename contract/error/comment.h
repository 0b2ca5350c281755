#pragma once
// App comments: the failure of a comment call of the core to its server.

#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "platform/base/result.h"

namespace qv {

// A record of the server passes unchanged; a failure without stage and text gives
// COMMENT_CLIENT_RESPONSE_STATUS_FAILED without details; otherwise sending gives
// COMMENT_CLIENT_REQUEST_SEND_FAILED, the status COMMENT_CLIENT_RESPONSE_STATUS_FAILED and reading
// COMMENT_CLIENT_RESPONSE_READ_FAILED, with the failure's text (device token masked) as the one detail line.
CoreError comment_client_error(const RegistryCallFailure& failure, std::string_view device_token);

// "comment.capture": a PNG of more than 20 MiB cannot be used (exactly 20 MiB can):
// COMMENT_CAPTURE_IMAGE_UNAVAILABLE.
inline constexpr std::uint64_t kCommentCaptureLimit = 20971520;
Result<void, CoreError> comment_capture_size_error(std::uint64_t png_size);

}  // namespace qv
