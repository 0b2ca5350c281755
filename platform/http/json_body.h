#pragma once
// How a route takes a JSON request body: the content type must be JSON, the body is collected under the
// route's limit, and each refusal is a fixed plain-text reply. Turning the text into a record is the
// record reader's work; its faults become the two refusals below.

#include <optional>
#include <string_view>

#include "platform/base/result.h"
#include "platform/http/message.h"
#include "platform/http/task.h"

namespace qv::http {

// "application/json", or an "application" subtype ending in "+json"; parameters allowed.
bool is_json_content_type(std::optional<std::string_view> value);

// The body text, or the refusal: 415 for another content type (the body unread), 413 / 400 when the body
// cannot be collected.
Task<qv::Result<std::string_view, Response>> json_body_text(Request& req);

// 400 "Failed to parse the request body as JSON: " + description (malformed, empty, trailing text, too deep).
Response json_syntax_refusal(std::string_view description);
// 422 "Failed to deserialize the JSON body into the target type: " + description (wrong shape or values).
Response json_data_refusal(std::string_view description);

// True when `text` holds only spaces, tabs, line feeds and carriage returns.
bool only_json_whitespace(std::string_view text);

}  // namespace qv::http
