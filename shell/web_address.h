#pragma once
// Which addresses a hosted web view may show: web pages only (http and https), never the shell's own
// page host, under whatever loopback name it is reached.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/url/url.h"

namespace qv::shell {

struct WebAddressRule {
  // Ports of this machine's loopback interface that hosted pages never reach (the page host).
  std::vector<std::uint16_t> refused_loopback_ports;
};

// Whether a parsed address passes the rule.
bool is_web_url_allowed(const url::Url& address, const WebAddressRule& rule);
// Parses and checks an address sent for the window: WEB_HOST_URL_PARSE_FAILED or WEB_HOST_URL_BLOCKED.
Result<url::Url, CoreError> check_web_url(std::string_view address, const std::string& window_id,
                                          const WebAddressRule& rule);

}  // namespace qv::shell
