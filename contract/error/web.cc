#include "contract/error/web.h"

#include "contract/error/path_text.h"

namespace qv {

bool web_request_url_valid(std::string_view url) {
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

std::optional<CoreError> web_attach_url_error(std::string_view url, std::string_view window_id) {
  if (web_request_url_valid(url)) return std::nullopt;
  return err_web_attach_url_invalid(window_id);
}

std::optional<CoreError> web_navigate_url_error(std::string_view url, std::string_view window_id) {
  if (web_request_url_valid(url)) return std::nullopt;
  return err_web_navigate_url_invalid(window_id);
}

}  // namespace qv
