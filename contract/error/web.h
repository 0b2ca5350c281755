#pragma once
// Hosted web views: the address rule of web views, and its failures in "web.attach" and "web.navigate".

#include <optional>
#include <string_view>

#include "contract/error/catalogue_gen.h"
#include "platform/base/result.h"

namespace qv {

// An address that begins with "http://" or "https://" (lower case) followed by at least one more character
// and holds no white-space character anywhere: the one address rule of web views, for the literal address
// of a web_view block in a definition and for "web.attach" and "web.navigate".
bool is_web_view_url(std::string_view url);
// WEB_ATTACH_URL_INVALID / WEB_NAVIGATE_URL_INVALID with the detail "창 ID: {window_id}" for an address
// that fails the rule.
Result<void, CoreError> web_attach_url_error(std::string_view url, std::string_view window_id);
Result<void, CoreError> web_navigate_url_error(std::string_view url, std::string_view window_id);

// The window id that the failed capture of the shell's own picture shows in its "창 ID: {}" line.
inline constexpr std::string_view kWebShellCaptureWindow = "쉘";

}  // namespace qv
