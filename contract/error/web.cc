/*
 * Decides whether a web view may open an address and turns a refusal into the error of the
 * operation that asked. Both operations share one rule, so a change to it affects attach and
 * navigate alike.
 */
#include "contract/error/web.h"

#include "contract/error/path_text.h"

namespace qv {

bool is_web_view_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  return !rest.empty() && !contains_unicode_white_space(url);
}

Result<void, CoreError> web_attach_url_error(std::string_view url, std::string_view window_id) {
  if (is_web_view_url(url)) return Ok();
  return Err(err_web_attach_url_invalid(window_id));
}

Result<void, CoreError> web_navigate_url_error(std::string_view url, std::string_view window_id) {
  if (is_web_view_url(url)) return Ok();
  return Err(err_web_navigate_url_invalid(window_id));
}

}  // namespace qv
