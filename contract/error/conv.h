#pragma once
// Conversations: the first checks of a send, the choice of a send against a stored pending send, and the
// provider's refusal to attach a thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/error/catalogue_gen.h"
#include "platform/base/result.h"

namespace qv {

// "conversation.send", first checks in order: the request id is not the empty string
// (CONV_SEND_REQUEST_ID_MISSING); the text, trimmed of white space, or the attachment list is not empty
// (CONV_SEND_MESSAGE_EMPTY). The limits and the attachments are checked after these.
Result<void, CoreError> conv_send_request_error(std::string_view request_id, std::string_view text,
                                                std::size_t attachment_count);
// One attachment's name, trimmed, must not be empty (CONV_SEND_ATTACHMENT_NAME_EMPTY).
Result<void, CoreError> conv_send_attachment_name_error(std::string_view name);

// What is known of the same request when a send is about to start.
enum class PendingSend : std::uint8_t {
  None,                // nothing running or stored
  Running,             // a send of the same request is still running
  StoredOtherContent,  // stored with other content
  StoredFailed,        // stored with the same content and marked as failed
  StoredResumable,     // stored with the same content, not failed: resumed
};
Result<void, CoreError> conv_send_pending_error(PendingSend pending);

// "conversation.attach": a provider error of kind `conflict` is replaced by CONV_ATTACH_CONFLICT; any other
// error passes unchanged.
CoreError conv_attach_error(CoreError provider_error);

}  // namespace qv
